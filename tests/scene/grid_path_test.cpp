// The walkable map (file reading and writing) and the grid path search.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/clogger.h"
#include "core/object_pool.h"
#include "scene/a_star_path_finder.h"
#include "scene/map_data.h"
#include "script/class.h"
#include "tests/script_fixture.h"

// Counts every allocation of the test program; a test reads the difference around the code it checks.
namespace {
// Being constant-initialized, the counter is ready before any static constructor allocates. It is
// atomic because operator new can run on several threads, and an allocation by another thread also
// lands in the difference a test measures.
std::atomic<long> gAllocations{0};
}
void* operator new(std::size_t n) {
    ++gAllocations;
    // malloc(0) may return null, which would be mistaken for running out of memory, so a request
    // for zero bytes asks for one.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Forwards to the single-object form, so an array allocation is counted once there and not again
// here.
void* operator new[](std::size_t n) { return ::operator new(n); }
// Every form that can be paired with the deletes below comes from the same malloc, so no library code
// (the standard library's temporary buffers use the nothrow form) frees what another allocator made.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    ++gAllocations;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return ::operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using Framework::AStarPathFinder;
using Framework::AStarPathResult;
using Framework::MapData;
using Cells = std::vector<std::pair<int, int>>;

// Builds the bytes of a map file: width and height as floats, an int32 cell count, then an int16 x
// and y for each cell, all in the machine's own byte order. The count is a separate argument so
// that a test can make it disagree with the cells that really follow.
std::vector<uint8_t> File(float w, float h, int32_t count, const Cells& cells) {
    // The header takes 12 bytes and each cell 4, so four cells give 12 + 16 = 28 bytes, the size
    // the script test expects of its own map.
    std::vector<uint8_t> out(12 + 4 * cells.size());
    std::memcpy(out.data(), &w, 4);
    std::memcpy(out.data() + 4, &h, 4);
    std::memcpy(out.data() + 8, &count, 4);
    for (size_t i = 0; i < cells.size(); ++i) {
        // The cast narrows silently, so the cells passed in must lie within -32768..32767.
        auto x = static_cast<int16_t>(cells[i].first), y = static_cast<int16_t>(cells[i].second);
        std::memcpy(out.data() + 12 + 4 * i, &x, 2);
        std::memcpy(out.data() + 14 + 4 * i, &y, 2);
    }
    return out;
}

// Rows top to bottom are y = 0, 1, ...; '.' walkable.
void Draw(MapData& map, const std::vector<std::string>& rows) {
    // Characters other than '.' are skipped, so ' ' and '#' both leave a cell unwalkable, and the
    // rows may differ in length.
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            if (rows[y][x] == '.') map.SetWalkable(static_cast<int>(x), static_cast<int>(y));
}

// Copies the coordinates out, so they can still be compared after the result is cleared. The start
// cell is not among the points a search returns.
Cells Points(const AStarPathResult& r) {
    Cells out;
    for (int i = 0; i < r.Length(); ++i) out.emplace_back(r.GetPathPoint(i)->gridX, r.GetPathPoint(i)->gridY);
    return out;
}

TEST(MapDataTest, MalformedFilesFailWithoutChangingTheMap) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> truncated = File(3, 4, 2, {{1, 1}, {2, 2}});
    // Two cells make 20 bytes. Cutting one leaves the header and first cell whole and the second
    // cell's y one byte short.
    truncated.resize(truncated.size() - 1);
    // The sizes have to be checked without 32-bit overflow: INT32_MAX * 4 would wrap to -4 and
    // slip past a naive length test. The expected error is out_of_range, not an allocation failure
    // from reserving that many cells.
    const Case cases[] = {
        {"empty", {}},
        {"short header", std::vector<uint8_t>(11, 0)},
        {"negative count", File(3, 4, -1, {{1, 1}})},
        {"truncated cells", truncated},
        {"huge count", File(3, 4, INT32_MAX, {{1, 1}})},
    };
    for (const Case& c : cases) {
        MapData map;
        // This cell and the width below are the state a failed Decode has to leave alone. Most of
        // the bad files hold a readable width of 3 and a first cell (1, 1), so a decoder that
        // applied values while reading would show up in the checks.
        map.SetWalkable(9, 9);
        map.gridWidth = 7;
        EXPECT_THROW(map.Decode(c.bytes), std::out_of_range) << c.name;
        EXPECT_EQ(map.CalcWalkableGridCount(), 1) << c.name;
        EXPECT_EQ(map.gridWidth, 7) << c.name;
        EXPECT_FALSE(map.IsWalkable(1, 1)) << c.name;
    }
}

