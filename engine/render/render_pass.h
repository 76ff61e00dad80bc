// What the frame draws: items submitted for this frame's cameras, renderer components on scene
// objects, and screen-space overlay items drawn over everything; and the screen they end up in.
//
//   engine::RenderItem item;
//   item.mesh = mesh;                                  // geometry: a mesh, or a range of its indices
//   item.material = material;                          // null: Material::DefaultMaterial()
//   item.localToWorld = transform->localToWorldMatrix();
//   item.layer = 5;
//   engine::RenderPass::Submit(item);                  // every camera that sees layer 5, this frame
//   engine::RenderPass::Submit(item, camera);          // that camera only
//   engine::RenderPass::SubmitOverlay(item);           // over every camera; positions in screen pixels
//
//   auto shot = engine::ScreenBuffer::ReadTexture();   // the last frame as an RGB24 texture
//   engine::ScreenBuffer::SavePng("frame.png");
//
// The frame (Engine::Tick, after the late phase): the screen buffer (the size of Screen) starts
// black; every enabled camera, in depth order, announces it will render, clears its pixel rectangle
// and draws its items into its target (the screen or its target texture); then the overlay items are
// drawn into the screen with its stencil cleared, without depth. Submitted items last until the end
// of that frame's render pass, whether or not a camera drew them.
//
// Each camera's items, from Submit and from renderers, are sorted by render queue, then sorting
// order, then (transparent queues only, above RenderQueue::kOpaqueLast) back to front by the
// view-space depth of their sort point, and last by submission (renderers after submitted items,
// in creation order). Overlay items sort by render queue, sorting order and submission.
//
// A camera draws an item when its culling mask has the item's layer. An item is drawn with its
// material's shader and render state, except that a stencil state or colour mask set on the item
// replaces the shader's, a clip rectangle cuts it to those pixels of the target (origin lower-left),
// and overlay items never use depth. Items share nothing with their submitter beyond the shared
// pointers they hold: geometry and values are read when the item is drawn.
#pragma once

#include "engine/render/camera.h"
#include "engine/render/frame_buffer.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/render_types.h"
#include "engine/scene_object.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {

struct RenderItem {
    // Geometry: indexStart .. indexStart + indexCount of the sub-mesh's triangle indices (indexCount
    // -1: to the end; both rounded to whole triangles).
    std::shared_ptr<const Mesh> mesh;
    int subMesh = 0;
    int indexStart = 0;
    int indexCount = -1;

    std::shared_ptr<const Material> material;  // null: Material::DefaultMaterial()
    // Per-renderer overrides of the material's values; may be null.
    std::shared_ptr<const MaterialPropertyBlock> properties;
    glm::mat4 localToWorld{1.0f};
    int layer = 0;         // 0..31
    int renderQueue = -1;  // -1: the material's
    int sortingOrder = 0;
    // The world point whose view depth orders transparent items; default the centre of the mesh's
    // bounds carried by localToWorld. Items that must keep their submission order (a canvas) give
    // them all the same point.
    std::optional<glm::vec3> sortPoint;
    std::optional<RectInt> clipRect;     // target pixels, origin lower-left
    std::optional<StencilState> stencil;  // replaces the shader's
    std::optional<uint8_t> colorMask;     // replaces the shader's (ColorWriteMask bits)
};

class RenderPass {
public:
    // For this frame's cameras whose culling mask has item.layer; only `camera` when one is given.
    static void Submit(RenderItem item, Camera* camera = nullptr);
    // Over every camera, into the screen; the item's localToWorld gives screen pixels (origin lower
    // left; z is ignored).
    static void SubmitOverlay(RenderItem item);
    // Items waiting for this frame's pass.
    static size_t pendingCount();
    static size_t pendingOverlayCount();

    // Renders one camera now into its target with the items submitted so far (Camera::Render).
    static void RenderCamera(Camera& camera);
};

