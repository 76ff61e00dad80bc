/*
 * Keeps one process-wide set of fog and ambient values and works out, from a view depth, how much
 * of a surface's own colour the fog leaves. The setters store what they are given without checking
 * it, so odd ranges and results are dealt with in FogFactor. Each call reads the current settings,
 * so a change applies from the next call on.
 */
#include "engine/render/render_settings.h"

#include "engine/math.h"

#include <cmath>

namespace engine {

namespace {

struct Settings {
    bool fog = false;
    FogMode mode = FogMode::Linear;
    Color fogColor{0.5f, 0.5f, 0.5f, 1.0f};
    float start = 0.0f;
    float end = 300.0f;
    float density = 0.01f;
    Color ambient{0.2f, 0.2f, 0.2f, 1.0f};
};

// Built on first use, so the defaults are in place whichever function is called first.
Settings& S() {
    static Settings settings;
    return settings;
}

}  // namespace

bool RenderSettings::fog() { return S().fog; }
void RenderSettings::SetFog(bool on) { S().fog = on; }
FogMode RenderSettings::fogMode() { return S().mode; }
void RenderSettings::SetFogMode(FogMode mode) { S().mode = mode; }
Color RenderSettings::fogColor() { return S().fogColor; }
void RenderSettings::SetFogColor(const Color& color) { S().fogColor = color; }
float RenderSettings::fogStartDistance() { return S().start; }
void RenderSettings::SetFogStartDistance(float distance) { S().start = distance; }
float RenderSettings::fogEndDistance() { return S().end; }
void RenderSettings::SetFogEndDistance(float distance) { S().end = distance; }
float RenderSettings::fogDensity() { return S().density; }
void RenderSettings::SetFogDensity(float density) { S().density = density; }
Color RenderSettings::ambientLight() { return S().ambient; }
void RenderSettings::SetAmbientLight(const Color& color) { S().ambient = color; }

float RenderSettings::FogFactor(float z) {
    const Settings& s = S();
    if (!s.fog) return 1.0f;
    // Stays 1, which means no fog, for a mode value that matches none of the cases.
    float f = 1.0f;
    switch (s.mode) {
    case FogMode::Linear:
        // With the default 0 to 300, depth 75 keeps (300 - 75) / 300 = 0.75. The test keeps the
        // divisor above zero; an empty or reversed range becomes a hard step at end.
        if (s.end > s.start) f = (s.end - z) / (s.end - s.start);
        else f = z < s.end ? 1.0f : 0.0f;
        break;
    case FogMode::Exponential: f = std::exp(-s.density * z); break;
    case FogMode::ExponentialSquared: {
        const float d = s.density * z;
        f = std::exp(-d * d);
        break;
    }
    }
    // The formulas can leave 0..1: with the default range, depth 350 gives about -0.17 and a
    // negative depth gives more than 1.
    return std::isnan(f) ? 1.0f : Clamp01(f);
}

void RenderSettings::ResetForTests() { S() = Settings{}; }

}  // namespace engine
