// The shake generator: its patterns as step-by-step tables, the decay, the life time, and the guards
// that keep a NaN or a missing transform away from the holder's position.
#include <gtest/gtest.h>

#include "tests/script_fixture.h"

#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <deque>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/clogger.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/time.h"
#include "scene/camera_shake.h"
#include "script/class.h"

namespace {

using Framework::CameraShake;
using Framework::ShakeMode;

constexpr float kTol = 1e-5f;

// Fixed draws for the shakers; an exhausted queue fails the test.
class ShakeTest : public ScriptEngineTest {
protected:
    void SetUp() override {
        ScriptEngineTest::SetUp();
        CameraShake::SetRandomSource([this] {
            if (draws.empty()) {
                ADD_FAILURE() << "more random draws than the test provided";
                return 0.0f;
            }
            ++drawCount;
            const float v = draws.front();
            draws.pop_front();
            return v;
        });
        camera = engine::SceneObject::Create("MainCamera");
    }
    void TearDown() override {
        CameraShake::SetRandomSource(nullptr);
        Framework::CLogger::ResetForTests();
        ScriptEngineTest::TearDown();
    }
    // One frame of dt seconds, then one step.
    static void Step(CameraShake& s, float dt) {
        engine::Engine::Tick(dt);
        s.StepOffset();
    }

