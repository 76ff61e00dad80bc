// The components that keep objects on and oriented with the curved ground: placement, the camera
// pitch copy and its mirror, the billboard, the skies (with the unset marker absorbed in float), the
// sort axis, and their visibility gates and thresholds.
#include <gtest/gtest.h>

#include "tests/scene/ground_fixture.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/render/camera.h"
#include "engine/scene_object.h"
#include "scene/curve_ground_helpers.h"
#include "scene/curve_surface.h"
#include "script/class.h"

namespace {

using namespace Framework;

constexpr float kLowest = std::numeric_limits<float>::lowest();

// The visibility notices come from the cameras' frusta; here they are sent by hand.
template <class T>
class Seen : public T {
public:
    using T::OnBecameInvisible;
    using T::OnBecameVisible;
};

class HelpersTest : public GroundTest {
protected:
    void SetUp() override {
        GroundTest::SetUp();
        KeepRotationWithFocus::pitchOffset = 0;
    }
    void TearDown() override {
        KeepRotationWithFocus::pitchOffset = 0;
        GroundTest::TearDown();
    }
    static void Frame() { engine::Engine::Tick(1.0f / 30); }
    // The scene root the pitch followers look for, pitched by `pitch`.
    static engine::Transform* MainCamera(float pitch) {
        auto* cam = engine::SceneObject::Create("MainCamera");
        cam->SetTag("MainCamera");
        cam->AddComponent<engine::Camera>();
        cam->transform()->SetEulerAngles({pitch, 0, 0});
        return cam->transform();
    }
    static CurveSurface& Curve() { return CurveSurface::Instance(); }
};

void ExpectNear(const glm::vec3& got, const glm::vec3& want, float tol, const std::string& where) {
    EXPECT_NEAR(got.x, want.x, tol) << where;
    EXPECT_NEAR(got.y, want.y, tol) << where;
    EXPECT_NEAR(got.z, want.z, tol) << where;
}

TEST_F(HelpersTest, RuntimeOnGroundStandsOnTheCurveAndTiltsWithIt) {
    auto* go = engine::SceneObject::Create("Unit");
    auto* ground = RuntimeOnGround::Get(go);
    EXPECT_EQ(RuntimeOnGround::Get(go), ground);
    go->transform()->SetLocalEulerAngles({10, 20, 30});

    ground->SetPos(std::nanf(""), 7);
    EXPECT_EQ(go->transform()->position(), glm::vec3(0)) << "NaN is no place, on flat ground too";
    ground->SetPos(3, 7);
    EXPECT_EQ(go->transform()->position(), glm::vec3(3, 0, 7));
    EXPECT_EQ(go->transform()->localRotation(), glm::quat(1, 0, 0, 0)) << "flat ground: no tilt";

    Curve().SetCurveInfo(10, -10, 0);
    ground->SetHeadOffset(1);
    EXPECT_EQ(go->transform()->position(), glm::vec3(3, 0, 7)) << "the offset waits for the next SetPos";
    ground->SetPos(3, 6);
    ExpectNear(go->transform()->position(), {3, -1.2f, 6.6f}, 1e-5f, "lifted along the radius");
    EXPECT_NEAR(go->transform()->eulerAngles().x, 36.87f, 1e-2f);
    ground->SetPos(3, -6);
    EXPECT_NEAR(go->transform()->eulerAngles().x, 360 - 36.87f, 1e-2f);

    // Beyond the cylinder there is no height: the object stays where and as it was.
    const glm::vec3 before = go->transform()->position();
    const glm::quat turn = go->transform()->rotation();
    for (float z : {10.5f, std::nanf("")}) {
        ground->SetPos(4, z);
        EXPECT_EQ(go->transform()->position(), before) << z;
        EXPECT_EQ(go->transform()->rotation(), turn) << z;
    }
    EXPECT_EQ(ground->x(), 4.0f) << "the last position given is kept";
}

TEST_F(HelpersTest, AutoOnCurveGroundSwitchesItselfOffInPlay) {
    auto* tool = engine::SceneObject::Create("Marker")->AddComponent<AutoOnCurveGround>();
    EXPECT_FALSE(tool->enabled());
}

// The camera pitch minus pitchOffset, mirrored for an object whose yaw reads back above 170.
TEST_F(HelpersTest, KeepRotationWithFocusCopiesTheCameraPitchAndMirrorsItWhenTurned) {
    engine::Transform* cam = MainCamera(30);
    KeepRotationWithFocus::pitchOffset = 5;
    const struct {
        float yaw;
        bool mirrored;
    } cases[] = {{0, false}, {170, false}, {171, true}, {180, true}, {190, true}, {350, true}};
    std::vector<engine::Transform*> objects;
    for (const auto& c : cases) {
        auto* go = engine::SceneObject::Create("Sign");
        go->transform()->SetEulerAngles({0, c.yaw, 0});
        KeepRotationWithFocus::Get(go);
        objects.push_back(go->transform());
    }
    Frame();
    for (size_t i = 0; i < objects.size(); ++i) {
        const glm::vec3 e = objects[i]->eulerAngles();
        EXPECT_NEAR(e.x, cases[i].mirrored ? 335 : 25, 1e-3f) << "yaw " << cases[i].yaw;
        EXPECT_NEAR(e.y, cases[i].yaw, 1e-3f) << "yaw " << cases[i].yaw;
    }
    // Moves of the camera under 0.1 degrees are ignored.
    cam->SetEulerAngles({30.05f, 0, 0});
    Frame();
    EXPECT_NEAR(objects[0]->eulerAngles().x, 25, 1e-3f);
    cam->SetEulerAngles({30.2f, 0, 0});
    Frame();
    EXPECT_NEAR(objects[0]->eulerAngles().x, 25.2f, 1e-3f);
}

TEST_F(HelpersTest, KeepRotationWithFocusWaitsWhileInvisible) {
    engine::Transform* cam = MainCamera(30);
    auto* go = engine::SceneObject::Create("Sign");
    auto* keep = go->AddComponent<Seen<KeepRotationWithFocus>>();
    keep->OnBecameInvisible();
    Frame();
    EXPECT_NEAR(go->transform()->eulerAngles().x, 0, 1e-4f);
    keep->OnBecameVisible();
    Frame();
    EXPECT_NEAR(go->transform()->eulerAngles().x, 30, 1e-3f);
    engine::Object::DestroyImmediate(cam->sceneObject());
    Frame();  // the camera is gone: nothing to follow, nothing thrown
    EXPECT_NEAR(go->transform()->eulerAngles().x, 30, 1e-3f);
}

// The billboard turns its back to the camera in the y-z plane when the focus pitch moves.
TEST_F(HelpersTest, LookAtCameraForFocusFacesAwayFromTheCameraInTheYZPlane) {
    engine::Transform* cam = MainCamera(45);
    cam->SetPosition({0, 10, -10});
    auto* go = engine::SceneObject::Create("Board");
    go->transform()->SetPosition({5, 0, 0});
    auto* board = go->AddComponent<Seen<LookAtCameraForFocus>>();
    Frame();
    EXPECT_EQ(LookAtCameraForFocus::sharedCamera(), cam);
    EXPECT_EQ(go->transform()->rotation(), glm::quat(1, 0, 0, 0)) << "the focus pitch is unset";

    Curve()._focusPitchAngle = 10;
    Frame();
    ExpectNear(board->_lookVector, {0, 10, -10}, 1e-5f, "look vector");
    ExpectNear(board->_cameraPos, {5, 10, -10}, 1e-5f, "camera at the board's x");
    ExpectNear(go->transform()->forward(), glm::normalize(glm::vec3(0, -1, 1)), 1e-5f, "back to the camera");
    EXPECT_EQ(board->_lastPitch, 10.0f);

    // Under 0.01 of change, or while invisible, it stays.
    cam->SetPosition({0, -10, -10});
    Curve()._focusPitchAngle = 10.005f;
    Frame();
    ExpectNear(board->_lookVector, {0, 10, -10}, 1e-5f, "below the threshold");
    board->OnBecameInvisible();
    Curve()._focusPitchAngle = 20;
    Frame();
    ExpectNear(board->_lookVector, {0, 10, -10}, 1e-5f, "invisible");
    board->OnBecameVisible();
    Frame();
    ExpectNear(board->_lookVector, {0, -10, -10}, 1e-5f, "visible again");

    // A destroyed shared camera is given up, and the next billboard to start shares the new main camera.
    engine::Object::DestroyImmediate(cam->sceneObject());
    Curve()._focusPitchAngle = 30;
    Frame();
    EXPECT_EQ(LookAtCameraForFocus::sharedCamera(), nullptr);
    engine::Transform* next = MainCamera(0);
    LookAtCameraForFocus::Get(engine::SceneObject::Create("Board2"));
    Frame();
    EXPECT_EQ(LookAtCameraForFocus::sharedCamera(), next);
}

// While the camera pitch is unset, (camera x - 90 + lowest float) must round back to the lowest float
// exactly, for every camera angle, so the skies do nothing.
TEST_F(HelpersTest, SkiesStayStillWhileTheCameraPitchIsUnset) {
    engine::Transform* cam = MainCamera(0);
    auto* sky = engine::SceneObject::Create("Sky");
    sky->transform()->SetEulerAngles({7, 0, 0});
    auto* still = sky->AddComponent<SkyRotation>();
    auto* ratio = sky->AddComponent<SkyRatioRotation>();
    for (float cameraX : {0.0f, 30.0f, 89.9f, 271.0f, 359.9f}) {
        cam->SetEulerAngles({cameraX, 0, 0});
        Frame();
        EXPECT_EQ(still->lastPitch(), -999.0f) << cameraX;
        EXPECT_NEAR(sky->transform()->eulerAngles().x, 7, 1e-4f) << cameraX;
        EXPECT_NEAR(ratio->lastPitch(), 7, 1e-4f) << cameraX;
    }
    const float sum = 359.9f - 90.0f + kLowest;
    EXPECT_EQ(sum, kLowest);
}

TEST_F(HelpersTest, SkyRotationPitchesWithTheCamera) {
    engine::Transform* cam = MainCamera(30);
    auto* sky = engine::SceneObject::Create("Sky");
    auto* rotation = sky->AddComponent<SkyRotation>();
    Curve().SetCameraPitchAngle(20);
    Frame();
    EXPECT_EQ(rotation->lastPitch(), -40.0f);
    EXPECT_NEAR(sky->transform()->eulerAngles().x, 320, 1e-3f);
    cam->SetEulerAngles({30.005f, 0, 0});
    Frame();
    EXPECT_EQ(rotation->lastPitch(), -40.0f) << "under 0.01";
    cam->SetEulerAngles({31, 0, 0});
    Frame();
    EXPECT_NEAR(rotation->lastPitch(), -39, 1e-4f);
}

// The camera-driven pitch t = camera x - 90 + camera pitch; the sky turns by ratio x the change,
// the short way across 0/360.
TEST_F(HelpersTest, SkyRatioRotationTurnsTheShortWayAcrossZero) {
    const struct {
        float ratio;
        std::vector<float> pitches;   // t per frame
        std::vector<float> rotations; // the sky's x Euler angle after each
    } cases[] = {
        {1, {355, 5, 355, -4.995f}, {355, 5, 355, 355}},  // the last under 0.01 from -5
        {0.5f, {355, 5, 355}, {352.5f, 357.5f, 352.5f}},
    };
    for (const auto& c : cases) {
        engine::ResetForTests();
        CurveSurface::Instance() = CurveSurface();
        MainCamera(0);
        auto* sky = engine::SceneObject::Create("Sky");
        sky->transform()->SetEulerAngles({350, 0, 0});
        auto* r = sky->AddComponent<SkyRatioRotation>();
        r->ratio = c.ratio;
        for (size_t i = 0; i < c.pitches.size(); ++i) {
            Curve().SetCameraPitchAngle(c.pitches[i] + 90);  // t = 0 - 90 + camera pitch
            Frame();
            float x = sky->transform()->eulerAngles().x;
            EXPECT_NEAR(x, c.rotations[i], 1e-2f) << "ratio " << c.ratio << " frame " << i;
        }
    }
}

TEST_F(HelpersTest, RuntimeSortAxisFollowsTheFocusPitch) {
    auto* go = engine::SceneObject::Create("SceneCamera");
    auto* camera = go->AddComponent<engine::Camera>();
    auto* sort = RuntimeSortAxis::Get(go);
    Frame();
    EXPECT_EQ(camera->transparencySortMode(), engine::TransparencySortMode::Default) << "focus pitch unset";
    EXPECT_EQ(sort->_sortAxis, glm::vec3(0, 0, 1));

    Curve()._focusPitchAngle = 30;
    Frame();
    EXPECT_EQ(camera->transparencySortMode(), engine::TransparencySortMode::CustomAxis);
    ExpectNear(sort->_sortAxis, {0, -0.5f, 0.866025f}, 1e-5f, "pitched down 30");
    ExpectNear(camera->transparencySortAxis(), sort->_sortAxis, 0, "the camera's axis");

    Curve()._focusPitchAngle = 30.05f;
    camera->SetOrthographic(true);
    Frame();
    EXPECT_EQ(camera->transparencySortMode(), engine::TransparencySortMode::CustomAxis) << "under 0.1";
    Curve()._focusPitchAngle = 31;
    Frame();
    EXPECT_EQ(camera->transparencySortMode(), engine::TransparencySortMode::Orthographic);
    EXPECT_EQ(sort->_sortAxis, glm::vec3(0));
    EXPECT_EQ(sort->_lastPitch, 31.0f);
}

TEST_F(HelpersTest, ScriptsReachTheHelpers) {
    script::BindAll(*state);
    state->DoString(R"lua(
        Framework.CurveSurface.Instance:SetCurveInfo(10, -10, 0)
        unit = Engine.SceneObject.Create("Unit")
        ground = Framework.RuntimeOnGround.Get(unit)
        ground:SetHeadOffset(1)
        ground:SetPos(3, 6)
        Framework.KeepRotationWithFocus.pitchOffset = 4
        board = Framework.LookAtCameraForFocus.Get(Engine.SceneObject.Create("Board"))
        board._lastPitch = 3
        sorter = Framework.RuntimeSortAxis.Get(Engine.SceneObject.Create("Cam"))
    )lua");
    EXPECT_EQ(Eval("string.format('%.2f %.2f', unit.transform.position.y, unit.transform.position.z)"), "-1.20 6.60");
    EXPECT_EQ(KeepRotationWithFocus::pitchOffset, 4.0f);
    EXPECT_EQ(Eval("board._lastPitch .. ' ' .. board._lookAtCameraAngle"), "3 -999");
    EXPECT_EQ(Eval("sorter._sortAxis.z .. ' ' .. sorter._lastPitch"), "1 -999");
    EXPECT_EQ(Eval("Framework.KeepRotationWithFocus.Get(unit) ~= nil"), "true");
}

}  // namespace
