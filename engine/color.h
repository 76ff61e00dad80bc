#pragma once
// Colours: Color (four floats, 0..1 for displayable colours, HDR values allowed) and Color32 (four
// bytes). Float to byte conversion rounds to the nearest step (0.5/255 rounds up) after clamping to
// 0..1, so a byte colour survives a round trip through floats unchanged; NaN converts to 0.
//
//   engine::Color c{1.0f, 0.5f, 0.0f, 1.0f};
//   engine::Color32 b = engine::ToColor32(c);      // {255, 128, 0, 255}
//   engine::Color back = engine::ToColor(b);       // 128/255 for green

#include <cmath>
#include <cstdint>

#include <glm/vec4.hpp>

namespace engine {

struct Color {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;

    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
    explicit constexpr Color(const glm::vec4& v) : r(v.x), g(v.y), b(v.z), a(v.w) {}
    constexpr glm::vec4 vec() const { return {r, g, b, a}; }

    static constexpr Color white() { return {1.0f, 1.0f, 1.0f, 1.0f}; }
    static constexpr Color black() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
    static constexpr Color clear() { return {0.0f, 0.0f, 0.0f, 0.0f}; }

    friend constexpr Color operator*(const Color& x, const Color& y) {
        return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a};
    }
    friend constexpr Color operator*(const Color& x, float s) { return {x.r * s, x.g * s, x.b * s, x.a * s}; }
    friend constexpr Color operator+(const Color& x, const Color& y) {
        return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a};
    }
    friend constexpr bool operator==(const Color&, const Color&) = default;
};

struct Color32 {
    uint8_t r = 0, g = 0, b = 0, a = 0;

    constexpr Color32() = default;
    constexpr Color32(uint8_t r_, uint8_t g_, uint8_t b_, uint8_t a_ = 255) : r(r_), g(g_), b(b_), a(a_) {}
    static constexpr Color32 white() { return {255, 255, 255, 255}; }

    friend constexpr bool operator==(const Color32&, const Color32&) = default;
};

// One channel, float to byte: clamped to 0..1, then rounded to the nearest of the 256 steps.
inline uint8_t ToByte(float v) {
    if (!(v > 0.0f)) return 0;  // NaN and negatives
    if (v >= 1.0f) return 255;
    return static_cast<uint8_t>(v * 255.0f + 0.5f);
}
inline constexpr float FromByte(uint8_t v) { return static_cast<float>(v) / 255.0f; }

inline Color32 ToColor32(const Color& c) { return {ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)}; }
inline constexpr Color ToColor(const Color32& c) { return {FromByte(c.r), FromByte(c.g), FromByte(c.b), FromByte(c.a)}; }

// Linear interpolation, t clamped to 0..1.
inline Color Lerp(const Color& a, const Color& b, float t) {
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

}  // namespace engine
