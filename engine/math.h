// Math conventions and helpers shared by every layer.
//
// Vectors and rotations are glm (glm::vec2/3/4, glm::quat), floats everywhere in the scene and the UI.
// The coordinate system is left-handed with y up, +z forward and +x right. Public APIs take and give
// angles in degrees. Rounding of halves goes to even through RoundHalfEven (never std::round), and every
// float-to-int conversion of a value that may be NaN or infinite goes through ToIntGuarded.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <cstdint>
#include <limits>

namespace engine {

inline constexpr glm::vec3 kVectorRight{1.0f, 0.0f, 0.0f};
inline constexpr glm::vec3 kVectorUp{0.0f, 1.0f, 0.0f};
inline constexpr glm::vec3 kVectorForward{0.0f, 0.0f, 1.0f};

// Rounds to the nearest integer value, halves to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2). Relies on the
// default rounding mode, which nothing in the program changes.
inline float RoundHalfEven(float v) { return std::nearbyint(v); }
inline double RoundHalfEven(double v) { return std::nearbyint(v); }

// Float to int without undefined behaviour: NaN gives `nanValue`, values beyond the int range (and the
// infinities) saturate to the range's ends. Fractions are truncated toward zero.
inline int32_t ToIntGuarded(double v, int32_t nanValue = 0) {
    if (std::isnan(v)) return nanValue;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Round (halves to even) then convert, guarded.
inline int32_t RoundToInt(double v) { return ToIntGuarded(RoundHalfEven(v)); }

// Float comparison with a tolerance relative to the operands' size.
inline bool Approximately(float a, float b) {
    float scale = std::fmax(std::fabs(a), std::fabs(b));
    return std::fabs(b - a) < std::fmax(1e-6f * scale, std::numeric_limits<float>::epsilon() * 8.0f);
}

// The usual approximate vector equality: the squared distance is below 1e-10 (distance below 1e-5).
inline bool ApproxEqual(const glm::vec2& a, const glm::vec2& b) {
    glm::vec2 d = a - b;
    return glm::dot(d, d) < 1e-10f;
}
inline bool ApproxEqual(const glm::vec3& a, const glm::vec3& b) {
    glm::vec3 d = a - b;
    return glm::dot(d, d) < 1e-10f;
}
inline bool ApproxEqual(const glm::vec4& a, const glm::vec4& b) {
    glm::vec4 d = a - b;
    return glm::dot(d, d) < 1e-10f;
}

inline float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Every component finite (no NaN, no infinity).
inline bool Finite(const glm::vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }
inline bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Damped smoothing toward `target` (critically damped spring approximation). `velocity` carries the
// state from call to call. The result never overshoots the target. smoothTime is clamped to 0.0001.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime,
                 float maxSpeed = std::numeric_limits<float>::infinity());
glm::vec2 SmoothDamp(const glm::vec2& current, const glm::vec2& target, glm::vec2& velocity, float smoothTime,
                     float deltaTime, float maxSpeed = std::numeric_limits<float>::infinity());
glm::vec3 SmoothDamp(const glm::vec3& current, const glm::vec3& target, glm::vec3& velocity, float smoothTime,
                     float deltaTime, float maxSpeed = std::numeric_limits<float>::infinity());

// Euler angles in degrees, applied z first, then x, then y (roll, pitch, yaw).
glm::quat QuatFromEuler(const glm::vec3& degrees);
// Inverse of QuatFromEuler; each angle in [0, 360). x comes back in [0, 90] or [270, 360); a rotation
// reached with a pitch beyond 90 reads back with yaw and roll turned by 180 (120, 0, 0 -> 60, 180, 180).
// At a pitch of +-90 (gimbal lock) yaw and roll turn about the same axis; the whole turn is given to
// yaw and roll reads 0.
glm::vec3 EulerFromQuat(const glm::quat& q);

// A rotation of `degrees` about `axis` (any length). A zero axis gives the identity.
glm::quat AngleAxis(float degrees, const glm::vec3& axis);

// The rotation whose forward (+z) is `forward` and whose up lies in the plane of `forward` and `up`.
// A zero forward gives the identity. When `up` is zero or parallel to `forward` there is no such
// plane: the result is then the shortest turn from +z to `forward` (looking straight up is a pitch of
// -90 with no yaw).
glm::quat LookRotation(const glm::vec3& forward, const glm::vec3& up = kVectorUp);

// The vector scaled to length 1; shorter than 1e-5 it becomes zero (never NaN).
glm::vec3 Normalized(const glm::vec3& v);

// The unsigned angle between two directions in degrees, [0, 180]; 0 when either is shorter than 1e-5.
float Angle(const glm::vec3& from, const glm::vec3& to);

// Two rotations are approximately equal when they turn by less than about 0.16 degrees apart:
// |dot(a, b)| > 1 - 1e-6. q and -q are the same rotation.
inline bool ApproxEqual(const glm::quat& a, const glm::quat& b) {
    return std::fabs(glm::dot(a, b)) > 1.0f - 1e-6f;
}

// An axis-aligned rectangle: position of its minimum corner and its size.
struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    float xMin() const { return x; }
    float yMin() const { return y; }
    float xMax() const { return x + width; }
    float yMax() const { return y + height; }
    glm::vec2 min() const { return {x, y}; }
    glm::vec2 max() const { return {x + width, y + height}; }
    glm::vec2 position() const { return {x, y}; }
    glm::vec2 size() const { return {width, height}; }
    glm::vec2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    bool Contains(const glm::vec2& p) const { return p.x >= xMin() && p.x < xMax() && p.y >= yMin() && p.y < yMax(); }
    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace engine
