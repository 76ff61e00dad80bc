// The guide line: cutting nodes into segments, the ribbon's vertices, colours and frames, the corner
// merge inside road rectangles, the per-frame feed from the navigation mesh, and the failures that
// switch the line off.
#include <gtest/gtest.h>

#include "tests/scene/ground_fixture.h"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/nav/nav_mesh.h"
#include "engine/render/render_pass.h"
#include "engine/scene_object.h"
#include "scene/curve_surface.h"
#include "scene/guide_path.h"
#include "scene/task_guide_path.h"
#include "script/class.h"

namespace {

using Framework::CurveSurface;
using Framework::GuidePath;
using Framework::TaskGuidePath;
using Type = GuidePath::SegmentType;

constexpr float kTol = 1e-4f;

void ExpectVec(const glm::vec3& got, const glm::vec3& want, const std::string& where) {
    EXPECT_NEAR(got.x, want.x, kTol) << where;
    EXPECT_NEAR(got.y, want.y, kTol) << where;
    EXPECT_NEAR(got.z, want.z, kTol) << where;
}

// A 20 x 20 walkable square at the origin.
std::shared_ptr<engine::NavMesh> Square() {
    engine::NavMeshGeometry g{{{0, 0, 0}, {20, 0, 0}, {20, 0, 20}, {0, 0, 20}}, {0, 2, 1, 0, 3, 2}, {}};
    return engine::NavMesh::Build(g);
}

class GuideTest : public GroundTest {
protected:
    // An object with a mesh filter, a renderer and the line.
    GuidePath* Line(const std::string& name = "Guide") {
        auto* go = engine::SceneObject::Create(name);
        go->AddComponent<engine::MeshFilter>();
        go->AddComponent<engine::MeshRenderer>();
        return go->AddComponent<GuidePath>();
    }
    static std::string Types(const GuidePath& line) {
        std::string s;
        for (const auto& seg : line.segments()) s += seg.type == Type::BEGIN ? 'B' : (seg.type == Type::END ? 'E' : 'N');
        return s;
    }
};

// Nodes along +z at x = 0: the first pair starts 1 unit in, each pair's remainder is dropped, the next
// pair starts at its own first node, and at most maxSegmentCount + 1 segments are cut.
TEST_F(GuideTest, NodesAreCutIntoSegments) {
    struct Case {
        const char* name;
        std::vector<float> nodes;  // z of each node
        std::string types;
        std::vector<float> starts;  // z of each segment's start
    };
    const std::vector<Case> cases = {
        {"5.5 apart", {0, 5.5f}, "BNNE", {1, 2, 3, 4}},
        {"1.5 apart", {0, 1.5f}, "", {}},
        {"one segment", {0, 2.2f}, "B", {1}},
        {"two pairs", {0, 3.5f, 6}, "BEBE", {1, 2, 3.5f, 4.5f}},
        {"same node twice", {0, 0}, "", {}},
        {"long path stops after 21",
         {0, 10.5f, 30},
         "BNNNNNNNE" "BNNNNNNNNNNN",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10.5f, 11.5f, 12.5f, 13.5f, 14.5f, 15.5f, 16.5f, 17.5f, 18.5f, 19.5f, 20.5f, 21.5f}},
    };
    for (const Case& c : cases) {
        GuidePath* line = Line(c.name);
        for (float z : c.nodes) line->AddNode({0, 0, z});
        EXPECT_EQ(line->BuildMesh(), true) << c.name;
        EXPECT_EQ(Types(*line), c.types) << c.name;
        ASSERT_EQ(line->segments().size(), c.starts.size()) << c.name;
        for (size_t i = 0; i < c.starts.size(); ++i) {
            ExpectVec(line->segments()[i].start, {0, 0, c.starts[i]}, std::string(c.name) + " start " + std::to_string(i));
            ExpectVec(line->segments()[i].end, {0, 0, c.starts[i] + 1}, std::string(c.name) + " end " + std::to_string(i));
        }
        EXPECT_EQ(line->mesh()->vertexCount(), static_cast<int>(4 * c.starts.size())) << c.name;
    }
}