TEST(MapDataTest, ReadingAddsAndWritingKeepsInsertionOrder) {
    MapData map;
    map.Decode(File(8, 9, 0, {}));
    EXPECT_EQ(map.gridWidth, 8);
    EXPECT_EQ(map.CalcWalkableGridCount(), 0);

    // The sizes are floats in the file, so fractions are legal. Two cells share x = 5 with another
    // column between them, which sets up the order check on Encode.
    std::vector<uint8_t> first = File(1.5f, 2.5f, 3, {{5, 1}, {-3, 2}, {5, -7}});
    first.push_back(0xEE);  // bytes after the last cell are ignored
    map.Decode(first);
    // Decode replaces the width and height but adds to the cells. Three are there already, and of
    // these two (-3, 2) is a duplicate, so the total is 4 and not 5. The other cell sits on both
    // int16 limits.
    map.Decode(File(10, 20, 2, {{32767, -32768}, {-3, 2}}));
    EXPECT_EQ(map.gridWidth, 10);
    EXPECT_EQ(map.gridHeight, 20);
    EXPECT_EQ(map.CalcWalkableGridCount(), 4);

    // Columns in the order their x came, each column's cells in the order they came.
    Framework::ByteArray out = map.Encode();
    // Only the first Length() bytes of the buffer are the encoded file, so the comparison takes
    // just those.
    std::vector<uint8_t> bytes(out.Buff().begin(), out.Buff().begin() + out.Length());
    // The cells came as (5,1), (-3,2), (5,-7), (32767,-32768). Writing column by column moves
    // (5,-7) ahead of (-3,2), because column 5 was created first.
    EXPECT_EQ(bytes, File(10, 20, 4, {{5, 1}, {5, -7}, {-3, 2}, {32767, -32768}}));

    MapData back;
    back.Decode(bytes);
    for (auto [x, y] : Cells{{5, 1}, {5, -7}, {-3, 2}, {32767, -32768}}) EXPECT_TRUE(back.IsWalkable(x, y));

    // The map in memory takes any int, but the file stores int16. Encode has to refuse 40000,
    // since a plain cast would write it as -25536, a different cell.
    map.SetWalkable(40000, 0);
    EXPECT_THROW(map.Encode(), std::out_of_range);
    map.Clear();
    EXPECT_EQ(map.CalcWalkableGridCount(), 0);
    EXPECT_EQ(map.gridWidth, 0);
}

TEST(MapDataTest, AMalformedLoadedFileIsAFailedLoad) {
    MapData map;
    // The count claims five cells where one follows, so decoding fails even though the load itself
    // reported success. OnLoaded must keep that exception from its caller and leave the map empty.
    std::vector<uint8_t> bytes = File(1, 1, 5, {{1, 1}});
    EXPECT_NO_THROW(map.OnLoaded(true, bytes));  // no callback pending: nothing is called
    EXPECT_EQ(map.CalcWalkableGridCount(), 0);
}

