#pragma once
// Planar shadows of the characters, and the scene's stage light that gives them their direction.
//
//   SceneStageLight::Get(stage)->SetSelfCurrent();    // its light (switched off) drives the shadows
//   auto* caster = PlanarShadowCaster::Get(hero);      // one property block for all hero's renderers
//   PlanarShadowCaster::SetMainRoleBehavior(caster);
//   caster->SetColorStr(Shader::PropertyToID("_AmbientColor"), "#C0C0FF");
//
// A caster owns one material property block that every mesh renderer on and below its object gets;
// each write sets one value in that block and applies the whole block to all of them, so what other
// code (the skeleton fade's "_MainColor") writes into `matBlock()` stays beside the shadow, highlight
// and ambient values. Late in every frame, while a stage light is current, the caster sends the light
// direction ("_LightDir") once the camera pitch is set, again whenever the sky's pitch or the
// direction changes, and every 7th frame the shadow tilt ("_xRotation", degrees) when its pitch or z
// moved by 0.01 or more. Main thread only; kept objects are weak handles.

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/color.h"
#include "engine/render/material.h"
#include "engine/render/render_pass.h"
#include "engine/scene_object.h"

namespace Framework {

// What the shadows read of the curved ground and of a stage's sky: by default CurveSurface (whether
// a curve is set, the camera pitch, the curve rotation of a point) and the first SkyRotation on or
// below the stage (its last pitch). Tests put stand-ins here.
struct ShadowGroundLink {
    std::function<bool()> hasCurveInfo;
    std::function<float()> cameraPitchAngle;
    std::function<float(float x, float y, float z)> calculateRotation;
    // The first sky rotation component on or below the object (active ones), or null.
    std::function<engine::Component*(engine::SceneObject*)> findSky;
    std::function<float(const engine::Component&)> skyLastPitch;

    static ShadowGroundLink& Current();
    // Back to CurveSurface and SkyRotation.
    static void ResetForTests();
};

class SceneStageLight : public engine::Behaviour {
    SELVANE_OBJECT(SceneStageLight, engine::Behaviour, "Framework.SceneStageLight")

public:
    static SceneStageLight* Get(engine::SceneObject* object);
    static bool HasCurrent() { return static_cast<bool>(_curLightTrs); }
    // Clears the current light only (the sky stays).
    static void ClearCurrent() { _curLightTrs = nullptr; }
    // Without a current light nothing changes; else lightDir = (forward, 0) of the current light and,
    // when a current sky exists, curPitch = its last pitch.
    static void GetCurrentLightDir(glm::vec4& lightDir, float& curPitch);
    void SetSelfCurrent();

    static inline engine::Ref<engine::Transform> _curLightTrs;
    static inline engine::Ref<engine::Component> _curSkyRotation;
    engine::Ref<engine::Transform> _selfLightTrs;
    engine::Ref<engine::Component> _skyRotation;
    glm::vec3 lightDir{0.0f};  // for the scripts; not used here

protected:
    void Awake() override;
    void OnDestroy() override;
};

class PlanarShadowCaster : public engine::Behaviour {
    SELVANE_OBJECT(PlanarShadowCaster, engine::Behaviour, "Framework.PlanarShadowCaster")

public:
    // The marker of values never sent, so that the first real value counts as a change.
    static constexpr float kUnsent = -999.0f;
    static constexpr int MAX_COUNTER = 7;

    static PlanarShadowCaster* Get(engine::SceneObject* object);
    static PlanarShadowCaster* GetMainRoleBehavior() { return _mainRoleBehavior.get(); }
    static void SetMainRoleBehavior(PlanarShadowCaster* caster);
    static void SetDrammaRole(PlanarShadowCaster* caster);
    static bool isDrammaRole() { return _isDrammaRole; }

    // Collects again the mesh renderers on and below the object (on active objects).
    void UpdateMaterials();
    // The global keywords "HIGHLIGHT_ON" and "UFLIP_ON".
    void EnableHighlight(bool on);
    void SetHighlightFlip(bool on);
    void SetHighlightPos(float x, float y, float z);
    void SetMatLightDir();
    void SetMatRotation(float deg);
    // Each sets the value and applies the block to every renderer; ignored before the block exists.
    void SetColor(int propertyID, const engine::Color& color);
    void SetColorStr(int propertyID, std::string_view colorStr);
    void SetFloat(int propertyID, float value);
    // White for an empty or blank text, else the parsed colour, with its alpha replaced.
    void SetColorAlpha(int propertyID, std::string_view curColorStr, float alpha);
    // The shared block (null before the caster is created on an active object).
    const std::shared_ptr<engine::MaterialPropertyBlock>& matBlock() const { return _block; }
    // Applies the block to every collected renderer (after a write into matBlock()).
    void ApplyBlock();
    const std::vector<engine::Ref<engine::MeshRenderer>>& renderers() const { return _mats; }

    glm::vec3 _pos{0.0f};
    float _selfAngle = kUnsent;
    float _z = kUnsent;
    glm::vec4 _lightDir{0.0f};
    float _lastLightPitch = kUnsent;

protected:
    void Awake() override;
    void Start() override;
    void OnDisable() override;
    void OnDestroy() override;
    void LatePhase() override;

private:
    static inline engine::Ref<PlanarShadowCaster> _mainRoleBehavior;
    static inline bool _isDrammaRole = false;
    static inline glm::vec4 _tempPos{0.0f};

    engine::Ref<engine::Transform> _trs;
    glm::quat _rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 _euler{0.0f};
    int _counter = 0;
    std::vector<engine::Ref<engine::MeshRenderer>> _mats;
    std::shared_ptr<engine::MaterialPropertyBlock> _block;
    engine::Ref<engine::Transform> _mainCameraTrans;
    // The direction last sent: a new stage light is sent even when the sky's pitch stays.
    glm::vec4 sentLightDir_{0.0f};
};

}  // namespace Framework
