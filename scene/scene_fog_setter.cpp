/*
 * Mixes linear fog and a role ambient colour from two stored settings and writes the fog to the
 * engine's render settings. The transition setters and SetTransientAmbientColor only fill static
 * fields, so they have to run before the SetWeight that should use them. The ambient is not
 * written to the render settings: it stays in ambientColor, and SetWeight and SetAmbientColor then
 * call HighlightSourceMgr. FogSetter is a separate route that sets the engine's fog directly and
 * leaves those fields alone.
 */
#include "scene/scene_fog_setter.h"

#include <cmath>
#include <string>

#include "core/clogger.h"
#include "core/color_util.h"
#include "engine/render/render_settings.h"
#include "scene/highlight_source.h"

namespace Framework {

namespace {

float Weight(float w) {
    // Tested first because NaN fails both comparisons below and would be returned unchanged.
    if (std::isnan(w)) return 0.0f;
    return w < 0.0f ? 0.0f : (w > 1.0f ? 1.0f : w);
}

float Blend(float a, float b, float t) { return a + (b - a) * t; }

engine::Color FogColorOf(std::string_view text) {
    return text.empty() ? engine::Color::clear() : ColorUtil::ParseColor(text);
}

engine::Color AmbientOf(std::string_view text) {
    return text.empty() ? engine::Color::white() : ColorUtil::ParseColor(text);
}

}  // namespace

void SceneFogSetter::SetTransitionLeftFog(std::string_view fogColor, float startDist, float endDist,
                                          std::string_view roleAmbient) {
    color1 = FogColorOf(fogColor);
    startDist1 = startDist;
    endDist1 = endDist;
    ambientColor1 = AmbientOf(roleAmbient);
}

void SceneFogSetter::SetTransitionRightFog(std::string_view fogColor, float startDist, float endDist,
                                           std::string_view roleAmbient) {
    color2 = FogColorOf(fogColor);
    startDist2 = startDist;
    endDist2 = endDist;
    ambientColor2 = AmbientOf(roleAmbient);
}

void SceneFogSetter::SetWeight(float weight) {
    const float w = Weight(weight);
    // Blended whether or not a fog setting is present, so a pair of ambients works without any
    // fog.
    ambientColor = engine::Lerp(ambientColor1, ambientColor2, w);
    // A setting that stands alone applies in full at any weight: left 10 to 30 against right 0 to
    // 0 stays 10 to 30 even at weight 1.
    const bool left = startDist1 != endDist1;
    const bool right = startDist2 != endDist2;
    if (left && right) {
        tempColor = engine::Lerp(color1, color2, w);
        // With starts 10 and 20, ends 30 and 50 and weight 0.25, the fog runs from 12.5 to 35.
        SetFog(tempColor, Blend(startDist1, startDist2, w), Blend(endDist1, endDist2, w));
    } else if (left) {
        SetFog(color1, startDist1, endDist1);
    } else if (right) {
        SetFog(color2, startDist2, endDist2);
    }
    HighlightSourceMgr::Instance().UpdateAmbientWhenNoLight();
}

void SceneFogSetter::SetTransientAmbientColor(std::string_view roleAmbient1, std::string_view roleAmbient2) {
    ambientColor1 = AmbientOf(roleAmbient1);
    ambientColor2 = AmbientOf(roleAmbient2);
}

void SceneFogSetter::SetAmbientColor(std::string_view roleAmbient) {
    ambientColor = AmbientOf(roleAmbient);
    // Called after the assignment, so that the manager works with the new ambient.
    HighlightSourceMgr::Instance().UpdateAmbientWhenNoLight();
}

void SceneFogSetter::CloseFog() { engine::RenderSettings::SetFog(false); }

void SceneFogSetter::SetFog(const engine::Color& color, float startDist, float endDist) {
    engine::RenderSettings::SetFog(true);
    engine::RenderSettings::SetFogMode(engine::FogMode::Linear);
    engine::RenderSettings::SetFogColor(color);
    engine::RenderSettings::SetFogStartDistance(startDist);
    engine::RenderSettings::SetFogEndDistance(endDist);
}

void SceneFogSetter::SetFogWithStr(std::string_view colorStr, float startDist, float endDist,
                                   std::string_view roleAmbient) {
    SetFog(ColorUtil::ParseColor(colorStr), startDist, endDist);
    SetAmbientColor(roleAmbient);
}

void SceneFogSetter::ResetForTests() {
    ambientColor1 = ambientColor2 = ambientColor = tempColor = color1 = color2 = engine::Color::clear();
    startDist1 = startDist2 = endDist1 = endDist2 = 0.0f;
}

void FogSetter::SetFog(int mode, std::string_view colorStr, float param1, float param2) {
    // Also guards the cast to FogMode further down, which only modes known to the engine reach.
    if (mode <= 0 || !engine::RenderSettings::IsFogMode(mode)) {
        if (mode > 0) CLogger::LogWarn("FogSetter.SetFog: unknown fog mode " + std::to_string(mode) + "; fog off");
        engine::RenderSettings::SetFog(false);
        return;
    }
    engine::RenderSettings::SetFog(true);
    engine::RenderSettings::SetFogMode(static_cast<engine::FogMode>(mode));
    if (mode == 1) {
        engine::RenderSettings::SetFogStartDistance(param1);
        engine::RenderSettings::SetFogEndDistance(param2);
    } else {
        engine::RenderSettings::SetFogDensity(param1);
    }
    engine::Color color;
    // A text that does not parse leaves the engine's previous fog colour, whereas SetFogWithStr
    // would set transparent black.
    if (ColorUtil::TryParseHtmlColor(colorStr, color)) engine::RenderSettings::SetFogColor(color);
}

}  // namespace Framework