TEST_F(GuideTest, FewerThanTwoNodesGiveAnEmptyMeshAndFalse) {
    GuidePath* line = Line();
    EXPECT_FALSE(line->BuildMesh());
    line->AddNode({0, 0, 0});
    EXPECT_FALSE(line->BuildMesh());
    EXPECT_EQ(line->mesh()->vertexCount(), 0);
    EXPECT_EQ(line->mesh()->name(), "PathMesh");
}

// One segment from z 1 to 2: its quad, two triangles, the fixed texture coordinates, and the colours
// from the gradient (begin alpha 0 at the open start).
TEST_F(GuideTest, ASegmentIsAQuadOnTheGroundWithGradientColours) {
    GuidePath* line = Line();
    line->color.SetKeys({{engine::Color(1, 0, 0), 0}, {engine::Color(0, 0, 1), 1}}, {{1, 0}, {0.5f, 1}});
    line->AddNodes({{0, 0, 0}, {0, 0, 2.2f}});
    ASSERT_TRUE(line->BuildMesh());
    const auto& mesh = *line->mesh();
    ASSERT_EQ(mesh.vertexCount(), 4);
    const glm::vec3 want[] = {{-0.25f, 0, 1}, {0.25f, 0, 1}, {0.25f, 0, 2}, {-0.25f, 0, 2}};
    for (int i = 0; i < 4; ++i) ExpectVec(mesh.vertices()[i], want[i], "vertex " + std::to_string(i));
    EXPECT_EQ(mesh.GetTriangles(0), (std::vector<int>{0, 1, 3, 1, 2, 3}));
    const glm::vec4 uvs[] = {{0, 1, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(mesh.GetUVs(0)[i], uvs[i]) << i;
    const auto colors = mesh.colors();
    // begin = gradient at 0 with alpha 0; end = gradient at 0.1, unchanged.
    EXPECT_NEAR(colors[0].r, 1, 0.01f);
    EXPECT_NEAR(colors[0].a, 0, 0.01f);
    EXPECT_EQ(colors[1].a, colors[0].a);
    EXPECT_NEAR(colors[2].r, 0.9f, 0.01f);
    EXPECT_NEAR(colors[2].b, 0.1f, 0.01f);
    EXPECT_NEAR(colors[2].a, 0.95f, 0.01f);
    EXPECT_EQ(colors[3].r, colors[2].r);
    ASSERT_EQ(mesh.normals().size(), 4u);
    for (const glm::vec3& n : mesh.normals()) EXPECT_NEAR(std::fabs(n.y), 1, kTol) << "a flat quad's normal is vertical";
    EXPECT_EQ(line->sceneObject()->GetComponent<engine::MeshFilter>()->sharedMesh(), line->mesh());
}

// Colours run over colorWidth segments and clamp past the end: segment 12 of 10 is all end colour; an
// END segment fades its end.
TEST_F(GuideTest, ColoursClampPastTheGradientAndFadeAtTheEnds) {
    GuidePath* line = Line();
    line->color.SetKeys({{engine::Color(1, 0, 0), 0}, {engine::Color(0, 1, 0), 1}}, {{1, 0}, {1, 1}});
    line->AddNodes({{0, 0, 0}, {0, 0, 15.5f}});  // 14 segments: B, 12 x N, E
    ASSERT_TRUE(line->BuildMesh());
    ASSERT_EQ(Types(*line), "BNNNNNNNNNNNNE");
    const auto colors = line->mesh()->colors();
    for (int v = 48; v < 52; ++v) {
        EXPECT_NEAR(colors[v].r, 0, 1e-5f) << v;
        EXPECT_NEAR(colors[v].g, 1, 1e-5f) << v;
        EXPECT_NEAR(colors[v].a, 1, 1e-5f) << v;
    }
    EXPECT_NEAR(colors[13 * 4 + 1].a, 1, 1e-5f) << "an END segment keeps its begin alpha";
    EXPECT_EQ(colors[13 * 4 + 2].a, 0.0f);
    EXPECT_EQ(colors[13 * 4 + 3].a, 0.0f);
}

TEST_F(GuideTest, CornersLieOnTheCurvedGround) {
    CurveSurface::Instance().SetCurveInfo(10, -10, 0);
    GuidePath* line = Line();
    line->AddNodes({{0, 0, 0}, {0, 0, 5.5f}});
    ASSERT_TRUE(line->BuildMesh());
    for (const glm::vec3& v : line->mesh()->vertices())
        EXPECT_NEAR(v.y, std::sqrt(100 - v.z * v.z) - 10, kTol) << "z " << v.z;
    EXPECT_NEAR(line->mesh()->vertices()[2].y, std::sqrt(100.0f - 4.0f) - 10, kTol);
}

// The frames the line is built in: nodes are world positions turned into the object's frame as
// vectors (position not subtracted). At the origin the drawn line lies on the nodes whatever the
// rotation (flat ground); an object moved away draws it moved with it.
TEST_F(GuideTest, NodesAreTakenAsVectorsInTheObjectsFrame) {
    struct Case {
        const char* name;
        glm::vec3 position, euler, scale;
        glm::vec3 drawnOffset;  // where the first world corner lands relative to the unmoved line
    };
    const std::vector<Case> cases = {
        {"identity", {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}},
        {"turned 90 at the origin", {0, 0, 0}, {0, 90, 0}, {1, 1, 1}, {0, 0, 0}},
        {"scaled 2 at the origin", {0, 0, 0}, {0, 0, 0}, {2, 2, 2}, {0, 0, 0}},
        {"moved to x 5", {5, 0, 0}, {0, 0, 0}, {1, 1, 1}, {5, 0, 0}},
    };
    for (const Case& c : cases) {
        GuidePath* line = Line(c.name);
        engine::Transform* t = line->transform();
        t->SetPosition(c.position);
        t->SetEulerAngles(c.euler);
        t->SetLocalScale(c.scale);
        line->AddNodes({{0, 0, 0}, {0, 0, 5.5f}});
        ASSERT_TRUE(line->BuildMesh()) << c.name;
        const auto& vertices = line->mesh()->vertices();
        const glm::vec3 first = t->TransformPoint(vertices[0]);
        const glm::vec3 last = t->TransformPoint(vertices.back());
        if (c.scale.x == 1) {
            ExpectVec(first, glm::vec3(-0.25f, 0, 1) + c.drawnOffset, std::string(c.name) + " first corner");
            ExpectVec(last, glm::vec3(-0.25f, 0, 5) + c.drawnOffset, std::string(c.name) + " last corner");
        } else {
            // Scale undone: in local units the line is half as long (2.75), so one segment fits.
            EXPECT_EQ(Types(*line), "B") << c.name;
            EXPECT_NEAR(first.z, 2, kTol) << c.name;
        }
    }
}

TEST_F(GuideTest, NodeEditsClampOrIgnoreOutOfRangeIndices) {
    GuidePath* line = Line();
    line->AddNodes({{1, 0, 0}, {2, 0, 0}});
    line->InsertNode(-3, {0, 0, 0});
    line->InsertNode(99, {3, 0, 0});
    line->InsertNode(2, {1.5f, 0, 0});
    line->RemoveNode(-1);
    line->RemoveNode(5);
    std::vector<float> xs;
    for (const auto& n : line->nodeList) xs.push_back(n.x);
    EXPECT_EQ(xs, (std::vector<float>{0, 1, 1.5f, 2, 3}));
    line->RemoveNode(0);
    EXPECT_EQ(line->nodeList.front().x, 1);
    line->ClearNodes();
    EXPECT_TRUE(line->nodeList.empty());
}

TEST_F(GuideTest, WidthsOfZeroAreRefused) {
    for (auto set : {+[](GuidePath& l) { l.segmentWidth = 0; }, +[](GuidePath& l) { l.colorWidth = 0; },
                     +[](GuidePath& l) { l.segmentWidth = std::nanf(""); }}) {
        GuidePath* line = Line();
        line->AddNodes({{0, 0, 0}, {0, 0, 5}});
        set(*line);
        EXPECT_THROW(line->BuildMesh(), std::invalid_argument);
    }
}

// A huge or non-finite node gives no count out of range: at most 21 segments, none from NaN.
TEST_F(GuideTest, FarAndNonFiniteNodesStayBounded) {
    GuidePath* far = Line();
    far->AddNodes({{0, 0, 0}, {0, 0, 1e18f}});  // 1e18 segments by the count
    ASSERT_TRUE(far->BuildMesh());
    EXPECT_EQ(far->segments().size(), 21u);
    GuidePath* nan = Line();
    nan->AddNodes({{0, 0, 0}, {0, 0, std::nanf("")}, {0, 0, std::numeric_limits<float>::infinity()}});
    ASSERT_TRUE(nan->BuildMesh());
    EXPECT_TRUE(nan->segments().empty());
}

// The merge of corners inside road rectangles, by the rectangle index of each corner.
TEST_F(GuideTest, CornersInOneRoadRectangleMergeToTheRunsEnds) {
    struct Case {
        const char* name;
        std::vector<int> rects;  // rectangle index of each corner (-1: none)
        bool mergePoint;
        std::vector<size_t> kept;
    };
    const std::vector<Case> cases = {
        {"run inside", {-1, 0, 0, 0, -1}, true, {0, 1, 3, 4}},
        {"run ends the list", {-1, 0, 0}, true, {0, 1, 2}},
        {"two corners", {0, 0}, true, {0, 1}},
        {"two rectangles", {0, 0, 1, 1, 1}, true, {0, 1, 2, 4}},
        {"all inside", {0, 0, 0, 0}, true, {0, 3}},
        {"merge off", {-1, 0, 0, 0, -1}, false, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        GuidePath* line = Line(c.name);
        auto* task = line->sceneObject()->AddComponent<TaskGuidePath>();
        task->mergePoint = c.mergePoint;
        // Rectangle r spans x 10r .. 10r + 10 (x = 10r + 10 is outside it), z 0 .. 10.
        task->AddHroadRect(0, 10, 0, 10);
        task->AddHroadRect(10, 20, 0, 10);
        std::vector<glm::vec3> corners;
        for (size_t i = 0; i < c.rects.size(); ++i) {
            const int r = c.rects[i];
            corners.push_back(r < 0 ? glm::vec3(100 + i, 0, 5) : glm::vec3(10 * r + (r == 0 ? 1 : 0) + 0.5f * i, 0, 5));
        }
        task->AddCorners(*line, corners);
        std::vector<size_t> kept;
        for (const auto& n : line->nodeList)
            for (size_t i = 0; i < corners.size(); ++i)
                if (n == corners[i]) kept.push_back(i);
        EXPECT_EQ(kept, c.kept) << c.name;
    }
}

TEST_F(GuideTest, RectanglesIncludeTheirMinimumAndExcludeTheirMaximum) {
    TaskGuidePath::HroadRect r{0, 10, -5, 5};
    EXPECT_TRUE(r.Contains(0, -5));
    EXPECT_FALSE(r.Contains(10, 0));
    EXPECT_FALSE(r.Contains(5, 5));
    EXPECT_TRUE(r.Contains(9.999f, 4.999f));
}

// Each late phase: the path's corners as nodes; without a path a straight line while the player is
// within 500 of the origin, else nothing.
TEST_F(GuideTest, EachFrameFeedsThePathOrAStraightLine) {
    struct Case {
        const char* name;
        bool mesh;
        glm::vec3 player, target;
        std::vector<glm::vec3> nodes;  // empty: expect the path's own corners (checked by their ends)
        size_t nodeCount;
    };
    const std::vector<Case> cases = {
        {"path", true, {2, 0, 2}, {18, 0, 18}, {}, 2},
        {"no mesh, near the origin", false, {300, 0, 300}, {310, 0, 300}, {{300, 0, 300}, {310, 0, 300}}, 2},
        {"no mesh, far away", false, {400, 0, 400}, {410, 0, 400}, {}, 0},
        {"target off the mesh", true, {2, 0, 2}, {50, 0, 50}, {{2, 0, 2}, {50, 0, 50}}, 2},
    };
    auto square = Square();
    ASSERT_TRUE(square);
    for (const Case& c : cases) {
        engine::NavMesh::SetActive(c.mesh ? square : nullptr);
        GuidePath* line = Line(c.name);
        auto* player = engine::SceneObject::Create("Player");
        player->transform()->SetPosition(c.player);
        auto* task = TaskGuidePath::Add(line->sceneObject());
        EXPECT_EQ(TaskGuidePath::Add(line->sceneObject()), task) << "added once";
        task->SetPlayerGO(player);
        task->SetTargetPosition(c.target.x, c.target.y, c.target.z);
        engine::Engine::Tick(1.0f / 30);
        EXPECT_TRUE(line->sceneObject()->activeSelf()) << c.name;
        ASSERT_EQ(line->nodeList.size(), c.nodeCount) << c.name;
        if (!c.nodes.empty()) {
            for (size_t i = 0; i < c.nodes.size(); ++i) ExpectVec(line->nodeList[i], c.nodes[i], c.name);
        } else if (c.nodeCount > 0) {
            EXPECT_NEAR(line->nodeList.front().x, c.player.x, 0.05f) << c.name;
            EXPECT_NEAR(line->nodeList.back().z, c.target.z, 0.05f) << c.name;
            EXPECT_GT(line->mesh()->vertexCount(), 0) << c.name;
        }
        line->sceneObject()->SetActive(false);  // leave the next case alone
    }
}

// A failure in the frame step is logged as an error and switches the line's object off.
TEST_F(GuideTest, AFailingFrameIsLoggedAndSwitchesTheLineOff) {
    struct Case {
        const char* name;
        void (*spoil)(engine::SceneObject* guide, engine::SceneObject* player);
    };
    const std::vector<Case> cases = {
        {"no line", nullptr},
        {"player destroyed", [](engine::SceneObject*, engine::SceneObject* p) { engine::Object::DestroyImmediate(p); }},
        {"no mesh filter",
         [](engine::SceneObject* g, engine::SceneObject*) {
             engine::Object::DestroyImmediate(g->GetComponent<engine::MeshFilter>());
         }},
        {"segment width 0", [](engine::SceneObject* g, engine::SceneObject*) { g->GetComponent<GuidePath>()->segmentWidth = 0; }},
    };
    std::vector<std::string> errors;
    auto hook = engine::Application::logMessageReceivedThreaded().Connect(
        [&](const std::string& message, const std::string&, engine::LogType type) {
            if (type == engine::LogType::Error) errors.push_back(message);
        });
    for (const Case& c : cases) {
        errors.clear();
        engine::SceneObject* guide = nullptr;
        if (c.spoil) {
            guide = Line(c.name)->sceneObject();
        } else {
            guide = engine::SceneObject::Create(c.name);
        }
        auto* player = engine::SceneObject::Create("Player");
        auto* task = TaskGuidePath::Add(guide);
        task->SetPlayerGO(player);
        task->SetTargetPosition(5, 0, 5);
        if (c.spoil) c.spoil(guide, player);
        engine::Engine::Tick(1.0f / 30);
        EXPECT_FALSE(guide->activeSelf()) << c.name;
        ASSERT_EQ(errors.size(), 1u) << c.name;
        EXPECT_NE(errors[0].find("TaskGuidePath"), std::string::npos) << errors[0];
        task->SetEnable(true);
        EXPECT_TRUE(guide->activeSelf()) << c.name << ": the scripts switch it back on";
        guide->SetActive(false);
    }
    engine::Application::logMessageReceivedThreaded().Disconnect(hook);
}

TEST_F(GuideTest, ScriptsDriveTheGuideLine) {
    script::BindAll(*state);
    GuidePath* line = Line("Guide");
    state->DoString(R"lua(
        guide = Engine.SceneObject.Find("Guide")
        player = Engine.SceneObject.Create("Player")
        player.transform.position = Vector3.New(1, 0, 1)
        task = Framework.TaskGuidePath.Add(guide)
        task:SetPlayerGO(player)
        task:SetTargetPosition(1, 0, 7.5)
        task:AddHroadRect(0, 10, 0, 10)
        task:ClearHroadRectList()
    )lua");
    engine::Engine::Tick(1.0f / 30);
    ASSERT_EQ(line->nodeList.size(), 2u);
    ExpectVec(line->nodeList[1], {1, 0, 7.5f}, "target");
    EXPECT_EQ(Types(*line), "BNNNE");
    state->DoString("task:SetEnable(false)");
    EXPECT_FALSE(line->sceneObject()->activeSelf());
    EXPECT_EQ(line->sceneObject()->GetComponent<TaskGuidePath>()->hroadRectList.size(), 0u);
}

}  // namespace
