// Teleport routes between scenes, paths over the navigation mesh, the stopping point short of a target,
// and the flat grid of rectangles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/clogger.h"
#include "core/hack_tool.h"
#include "core/object_pool.h"
#include "engine/application.h"
#include "engine/nav/nav_mesh.h"
#include "scene/cross_scene_path_finder.h"
#include "scene/flat_quadtree.h"
#include "scene/nav_path_finder.h"
#include "script/class.h"
#include "tests/script_fixture.h"

namespace {

using Framework::CrossScenePathFinder;
using Framework::CrossScenePathNode;
using Framework::CrossScenePathResult;
using Framework::NavPathFinder;
using Framework::NavPathPoint;
using Framework::NavPathResult;
using NodePool = Framework::ObjectPool<CrossScenePathNode>;
using PointPool = Framework::ObjectPool<NavPathPoint>;

struct Teleport {
    int id, from, to;
};

TEST(CrossScenePathFinder, RoutesComeBackDestinationFirstAndEveryNodeReturnsToThePool) {
    struct Case {
        const char* name;
        std::vector<Teleport> teleports;
        int src, dest;
        bool found;
        std::vector<int> route;
        int nodes;  // scenes the search took a node for
    };
    const std::vector<Case> cases = {
        {"chain", {{7, 1, 2}, {9, 2, 3}}, 1, 3, true, {9, 7}, 3},
        {"same scene", {{7, 1, 2}}, 1, 1, true, {}, 2},
        // 4 is reached from 2 and then from 3 before it leaves the queue: the later one wins.
        {"diamond", {{5, 1, 2}, {6, 1, 3}, {7, 2, 4}, {8, 3, 4}}, 1, 4, true, {8, 6}, 4},
        {"exit scene without teleports", {{5, 1, 2}, {6, 1, 3}}, 1, 3, true, {6}, 3},
        {"one way only", {{5, 1, 2}}, 2, 1, false, {}, 2},
        {"unknown scenes", {}, 8, 9, false, {}, 2},
        {"cycle back to the source", {{1, 1, 2}, {2, 2, 1}, {3, 2, 3}}, 1, 3, true, {3, 1}, 3},
        // An id registered again leads to its new exit also from its earlier entry scene.
        {"re-registered id", {{7, 1, 2}, {7, 4, 3}}, 1, 3, true, {7}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NodePool::Instance().ClearObjects();
        CrossScenePathFinder finder;
        EXPECT_EQ(NodePool::Instance().GetCapacity(), 10);
        for (const Teleport& t : c.teleports) finder.SetConnection(t.id, t.from, t.to);
        CrossScenePathResult route;
        route.Add(42);  // appended to, not replaced
        EXPECT_EQ(finder.Find(c.src, c.dest, route), c.found);
        std::vector<int> expected{42};
        expected.insert(expected.end(), c.route.begin(), c.route.end());
        EXPECT_EQ(route.GetTeleports(), expected);
        EXPECT_EQ(NodePool::Instance().GetObjectCount(), c.nodes);
        // Again with warm nodes: the same answer, and the pool is as full as before.
        route.Clear();
        EXPECT_EQ(finder.Find(c.src, c.dest, route), c.found);
        EXPECT_EQ(route.GetTeleports(), c.route);
        EXPECT_EQ(NodePool::Instance().GetObjectCount(), c.nodes);
    }
}

TEST(CrossScenePathFinder, ResultIndicesOutsideTheListGiveZero) {
    CrossScenePathResult r;
    r.Add(9);
    r.Add(7);
    EXPECT_EQ(r.Length(), 2);
    for (auto [index, id] : std::vector<std::pair<int, int>>{{-1, 0}, {0, 9}, {1, 7}, {2, 0}}) EXPECT_EQ(r.GetTeleport(index), id);
}

TEST(CrossScenePathFinder, AGraphOfManyParallelRoutesEndsTheSearchInsteadOfGrowingWithoutBound) {
    // Two scenes per layer, each linked to both of the next layer: every re-reached scene is queued
    // again, so the queue doubles per layer.
    engine::ResetForTests();
    std::vector<std::string> errors;
    engine::Application::logMessageReceived().Connect([&](const std::string& m, const std::string&, engine::LogType t) {
        if (t == engine::LogType::Error) errors.push_back(m);
    });
    Framework::CLogger::enableErrorLog = true;
    CrossScenePathFinder finder;
    const int layers = 40;
    int id = 1;
    for (int l = 0; l < layers; ++l)
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b) finder.SetConnection(id++, l * 2 + a, (l + 1) * 2 + b);
    CrossScenePathResult route;
    EXPECT_FALSE(finder.Find(0, layers * 2, route));
    EXPECT_EQ(route.Length(), 0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("queued more than"), std::string::npos) << errors[0];
    // A shallow one of the same shape is still answered.
    EXPECT_TRUE(finder.Find(0, 8, route));
    EXPECT_EQ(route.Length(), 4);
    engine::ResetForTests();
}

// Ground made of rectangles [x0, x1] x [z0, z1] at height 0, each two upward triangles.
std::shared_ptr<engine::NavMesh> Ground(const std::vector<glm::vec4>& rects) {
    engine::NavMeshGeometry g;
    for (const glm::vec4& r : rects) {
        const int base = static_cast<int>(g.vertices.size());
        g.vertices.insert(g.vertices.end(), {{r.x, 0, r.z}, {r.y, 0, r.z}, {r.y, 0, r.w}, {r.x, 0, r.w}});
        g.triangles.insert(g.triangles.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
    }
    return engine::NavMesh::Build(g);
}

class NavPathFinderTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::ResetForTests();
        // An L of two strips, and an island apart from it.
        static const auto mesh = Ground({{0, 20, 0, 6}, {14, 20, 0, 20}, {30, 40, 30, 40}});
        ASSERT_TRUE(mesh);
        engine::NavMesh::SetActive(mesh);
    }
    void TearDown() override {
        engine::NavMesh::SetActive(nullptr);
        NavPathFinder::isEnable = true;
        NavPathFinder::SetPickRange(2.0f);
        engine::ResetForTests();
    }
    static std::vector<std::pair<float, float>> Points(const NavPathResult& r) {
        std::vector<std::pair<float, float>> out;
        for (const auto& p : r.GetPoints()) out.emplace_back(p->x, p->z);
        return out;
    }
};

