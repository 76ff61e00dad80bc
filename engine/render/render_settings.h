// The scene's render settings: fog and ambient light, one set for the whole process (the scripts
// change them as the player moves between areas; nothing resets them on a scene load).
//
//   engine::RenderSettings::SetFog(true);
//   engine::RenderSettings::SetFogMode(engine::FogMode::Linear);
//   engine::RenderSettings::SetFogColor({0.5f, 0.5f, 0.5f, 1});
//   engine::RenderSettings::SetFogStartDistance(10);
//   engine::RenderSettings::SetFogEndDistance(40);
//
// Fog applies to the shaders that take it (ShaderDesc::fog: the unlit scene shaders and the
// character shader), in every camera, by view depth z (world units in front of the camera). The share
// f of a surface's own colour that is kept, 0..1:
//   Linear              (end - z) / (end - start); with end <= start, 1 before end and 0 from it
//   Exponential         exp(-density * z)
//   ExponentialSquared  exp(-(density * z)^2)
// and the drawn colour is fog colour + (colour - fog colour) * f (rgb; alpha is the surface's).
// f is computed per vertex and interpolated across each triangle. Overlay items and UI shaders never
// take fog. The ambient light is kept for the scene code; the renderer draws unlit and does not use it.
#pragma once

#include "engine/color.h"

#include <cstdint>

namespace engine {

// The numbers are the scripts' values.
enum class FogMode : uint8_t { Linear = 1, Exponential = 2, ExponentialSquared = 3 };

class RenderSettings {
public:
    RenderSettings() = delete;

    // Default off.
    static bool fog();
    static void SetFog(bool on);
    // Default Linear.
    static FogMode fogMode();
    static void SetFogMode(FogMode mode);
    // True for 1, 2 and 3, the values FogMode has.
    static bool IsFogMode(int value) { return value >= 1 && value <= 3; }
    // Default opaque grey (0.5, 0.5, 0.5, 1).
    static Color fogColor();
    static void SetFogColor(const Color& color);
    // Defaults 0 and 300 (linear fog).
    static float fogStartDistance();
    static void SetFogStartDistance(float distance);
    static float fogEndDistance();
    static void SetFogEndDistance(float distance);
    // Default 0.01 (exponential fogs).
    static float fogDensity();
    static void SetFogDensity(float density);
    // Default (0.2, 0.2, 0.2, 1).
    static Color ambientLight();
    static void SetAmbientLight(const Color& color);

    // The share of a surface's colour kept at view depth z with the current settings (1 with fog off).
    // A NaN result gives 1 (a NaN depth or setting draws no fog rather than a broken colour).
    static float FogFactor(float z);

    static void ResetForTests();
};

}  // namespace engine
