/*
 * Finds walkable routes on a grid map and thins them to the points where the direction has to
 * change. Find settles on a reachable goal cell, Search fills _cells with the route, and Find then
 * cuts its end, marks the points to keep and appends them to the caller's result. Search gets its
 * nodes from NodeAt, a hash table over a store that outlives the search, and EndSearch makes both
 * reusable by moving to a new generation. Because these buffers are shared members, one finder
 * runs one search at a time.
 */
#include "scene/a_star_path_finder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/clogger.h"

namespace Framework {

namespace {

constexpr int64_t kIntMin = std::numeric_limits<int>::min();
constexpr int64_t kIntMax = std::numeric_limits<int>::max();

bool FitsInt(int64_t v) { return v >= kIntMin && v <= kIntMax; }

// Nearest integer, halves to even (the default rounding mode), for the sampling of a straight line.
// NaN and values beyond the int range give nullopt-like false: such a cell does not exist.
bool RoundCell(float v, int64_t& out) {
    // The limit stays below 2^63, about 9.22e18, so the cast is defined and a cell coordinate can
    // still be added without overflow.
    if (!std::isfinite(v) || v > 4.0e18f || v < -4.0e18f) return false;
    out = static_cast<int64_t>(std::nearbyint(v));
    return true;
}

// sqrt of the 32-bit float of dx² + dy², the squares summed in 64 bits so that far cells cannot overflow.
float Distance(int64_t dx, int64_t dy) {
    const double sum = static_cast<double>(dx) * static_cast<double>(dx) + static_cast<double>(dy) * static_cast<double>(dy);
    return std::sqrt(static_cast<float>(sum));
}

}  // namespace

void AStarPathResult::Reverse() { std::reverse(_pathList.begin(), _pathList.end()); }

void AStarPathResult::Clear() {
    auto& pool = ObjectPool<AStarPathPoint>::Instance();
    // Disposal leaves null pointers behind in the list, so it must be cleared before the result is
    // used again.
    for (auto& point : _pathList) pool.DisposeObject(std::move(point));
    _pathList.clear();
}

AStarPathFinder::AStarPathFinder()
    : _open([](AStarPathNode* const& a, AStarPathNode* const& b) { return a->f < b->f; }) {
    ObjectPool<AStarPathNode>::Instance().SetCapacity(100);
    ObjectPool<AStarPathPoint>::Instance().SetCapacity(30);
}

AStarPathFinder::~AStarPathFinder() {
    auto& pool = ObjectPool<AStarPathNode>::Instance();
    // The table and heap hold only raw pointers to these nodes; ownership is in _nodeStore alone.
    for (auto& node : _nodeStore) pool.DisposeObject(std::move(node));
}

void AStarPathFinder::SetDx(std::vector<int> values) {
    // Checked before the assignment, so a refused list leaves the old offsets in place. Entry i of
    // dx pairs with entry i of dy, and entries past the eighth are not read by Search.
    if (values.size() < kNeighbourCount) throw std::invalid_argument("AStarPathFinder.dx needs at least 8 offsets");
    _dx = std::move(values);
}

void AStarPathFinder::SetDy(std::vector<int> values) {
    if (values.size() < kNeighbourCount) throw std::invalid_argument("AStarPathFinder.dy needs at least 8 offsets");
    _dy = std::move(values);
}

// Takes 64-bit coordinates so that callers can step past the int limits without wrapping; the
// range test must come before the casts. Without a map no cell is walkable.
bool AStarPathFinder::Walkable(int64_t x, int64_t y) const {
    return _mapData && FitsInt(x) && FitsInt(y) && _mapData->IsWalkable(static_cast<int>(x), static_cast<int>(y));
}

// The cells a + round(c / d * u) for c = 0, 1, ... while c < d + 1; for a non-integer d the last one lies
// beyond b.
bool AStarPathFinder::LineWalkable(Cell a, Cell b) const {
    const int64_t ux = int64_t{b.x} - a.x;
    const int64_t uy = int64_t{b.y} - a.y;
    const float d = Distance(ux, uy);
    // One cell only: returning here also avoids dividing by zero below.
    if (d == 0) return Walkable(a.x, a.y);
    if (d > static_cast<float>(kMaxLineCells)) return false;
    const float fx = static_cast<float>(ux);
    const float fy = static_cast<float>(uy);
    // From (0,0) to (3,2) d is about 3.61, so c runs from 0 to 4 and tests (0,0), (1,1), (2,1),
    // (2,2) and (3,2).
    for (int64_t c = 0; static_cast<float>(c) < d + 1; ++c) {
        const float t = static_cast<float>(c) / d;
        int64_t rx = 0, ry = 0;
        if (!RoundCell(t * fx, rx) || !RoundCell(t * fy, ry)) return false;
        if (!Walkable(a.x + rx, a.y + ry)) return false;
    }
    return true;
}

void AStarPathFinder::GrowTable() {
    std::vector<Slot> old = std::move(_table);
    const uint32_t oldGeneration = _generation;
    // The size starts at 1024 and doubles, so it stays a power of two, which the masks here and in
    // NodeAt rely on. Generation 0 marks a slot as empty.
    _table.assign(old.empty() ? 1024 : old.size() * 2, Slot{0, nullptr, 0});
    _generation = 1;
    _tableUsed = 0;
    const size_t mask = _table.size() - 1;
    for (const Slot& s : old) {
        // Slots stamped by earlier searches are dropped here instead of being carried over.
        if (s.generation != oldGeneration) continue;
        // Must match the hash in NodeAt, or moved entries would not be found again.
        size_t i = static_cast<size_t>(static_cast<uint64_t>(s.key) * 0x9E3779B97F4A7C15ull >> 20) & mask;
        while (_table[i].generation == _generation) i = (i + 1) & mask;
        _table[i] = Slot{s.key, s.node, _generation};
        ++_tableUsed;
    }
}

// Returns the node of a cell for this search, taking a fresh one on first sight. The pointer stays
// good when the store or table grows, because the nodes themselves do not move.
AStarPathNode* AStarPathFinder::NodeAt(int x, int y) {
    // Growing comes first, as it changes the mask and slot positions. At most half the slots are
    // used, so probing always meets a free one: 1024 slots grow once 512 are taken.
    if ((_tableUsed + 1) * 2 > _table.size()) GrowTable();
    // y passes through uint32_t so that a negative value does not spill into x's half: (1,-1)
    // gives 0x00000001FFFFFFFF.
    const int64_t key = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) | static_cast<uint32_t>(y));
    const size_t mask = _table.size() - 1;
    size_t i = static_cast<size_t>(static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull >> 20) & mask;
    while (_table[i].generation == _generation) {
        if (_table[i].key == key) return _table[i].node;
        i = (i + 1) & mask;
    }
    if (_nodesUsed == _nodeStore.size()) _nodeStore.push_back(ObjectPool<AStarPathNode>::Instance().GetObject());
    AStarPathNode* node = _nodeStore[_nodesUsed++].get();
    // A reused node still holds the cost, parent and state of an earlier search.
    node->Reset();
    node->gridX = x;
    node->gridY = y;
    _table[i] = Slot{key, node, _generation};
    ++_tableUsed;
    return node;
}

