#pragma once
// Shows the texture of a resource path as the sprite of a scene object's sprite renderer.
//
//   auto* holder = Framework::SpriteHolder::Get(go);    // adds a sprite renderer and the holder
//   holder->SetPivot(0.5f, 0.0f);                       // for sprites made from now on
//   holder->SetSpriteUrl("scene/props/flag");            // shown once the bundle has loaded
//   holder->Clear();                                     // releases it; the path stays remembered
//
// The holder keeps one reference on the resource of its path. The remembered path stays after Clear
// and after a failed load, so asking for the same path again does nothing (there is no retry).
// Destroying the holder's object clears it. Main thread only.

#include <memory>
#include <string>

#include "engine/color.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene_object.h"
#include "resources/resource.h"

namespace Framework {

class SpriteHolder : public engine::Behaviour {
    SELVANE_OBJECT(SpriteHolder, engine::Behaviour, "Framework.SpriteHolder")

public:
    // The object's holder, with a sprite renderer, both added when missing. Null for a null object.
    static SpriteHolder* Get(engine::SceneObject* go);

    void SetSpriteUrl(const std::string& url);
    // Puts the sprite on the renderer; the path and the resource are left alone.
    void SetSprite(std::shared_ptr<engine::Sprite> sprite);
    void Clear();
    // Refuses a NaN or infinite pivot (std::invalid_argument).
    void SetPivot(float x, float y);
    void SetFlipX(bool flip);
    void SetFlipY(bool flip);
    void SetColor(const engine::Color& color);
    void SetColorRGBA(float r, float g, float b, float a) { SetColor({r, g, b, a}); }
    // The renderer's size in world units; (0, 0) without a sprite or renderer.
    void GetSize(float& width, float& height) const;

    glm::vec2 Pivot() const { return pivot; }
    const std::string& Url() const { return url; }
    const ResourcePtr& HeldResource() const { return resource; }
    engine::SpriteRenderer* Renderer() const { return spriteRenderer.get(); }

protected:
    void OnDestroy() override { Clear(); }

private:
    void OnLoaded(ResourcePtr res);
    ResourceListener::CompleteHandler Handler() { return ResourceListener::CompleteHandler(this, &SpriteHolder::OnLoaded); }

    glm::vec2 pivot{0.5f, 0.0f};
    engine::Ref<engine::SpriteRenderer> spriteRenderer;
    ResourcePtr resource;
    std::string url;
};

}  // namespace Framework
