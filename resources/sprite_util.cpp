/*
 * Sets or tweens the colour of an object's sprite renderer, which RendererOf looks up anew on each
 * call. The tweens are registered with the renderer as their target, and the immediate setters
 * stop them by that same target; otherwise a running tween would overwrite the new colour on its
 * next step.
 */
#include "resources/sprite_util.h"

#include "core/color_util.h"
#include "engine/render/sprite_renderer.h"
#include "engine/tween/tween.h"

namespace Framework {

namespace {

engine::SpriteRenderer* RendererOf(engine::SceneObject* go) {
    return go && go->IsAlive() ? go->GetComponent<engine::SpriteRenderer>() : nullptr;
}

}  // namespace

void SpriteUtil::SetSpriteColor(engine::SceneObject* go, const std::string& colorStr) {
    // The renderer is looked for before the text is parsed, so without one the colour string is
    // not read.
    if (RendererOf(go)) SetSpriteColor(go, ColorUtil::ParseColor(colorStr));
}

void SpriteUtil::SetSpriteColor(engine::SceneObject* go, const engine::Color& color) {
    engine::SpriteRenderer* r = RendererOf(go);
    if (!r) return;
    engine::Tweens::KillTarget(r, false);
    r->SetColor(color);
}

void SpriteUtil::SetAlpha(engine::SceneObject* go, float alpha) {
    engine::SpriteRenderer* r = RendererOf(go);
    if (!r) return;
    // Only the alpha changes: red, green and blue stay where a running colour tween last put them.
    engine::Color c = r->color();
    engine::Tweens::KillTarget(r, false);
    c.a = alpha;
    r->SetColor(c);
}

void SpriteUtil::DOFade(engine::SceneObject* go, float to, float duration) {
    engine::SpriteRenderer* r = RendererOf(go);
    if (!r) return;
    // Both callbacks test this reference, since the renderer may be destroyed while the tween
    // runs.
    engine::Ref<engine::SpriteRenderer> ref(r);
    engine::Tweens::Fade([ref] { return ref ? ref->color() : engine::Color(); },
                         [ref](engine::Color c) {
                             if (ref) ref->SetColor(c);
                         },
                         to, duration, r);
}

void SpriteUtil::DOColor(engine::SceneObject* go, const std::string& colorStr, float duration) {
    if (RendererOf(go)) DOColor(go, ColorUtil::ParseColor(colorStr), duration);
}

void SpriteUtil::DOColor(engine::SceneObject* go, const engine::Color& color, float duration) {
    engine::SpriteRenderer* r = RendererOf(go);
    if (!r) return;
    engine::Ref<engine::SpriteRenderer> ref(r);
    engine::Tweens::Colour([ref] { return ref ? ref->color() : engine::Color(); },
                           [ref](engine::Color c) {
                               if (ref) ref->SetColor(c);
                           },
                           color, duration, r);
}

}  // namespace Framework
