#include <gtest/gtest.h>

#include <cmath>

#include "engine/math.h"

namespace {

using engine::ApproxEqual;
using engine::QuatFromEuler;

// Angles on the circle: 359.9999 is near 0.
bool SameAngle(float a, float b, float tol) {
    float d = std::fmod(std::fabs(a - b), 360.0f);
    return std::fmin(d, 360.0f - d) < tol;
}

::testing::AssertionResult ReadsBack(const glm::vec3& got, const glm::vec3& want, float yawRollTol) {
    for (int i = 0; i < 3; ++i) {
        if (!(got[i] >= 0.0f && got[i] < 360.0f))
            return ::testing::AssertionFailure() << "component " << i << " = " << got[i] << " outside [0, 360)";
        if (!SameAngle(got[i], want[i], i == 0 ? 1e-3f : yawRollTol))
            return ::testing::AssertionFailure()
                   << "got (" << got.x << ", " << got.y << ", " << got.z << ") want (" << want.x << ", " << want.y
                   << ", " << want.z << ")";
    }
    return ::testing::AssertionSuccess();
}

TEST(MathRotation, EulerReadBackTable) {
    struct Case {
        glm::vec3 in, out;
        // Near the lock a float rotation holds yaw and roll apart only to a few hundredths of a degree.
        float yawRollTol = 1e-3f;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{30, 45, 60}, {30, 45, 60}},
        {{-30, -45, -60}, {330, 315, 300}},
        {{0, 360, 0}, {0, 0, 0}},
        {{0, -1e-4f, 0}, {0, 360 - 1e-4f, 0}},
        {{0, 720.5f, -360}, {0, 0.5f, 0}},
        // A pitch beyond 90 comes back as the equal rotation with yaw and roll half-turned.
        {{120, 0, 0}, {60, 180, 180}},
        {{180, 10, 0}, {0, 190, 180}},
        // Gimbal lock: yaw and roll act about one axis, all of it read as yaw (y - z looking down,
        // y + z looking up).
        {{90, 30, 20}, {90, 10, 0}},
        {{-90, 30, 20}, {270, 50, 0}},
        {{90, 0, 0}, {90, 0, 0}},
        // Just short of the lock the pitch keeps its digits.
        {{89.99f, 10, 0}, {89.99f, 10, 0}, 0.1f},
        {{-89.99f, 10, 5}, {270.01f, 10, 5}, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "in (" << c.in.x << ", " << c.in.y << ", " << c.in.z << ")");
        glm::quat q = QuatFromEuler(c.in);
        glm::vec3 e = engine::EulerFromQuat(q);
        EXPECT_TRUE(ReadsBack(e, c.out, c.yawRollTol));
        EXPECT_TRUE(ApproxEqual(QuatFromEuler(e), q));
    }
}

TEST(MathRotation, EulerAppliesRollThenPitchThenYaw) {
    struct Case {
        glm::vec3 euler, v, rotated;
    } cases[] = {
        {{0, 90, 0}, engine::kVectorForward, engine::kVectorRight},
        {{-90, 0, 0}, engine::kVectorForward, engine::kVectorUp},
        {{0, 0, 90}, engine::kVectorRight, engine::kVectorUp},
        // Roll first: right turns up, which yaw leaves alone (yaw first would give back).
        {{0, 90, 90}, engine::kVectorRight, engine::kVectorUp},
        // Roll before pitch: right turns up, then pitch tips up to forward.
        {{90, 0, 90}, engine::kVectorRight, engine::kVectorForward},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "euler (" << c.euler.x << ", " << c.euler.y << ", " << c.euler.z << ")");
        EXPECT_TRUE(ApproxEqual(QuatFromEuler(c.euler) * c.v, c.rotated));
    }
}

TEST(MathRotation, AngleAxis) {
    EXPECT_TRUE(ApproxEqual(engine::AngleAxis(90, {0, 5, 0}), QuatFromEuler({0, 90, 0})));
    EXPECT_TRUE(ApproxEqual(engine::AngleAxis(-30, engine::kVectorRight), QuatFromEuler({-30, 0, 0})));
    EXPECT_TRUE(ApproxEqual(engine::AngleAxis(45, glm::vec3(0)), glm::quat(1, 0, 0, 0)));
}

TEST(MathRotation, LookRotationTable) {
    const glm::vec3 up = engine::kVectorUp;
    struct Case {
        glm::vec3 forward, up, euler;
    } cases[] = {
        {{0, 0, 1}, up, {0, 0, 0}},
        {{3, 0, 0}, up, {0, 90, 0}},
        {{0, 0, -1}, up, {0, 180, 0}},
        {{1, 1, 0}, up, {-45, 90, 0}},
        {{0, 0, 1}, {1, 1, 0}, {0, 0, -45}},
        // No direction at all: no turn.
        {{0, 0, 0}, up, {0, 0, 0}},
        // Forward along up, or no up: the shortest turn from +z.
        {{0, 2, 0}, up, {-90, 0, 0}},
        {{0, -1, 0}, up, {90, 0, 0}},
        {{1, 0, 0}, {0, 0, 0}, {0, 90, 0}},
        {{0, 0, -1}, {0, 0, 1}, {0, 180, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "forward (" << c.forward.x << ", " << c.forward.y << ", " << c.forward.z
                                          << ") up (" << c.up.x << ", " << c.up.y << ", " << c.up.z << ")");
        glm::quat q = engine::LookRotation(c.forward, c.up);
        EXPECT_NEAR(glm::length(q), 1.0f, 1e-5f);
        EXPECT_TRUE(ApproxEqual(q, QuatFromEuler(c.euler)));
    }
}

TEST(MathRotation, ApproximateEqualityAtTheTolerance) {
    const glm::vec3 p{3, -2, 7};
    EXPECT_TRUE(ApproxEqual(p, p + glm::vec3(0.9e-5f, 0, 0)));
    EXPECT_FALSE(ApproxEqual(p, p + glm::vec3(0, 1.1e-5f, 0)));

    // Rotations: within about 0.16 degrees, and q equals -q.
    const glm::quat q = QuatFromEuler({10, 20, 30});
    EXPECT_TRUE(ApproxEqual(q, engine::AngleAxis(0.15f, {1, 2, 3}) * q));
    EXPECT_FALSE(ApproxEqual(q, engine::AngleAxis(0.17f, {1, 2, 3}) * q));
    EXPECT_TRUE(ApproxEqual(q, -q));
}

TEST(MathRotation, ZeroVectorsStayZero) {
    EXPECT_EQ(engine::Normalized(glm::vec3(0, 9e-6f, 0)), glm::vec3(0));
    EXPECT_TRUE(ApproxEqual(engine::Normalized({0, 0, -4}), {0, 0, -1}));
    struct Case {
        glm::vec3 a, b;
        float degrees;
    } cases[] = {
        {{1, 0, 0}, {0, 2, 0}, 90}, {{1, 0, 0}, {-1, 0, 0}, 180}, {{1, 1, 0}, {1, 1, 0}, 0}, {{0, 0, 0}, {1, 0, 0}, 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(engine::Angle(c.a, c.b), c.degrees, 1e-3f) << c.degrees;
}

}  // namespace
