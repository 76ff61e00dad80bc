/*
 * Turns a sprite, its colour and its flips into one textured quad and hands it to the render pass
 * as a RenderItem. The setters only drop the cached quad; bounds() and Collect() build it again on
 * demand, whichever runs first, and share the result. Both go through sprite(), so a destroyed
 * sprite never reaches BuildQuad.
 */
#include "engine/render/sprite_renderer.h"

#include "engine/render/shader.h"
#include "engine/scene_object.h"

namespace engine {

SELVANE_REGISTER(SpriteRenderer);

SpriteRenderer::SpriteRenderer() { SetSharedMaterial(DefaultSpriteMaterial()); }

// Created on the first call and shared from then on, so a change to this material shows on every
// renderer still using it.
const std::shared_ptr<Material>& SpriteRenderer::DefaultSpriteMaterial() {
    static const std::shared_ptr<Material> m = [] {
        auto mat = std::make_shared<Material>(Shader::Find("Selvane/Sprites/Default"));
        mat->SetName("Sprites-Default");
        return mat;
    }();
    return m;
}

std::shared_ptr<Sprite> SpriteRenderer::sprite() const {
    return sprite_ && sprite_->IsAlive() ? sprite_ : nullptr;
}

// Has no equality check, unlike the other setters, so setting the same sprite again still forces a
// new quad.
void SpriteRenderer::SetSprite(std::shared_ptr<Sprite> sprite) {
    sprite_ = std::move(sprite);
    quad_.reset();
}

void SpriteRenderer::SetColor(const Color& color) {
    if (color == color_) return;
    color_ = color;
    quad_.reset();
}

void SpriteRenderer::SetFlipX(bool flip) {
    if (flip == flipX_) return;
    flipX_ = flip;
    quad_.reset();
}

void SpriteRenderer::SetFlipY(bool flip) {
    if (flip == flipY_) return;
    flipY_ = flip;
    quad_.reset();
}

glm::vec2 SpriteRenderer::size() const {
    const std::shared_ptr<Sprite> s = sprite();
    if (!s) return glm::vec2(0.0f);
    return s->rect().size() / s->pixelsPerUnit();
}

std::shared_ptr<Mesh> SpriteRenderer::BuildQuad(const Sprite& s) const {
    const glm::vec2 extent = s.rect().size() / s.pixelsPerUnit();
    // For a 100 x 50 rect at 100 pixels per unit with pivot (0.25, 0), extent is (1, 0.5) and x
    // runs from -0.25 to 0.75; flipX turns that into 0.25 to -0.75.
    const glm::vec2 lo = -s.pivot() * extent;
    const glm::vec2 hi = lo + extent;
    // A flip mirrors the quad about the object's origin, where the pivot sits; the uvs stay with their
    // corners, so the picture shows mirrored.
    const float x0 = flipX_ ? -lo.x : lo.x, x1 = flipX_ ? -hi.x : hi.x;
    const float y0 = flipY_ ? -lo.y : lo.y, y1 = flipY_ ? -hi.y : hi.y;
    const auto& tex = s.texture();
    // The 1 avoids a division by zero: bounds() builds a quad even for a sprite without a texture,
    // which Collect() skips.
    const float tw = tex && tex->width() > 0 ? static_cast<float>(tex->width()) : 1.0f;
    const float th = tex && tex->height() > 0 ? static_cast<float>(tex->height()) : 1.0f;
    const Rect& r = s.textureRect();
    const float u0 = r.xMin() / tw, u1 = r.xMax() / tw, v0 = r.yMin() / th, v1 = r.yMax() / th;
    auto mesh = std::make_shared<Mesh>("Sprite");
    mesh->SetVertices({{x0, y0, 0.0f}, {x0, y1, 0.0f}, {x1, y1, 0.0f}, {x1, y0, 0.0f}});
    mesh->SetUVs(0, std::vector<glm::vec2>{{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}});
    mesh->SetColors(std::vector<Color>(4, color_));
    // A single flip reverses the winding of both triangles; the default sprite shader draws them
    // either way because it does not cull.
    mesh->SetTriangles({0, 1, 2, 2, 3, 0});
    return mesh;
}

Bounds SpriteRenderer::bounds() const {
    const std::shared_ptr<Sprite> s = sprite();
    Transform* t = transform();
    if (!s || !t) return Renderer::bounds();
    if (!quad_ || quadSprite_ != s.get()) {
        quad_ = BuildQuad(*s);
        quadSprite_ = s.get();
    }
    return quad_->bounds().Transformed(t->localToWorldMatrix());
}

void SpriteRenderer::Collect(const Camera&, std::vector<RenderItem>& out) const {
    const std::shared_ptr<Sprite> s = sprite();
    if (!s || !s->texture() || !sharedMaterial()) return;
    if (!quad_ || quadSprite_ != s.get()) {
        quad_ = BuildQuad(*s);
        quadSprite_ = s.get();
    }
    RenderItem item = MakeItem();
    item.mesh = quad_;
    item.material = sharedMaterial();
    MaterialPropertyBlock block;
    GetPropertyBlock(block);
    block.SetTexture(Material::MainTexId(), s->texture());
    item.properties = std::make_shared<MaterialPropertyBlock>(std::move(block));
    out.push_back(std::move(item));
}

}  // namespace engine
