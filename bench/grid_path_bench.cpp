// The walkable-grid path search (AStarPathFinder::Find into a reused AStarPathResult) against a textbook
// A* written here: a binary heap (std::push_heap/pop_heap over a reused vector, stale entries skipped), g costs and parents
// in flat arrays over the map's rectangle, the same eight neighbours without corner cutting, the same
// step costs 1 and 1.4142135, the straight-line distance as heuristic, walkability asked of the same
// MapData. Both sides answer the same 200 queries (fixed seed) on one 256 x 256 map with obstacles.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "scene/a_star_path_finder.h"
#include "scene/map_data.h"

namespace {

using Framework::AStarPathFinder;
using Framework::AStarPathResult;
using Framework::MapData;

// Side of the square map. Cells are numbered y * kSize + x, so (3, 2) is cell 515.
constexpr int kSize = 256;

struct Query {
    int sx, sy, ex, ey;
};

struct Fixture {
    MapData map;
    std::vector<Query> queries;

    Fixture() {
        std::mt19937 rng(20261227);
        std::vector<uint8_t> blocked(kSize * kSize, 0);
        // Random rectangles (about a fifth of the ground) and a few long walls with gaps.
        std::uniform_int_distribution<int> pos(0, kSize - 1), len(2, 12);
        // Rectangles may overlap, and std::min clips them at the far edges: x0 = 250 with w = 12
        // fills columns 250 to 255.
        for (int i = 0; i < 500; ++i) {
            int x0 = pos(rng), y0 = pos(rng), w = len(rng), h = len(rng);
            for (int y = y0; y < std::min(kSize, y0 + h); ++y)
                for (int x = x0; x < std::min(kSize, x0 + w); ++x) blocked[y * kSize + x] = 1;
        }
        // Walls stand at x = 32, 96, 160 and 224. Rows where y % 50 is 0 to 4 get no wall cell,
        // which leaves five-cell gaps at rows 0, 50, 100, 150, 200 and 250, though a rectangle may
        // still cover one.
        for (int wall = 32; wall < kSize; wall += 64)
            for (int y = 0; y < kSize; ++y)
                if (y % 50 > 4) blocked[y * kSize + wall] = 1;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                if (!blocked[y * kSize + x]) map.SetWalkable(x, y);
        // Draws until 200 pairs qualify. Both ends must be walkable and differ, because a search
        // from a cell to itself has length 0 and would look like a failure. Whether a path exists
        // is not checked here.
        while (queries.size() < 200) {
            Query q{pos(rng), pos(rng), pos(rng), pos(rng)};
            if (map.IsWalkable(q.sx, q.sy) && map.IsWalkable(q.ex, q.ey) && (q.sx != q.ex || q.sy != q.ey)) queries.push_back(q);
        }
    }
};

// One map and one query list serve both benchmarks, built on the first call before any timing.
Fixture& Shared() {
    static Fixture f;
    return f;
}

// Textbook A*. Returns the path length in cells (0 when none).
class TextbookAStar {
    using Entry = std::pair<float, int>;

public:
    // The arrays are allocated once for all 65,536 cells and reused by every search. The map is
    // held by reference and must outlive this object.
    explicit TextbookAStar(const MapData& map) : map_(map), g_(kSize * kSize), parent_(kSize * kSize), stamp_(kSize * kSize, 0),
                                                 closed_(kSize * kSize, 0) {}

