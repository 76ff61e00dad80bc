#include "resources/sprite_util.h"

#include "core/clogger.h"
#include "engine/render/sprite_renderer.h"
#include "engine/tween/tween.h"

namespace Framework {

namespace {

engine::SpriteRenderer* RendererOf(engine::SceneObject* go) {
    return go && go->IsAlive() ? go->GetComponent<engine::SpriteRenderer>() : nullptr;
}

bool Parse(SpriteUtil::ColorParser parser, const std::string& text, engine::Color& out) {
    if (!parser) {
        CLogger::LogError("SpriteUtil: no colour parser for \"" + text + "\"");
        return false;
    }
    out = parser(text);
    return true;
}

}  // namespace

void SpriteUtil::SetSpriteColor(engine::SceneObject* go, const std::string& colorStr) {
    engine::Color c;
    if (RendererOf(go) && Parse(parser_, colorStr, c)) SetSpriteColor(go, c);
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
    engine::Color c = r->color();
    engine::Tweens::KillTarget(r, false);
    c.a = alpha;
    r->SetColor(c);
}

void SpriteUtil::DOFade(engine::SceneObject* go, float to, float duration) {
    engine::SpriteRenderer* r = RendererOf(go);
    if (!r) return;
    engine::Ref<engine::SpriteRenderer> ref(r);
    engine::Tweens::Fade([ref] { return ref ? ref->color() : engine::Color(); },
                         [ref](engine::Color c) {
                             if (ref) ref->SetColor(c);
                         },
                         to, duration, r);
}

void SpriteUtil::DOColor(engine::SceneObject* go, const std::string& colorStr, float duration) {
    engine::Color c;
    if (RendererOf(go) && Parse(parser_, colorStr, c)) DOColor(go, c, duration);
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
