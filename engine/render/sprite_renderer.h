// Draws a sprite in the world: a quad of the sprite's size in world units (its rect divided by its
// pixels per unit), placed so that the sprite's pivot sits at the object's origin, tinted by a colour.
//
//   auto* r = go->AddComponent<engine::SpriteRenderer>();
//   r->SetSprite(sprite);
//   r->SetColor({1, 1, 1, 0.5f});
//   r->SetFlipX(true);                 // mirrored about the object's origin (the pivot)
//   r->SetSortingOrder(3);             // above renderers of a lower order in the same queue
//
// The quad carries the colour as vertex colour; the material (by default one shared material of the
// "Selvane/Sprites/Default" shader) samples the sprite's texture as _MainTex, set per draw on top of the
// renderer's own property block. A sprite that has been destroyed reads as none and nothing is drawn.
// Main thread only.
#pragma once

#include "engine/asset.h"
#include "engine/color.h"
#include "engine/render/render_pass.h"

#include <memory>
#include <vector>

namespace engine {

class SpriteRenderer : public Renderer {
    SELVANE_OBJECT(SpriteRenderer, Renderer, "Engine.SpriteRenderer")
public:
    SpriteRenderer();

    // The shared material sprite renderers start with.
    static const std::shared_ptr<Material>& DefaultSpriteMaterial();

    // None once the sprite has been destroyed.
    std::shared_ptr<Sprite> sprite() const;
    void SetSprite(std::shared_ptr<Sprite> sprite);

    const Color& color() const { return color_; }
    void SetColor(const Color& color);

    bool flipX() const { return flipX_; }
    void SetFlipX(bool flip);
    bool flipY() const { return flipY_; }
    void SetFlipY(bool flip);

    // The sprite's size in world units at scale 1 (its rect over its pixels per unit); (0, 0) without
    // a sprite.
    glm::vec2 size() const;

    Bounds bounds() const override;
    void Collect(const Camera& camera, std::vector<RenderItem>& out) const override;

private:
    // The quad in local units, flips applied; empty without a sprite.
    std::shared_ptr<Mesh> BuildQuad(const Sprite& sprite) const;

    std::shared_ptr<Sprite> sprite_;
    Color color_ = Color::white();
    bool flipX_ = false;
    bool flipY_ = false;
    // The quad of the current sprite, flips and colour; rebuilt (never changed in place, since a
    // submitted item may still hold it) when one of them changes.
    mutable std::shared_ptr<Mesh> quad_;
    mutable const Sprite* quadSprite_ = nullptr;
};

}  // namespace engine