    std::deque<float> draws;
    int drawCount = 0;
    engine::SceneObject* camera = nullptr;
};

void ExpectVec(const glm::vec3& got, const glm::vec3& want, const std::string& where) {
    EXPECT_NEAR(got.x, want.x, kTol) << where;
    EXPECT_NEAR(got.y, want.y, kTol) << where;
    EXPECT_NEAR(got.z, want.z, kTol) << where;
}

// The sign-flipping patterns, a step per quarter second over a life time of three quarters: three
// offsets, then zero. The two draws decide the starting signs (at least 0.5 gives +1).
TEST_F(ShakeTest, SignPatternsFlipEveryStepAndDecayPerStep) {
    struct Case {
        ShakeMode mode;
        float drawX, drawY;
        glm::vec3 roll;  // Euler angles of the camera
        std::vector<glm::vec3> offsets;
    };
    const std::vector<Case> cases = {
        {ShakeMode::Horizonal, 0.5f, 0.2f, {0, 0, 0}, {{1, 0, 0}, {-0.9f, 0, 0}, {0.81f, 0, 0}, {0, 0, 0}}},
        {ShakeMode::Horizonal, 0.49f, 0.9f, {0, 0, 0}, {{-1, 0, 0}, {0.9f, 0, 0}, {-0.81f, 0, 0}, {0, 0, 0}}},
        {ShakeMode::Vertical, 0.9f, 0.1f, {0, 0, 0}, {{0, -1, 0}, {0, 0.9f, 0}, {0, -0.81f, 0}, {0, 0, 0}}},
        {ShakeMode::Screen, 0.0f, 1.0f, {0, 0, 0}, {{-1, 1, 0}, {0.9f, -0.9f, 0}, {-0.81f, 0.81f, 0}, {0, 0, 0}}},
        // World axes of a camera rolled 90 degrees: right is +y, up is -x.
        {ShakeMode::Horizonal, 1.0f, 1.0f, {0, 0, 90}, {{0, 1, 0}, {0, -0.9f, 0}, {0, 0.81f, 0}, {0, 0, 0}}},
        {ShakeMode::Vertical, 1.0f, 1.0f, {0, 0, 90}, {{-1, 0, 0}, {0.9f, 0, 0}, {-0.81f, 0, 0}, {0, 0, 0}}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        camera->transform()->SetEulerAngles(c.roll);
        CameraShake s;
        s.SetCameraTransform(camera->transform());
        draws = {c.drawX, c.drawY};
        s.Shake(0.75f, 1.0f, c.mode);
        EXPECT_TRUE(draws.empty()) << "case " << i;
        for (size_t k = 0; k < c.offsets.size(); ++k) {
            EXPECT_EQ(s.isShaking(), k < 3) << "case " << i << " step " << k;
            Step(s, 0.25f);
            ExpectVec(s.offset(), c.offsets[k], "case " + std::to_string(i) + " step " + std::to_string(k));
        }
        EXPECT_FALSE(s.isShaking()) << "case " << i;
    }
}

// The magnitude after each step: decay by the rate while above 0.05, then it stays.
TEST_F(ShakeTest, MagnitudeDecaysPerStepDownToTheFloor) {
    struct Case {
        float magnitude, rate;
        std::vector<float> after;  // magnitude after steps 1, 2, ...
        std::vector<float> offsets;  // |offset| of steps 1, 2, ... (the magnitude before each step)
    };
    const std::vector<Case> cases = {
        {0.06f, 0.1f, {0.054f, 0.0486f, 0.0486f}, {0.06f, 0.054f, 0.0486f}},
        {1.0f, 0.0f, {1, 1, 1}, {1, 1, 1}},
        {1.0f, 1.0f, {0, 0, 0}, {1, 0, 0}},
        {0.05f, 0.5f, {0.05f, 0.05f, 0.05f}, {0.05f, 0.05f, 0.05f}},  // not above the floor
        {0.2f, 0.5f, {0.1f, 0.05f, 0.05f}, {0.2f, 0.1f, 0.05f}},
    };
    camera->transform()->SetEulerAngles({0, 0, 0});
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        CameraShake s;
        s.SetCameraTransform(camera->transform());
        draws = {1.0f, 1.0f};
        s.Shake(10.0f, c.magnitude, ShakeMode::Horizonal, c.rate);
        for (size_t k = 0; k < c.after.size(); ++k) {
            Step(s, 0.25f);
            EXPECT_NEAR(std::fabs(s.offset().x), c.offsets[k], 1e-6f) << "case " << i << " step " << k;
            EXPECT_NEAR(s.magnitude(), c.after[k], 1e-6f) << "case " << i << " step " << k;
        }
    }
}

// The sine patterns after one step of dt seconds (the elapsed time), magnitude 1: the phase is
// (elapsed mod cycle) x 2 pi / cycle. A cycle time that cannot give a phase, or an elapsed time that
// is not finite, gives a zero offset instead of a NaN.
TEST_F(ShakeTest, SinePatternsFollowThePhaseOfTheElapsedTime) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        ShakeMode mode;
        float lifeTime, cycle, dt;
        glm::vec3 offset;
    };
    const std::vector<Case> cases = {
        {ShakeMode::VerticalSin, 1, 0.1f, 0.025f, {0, 1, 0}},
        {ShakeMode::VerticalSin, 1, 0.1f, 0.05f, {0, 0, 0}},
        {ShakeMode::VerticalSin, 1, 0.1f, 0.075f, {0, -1, 0}},
        {ShakeMode::VerticalSin, 1, 0.1f, 0.125f, {0, 1, 0}},  // past one whole cycle
        {ShakeMode::HorizonalSin, 1, 0.2f, 0.05f, {1, 0, 0}},
        {ShakeMode::HorizonalSin, 1, 0.0f, 0.05f, {0, 0, 0}},
        {ShakeMode::VerticalSin, 1, -0.1f, 0.025f, {0, 0, 0}},
        {ShakeMode::VerticalSin, 1, kInf, 0.025f, {0, 0, 0}},
        {ShakeMode::VerticalSin, kInf, 0.1f, 0.025f, {0, 0, 0}},
    };
    camera->transform()->SetEulerAngles({0, 0, 0});
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        CameraShake s;
        s.SetCameraTransform(camera->transform());
        draws = {1.0f, 1.0f};
        s.Shake(c.lifeTime, 1.0f, c.mode, 0.1f, c.cycle);
        Step(s, c.dt);
        ExpectVec(s.offset(), c.offset, "case " + std::to_string(i));
    }
}

// Infinite or NaN magnitudes never reach the holder's position.
TEST_F(ShakeTest, NonFiniteOffsetsBecomeZero) {
    camera->transform()->SetEulerAngles({0, 0, 0});
    for (const float magnitude : {std::numeric_limits<float>::infinity(), std::nanf("")}) {
        CameraShake s;
        s.SetCameraTransform(camera->transform());
        draws = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
        s.Shake(10.0f, magnitude, ShakeMode::Screen);
        Step(s, 0.25f);
        ExpectVec(s.offset(), {0, 0, 0}, "magnitude " + std::to_string(magnitude));
        s.Shake(10.0f, magnitude, ShakeMode::Sphere);
        Step(s, 0.25f);
        ExpectVec(s.offset(), {0, 0, 0}, "sphere, magnitude " + std::to_string(magnitude));
    }
}

