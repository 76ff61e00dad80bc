/*
 * Fades scenery by moving a stored alpha on a repeating timer and writing it into materials
 * gathered once on waking. A start call stops both timers, settles the starting alpha and
 * schedules a step method by name; the step moves _nowAlpha, clamps it at 0 or 1, cancels its own
 * timer there and writes through SetAlpha. FadeBuilding restarts from 0 or 1 and also switches
 * objects that cannot fade, while FadeSign carries on from the alpha it has unless its object was
 * off.
 */
#include "scene/fade_building.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "core/scene_object_util.h"
#include "engine/application.h"
#include "engine/render/render_pass.h"
#include "engine/render/sprite_renderer.h"

namespace Framework {

namespace {

// These strings tie the constructors' registrations to CallRepeating, CancelCalls and
// IsCallPending, so all of them must use the same constant.
const char* const kFadeIn = "FadeIn";
const char* const kFadeOut = "FadeOut";

// The object and its active descendants, depth first in child order.
template <class F>
void ForActiveHierarchy(engine::SceneObject* object, const F& visit) {
    // The root is visited whatever its own flag. An inactive child cuts off its whole branch, so
    // renderers below it are neither faded nor switched later.
    visit(object);
    engine::Transform* t = object->transform();
    for (int i = 0; i < t->childCount(); ++i) {
        engine::SceneObject* child = t->GetChild(i)->sceneObject();
        if (child->activeSelf()) ForActiveHierarchy(child, visit);
    }
}

float CheckedStep(float step) {
    // NaN compares false with everything and would pass the second test alone, hence isfinite
    // first.
    if (!std::isfinite(step) || step <= 0.0f)
        throw std::invalid_argument("AlphaStep must be a finite number above 0, got " + std::to_string(step));
    return step;
}

bool ActiveSelf(const engine::Component& c) { return c.sceneObject() && c.sceneObject()->activeSelf(); }

}  // namespace

// ---- FadeBuilding ----

FadeBuilding::FadeBuilding() {
    // Registered here rather than when waking: a fade may start on an object that has never been active.
    RegisterCallableMethod(kFadeIn, [this] { FadeInStep(); });
    RegisterCallableMethod(kFadeOut, [this] { FadeOutStep(); });
}

FadeBuilding* FadeBuilding::Get(engine::SceneObject* go) { return go ? go->AddComponent<FadeBuilding>() : nullptr; }

void FadeBuilding::SetAlphaStep(float step) { alphaStep_ = CheckedStep(step); }

void FadeBuilding::Awake() {
    // Sorts each material by how it can be faded. A queue of 2500 to 3999 goes on to the property
    // tests; 2499 or 4000 puts the object on the switched list instead. "_Color" wins when a
    // material has both properties, and one with neither is left alone.
    ForActiveHierarchy(sceneObject(), [this](engine::SceneObject* object) {
        for (auto* renderer : object->GetComponents<engine::MeshRenderer>()) {
            std::shared_ptr<engine::Material> mat = renderer->material();
            if (!mat) continue;
            const int queue = mat->renderQueue();
            if (queue < 2500 || queue >= 4000) {
                // An object with two such renderers is listed twice, which only sets the same flag
                // twice.
                _notFadeObjs.emplace_back(object);
            } else if (mat->HasProperty("_Color")) {
                _materials.push_back(std::move(mat));
            } else if (mat->HasProperty("_TintColor")) {
                _particleDatas.push_back({mat->GetColor("_TintColor"), mat});
            }
        }
    });
}

void FadeBuilding::OnDisable() { StopFades(); }

void FadeBuilding::OnDestroy() { _materials.clear(); }

bool FadeBuilding::isFading() const { return IsCallPending(kFadeIn) || IsCallPending(kFadeOut); }

// Both timers go, since a fade in and a fade out left running together would pull _nowAlpha in
// opposite directions.
void FadeBuilding::StopFades() {
    CancelCalls(kFadeIn);
    CancelCalls(kFadeOut);
}

void FadeBuilding::SetNotFadeActive(bool active) {
    for (auto& obj : _notFadeObjs)
        if (obj) obj->SetActive(active);
}

void FadeBuilding::SetAlpha() {
    for (auto& mat : _materials) {
        // The alpha is replaced, not scaled: whatever it was on waking, it becomes _nowAlpha.
        engine::Color c = mat->color();
        c.a = _nowAlpha;
        mat->SetColor(c);
    }
    // Scaled from the stored colour, not the current one, so repeated steps do not compound: a
    // MaxColor.a of 0.5 at _nowAlpha 0.4 gives 0.2.
    for (auto& pd : _particleDatas)
        pd.mat->SetColor("_TintColor", engine::Color(pd.MaxColor.r, pd.MaxColor.g, pd.MaxColor.b, pd.MaxColor.a * _nowAlpha));
}

void FadeBuilding::StartFadeIn() {
    StopFades();
    // Also covers a fade out that was started but has not stepped yet: its timer is already
    // stopped and the alpha is still 1.
    if (ActiveSelf(*this) && _nowAlpha >= 1.0f) return;
    SetNotFadeActive(true);
    sceneObject()->SetActive(true);
    _nowAlpha = 0.0f;
    // Applied at once: a building that was hidden with its alpha still at 1 would otherwise show at full
    // alpha until the first step.
    SetAlpha();
    CallRepeating(kFadeIn, TickTime, TickTime);
}

void FadeBuilding::FadeInStep() {
    // With an AlphaStep of 0.3 the alpha runs 0.3, 0.6, 0.9, then 1.2 clamped to 1, so the fade
    // ends on the fourth step.
    _nowAlpha += alphaStep_;
    if (_nowAlpha >= 1.0f) {
        _nowAlpha = 1.0f;
        CancelCalls(kFadeIn);
    }
    SetAlpha();
}

void FadeBuilding::StartFadeOut() {
    StopFades();
    // A hidden building stays hidden whatever its alpha: it must not pop up to fade out again.
    if (!ActiveSelf(*this)) return;
    // A fade in broken off at 0.4 jumps to full alpha here before it fades out.
    _nowAlpha = 1.0f;
    SetAlpha();
    CallRepeating(kFadeOut, TickTime, TickTime);
}

void FadeBuilding::FadeOutStep() {
    _nowAlpha -= alphaStep_;
    if (_nowAlpha <= 0.0f) {
        _nowAlpha = 0.0f;
        // The timer is cancelled before the object goes off, so ending the fade does not depend on
        // OnDisable. SetAlpha still runs below and leaves the materials at 0.
        CancelCalls(kFadeOut);
        sceneObject()->SetActive(false);
        SetNotFadeActive(false);
    }
    SetAlpha();
}

void FadeBuilding::SetVisible(bool isVisible) {
    StopFades();
    _nowAlpha = isVisible ? 1.0f : 0.0f;
    sceneObject()->SetActive(isVisible);
    if (isVisible) SetNotFadeActive(true);
    SetAlpha();
}

void FadeBuilding::SetAlphaNow(float alpha) {
    StopFades();
    // The value is taken as given, without clamping to 0 .. 1.
    _nowAlpha = alpha;
    SetAlpha();
}

// ---- FadeSign ----

FadeSign::FadeSign() {
    RegisterCallableMethod(kFadeIn, [this] { FadeInStep(); });
    RegisterCallableMethod(kFadeOut, [this] { FadeOutStep(); });
}

FadeSign* FadeSign::Get(engine::SceneObject* go) { return SceneObjectUtil::AddComponentOnce<FadeSign>(go); }

void FadeSign::SetAlphaStep(float step) { alphaStep_ = CheckedStep(step); }

void FadeSign::Awake() {
    ForActiveHierarchy(sceneObject(), [this](engine::SceneObject* object) {
        for (auto* renderer : object->GetComponents<engine::SpriteRenderer>()) {
            std::shared_ptr<engine::Material> mat = renderer->material();
            if (mat && mat->HasProperty("_Color")) _materials.push_back(std::move(mat));
        }
    });
}

void FadeSign::OnDisable() { StopFades(); }

void FadeSign::OnDestroy() { _materials.clear(); }

bool FadeSign::isFading() const { return IsCallPending(kFadeIn) || IsCallPending(kFadeOut); }

void FadeSign::StopFades() {
    CancelCalls(kFadeIn);
    CancelCalls(kFadeOut);
}

void FadeSign::SetAlpha() {
    for (auto& mat : _materials) {
        engine::Color c = mat->color();
        c.a = _nowAlpha;
        mat->SetColor(c);
    }
}

void FadeSign::StartFadeIn() {
    StopFades();
    if (ActiveSelf(*this) && _nowAlpha >= 1.0f) return;
    // Only a hidden sign restarts from 0. An active one caught at 0.4 while fading out, or at 0
    // after Hide, rises from that value without a jump.
    if (!ActiveSelf(*this)) _nowAlpha = 0.0f;
    sceneObject()->SetActive(true);
    SetAlpha();
    CallRepeating(kFadeIn, TickTime, TickTime);
}

void FadeSign::FadeInStep() {
    _nowAlpha += alphaStep_;
    if (_nowAlpha >= 1.0f) {
        _nowAlpha = 1.0f;
        CancelCalls(kFadeIn);
    }
    SetAlpha();
}

void FadeSign::StartFadeOut() {
    StopFades();
    if (!ActiveSelf(*this)) return;
    // Starts from the current alpha: from 0.4 a sign needs fewer steps than from 1, and after Hide
    // the first step already switches it off.
    SetAlpha();
    CallRepeating(kFadeOut, TickTime, TickTime);
}

void FadeSign::FadeOutStep() {
    _nowAlpha -= alphaStep_;
    if (_nowAlpha <= 0.0f) {
        _nowAlpha = 0.0f;
        CancelCalls(kFadeOut);
        sceneObject()->SetActive(false);
    }
    SetAlpha();
}

void FadeSign::Hide() {
    StopFades();
    _nowAlpha = 0.0f;
    SetAlpha();
}

}  // namespace Framework

SELVANE_REGISTER(Framework::FadeBuilding);
SELVANE_REGISTER(Framework::FadeSign);
