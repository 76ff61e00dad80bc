/*
 * Picks the highlight source nearest to a focus point and passes its values to the main
 * character's shadow caster, with an ambient colour blended by distance. Sources enter and leave
 * the manager's list through OnEnable and OnDisable, and SetFocus scans that list. The manager
 * remembers the source and caster it last served, so the source's own values are sent on a change,
 * while the blended ambient goes out on each lit call.
 */
#include "scene/highlight_source.h"

#include <algorithm>
#include <limits>

#include <glm/geometric.hpp>

#include "core/scene_object_util.h"
#include "engine/asset_prefab.h"
#include "engine/render/shader.h"
#include "scene/planar_shadow_caster.h"
#include "scene/scene_fog_setter.h"

namespace Framework {

SELVANE_REGISTER(HighlightSource);

namespace {

// Template fields of an authored source; "HighlightColor" is [r, g, b, a].
const bool fieldsRegistered = [] {
    using engine::ComponentFields;
    ComponentFields::Register(&HighlightSource::HighlightFalloffStart, "HighlightFalloffStart");
    ComponentFields::Register(&HighlightSource::HighlightFalloffEnd, "HighlightFalloffEnd");
    ComponentFields::Register(&HighlightSource::HighlightContrast, "HighlightContrast");
    ComponentFields::Register(&HighlightSource::HighlightBrightness, "HighlightBrightness");
    ComponentFields::Register<HighlightSource>(
        "HighlightColor",
        [](const HighlightSource& s) {
            const engine::Color& c = s.HighlightColor;
            return nlohmann::json::array({c.r, c.g, c.b, c.a});
        },
        [](HighlightSource& s, const nlohmann::json& v) {
            if (!v.is_array() || v.size() != 4) throw std::invalid_argument("expected 4 numbers");
            s.HighlightColor = {v.at(0).get<float>(), v.at(1).get<float>(), v.at(2).get<float>(), v.at(3).get<float>()};
        });
    return true;
}();

float Clamp01(float v) {
    if (!(v > 0.0f)) return 0.0f;  // NaN too
    return v > 1.0f ? 1.0f : v;
}

}  // namespace

HighlightSource* HighlightSource::Get(engine::SceneObject* object) {
    return SceneObjectUtil::AddComponentOnce<HighlightSource>(object);
}

void HighlightSource::Awake() { sceneObject()->SetTag("HighlightSource"); }

void HighlightSource::OnEnable() { HighlightSourceMgr::Instance().AddSource(this); }

void HighlightSource::OnDisable() {
    // RemoveSource does not touch this flag, so without this line a disabled source would still
    // claim to light the character.
    isCurrentActive = false;
    HighlightSourceMgr::Instance().RemoveSource(this);
}

HighlightSourceMgr::HighlightSourceMgr()
    : _AmbientColorId(engine::Shader::PropertyToID("_AmbientColor")),
      _highlightColorId(engine::Shader::PropertyToID("_HighlightColor")),
      _fallOffStartId(engine::Shader::PropertyToID("_HighlightFalloffStart")),
      _fallOffEndId(engine::Shader::PropertyToID("_HighlightFalloffEnd")),
      _highlightContrastId(engine::Shader::PropertyToID("_HighlightContrast")),
      _highlightBrightnessId(engine::Shader::PropertyToID("_HighlightBrightness")) {}

void HighlightSourceMgr::AddSource(HighlightSource* source) {
    if (source) _sources.emplace_back(source);
}

void HighlightSourceMgr::RemoveSource(HighlightSource* source) {
    if (!source) return;
    // The handle is dropped here without telling the caster, so currentRemoved_ records that a
    // highlight is still switched on and has to be undone.
    if (_lastSouce.get() == source) {
        _lastSouce = nullptr;
        currentRemoved_ = true;
    }
    auto it = std::find_if(_sources.begin(), _sources.end(),
                           [source](const engine::Ref<HighlightSource>& s) { return s.get() == source; });
    if (it != _sources.end()) _sources.erase(it);
}

void HighlightSourceMgr::SetFocus(float x, float y, float z, bool isFlip) {
    _focusPos = {x, y, z};
    _isFlip = isFlip;

    HighlightSource* found = nullptr;
    float best = std::numeric_limits<float>::max();
    for (const engine::Ref<HighlightSource>& ref : _sources) {
        HighlightSource* s = ref.get();
        if (!s) continue;
        _temp = s->transform()->position();
        const float d = glm::distance(_temp, _focusPos);
        // Both comparisons are strict: of two sources at equal distance the one earlier in the
        // list wins, and a source exactly HighlightFalloffEnd away is out of range. With an end of
        // 50, a distance of 49 counts and 50 does not.
        if (d < best && d < s->HighlightFalloffEnd) {
            best = d;
            found = s;
        }
    }

    PlanarShadowCaster* caster = PlanarShadowCaster::GetMainRoleBehavior();
    // Without a main character the remembered source and caster stay as they are, so a later call
    // still sees the change and sends it.
    if (!caster) return;

    if (found) {
        caster->EnableHighlight(true);
        if (found != _lastSouce.get() || caster != _lastCaster.get()) {
            // Clear before set: when just the caster changed, last and found are the same source,
            // and the reverse order would leave its flag false.
            if (HighlightSource* last = _lastSouce.get()) last->isCurrentActive = false;
            found->isCurrentActive = true;
            _lastSouce = engine::Ref<HighlightSource>(found);
            _lastCaster = engine::Ref<PlanarShadowCaster>(caster);
            currentRemoved_ = false;
            _temp = found->transform()->position();
            caster->SetHighlightPos(_temp.x, _temp.y, _temp.z);
            caster->SetColor(_highlightColorId, found->HighlightColor);
            caster->SetFloat(_fallOffStartId, found->HighlightFalloffStart);
            caster->SetFloat(_fallOffEndId, found->HighlightFalloffEnd);
            caster->SetFloat(_highlightContrastId, found->HighlightContrast);
            caster->SetFloat(_highlightBrightnessId, found->HighlightBrightness);
        }
        // Where the focus lies between the two fall-off distances. With 5 and 50, a distance of
        // 27.5 gives 22.5 / 45 = 0.5, half white and half scene ambient; a distance of 3 gives a
        // negative value that clamps to 0, plain white. Equal start and end divide a negative
        // number by zero, and the resulting minus infinity also clamps to 0.
        const float t = Clamp01((best - found->HighlightFalloffStart) /
                                (found->HighlightFalloffEnd - found->HighlightFalloffStart));
        _curAmbientColor = engine::Lerp(engine::Color::white(), SceneFogSetter::ambientColor, t);
        caster->SetColor(_AmbientColorId, _curAmbientColor);
        caster->SetHighlightFlip(isFlip);
        return;
    }

    _curAmbientColor = SceneFogSetter::ambientColor;
    if (HighlightSource* last = _lastSouce.get(); last || currentRemoved_) {
        if (last) last->isCurrentActive = false;
        _lastSouce = nullptr;
        currentRemoved_ = false;
        caster->SetColor(_AmbientColorId, _curAmbientColor);
        caster->EnableHighlight(false);
    } else {
        // No highlight has to be undone, so the caster gets no values here; in this state a
        // changed scene ambient reaches it through UpdateAmbientWhenNoLight.
        _lastCaster = nullptr;
    }
}

void HighlightSourceMgr::UpdateAmbientWhenNoLight() {
    if (_lastSouce) return;
    PlanarShadowCaster* caster = PlanarShadowCaster::GetMainRoleBehavior();
    if (!caster) return;
    _curAmbientColor = SceneFogSetter::ambientColor;
    caster->SetColor(_AmbientColorId, _curAmbientColor);
    caster->EnableHighlight(false);
    currentRemoved_ = false;
}

void HighlightSourceMgr::ResetForTests() {
    HighlightSourceMgr& m = Instance();
    m._sources.clear();
    m._focusPos = m._temp = glm::vec3(0.0f);
    m._isFlip = false;
    m._lastSouce = nullptr;
    m._lastCaster = nullptr;
    m._curAmbientColor = engine::Color::clear();
    m.currentRemoved_ = false;
}

}  // namespace Framework