// Sphere: no sign draws at the start, three draws per step (height, angle, radius); a later sign
// pattern draws fresh signs.
TEST_F(ShakeTest, SphereDrawsPointsNotSigns) {
    CameraShake s;
    s.SetCameraTransform(camera->transform());
    s.Shake(10.0f, 2.0f);  // Sphere by default
    EXPECT_EQ(drawCount, 0);
    struct Row {
        float height, angle, radius;
        glm::vec3 offset;  // magnitude 2, then 1.8
    };
    const std::vector<Row> rows = {
        {1.0f, 0.0f, 1.0f, {0, 0, 2}},
        {0.5f, 0.25f, 0.125f, {0, 0.9f, 0}},  // the equator at a quarter turn, radius 0.5
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        draws = {rows[i].height, rows[i].angle, rows[i].radius};
        Step(s, 0.25f);
        EXPECT_TRUE(draws.empty());
        ExpectVec(s.offset(), rows[i].offset, "row " + std::to_string(i));
    }
    draws = {0.0f, 0.0f};
    s.Shake(10.0f, 1.0f, ShakeMode::Screen);
    EXPECT_EQ(s.factorX(), -1);
    EXPECT_EQ(s.factorY(), -1);
    EXPECT_EQ(drawCount, 8);
}

TEST_F(ShakeTest, IdleClearAndRestart) {
    CameraShake s;
    EXPECT_FALSE(s.isShaking());
    Step(s, 0.25f);  // idle: needs no transform and draws nothing
    ExpectVec(s.offset(), {0, 0, 0}, "idle");

    s.SetCameraTransform(camera->transform());
    draws = {1.0f, 1.0f};
    s.Shake(10.0f, 1.0f, ShakeMode::Horizonal, 0.5f);
    Step(s, 0.25f);
    ExpectVec(s.offset(), {1, 0, 0}, "first step");
    s.Clear();
    EXPECT_FALSE(s.isShaking());
    ExpectVec(s.offset(), {0, 0, 0}, "cleared");
    EXPECT_FLOAT_EQ(s.magnitude(), 0.5f);  // Clear leaves magnitude and signs
    EXPECT_EQ(s.factorX(), -1);

    // A restart keeps the last offset until the next step, which starts from the new magnitude.
    draws = {1.0f, 1.0f};
    s.Shake(0.5f, 1.0f, ShakeMode::Horizonal, 0.5f);
    Step(s, 0.25f);
    draws = {0.0f, 0.0f};
    s.Shake(0.5f, 3.0f, ShakeMode::Horizonal, 0.5f);
    ExpectVec(s.offset(), {1, 0, 0}, "restarted, not stepped");
    EXPECT_FLOAT_EQ(s.restTime(), 0.5f);
    Step(s, 0.25f);
    ExpectVec(s.offset(), {-3, 0, 0}, "restarted, stepped");
}

// The axis patterns need the transform: stepping without one (or with a destroyed one) is an error,
// and the frame's time is still taken off so that the shake ends.
TEST_F(ShakeTest, MissingTransformIsAnErrorThatStillSpendsTheTime) {
    for (const ShakeMode mode : {ShakeMode::Horizonal, ShakeMode::Vertical, ShakeMode::Screen, ShakeMode::HorizonalSin,
                                 ShakeMode::VerticalSin}) {
        for (const bool destroyed : {false, true}) {
            CameraShake s;
            if (destroyed) {
                engine::SceneObject* gone = engine::SceneObject::Create("Gone");
                s.SetCameraTransform(gone->transform());
                engine::Object::DestroyImmediate(gone);
            }
            draws = {1.0f, 1.0f};
            s.Shake(0.25f, 1.0f, mode);
            engine::Engine::Tick(0.25f);
            EXPECT_THROW(s.StepOffset(), std::logic_error) << Framework::ShakeModeName(mode);
            EXPECT_FALSE(s.isShaking()) << Framework::ShakeModeName(mode);
        }
    }
}