TEST(GridPathTest, FindCases) {
    const std::vector<std::string> corridor = {"...."};
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        // The range is how many cells short of the end the path may stop; 0 means going all the
        // way.
        int sx, sy, ex, ey, range;
        bool found;
        Cells path;
    };
    // An empty path can go with either result: start equal to end is false, while a range that
    // already covers the start is true. With end (4,0) outside the corridor and range 2, the walk
    // stops at (2,0). Straightening drops (1,0) and (2,0) on the way to (3,0). The last two
    // straightening cases differ only in cell (3,1): with it walkable the corner (2,0) can be
    // skipped, without it the corner stays. The int-edge cases must end without overflowing
    // coordinate differences.
    const Case cases[] = {
        {"start is end", corridor, 0, 0, 0, 0, 0, false, {}},
        {"corridor straightened", corridor, 0, 0, 3, 0, 0, true, {{3, 0}}},
        {"unwalkable end, range reduced", corridor, 0, 0, 4, 0, 2, true, {{2, 0}}},
        {"range longer than the path", corridor, 0, 0, 3, 0, 9, true, {}},
        {"only the start on the line back", {". #.", "    "}, 0, 0, 2, 0, 0, true, {}},
        {"unreachable island", {".. ."}, 0, 0, 3, 0, 0, false, {}},
        {"no corner cutting", {". ", " ."}, 0, 0, 1, 1, 0, false, {}},
        {"line needs the cell beyond", {"... ", "  . "}, 0, 0, 2, 1, 0, true, {{2, 0}, {2, 1}}},
        {"line with the cell beyond", {"... ", "  .."}, 0, 0, 2, 1, 0, true, {{2, 1}}},
        {"around a wall",
         {".....",
          ".###.",
          "..#..",
          "....."},
         0, 2, 4, 2, 0, true, {}},
        {"far-off end", corridor, 0, 0, INT_MAX, INT_MIN, 0, false, {}},
        {"start at the int edge", corridor, INT_MAX, INT_MAX, 0, 0, 0, false, {}},
    };
    for (const Case& c : cases) {
        MapData map;
        Draw(map, c.rows);
        AStarPathFinder finder;
        finder.SetMapData(&map);
        AStarPathResult result;
        EXPECT_EQ(finder.Find(c.sx, c.sy, c.ex, c.ey, result, c.range), c.found) << c.name;
        if (std::string(c.name) == "around a wall") {
            // Any sound path bends around the wall and ends at the target; every point is walkable.
            Cells p = Points(result);
            // Cell (2,2) blocks the straight line from (0,2) to (4,2), so at least one turn
            // precedes the end. The check is fatal because back() on an empty vector is undefined.
            ASSERT_GE(p.size(), 2u) << c.name;
            EXPECT_EQ(p.back(), std::make_pair(4, 2));
            for (auto [x, y] : p) EXPECT_TRUE(map.IsWalkable(x, y)) << x << "," << y;
        } else {
            EXPECT_EQ(Points(result), c.path) << c.name;
        }
        // The same result object could carry points over, so it is emptied after each search.
        result.Clear();
    }
}

TEST(GridPathTest, NearestWalkableCell) {
    MapData map;
    // Only (0,0) and (3,2) are walkable.
    Draw(map, {".    ", "     ", "   . ", "     ", "     "});
    AStarPathFinder finder;
    finder.SetMapData(&map);
    struct Case {
        int x, y, cycles;
        bool found;
        int nx, ny;
    };
    // The search widens in square rings, one per cycle. From (3,4), ring 1 spans x 2..4 and y 3..5
    // and misses (3,2); ring 2 has its top border at y = 2 and finds it. The last case asks for
    // INT_MAX rings, so a search that walked them all would not finish in reasonable time.
    const Case cases[] = {
        {0, 0, 5, true, 0, 0},
        {1, 1, 1, true, 0, 0},          // ring 1, first column
        {3, 4, 1, false, 0, 0},
        {3, 4, 2, true, 3, 2},          // ring 2, a middle column's top border cell
        {INT_MAX, INT_MIN, INT_MAX, false, 0, 0},  // bounded rings at the int edge
    };
    for (const Case& c : cases) {
        // Starting at -1 tells a real answer of (0,0) apart from outputs that were not written.
        // They are compared only when a cell is found.
        int nx = -1, ny = -1;
        EXPECT_EQ(finder.GetNearestWalkableGrid(c.x, c.y, nx, ny, c.cycles), c.found) << c.x << "," << c.y;
        if (c.found) EXPECT_EQ(std::make_pair(nx, ny), std::make_pair(c.nx, c.ny));
    }
}

