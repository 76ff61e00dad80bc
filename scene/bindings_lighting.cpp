// Script exports of the scene's fog, highlight sources, stage light and planar shadows.
//
//   Framework.SceneFogSetter.SetTransitionLeftFog("#000000", 10, 30, "#FFFFFF")
//   Framework.SceneFogSetter.SetWeight(0.5)
//   Framework.FogSetter.SetFog(1, "#808080", 10, 40)
//   Framework.HighlightSourceMgr.Instance:SetFocus(x, y, z, false)
//   local dir, pitch = Framework.SceneStageLight.GetCurrentLightDir(dir, pitch)   -- both come back
//
// Colour texts may be nil, which reads as the empty text.
#include <memory>
#include <optional>
#include <string_view>

#include "scene/highlight_source.h"
#include "scene/planar_shadow_caster.h"
#include "scene/scene_fog_setter.h"
#include "script/class.h"
#include "script/value_types.h"

namespace {

using Framework::FogSetter;
using Framework::HighlightSource;
using Framework::HighlightSourceMgr;
using Framework::PlanarShadowCaster;
using Framework::SceneFogSetter;
using Framework::SceneStageLight;
using Text = std::optional<std::string_view>;

// Copies nothing: the returned view points at the characters behind the argument and is valid only
// while they live. A setter that wants to keep the text has to take its own copy. Every Text
// parameter in this file passes through here before it reaches a setter.
std::string_view Or(const Text& t) { return t ? *t : std::string_view(); }

void BindFog(script::LuaState& state) {
    // A static class, so scripts call these functions without an object. SetFog expects a colour
    // value, SetFogWithStr a colour text plus a second text for the ambient colour. Assigning
    // ambientColor writes the static member itself and does not run SetAmbientColor.
    script::StaticClass(state, "Framework.SceneFogSetter")
        .Static("SetTransitionLeftFog", [](Text fogColor, float start, float end, Text roleAmbient) {
            SceneFogSetter::SetTransitionLeftFog(Or(fogColor), start, end, Or(roleAmbient));
        })
        .Static("SetTransitionRightFog", [](Text fogColor, float start, float end, Text roleAmbient) {
            SceneFogSetter::SetTransitionRightFog(Or(fogColor), start, end, Or(roleAmbient));
        })
        .Static("SetWeight", [](float w) { SceneFogSetter::SetWeight(w); })
        .Static("SetTransientAmbientColor", [](Text a1, Text a2) { SceneFogSetter::SetTransientAmbientColor(Or(a1), Or(a2)); })
        .Static("SetAmbientColor", [](Text a) { SceneFogSetter::SetAmbientColor(Or(a)); })
        .Static("CloseFog", [] { SceneFogSetter::CloseFog(); })
        .Static("SetFog", [](engine::Color c, float start, float end) { SceneFogSetter::SetFog(c, start, end); })
        .Static("SetFogWithStr", [](Text color, float start, float end, Text roleAmbient) {
            SceneFogSetter::SetFogWithStr(Or(color), start, end, Or(roleAmbient));
        })
        .StaticProperty("ambientColor", [] { return SceneFogSetter::ambientColor; },
                        [](engine::Color c) { SceneFogSetter::ambientColor = c; });

    // Shares the name SetFog with the class above but not its parameters: an integer mode comes
    // first, the colour is a text, and p1 and p2 are passed on unchanged.
    script::StaticClass(state, "Framework.FogSetter")
        .Static("SetFog", [](int mode, Text color, float p1, float p2) { FogSetter::SetFog(mode, Or(color), p1, p2); });
}

void BindHighlight(script::LuaState& state) {
    script::Class<HighlightSource>(state, "Framework.HighlightSource")
        .Base<engine::Behaviour>()
        .Static("Get", [](engine::SceneObject* o) { return HighlightSource::Get(o); });

    using Mgr = HighlightSourceMgr;
    // Instance uses the aliasing constructor of shared_ptr with an empty owner: get() returns the
    // manager's address while use_count() is 0, so dropping the last script reference deletes
    // nothing. A plain shared_ptr to the same address would try to delete the process-wide object.
    // The exported constructor makes a separate manager, which does not share the sources added to
    // Instance.
    script::Class<Mgr>(state, "Framework.HighlightSourceMgr")
        .Constructor<>()
        // The process-wide manager the sources join (not owned by the script).
        .StaticProperty("Instance", [] { return std::shared_ptr<Mgr>(std::shared_ptr<void>(), &Mgr::Instance()); })
        .Method("AddSource", [](Mgr& m, HighlightSource* s) { m.AddSource(s); })
        .Method("RemoveSource", [](Mgr& m, HighlightSource* s) { m.RemoveSource(s); })
        .Method("SetFocus", &Mgr::SetFocus)
        .Method("UpdateAmbientWhenNoLight", &Mgr::UpdateAmbientWhenNoLight)
        .Method("HasHighlight", &Mgr::HasHighlight)
        .Method("GetAmbientColorId", &Mgr::GetAmbientColorId)
        .Property("curSource", [](Mgr& m) { return m.curSource(); })
        .Method("UpdateCurSource", &Mgr::UpdateCurSource);
}

void BindShadows(script::LuaState& state) {
    // HasCurrent, ClearCurrent and GetCurrentLightDir work on the class-wide current light and
    // need no object; SetSelfCurrent is called on the light that is to take that place. lightDir
    // is bound directly, so a script write runs no other code.
    script::Class<SceneStageLight>(state, "Framework.SceneStageLight")
        .Base<engine::Behaviour>()
        .Static("Get", [](engine::SceneObject* o) { return SceneStageLight::Get(o); })
        .Static("HasCurrent", [] { return SceneStageLight::HasCurrent(); })
        .Static("ClearCurrent", [] { SceneStageLight::ClearCurrent(); })
        // Both arguments come back as the two results (unchanged without a current light).
        .Static("GetCurrentLightDir", [](glm::vec4 dir, float pitch, glm::vec4& outDir, float& outPitch) {
            // The inputs are copied first because the call below may leave its arguments alone.
            // With no current light, a pitch of 30 passed in comes back as 30; without the copies
            // the script would get whatever the outputs held before. Copying after the call would
            // overwrite the light's answer.
            outDir = dir;
            outPitch = pitch;
            SceneStageLight::GetCurrentLightDir(outDir, outPitch);
        })
        .Method("SetSelfCurrent", &SceneStageLight::SetSelfCurrent)
        .Field("lightDir", &SceneStageLight::lightDir);

    using Caster = PlanarShadowCaster;
    // The main role's caster is class-wide state, read and replaced through static functions that
    // take a raw pointer, so the binding passes on no ownership. SetColor takes a colour value,
    // while SetColorStr and SetColorAlpha take a text that may be nil. matBlock has no setter, and
    // the underscore fields are written without running the Set methods.
    script::Class<Caster>(state, "Framework.PlanarShadowCaster")
        .Base<engine::Behaviour>()
        .Static("Get", [](engine::SceneObject* o) { return Caster::Get(o); })
        .Static("GetMainRoleBehavior", [] { return Caster::GetMainRoleBehavior(); })
        .Static("SetMainRoleBehavior", [](Caster* c) { Caster::SetMainRoleBehavior(c); })
        .Static("SetDrammaRole", [](Caster* c) { Caster::SetDrammaRole(c); })
        .Method("UpdateMaterials", &Caster::UpdateMaterials)
        .Method("EnableHighlight", &Caster::EnableHighlight)
        .Method("SetHighlightFlip", &Caster::SetHighlightFlip)
        .Method("SetHighlightPos", &Caster::SetHighlightPos)
        .Method("SetMatLightDir", &Caster::SetMatLightDir)
        .Method("SetMatRotation", &Caster::SetMatRotation)
        .Method("SetColor", [](Caster& c, int id, engine::Color color) { c.SetColor(id, color); })
        .Method("SetColorStr", [](Caster& c, int id, Text text) { c.SetColorStr(id, Or(text)); })
        .Method("SetFloat", &Caster::SetFloat)
        .Method("SetColorAlpha", [](Caster& c, int id, Text text, float alpha) { c.SetColorAlpha(id, Or(text), alpha); })
        .Property("matBlock", [](Caster& c) { return c.matBlock(); })
        .Field("_pos", &Caster::_pos)
        .Field("_selfAngle", &Caster::_selfAngle)
        .Field("_z", &Caster::_z)
        .Field("_lightDir", &Caster::_lightDir)
        .Field("_lastLightPitch", &Caster::_lastLightPitch);
}

void BindLighting(script::LuaState& state) {
    BindFog(state);
    BindHighlight(state);
    BindShadows(state);
}

// Creating this object during static initialisation is what makes the three binders above
// reachable; nothing else in this file calls BindLighting. A new group of lighting exports
// therefore has to be called from there.
script::BindRegistration lightingBindings("scene-lighting", &BindLighting);

}  // namespace
