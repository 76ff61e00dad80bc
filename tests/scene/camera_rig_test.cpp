// Camera rigs: the worked poses, the equality gate, the smoothing steps against the formula's own
// numbers, the short way round for angles, shakes and snaps, child cameras and the script exports.
#include <gtest/gtest.h>

#include "tests/script_fixture.h"

#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <deque>

#include "engine/engine.h"
#include "engine/render/camera.h"
#include "engine/scene_object.h"
#include "scene/camera_follow.h"
#include "scene/camera_follow_preview.h"
#include "scene/camera_shake.h"
#include "script/class.h"

namespace {

using Framework::CameraCurveFollow;
using Framework::CameraFollowArg;
using Framework::CameraFollowTransition;
using Framework::CameraMmoFollow;

// Wide enough for single-precision trigonometry, and narrow enough to tell the worked values
// apart.
constexpr float kTol = 1e-4f;

// Compares each component by itself, so a failure names the axis that is off.
void ExpectVec(const glm::vec3& got, const glm::vec3& want, float tol = kTol) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// Gives each test a scene object called MainCamera with a camera on it; the script test finds it
// by that name.
class CameraRigTest : public ScriptEngineTest {
protected:
    void SetUp() override {
        ScriptEngineTest::SetUp();
        cameraObject = engine::SceneObject::Create("MainCamera");
        camera = cameraObject->AddComponent<engine::Camera>();
    }
    void TearDown() override {
        // The shake test installs a function that refers to its own local variables, and the
        // source outlives the test, so it is cleared here.
        Framework::CameraShake::SetRandomSource(nullptr);
        ScriptEngineTest::TearDown();
    }
    // Writes the target record only; the camera moves when a test calls ApplyDirectly or ticks the
    // engine. The fixed field of view of 45 is the value the gate test compares against.
    static void Fill(CameraFollowArg& a, float yaw, float pitch, float dist, glm::vec3 focus, float offset = 0.0f) {
        a.yawAngle = yaw;
        a.pitchAngle = pitch;
        a.dist = dist;
        a.focusPos = focus;
        a.focusOffset = offset;
        a.fov = 45.0f;
        a.orthSize = 5.0f;
    }
    engine::SceneObject* cameraObject = nullptr;
    engine::Camera* camera = nullptr;
};

TEST_F(CameraRigTest, PosesOfTheWorkedExamples) {
    struct Case {
        bool curved;
        float yaw, pitch, dist, offset;
        glm::vec3 focus;
        glm::vec3 camera;
        glm::vec3 lookAt;
    };
    // Pitch is measured from the vertical: 60 degrees at distance 10 puts the camera 10 * cos 60 =
    // 5 up and 10 * sin 60 = 8.66 back. An offset of 2 raises both the camera and the point it
    // looks at. In the first curved row the focus lies (8, 6) from the pivot in y and z, so the
    // normal is (0.8, 0.6), and a pitch of 90 moves the camera along the tangent by (6, -8).
    const Case cases[] = {
        {false, 0, 60, 10, 0, {0, 0, 0}, {0, 5, -8.660254f}, {0, 0, 0}},
        {false, 90, 60, 10, 0, {0, 0, 0}, {-8.660254f, 5, 0}, {0, 0, 0}},
        {false, 0, 60, 10, 2, {0, 0, 0}, {0, 7, -8.660254f}, {0, 2, 0}},
        // Pivot (y -10, z 0): the pitch of 90 is measured from the normal (0, 0.8, 0.6) under the focus.
        {true, 0, 90, 10, 0, {0, -2, 6}, {0, 4, -2}, {0, -2, 6}},
        // On top of the cylinder the curved rig poses as the orbit rig without offset.
        {true, 0, 60, 10, 0, {3, 0, 0}, {3, 5, -8.660254f}, {3, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.curved ? "curved" : "orbit") << " yaw " << c.yaw << " offset " << c.offset);
        engine::SceneObject* o = engine::SceneObject::Create("rig");
        o->AddComponent<engine::Camera>();
        Framework::CameraFollowBase* rig = nullptr;
        if (c.curved) {
            auto* curve = CameraCurveFollow::Get(o);
            curve->SetPivot(-10, 0);
            rig = curve;
        } else {
            rig = CameraMmoFollow::Get(o);
        }
        Fill(*rig->toArg(), c.yaw, c.pitch, c.dist, c.focus, c.offset);
        rig->ApplyDirectly();
        ExpectVec(o->transform()->position(), c.camera);
        ExpectVec(o->transform()->forward(), glm::normalize(c.lookAt - c.camera));
        // The forward check alone would also accept a camera rolled upside down.
        EXPECT_GT(o->transform()->up().y, 0.0f);
    }
}

TEST_F(CameraRigTest, CurvedRigKeepsItsPoseWhenTheFocusIsOnThePivotAxis) {
    auto* rig = CameraCurveFollow::Get(cameraObject);
    rig->SetPivot(0, 0);
    Fill(*rig->toArg(), 0, 60, 10, {0, 5, 0});
    rig->ApplyDirectly();
    const glm::vec3 before = cameraObject->transform()->position();
    // Puts the focus on the axis itself, where its distance from the pivot is 0 and no normal
    // exists. The x of 4 changes nothing, since the axis runs along x.
    rig->toArg()->SetFocusPos(4, 0, 0);
    rig->ApplyDirectly();
    ExpectVec(cameraObject->transform()->position(), before);
    // Normalising a zero-length vector would give NaN, which could reach the rotation even if the
    // position were kept.
    EXPECT_FALSE(std::isnan(cameraObject->transform()->rotation().w));
}

// A target change below 0.01 leaves the current values alone, so 0.005 must not move the field of
// view and 0.02 must.
TEST_F(CameraRigTest, GateOpensAtTheSharedTolerance) {
    for (float delta : {0.005f, 0.02f}) {
        SCOPED_TRACE(delta);
        auto* rig = CameraMmoFollow::Get(engine::SceneObject::Create("rig"));
        rig->sceneObject()->AddComponent<engine::Camera>();
        Fill(*rig->toArg(), 0, 60, 10, {0, 0, 0});
        rig->ApplyDirectly();
        rig->toArg()->fov += delta;
        engine::Engine::Tick(0.1f);
        // An exact comparison works because an untouched value keeps the very 45 that the snap
        // wrote.
        const bool moved = rig->curArg()->fov != 45.0f;
        EXPECT_EQ(moved, delta > 0.01f);
    }
    CameraFollowArg a, b;
    Fill(a, 0, 60, 10, {1, 2, 3});
    b.Copy(a);
    EXPECT_TRUE(a.IsEqual(b));
    // 0.0099 is still within the tolerance; the further 0.0002 makes 0.0101 and crosses it.
    b.focusPos.z += 0.0099f;
    EXPECT_TRUE(a.IsEqual(b));
    b.focusPos.z += 0.0002f;
    EXPECT_FALSE(a.IsEqual(b));
}

TEST_F(CameraRigTest, SmoothingStepsFollowTheDampedFormula) {
    // 0 toward 10, smoothing time 0.6 s, 0.1 s frames: the values the formula gives, worked in doubles.
    const float want[][2] = {{0.44459f, 7.96284f}, {1.44008f, 11.41323f}, {2.63858f, 12.26903f},
                             {3.84513f, 11.72356f}, {4.95895f, 10.50219f}};
    // The velocity is passed by reference and carried from step to step, so each row depends on
    // the ones before it.
    float cur = 0.0f, vel = 0.0f;
    for (const auto& w : want) {
        cur = CameraFollowTransition::Smooth(cur, 10.0f, vel, 0.6f, 0.1f);
        EXPECT_NEAR(cur, w[0], kTol);
        EXPECT_NEAR(vel, w[1], kTol);
    }
    // A step that would pass the target lands on it with no velocity left.
    vel = 50.0f;
    // From 9.9 a velocity of 50 would overshoot within one frame. The result must be exactly 10,
    // not merely near it, or the motion would swing around the target.
    EXPECT_EQ(CameraFollowTransition::Smooth(9.9f, 10.0f, vel, 0.6f, 0.1f), 10.0f);
    EXPECT_EQ(vel, 0.0f);
    // The vector form tests the overshoot on the whole vector.
    glm::vec3 v(0.0f, 0.0f, 50.0f);
    ExpectVec(CameraFollowTransition::Smooth({0, 0, 9.9f}, {0, 0, 10}, v, 0.6f, 0.1f), {0, 0, 10});
    ExpectVec(v, {0, 0, 0});
    glm::vec3 rest(0.0f);
    // Motion along a single axis must give the same first step as the scalar form, 0.44459.
    ExpectVec(CameraFollowTransition::Smooth({0, 0, 0}, {10, 0, 0}, rest, 0.6f, 0.1f), {0.44459f, 0, 0});
}

TEST_F(CameraRigTest, YawTakesTheShortWayAndIsNeverWrappedBack) {
    auto* rig = CameraMmoFollow::Get(cameraObject);
    Fill(*rig->toArg(), 10, 60, 10, {0, 0, 0});
    rig->ApplyDirectly();
    // From 10 up to 350 is 340 degrees, but only 20 the other way, so the yaw heads down toward
    // -10 and the first frame must already be below 10.
    rig->toArg()->yawAngle = 350.0f;
    engine::Engine::Tick(0.1f);
    EXPECT_LT(rig->curArg()->yawAngle, 10.0f);
    // 200 frames of 0.1 s are 20 seconds, long enough for the smoothing to settle within the
    // tolerance.
    for (int i = 0; i < 200; ++i) engine::Engine::Tick(0.1f);
    EXPECT_NEAR(rig->curArg()->yawAngle, -10.0f, kTol);
    // The records compare as plain numbers, so -10 and 350 stay unequal although they are the same
    // direction.
    EXPECT_FALSE(rig->toArg()->IsEqual(*rig->curArg()));
    // The pose is the target's all the same.
    ExpectVec(cameraObject->transform()->position(), {-10 * std::sin(glm::radians(60.0f)) * std::sin(glm::radians(-10.0f)), 5,
                                                      -10 * std::sin(glm::radians(60.0f)) * std::cos(glm::radians(-10.0f))});
}

TEST_F(CameraRigTest, ShakesMoveTheCameraAndTheLastOffsetStays) {
    auto* rig = CameraMmoFollow::Get(cameraObject);
    Fill(*rig->toArg(), 0, 60, 10, {0, 0, 0});
    rig->ApplyDirectly();
    const glm::vec3 rest = cameraObject->transform()->position();
    // The shake takes its signs from this queue; once it is empty the source keeps returning 1, so
    // the test never depends on chance.
    std::deque<float> draws = {1.0f, 1.0f};  // both signs +1
    Framework::CameraShake::SetRandomSource([&draws] {
        float v = draws.empty() ? 1.0f : draws.front();
        if (!draws.empty()) draws.pop_front();
        return v;
    });
    rig->shaker()->Shake(0.25f, 1.0f, Framework::ShakeMode::Vertical, 0.1f);
    // The offset runs along the camera's own up, which is tilted by the pitch, not along the
    // world's y. It is read before the first frame of the shake.
    const glm::vec3 up = cameraObject->transform()->up();
    // Each offset is the previous one times -0.9: it changes side and loses a tenth, giving 1,
    // -0.9 and 0.81.
    const float steps[] = {1.0f, -0.9f, 0.81f};
    for (float s : steps) {
        engine::Engine::Tick(0.1f);
        ExpectVec(cameraObject->transform()->position(), rest + up * s);
    }
    EXPECT_FALSE(rig->shaker()->isShaking());
    engine::Engine::Tick(0.1f);
    // The end of the shake does not bring the camera back to rest; the last 0.81 remains.
    ExpectVec(cameraObject->transform()->position(), rest + up * 0.81f);
    // A snap adds the shaker's current offset, unstepped.
    rig->ApplyDirectly();
    ExpectVec(cameraObject->transform()->position(), rest + up * 0.81f);
}

TEST_F(CameraRigTest, ChildCamerasFollowFovAndSizeAndDestroyedFocusIsIgnored) {
    engine::SceneObject* rigObject = engine::SceneObject::Create("rig");
    auto* own = rigObject->AddComponent<engine::Camera>();
    engine::SceneObject* inactive = engine::SceneObject::Create("UnitCamera", rigObject->transform());
    auto* unit = inactive->AddComponent<engine::Camera>();
    // Switched off before the rig is fetched, to show that inactive children are gathered too.
    inactive->SetActive(false);
    auto* deep = engine::SceneObject::Create("deep", engine::SceneObject::Create("mid", rigObject->transform())->transform())
                     ->AddComponent<engine::Camera>();
    auto* rig = CameraMmoFollow::Get(rigObject);
    // The inactive child and the grandchild count; the rig's own camera does not, yet it still
    // receives the lens values below.
    ASSERT_EQ(rig->childrenCameras().size(), 2u);
    for (const auto& c : rig->childrenCameras()) EXPECT_NE(c.get(), own);

    engine::SceneObject* player = engine::SceneObject::Create("player");
    player->transform()->SetPosition({4, 0, 2});
    Fill(*rig->toArg(), 0, 60, 10, {0, 0, 0});
    rig->toArg()->fov = 33.0f;
    rig->toArg()->orthSize = 7.0f;
    rig->SetAutoFocusTransfrom(player->transform());
    // The focus position is taken over as soon as the transform is set, without waiting for a
    // frame.
    ExpectVec(rig->toArg()->focusPos, {4, 0, 2});
    rig->ApplyDirectly();
    for (engine::Camera* c : {own, unit, deep}) {
        EXPECT_EQ(c->fieldOfView(), 33.0f);
        EXPECT_EQ(c->orthographicSize(), 7.0f);
    }
    // With the followed object gone, the next frame must keep the last known focus and not read
    // the destroyed transform.
    engine::Object::DestroyImmediate(player);
    engine::Engine::Tick(0.1f);
    ExpectVec(rig->toArg()->focusPos, {4, 0, 2});
}

TEST_F(CameraRigTest, PreviewDriversFeedTheRigOnlyWithTheirObjectsSet) {
    auto* rig = CameraCurveFollow::Get(cameraObject);
    auto* driver = cameraObject->AddComponent<Framework::CameraCurveFollowForEditor>();
    EXPECT_EQ(driver->fov, 60.0f) << "0 takes the camera's";
    engine::SceneObject* focus = engine::SceneObject::Create("focus");
    focus->transform()->SetPosition({1, -2, 6});
    engine::SceneObject* pivot = engine::SceneObject::Create("pivot");
    pivot->transform()->SetPosition({0, -10, 0});
    driver->focusTransform = engine::Ref<engine::Transform>(focus->transform());
    driver->focusYOffset = 5.0f;
    // Only the focus object is set at this point, so the driver must leave the rig's target record
    // at its zeros.
    engine::Engine::Tick(0.1f);
    ExpectVec(rig->toArg()->focusPos, {0, 0, 0});
    EXPECT_EQ(rig->toArg()->dist, 0.0f);
    driver->pivotTransform = engine::Ref<engine::Transform>(pivot->transform());
    engine::Engine::Tick(0.1f);
    // Radius 10 from the pivot, lifted by 5 along it.
    ExpectVec(rig->toArg()->focusPos, {1, -10 + 0.8f * 15, 0.6f * 15});
    EXPECT_EQ(rig->pivot().y, -10.0f);
    EXPECT_EQ(rig->toArg()->dist, 10.0f);
}

TEST_F(CameraRigTest, BattleCameraPosesFromItsSettings) {
    engine::SceneObject* holder = engine::SceneObject::Create("ArtCamera");
    // The child camera is created before the component, which must hold it as mainCamera right
    // after being added.
    engine::SceneObject::Create("MainCamera", holder->transform())->AddComponent<engine::Camera>();
    auto* art = holder->AddComponent<ArtBatleSceneCamera>();
    ASSERT_TRUE(art->mainCamera);
    engine::SceneObject* player = engine::SceneObject::Create("player");
    art->focusPlayer = engine::Ref<engine::Transform>(player->transform());
    art->pitch = 60.0f;
    art->cameraDist = 10.0f;
    engine::Engine::Tick(0.1f);
    engine::Transform* t = art->mainCamera->transform();
    // The pose is the orbit rig's 5 up and 8.66 back, with the settings' own height of 2.4 added
    // on top.
    ExpectVec(t->position(), {0, 5 + 2.4f, -8.660254f});
    // The height offset shifts the camera without re-aiming it.
    ExpectVec(t->forward(), glm::normalize(glm::vec3(0, -5, 8.660254f)));
    EXPECT_EQ(art->mainCamera->fieldOfView(), 35.0f);
}

TEST_F(CameraRigTest, ScriptsDriveTheRigThroughItsSharedRecords) {
    script::BindAll(*state);
    // toArg hands the script the rig's own record, so field writes take effect without being
    // assigned back, while the record made by New is separate and is filled by Copy.
    state->DoString(R"lua(
        local cam = Engine.SceneObject.Find("MainCamera")
        rig = Framework.CameraMmoFollow.Get(cam)
        local to = rig.toArg
        to.yawAngle = 0; to.pitchAngle = 60; to.dist = 10; to.fov = 40
        to:SetFocusPos(0, 0, 0)
        rig:ApplyDirectly()
        pos = cam.transform.position
        copy = Framework.CameraFollowArg.New()
        copy:Copy(rig.curArg)
        rig.SmoothLag = 0.3
    )lua");
    EXPECT_EQ(Eval("string.format('%.3f,%.3f', pos.y, pos.z)"), "5.000,-8.660");
    EXPECT_EQ(Eval("copy:IsEqual(rig.toArg) and copy.fov"), "40");
    // The value is held in single precision, so 0.3 comes back to Lua's doubles with the rounding
    // visible.
    EXPECT_EQ(Eval("rig.SmoothLag"), "0.30000001192093");
    // Fetching the rig again must yield the identical Lua object, not a second wrapper, so scripts
    // can compare rigs and use them as table keys.
    EXPECT_EQ(Eval("rawequal(Framework.CameraMmoFollow.Get(Engine.SceneObject.Find('MainCamera')), rig)"), "true");
    EXPECT_EQ(Eval("rig.shaker:isShaking()"), "false");
}

}  // namespace
