// The mesh builder and the mesh modifiers of graphics.

#include "ui_core_fixture.h"

#include "engine/render/mesh.h"
#include "engine/ui/mesh_builder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using engine::MeshBuilder;
using engine::UiVertex;

namespace {

// Sets only the position, with z at 0. The tests use x as a label for a vertex, so its place in a
// stream can be read back.
UiVertex At(float x, float y) {
    UiVertex v;
    v.position = {x, y, 0};
    return v;
}

// Reduces a stream to its x values, so that order and length are checked in one comparison.
std::vector<float> Xs(const std::vector<UiVertex>& vs) {
    std::vector<float> out;
    for (auto& v : vs) out.push_back(v.position.x);
    return out;
}

}  // namespace

TEST(UiMeshBuilder, QuadsStreamInCornerOrderAndStreamsRoundTrip) {
    MeshBuilder b;
    // Four corners share two triangles, 0-1-2 and 2-3-0. That makes 4 vertices but 6 indices, and
    // the stream repeats corners 2 and 0.
    b.AddQuad({At(0, 0), At(1, 0), At(2, 0), At(3, 0)});
    b.AddVertex({10, 0, 0}, engine::Color32::white());
    b.AddVertex({11, 0, 0}, engine::Color32::white());
    b.AddVertex({12, 0, 0}, engine::Color32::white());
    // Indices count from the builder's first vertex, so the three loose vertices are 4 to 6 behind
    // the quad. Naming 6 before 5 makes the stream end in 10, 12, 11, which shows that it follows
    // the indices and not the order of adding.
    b.AddTriangle(4, 6, 5);
    EXPECT_EQ(b.vertexCount(), 7);
    EXPECT_EQ(b.indexCount(), 9);
    const std::vector<UiVertex> stream = b.GetTriangleStream();
    EXPECT_EQ(Xs(stream), (std::vector<float>{0, 1, 2, 2, 3, 0, 10, 12, 11}));

    // The stream back into a fresh builder draws the same triangles; through an engine mesh too.
    MeshBuilder again;
    // A stream carries no record of which corners were shared, so the two builders are compared by
    // their streams and not by vertex counts.
    again.AddTriangleStream(stream);
    EXPECT_EQ(Xs(again.GetTriangleStream()), Xs(stream));
    engine::Mesh mesh;
    b.FillMesh(mesh);
    // The mesh receives the 7 shared vertices with their indices, not the 9 expanded stream
    // entries.
    EXPECT_EQ(mesh.vertexCount(), 7);
    MeshBuilder fromMesh(mesh);
    EXPECT_EQ(Xs(fromMesh.GetTriangleStream()), Xs(stream));

    b.Clear();
    EXPECT_EQ(b.vertexCount(), 0);
    EXPECT_EQ(b.indexCount(), 0);
}

