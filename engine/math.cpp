#include "engine/math.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// Advances one axis; returns the new value. `limit` is the largest distance the target may be away.
float SmoothAxis(float current, float target, float& velocity, float omega, float dt, float limit) {
    float x = omega * dt;
    float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float original = target;
    float change = std::clamp(current - target, -limit, limit);
    target = current - change;
    float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * e;
    float out = target + (change + temp) * e;
    // Never step past the target: arriving there stops the motion.
    if ((original - current > 0.0f) == (out > original)) {
        out = original;
        velocity = dt > 0.0f ? (out - original) / dt : 0.0f;
    }
    return out;
}
}  // namespace

float SmoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime, float maxSpeed) {
    smoothTime = std::max(0.0001f, smoothTime);
    float omega = 2.0f / smoothTime;
    return SmoothAxis(current, target, velocity, omega, deltaTime, maxSpeed * smoothTime);
}

glm::vec2 SmoothDamp(const glm::vec2& current, const glm::vec2& target, glm::vec2& velocity, float smoothTime,
                     float deltaTime, float maxSpeed) {
    return {SmoothDamp(current.x, target.x, velocity.x, smoothTime, deltaTime, maxSpeed),
            SmoothDamp(current.y, target.y, velocity.y, smoothTime, deltaTime, maxSpeed)};
}

glm::vec3 SmoothDamp(const glm::vec3& current, const glm::vec3& target, glm::vec3& velocity, float smoothTime,
                     float deltaTime, float maxSpeed) {
    return {SmoothDamp(current.x, target.x, velocity.x, smoothTime, deltaTime, maxSpeed),
            SmoothDamp(current.y, target.y, velocity.y, smoothTime, deltaTime, maxSpeed),
            SmoothDamp(current.z, target.z, velocity.z, smoothTime, deltaTime, maxSpeed)};
}

glm::quat QuatFromEuler(const glm::vec3& degrees) {
    glm::vec3 r = glm::radians(degrees);
    return glm::angleAxis(r.y, kVectorUp) * glm::angleAxis(r.x, kVectorRight) * glm::angleAxis(r.z, kVectorForward);
}

glm::vec3 EulerFromQuat(const glm::quat& q) {
    glm::mat3 m = glm::mat3_cast(glm::normalize(q));
    // m[col][row]; the rotation is Ry * Rx * Rz, so row 1 holds (cos x sin z, cos x cos z, -sin x) and
    // column 2 holds (cos x sin y, -sin x, cos x cos y).
    float sx = -m[2][1];
    float cx = std::sqrt(m[0][1] * m[0][1] + m[1][1] * m[1][1]);
    // atan2 keeps x exact near +-90 where asin of a rounded sine loses most of its digits.
    float x = std::atan2(sx, cx);
    float y, z;
    if (cx > 1e-6f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        // Gimbal lock: with z = 0 column 0 is (cos y, 0, -sin y).
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0.0f;
    }
    auto wrap = [](float rad) {
        float d = glm::degrees(rad);
        d = std::fmod(d, 360.0f);
        if (d < 0.0f) d += 360.0f;
        // A tiny negative angle rounds to 360 when moved up; -0 reads as 0.
        if (d >= 360.0f) d -= 360.0f;
        return d + 0.0f;
    };
    return {wrap(x), wrap(y), wrap(z)};
}

glm::quat AngleAxis(float degrees, const glm::vec3& axis) {
    float len = glm::length(axis);
    if (!(len > 0.0f)) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    return glm::angleAxis(glm::radians(degrees), axis / len);
}

glm::vec3 Normalized(const glm::vec3& v) {
    float len = glm::length(v);
    if (!(len > 1e-5f)) return glm::vec3(0.0f);
    return v / len;
}

float Angle(const glm::vec3& from, const glm::vec3& to) {
    glm::vec3 a = Normalized(from), b = Normalized(to);
    if (a == glm::vec3(0.0f) || b == glm::vec3(0.0f)) return 0.0f;
    // atan2 of sine and cosine: acos of a dot product just under 1 is off by hundredths of a degree.
    return glm::degrees(std::atan2(glm::length(glm::cross(a, b)), glm::dot(a, b)));
}

glm::quat LookRotation(const glm::vec3& forward, const glm::vec3& up) {
    glm::vec3 f = Normalized(forward);
    if (f == glm::vec3(0.0f)) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    // Left-handed: right = up x forward, and the basis (right, up, forward) is the rotation's columns.
    glm::vec3 r = glm::cross(up, f);
    float rl = glm::length(r);
    if (!(rl > 1e-6f * std::fmax(glm::length(up), 1.0f))) {
        float d = glm::dot(kVectorForward, f);
        if (d < -0.999999f) return glm::quat(0.0f, 0.0f, 1.0f, 0.0f);  // straight back: a half turn of yaw
        // Shortest arc: half the angle between +z and f about their common normal.
        glm::vec3 axis = glm::cross(kVectorForward, f);
        return glm::normalize(glm::quat(1.0f + d, axis.x, axis.y, axis.z));
    }
    r /= rl;
    glm::vec3 u = glm::cross(f, r);
    return glm::normalize(glm::quat_cast(glm::mat3(r, u, f)));
}

}  // namespace engine
