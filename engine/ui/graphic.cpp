/*
 * Turns a UI element's colour, material and rectangle into a mesh, material and texture on its
 * CanvasRenderer. Setters store the new value, mark what is out of date and queue the graphic;
 * RebuildMarked later does the marked work, material before geometry. Geometry passes from
 * OnPopulateMesh through the enabled mesh modifiers into a mesh that is kept between rebuilds.
 * Modifiers hook into both paths, and mark the graphic when they are switched on or off.
 */
#include "engine/ui/graphic.h"

#include "engine/application.h"
#include "engine/asset.h"
#include "engine/render/camera.h"
#include "engine/render/mesh.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_renderer.h"
#include "engine/ui/layout_rebuild.h"
#include "engine/ui/ui_rebuild.h"

#include <cmath>

namespace engine {

SELVANE_REGISTER(Graphic);
SELVANE_REGISTER(CanvasRenderer);
SELVANE_REGISTER(MeshModifier);
SELVANE_REGISTER(VertexStreamModifier);
SELVANE_REGISTER(MaterialModifier);

Graphic::Graphic() = default;
Graphic::~Graphic() { detail::ForgetGraphic(this); }

void Graphic::SetColor(const Color& c) {
    if (c == color_) return;
    color_ = c;
    SetVerticesDirty();
}

std::shared_ptr<Material> Graphic::material() const { return material_ ? material_ : defaultMaterial(); }

void Graphic::SetMaterial(std::shared_ptr<Material> material) {
    if (material == material_) return;
    material_ = std::move(material);
    SetMaterialDirty();
}

std::shared_ptr<Material> Graphic::defaultMaterial() const { return Material::DefaultUIMaterial(); }

// Modifiers are chained in component order, each receiving the material the one before it
// returned. The stored material is left as it is, so switching a modifier off brings it back at
// the next update.
std::shared_ptr<Material> Graphic::materialForRendering() const {
    std::shared_ptr<Material> m = material();
    SceneObject* o = sceneObject();
    if (!o) return m;
    for (Component* c : o->GetComponents()) {
        auto* mod = dynamic_cast<MaterialModifier*>(c);
        if (!mod || !mod->enabled() || !mod->IsAlive()) continue;
        m = mod->GetModifiedMaterial(m);
    }
    return m;
}

// Falls back to white when there is no material or the material has no texture, so the renderer
// still gets one.
std::shared_ptr<Texture> Graphic::mainTexture() const {
    std::shared_ptr<Material> m = material();
    if (m) {
        if (std::shared_ptr<Texture> t = m->mainTexture()) return t;
    }
    return Texture2D::whiteTexture();
}

void Graphic::SetMaskable(bool on) {
    if (on == maskable_) return;
    maskable_ = on;
    SetMaterialDirty();
}

RectTransform* Graphic::rectTransform() const {
    SceneObject* o = sceneObject();
    return o ? o->rectTransform() : nullptr;
}

// Looks up an existing renderer and adds none. The Ref serves as a cache: once the renderer is
// gone it reads null, and the next call searches again.
CanvasRenderer* Graphic::canvasRenderer() const {
    if (CanvasRenderer* r = renderer_.get()) return r;
    SceneObject* o = sceneObject();
    CanvasRenderer* r = o ? o->GetComponent<CanvasRenderer>() : nullptr;
    renderer_ = Ref<CanvasRenderer>(r);
    return r;
}

// Unlike canvasRenderer, this adds the component when it is missing, except on a graphic that is
// no longer alive.
CanvasRenderer* Graphic::EnsureRenderer() {
    SceneObject* o = sceneObject();
    if (!o || !IsAlive()) return nullptr;
    if (CanvasRenderer* r = canvasRenderer()) return r;
    renderer_ = Ref<CanvasRenderer>(o->AddComponent<CanvasRenderer>());
    return renderer_.get();
}

// Finds the nearest enabled canvas, starting at the graphic's own object; disabled canvases are
// passed over and the search goes on upwards.
Canvas* Graphic::canvas() const {
    SceneObject* o = sceneObject();
    if (!o || !o->activeInHierarchy()) return nullptr;
    for (Transform* t = o->transform(); t; t = t->parent()) {
        for (Canvas* c : t->sceneObject()->GetComponents<Canvas>()) {
            if (c->enabled()) return c;
        }
    }
    return nullptr;
}

void Graphic::SetAllDirty() {
    SetLayoutDirty();
    SetVerticesDirty();
    SetMaterialDirty();
}

// Sets two flags with different lifetimes: a rebuild clears the dirty flag but leaves the notice
// flag set. The vertices and material versions do the same.
void Graphic::SetLayoutDirty() {
    if (!IsAlive()) return;
    layoutDirty_ = true;
    layoutNotice_ = true;
    detail::EnqueueGraphicRebuild(this);
    Layout::MarkForRebuild(rectTransform());
}

void Graphic::SetVerticesDirty() {
    if (!IsAlive()) return;
    verticesDirty_ = true;
    verticesNotice_ = true;
    detail::EnqueueGraphicRebuild(this);
}

void Graphic::SetMaterialDirty() {
    if (!IsAlive()) return;
    materialDirty_ = true;
    materialNotice_ = true;
    detail::EnqueueGraphicRebuild(this);
}

int Graphic::Add(Callbacks& c, DirtyCallback cb) {
    // Ids count up within one list and are not reused there. Each of the three lists has its own
    // counter, so an id must go back to the matching Unregister method.
    const int id = c.nextId++;
    c.list.emplace_back(id, std::make_shared<DirtyCallback>(std::move(cb)));
    return id;
}

void Graphic::Remove(Callbacks& c, int id) {
    std::erase_if(c.list, [id](const auto& e) { return e.first == id; });
}

int Graphic::RegisterDirtyVerticesCallback(DirtyCallback cb) { return Add(verticesCallbacks_, std::move(cb)); }
int Graphic::RegisterDirtyLayoutCallback(DirtyCallback cb) { return Add(layoutCallbacks_, std::move(cb)); }
int Graphic::RegisterDirtyMaterialCallback(DirtyCallback cb) { return Add(materialCallbacks_, std::move(cb)); }
void Graphic::UnregisterDirtyVerticesCallback(int id) { Remove(verticesCallbacks_, id); }
void Graphic::UnregisterDirtyLayoutCallback(int id) { Remove(layoutCallbacks_, id); }
void Graphic::UnregisterDirtyMaterialCallback(int id) { Remove(materialCallbacks_, id); }

// Forces material and geometry even when nothing was marked. If RebuildMarked turns back, for
// instance on an inactive graphic, both marks stay for a later rebuild.
void Graphic::Rebuild() {
    verticesDirty_ = true;
    materialDirty_ = true;
    RebuildMarked();
}

void Graphic::RebuildMarked() {
    // The rebuilding_ check stops a rebuild from being entered again from within its own
    // callbacks.
    if (rebuilding_ || !IsAlive() || !isActiveAndEnabled()) return;
    struct Guard {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    };
    Ref<Graphic> self(this);
    const bool vertices = verticesDirty_, material = materialDirty_;
    // Cleared before the work starts, so a mark set while rebuilding survives for the next round.
    // It also means that a step that throws is not repeated until something marks it again.
    verticesDirty_ = materialDirty_ = layoutDirty_ = false;
    Guard guard(rebuilding_);
    // Each step has its own try block, so a failing material update does not keep the geometry
    // from being rebuilt.
    if (material) {
        try {
            UpdateMaterial();
        } catch (const std::exception& e) {
            Debug::LogException(e, "Graphic material update");
        }
    }
    if (vertices && self) {
        try {
            UpdateGeometry();
        } catch (const std::exception& e) {
            Debug::LogException(e, "Graphic mesh rebuild");
        }
    }
}

void Graphic::UpdateMaterial() {
    CanvasRenderer* r = EnsureRenderer();
    if (!r) return;
    r->SetMaterial(materialForRendering());
    // This mainTexture reads the material before modifiers, so a texture set on a modified
    // material is not picked up here.
    r->SetTexture(mainTexture());
}

void Graphic::UpdateGeometry() {
    Ref<Graphic> self(this);
    builder_.Clear();
    ++rebuildCount_;
    OnPopulateMesh(builder_);
    // Populating and modifying run overridable code that may destroy this graphic, so the Ref is
    // checked after each such call before members are used.
    if (!self) return;
    // A snapshot of the modifiers: one may add, remove or destroy components.
    std::vector<Ref<MeshModifier>> modifiers;
    for (Component* c : sceneObject()->GetComponents()) {
        if (auto* m = dynamic_cast<MeshModifier*>(c)) modifiers.emplace_back(m);
    }
    for (const Ref<MeshModifier>& m : modifiers) {
        if (!m || !m->enabled()) continue;
        m->ModifyMesh(builder_);
        if (!self) return;
    }
    // The mesh is created once and refilled on later rebuilds.
    if (!mesh_) mesh_ = std::make_shared<Mesh>("UI Mesh");
    builder_.FillMesh(*mesh_);
    if (CanvasRenderer* r = EnsureRenderer()) r->SetMesh(mesh_);
}

void Graphic::OnPopulateMesh(MeshBuilder& b) {
    RectTransform* rt = rectTransform();
    if (!rt) return;
    const Rect r = GetPixelAdjustedRect();
    const Color32 c = ToColor32(color_);
    // Corners run bottom left, top left, top right, bottom right; the uvs below follow the same
    // order and must be changed together with them.
    const glm::vec3 corners[4] = {{r.xMin(), r.yMin(), 0}, {r.xMin(), r.yMax(), 0}, {r.xMax(), r.yMax(), 0}, {r.xMax(), r.yMin(), 0}};
    const glm::vec4 uvs[4] = {{0, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0}, {1, 0, 0, 0}};
    std::array<UiVertex, 4> quad;
    for (int i = 0; i < 4; ++i) {
        quad[i].position = corners[i];
        quad[i].color = c;
        quad[i].uv0 = uvs[i];
    }
    b.AddQuad(quad);
}

// Fades the renderer's colour and leaves color_ alone, so no mesh rebuild is needed. Channels that
// are not asked for take the renderer's present value as their target: with (0.7, 0.7, 0.7, 1)
// showing, an alpha-only fade to 0 aims at (0.7, 0.7, 0.7, 0).
void Graphic::CrossFadeColor(const Color& target, float duration, bool ignoreTimeScale, bool useAlpha, bool useRGB) {
    if (!useAlpha && !useRGB) return;
    CanvasRenderer* r = EnsureRenderer();
    if (!r) return;
    const Color now = r->color();
    Color to = target;
    if (!useRGB) to = {now.r, now.g, now.b, target.a};
    if (!useAlpha) to.a = now.a;
    detail::StartCrossFade(this, to, duration, ignoreTimeScale);
}

void Graphic::CrossFadeAlpha(float alpha, float duration, bool ignoreTimeScale) {
    // The white is a filler, since useRGB is false and the renderer's own RGB replaces it.
    CrossFadeColor(Color(1.0f, 1.0f, 1.0f, alpha), duration, ignoreTimeScale, true, false);
}

bool Graphic::IsRaycastLocationValid(const glm::vec2&, EventCamera*) { return true; }

// Takes a local point to the screen, rounds it to whole pixels and brings it back, so 10.4 lands
// on 10 and 11.5 on 12. Without a camera, world x and y are used as pixels directly. The point
// comes back unchanged where snapping does not apply or a conversion gives a value that is not
// finite.
glm::vec2 Graphic::PixelAdjustPoint(const glm::vec2& point) const {
    Canvas* c = canvas();
    RectTransform* rt = rectTransform();
    if (!c || !rt || !c->pixelPerfect() || c->renderMode() == CanvasRenderMode::WorldSpace) return point;
    Camera* cam = c->eventCamera();
    const glm::vec3 world = rt->TransformPoint(glm::vec3(point, 0.0f));
    glm::vec3 screen = cam ? cam->WorldToScreenPoint(world) : world;
    if (!std::isfinite(screen.x) || !std::isfinite(screen.y)) return point;
    screen.x = RoundHalfEven(screen.x);
    screen.y = RoundHalfEven(screen.y);
    glm::vec3 backWorld;
    if (cam) {
        backWorld = cam->ScreenToWorldPoint(screen);
    } else {
        backWorld = glm::vec3(screen.x, screen.y, world.z);
    }
    const glm::vec3 local = rt->InverseTransformPoint(backWorld);
    if (!std::isfinite(local.x) || !std::isfinite(local.y)) return point;
    return {local.x, local.y};
}

Rect Graphic::GetPixelAdjustedRect() const {
    RectTransform* rt = rectTransform();
    if (!rt) return {};
    const Rect r = rt->rect();
    Canvas* c = canvas();
    if (!c || !c->pixelPerfect() || c->renderMode() == CanvasRenderMode::WorldSpace) return r;
    // The two corners are snapped separately, so both edges land on pixels and the size may
    // change: at one unit per pixel, edges at 10.4 and 20.6 become 10 and 21, making the width 11
    // instead of 10.2.
    const glm::vec2 lo = PixelAdjustPoint(r.min()), hi = PixelAdjustPoint(r.max());
    return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

void Graphic::Awake() { EnsureRenderer(); }

void Graphic::OnEnable() {
    EnsureRenderer();
    SetAllDirty();
}

void Graphic::OnDisable() {
    // Uses canvasRenderer so that no renderer is added while switching off. OnEnable marks
    // everything dirty, which fills the cleared renderer again.
    if (CanvasRenderer* r = canvasRenderer()) r->Clear();
    depth_ = -1;
}

void Graphic::OnDestroy() { detail::ForgetGraphic(this); }

void Graphic::OnRectDimensionsChanged() { SetVerticesDirty(); }

// Mesh and material modifiers.

Graphic* MeshModifier::graphic() const {
    SceneObject* o = sceneObject();
    return o ? o->GetComponent<Graphic>() : nullptr;
}

void MeshModifier::OnEnable() {
    if (Graphic* g = graphic()) g->SetVerticesDirty();
}
// The mesh still holds this modifier's changes; the rebuild skips disabled modifiers and so
// removes them.
void MeshModifier::OnDisable() {
    if (Graphic* g = graphic()) g->SetVerticesDirty();
}
void MeshModifier::OnDestroy() {}

// Unpacks the mesh into a flat list with three vertices per triangle, lets the subclass edit it,
// and builds the mesh anew. The builder is cleared in between, or the old triangles would remain
// beside the new ones.
void VertexStreamModifier::ModifyMesh(MeshBuilder& builder) {
    std::vector<UiVertex> stream;
    builder.GetTriangleStream(stream);
    ModifyVertices(stream);
    builder.Clear();
    // A stream cut short keeps its whole triangles only.
    stream.resize(stream.size() - stream.size() % 3);
    builder.AddTriangleStream(stream);
}

void MaterialModifier::OnEnable() {
    if (SceneObject* o = sceneObject()) {
        if (auto* g = o->GetComponent<Graphic>()) g->SetMaterialDirty();
    }
}
// Switching off needs the same mark as switching on, because the material chain has to be run
// again either way.
void MaterialModifier::OnDisable() { OnEnable(); }
void MaterialModifier::OnDestroy() {}

}  // namespace engine
