// The curved-ground model: heights, tilts and head positions as golden tables, the focus thresholds,
// the unset markers (float32 absorption), failed placements, and the navigation queries at height 0.
#include <gtest/gtest.h>

#include "tests/scene/ground_fixture.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/nav/nav_mesh.h"
#include "engine/scene_object.h"
#include "scene/curve_surface.h"
#include "script/class.h"

namespace {

using Framework::CurveSurface;

// The marker for an angle that is not set. Floats this large lie so far apart that adding an
// ordinary angle leaves the value unchanged, which lets the tests compare sums with it exactly.
constexpr float kLowest = std::numeric_limits<float>::lowest();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A 20 x 20 walkable square at the origin and a 6 x 6 island at x 40.
std::shared_ptr<engine::NavMesh> Ground() {
    engine::NavMeshGeometry g;
    auto square = [&](float x0, float z0, float size) {
        // Taken before the corners are added, so the triangle indices point at this square's own
        // four vertices and not at those of the previous one.
        const auto base = static_cast<int32_t>(g.vertices.size());
        g.vertices.insert(g.vertices.end(), {{x0, 0, z0}, {x0 + size, 0, z0}, {x0 + size, 0, z0 + size}, {x0, 0, z0 + size}});
        // This index order gives both triangles an upward normal by the right-hand rule: the edges
        // (s,0,s) and (s,0,0) have a cross product along +y.
        g.triangles.insert(g.triangles.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
    };
    square(0, 0, 20);
    // The 20 units between x = 20 and x = 40 have no ground, so the island is walkable but cannot
    // be reached from the square.
    square(40, 0, 6);
    return engine::NavMesh::Build(g);
}

// Most tests use a model of their own, so curve settings do not carry over between them. The
// navigation tests also need no mesh to be active when they start, since their first checks come
// before SetActive.
class CurveTest : public GroundTest {
protected:
    CurveSurface curve;  // a fresh model, as the singleton is when first used
};

TEST_F(CurveTest, WithoutACurveTheGroundIsFlatAtZero) {
    auto* t = engine::SceneObject::Create("Thing")->transform();
    EXPECT_FALSE(curve.hasCurveInfo());
    EXPECT_EQ(curve.CalculateY(3, 400), 0.0f);
    EXPECT_EQ(curve.SetPos(t, 3, 7), 0.0f);
    EXPECT_EQ(t->position(), glm::vec3(3, 0, 7));
    // The offset comes last here, after x and z, while SetPosAndCalcaluteHeadPos takes it before
    // them. All are floats, so the compiler does not notice a swap.
    EXPECT_EQ(curve.SetOffsetPos(t, 4, 8, 1.5f), 1.5f);
    EXPECT_EQ(t->position(), glm::vec3(4, 1.5f, 8));
    // A head on flat ground is lifted straight up, also at z = 0 where the pivot lies.
    float hy = 0, hz = 0;
    for (float z : {0.0f, 6.0f}) {
        curve.CalculateHeadPos(1, 2, z, hy, hz);
        EXPECT_EQ(hy, 3.0f) << z;
        EXPECT_EQ(hz, z);
    }
    // The object is placed on the ground at y = 0 while the head position, 2 higher, comes back
    // through hy and hz.
    curve.SetPosAndCalcaluteHeadPos(t, 2, 5, 9, hy, hz);
    EXPECT_EQ(t->position(), glm::vec3(5, 0, 9));
    EXPECT_EQ(hy, 2.0f);
    EXPECT_EQ(hz, 9.0f);
    EXPECT_EQ(curve.CalculateRotation(0, 5, 5), 0.0f) << "no up vector while no curve was ever set";
}

// Radius 10, pivot y -10, z 0: the top of the cylinder is at height 0 over z = 0.
TEST_F(CurveTest, HeightsTiltsAndHeadsOnTheCurve) {
    curve.SetCurveInfo(10, -10, 0);
    ASSERT_TRUE(curve.hasCurveInfo());
    // The height is pivot y + sqrt(radius² - (z - pivot z)²). At z = 6 that is -10 + sqrt(100 -
    // 36) = -2, and at z = 10 the root is 0, which leaves -10. The x argument, 123 here, plays no
    // part.
    const struct {
        float z, y;
    } heights[] = {{0, 0}, {6, -2}, {-6, -2}, {8, -4}, {10, -10}};
    for (const auto& h : heights) EXPECT_NEAR(curve.CalculateY(123, h.z), h.y, 1e-5f) << "z " << h.z;
    // The root would be of 100 - 110.25, a negative number. CalculateY passes the NaN on, so its
    // callers have to test for it; SetPos turns it into kNoHeight.
    EXPECT_TRUE(std::isnan(curve.CalculateY(0, 10.5f))) << "beyond the radius";

    // The tilt is the angle between straight up and the line from the pivot to the point, in
    // degrees. For (y -2, z 6) that line is 8 up and 6 along, so the angle is atan(6 / 8) = 36.87.
    // In the last row z = 2 lies 3 behind the pivot at 5, giving asin(3 / 10) = 17.46, yet the
    // result is positive because z itself is.
    const struct {
        float pivotZ, y, z, rotation;
    } tilts[] = {
        {0, -2, 6, 36.8699f},
        {0, -2, -6, -36.8699f},
        {0, 0, 0, 0},
        // Pivot z 5: behind the pivot both, but the sign follows the raw z.
        {5, -2, -1, -36.8699f},
        {5, std::sqrt(91.0f) - 10, 2, 17.4576f},
    };
    for (const auto& t : tilts) {
        curve.SetCurveInfo(10, -10, t.pivotZ);
        EXPECT_NEAR(curve.CalculateRotation(55, t.y, t.z), t.rotation, 1e-3f) << "pivot z " << t.pivotZ << " z " << t.z;
    }

    // The loop left the pivot at z = 5, and the head positions below are worked out for 0.
    curve.SetCurveInfo(10, -10, 0);
    // The head moves along the unit vector from the pivot to the point. At (y -2, z 6) that is
    // (0.8, 0.6), so an offset of 1 gives -2 + 0.8 = -1.2 and 6 + 0.6 = 6.6. A negative offset
    // moves towards the pivot. On the axis the vector has no length to divide by, so the offset is
    // added to y alone: -10 + 2 = -8.
    const struct {
        float yOffset, y, z, headY, headZ;
    } heads[] = {
        {1, -2, 6, -1.2f, 6.6f},
        {0, -2, 6, -2, 6},
        {-1, 0, 0, -1, 0},
        {2, -10, 0, -8, 0},  // on the axis: no outward direction, lifted straight up
    };
    for (const auto& h : heads) {
        float hy = 0, hz = 0;
        curve.CalculateHeadPos(h.yOffset, h.y, h.z, hy, hz);
        EXPECT_NEAR(hy, h.headY, 1e-5f) << h.yOffset << " " << h.y << " " << h.z;
        EXPECT_NEAR(hz, h.headZ, 1e-5f);
    }
}

TEST_F(CurveTest, PlacementOnTheCurveAndItsFailures) {
    curve.SetCurveInfo(10, -10, 0);
    auto* t = engine::SceneObject::Create("Thing")->transform();
    EXPECT_NEAR(curve.SetPos(t, 3, 6), -2, 1e-5f);
    EXPECT_NEAR(t->position().y, -2, 1e-5f);
    // The returned height is that of the offset point, not of the ground below it, and z shifts
    // outward as well.
    EXPECT_NEAR(curve.SetOffsetPos(t, 3, 6, 1), -1.2f, 1e-5f);
    EXPECT_NEAR(t->position().z, 6.6f, 1e-5f);
    // Offsets of zero or less are ignored when placing, unlike in CalculateHeadPos, where -1
    // lowers the head.
    for (float off : {0.0f, -1.0f}) {
        EXPECT_NEAR(curve.SetOffsetPos(t, 3, 6, off), -2, 1e-5f) << "an offset of " << off << " stays on the curve";
        EXPECT_NEAR(t->position().z, 6, 1e-5f);
    }

    const glm::vec3 kept(1, 2, 3);
    // A NaN x needs a check of its own: the height depends on z alone, so it would come out valid
    // and the object would move to a NaN position.
    const struct {
        const char* name;
        float x, z;
    } failures[] = {{"beyond the radius", 0, 11}, {"NaN x", kNaN, 1}, {"NaN z", 1, kNaN}};
    for (const auto& f : failures) {
        // Put back before each case, so a failed call that wrote even one coordinate would be
        // noticed.
        t->SetPosition(kept);
        EXPECT_EQ(curve.SetPos(t, f.x, f.z), CurveSurface::kNoHeight) << f.name;
        EXPECT_EQ(curve.SetOffsetPos(t, f.x, f.z, 1), CurveSurface::kNoHeight) << f.name;
        float hy = 0, hz = 0;
        curve.SetPosAndCalcaluteHeadPos(t, 1, f.x, f.z, hy, hz);
        EXPECT_EQ(hy, CurveSurface::kNoHeight) << f.name << ": a failure is no head position";
        EXPECT_EQ(hz, CurveSurface::kNoHeight) << f.name;
        EXPECT_EQ(t->position(), kept) << f.name;
    }
    float hy = 0, hz = 0;
    curve.SetPosAndCalcaluteHeadPos(t, 1, 3, 6, hy, hz);
    EXPECT_NEAR(hy, -1.2f, 1e-5f);
    EXPECT_NEAR(hz, 6.6f, 1e-5f);
    EXPECT_NEAR(t->position().y, -2, 1e-5f) << "the object itself stands on the curve";

    // Without a curve the height is a constant 0, so a NaN z does not show up in it and has to be
    // caught separately.
    CurveSurface flat;
    t->SetPosition(kept);
    EXPECT_EQ(flat.SetPos(t, kNaN, 1), CurveSurface::kNoHeight);
    EXPECT_EQ(flat.SetOffsetPos(t, 1, kNaN, 1), CurveSurface::kNoHeight);
    EXPECT_EQ(t->position(), kept);
}

TEST_F(CurveTest, TheFocusRecomputesItsAnglesOnlyWhenItsHeightOrDepthMoves) {
    EXPECT_EQ(curve._focusPos, glm::vec3(0));
    EXPECT_EQ(curve.GetFocusPitchAngle(), kLowest);
    EXPECT_EQ(curve.GetLookAtCameraAngle(), kLowest);
    EXPECT_EQ(curve.GetCameraPitchAngle(), kLowest);
    curve.SetCurveInfo(10, -10, 0);
    curve.SetCameraPitchAngle(30);
    // The model starts with its focus at (0,0,0), and this one is within 0.01 of that in y and z.
    // The position is stored but the angles stay unset; the x step of 5 does not count as a move.
    curve.SetFocus(5, 0.005f, -0.005f);
    EXPECT_EQ(curve._focusPos, glm::vec3(5, 0.005f, -0.005f));
    EXPECT_EQ(curve.GetFocusPitchAngle(), kLowest) << "the first focus near (y 0, z 0) changes no angle";

    // The look-at angle is 90 - camera pitch + focus pitch: 90 - 30 + 36.87 = 96.87, and after the
    // last move 90 - 40 - 36.87 = 13.13. In the third step y changes by 0.005 and z by 0.009, both
    // under the threshold, so the new pitch of 40 does not yet turn 96.87 into 86.87.
    const struct {
        glm::vec3 focus;
        float cameraPitch, focusPitch, lookAt;
    } steps[] = {
        {{0, -2, 6}, 30, 36.8699f, 96.8699f},
        {{100, -2.005f, 6.009f}, 30, 36.8699f, 96.8699f},  // within 0.01 in y and z
        {{0, -2, 6}, 40, 36.8699f, 96.8699f},             // a new camera pitch waits for a move
        {{0, -2, -6}, 40, -36.8699f, 13.1301f},
    };
    for (const auto& s : steps) {
        // The pitch has to be set before the focus, because SetFocus is what reads it when the
        // angles are recomputed.
        curve.SetCameraPitchAngle(s.cameraPitch);
        curve.SetFocus(s.focus.x, s.focus.y, s.focus.z);
        EXPECT_EQ(curve._focusPos, s.focus);
        EXPECT_NEAR(curve.GetFocusPitchAngle(), s.focusPitch, 1e-3f) << s.focus.z;
        EXPECT_NEAR(curve.GetLookAtCameraAngle(), s.lookAt, 1e-3f) << s.focus.z;
    }
    EXPECT_EQ(curve.GetCameraPitchAngle(), 40.0f);
}

// After ClearCurveInfo every angle is the lowest float again; sums with it stay exact markers.
TEST_F(CurveTest, ClearingTheCurveUnsetsEveryAngle) {
    curve.SetCurveInfo(10, -10, 0);
    curve.SetCameraPitchAngle(30);
    curve.SetFocus(0, -2, 6);
    curve.ClearCurveInfo();
    EXPECT_FALSE(curve.hasCurveInfo());
    // Far from any ordinary focus, so the next SetFocus counts as a move. That is why SetFocus(0,
    // 0, 0) below computes angles here, while a focus near zero on a fresh model does not.
    EXPECT_EQ(curve._focusPos, glm::vec3(-999));
    EXPECT_EQ(curve.GetCameraPitchAngle(), kLowest);
    EXPECT_EQ(curve.GetFocusPitchAngle(), kLowest);
    EXPECT_EQ(curve.GetLookAtCameraAngle(), kLowest);
    EXPECT_EQ(curve.pivot(), glm::vec3(0));
    EXPECT_EQ(curve.CalculateY(0, 50), 0.0f);
    // The pivot is back at the origin, so the line to (y 0, z 10) is horizontal and 90 degrees
    // from up. A model that has not had a curve returns 0 from the same method.
    EXPECT_NEAR(curve.CalculateRotation(0, 0, 10), 90, 1e-4f) << "the up vector is kept";

    // No curve: the focus pitch is 0 and the look-at angle 90 - camera pitch. With the pitch unset
    // the float sum absorbs to the largest float exactly.
    curve.SetFocus(0, 0, 0);
    EXPECT_EQ(curve.GetFocusPitchAngle(), 0.0f);
    // 90 - lowest is 90 + max, and 90 is far too small to change the largest float, so the sum
    // neither overflows to infinity nor rounds to another value.
    EXPECT_EQ(curve.GetLookAtCameraAngle(), std::numeric_limits<float>::max());
    curve.SetCameraPitchAngle(30);
    // y has to move by more than the threshold for the pitch of 30 to be used: 90 - 30 + 0 = 60.
    curve.SetFocus(0, 1, 0);
    EXPECT_EQ(curve.GetLookAtCameraAngle(), 60.0f);
}

TEST_F(CurveTest, WalkabilityAndTheNearestWalkablePointAtHeightZero) {
    float nx = 0, nz = 0;
    EXPECT_FALSE(curve.IsWalkable(5, 5)) << "no navigation mesh";
    EXPECT_FALSE(curve.GetNearestWalkable(5, 5, nx, nz));
    auto mesh = Ground();
    ASSERT_TRUE(mesh);
    // The curve is not handed a mesh; its queries read the active one, so the same calls now give
    // different answers.
    engine::NavMesh::SetActive(mesh);
    EXPECT_TRUE(curve.IsWalkable(5, 5));
    EXPECT_FALSE(curve.IsWalkable(-2, 5));
    EXPECT_FALSE(curve.IsWalkable(kNaN, 5));
    EXPECT_FALSE(curve.IsWalkable(5, kNaN));

    // The mesh's west edge lies near x 0.4 (kept an agent radius in from the ground's edge).
    const struct {
        const char* name;
        float x, z;
        bool found;
        float nx, nz, tol;
    } cases[] = {
        {"on the mesh", 5, 5, true, 5, 5, 0},
        {"4 west of it: the 5-unit search", -3.6f, 5, true, 0.4f, 5, 0.25f},
        {"9 west of it: the 10-unit search", -8.6f, 5, true, 0.4f, 5, 0.25f},
        {"20 west of it", -19.6f, 5, false, -19.6f, 5, 0},
    };
    for (const auto& c : cases) {
        // A value that no case expects, so the checks show that both outputs are written even when
        // nothing is found.
        nx = nz = 12345;
        EXPECT_EQ(curve.GetNearestWalkable(c.x, c.z, nx, nz), c.found) << c.name;
        EXPECT_NEAR(nx, c.nx, c.tol) << c.name;
        EXPECT_NEAR(nz, c.nz, c.tol) << c.name;
    }
}

TEST_F(CurveTest, WayPointsComeFromCompletePathsAtHeightZero) {
    std::vector<glm::vec3> none = curve.GetFindWayPointList(2, 0, 2, 18, 0, 18);
    EXPECT_TRUE(none.empty()) << "no navigation mesh";
    EXPECT_FALSE(curve.IsCanFindWay(2, 2, 18, 18));
    auto mesh = Ground();
    ASSERT_TRUE(mesh);
    engine::NavMesh::SetActive(mesh);

    EXPECT_TRUE(curve.IsCanFindWay(2, 2, 18, 18));
    EXPECT_FALSE(curve.IsCanFindWay(2, 2, 42, 3)) << "the island cannot be reached";
    EXPECT_FALSE(curve.IsCanFindWay(2, 2, kNaN, 3));
    EXPECT_FALSE(curve.IsCanFindWay(2, 2, 3, kNaN));

    // The heights given are not used: the queries run at height 0.
    const std::vector<glm::vec3> path = curve.GetFindWayPointList(2, 50, 2, 18, -50, 18);
    // Fatal, because front() and back() below need a path that is not empty.
    ASSERT_GE(path.size(), 2u);
    EXPECT_NEAR(path.front().x, 2, 0.05f);
    EXPECT_NEAR(path.back().z, 18, 0.05f);
    // The length is the number of way points, not a distance.
    EXPECT_EQ(curve.GetFindWayPointLen(2, 0, 2, 18, 0, 18), static_cast<int>(path.size()));

    // The vector's size is its capacity: it is filled from the front and not grown, so with one
    // entry only the first point of the path is written and 1 is returned.
    std::vector<glm::vec3> one(1, glm::vec3(-1));
    EXPECT_EQ(curve.GetFindWayPointListNonAlloc(one, 2, 0, 2, 18, 0, 18), 1) << "as many as fit";
    EXPECT_EQ(one[0], path.front());
    // Ten entries must exceed the path's point count, since the check below reads the entry just
    // past the last one written.
    std::vector<glm::vec3> room(10, glm::vec3(-1));
    EXPECT_EQ(curve.GetFindWayPointListNonAlloc(room, 2, 0, 2, 18, 0, 18), static_cast<int>(path.size()));
    EXPECT_EQ(room[path.size()], glm::vec3(-1)) << "entries past the count are left alone";

    // A partial path (to the island) or an end off the mesh finds no way.
    for (glm::vec2 end : {glm::vec2(42, 3), glm::vec2(90, 90)}) {
        EXPECT_TRUE(curve.GetFindWayPointList(2, 0, 2, end.x, 0, end.y).empty()) << end.x;
        EXPECT_EQ(curve.GetFindWayPointListNonAlloc(room, 2, 0, 2, end.x, 0, end.y), 0) << end.x;
        EXPECT_EQ(curve.GetFindWayPointLen(2, 0, 2, end.x, 0, end.y), 0) << end.x;
    }
}

TEST_F(CurveTest, ScriptsReachTheModel) {
    script::BindAll(*state);
    auto mesh = Ground();
    ASSERT_TRUE(mesh);
    engine::NavMesh::SetActive(mesh);
    // The points table mixes a vector, a string and another vector to show how the script form
    // fills it: an existing vector is written in place and any other entry is replaced by a new
    // one. The failing placement uses z = 20, twice the radius.
    state->DoString(R"lua(
        curve = Framework.CurveSurface.Instance
        curve:SetCurveInfo(10, -10, 0)
        curve:SetCameraPitchAngle(30)
        curve:SetFocus(0, -2, 6)
        hy, hz = curve:CalculateHeadPos(1, -2, 6)
        found, nx, nz = curve:GetNearestWalkable(5, 5)
        thing = Engine.SceneObject.Create("Thing")
        placed = curve:SetPos(thing.transform, 1, 6)
        failY, failZ = curve:SetPosAndCalcaluteHeadPos(thing.transform, 1, 1, 20)
        kept = Vector3.New(-1, -1, -1)
        points = {kept, "not a vector", Vector3.New(-1, -1, -1)}
        n = curve:GetFindWayPointListNonAlloc(points, 2, 0, 2, 18, 0, 18)
        list = curve:GetFindWayPointList(2, 0, 2, 18, 0, 18)
        empty = curve:GetFindWayPointList(2, 0, 2, 90, 0, 90)
        curve._focusPitchAngle = 12
    )lua");
    EXPECT_EQ(Eval("Framework.CurveSurface.Exists"), "true");
    EXPECT_EQ(Eval("curve:hasCurveInfo()"), "true");
    EXPECT_EQ(Eval("string.format('%.2f %.2f', hy, hz)"), "-1.20 6.60");
    EXPECT_EQ(Eval("string.format('%s %.1f %.1f', tostring(found), nx, nz)"), "true 5.0 5.0");
    // The text has to match exactly, which works because sqrt(100 - 36) is exactly 8 and leaves no
    // rounding error.
    EXPECT_EQ(Eval("placed"), "-2");
    // This is the value of kNoHeight as scripts see it, returned for both outputs.
    EXPECT_EQ(Eval("failY .. ' ' .. failZ"), "-99999 -99999");
    // The look-at angle is still 90 - 30 + 36.87, although the script set the focus pitch to 12
    // afterwards: the getter returns the stored angle, and only SetFocus recomputes it.
    EXPECT_EQ(Eval("string.format('%.3f %.3f', curve._focusPos.z, curve:GetLookAtCameraAngle())"), "6.000 96.870");
    EXPECT_EQ(Eval("n == #list and n >= 2"), "true");
    // rawequal proves it is the same object, where == alone could also hold for two vectors with
    // equal values.
    EXPECT_EQ(Eval("points[1] == kept and rawequal(points[1], kept)"), "true") << "written in place";
    EXPECT_EQ(Eval("string.format('%.1f', kept.x)"), "2.0");
    // Nothing blocks the way across the square, so the second point is already the end at z = 18.
    EXPECT_EQ(Eval("type(points[2]) == 'table' and string.format('%.1f', points[2].z)"), "18.0");
    EXPECT_EQ(Eval("#empty"), "0");
    // The script's field write reached the singleton itself, not a copy held by the script.
    EXPECT_EQ(CurveSurface::Instance().GetFocusPitchAngle(), 12.0f);
}

}  // namespace