TEST_F(NavPathFinderTest, OnlyACompletePathIsAWayAndItsCornersAreAppendedInOrder) {
    NavPathFinder finder;
    NavPathResult path;
    ASSERT_TRUE(finder.Find(2, 3, 17, 18, path));
    ASSERT_EQ(finder.path().status(), engine::NavMeshPathStatus::PathComplete);
    const auto& corners = finder.path().corners();
    ASSERT_GE(corners.size(), 3u) << "the path turns round the L's inner corner";
    ASSERT_EQ(path.Length(), static_cast<int>(corners.size()));
    for (size_t i = 0; i < corners.size(); ++i) {
        EXPECT_EQ(path.GetPathPoint(static_cast<int>(i))->x, corners[i].x);
        EXPECT_EQ(path.GetPathPoint(static_cast<int>(i))->z, corners[i].z);
    }
    EXPECT_NEAR(path.GetPathPoint(0)->x, 2, 0.01);
    EXPECT_NEAR(path.GetPathPoint(0)->z, 3, 0.01);
    EXPECT_NEAR(path.GetPathPoint(path.Length() - 1)->x, 17, 0.01);
    EXPECT_NEAR(path.GetPathPoint(path.Length() - 1)->z, 18, 0.01);
    EXPECT_EQ(path.GetPathPoint(-1), nullptr);
    EXPECT_EQ(path.GetPathPoint(path.Length()), nullptr);
    EXPECT_TRUE(finder.CanFindWay(2, 3, 17, 18));

    // Appended to what the result holds.
    const int before = path.Length();
    ASSERT_TRUE(finder.Find(2, 3, 10, 3, path));
    EXPECT_EQ(path.Length(), before + 2) << "a straight way is its two ends";

    // The island cannot be reached: the engine gives a partial path, which is no way.
    NavPathResult none;
    EXPECT_FALSE(finder.Find(2, 3, 35, 35, none));
    EXPECT_EQ(finder.path().status(), engine::NavMeshPathStatus::PathPartial);
    EXPECT_FALSE(finder.path().corners().empty()) << "the engine's partial corners are there, just not taken";
    EXPECT_EQ(none.Length(), 0);
    EXPECT_FALSE(finder.CanFindWay(2, 3, 35, 35));
    // An end off the mesh, and no mesh at all.
    EXPECT_FALSE(finder.Find(2, 3, 60, 60, none));
    EXPECT_EQ(finder.path().status(), engine::NavMeshPathStatus::PathInvalid);
    engine::NavMesh::SetActive(nullptr);
    EXPECT_FALSE(finder.CanFindWay(2, 3, 17, 18));
    EXPECT_FALSE(finder.Find(2, 3, 17, 18, none));
    EXPECT_EQ(none.Length(), 0);
}

