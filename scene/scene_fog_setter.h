#pragma once
// Scene fog and the main character's ambient colour, set by the scripts.
//
//   SceneFogSetter::SetTransitionLeftFog("#000000", 10, 30, "#FFFFFF");   // the area behind
//   SceneFogSetter::SetTransitionRightFog("#FFFFFF", 20, 50, "#808080");  // the area ahead
//   SceneFogSetter::SetWeight(0.5f);     // linear fog (0.5, 0.5, 0.5), start 15, end 40
//   FogSetter::SetFog(2, "#8899AA", 0.02f, 0);                             // exponential, density 0.02
//
// A setting (left or right) counts as present when its start and end distances differ. Colour texts
// are HTML colours (core/color_util.h); a text that does not parse reads as transparent black
// (0, 0, 0, 0), and an empty or missing one as the documented default: transparent black for a fog
// colour of the transition settings, white for a role ambient. Every blend clamps its weight to 0..1
// (a NaN weight counts as 0). All of it runs on the main thread; the fog itself lives in
// engine::RenderSettings.

#include <string_view>

#include "engine/color.h"

namespace Framework {

class SceneFogSetter {
public:
    SceneFogSetter() = delete;

    // The role ambients of the left and right settings.
    static inline engine::Color ambientColor1;
    static inline engine::Color ambientColor2;
    // The role ambient in force (the highlight manager blends toward it).
    static inline engine::Color ambientColor;
    static inline engine::Color tempColor;
    // Fog colours and distances of the left and right settings.
    static inline engine::Color color1;
    static inline engine::Color color2;
    static inline float startDist1 = 0.0f;
    static inline float startDist2 = 0.0f;
    static inline float endDist1 = 0.0f;
    static inline float endDist2 = 0.0f;

    // Store a setting; the engine's fog is not touched.
    static void SetTransitionLeftFog(std::string_view fogColor, float startDist, float endDist, std::string_view roleAmbient);
    static void SetTransitionRightFog(std::string_view fogColor, float startDist, float endDist, std::string_view roleAmbient);
    // Blends the ambient, applies the fog of the settings that are present (blended when both are,
    // unchanged when neither is) and lets the highlight manager push the ambient.
    static void SetWeight(float weight);
    // Both role ambients (white for an empty text); nothing is pushed.
    static void SetTransientAmbientColor(std::string_view roleAmbient1, std::string_view roleAmbient2);
    static void SetAmbientColor(std::string_view roleAmbient);
    static void CloseFog();
    // Linear fog on, with that colour and those distances.
    static void SetFog(const engine::Color& color, float startDist, float endDist);
    // Linear fog with the parsed colour (an empty text gives transparent black: it is not a default),
    // then the ambient as SetAmbientColor.
    static void SetFogWithStr(std::string_view colorStr, float startDist, float endDist, std::string_view roleAmbient);

    // Everything back to zero (colours (0, 0, 0, 0)).
    static void ResetForTests();
};

class FogSetter {
public:
    FogSetter() = delete;

    // mode 0 or less, or above 3: fog off (an unknown mode is logged as a warning). 1 linear (start
    // param1, end param2), 2 exponential, 3 exponential squared (density param1). The colour is set
    // only when the text parses.
    static void SetFog(int mode, std::string_view colorStr, float param1, float param2);
};

}  // namespace Framework