// Has to follow each search that took nodes. The heap is emptied because its pointers refer to
// nodes about to be reused; table slots are left as they are and go stale through the new
// generation.
void AStarPathFinder::EndSearch() {
    _open.clear();
    _nodesUsed = 0;
    _tableUsed = 0;
    if (++_generation == 0) {  // wrapped: old stamps could look current again
        for (Slot& s : _table) s.generation = 0;
        _generation = 1;
    }
}

// Fills _cells with the route, start excluded and goal included. The start is expanded directly
// without entering the heap. Equal cells give true with an empty route, before any node is taken.
bool AStarPathFinder::Search(Cell start, Cell goal) {
    _cells.clear();
    if (start.x == goal.x && start.y == goal.y) return true;

    AStarPathNode* current = NodeAt(start.x, start.y);
    current->g = 0;
    AStarPathNode* goalNode = nullptr;
    while (true) {
        for (int i = 0; i < kNeighbourCount; ++i) {
            const int ox = _dx[static_cast<size_t>(i)];
            const int oy = _dy[static_cast<size_t>(i)];
            // A zero offset is no step: taking it would make the node its own parent.
            if (ox == 0 && oy == 0) continue;
            const int64_t nx = int64_t{current->gridX} + ox;
            const int64_t ny = int64_t{current->gridY} + oy;
            if (!Walkable(nx, ny)) continue;
            // A diagonal step needs both cells beside it walkable, so a path does not cut a
            // blocked corner.
            if (ox != 0 && oy != 0 && (!Walkable(nx, current->gridY) || !Walkable(current->gridX, ny))) continue;
            const float step = std::abs(int64_t{ox}) == std::abs(int64_t{oy}) ? DIAGONAL_COST : HV_COST;
            const float g = current->g + step;
            const float h = Distance(nx - goal.x, ny - goal.y);
            // The remaining distance counts twice, favouring cells toward the goal, so the route
            // need not be the shortest. With g = 2 and 3 cells left, f is 2 + 3 + 3 = 8.
            const float f = g + h + h;
            AStarPathNode* n = NodeAt(static_cast<int>(nx), static_cast<int>(ny));
            if (n->state == 0 && n != current) {
                n->g = g;
                n->f = f;
                n->parent = current;
                n->state = 1;
                _open.push(n);
            } else if (f < n->f && n != current) {
                // Kept in place in the heap; a closed node stays closed.
                n->g = g;
                n->f = f;
                n->parent = current;
            }
        }
        current->state = 2;
        if (_open.empty()) {
            if (CLogger::enableLog) {
                CLogger::Log("Cannot find a path!(" + std::to_string(start.x) + "," + std::to_string(start.y) + ")-->(" +
                             std::to_string(goal.x) + "," + std::to_string(goal.y) + ").");
            }
            EndSearch();
            return false;
        }
        current = _open.top();
        _open.pop();
        current->state = 2;
        // Tested when the goal leaves the heap, not when first reached, so a cheaper parent can
        // still replace its first one until then.
        if (current->gridX == goal.x && current->gridY == goal.y) {
            goalNode = current;
            break;
        }
    }
    // Parents lead from goal to start, hence the reverse below. The cells are copied out before
    // EndSearch gives the nodes up.
    for (AStarPathNode* n = goalNode; n && !(n->gridX == start.x && n->gridY == start.y); n = n->parent) {
        _cells.push_back(Cell{n->gridX, n->gridY});
    }
    std::reverse(_cells.begin(), _cells.end());
    EndSearch();
    return true;
}