// An unknown mode value (from a script) leaves the offset alone and still decays; its log name is
// its number.
TEST_F(ShakeTest, UnknownModeKeepsTheOffset) {
    CameraShake s;
    s.SetCameraTransform(camera->transform());
    draws = {1.0f, 1.0f};
    s.Shake(10.0f, 1.0f, ShakeMode::Horizonal);
    Step(s, 0.25f);
    draws = {1.0f, 1.0f};
    s.Shake(10.0f, 1.0f, static_cast<ShakeMode>(7));
    Step(s, 0.25f);
    ExpectVec(s.offset(), {1, 0, 0}, "unknown mode");
    EXPECT_FLOAT_EQ(s.magnitude(), 0.9f);
    EXPECT_EQ(Framework::ShakeModeName(static_cast<ShakeMode>(7)), "7");
}

TEST_F(ShakeTest, LogsTheModeAndTheSinePhaseWhenTheirLogsAreOn) {
    std::vector<std::string> logs;
    auto hook = engine::Application::logMessageReceivedThreaded().Connect(
        [&](const std::string& m, const std::string&, engine::LogType) { logs.push_back(m); });
    camera->transform()->SetEulerAngles({0, 0, 0});
    CameraShake s;
    s.SetCameraTransform(camera->transform());
    for (const bool on : {true, false}) {
        logs.clear();
        Framework::CLogger::enableLog = on;
        Framework::CLogger::enableWarnLog = on;
        draws = {1.0f, 1.0f};
        s.Shake(1.0f, 1.0f, ShakeMode::HorizonalSin, 0.1f, 0.1f);
        Step(s, 0.025f);
        const auto has = [&](const std::string& part) {
            for (const std::string& l : logs)
                if (l.find(part) != std::string::npos) return true;
            return false;
        };
        EXPECT_EQ(has("mode:HorizonalSin"), on);
        EXPECT_EQ(has("rad: 1.57"), on);
    }
    engine::Application::logMessageReceivedThreaded().Disconnect(hook);
}

TEST_F(ShakeTest, ScriptsCreateAndDriveAShaker) {
    script::BindAll(*state);
    state->DoString(R"lua(
        cam = Engine.SceneObject.Create("Cam")
        shaker = Framework.CameraShake.New()
        shaker:SetCameraTransform(cam.transform)
        modes = {}
        for _, n in ipairs({"Sphere", "Horizonal", "Vertical", "Screen", "HorizonalSin", "VerticalSin"}) do
            modes[#modes + 1] = Framework.ShakeMode[n]
        end
    )lua");
    EXPECT_EQ(Eval("table.concat(modes, ',')"), "0,1,2,3,4,5");
    EXPECT_EQ(Eval("shaker:isShaking()"), "false");

    draws = {1.0f, 1.0f};
    state->DoString("shaker:Shake(0.5, 1, Framework.ShakeMode.Vertical)");  // rate 0.1, cycle 0.1
    engine::Engine::Tick(0.25f);
    state->DoString("shaker:StepOffset()");
    EXPECT_EQ(Eval("shaker.offset.y"), "1");
    engine::Engine::Tick(0.25f);
    state->DoString("shaker:StepOffset()");
    EXPECT_EQ(Eval("string.format('%.4f', shaker.offset.y)"), "-0.9000");
    EXPECT_EQ(Eval("shaker:isShaking()"), "false");

    draws = {1.0f, 1.0f};
    state->DoString("shaker:Shake(1, 1, Framework.ShakeMode.Vertical) shaker:Clear()");
    EXPECT_EQ(Eval("shaker:isShaking()"), "false");
    EXPECT_EQ(Eval("shaker.offset.y"), "0");

    draws = {1.0f, 1.0f};
    EXPECT_NE(ErrorOf("other = Framework.CameraShake.New() other:Shake(1, 1, 1) other:StepOffset()")
                  .find("camera transform is missing"),
              std::string::npos);
    EXPECT_NE(ErrorOf("shaker:Shake(1, 1, 2.5)"), "");
    EXPECT_NE(ErrorOf("shaker.offset = Vector3.New(1, 1, 1)"), "");
}

}  // namespace