TEST(UiMeshBuilder, BadIndicesAndStreamsAreRefusedWithoutChange) {
    struct Case {
        const char* name;
        // Lambdas without captures convert to a plain function pointer, so each action works only
        // on the builder it is handed.
        void (*act)(MeshBuilder&);
        bool outOfRange;  // else invalid_argument
    };
    const Case cases[] = {
        {"triangle past the end", [](MeshBuilder& b) { b.AddTriangle(0, 1, 3); }, true},
        {"negative index", [](MeshBuilder& b) { b.AddTriangle(-1, 0, 1); }, true},
        {"read past the end", [](MeshBuilder& b) { (void)b.GetVertex(3); }, true},
        {"write past the end", [](MeshBuilder& b) { b.SetVertex(3, UiVertex{}); }, true},
        {"stream of 4", [](MeshBuilder& b) { std::vector<UiVertex> s(4); b.AddTriangleStream(s); }, false},
        {"vertex stream index", [](MeshBuilder& b) {
             // Index 2 would exist in the builder, which already holds three vertices, but not
             // among the two passed here. Indices of a vertex stream are therefore checked against
             // that stream, and a refusal must not leave its two vertices behind.
             std::vector<UiVertex> v(2);
             std::vector<int> i{0, 1, 2};
             b.AddVertexStream(v, i);
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own builder with valid indices 0 to 2, so 3 is the first index past
        // the end.
        MeshBuilder b;
        b.AddVertex(At(0, 0));
        b.AddVertex(At(1, 0));
        b.AddVertex(At(2, 0));
        if (c.outOfRange) {
            EXPECT_THROW(c.act(b), std::out_of_range);
        } else {
            EXPECT_THROW(c.act(b), std::invalid_argument);
        }
        // A throw must come before any change: the three vertices are still there and no index was
        // added.
        EXPECT_EQ(b.vertexCount(), 3);
        EXPECT_EQ(b.indexCount(), 0);
    }
}

namespace {

// The modifiers are created by AddComponent without arguments, so they reach the test's log
// through this pointer. They write through it unchecked, so it must be set before a frame runs
// them.
std::vector<std::string>* gModifierLog = nullptr;

// Moves every vertex right by 10 and logs its turn.
class ShiftModifier : public engine::MeshModifier {
    SELVANE_OBJECT(ShiftModifier, engine::MeshModifier, "Test.ShiftModifier")
public:
    // Edits the vertices in place through the builder, which leaves their number and the indices
    // as they were.
    void ModifyMesh(MeshBuilder& b) override {
        gModifierLog->push_back("shift");
        for (int i = 0; i < b.vertexCount(); ++i) {
            UiVertex v = b.GetVertex(i);
            v.position.x += 10;
            b.SetVertex(i, v);
        }
    }
};

// Doubles every x of the stream and drops the last triangle.
class DoubleStreamModifier : public engine::VertexStreamModifier {
    SELVANE_OBJECT(DoubleStreamModifier, engine::VertexStreamModifier, "Test.DoubleStreamModifier")
public:
    // Works on the expanded stream, where three entries make one triangle. The resize needs at
    // least one triangle, since the unsigned size would wrap below three.
    void ModifyVertices(std::vector<UiVertex>& s) override {
        gModifierLog->push_back("double");
        for (auto& v : s) v.position.x *= 2;
        s.resize(s.size() - 3);
    }
};

}  // namespace

TEST_F(UiCoreTest, MeshModifiersApplyInComponentOrderAndOnlyWhileEnabled) {
    std::vector<std::string> log;
    gModifierLog = &log;
    // A 4 x 2 rect centred at (2, 1) in its parent: local x from -2 to 2.
    auto* g = AddGraphic("G", {2, 1}, {4, 2});
    auto* shift = g->sceneObject()->AddComponent<ShiftModifier>();
    auto* twice = g->sceneObject()->AddComponent<DoubleStreamModifier>();
    Frame();
    EXPECT_EQ(log, (std::vector<std::string>{"shift", "double"}));
    // Shift first, then double: (x + 10) * 2 for the first triangle's corners (-2, -2, 2).
    auto mesh = g->canvasRenderer()->mesh();
    ASSERT_TRUE(mesh);
    engine::MeshBuilder read(*mesh);
    // The quad's six stream entries lose their last three. Doubling before shifting would have
    // given 6, 6, 14, so the values also prove the order.
    EXPECT_EQ(Xs(read.GetTriangleStream()), (std::vector<float>{16, 16, 24}));

    log.clear();
    twice->SetEnabled(false);  // marks the graphic: rebuilt with the shift only
    Frame();
    EXPECT_EQ(log, (std::vector<std::string>{"shift"}));
    // With the stream modifier out of the way, the quad keeps its four shared vertices.
    EXPECT_EQ(g->canvasRenderer()->mesh()->vertexCount(), 4);

    log.clear();
    // The other modifier is still disabled, so after this none is left to run and the rebuilt quad
    // starts at -2 again, not at 8.
    engine::Object::DestroyImmediate(shift);
    Frame();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(engine::MeshBuilder(*g->canvasRenderer()->mesh()).GetVertex(0).position.x, -2.0f);
    // The log is a local of this test, so the pointer must not outlive it.
    gModifierLog = nullptr;
}