TEST(GridPathTest, WarmSearchesAllocateNothing) {
    MapData map;
    // Walls at x = 16 and x = 48 are open only for y 56..63, and the wall at x = 32 only for y
    // 0..8. Crossing the map therefore winds down, up and down again, which makes a search visit
    // many nodes.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (!(x % 32 == 16 && y < 56) && !(x % 32 == 0 && x > 0 && y > 8)) map.SetWalkable(x, y);
    AStarPathFinder finder;
    finder.SetMapData(&map);
    AStarPathResult result;
    // Consecutive pairs form the searches: four points give three, each starting where the one
    // before ended.
    const Cells queries = {{0, 0}, {63, 63}, {1, 62}, {60, 2}};
    auto run = [&] {
        for (size_t i = 0; i + 1 < queries.size(); ++i) {
            EXPECT_TRUE(finder.Find(queries[i].first, queries[i].second, queries[i + 1].first, queries[i + 1].second, result));
            result.Clear();
        }
    };
    // These runs let the finder, the result and the pools grow to their working size before
    // anything is measured.
    run();
    run();
    // Paths of fewer points than the point pool keeps idle (30): longer ones allocate the excess.
    for (size_t i = 0; i + 1 < queries.size(); ++i) {
        EXPECT_TRUE(finder.Find(queries[i].first, queries[i].second, queries[i + 1].first, queries[i + 1].second, result));
        // A precondition of the zero-allocation check below: if a changed map or query gave a
        // longer path, that check would fail because of the point pool and not the finder.
        EXPECT_LT(result.Length(), 30);
        result.Clear();
    }
    const int kept = finder.KeptNodeCount();
    const long before = gAllocations.load();
    // The difference also covers the EXPECT_TRUE inside run, so that must allocate nothing while
    // it passes.
    run();
    EXPECT_EQ(gAllocations.load() - before, 0);
    EXPECT_EQ(finder.KeptNodeCount(), kept);
    EXPECT_GT(kept, 100);  // more nodes than the shared pool keeps idle: the finder keeps its own
}

using GridPathScriptTest = ScriptEngineTest;

TEST_F(GridPathScriptTest, ScriptsBuildMapsSearchAndLoad) {
    script::BindAll(*state);
    // The flag is static and outlives this test, so the last line turns it on again.
    Framework::CLogger::enableErrorLog = false;
    // Besides the normal path, the script tries bad input: a direction table of 3 entries, a NaN
    // coordinate, and a file cut to 13 bytes, which is the header plus one byte of a cell. With
    // all eight directions zero each neighbour is the cell itself, so the search must end without
    // reaching (3,0).
    state->DoString(R"lua(
        map = Framework.MapData.New()
        for x = 0, 3 do map:SetWalkable(x, 0) end
        map.gridWidth = 4
        bytes = map:Encode()
        copy = Framework.MapData.New()
        copy:Decode(bytes)
        finder = Framework.AStarPathFinder.New()
        finder:SetMapData(copy)
        path = Framework.AStarPathResult.New()
        ok = finder:Find(0, 0, 4, 0, path, 2)
        p = path:GetPathPoint(0)
        none = path:GetPathPoint(path.Length)
        found, nx, ny = finder:GetNearestWalkableGrid(5, 0)
        shortOk = pcall(function() finder.dx = {1, 2, 3} end)
        nanOk = pcall(function() finder:Find(0 / 0, 0, 3, 0, path) end)
        local z = {0, 0, 0, 0, 0, 0, 0, 0}
        finder.dx = z
        finder.dy = z
        zeroFound = finder:Find(0, 0, 3, 0, path)
        badOk = pcall(function() copy:Decode(string.sub(bytes, 1, 13)) end)

        calls = {}
        owner = {}
        function owner:OnLoaded(ok) calls[#calls + 1] = (self == owner and "self " or "?? ") .. tostring(ok) end
        map:Load("maps/none.bytes", owner.OnLoaded, owner)
        map:Load("maps/none.bytes", function(ok) calls[#calls + 1] = "plain " .. tostring(ok) end)
    )lua");
    EXPECT_EQ(Eval("#bytes"), "28");
    EXPECT_EQ(Eval("copy.gridWidth"), "4");
    EXPECT_EQ(Eval("ok and path.Length == 1 and p.gridX == 2 and p.gridY == 0"), "true");
    // An index equal to Length is one past the last point and gives nil, not an error.
    EXPECT_EQ(Eval("none"), "nil");
    EXPECT_EQ(Eval("found and nx == 3 and ny == 0"), "true");
    EXPECT_EQ(Eval("shortOk or nanOk or badOk"), "false");
    // The 3-entry table was rejected, and the later table of eight zeros was accepted.
    EXPECT_EQ(Eval("#finder.dx"), "8");
    EXPECT_EQ(Eval("zeroFound"), "false");
    // Given an owner, the callback receives it as self before the result; without one it receives
    // the result alone. Both calls have been made by the time the script returns.
    EXPECT_EQ(Eval("table.concat(calls, ',')"), "self false,plain false");
    // Its completion holds the map weakly, so a map that is not shared cannot load.
    MapData unshared;
    EXPECT_THROW(unshared.Load("maps/none.bytes", {}), std::logic_error);
    Framework::CLogger::enableErrorLog = true;
}

}  // namespace