// What the scene's sampling means: the nearest mesh point (straight-line distance, the agent's
// clearance from the edges included) within the distance, from anywhere, at any distance.
TEST_F(NavPathFinderTest, SamplingFindsTheNearestMeshPointWithinTheDistance) {
    const auto& mesh = engine::NavMesh::active();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        glm::vec3 source;
        float maxDistance;
        bool hit;
        float x, z;  // where the hit lies (checked to 0.5: the mesh keeps the agent's radius from edges)
    };
    const std::vector<Case> cases = {
        {{5, 0, 3}, 0.5f, true, 5, 3},          // on the mesh: the point itself
        {{5, 0, -3}, 4.0f, true, 5, 0.4f},      // off the edge, within reach
        {{5, 0, -3}, 2.0f, false, 0, 0},        // off the edge, out of reach
        {{35, 0, 28}, 3.0f, true, 35, 30.4f},   // the island counts too
        {{1e6f, 0, -1e6f}, inf, true, 19.5f, 0.5f},  // very far, any distance: the nearest corner
        {{1e6f, 0, -1e6f}, 1e9f, true, 19.5f, 0.5f},
        {{5, 0, 3}, -1.0f, false, 0, 0},
        {{5, 0, 3}, std::nanf(""), false, 0, 0},
    };
    for (const Case& c : cases) {
        engine::NavMeshHit hit;
        EXPECT_EQ(mesh->SamplePosition(c.source, hit, c.maxDistance, engine::NavMesh::kAllAreas), c.hit) << c.source.x << "," << c.source.z;
        EXPECT_EQ(hit.hit, c.hit);
        if (c.hit) {
            EXPECT_NEAR(hit.position.x, c.x, 0.5f);
            EXPECT_NEAR(hit.position.z, c.z, 0.5f);
            EXPECT_LE(hit.distance, c.maxDistance);
            EXPECT_NEAR(hit.distance, glm::length(hit.position - c.source), 1e-3f * std::max(1.0f, hit.distance));
        } else {
            EXPECT_EQ(hit.position, c.source);
            EXPECT_EQ(hit.distance, inf);
        }
    }
}

TEST_F(NavPathFinderTest, TheSwitchOffReportsAWayWithoutAskingTheMesh) {
    // The testers' switch reaches the finder through the start-up wiring.
    Framework::HackTool::SetEnableFindPath(false);
    EXPECT_FALSE(NavPathFinder::isEnable);
    NavPathFinder finder;
    NavPathResult path;
    for (auto end : std::vector<std::pair<float, float>>{{17, 18}, {35, 35}, {60, 60}}) {
        EXPECT_TRUE(finder.CanFindWay(2, 3, end.first, end.second));
        EXPECT_TRUE(finder.Find(2, 3, end.first, end.second, path));
    }
    EXPECT_EQ(path.Length(), 0);
    EXPECT_TRUE(finder.path().corners().empty());
}

TEST_F(NavPathFinderTest, ClearGivesThePointsBackToTheirPool) {
    PointPool::Instance().ClearObjects();
    NavPathFinder finder;
    NavPathResult path;
    ASSERT_TRUE(finder.Find(2, 3, 17, 18, path));
    const int n = path.Length();
    path.Reverse();
    EXPECT_NEAR(path.GetPathPoint(0)->x, 17, 0.01);
    path.Clear();
    EXPECT_EQ(path.Length(), 0);
    EXPECT_EQ(PointPool::Instance().GetObjectCount(), n);
    ASSERT_TRUE(finder.Find(2, 3, 17, 18, path));
    EXPECT_EQ(PointPool::Instance().GetObjectCount(), 0) << "the next path took them again";
}

TEST_F(NavPathFinderTest, StoppingPointShortOfTheTarget) {
    struct Case {
        float sx, sz, ex, ez;
        float range;  // set through pickRange
        float square; // then _pickRangeSquare on its own (NaN: left as pickRange set it)
        float x, z;
    };
    const float keep = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        {10, 0, 0, 0, 2, keep, 2, 0},
        {1, 0, 0, 0, 2, keep, 1, 0},      // already in range: the start
        {2, 0, 0, 0, 2, keep, 2, 0},      // exactly at the range counts as in range
        {0, -5, 0, 0, 2, keep, 0, -2},
        {3, 4, 0, 0, 1, keep, 0.6f, 0.8f},
        {10, 0, 0, 0, 2, 100, 10, 0},     // only the square decides whether the start is in range
        {10, 0, 0, 0, 2, 1, 2, 0},
        {5, 5, 5, 5, 0, -1, 5, 5},         // no direction: the end itself
    };
    for (const Case& c : cases) {
        NavPathFinder::SetPickRange(c.range);
        EXPECT_EQ(NavPathFinder::_pickRangeSquare, c.range * c.range);
        if (!std::isnan(c.square)) NavPathFinder::_pickRangeSquare = c.square;
        float x = -1, z = -1;
        NavPathFinder::FindPointInRange(c.sx, c.sz, c.ex, c.ez, x, z);
        EXPECT_NEAR(x, c.x, 1e-5) << c.sx << "," << c.sz << " range " << c.range;
        EXPECT_NEAR(z, c.z, 1e-5) << c.sx << "," << c.sz << " range " << c.range;
    }
}

