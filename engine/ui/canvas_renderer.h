#pragma once
// The canvas renderer: what one UI node hands its canvas to draw. A Graphic adds one to its object
// and keeps it up to date; the canvas reads it when it draws.
//
// It keeps the last mesh, material and texture it was given (until cleared), a colour that multiplies
// the vertex colours (cross fades change it), and what the canvas worked out for the node in the last
// frame: the alpha inherited from canvas groups, the clip rectangle and the stencil state.

#include "engine/color.h"
#include "engine/math.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/render_types.h"
#include "engine/scene_object.h"

#include <memory>
#include <optional>

namespace engine {

class CanvasRenderer : public Component {
    SELVANE_OBJECT(CanvasRenderer, Component, "Engine.CanvasRenderer")

public:
    // The mesh drawn, in the node's local space; null: nothing is drawn.
    const std::shared_ptr<const Mesh>& mesh() const { return mesh_; }
    void SetMesh(std::shared_ptr<const Mesh> mesh) { mesh_ = std::move(mesh); }
    // Null: the default UI material.
    const std::shared_ptr<Material>& material() const { return material_; }
    void SetMaterial(std::shared_ptr<Material> material) { material_ = std::move(material); }
    // Sampled as "_MainTex"; null: the material's own.
    const std::shared_ptr<Texture>& texture() const { return texture_; }
    void SetTexture(std::shared_ptr<Texture> texture) { texture_ = std::move(texture); }
    // Drops the mesh (the material and texture stay).
    void Clear() { mesh_.reset(); }

    // Multiplies the vertex colours. Default opaque white.
    const Color& color() const { return color_; }
    void SetColor(const Color& c) { color_ = c; }
    float alpha() const { return color_.a; }
    void SetAlpha(float a) { color_.a = a; }

    // As of the last frame the canvas drew: the product of the alphas of the canvas groups above
    // (1 without any), the clip rectangle in canvas space (none: not clipped), whether it was culled
    // (clipped away entirely or not drawn), and the stencil state it was drawn with.
    float inheritedAlpha() const { return inheritedAlpha_; }
    const std::optional<Rect>& clipRect() const { return clipRect_; }
    bool culled() const { return culled_; }
    const std::optional<StencilState>& stencil() const { return stencil_; }
    // The nesting depth of the masks above it (0: none).
    int stencilDepth() const { return stencilDepth_; }

private:
    friend struct CanvasFrame;
    std::shared_ptr<const Mesh> mesh_;
    std::shared_ptr<Material> material_;
    std::shared_ptr<Texture> texture_;
    Color color_ = Color::white();
    float inheritedAlpha_ = 1.0f;
    std::optional<Rect> clipRect_;
    bool culled_ = false;
    std::optional<StencilState> stencil_;
    int stencilDepth_ = 0;
};

}  // namespace engine
