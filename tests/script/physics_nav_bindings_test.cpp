// Ray casts and navigation queries as the scripts make them (script::BindAll), through the real layer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/nav/nav_mesh.h"
#include "engine/physics/physics.h"
#include "script/class.h"
#include "tests/script_fixture.h"

namespace {

// Adds the full set of script bindings to the base fixture and clears the active navigation mesh
// after each test.
class PhysicsNavBindingsTest : public ScriptEngineTest {
protected:
    void SetUp() override {
        // The base setup has to run first, because the next line dereferences state.
        ScriptEngineTest::SetUp();
        script::BindAll(*state);
    }
    void TearDown() override {
        // The active mesh is set through a static call and does not belong to this fixture, so it
        // is cleared here; otherwise a later test that expects no path before loading could find
        // one.
        engine::NavMesh::SetActive(nullptr);
        ScriptEngineTest::TearDown();
    }
};

TEST_F(PhysicsNavBindingsTest, RaycastsFillTheScriptsOwnHits) {
    // The spheres are created out of distance order, so results in creation order would not pass.
    // All five lie on the ray within 100 units, but hits has just three slots.
    state->DoString(R"lua(
        for i, z in ipairs({9, 3, 7, 5, 11}) do
            local o = Engine.SceneObject.Create("s" .. z)
            o.transform.position = Vector3.New(0, 0, z)
            o:AddComponent("Engine.SphereCollider").radius = 1
        end
        hit = Engine.RaycastHit.New()
        ok = Engine.Physics.Raycast(Vector3.New(0, 0, 0), Vector3.New(0, 0, 1), hit)
        hits = {Engine.RaycastHit.New(), Engine.RaycastHit.New(), Engine.RaycastHit.New()}
        first = hits[1]
        n = Engine.Physics.RaycastAll(Vector3.New(0, 0, 0), Vector3.New(0, 0, 1), hits, 100, -1)
        none = Engine.Physics.RaycastAll(Vector3.New(0, 0, 0), Vector3.New(0, 0, 1), hits, 100, 0)
    )lua");
    EXPECT_EQ(Eval("ok"), "true");
    EXPECT_EQ(Eval("hit.collider.sceneObject.name"), "s3");
    // The sphere at z = 3 has radius 1, so the ray from the origin meets its surface at 3 - 1 = 2.
    EXPECT_EQ(Eval("hit.distance"), "2");
    EXPECT_EQ(Eval("hit.normal.z"), "-1");
    // The count is capped by the length of the table passed in, and the three nearest spheres are
    // the ones kept.
    EXPECT_EQ(Eval("n"), "3");
    EXPECT_EQ(Eval("hits[1].collider.sceneObject.name .. hits[2].collider.sceneObject.name .. "
                   "hits[3].collider.sceneObject.name"),
              "s3s5s7");
    EXPECT_EQ(Eval("hits[1] == first"), "true");  // filled in place
    // The same ray found three hits with -1 as its last argument, so the 0 is what rules them out.
    EXPECT_EQ(Eval("none"), "0");
    // The second entry is a number, not a RaycastHit, and must raise an error.
    EXPECT_NE(ErrorOf("Engine.Physics.RaycastAll(Vector3.New(0,0,0), Vector3.New(0,0,1), {Engine.RaycastHit.New(), 5})"), "");
}

TEST_F(PhysicsNavBindingsTest, NavMeshQueriesOnTheLoadedMesh) {
    engine::NavMeshGeometry g;
    g.vertices = {{0, 0, 0}, {8, 0, 0}, {8, 0, 8}, {0, 0, 8}};
    // Two triangles share the diagonal from (0, 0, 0) to (8, 0, 8) and cover the 8 by 8 square.
    // Both are wound the same way.
    g.triangles = {0, 2, 1, 0, 3, 2};
    std::vector<uint8_t> bytes = engine::NavMesh::Encode(g, {});
    // Building the string from the iterator range keeps zero bytes in the encoded mesh.
    state->SetGlobal("bytes", std::string(bytes.begin(), bytes.end()));
    // The truncated load comes between the good one and the path query, so finding a path also
    // proves that the refused bytes did not replace the mesh.
    state->DoString(R"lua(
        path = Engine.NavMeshPath.New()
        hit = Engine.NavMeshHit.New()
        before = Engine.NavMesh.CalculatePath(Vector3.New(1, 0, 1), Vector3.New(7, 0, 7), -1, path)
        loaded = Engine.NavMesh.Load(bytes)
        bad = Engine.NavMesh.Load(string.sub(bytes, 1, 30))
        found = Engine.NavMesh.CalculatePath(Vector3.New(1, 0, 1), Vector3.New(7, 0, 6), -1, path)
        corners = path.corners
        status = path.status
        path:ClearCorners()
        near = Engine.NavMesh.SamplePosition(Vector3.New(4, 0, 9), hit, 2, -1)
        far = Engine.NavMesh.SamplePosition(Vector3.New(4, 0, 20), Engine.NavMeshHit.New(), 2, -1)
    )lua");
    EXPECT_EQ(Eval("before"), "false");
    EXPECT_EQ(Eval("loaded"), "true");
    EXPECT_EQ(Eval("bad"), "false");  // the loaded mesh stays
    EXPECT_EQ(Eval("found"), "true");
    // The way is straight across the flat square, so only start and end remain. The table was read
    // before ClearCorners and still has both entries.
    EXPECT_EQ(Eval("#corners"), "2");
    EXPECT_EQ(Eval("corners[1].x .. ',' .. corners[1].z"), "1,1");
    EXPECT_EQ(Eval("status == Engine.NavMeshPathStatus.PathComplete"), "true");
    EXPECT_EQ(Eval("#path.corners .. ' ' .. path.status"), "0 2");
    // The point at z = 9 is 1 unit past the edge, inside the search distance of 2; the one at z =
    // 20 is 12 units away.
    EXPECT_EQ(Eval("near and hit.hit and hit.position.z < 8"), "true");
    EXPECT_EQ(Eval("far"), "false");
}

}  // namespace
