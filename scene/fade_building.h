#pragma once
// Fades of road scenery: a building's materials (FadeBuilding) or a sign's sprites (FadeSign) fade by
// their alpha on repeating game-time timers, then the object is switched off or on.
//
//   auto* fade = Framework::FadeBuilding::Get(building);   // always a new component
//   fade->StartFadeOut();   // 20 steps of 0.025 s at the default AlphaStep, then the object goes off
//   fade->StartFadeIn();    // on at alpha 0, then up to 1
//
// "Active" below is the object's own flag (activeSelf): the fade owns that flag, while the parents'
// flags belong to whoever placed the object. Main thread only.

#include <memory>
#include <vector>

#include "engine/color.h"
#include "engine/render/material.h"
#include "engine/scene_object.h"

namespace Framework {

// A material faded through "_TintColor", with the colour it had when the fade component woke.
struct ParticleData {
    engine::Color MaxColor;
    std::shared_ptr<engine::Material> mat;
};

class FadeBuilding : public engine::Behaviour {
    SELVANE_OBJECT(FadeBuilding, engine::Behaviour, "Framework.FadeBuilding")

public:
    static constexpr float TickTime = 0.025f;

    FadeBuilding();

    // Adds a new FadeBuilding to the object on every call (an existing one is not looked for); null for
    // no object.
    static FadeBuilding* Get(engine::SceneObject* go);

    // Alpha change per step. Finite and above 0, else std::invalid_argument (a fade that never ends).
    float AlphaStep() const { return alphaStep_; }
    void SetAlphaStep(float step);

    // Shows or hides at once; a running fade is stopped so that it cannot undo the switch.
    void SetVisible(bool isVisible);
    void StartFadeIn();
    void StartFadeOut();
    // Stops any fade and applies the alpha; the object's active state is not touched.
    void SetAlphaNow(float alpha);

    float nowAlpha() const { return _nowAlpha; }
    bool isFading() const;
    const std::vector<std::shared_ptr<engine::Material>>& materials() const { return _materials; }
    const std::vector<ParticleData>& particleDatas() const { return _particleDatas; }
    const std::vector<engine::Ref<engine::SceneObject>>& notFadeObjs() const { return _notFadeObjs; }

protected:
    void Awake() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void FadeInStep();
    void FadeOutStep();
    void StopFades();
    void SetAlpha();
    void SetNotFadeActive(bool active);

    float alphaStep_ = 0.05f;
    std::vector<std::shared_ptr<engine::Material>> _materials;
    std::vector<ParticleData> _particleDatas;
    std::vector<engine::Ref<engine::SceneObject>> _notFadeObjs;
    float _nowAlpha = 1.0f;
};

class FadeSign : public engine::Behaviour {
    SELVANE_OBJECT(FadeSign, engine::Behaviour, "Framework.FadeSign")

public:
    static constexpr float TickTime = 0.025f;

    FadeSign();

    // The object's FadeSign, added once when missing; null for no object.
    static FadeSign* Get(engine::SceneObject* go);

    float AlphaStep() const { return alphaStep_; }
    void SetAlphaStep(float step);  // as FadeBuilding::SetAlphaStep

    void StartFadeIn();
    void StartFadeOut();
    // Stops any fade and applies alpha 0; the object stays active.
    void Hide();

    float nowAlpha() const { return _nowAlpha; }
    bool isFading() const;
    const std::vector<std::shared_ptr<engine::Material>>& materials() const { return _materials; }

protected:
    void Awake() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void FadeInStep();
    void FadeOutStep();
    void StopFades();
    void SetAlpha();

    float alphaStep_ = 0.05f;
    std::vector<std::shared_ptr<engine::Material>> _materials;
    float _nowAlpha = 1.0f;
};

}  // namespace Framework
