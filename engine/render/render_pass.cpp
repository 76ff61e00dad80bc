#include "engine/render/render_pass.h"

#include "engine/application.h"
#include "engine/render/builtin_meshes.h"
#include "engine/render/raster.h"
#include "engine/render/render_internal.h"
#include "engine/render/render_settings.h"

#include <glm/glm.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <span>

namespace engine {

SELVANE_REGISTER(Renderer);
SELVANE_REGISTER(MeshFilter);
SELVANE_REGISTER(MeshRenderer);
[[maybe_unused]] static const bool lightRegistered = detail::RegisterLight();
// Templates name the built-in meshes and a material by shader and colour.
[[maybe_unused]] static const bool templateFieldsRegistered = (detail::RegisterRenderTemplateFields(), true);

void SeeIfInView(Renderer& r, const glm::mat4& viewProj);
void DecideVisibility();

namespace {

struct Pending {
    RenderItem item;
    Ref<Camera> camera;  // for one camera only
    bool forOneCamera = false;
};

struct PassState {
    std::vector<Pending> items;
    std::vector<RenderItem> overlay;
    FrameBuffer screen;
    bool screenTooLargeLogged = false;
    // Reused from draw to draw.
    std::vector<raster::Vertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<const Camera*> rendering;  // cameras in the middle of their render
    // Objects whose visible renderer was destroyed on its own: they hear it left the view.
    std::vector<Ref<SceneObject>> lostVisible;
};

PassState& State() {
    static auto* state = new PassState;
    return *state;
}

std::vector<Renderer*>& Renderers() {
    static auto* renderers = new std::vector<Renderer*>;
    return *renderers;
}

// One item on its way to the rasteriser, with what it sorts by.
struct Queued {
    const RenderItem* item;
    int queue;
    int order;
    float depth;  // view depth of the sort point (transparent items)
    size_t seq;
};

int QueueOf(const RenderItem& item) {
    if (item.renderQueue >= 0) return item.renderQueue;
    const Material* m = item.material ? item.material.get() : Material::DefaultMaterial().get();
    return m->renderQueue();
}

void SortQueued(std::vector<Queued>& list, bool byDepth) {
    std::sort(list.begin(), list.end(), [byDepth](const Queued& a, const Queued& b) {
        if (a.queue != b.queue) return a.queue < b.queue;
        if (a.order != b.order) return a.order < b.order;
        if (byDepth && RenderQueue::IsTransparent(a.queue) && a.depth != b.depth) return a.depth > b.depth;
        return a.seq < b.seq;
    });
}

// How far back an item lies by the camera's transparency sort mode (larger is drawn first).
float SortDepth(const RenderItem& item, const Camera& camera, const glm::mat4& worldToCamera,
                const glm::vec3& eye) {
    glm::vec3 p;
    if (item.sortPoint) {
        p = *item.sortPoint;
    } else {
        const glm::vec3 c = item.mesh ? item.mesh->bounds().center : glm::vec3(0.0f);
        p = glm::vec3(item.localToWorld * glm::vec4(c, 1.0f));
    }
    float z = 0.0f;
    switch (camera.transparencySortMode()) {
    case TransparencySortMode::Perspective: z = glm::length(p - eye); break;
    case TransparencySortMode::CustomAxis: z = glm::dot(p, camera.transparencySortAxis()); break;
    default: z = (worldToCamera * glm::vec4(p, 1.0f)).z; break;
    }
    return std::isfinite(z) ? z : 0.0f;
}

void ShadeFlat(const raster::ShaderProgram&, const raster::Span& s, glm::u8vec4* out) { raster::ColorSpan(s, out); }

// How far a shadow sits above its ground plane (local units), so that it does not fight the ground's depth.
constexpr float kShadowLift = 0.01f;
// Shadows are drawn where this stencil bit is still clear and set it, so that the overlapping
// triangles of a flattened mesh darken each pixel once.
constexpr uint8_t kShadowStencilBit = 0x80;

// The planar shadow of a character item: its mesh flattened, in its own space, onto the plane through
// its origin whose normal is the up axis tilted about x by the tilt (params[0].w, degrees), along the
// light direction (params[0].xyz, world space), drawn as translucent black (half the item's alpha).
// A light parallel to the plane or shining up through it casts nothing.
void DrawPlanarShadow(FrameBuffer& target, raster::DrawState ds, const RenderItem& item, const glm::mat4& viewProj,
                      const raster::ShaderProgram& lit, std::span<const glm::vec3> positions, int lo, int hi,
                      std::span<const uint32_t> indices) {
    const glm::vec4 light = lit.params[0];
    const glm::mat3 toLocal = glm::inverse(glm::mat3(item.localToWorld));
    const glm::vec3 d = toLocal * glm::vec3(light);
    const float tilt = glm::radians(light.w);
    const glm::vec3 n(0.0f, std::cos(tilt), std::sin(tilt));
    const float nd = glm::dot(n, d);
    const float len = glm::length(d);
    if (!std::isfinite(nd) || !std::isfinite(len) || !(nd < -1e-4f * len)) return;
    const float alpha = 0.5f * lit.tint.a;
    if (!(alpha > 0.0f)) return;

    static auto* vertices = new std::vector<raster::Vertex>;
    vertices->resize(static_cast<size_t>(hi - lo + 1));
    const glm::mat4 mvp = viewProj * item.localToWorld;
    for (int v = lo; v <= hi; ++v) {
        const glm::vec3 p = positions[static_cast<size_t>(v)];
        const glm::vec3 flat = p - d * (glm::dot(n, p) / nd) + n * kShadowLift;
        (*vertices)[static_cast<size_t>(v - lo)].clip = mvp * glm::vec4(flat, 1.0f);
    }
    raster::ShaderProgram shadow;
    shadow.shade = &ShadeFlat;
    shadow.tint = glm::vec4(0.0f, 0.0f, 0.0f, alpha);
    ds.state.blend = BlendMode::Alpha;
    ds.state.cull = CullMode::Off;
    ds.state.depthWrite = false;
    ds.state.stencil.enabled = true;
    ds.state.stencil.reference = kShadowStencilBit;
    ds.state.stencil.readMask = kShadowStencilBit;
    ds.state.stencil.writeMask = kShadowStencilBit;
    ds.state.stencil.compare = CompareFunction::NotEqual;
    ds.state.stencil.passOp = StencilOp::Replace;
    ds.state.stencil.failOp = ds.state.stencil.depthFailOp = StencilOp::Keep;
    raster::DrawTriangles(target, ds, shadow, *vertices, indices);
}

// The highlight's strength by the item's distance from the highlight position: 1 up to the fall-off
// start, 0 from its end (params[2].xyz the position, params[3].xy the fall-off), into params[2].w.
void SetHighlightStrength(const RenderItem& item, raster::ShaderProgram& program) {
    const glm::vec3 origin(item.localToWorld[3]);
    const float d = glm::distance(origin, glm::vec3(program.params[2]));
    const float start = program.params[3].x, end = program.params[3].y;
    float strength;
    if (end > start) strength = 1.0f - std::clamp((d - start) / (end - start), 0.0f, 1.0f);
    else strength = d < end ? 1.0f : 0.0f;
    program.params[2].w = std::isfinite(strength) ? strength : 0.0f;
}

// Whether the box lies at least partly inside the frustum of clip = viewProj * p (x, y in -w..w,
// z in 0..w): for each plane, the box corner farthest along its normal must not be outside.
bool InFrustum(const glm::mat4& viewProj, const Bounds& b) {
    auto row = [&](int i) { return glm::vec4(viewProj[0][i], viewProj[1][i], viewProj[2][i], viewProj[3][i]); };
    const glm::vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    const glm::vec4 planes[6] = {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r2, r3 - r2};
    const glm::vec3 lo = b.min(), hi = b.max();
    for (const glm::vec4& pl : planes) {
        const glm::vec3 far(pl.x >= 0.0f ? hi.x : lo.x, pl.y >= 0.0f ? hi.y : lo.y, pl.z >= 0.0f ? hi.z : lo.z);
        const float d = pl.x * far.x + pl.y * far.y + pl.z * far.z + pl.w;
        if (!(d >= 0.0f)) return false;  // NaN bounds are never seen
    }
    return true;
}

// Vertex stage and draw of one item. `view` is the camera's world-to-camera matrix (null for the
// overlay, which takes no fog and casts no shadows).
void DrawItem(FrameBuffer& target, const RectInt& viewport, const RenderItem& item, const glm::mat4& viewProj,
              bool overlay, const glm::mat4* view = nullptr) {
    const Mesh* mesh = item.mesh.get();
    if (!mesh || !mesh->IsAlive() || item.subMesh < 0 || item.subMesh >= mesh->subMeshCount()) return;
    const Material* material = item.material ? item.material.get() : Material::DefaultMaterial().get();
    if (!material->IsAlive() || !material->shader()) return;
    const Shader& shader = *material->shader();

    const std::vector<int>& tris = mesh->GetTriangles(item.subMesh);
    const size_t total = tris.size() / 3 * 3;
    const size_t start = std::min(total, static_cast<size_t>(std::max(item.indexStart, 0)) / 3 * 3);
    size_t count = item.indexCount < 0 ? total - start : std::min(total - start, static_cast<size_t>(item.indexCount));
    count = count / 3 * 3;
    if (count == 0) return;

    RectInt scissor = viewport;
    if (item.clipRect) scissor = RectInt::Intersect(scissor, *item.clipRect);
    if (scissor.empty()) return;

    raster::DrawState ds;
    ds.state = shader.renderState();
    if (item.stencil) ds.state.stencil = *item.stencil;
    if (item.colorMask) ds.state.colorMask = *item.colorMask;
    if (overlay) ds.state.depthTest = ds.state.depthWrite = false;
    ds.viewport = viewport;
    ds.scissor = scissor;

    raster::ShaderProgram program;
    shader.Prepare(material, item.properties.get(), program);
    const bool fogged = !overlay && view && shader.desc().fog && RenderSettings::fog();
    const bool shadowed = !overlay && shader.desc().planarShadow;
    if (shadowed) SetHighlightStrength(item, program);

    // Only the vertices the range uses go through the vertex stage (a batch's items share one mesh).
    int lo = std::numeric_limits<int>::max(), hi = -1;
    const int nv = mesh->vertexCount();
    for (size_t i = start; i < start + count; ++i) {
        const int v = tris[i];
        if (v < 0 || v >= nv) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (hi < lo) return;
    PassState& st = State();
    st.vertices.resize(static_cast<size_t>(hi - lo + 1));
    const glm::mat4 mvp = viewProj * item.localToWorld;
    const auto& positions = mesh->vertices();
    const auto& colors = mesh->colors32();
    const auto& uvs = mesh->GetUVs(0);
    for (int v = lo; v <= hi; ++v) {
        raster::Vertex& out = st.vertices[static_cast<size_t>(v - lo)];
        out.clip = mvp * glm::vec4(positions[static_cast<size_t>(v)], 1.0f);
        out.uv = uvs.empty() ? glm::vec2(0.0f) : glm::vec2(uvs[static_cast<size_t>(v)]);
        out.color = colors.empty() ? glm::vec4(1.0f) : ToColor(colors[static_cast<size_t>(v)]).vec();
    }
    if (fogged) {
        // Only the view depth is needed: the third row of the model-view matrix.
        const glm::mat4 mv = *view * item.localToWorld;
        const glm::vec4 row(mv[0][2], mv[1][2], mv[2][2], mv[3][2]);
        for (int v = lo; v <= hi; ++v) {
            const float z = glm::dot(row, glm::vec4(positions[static_cast<size_t>(v)], 1.0f));
            st.vertices[static_cast<size_t>(v - lo)].fog = RenderSettings::FogFactor(z);
        }
        const Color32 fc = ToColor32(RenderSettings::fogColor());
        program.fog = true;
        program.fogColor = {fc.r, fc.g, fc.b, 255};
    }
    st.indices.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const int v = tris[start + i];
        // Out-of-range indices stay out of range: the rasteriser drops their triangles.
        st.indices[i] = v < lo || v > hi ? static_cast<uint32_t>(st.vertices.size()) : static_cast<uint32_t>(v - lo);
    }
    if (shadowed) DrawPlanarShadow(target, ds, item, viewProj, program, positions, lo, hi, st.indices);
    raster::DrawTriangles(target, ds, program, st.vertices, st.indices);
}

// The camera's notices; false when a handler destroyed the camera (its object may be gone).
bool Announce(Camera& camera) {
    const Ref<Camera> alive(&camera);
    try {
        camera.willRender().Invoke(camera);
    } catch (const std::exception& e) {
        Debug::LogException(e, "Camera will-render handler");
    }
    if (!alive) return false;
    try {
        Camera::anyWillRender().Invoke(camera);
    } catch (const std::exception& e) {
        Debug::LogException(e, "Camera will-render handler");
    }
    return static_cast<bool>(alive);
}

void RenderCameraInto(Camera& camera, FrameBuffer* screen) {
    // A camera asked to render while it renders (Render from its own notice) does nothing more.
    PassState& st = State();
    if (std::find(st.rendering.begin(), st.rendering.end(), &camera) != st.rendering.end()) {
        Debug::LogWarning("Camera " + camera.sceneObject()->name() + " asked to render while it renders; ignored");
        return;
    }
    st.rendering.push_back(&camera);
    struct Done {
        std::vector<const Camera*>& list;
        ~Done() { list.pop_back(); }
    } done{st.rendering};
    if (!Announce(camera)) return;
    FrameBuffer* target = nullptr;
    if (auto rt = camera.targetTexture()) {
        target = &rt->buffer();
    } else {
        target = screen ? screen : ScreenBuffer::Ensure();
    }
    if (!target || target->width() == 0 || target->height() == 0) return;
    // The camera's pixel rectangle, inside what is really there.
    const RectInt viewport = RectInt::Intersect(camera.pixelRect(), target->bounds());
    if (viewport.empty()) return;
    switch (camera.clearFlags()) {
    case CameraClearFlags::SolidColor: {
        const Color32 c = ToColor32(camera.backgroundColor());
        target->Clear(viewport, glm::u8vec4(c.r, c.g, c.b, c.a), 1.0f, 0);
        break;
    }
    case CameraClearFlags::DepthOnly: target->Clear(viewport, std::nullopt, 1.0f, 0); break;
    case CameraClearFlags::Nothing: break;
    }

    const glm::mat4 view = camera.worldToCameraMatrix();
    const glm::mat4 viewProj = camera.projectionMatrix() * view;
    const glm::vec3 eye(camera.cameraToWorldMatrix()[3]);
    std::vector<RenderItem> collected;
    for (Renderer* r : Renderer::AllActive()) {
        SceneObject* owner = r->sceneObject();
        if (!owner || !camera.IsLayerVisible(owner->layer())) continue;
        try {
            SeeIfInView(*r, viewProj);
            r->Collect(camera, collected);
        } catch (const std::exception& e) {
            Debug::LogException(e, "Renderer");
        }
    }
    std::vector<Queued> list;
    size_t seq = 0;
    for (const Pending& p : st.items) {
        const size_t s = seq++;
        if (p.forOneCamera && p.camera.get() != &camera) continue;
        if (!camera.IsLayerVisible(p.item.layer)) continue;
        list.push_back({&p.item, QueueOf(p.item), p.item.sortingOrder, SortDepth(p.item, camera, view, eye), s});
    }
    for (const RenderItem& item : collected) {
        if (!camera.IsLayerVisible(item.layer)) continue;
        list.push_back({&item, QueueOf(item), item.sortingOrder, SortDepth(item, camera, view, eye), seq++});
    }
    SortQueued(list, true);
    for (const Queued& q : list) DrawItem(*target, viewport, *q.item, viewProj, false, &view);
}

void RenderOverlay(FrameBuffer& screen) {
    PassState& st = State();
    if (st.overlay.empty()) return;
    screen.Clear(screen.bounds(), std::nullopt, std::nullopt, 0);
    std::vector<Queued> list;
    for (size_t i = 0; i < st.overlay.size(); ++i) {
        const RenderItem& item = st.overlay[i];
        list.push_back({&item, QueueOf(item), item.sortingOrder, 0.0f, i});
    }
    SortQueued(list, false);
    // Screen pixels to clip space; z fixed inside the depth range.
    const float w = static_cast<float>(screen.width()), h = static_cast<float>(screen.height());
    glm::mat4 toClip(0.0f);
    toClip[0][0] = 2.0f / w;
    toClip[1][1] = 2.0f / h;
    toClip[3] = glm::vec4(-1.0f, -1.0f, 0.5f, 1.0f);
    for (const Queued& q : list) DrawItem(screen, screen.bounds(), *q.item, toClip, true);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

void RenderPass::Submit(RenderItem item, Camera* camera) {
    Pending p;
    p.item = std::move(item);
    p.forOneCamera = camera != nullptr;
    p.camera = Ref<Camera>(camera);
    State().items.push_back(std::move(p));
}

void RenderPass::SubmitOverlay(RenderItem item) { State().overlay.push_back(std::move(item)); }

size_t RenderPass::pendingCount() { return State().items.size(); }
size_t RenderPass::pendingOverlayCount() { return State().overlay.size(); }

void RenderPass::RenderCamera(Camera& camera) { RenderCameraInto(camera, nullptr); }

const FrameBuffer& ScreenBuffer::buffer() { return State().screen; }

FrameBuffer* ScreenBuffer::Ensure() {
    PassState& st = State();
    const int w = Screen::width(), h = Screen::height();
    if (w <= 0 || h <= 0 || w > Texture::kMaxSize || h > Texture::kMaxSize) {
        if (!st.screenTooLargeLogged) {
            st.screenTooLargeLogged = true;
            Debug::LogError("Screen of " + std::to_string(w) + "x" + std::to_string(h) +
                            " is outside what the renderer can draw; nothing is rendered");
        }
        return nullptr;
    }
    if (st.screen.width() != w || st.screen.height() != h) st.screen.Allocate(w, h, true, true);
    return &st.screen;
}

std::shared_ptr<Texture2D> ScreenBuffer::ReadTexture(TextureFormat format) {
    FrameBuffer* fb = Ensure();
    const int w = fb ? fb->width() : 0, h = fb ? fb->height() : 0;
    auto tex = std::make_shared<Texture2D>(w, h, format);
    tex->SetName("Screen");
    if (fb && w > 0 && h > 0) {
        std::vector<glm::u8vec4> pixels(fb->colors().begin(), fb->colors().end());
        tex->SetPixels32(std::move(pixels));
    }
    tex->Apply();
    return tex;
}

bool ScreenBuffer::SavePng(const std::string& path, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    auto tex = ReadTexture(TextureFormat::RGB24);
    std::vector<uint8_t> png = tex->EncodeToPNG();
    if (png.empty()) return fail("the screen has no pixels to encode");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return fail("cannot open " + path + " for writing");
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    out.close();
    if (!out) return fail("cannot write " + path);
    return true;
}

// ---------------------------------------------------------------------------------------------------

Renderer::Renderer() { Renderers().push_back(this); }

Renderer::~Renderer() {
    std::erase(Renderers(), this);
    // The object stays when only this component goes: it is told at the next pass.
    SceneObject* owner = sceneObject();
    if (visible_ && owner && owner->IsAlive()) State().lostVisible.emplace_back(owner);
}

// Seen once is enough for the frame: the bounds are not worked out again for the next cameras.
void SeeIfInView(Renderer& r, const glm::mat4& viewProj) {
    if (!r.seen_ && InFrustum(viewProj, r.bounds())) r.seen_ = true;
}

void DecideVisibility() {
    PassState& st = State();
    std::vector<Ref<SceneObject>> lost = std::move(st.lostVisible);
    st.lostVisible.clear();
    // Notices may create, destroy, enable or disable renderers: decide on a snapshot first.
    std::vector<std::pair<Ref<Renderer>, bool>> changed;
    for (Renderer* r : Renderers()) {
        const bool now = r->seen_ && r->IsAlive() && r->isActiveAndEnabled();
        r->seen_ = false;
        if (now == r->visible_) continue;
        r->visible_ = now;
        changed.emplace_back(Ref<Renderer>(r), now);
    }
    for (const Ref<SceneObject>& o : lost) detail::NotifyVisibility(o.get(), false);
    for (const auto& [ref, visible] : changed) {
        if (Renderer* r = ref.get()) detail::NotifyVisibility(r->sceneObject(), visible);
    }
}

void Renderer::SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials) {
    materials_ = std::move(materials);
    ownsInstance_ = false;
}

void Renderer::SetSharedMaterial(std::shared_ptr<Material> material) {
    if (materials_.empty()) materials_.push_back(std::move(material));
    else materials_[0] = std::move(material);
    ownsInstance_ = false;
}

std::shared_ptr<Material> Renderer::material() {
    if (materials_.empty() || !materials_[0]) return nullptr;
    if (!ownsInstance_) {
        auto copy = materials_[0]->Copy();
        copy->SetName(materials_[0]->name() + " (Instance)");
        materials_[0] = std::move(copy);
        ownsInstance_ = true;
    }
    return materials_[0];
}

void Renderer::SetPropertyBlock(const MaterialPropertyBlock& block) {
    block_ = block.isEmpty() ? nullptr : std::make_shared<MaterialPropertyBlock>(block);
}

void Renderer::GetPropertyBlock(MaterialPropertyBlock& out) const { out = block_ ? *block_ : MaterialPropertyBlock{}; }

Bounds Renderer::bounds() const {
    Transform* t = transform();
    return {t ? t->position() : glm::vec3(0.0f), glm::vec3(0.0f)};
}

RenderItem Renderer::MakeItem() const {
    RenderItem item;
    if (SceneObject* o = sceneObject()) item.layer = o->layer();
    if (Transform* t = transform()) item.localToWorld = t->localToWorldMatrix();
    item.sortingOrder = sortingOrder_;
    item.properties = block_;
    return item;
}

std::vector<Renderer*> Renderer::AllActive() {
    std::vector<Renderer*> out;
    for (Renderer* r : Renderers()) {
        if (r->IsAlive() && r->isActiveAndEnabled()) out.push_back(r);
    }
    return out;
}

Bounds MeshRenderer::bounds() const {
    const MeshFilter* f = GetComponent<MeshFilter>();
    Transform* t = transform();
    if (!f || !f->sharedMesh() || !t) return Renderer::bounds();
    return f->sharedMesh()->bounds().Transformed(t->localToWorldMatrix());
}

void MeshRenderer::Collect(const Camera&, std::vector<RenderItem>& out) const {
    const MeshFilter* f = GetComponent<MeshFilter>();
    if (!f || !f->sharedMesh() || !f->sharedMesh()->IsAlive()) return;
    const auto& mesh = f->sharedMesh();
    const int subMeshes = std::min(mesh->subMeshCount(), static_cast<int>(sharedMaterials().size()));
    for (int i = 0; i < subMeshes; ++i) {
        if (!sharedMaterials()[static_cast<size_t>(i)]) continue;
        RenderItem item = MakeItem();
        item.mesh = mesh;
        item.subMesh = i;
        item.material = sharedMaterials()[static_cast<size_t>(i)];
        out.push_back(std::move(item));
    }
}

// ---------------------------------------------------------------------------------------------------

namespace detail {

void RenderFrame() {
    PassState& st = State();
    std::vector<Camera*> cameras = Camera::allCameras();
    if (!cameras.empty() || !st.overlay.empty()) {
        FrameBuffer* screen = ScreenBuffer::Ensure();
        // Depth and stencil start clear only where a camera will use them: the overlay clears its
        // own stencil and uses no depth.
        const bool cameraOnScreen = std::any_of(cameras.begin(), cameras.end(), [](Camera* c) { return !c->targetTexture(); });
        if (screen) {
            screen->Clear(screen->bounds(), glm::u8vec4(0, 0, 0, 255), cameraOnScreen ? std::optional<float>(1.0f) : std::nullopt,
                          cameraOnScreen ? std::optional<uint8_t>(0) : std::nullopt);
        }
        std::vector<Ref<Camera>> order(cameras.begin(), cameras.end());
        for (const Ref<Camera>& c : order) {
            // A camera destroyed by an earlier camera's notice is skipped.
            if (Camera* cam = c.get()) RenderCameraInto(*cam, screen);
        }
        if (screen) RenderOverlay(*screen);
    }
    st.items.clear();
    st.overlay.clear();
    DecideVisibility();
}

void ResetRenderForTests() {
    PassState& st = State();
    st.items.clear();
    st.overlay.clear();
    st.screen.Release();
    st.screenTooLargeLogged = false;
    st.lostVisible.clear();
    Camera::anyWillRender().DisconnectAll();
    ResetActiveRenderTexture();
    ResetShaderGlobals();
    ResetShaderRegistry();
    RenderSettings::ResetForTests();
}

}  // namespace detail

}  // namespace engine
