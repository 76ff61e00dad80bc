#pragma once
// The graphic base: a component on a RectTransform object that builds a mesh for its canvas.
//
//   class Swatch : public engine::Graphic {
//       SELVANE_OBJECT(Swatch, engine::Graphic, "Game.Swatch")
//   protected:
//       void OnPopulateMesh(engine::MeshBuilder& b) override { ... }   // default: the rect, in color()
//   };
//   auto* g = panel->AddComponent<Swatch>();           // a CanvasRenderer comes with it
//   g->SetColor({1, 0, 0, 1});                          // vertices dirty: rebuilt in this frame's UI phase
//
// Dirty marks. SetVerticesDirty, SetLayoutDirty and SetMaterialDirty (and SetAllDirty, all three)
// mark the graphic and return; the work is done in the graphic step of the UI rebuild phase (after the
// layout step, before rendering). A graphic's layout mark also marks its rectangle for a layout
// rebuild at once (Layout::MarkForRebuild), and a change of its rect's dimensions marks its vertices. A pass of the graphic step takes the graphics marked since the previous pass, in
// the order they were first marked, and for each live one: calls its registered dirty callbacks
// (layout, then vertices, then material: those whose mark it carries, each list a snapshot), then,
// when it is still live, active and enabled, updates its material (when so marked) and its geometry
// (when so marked): OnPopulateMesh, the enabled mesh modifiers on the object in component order, and
// the mesh handed to the CanvasRenderer. Marks made during a pass (a callback or a modifier that sets
// a property) wait for the next pass of the same phase, up to kMaxRebuildPasses passes; what is still
// marked then waits for the next frame. So a graphic is never rebuilt re-entrantly and no mark is
// lost; without new marks a graphic is rebuilt at most once per frame.
//
// A destroyed graphic leaves every registry at once (canvas lists, the rebuild queue, fades); Refs to
// it read null. Disabling a graphic or deactivating its object clears its canvas renderer (nothing is
// drawn) and enabling it again marks it all dirty.

#include "engine/color.h"
#include "engine/input/raycaster.h"
#include "engine/math.h"
#include "engine/render/material.h"
#include "engine/scene_object.h"
#include "engine/ui/mesh_builder.h"

#include <functional>
#include <memory>
#include <vector>

namespace engine {

class Canvas;
class CanvasRenderer;
class Mesh;
class Texture;

class Graphic : public Behaviour, public RaycastFilter {
    SELVANE_OBJECT(Graphic, Behaviour, "Engine.Graphic")

public:
    static constexpr int kMaxRebuildPasses = 8;

    Graphic();
    ~Graphic() override;

    // The colour the default mesh is built in (vertex colours). Default opaque white. Setting a
    // different colour marks the vertices dirty.
    const Color& color() const { return color_; }
    virtual void SetColor(const Color& c);

    // The graphic's own material, or defaultMaterial() when it has none. Setting null goes back to
    // the default; a change marks the material dirty.
    std::shared_ptr<Material> material() const;
    virtual void SetMaterial(std::shared_ptr<Material> material);
    bool hasOwnMaterial() const { return material_ != nullptr; }
    // Material::DefaultUIMaterial() unless a graphic type has its own.
    virtual std::shared_ptr<Material> defaultMaterial() const;
    // material() passed through the enabled MaterialModifier components on the object, in component
    // order: what the canvas renderer draws with.
    virtual std::shared_ptr<Material> materialForRendering() const;
    // The texture drawn (as "_MainTex"): the material's main texture, else the engine's white texture.
    virtual std::shared_ptr<Texture> mainTexture() const;

    // Whether the graphic raycaster may hit it. Default true.
    bool raycastTarget() const { return raycastTarget_; }
    void SetRaycastTarget(bool on) { raycastTarget_ = on; }
    // Whether masks and clips above it apply. Default true; a change marks the material dirty.
    bool maskable() const { return maskable_; }
    void SetMaskable(bool on);

    // Null when the object has no RectTransform.
    RectTransform* rectTransform() const;
    CanvasRenderer* canvasRenderer() const;
    // The nearest enabled Canvas on this object or an ancestor (active ones only); null when none.
    Canvas* canvas() const;
    // The drawing order in the canvas it was last drawn by (0 first; later drawn is in front), -1
    // when it was not drawn in the last frame.
    int depth() const { return depth_; }

    virtual void SetAllDirty();
    virtual void SetLayoutDirty();
    virtual void SetVerticesDirty();
    virtual void SetMaterialDirty();
    bool isVerticesDirty() const { return verticesDirty_; }
    bool isMaterialDirty() const { return materialDirty_; }
    bool isLayoutDirty() const { return layoutDirty_; }

    // Callbacks called in the rebuild pass that handles the mark (see above). They may set properties
    // of this or any graphic and mark again, destroy the graphic, or register and unregister callbacks.
    // Registering returns an id for Unregister; an exception escaping a callback is logged.
    using DirtyCallback = std::function<void()>;
    int RegisterDirtyVerticesCallback(DirtyCallback callback);
    int RegisterDirtyLayoutCallback(DirtyCallback callback);
    int RegisterDirtyMaterialCallback(DirtyCallback callback);
    void UnregisterDirtyVerticesCallback(int id);
    void UnregisterDirtyLayoutCallback(int id);
    void UnregisterDirtyMaterialCallback(int id);