bool AStarPathFinder::Find(int startX, int startY, int endX, int endY, AStarPathResult& pathResult, int targetRange) {
    if (startX == endX && startY == endY) return false;
    if (!_mapData) return false;

    Cell goal{endX, endY};
    if (!Walkable(endX, endY)) {
        // Back along the line toward the start; the last cell tried lies beyond the start when d is not
        // an integer.
        const int64_t ux = int64_t{startX} - endX;
        const int64_t uy = int64_t{startY} - endY;
        const float d = Distance(ux, uy);
        bool found = false;
        if (d <= static_cast<float>(kMaxLineCells)) {
            const float fx = static_cast<float>(ux);
            const float fy = static_cast<float>(uy);
            // Starts at 1 because the end itself is blocked, and d is not 0 as start and end
            // differ. From (0,0) to a blocked (5,0), k = 1 tries (4,0).
            for (int64_t k = 1; static_cast<float>(k) < d + 1; ++k) {
                const float t = static_cast<float>(k) / d;
                int64_t rx = 0, ry = 0;
                if (!RoundCell(t * fx, rx) || !RoundCell(t * fy, ry)) break;
                if (Walkable(endX + rx, endY + ry)) {
                    goal = Cell{static_cast<int>(endX + rx), static_cast<int>(endY + ry)};
                    found = true;
                    break;
                }
            }
        }
        if (!found) return false;
    }

    // If the goal was moved back onto the start, this succeeds with no cells, and Find returns
    // true without adding a point.
    if (!Search(Cell{startX, startY}, goal)) return false;

    int64_t range = std::max(0, targetRange);
    if (goal.x != endX || goal.y != endY) {
        // Cells already lost by moving the goal count toward the range: a target moved from (5,0)
        // to (4,0) with targetRange 2 leaves 1 more cell to cut.
        const int64_t shortfall = std::max(std::abs(int64_t{goal.x} - endX), std::abs(int64_t{goal.y} - endY));
        range = std::max<int64_t>(0, range - shortfall);
    }
    // The range counts path cells, not distance. One that covers the whole path leaves it empty
    // and Find still returns true; otherwise range is below the size and the subtraction cannot
    // wrap.
    if (range >= static_cast<int64_t>(_cells.size())) _cells.clear();
    else _cells.resize(_cells.size() - static_cast<size_t>(range));

    // Straightening: a point is kept where the line from the last kept point (the start first) stops
    // being walkable; the last point is always kept.
    const size_t n = _cells.size();
    _keep.assign(n, 0);
    if (n > 0) {
        Cell anchor{startX, startY};
        for (size_t i = 1; i < n; ++i) {
            // If the start sees cell 1 but not cell 2, cell 1 is kept and becomes the next anchor.
            if (!LineWalkable(anchor, _cells[i])) {
                _keep[i - 1] = 1;
                anchor = _cells[i - 1];
            }
        }
        _keep[n - 1] = 1;
    }
    auto& pool = ObjectPool<AStarPathPoint>::Instance();
    for (size_t i = 0; i < n; ++i) {
        if (!_keep[i]) continue;
        std::unique_ptr<AStarPathPoint> point = pool.GetObject();
        point->gridX = _cells[i].x;
        point->gridY = _cells[i].y;
        pathResult.Add(std::move(point));
    }
    return true;
}

bool AStarPathFinder::GetNearestWalkableGrid(int gridX, int gridY, int& newX, int& newY, int maxSearchCycle) const {
    if (Walkable(gridX, gridY)) {
        newX = gridX;
        newY = gridY;
        return true;
    }
    // A cycle count of 0 or less runs no ring, so only the cell itself is tried.
    const int64_t cycles = std::min(maxSearchCycle, kMaxSearchCycle);
    for (int64_t r = 1; r <= cycles; ++r) {
        for (int64_t x = gridX - r; x <= gridX + r; ++x) {
            // The outer columns are walked cell by cell, the inner ones only at top and bottom.
            // For r = 2 that is 5 + 2 + 2 + 2 + 5 = 16 cells. Within a ring the lowest x wins,
            // then the lowest y.
            const int64_t stepY = (x == gridX - r || x == gridX + r) ? 1 : 2 * r;
            for (int64_t y = gridY - r; y <= gridY + r; y += stepY) {
                if (Walkable(x, y)) {
                    newX = static_cast<int>(x);
                    newY = static_cast<int>(y);
                    return true;
                }
            }
        }
    }
    // newX and newY are left untouched here, so callers must look at the return value first.
    return false;
}

}  // namespace Framework