TEST(FlatQuadtree, CellsAreClampedToTheLimitsAndQueriesListEachItemOnceCentreFirst) {
    Framework::FlatQuadtree<int> grid;
    EXPECT_FALSE(grid.HasData());
    int gx = 1, gz = 1;
    grid.PosToGrid(-0.5f, 9.9f, gx, gz);
    EXPECT_EQ(std::make_pair(gx, gz), std::make_pair(-1, 1));
    grid.PosToGrid(std::nanf(""), 1e30f, gx, gz);
    EXPECT_EQ(std::make_pair(gx, gz), std::make_pair(0, INT_MAX)) << "no conversion leaves the int range";

    // Beyond the lower x limit entirely: the lower cell -40 rises to -30, the upper one (-38) stays below.
    grid.Register(-200, 0, -190, 0, 1);
    EXPECT_FALSE(grid.HasData());

    grid.Register(0, 0, 7, 3, 1);  // cells (0, 0) and (1, 0)
    EXPECT_TRUE(grid.HasData());
    EXPECT_EQ(grid.Query(0, 0, 9, 9), std::vector<int>{1});
    EXPECT_EQ(grid.Query(5, 0, 5, 0), std::vector<int>{1});
    EXPECT_EQ(grid.Query(0, 5, 9, 9), std::vector<int>{});
    grid.Register(5, 5, 5, 5, 2);  // cell (1, 1)
    grid.Register(12, 0, 12, 0, 3);  // cell (2, 0)
    // Cells 0..2 each way; the centre (1, 1) first, then x by x, z by z.
    EXPECT_EQ(grid.Query(0, 0, 14, 14), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(grid.GetQueryResult(), (std::vector<int>{2, 1, 3}));
    // A rectangle beyond every limit is cut to the limits rather than walked; a query wholly beyond
    // them finds nothing.
    grid.Register(-1e30f, -1e30f, 1e30f, 1e30f, 4);
    EXPECT_EQ(grid.Query(140, 140, 400, 400), std::vector<int>{4}) << "cells 28 .. 30";
    EXPECT_EQ(grid.Query(300, 300, 400, 400), std::vector<int>{});
    grid.Clear();
    EXPECT_FALSE(grid.HasData());
    EXPECT_TRUE(grid.GetQueryResult().empty());
}

using RoutesScriptTest = ScriptEngineTest;

TEST_F(RoutesScriptTest, ScriptsFindRoutesAndStoppingPoints) {
    script::BindAll(*state);
    state->DoString(R"lua(
        local finder = Framework.CrossScenePathFinder.New()
        finder:SetConnection(7, 1, 2)
        finder:SetConnection(9, 2, 3)
        local route = Framework.CrossScenePathResult.New()
        found = finder:Find(1, 3, route)
        ids = table.concat(route:GetTeleports(), ",") .. "|" .. route.Length .. "|" .. route:GetTeleport(5)

        Framework.NavPathFinder.pickRange = 3
        square = Framework.NavPathFinder._pickRangeSquare
        px, pz = Framework.NavPathFinder.FindPointInRange(10, 0, 0, 0)
        Framework.NavPathFinder.isEnable = false
        local path = Framework.NavPathResult.New()
        way = Framework.NavPathFinder.New():Find(0, 0, 5, 5, path) and path.Length
        Framework.NavPathFinder.isEnable = true
        local p = Framework.NavPathPoint.New()
        p.x, p.z = 1.5, -2
        path:Add(p)
        added = path.Length .. "," .. path:GetPathPoint(0).z .. "," .. tostring(path:GetPathPoint(1))
    )lua");
    EXPECT_EQ(Eval("found"), "true");
    EXPECT_EQ(Eval("ids"), "9,7|2|0");
    EXPECT_EQ(Eval("square"), "9");
    EXPECT_EQ(Eval("px .. ',' .. pz"), "3,0");
    EXPECT_EQ(Eval("way"), "0");
    EXPECT_EQ(Eval("added"), "1,-2,nil");
    NavPathFinder::SetPickRange(2.0f);
}

}  // namespace
