/*
 * Sends the shadow's light direction and tilt to a character's mesh renderers through one property
 * block, and keeps track of the stage light in force. SetSelfCurrent publishes a stage's light
 * transform and sky as statics; each caster's LatePhase reads them, together with the camera pitch
 * and the ground rotation reached through ShadowGroundLink. Awake has to run first, because it
 * creates the block, and the setters that write into it return early without one. Such a setter
 * stores its value and then calls ApplyBlock to push the whole block out.
 */
#include "scene/planar_shadow_caster.h"

#include <cmath>
#include <limits>

#include "core/clogger.h"
#include "core/color_util.h"
#include "core/geometry_util.h"
#include "core/go_util.h"
#include "core/scene_object_util.h"
#include "engine/render/light.h"
#include "engine/render/shader.h"
#include "scene/curve_ground_helpers.h"
#include "scene/curve_surface.h"
#include "scene/highlight_source.h"
#include "scene/scene_fog_setter.h"

namespace Framework {

SELVANE_REGISTER(SceneStageLight);
SELVANE_REGISTER(PlanarShadowCaster);

namespace {

// The camera pitch's unset marker: the lowest finite float. Added to any camera angle it stays
// exactly itself in float arithmetic, which is what the "not set yet" test relies on.
constexpr float kUnsetPitch = std::numeric_limits<float>::lowest();
// What the sky pitch reads as when the stage has no sky.
constexpr float kNoSkyPitch = -998.0f;

// The curved ground's model and the stages' SkyRotation components.
ShadowGroundLink CurvedGround() {
    ShadowGroundLink link;
    link.hasCurveInfo = [] { return CurveSurface::Instance().hasCurveInfo(); };
    link.cameraPitchAngle = [] { return CurveSurface::Instance().GetCameraPitchAngle(); };
    link.calculateRotation = [](float x, float y, float z) { return CurveSurface::Instance().CalculateRotation(x, y, z); };
    link.findSky = [](engine::SceneObject* o) -> engine::Component* {
        return o ? o->GetComponentInChildren<SkyRotation>() : nullptr;
    };
    link.skyLastPitch = [](const engine::Component& sky) {
        // The link hands over a plain Component, so the type is checked before the static_cast;
        // any other component reads as having no sky.
        return sky.GetType().IsA(SkyRotation::StaticType()) ? static_cast<const SkyRotation&>(sky).lastPitch() : kNoSkyPitch;
    };
    return link;
}

// An empty text counts as blank too, since the loop finds nothing to reject. SetColorAlpha relies
// on that for its white default.
bool IsBlank(std::string_view text) {
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') return false;
    }
    return true;
}

// Walks depth first, parents before children. An inactive object ends the walk for its whole
// subtree, so renderers below it that become active later get no block until UpdateMaterials runs
// again.
void CollectMeshRenderers(engine::SceneObject* object, std::vector<engine::Ref<engine::MeshRenderer>>& out) {
    if (!object || !object->activeInHierarchy()) return;
    for (engine::MeshRenderer* r : object->GetComponents<engine::MeshRenderer>()) out.emplace_back(r);
    engine::Transform* t = object->transform();
    for (int i = 0; i < t->childCount(); ++i) CollectMeshRenderers(t->GetChild(i)->sceneObject(), out);
}

}  // namespace

ShadowGroundLink& ShadowGroundLink::Current() {
    // Built on the first call and shared from then on. The returned reference is writable, so
    // replacing a function in it takes effect for all stages and casters.
    static ShadowGroundLink link = CurvedGround();
    return link;
}

void ShadowGroundLink::ResetForTests() { Current() = CurvedGround(); }

// --- SceneStageLight -------------------------------------------------------------------------------

SceneStageLight* SceneStageLight::Get(engine::SceneObject* object) {
    return SceneObjectUtil::AddComponentOnce<SceneStageLight>(object);
}

void SceneStageLight::Awake() {
    // Without a light below the stage _selfLightTrs stays null, and a later SetSelfCurrent then
    // leaves no current light at all, which stops the casters' updates.
    if (engine::Light* light = sceneObject()->GetComponentInChildren<engine::Light>()) {
        light->SetEnabled(false);
        _selfLightTrs = engine::Ref<engine::Transform>(light->transform());
    }
    const ShadowGroundLink& link = ShadowGroundLink::Current();
    if (link.findSky) _skyRotation = engine::Ref<engine::Component>(link.findSky(sceneObject()));
}