    // Builds the mesh and updates the material now, whatever is marked (the rebuild step calls the
    // same work for marked graphics); clears the marks. Does nothing on an inactive or disabled
    // graphic, or while the graphic is being rebuilt.
    void Rebuild();
    // How many times the geometry was built (OnPopulateMesh called); for tests and tools.
    int rebuildCount() const { return rebuildCount_; }

    // The raycast filter hook: whether a hit at this screen point counts. Default true. The graphic
    // raycaster asks it and every raycast filter component on the object and its ancestors.
    bool IsRaycastLocationValid(const glm::vec2& screenPoint, EventCamera* eventCamera) override;

    // A local point moved to the nearest whole screen pixel when the canvas is pixel perfect (and
    // not in world space); unchanged otherwise.
    glm::vec2 PixelAdjustPoint(const glm::vec2& point) const;
    // The rect with its corners pixel-adjusted the same way.
    Rect GetPixelAdjustedRect() const;

    // Fades the canvas renderer's colour (which multiplies the vertex colours) to `target` over
    // `duration` seconds of game time, or of real time with ignoreTimeScale: the alpha only, the
    // colour only, or both (a fade of neither does nothing). A new fade replaces a running one; a
    // duration of 0 or less (or not finite) sets the colour at once. Stepped once per frame in the UI
    // rebuild phase.
    void CrossFadeColor(const Color& target, float duration, bool ignoreTimeScale, bool useAlpha,
                        bool useRGB = true);
    // The same for the alpha alone.
    void CrossFadeAlpha(float alpha, float duration, bool ignoreTimeScale);

protected:
    // Fills `builder` (cleared) with the graphic's geometry in local space. Default: a quad over the
    // pixel-adjusted rect, corners lower-left, upper-left, upper-right, lower-right, in color(), uv0
    // from (0, 0) to (1, 1).
    virtual void OnPopulateMesh(MeshBuilder& builder);
    // Hands materialForRendering() and mainTexture() to the canvas renderer.
    virtual void UpdateMaterial();
    // OnPopulateMesh, the mesh modifiers, then the mesh to the canvas renderer.
    virtual void UpdateGeometry();

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    // A new size or placement of the rect changes the default mesh: the vertices are marked dirty.
    void OnRectDimensionsChanged() override;

private:
    friend struct GraphicRebuild;
    friend struct CanvasFrame;
    // The rebuild pass's work: the marked parts only.
    void RebuildMarked();
    CanvasRenderer* EnsureRenderer();
    struct Callbacks {
        int nextId = 1;
        std::vector<std::pair<int, std::shared_ptr<DirtyCallback>>> list;
    };
    static int Add(Callbacks& c, DirtyCallback cb);
    static void Remove(Callbacks& c, int id);

    Color color_ = Color::white();
    std::shared_ptr<Material> material_;
    bool raycastTarget_ = true;
    bool maskable_ = true;
    bool verticesDirty_ = false;
    bool materialDirty_ = false;
    bool layoutDirty_ = false;
    // Marks whose callbacks have not run yet.
    bool verticesNotice_ = false, materialNotice_ = false, layoutNotice_ = false;
    bool rebuilding_ = false;
    bool queued_ = false;  // waiting in the rebuild queue
    int depth_ = -1;
    int rebuildCount_ = 0;
    Callbacks verticesCallbacks_, layoutCallbacks_, materialCallbacks_;
    std::shared_ptr<Mesh> mesh_;
    MeshBuilder builder_;
    // The object's canvas renderer as last found (looked up again once it is gone).
    mutable Ref<CanvasRenderer> renderer_;
    friend class Canvas;
};

// A component that edits the graphic's geometry after OnPopulateMesh, on the same object as the
// graphic. Enabled modifiers apply in component order; enabling, disabling or destroying one marks
// the graphic's vertices dirty.
class MeshModifier : public Behaviour {
    SELVANE_OBJECT(MeshModifier, Behaviour, "Engine.MeshModifier")

public:
    // The graphic on the same object; null when none.
    Graphic* graphic() const;
    // Edits the builder in place.
    virtual void ModifyMesh(MeshBuilder& builder) { (void)builder; }

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
};

// The second form: edits the geometry as a triangle stream (three vertices per triangle, as
// MeshBuilder::GetTriangleStream gives it); the builder is refilled from the edited stream.
class VertexStreamModifier : public MeshModifier {
    SELVANE_OBJECT(VertexStreamModifier, MeshModifier, "Engine.VertexStreamModifier")

public:
    virtual void ModifyVertices(std::vector<UiVertex>& stream) { (void)stream; }
    void ModifyMesh(MeshBuilder& builder) final;
};

// A component that replaces the material a graphic on the same object draws with
// (Graphic::materialForRendering). Enabling, disabling or destroying one marks the material dirty.
class MaterialModifier : public Behaviour {
    SELVANE_OBJECT(MaterialModifier, Behaviour, "Engine.MaterialModifier")

public:
    virtual std::shared_ptr<Material> GetModifiedMaterial(std::shared_ptr<Material> base) { return base; }

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
};

}  // namespace engine
