/*
 * Turns a resource path into a sprite on a scene object's renderer. Get makes sure the object has
 * both components, SetSpriteUrl drops the old picture and asks the resource cache for the new
 * path, and the cache answers through OnLoaded, perhaps before the request returns. The held
 * resource and the listener both belong to the current path, so Clear must run before the path
 * changes.
 */
#include "resources/sprite_holder.h"

#include <cmath>
#include <stdexcept>

#include "core/clogger.h"
#include "resources/resource_cache.h"

namespace Framework {

SpriteHolder* SpriteHolder::Get(engine::SceneObject* go) {
    if (!go || !go->IsAlive()) return nullptr;
    auto* renderer = go->GetComponent<engine::SpriteRenderer>();
    if (!renderer) renderer = go->AddComponent<engine::SpriteRenderer>();
    auto* holder = go->GetComponent<SpriteHolder>();
    if (!holder) holder = go->AddComponent<SpriteHolder>();
    // Set on each call, so that a holder whose renderer was replaced points at the present one.
    holder->spriteRenderer = renderer;
    return holder;
}

void SpriteHolder::SetSpriteUrl(const std::string& newUrl) {
    if (newUrl.empty() || newUrl == url) return;
    Clear();
    url = newUrl;
    // Tells after the request whether a completion inside it destroyed this holder.
    engine::Ref<SpriteHolder> self(this);
    ResourcePtr res = ResourceCache::Instance().GetResource(url, Handler(), ResourceType::ASSET_BUNDLE, true);
    // The completion may have run inside the call; a failure there cleared the holder already, and a
    // holder destroyed by it keeps nothing.
    if (!self || !res || url != newUrl) return;
    if (res->IsDone() && !res->IsSuccess()) return;
    resource = res;
    resource->Retain();
}

void SpriteHolder::OnLoaded(ResourcePtr res) {
    // A completion for a path that is no longer wanted is dropped.
    if (!res || res->ResPath() != url) return;
    if (!res->IsSuccess()) {
        Clear();
        return;
    }
    auto texture = std::dynamic_pointer_cast<engine::Texture2D>(res->GetAsset());
    if (!texture || !texture->IsAlive()) {
        CLogger::LogError("SpriteHolder: the asset of [" + res->ResPath() + "] is not a texture");
        return;
    }
    const engine::Rect whole{0.0f, 0.0f, static_cast<float>(texture->width()), static_cast<float>(texture->height())};
    if (spriteRenderer) spriteRenderer->SetSprite(engine::Sprite::Create(texture, whole, pivot));
}

void SpriteHolder::SetPivot(float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) throw std::invalid_argument("SpriteHolder.SetPivot: the pivot must be finite");
    pivot = {x, y};
}

void SpriteHolder::SetSprite(std::shared_ptr<engine::Sprite> sprite) {
    if (spriteRenderer) spriteRenderer->SetSprite(std::move(sprite));
}

void SpriteHolder::Clear() {
    if (resource) {
        // Gives back the reference taken by Retain in SetSpriteUrl; an empty pointer means none is
        // held, so a second Clear releases nothing.
        resource->Release();
        resource.reset();
    }
    if (spriteRenderer) spriteRenderer->SetSprite(nullptr);
    if (!url.empty()) ResourceCache::Instance().RemoveListener(url, Handler());
}

void SpriteHolder::SetFlipX(bool flip) {
    if (spriteRenderer) spriteRenderer->SetFlipX(flip);
}

void SpriteHolder::SetFlipY(bool flip) {
    if (spriteRenderer) spriteRenderer->SetFlipY(flip);
}

void SpriteHolder::SetColor(const engine::Color& color) {
    if (spriteRenderer) spriteRenderer->SetColor(color);
}

void SpriteHolder::GetSize(float& width, float& height) const {
    const glm::vec2 s = spriteRenderer ? spriteRenderer->size() : glm::vec2(0.0f);
    width = s.x;
    height = s.y;
}

}  // namespace Framework

SELVANE_REGISTER(Framework::SpriteHolder);
