// The navigation mesh on one small map: a path around a wall, partial paths (an island, a masked-out
// area), sampling in and out of range, and stored bytes that are refused.
#include "engine/nav/nav_mesh.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using engine::NavMesh;
using engine::NavMeshHit;
using engine::NavMeshPath;
using engine::NavMeshPathStatus;

// One cell per character, x along the row, z down the rows: '.' ground of area 0, '1' ground of area 1,
// '#' nothing. A wall at x 10 with a gap of area 1 at z 8..11; an island at x 24..30, z 0..6.
const char* const kMap[] = {
    "..........#.........####......",
    "..........#.........####......",
    "..........#.........####......",
    "..........#.........####......",
    "..........#.........####......",
    "..........#.........####......",
    "..........#.........##########",
    "..........#.........##########",
    "..........1.........##########",
    "..........1.........##########",
    "..........1.........##########",
    "..........#.........##########",
};

// Gives each walkable cell its own unit quad of four vertices and two triangles. Neighbours repeat
// their shared corners instead of sharing indices, and a '#' cell adds nothing, which leaves a
// hole.
engine::NavMeshGeometry MapGeometry() {
    engine::NavMeshGeometry g;
    for (int z = 0; z < 12; ++z) {
        for (int x = 0; x < 30; ++x) {
            char c = kMap[z][x];
            if (c == '#') continue;
            // Read before the insert so that the indices point at this cell's own corners: 0 for
            // the first cell, 4 for the second.
            auto base = static_cast<int32_t>(g.vertices.size());
            auto fx = static_cast<float>(x), fz = static_cast<float>(z);
            g.vertices.insert(g.vertices.end(), {{fx, 0, fz}, {fx + 1, 0, fz}, {fx + 1, 0, fz + 1}, {fx, 0, fz + 1}});
            // Clockwise seen from above: the triangles face up.
            g.triangles.insert(g.triangles.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
            // Areas are stored per triangle, so each cell adds two entries to keep the list in
            // step with the index triples.
            uint8_t area = c == '1' ? 1 : 0;
            g.areas.insert(g.areas.end(), {area, area});
        }
    }
    return g;
}

// The mesh is built once for the whole suite and shared, so tests may query it but must not change
// or reset it.
class NavMeshTest : public EngineTest {
protected:
    static void SetUpTestSuite() { mesh = NavMesh::Build(MapGeometry()); }
    static void TearDownTestSuite() { mesh.reset(); }
    static std::shared_ptr<NavMesh> mesh;

    // rfind from position 0 can match only at the very start, which makes this a prefix test;
    // messages of other log types are passed over.
    bool ConsoleHas(const std::string& start) const {
        for (const auto& m : console) {
            if (m.type == engine::LogType::Error && m.message.rfind(start, 0) == 0) return true;
        }
        return false;
    }
};
std::shared_ptr<NavMesh> NavMeshTest::mesh;

// Height is left out because the built surface may lie slightly above the source ground; the path
// test bounds y separately.
void ExpectNearXZ(const glm::vec3& got, float x, float z, float tolerance, const char* what) {
    EXPECT_NEAR(got.x, x, tolerance) << what;
    EXPECT_NEAR(got.z, z, tolerance) << what;
}

TEST_F(NavMeshTest, PathAroundTheWallStartsAtTheStartAndEndsAtTheEnd) {
    ASSERT_TRUE(mesh);
    NavMeshPath path;
    // The straight line at z 2 hits the wall at x 10, so the path must go down to the gap and come
    // back. That takes at least four corners: the start, a bend on each side of the wall, and the
    // end.
    ASSERT_TRUE(mesh->CalculatePath({5, 0, 2}, {15, 0, 2}, NavMesh::kAllAreas, path));
    EXPECT_EQ(path.status(), NavMeshPathStatus::PathComplete);
    const auto& c = path.corners();
    ASSERT_GE(c.size(), 4u);
    ExpectNearXZ(c.front(), 5, 2, 1e-3f, "start");
    ExpectNearXZ(c.back(), 15, 2, 1e-3f, "end");
    // Tracks how far down the rows the path goes: it has to pass z 8, where the gap opens, and
    // stay short of its far side at z 11.
    float highest = 0;
    for (const auto& p : c) {
        highest = std::max(highest, p.z);
        EXPECT_GE(p.y, -0.01f);
        EXPECT_LE(p.y, mesh->settings().cellHeight * 2);
    }
    EXPECT_GT(highest, 8.0f);  // through the gap
    EXPECT_LT(highest, 11.0f);

    // The same object again: the earlier corners are gone.
    ASSERT_TRUE(mesh->CalculatePath({2, 0, 2}, {6, 0, 2}, NavMesh::kAllAreas, path));
    // Nothing stands between these two points, so the path is just its two ends.
    EXPECT_EQ(path.corners().size(), 2u);
}

// The rule: a path that cannot reach the end is partial and is not a way found; its corners lead to the
// reachable point nearest the end.
TEST_F(NavMeshTest, UnreachableEndsGivePartialPaths) {
    struct Case {
        const char* name;
        glm::vec3 to;
        int mask;
        float lastXMin, lastXMax;
    };
    // The x bounds say where the reachable ground stops. For the island that is the edge at x 20,
    // on the far side of the wall; with mask 1 << 0 the gap's area 1 is closed, so the path stops
    // at the wall's near side, x 10.
    const Case cases[] = {
        {"an island", {27, 0, 2}, NavMesh::kAllAreas, 19.0f, 20.0f},
        {"the gap's area left out", {15, 0, 2}, 1 << 0, 9.0f, 10.0f},
    };
    for (const Case& k : cases) {
        NavMeshPath path;
        // A false return does not mean an empty path here: the status and corners are still filled
        // in and are checked below.
        EXPECT_FALSE(mesh->CalculatePath({5, 0, 2}, k.to, k.mask, path)) << k.name;
        EXPECT_EQ(path.status(), NavMeshPathStatus::PathPartial) << k.name;
        ASSERT_GE(path.corners().size(), 2u) << k.name;
        ExpectNearXZ(path.corners().front(), 5, 2, 1e-3f, k.name);
        EXPECT_GE(path.corners().back().x, k.lastXMin) << k.name;
        EXPECT_LE(path.corners().back().x, k.lastXMax) << k.name;
    }
}

TEST_F(NavMeshTest, EndsOffTheMeshGiveInvalidPaths) {
    struct Case {
        const char* name;
        glm::vec3 from, to;
        int mask;
    };
    const Case cases[] = {
        {"end far off", {5, 0, 2}, {15, 0, 40}, NavMesh::kAllAreas},
        {"start far off", {-5, 0, 2}, {15, 0, 2}, NavMesh::kAllAreas},
        {"no area in the mask", {5, 0, 2}, {6, 0, 2}, 1 << 16},
        {"NaN", {NAN, 0, 2}, {6, 0, 2}, NavMesh::kAllAreas},
    };
    for (const Case& k : cases) {
        NavMeshPath path;
        // Fills the path with a good result first, so the checks below show that a failed call
        // clears old corners and status.
        ASSERT_TRUE(mesh->CalculatePath({1, 0, 1}, {3, 0, 1}, NavMesh::kAllAreas, path));
        EXPECT_FALSE(mesh->CalculatePath(k.from, k.to, k.mask, path)) << k.name;
        EXPECT_EQ(path.status(), NavMeshPathStatus::PathInvalid) << k.name;
        EXPECT_TRUE(path.corners().empty()) << k.name;
    }
    // An end a little off the mesh is put on it.
    NavMeshPath path;
    // The map's edge is at z 0, so this end lies half a unit outside. It is moved onto the mesh,
    // unlike the start five units off in the table above.
    ASSERT_TRUE(mesh->CalculatePath({5, 0, 2}, {5, 0, -0.5f}, NavMesh::kAllAreas, path));
    EXPECT_GT(path.corners().back().z, 0.0f);
}

TEST_F(NavMeshTest, SamplingInAndOutOfRange) {
    struct Case {
        const char* name;
        glm::vec3 from;
        float maxDistance;
        int mask;
        bool hit;
    };
    // The wall point is the middle of a one-unit cell, so the nearest ground is at least 0.5 away:
    // a range of 0.2 misses and 1.5 reaches. The rows end at z 12, which puts z 40 at 28 units
    // away, beyond 2 but within 100. In the gap the range of 0.2 cannot reach area 0 on either
    // side, so the mask alone decides.
    const Case cases[] = {
        {"on the mesh", {5, 0, 5}, 0.5f, NavMesh::kAllAreas, true},
        {"on the wall, near enough", {10.5f, 0, 2}, 1.5f, NavMesh::kAllAreas, true},
        {"on the wall, too far", {10.5f, 0, 2}, 0.2f, NavMesh::kAllAreas, false},
        {"far off, small range", {5, 0, 40}, 2.0f, NavMesh::kAllAreas, false},
        {"far off, large range", {5, 0, 40}, 100.0f, NavMesh::kAllAreas, true},
        {"in the gap, its area left out", {10.5f, 0, 9.5f}, 0.2f, 1 << 0, false},
        {"in the gap, its area alone", {10.5f, 0, 9.5f}, 0.2f, 1 << 1, true},
        {"negative range", {5, 0, 5}, -1.0f, NavMesh::kAllAreas, false},
        {"NaN range", {5, 0, 5}, NAN, NavMesh::kAllAreas, false},
        {"NaN point", {NAN, 0, 5}, 1.0f, NavMesh::kAllAreas, false},
    };
    for (const Case& k : cases) {
        NavMeshHit hit;
        EXPECT_EQ(mesh->SamplePosition(k.from, hit, k.maxDistance, k.mask), k.hit) << k.name;
        EXPECT_EQ(hit.hit, k.hit) << k.name;
        if (k.hit) {
            EXPECT_LE(hit.distance, k.maxDistance) << k.name;
            EXPECT_NEAR(glm::length(hit.position - k.from), hit.distance, 1e-4f) << k.name;
        } else {
            // A miss reports an infinite distance, so it can never look nearer than a real hit.
            EXPECT_TRUE(std::isinf(hit.distance)) << k.name;
        }
    }
    NavMeshHit hit;
    ASSERT_TRUE(mesh->SamplePosition({10.5f, 0, 2}, hit, 1.5f, NavMesh::kAllAreas));
    EXPECT_TRUE(hit.position.x <= 10.0f || hit.position.x >= 11.0f);  // beside the wall, not on it
}

TEST_F(NavMeshTest, StoredBytesRoundTripAndMalformedOnesAreRefused) {
    engine::NavMeshGeometry small;
    small.vertices = {{0, 0, 0}, {8, 0, 0}, {8, 0, 8}, {0, 0, 8}};
    small.triangles = {0, 2, 1, 0, 3, 2};
    const std::vector<uint8_t> good = NavMesh::Encode(small, {});
    auto loaded = NavMesh::Load(good);
    ASSERT_TRUE(loaded);
    NavMeshPath path;
    EXPECT_TRUE(loaded->CalculatePath({1, 0, 1}, {7, 0, 7}, NavMesh::kAllAreas, path));

    // Offsets in the stored form: settings at 8, counts at 32 and 36, vertices at 40.
    auto patch32 = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
        // The buffer came in by value, so the patch lands in a copy and the good bytes stay intact
        // for the next case.
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    auto patchF = [&](size_t at, float f) {
        uint32_t v;
        // Copies the bit pattern, not the value, so NaN and infinity reach the stored bytes
        // unchanged.
        std::memcpy(&v, &f, 4);
        return patch32(good, at, v);
    };
    // Four vertices of 12 bytes put the indices at 88, and six indices of 4 bytes put the areas at
    // 112. Changing the small mesh moves both.
    const size_t indices = 40 + 4 * 12, areas = indices + 6 * 4;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Each case spoils one thing in otherwise good bytes. A triangle takes 12 bytes of indices, so
    // 0x40000000 of them come to exactly 0 in 32-bit arithmetic; the size check must not wrap.
    // With four vertices the highest valid index is 3, so 4 is the first bad one. Offsets 40 and
    // 44 are the x and y of the first vertex.
    std::vector<Case> cases = {
        {"empty", {}},
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"body cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"a byte too many", [&] { auto b = good; b.push_back(0); return b; }()},
        {"wrong magic", patch32(good, 0, 0x4B4F4F42)},
        {"unknown version", patch32(good, 4, 2)},
        {"huge vertex count", patch32(good, 32, 0xFFFFFFFFu)},
        {"huge triangle count", patch32(good, 36, 0x40000000u)},
        {"counts far beyond the bytes", patch32(patch32(good, 32, 0x00100000u), 36, 0x00100000u)},
        {"index out of range", patch32(good, indices + 4, 4)},
        {"NaN vertex", patchF(40, NAN)},
        {"vertex far out", patchF(40, 1e30f)},
        {"vertex far up", patchF(44, 1e6f)},
        {"zero cell size", patchF(8, 0.0f)},
        {"infinite agent height", patchF(8 + 12, INFINITY)},
        {"area above 15", [&] { auto b = good; b[areas] = 200; return b; }()},
    };
    for (const Case& k : cases) {
        // Cleared for each case, or an earlier refusal's message would satisfy the check below.
        console.clear();
        EXPECT_FALSE(NavMesh::Load(k.bytes)) << k.name;
        EXPECT_TRUE(ConsoleHas("NavMesh load failed: ")) << k.name;
    }
}

TEST_F(NavMeshTest, BuildRefusesUnusableGeometry) {
    engine::NavMeshGeometry wall;  // standing upright: nothing to walk on
    wall.vertices = {{0, 0, 0}, {8, 0, 0}, {8, 8, 0}, {0, 8, 0}};
    wall.triangles = {0, 2, 1, 0, 3, 2};
    engine::NavMeshGeometry upsideDown;
    upsideDown.vertices = {{0, 0, 0}, {8, 0, 0}, {8, 0, 8}, {0, 0, 8}};
    // The reverse of the winding used in the map, so these triangles face down.
    upsideDown.triangles = {0, 1, 2, 0, 2, 3};
    engine::NavMeshGeometry ragged = upsideDown;
    // Leaves five indices, which is not a whole number of triangles.
    ragged.triangles.pop_back();
    engine::NavMeshGeometry stacked;  // twenty layers over a 400 x 400 field: too much to rasterise
    stacked.vertices = {{0, 0, 0}, {400, 0, 0}, {400, 0, 400}};
    // Every layer reuses the same three vertices and faces up like valid ground, so only the
    // amount of work can be the reason for refusal.
    for (int i = 0; i < 20; ++i) stacked.triangles.insert(stacked.triangles.end(), {0, 2, 1});
    for (const auto* g : {&wall, &upsideDown, &ragged, &stacked}) {
        console.clear();
        EXPECT_FALSE(NavMesh::Build(*g));
        EXPECT_TRUE(ConsoleHas("NavMesh build failed: "));
    }
}

}  // namespace