void SceneStageLight::OnDestroy() {
    // The statics are cleared only while they still point at this stage's light. If another stage
    // has become current in the meantime, its light and sky must survive this one's destruction.
    if (_selfLightTrs && _curLightTrs.get() == _selfLightTrs.get()) {
        _curLightTrs = nullptr;
        _curSkyRotation = nullptr;
    }
}

void SceneStageLight::SetSelfCurrent() {
    _curLightTrs = _selfLightTrs;
    _curSkyRotation = _skyRotation;
}

void SceneStageLight::GetCurrentLightDir(glm::vec4& lightDir, float& curPitch) {
    engine::Transform* light = _curLightTrs.get();
    if (!light) return;
    const glm::vec3 f = light->forward();
    lightDir = glm::vec4(f, 0.0f);
    // Without a sky curPitch keeps the caller's value, so the caller has to preset it, as
    // LatePhase does with kNoSkyPitch.
    if (engine::Component* sky = _curSkyRotation.get()) {
        const ShadowGroundLink& link = ShadowGroundLink::Current();
        if (link.skyLastPitch) curPitch = link.skyLastPitch(*sky);
    }
}

// --- PlanarShadowCaster ----------------------------------------------------------------------------

PlanarShadowCaster* PlanarShadowCaster::Get(engine::SceneObject* object) {
    return SceneObjectUtil::AddComponentOnce<PlanarShadowCaster>(object);
}

void PlanarShadowCaster::SetMainRoleBehavior(PlanarShadowCaster* caster) {
    _isDrammaRole = false;
    // Stored before the manager is called, so that GetMainRoleBehavior already returns the new
    // caster during the update.
    _mainRoleBehavior = engine::Ref<PlanarShadowCaster>(caster);
    HighlightSourceMgr::Instance().UpdateAmbientWhenNoLight();
}

void PlanarShadowCaster::SetDrammaRole(PlanarShadowCaster* caster) {
    // Uses the same slot as SetMainRoleBehavior and so replaces that caster. Null clears both the
    // flag and the slot, and GetMainRoleBehavior then returns null until a caster is set again.
    _isDrammaRole = caster != nullptr;
    _mainRoleBehavior = engine::Ref<PlanarShadowCaster>(caster);
    HighlightSourceMgr& mgr = HighlightSourceMgr::Instance();
    if (!mgr.curSource() && caster) {
        caster->SetColor(mgr.GetAmbientColorId(), SceneFogSetter::ambientColor);
        caster->EnableHighlight(false);
    }
}

void PlanarShadowCaster::Awake() {
    _trs = engine::Ref<engine::Transform>(transform());
    _block = std::make_shared<engine::MaterialPropertyBlock>();
    UpdateMaterials();
}

void PlanarShadowCaster::Start() {
    engine::SceneObject* camera = GoUtil::FindSceneRootChild("MainCamera");
    if (camera) {
        _mainCameraTrans = engine::Ref<engine::Transform>(camera->transform());
    } else {
        // Only the light direction depends on the camera; LatePhase goes on sending the tilt
        // without it.
        CLogger::LogError("PlanarShadowCaster on " + sceneObject()->name() +
                          ": no scene root object \"MainCamera\"; the light direction is not sent");
    }
}

void PlanarShadowCaster::OnDisable() {
    // Forgets what was sent, so that a caster enabled again sends its values even if nothing
    // moved. The direction goes out on the first pass that has a light, a camera and a set pitch,
    // the tilt on the seventh pass with a current light.
    _lastLightPitch = kUnsent;
    _selfAngle = kUnsent;
    _z = kUnsent;
    _counter = 0;
}

void PlanarShadowCaster::OnDestroy() { _mats.clear(); }

void PlanarShadowCaster::UpdateMaterials() {
    _mats.clear();
    CollectMeshRenderers(sceneObject(), _mats);
}

void PlanarShadowCaster::ApplyBlock() {
    if (!_block) return;
    for (const engine::Ref<engine::MeshRenderer>& r : _mats) {
        // The handles are weak: a renderer destroyed since the last collection reads as null and
        // is skipped.
        if (engine::MeshRenderer* renderer = r.get()) renderer->SetPropertyBlock(*_block);
    }
}

void PlanarShadowCaster::EnableHighlight(bool on) {
    if (on) engine::Shader::EnableKeyword("HIGHLIGHT_ON");
    else engine::Shader::DisableKeyword("HIGHLIGHT_ON");
}

void PlanarShadowCaster::SetHighlightFlip(bool on) {
    if (on) engine::Shader::EnableKeyword("UFLIP_ON");
    else engine::Shader::DisableKeyword("UFLIP_ON");
}

