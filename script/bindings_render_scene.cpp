// Script exports of the scene's render objects: lights, the fog and ambient render settings, shader
// property ids and global keywords, and material property blocks.
//
//   local light = obj:GetComponent("Engine.Light")
//   light.type = Engine.LightType.Directional
//   Engine.RenderSettings.fog = true
//   Engine.RenderSettings.fogMode = Engine.FogMode.Linear      -- 1, 2 or 3; anything else is an error
//   local id = Engine.Shader.PropertyToID("_MainColor")
//   local block = Engine.MaterialPropertyBlock.New()
//   block:SetColor(id, Color.New(1, 1, 1, 0.5))                -- by id or by name
//   Engine.Shader.EnableKeyword("HIGHLIGHT_ON")
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/render_settings.h"
#include "engine/render/shader.h"
#include "script/class.h"
#include "script/value_types.h"

namespace script {

namespace {

using engine::Color;
using engine::Light;
using engine::MaterialPropertyBlock;
using engine::RenderSettings;
using engine::Shader;
using Block = MaterialPropertyBlock;

int CheckedLightType(int type) {
    if (type < 0 || type > 2) throw std::invalid_argument("Light.type must be 0 (spot), 1 (directional) or 2 (point), not " + std::to_string(type));
    return type;
}

// The same guard for the fog mode, except that RenderSettings::IsFogMode decides which numbers
// pass. Only the message spells them out, so it has to be kept in step with that test by hand.
int CheckedFogMode(int mode) {
    if (!RenderSettings::IsFogMode(mode)) {
        throw std::invalid_argument("RenderSettings.fogMode must be 1 (linear), 2 (exponential) or 3 (exponential squared), not " +
                                    std::to_string(mode));
    }
    return mode;
}

}  // namespace

// The render settings and the shader functions are reached through static calls and the lambdas
// capture nothing, so what a script sets there is not tied to the LuaState passed in. Lights and
// property blocks are objects, and their members act on the one they are called on.
void BindRenderScene(LuaState& state) {
    // These numbers must equal those of engine::LightType: the getter and setter of Light.type
    // cast straight between int and the enum, so a mismatch would pick another type without an
    // error.
    state.ExportEnum<int>("Engine.LightType", {{"Spot", 0}, {"Directional", 1}, {"Point", 2}});
    Class<Light>(state, "Engine.Light")
        .Base<engine::Behaviour>()
        .Property("type", [](Light& l) { return static_cast<int>(l.type()); },
                  [](Light& l, int t) { l.SetType(static_cast<engine::LightType>(CheckedLightType(t))); })
        .Property("color", [](Light& l) { return l.color(); }, [](Light& l, Color c) { l.SetColor(c); })
        .Property("intensity", &Light::intensity, &Light::SetIntensity);

    // Counts from 1, unlike the light types, and has to match engine::FogMode for the same reason:
    // fogMode is cast both ways.
    state.ExportEnum<int>("Engine.FogMode", {{"Linear", 1}, {"Exponential", 2}, {"ExponentialSquared", 3}});
    // Only fogMode is checked here, because it is the one setting turned from a number into an
    // enum; the colours, distances and density go on to RenderSettings as given. The colour
    // getters return copies, so a script changes a colour by assigning a whole new one.
    StaticClass(state, "Engine.RenderSettings")
        .StaticProperty("fog", [] { return RenderSettings::fog(); }, [](bool on) { RenderSettings::SetFog(on); })
        .StaticProperty("fogMode", [] { return static_cast<int>(RenderSettings::fogMode()); },
                        [](int m) { RenderSettings::SetFogMode(static_cast<engine::FogMode>(CheckedFogMode(m))); })
        .StaticProperty("fogColor", [] { return RenderSettings::fogColor(); },
                        [](Color c) { RenderSettings::SetFogColor(c); })
        .StaticProperty("fogStartDistance", [] { return RenderSettings::fogStartDistance(); },
                        [](float d) { RenderSettings::SetFogStartDistance(d); })
        .StaticProperty("fogEndDistance", [] { return RenderSettings::fogEndDistance(); },
                        [](float d) { RenderSettings::SetFogEndDistance(d); })
        .StaticProperty("fogDensity", [] { return RenderSettings::fogDensity(); },
                        [](float d) { RenderSettings::SetFogDensity(d); })
        .StaticProperty("ambientLight", [] { return RenderSettings::ambientLight(); },
                        [](Color c) { RenderSettings::SetAmbientLight(c); });

    // PropertyToID gives the number that the int overloads of the property block below accept, so
    // a script can look a name up once and reuse the id. The block's GetFloat and GetVector by
    // name go through the same lookup. The keyword calls take no object, whereas those of
    // Engine.Material act on one material.
    StaticClass(state, "Engine.Shader")
        .Static("PropertyToID", [](std::string_view name) { return Shader::PropertyToID(name); })
        .Static("EnableKeyword", [](std::string_view k) { Shader::EnableKeyword(k); })
        .Static("DisableKeyword", [](std::string_view k) { Shader::DisableKeyword(k); })
        .Static("IsKeywordEnabled", [](std::string_view k) { return Shader::IsKeywordEnabled(k); });

    // By id (a number from Shader.PropertyToID) or by name.
    Class<Block>(state, "Engine.MaterialPropertyBlock")
        .Constructor<>()
        .Method("SetFloat", [](Block& b, int id, float v) { b.SetFloat(id, v); })
        .Method("SetFloat", [](Block& b, std::string_view name, float v) { b.SetFloat(name, v); })
        .Method("SetColor", [](Block& b, int id, Color c) { b.SetColor(id, c); })
        .Method("SetColor", [](Block& b, std::string_view name, Color c) { b.SetColor(name, c); })
        .Method("SetVector", [](Block& b, int id, glm::vec4 v) { b.SetVector(id, v); })
        .Method("SetVector", [](Block& b, std::string_view name, glm::vec4 v) { b.SetVector(name, v); })
        .Method("GetFloat", [](Block& b, int id) { return b.GetFloat(id); })
        .Method("GetFloat", [](Block& b, std::string_view name) { return b.GetFloat(Shader::PropertyToID(name)); })
        .Method("GetColor", [](Block& b, int id) { return b.GetColor(id); })
        .Method("GetColor", [](Block& b, std::string_view name) { return b.GetColor(name); })
        .Method("GetVector", [](Block& b, int id) { return b.GetVector(id); })
        .Method("GetVector", [](Block& b, std::string_view name) { return b.GetVector(Shader::PropertyToID(name)); })
        .Property("isEmpty", [](Block& b) { return b.isEmpty(); })
        .Method("Clear", [](Block& b) { b.Clear(); });
}

}  // namespace script