// A component that draws its scene object: every camera that sees the object's layer asks each
// enabled renderer on an active object for its items (in renderer creation order).
//
// Visibility. A renderer is seen when a camera renders with a non-empty pixel rectangle, its culling
// mask has the object's layer and its frustum holds some of the renderer's bounds (edges included);
// a disabled renderer or one on an inactive object is never seen. At the end of each frame's render
// pass (after every camera, and any Camera::Render made since the last pass) a renderer that was
// seen and was not visible becomes visible, and one that is visible and was not seen becomes
// invisible: its object's enabled components hear OnBecameVisible or OnBecameInvisible. A visible
// renderer destroyed on its own (its object staying) makes its object hear OnBecameInvisible at the
// next pass.
class Renderer : public Behaviour {
    SELVANE_OBJECT(Renderer, Behaviour, "Engine.Renderer")
public:
    Renderer();
    ~Renderer() override;

    // One material per sub-mesh; sub-meshes beyond the list are not drawn.
    const std::vector<std::shared_ptr<Material>>& sharedMaterials() const { return materials_; }
    void SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials);
    std::shared_ptr<Material> sharedMaterial() const { return materials_.empty() ? nullptr : materials_[0]; }
    void SetSharedMaterial(std::shared_ptr<Material> material);
    // This renderer's own copy of its first material, made (and put in place of the shared one) on
    // first use; named "<name> (Instance)". Null without a material.
    std::shared_ptr<Material> material();

    int sortingOrder() const { return sortingOrder_; }
    void SetSortingOrder(int order) { sortingOrder_ = order; }

    // The values are copied; an empty block removes the overrides.
    void SetPropertyBlock(const MaterialPropertyBlock& block);
    // Copies the renderer's overrides into `out` (empty when none).
    void GetPropertyBlock(MaterialPropertyBlock& out) const;
    bool HasPropertyBlock() const { return block_ != nullptr; }

    // The world-space box of what the renderer draws.
    virtual Bounds bounds() const;

    // The items this renderer draws for `camera`; called during the camera's render, on the main
    // thread. Layer, sorting order, block and matrix: use MakeItem.
    virtual void Collect(const Camera& camera, std::vector<RenderItem>& out) const = 0;

    // Every enabled renderer on an active object, in creation order.
    static std::vector<Renderer*> AllActive();

    // Whether the last render pass found it in some camera's view (see above).
    bool isVisible() const { return visible_; }

protected:
    // An item with this renderer's object layer, world matrix, sorting order and property block.
    RenderItem MakeItem() const;

private:
    std::vector<std::shared_ptr<Material>> materials_;
    bool ownsInstance_ = false;
    int sortingOrder_ = 0;
    std::shared_ptr<MaterialPropertyBlock> block_;
    bool visible_ = false;  // as last decided
    bool seen_ = false;     // by a camera since the last decision

    friend void SeeIfInView(Renderer& r, const glm::mat4& viewProj);
    friend void DecideVisibility();
};

// The mesh a MeshRenderer on the same object draws.
class MeshFilter : public Component {
    SELVANE_OBJECT(MeshFilter, Component, "Engine.MeshFilter")
public:
    const std::shared_ptr<Mesh>& sharedMesh() const { return mesh_; }
    void SetSharedMesh(std::shared_ptr<Mesh> mesh) { mesh_ = std::move(mesh); }

private:
    std::shared_ptr<Mesh> mesh_;
};

// Draws the object's MeshFilter mesh: sub-mesh i with material i.
class MeshRenderer : public Renderer {
    SELVANE_OBJECT(MeshRenderer, Renderer, "Engine.MeshRenderer")
public:
    Bounds bounds() const override;
    void Collect(const Camera& camera, std::vector<RenderItem>& out) const override;
};

// The screen's buffers: what the last frame's render pass left.
class ScreenBuffer {
public:
    // The buffer (0x0 before the first frame that drew anything).
    static const FrameBuffer& buffer();
    // The screen (or a rectangle of it) as a new texture, uploaded; RGB24 drops alpha. A screen
    // never drawn reads as transparent black.
    static std::shared_ptr<Texture2D> ReadTexture(TextureFormat format = TextureFormat::RGB24);
    // Writes the screen as an RGB PNG file. False, with the reason in `error`, when it cannot.
    static bool SavePng(const std::string& path, std::string* error = nullptr);

    // The buffer sized to Screen (reallocated, black, when the size changed); null when Screen is
    // larger than a target can be.
    static FrameBuffer* Ensure();
};

}  // namespace engine