void PlanarShadowCaster::SetHighlightPos(float x, float y, float z) {
    // Looked up by name on the first call, then shared by all casters.
    static const int id = engine::Shader::PropertyToID("_HighlightPos");
    if (!_block) return;
    _tempPos = glm::vec4(x, y, z, 0.0f);
    _block->SetVector(id, _tempPos);
    ApplyBlock();
}

void PlanarShadowCaster::SetMatLightDir() {
    static const int id = engine::Shader::PropertyToID("_LightDir");
    if (!_block) return;
    _block->SetVector(id, _lightDir);
    ApplyBlock();
}

void PlanarShadowCaster::SetMatRotation(float deg) {
    static const int id = engine::Shader::PropertyToID("_xRotation");
    if (!_block) return;
    _block->SetFloat(id, deg);
    ApplyBlock();
}

void PlanarShadowCaster::SetColor(int propertyID, const engine::Color& color) {
    if (!_block) return;
    _block->SetColor(propertyID, color);
    ApplyBlock();
}

void PlanarShadowCaster::SetColorStr(int propertyID, std::string_view colorStr) {
    if (!_block) return;
    SetColor(propertyID, ColorUtil::ParseColor(colorStr));
}

void PlanarShadowCaster::SetFloat(int propertyID, float value) {
    if (!_block) return;
    _block->SetFloat(propertyID, value);
    ApplyBlock();
}

void PlanarShadowCaster::SetColorAlpha(int propertyID, std::string_view curColorStr, float alpha) {
    if (!_block) return;
    // SetColorStr passes any text on to ParseColor, but here a blank one is caught first: "" with
    // alpha 0.5 gives (1, 1, 1, 0.5).
    engine::Color c = IsBlank(curColorStr) ? engine::Color::white() : ColorUtil::ParseColor(curColorStr);
    c.a = alpha;
    SetColor(propertyID, c);
}

void PlanarShadowCaster::LatePhase() {
    // Without a current light the frame counter stands still as well, so the tilt's seven passes
    // count only frames that have one.
    if (!SceneStageLight::HasCurrent()) return;
    const ShadowGroundLink& link = ShadowGroundLink::Current();

    // The light direction, once the scripts have set the camera pitch. Kept in float: the unset
    // pitch absorbs the camera angle exactly.
    if (engine::Transform* camera = _mainCameraTrans.get()) {
        const float cameraX = camera->eulerAngles().x;
        const float pitch = link.cameraPitchAngle ? link.cameraPitchAngle() : kUnsetPitch;
        // Serves only the test below. Camera at 30 degrees and pitch 20 give -40, which passes.
        // With the unset marker the -60 is lost in rounding, since floats of that size lie about
        // 2e31 apart, and the sum still equals the marker.
        const float a = (cameraX - 90.0f) + pitch;
        if (a != kUnsetPitch) {
            // Differs from kUnsent, so a stage without a sky also counts as changed on the first
            // pass and gets its direction sent.
            float curPitch = kNoSkyPitch;
            SceneStageLight::GetCurrentLightDir(_lightDir, curPitch);
            if (curPitch != _lastLightPitch || _lightDir != sentLightDir_) {
                _lastLightPitch = curPitch;
                sentLightDir_ = _lightDir;
                SetMatLightDir();
            }
        }
    }

    // The tilt, every MAX_COUNTER-th frame.
    if (++_counter < MAX_COUNTER) return;
    _counter = 0;
    engine::Transform* trs = _trs.get();
    if (!trs) return;
    _pos = trs->position();
    _rotation = trs->rotation();
    _euler = trs->eulerAngles();
    const float b = _euler.x;
    // _selfAngle and _z change only when a tilt is sent, so slow drift adds up against them
    // instead of getting lost: with z growing by 0.004 per check, the third check sees 0.012 and
    // sends.
    if (std::fabs(_selfAngle - b) < 0.01f && std::fabs(_z - _pos.z) < 0.01f) return;
    _selfAngle = b;
    _z = _pos.z;
    float deg;
    // Both functions are tested before hasCurveInfo is called, because calling an empty
    // std::function throws.
    if (link.hasCurveInfo && link.calculateRotation && link.hasCurveInfo()) {
        deg = GeometryUtil::SubstractAngle(link.calculateRotation(_pos.x, _pos.y, _pos.z), b);
    } else {
        // Flat ground counts as rotation 0, so only the object's own pitch is taken back: 15
        // degrees sends -15.
        deg = -b;
    }
    SetMatRotation(deg);
}

}  // namespace Framework