    int Search(int sx, int sy, int ex, int ey) {
        // A new generation number outdates every mark in stamp_ and closed_ at once, so no array
        // has to be cleared between searches. The marks start at 0 and the first search uses 1, so
        // nothing looks visited.
        ++gen_;
        std::vector<Entry>& open = heap_;
        open.clear();
        // std::greater turns the standard max-heap into a min-heap: the lowest estimated total
        // comes out first, and ties go to the lower cell number.
        const std::greater<Entry> later;
        auto push = [&](Entry e) {
            open.push_back(e);
            std::push_heap(open.begin(), open.end(), later);
        };
        // Straight-line distance does not exceed the cost of a route with steps of 1 and
        // 1.4142135, apart from rounding, so a cell's cost can be taken as final when it is first
        // popped.
        auto h = [&](int x, int y) { return std::sqrt(static_cast<float>((x - ex) * (x - ex) + (y - ey) * (y - ey))); };
        const int start = sy * kSize + sx, goal = ey * kSize + ex;
        Touch(start);
        g_[start] = 0;
        parent_[start] = -1;
        push({h(sx, sy), start});
        // The offsets run around the cell; even indices are the diagonals, odd ones the straight
        // steps.
        static const int dx[8] = {-1, 0, 1, 1, 1, 0, -1, -1}, dy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
        int length = 0;
        while (!open.empty()) {
            std::pop_heap(open.begin(), open.end(), later);
            const int cur = open.back().second;
            open.pop_back();
            // A cell is pushed again whenever a cheaper route to it turns up, and the older entry
            // stays in the heap. By the time that entry surfaces the cell is closed, so it is
            // dropped here.
            if (closed_[cur] == gen_) continue;
            closed_[cur] = gen_;
            if (cur == goal) {
                // Follows the parents back and counts steps, leaving out the start cell: a goal
                // right next to the start gives 1.
                for (int n = goal; n != start; n = parent_[n]) ++length;
                break;
            }
            const int cx = cur % kSize, cy = cur / kSize;
            for (int i = 0; i < 8; ++i) {
                const int nx = cx + dx[i], ny = cy + dy[i];
                // The bounds tests come first, so IsWalkable is asked only about cells inside the
                // rectangle.
                if (nx < 0 || ny < 0 || nx >= kSize || ny >= kSize || !map_.IsWalkable(nx, ny)) continue;
                // A diagonal step needs both cells beside it free: going from (5, 5) to (6, 6)
                // requires (6, 5) and (5, 6).
                if (dx[i] != 0 && dy[i] != 0 && (!map_.IsWalkable(nx, cy) || !map_.IsWalkable(cx, ny))) continue;
                const int n = ny * kSize + nx;
                if (closed_[n] == gen_) continue;
                const float g = g_[cur] + (dx[i] != 0 && dy[i] != 0 ? 1.4142135f : 1.0f);
                // g_[n] means something only if its stamp is current; otherwise it is left from an
                // earlier search. An equal cost is not pushed again.
                if (stamp_[n] == gen_ && g >= g_[n]) continue;
                Touch(n);
                g_[n] = g;
                parent_[n] = cur;
                push({g + h(nx, ny), n});
            }
        }
        return length;
    }

private:
    void Touch(int n) { stamp_[n] = gen_; }

    const MapData& map_;
    std::vector<float> g_;
    std::vector<int> parent_;
    // stamp_ marks cells that have a cost in this search, closed_ those already expanded.
    std::vector<uint32_t> stamp_, closed_;
    uint32_t gen_ = 0;
    std::vector<Entry> heap_;
};

void BM_grid_path_search(benchmark::State& state) {
    Fixture& fx = Shared();
    AStarPathFinder finder;
    finder.SetMapData(&fx.map);
    AStarPathResult result;
    int found = 0;
    for (auto _ : state) {
        for (const Query& q : fx.queries) {
            found += finder.Find(q.sx, q.sy, q.ex, q.ey, result) ? 1 : 0;
            benchmark::DoNotOptimize(result.Length());
            // The result object is reused, so it is emptied before the next query.
            result.Clear();
        }
    }
    // The sum over all passes divided by the passes gives the queries answered out of 200, to be
    // held against the same counter of the baseline.
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_grid_path_search)->Unit(benchmark::kMillisecond);

void BM_grid_path_search_Baseline(benchmark::State& state) {
    Fixture& fx = Shared();
    TextbookAStar search(fx.map);
    int found = 0;
    for (auto _ : state) {
        for (const Query& q : fx.queries) {
            const int length = search.Search(q.sx, q.sy, q.ex, q.ey);
            found += length > 0 ? 1 : 0;
            benchmark::DoNotOptimize(length);
        }
    }
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_grid_path_search_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
