// The UI core's frame work: fades and canvas placement before layout, the graphics' rebuild passes
// after it, and the canvases' draw submissions.

#include "engine/ui/ui_rebuild.h"

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/internal.h"
#include "engine/render/camera.h"
#include "engine/render/render_pass.h"
#include "engine/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/canvas_renderer.h"
#include "engine/ui/canvas_scaler.h"
#include "engine/ui/graphic.h"
#include "engine/ui/mask.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <optional>

namespace engine {

namespace {

// A colour change in progress on one graphic's canvas renderer. StartCrossFade keeps at most one
// per graphic.
struct Fade {
    Ref<Graphic> graphic;
    Color from, to;
    float duration = 0.0f;
    float elapsed = 0.0f;
    bool unscaled = false;
    // Lets StepFades hold back a fade until the frame after the one it started in; -1 when it
    // started between frames.
    int64_t startFrame = 0;
};

struct CoreState {
    std::vector<Ref<Graphic>> queue;  // marked since the last pass, in first-mark order
    // True while callbacks and rebuilds run, which blocks a nested RebuildGraphics.
    bool inPass = false;
    bool overflowWarned = false;
    bool maskDepthWarned = false;
    std::vector<Fade> fades;
};

CoreState& State() {
    // Never deleted, so graphics torn down during static destruction can still reach it.
    static auto* s = new CoreState;
    return *s;
}

// The frame running now; -1 between frames (a fade started then steps in the next frame).
int64_t FrameNumber() { return Engine::InFrame() ? detail::FrameIndex() : -1; }

}  // namespace

// Privileged access to graphics for the rebuild passes.
struct GraphicRebuild {
    // Runs a graphic's pending notices in the order layout, vertices, material. Any callback may
    // destroy the graphic, so the weak handle is tested before each callback and before each
    // member of g is touched again.
    static void Deliver(Graphic* g) {
        Ref<Graphic> self(g);
        auto run = [&](bool& notice, Graphic::Callbacks& callbacks, const char* what) {
            if (!self || !notice) return;
            // Cleared before the callbacks run, so a notice they raise again survives for a later
            // delivery.
            notice = false;
            // A snapshot: callbacks may register and unregister callbacks or destroy the graphic.
            std::vector<std::shared_ptr<Graphic::DirtyCallback>> list;
            // Copies the shared pointers, which keeps a callback alive while it runs even if it
            // unregisters itself.
            for (auto& [id, cb] : callbacks.list) list.push_back(cb);
            for (auto& cb : list) {
                if (!self) return;
                try {
                    (*cb)();
                } catch (const std::exception& e) {
                    // One throwing callback is logged and the rest of the list still runs.
                    Debug::LogException(e, what);
                }
            }
        };
        run(g->layoutNotice_, g->layoutCallbacks_, "Graphic layout-dirty callback");
        if (!self) return;
        run(g->verticesNotice_, g->verticesCallbacks_, "Graphic vertices-dirty callback");
        if (!self) return;
        run(g->materialNotice_, g->materialCallbacks_, "Graphic material-dirty callback");
    }
    static void Rebuild(Graphic* g) { g->RebuildMarked(); }
    static bool& Queued(Graphic* g) { return g->queued_; }
};

namespace detail {

// The flag on the graphic keeps it in the queue at most once, without searching the queue.
// RebuildGraphics lowers it when it takes the batch, and from then on the graphic can queue again.
void EnqueueGraphicRebuild(Graphic* g) {
    bool& queued = GraphicRebuild::Queued(g);
    if (queued) return;
    queued = true;
    State().queue.emplace_back(g);
}

void ForgetGraphic(Graphic* g) {
    CoreState& s = State();
    // Also sweeps out handles whose graphics are already gone.
    std::erase_if(s.queue, [g](const Ref<Graphic>& r) { return !r || r.get() == g; });
    std::erase_if(s.fades, [g](const Fade& f) { return !f.graphic || f.graphic.get() == g; });
    GraphicRebuild::Queued(g) = false;
}

bool InGraphicRebuild() { return State().inPass; }

// Works the queue off in batches. Marks made during a batch land in the emptied queue and are
// handled by the next pass, up to kMaxRebuildPasses, so graphics that keep marking each other
// cannot hold up the frame forever.
void RebuildGraphics() {
    CoreState& s = State();
    // Reached when a callback asks for a rebuild; its marks stay queued for the outer loop.
    if (s.inPass) return;
    for (int pass = 0; pass < Graphic::kMaxRebuildPasses && !s.queue.empty(); ++pass) {
        std::vector<Ref<Graphic>> batch;
        batch.swap(s.queue);
        for (const Ref<Graphic>& r : batch) {
            // Lowered for the whole batch before any callback runs, so a callback can mark any
            // graphic, including one later in this batch, and have it queued for the next pass.
            if (Graphic* g = r.get()) GraphicRebuild::Queued(g) = false;
        }
        s.inPass = true;
        for (const Ref<Graphic>& r : batch) {
            if (Graphic* g = r.get()) GraphicRebuild::Deliver(g);
            // The handle is read again because the callbacks just delivered may have destroyed the
            // graphic.
            if (Graphic* g = r.get()) GraphicRebuild::Rebuild(g);
        }
        s.inPass = false;
    }
    if (!s.queue.empty()) {
        if (!s.overflowWarned) {
            s.overflowWarned = true;
            Debug::LogWarning("UI graphics are still marked dirty after " + std::to_string(Graphic::kMaxRebuildPasses) +
                              " rebuild passes; the rest wait for the next frame");
        }
    } else {
        // A pass that drains the queue arms the warning again, so a long run of overflowing frames
        // logs once.
        s.overflowWarned = false;
    }
}

// Replaces any running fade with one that starts at the colour shown now, so an interrupted fade
// carries on without a jump.
void StartCrossFade(Graphic* g, const Color& to, float duration, bool unscaled) {
    CoreState& s = State();
    std::erase_if(s.fades, [g](const Fade& f) { return !f.graphic || f.graphic.get() == g; });
    CanvasRenderer* r = g->canvasRenderer();
    if (!r) return;
    // A zero, negative, infinite or NaN duration sets the target colour at once; this also keeps
    // the division by duration in StepFades valid.
    if (!(duration > 0.0f) || !std::isfinite(duration)) {
        r->SetColor(to);
        return;
    }
    s.fades.push_back({Ref<Graphic>(g), r->color(), to, duration, 0.0f, unscaled, FrameNumber()});
}

namespace {
void StepFades() {
    CoreState& s = State();
    const int64_t frame = FrameNumber();
    // Snapshot: setting a colour runs no user code, but a fade may be replaced or its graphic gone.
    std::vector<Fade> fades;
    // Takes the list away and lets unfinished fades be pushed back. Finished ones, and those whose
    // graphic or renderer is gone, drop out by not being pushed.
    fades.swap(s.fades);
    for (Fade& f : fades) {
        Graphic* g = f.graphic.get();
        if (!g) continue;
        // The frame >= 0 test lets a step taken between frames advance a fade that carries -1,
        // instead of matching it as newly started.
        if (f.startFrame == frame && frame >= 0) {  // started this frame: its first step is the next frame's
            s.fades.push_back(f);
            continue;
        }
        CanvasRenderer* r = g->canvasRenderer();
        if (!r) continue;
        const float dt = f.unscaled ? Time::unscaledDeltaTime() : Time::deltaTime();
        // A negative or non-finite time step counts as zero, so a fade never runs backwards.
        f.elapsed += std::isfinite(dt) && dt > 0.0f ? dt : 0.0f;
        // Capped so the last step lands exactly on the target: with duration 0.5 and steps of 0.2,
        // t goes 0.4, 0.8, then 1 instead of 1.2.
        const float t = std::min(1.0f, f.elapsed / f.duration);
        r->SetColor(Lerp(f.from, f.to, t));
        if (t < 1.0f) s.fades.push_back(f);
    }
}
}  // namespace

}  // namespace detail

// Canvas placement and drawing.
struct CanvasFrame {
    // The mode the rest of the frame code goes by. A camera-mode canvas whose camera is unset or
    // destroyed acts as an overlay, so wherever this returns ScreenSpaceCamera the camera can be
    // used without a null check.
    static CanvasRenderMode EffectiveMode(const Canvas* root) {
        CanvasRenderMode m = root->renderMode_;
        if (m == CanvasRenderMode::ScreenSpaceCamera && !root->worldCamera_) return CanvasRenderMode::ScreenSpaceOverlay;
        return m;
    }

    // The pixels a root canvas covers: the screen, or its camera's pixel rectangle.
    static glm::vec2 CoveredSize(const Canvas* root) {
        if (EffectiveMode(root) == CanvasRenderMode::ScreenSpaceCamera) {
            const RectInt r = root->worldCamera_->pixelRect();
            return {static_cast<float>(r.width), static_cast<float>(r.height)};
        }
        return {static_cast<float>(Screen::width()), static_cast<float>(Screen::height())};
    }

    // Makes a screen-space canvas fill its covered area. The rectangle is sized in canvas units
    // and the object's scale turns those units into pixels or world units. World-space canvases
    // keep the placement they were given.
    static void Place(Canvas* c) {
        RectTransform* rt = c->sceneObject()->rectTransform();
        if (!rt) return;
        const CanvasRenderMode mode = EffectiveMode(c);
        if (mode == CanvasRenderMode::WorldSpace) return;
        const glm::vec2 size = CoveredSize(c);
        // An empty or invalid target leaves the last placement in place and keeps size.y usable as
        // a divisor below.
        if (!(size.x > 0.0f) || !(size.y > 0.0f)) return;
        const float s = c->scaleFactor_;
        rt->SetAnchorMin({0.0f, 0.0f});
        rt->SetAnchorMax({0.0f, 0.0f});
        rt->SetPivot({0.5f, 0.5f});
        // A 1920 x 1080 screen with scale factor 1.5 gives a canvas of 1280 x 720 units.
        rt->SetSizeDelta(size / s);
        if (mode == CanvasRenderMode::ScreenSpaceOverlay) {
            rt->SetRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
            rt->SetLocalScale(glm::vec3(s));
            // The pivot is the centre, so half the size puts the lower-left corner at the world
            // origin and one world unit equals one pixel.
            rt->SetPosition({size.x * 0.5f, size.y * 0.5f, 0.0f});
            return;
        }
        Camera* cam = c->worldCamera_.get();
        float d = c->planeDistance_;
        // An orthographic near plane may be zero or negative, so it is taken as is; for a
        // perspective camera it is held above zero.
        const float nearPlane = cam->orthographic() ? cam->nearClipPlane() : std::max(cam->nearClipPlane(), 1e-5f);
        // A plane at or before the near plane would be cut away, so it is moved just behind it.
        if (!std::isfinite(d) || d <= nearPlane) d = nearPlane + 0.01f;
        float height;
        if (cam->orthographic()) {
            height = 2.0f * cam->orthographicSize();
        } else {
            const float fov = std::clamp(cam->fieldOfView(), 0.001f, 179.9f);
            // The height the camera sees at distance d: 60 degrees at distance 100 gives 2 * 100 *
            // tan(30), about 115.5 world units.
            height = 2.0f * d * std::tan(glm::radians(fov) * 0.5f);
        }
        // World units per canvas unit. The canvas is size.y / s units tall, so height 10, 1080
        // pixels and s = 2 give 540 units at about 0.0185 each, which is 10 again.
        const float k = height * s / size.y;
        if (!std::isfinite(k)) return;
        rt->SetRotation(cam->transform()->rotation());
        rt->SetLocalScale(glm::vec3(k));
        rt->SetPosition(cam->transform()->position() + cam->transform()->forward() * d);
    }

    // What stays fixed while one canvas is walked. The drawn list belongs to the canvas and grows
    // as graphics are submitted.
    struct Walk {
        Canvas* canvas;
        glm::mat4 worldToCanvas;
        glm::mat4 canvasToWorld;
        CanvasRenderMode mode;
        Camera* camera;  // camera mode's camera
        std::vector<Ref<Graphic>>* drawn;
    };
    // What an object passes down to its children. It travels by value, so a change made for one
    // subtree does not reach its siblings.
    struct Inherited {
        float alpha = 1.0f;
        std::optional<Rect> clip;  // canvas space
        int maskDepth = 0;
    };

    // The box around the transformed bounds, so a rotated object is covered by more than its own
    // shape: a 10 x 10 square turned 45 degrees measures about 14.1 each way.
    static Rect CanvasBounds(const Walk& w, const glm::mat4& localToWorld, const Bounds& local) {
        const Bounds b = local.Transformed(w.worldToCanvas * localToWorld);
        return {b.min().x, b.min().y, b.size().x, b.size().y};
    }

    static std::optional<Rect> Intersect(const Rect& a, const Rect& b) {
        const float x0 = std::max(a.xMin(), b.xMin()), y0 = std::max(a.yMin(), b.yMin());
        const float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
        // Rectangles that only touch share no area and count as disjoint. For overlap, x ranges
        // 0..100 and 60..200 give x 60 and width 40.
        if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
        return Rect{x0, y0, x1 - x0, y1 - y0};
    }

    // The clip rectangle in target pixels for a camera (null: the screen of an overlay).
    static RectInt PixelClip(const Walk& w, const Rect& clip, Camera* cam) {
        float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        // All four corners are projected, because under a turned canvas or a perspective camera
        // any of them can be the outermost.
        const glm::vec2 corners[4] = {clip.min(), {clip.xMin(), clip.yMax()}, clip.max(), {clip.xMax(), clip.yMin()}};
        for (const glm::vec2& c : corners) {
            glm::vec3 p = glm::vec3(w.canvasToWorld * glm::vec4(c, 0.0f, 1.0f));
            if (cam) p = cam->WorldToScreenPoint(p);
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
        // Edges are rounded before the width is taken, so clips that share an edge share the pixel
        // too: 10.4 to 20.6 becomes x 10 and width 11.
        const int ix0 = RoundToInt(x0), iy0 = RoundToInt(y0), ix1 = RoundToInt(x1), iy1 = RoundToInt(y1);
        return {ix0, iy0, std::max(0, ix1 - ix0), std::max(0, iy1 - iy0)};
    }

    // Routes an item by canvas mode and turns the canvas-space clip into pixels for whichever
    // target receives it.
    static void Submit(const Walk& w, RenderItem item, const std::optional<Rect>& clip) {
        switch (w.mode) {
            case CanvasRenderMode::ScreenSpaceOverlay:
                if (clip) item.clipRect = PixelClip(w, *clip, nullptr);
                RenderPass::SubmitOverlay(std::move(item));
                return;
            case CanvasRenderMode::ScreenSpaceCamera:
                if (clip) item.clipRect = PixelClip(w, *clip, w.camera);
                RenderPass::Submit(std::move(item), w.camera);
                return;
            case CanvasRenderMode::WorldSpace:
                if (!clip) {
                    RenderPass::Submit(std::move(item));
                    return;
                }
                // One world-space clip covers different pixels in each camera, so a clipped item
                // is submitted once per camera that sees its layer. An unclipped item needs only
                // the single submission above.
                for (Camera* cam : Camera::allCameras()) {
                    if (!cam->IsLayerVisible(item.layer)) continue;
                    RenderItem copy = item;
                    copy.clipRect = PixelClip(w, *clip, cam);
                    RenderPass::Submit(std::move(copy), cam);
                }
                return;
        }
    }

    // The test for content below depth masks: all of their bits must be set. Depth 2 gives
    // reference and read mask 3, so bits of deeper masks are ignored. Nothing is written.
    static StencilState TestBits(int depth) {
        StencilState st;
        st.enabled = true;
        st.reference = static_cast<uint8_t>((1u << depth) - 1u);
        st.readMask = st.reference;
        st.writeMask = 0;
        st.compare = CompareFunction::Equal;
        return st;
    }

    // A masking graphic is drawn twice, as MaskPush before its children and as MaskPop after them;
    // everything else is Plain.
    enum class Role { Plain, MaskPush, MaskPop };

    // Draws one graphic; false when it was skipped (nothing to draw, or clipped away).
    static bool Draw(const Walk& w, Graphic* g, const Inherited& in, Role role, bool showMask) {
        CanvasRenderer* r = g->canvasRenderer();
        if (!r) return false;
        const bool maskable = g->maskable();
        // The renderer records the state of the visible draw, so the closing pop leaves it alone.
        // culled_ starts true and is lowered only just before submission, which covers each early
        // return.
        if (role != Role::MaskPop) {
            r->inheritedAlpha_ = in.alpha;
            r->clipRect_ = maskable ? in.clip : std::nullopt;
            r->stencilDepth_ = maskable ? in.maskDepth : 0;
            r->stencil_.reset();
            r->culled_ = true;
        }
        const std::shared_ptr<const Mesh>& mesh = r->mesh();
        if (!mesh || mesh->vertexCount() == 0) return false;
        const glm::mat4 l2w = g->transform()->localToWorldMatrix();
        std::optional<Rect> clip = maskable ? in.clip : std::nullopt;
        if (clip) {
            // The intersection serves only to find out whether anything is visible. The item then
            // gets the full inherited clip back, not the narrowed one.
            clip = Intersect(*clip, CanvasBounds(w, l2w, mesh->bounds()));
            if (!clip) return false;
            clip = in.clip;
        }
        RenderItem item;
        item.mesh = mesh;
        std::shared_ptr<Material> mat = r->material() ? r->material() : Material::DefaultUIMaterial();
        if (role != Role::Plain && !mat->IsKeywordEnabled("ALPHA_CLIP")) {
            // A mask writes its stencil only where its graphic shows, not over its transparent texels.
            std::shared_ptr<Material> clipped = mat->Copy();
            // Set on the copy because the original can be shared, as the default UI material is,
            // and other graphics must not start clipping by alpha.
            clipped->EnableKeyword("ALPHA_CLIP");
            mat = std::move(clipped);
        }
        item.material = mat;
        auto block = std::make_shared<MaterialPropertyBlock>();
        const Color base = mat->HasProperty(Material::MainColorId()) ? mat->color() : Color::white();
        Color tint = base * r->color();
        // Group alpha scales only the alpha channel: material 0.8, renderer 0.5 and groups 0.5
        // give 0.2.
        tint.a *= in.alpha;
        // Tint and texture go into a property block, so graphics can share one material and still
        // differ.
        block->SetColor(Material::MainColorId(), tint);
        if (r->texture()) block->SetTexture(Material::MainTexId(), r->texture());
        item.properties = block;
        item.localToWorld = l2w;
        item.layer = g->sceneObject()->layer();
        item.renderQueue = RenderQueue::kTransparent;
        item.sortingOrder = w.canvas->sortingOrder();
        // The canvas origin is used for each graphic, so distance sorting sees the whole canvas at
        // one depth.
        item.sortPoint = glm::vec3(w.canvasToWorld * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
        const int d = maskable ? in.maskDepth : 0;
        switch (role) {
            case Role::Plain:
                if (d > 0) item.stencil = TestBits(d);
                break;
            // Draws where the d outer bits are set and adds bit d. For d = 2 the reference is 7,
            // the read mask 3 and the write mask 4: the test compares bits 0 and 1, and Replace
            // then changes bit 2 alone. For d = 0 the read mask is 0, so the test passes
            // everywhere.
            case Role::MaskPush: {
                StencilState st;
                st.enabled = true;
                st.reference = static_cast<uint8_t>((1u << (d + 1)) - 1u);
                st.readMask = static_cast<uint8_t>((1u << d) - 1u);
                st.writeMask = static_cast<uint8_t>(1u << d);
                st.compare = CompareFunction::Equal;
                st.passOp = StencilOp::Replace;
                item.stencil = st;
                if (!showMask) item.colorMask = ColorWriteMask::kNone;
                break;
            }
            // Zeroes bit d under the graphic's shape and leaves the outer masks' bits set. For d =
            // 2 the write mask is 4. The test can be Always since clearing a bit that was not set
            // changes nothing.
            case Role::MaskPop: {
                StencilState st;
                st.enabled = true;
                st.compare = CompareFunction::Always;
                st.passOp = StencilOp::Zero;
                st.writeMask = static_cast<uint8_t>(1u << d);
                item.stencil = st;
                item.colorMask = ColorWriteMask::kNone;
                break;
            }
        }
        if (role != Role::MaskPop) {
            r->stencil_ = item.stencil;
            r->culled_ = false;
        }
        Submit(w, std::move(item), clip);
        return true;
    }

    // Walks the components in place: the draw visits every object of every canvas each frame.
    template <class T>
    static T* FirstEnabled(const SceneObject* o) {
        for (int i = 0, n = o->componentCount(); i < n; ++i) {
            Component* c = o->GetComponentAt(i);
            if (c->Is<T>() && static_cast<T*>(c)->enabled()) return static_cast<T*>(c);
        }
        return nullptr;
    }

    // Draws an object and then its children, so parents are submitted before what lies on top of
    // them. `in` applies to the object's own graphic and `below` to the children; its own mask and
    // clip therefore affect only the children.
    static void Visit(const Walk& w, Transform* t, Inherited in, bool isCanvasRoot) {
        SceneObject* o = t->sceneObject();
        if (!o->activeInHierarchy()) return;
        if (!isCanvasRoot) {
            // Such a canvas has its own DrawCanvas call, so its subtree is left out here to avoid
            // drawing it twice. The walk's starting canvas is exempt, or it would skip itself.
            if (Canvas* nested = FirstEnabled<Canvas>(o); nested && nested->overrideSorting()) return;
        }
        for (int i = 0, n = o->componentCount(); i < n; ++i) {
            Component* c = o->GetComponentAt(i);
            if (!c->Is<CanvasGroup>()) continue;
            auto* group = static_cast<CanvasGroup*>(c);
            if (!group->enabled()) continue;
            // Under an inherited 0.5, a group of 0.5 gives 0.25, or 0.5 when it ignores its
            // parents. The result applies to this object's graphic as well as its children.
            in.alpha = group->ignoreParentGroups() ? group->alpha() : in.alpha * group->alpha();
        }
        Graphic* g = FirstEnabled<Graphic>(o);
        Mask* mask = FirstEnabled<Mask>(o);
        const bool masking = mask && g && mask->MaskEnabled();
        bool pushed = false;
        Inherited below = in;
        if (g) {
            // The position in draw order. It is stored only when the graphic was submitted, so
            // skipped graphics leave no gaps.
            const int depth = static_cast<int>(w.drawn->size());
            bool drawn;
            if (masking && in.maskDepth < Mask::kMaxDepth) {
                Inherited at = in;
                if (!g->maskable()) at.maskDepth = 0;
                drawn = Draw(w, g, at, Role::MaskPush, mask->showMaskGraphic());
                pushed = drawn;
                // The depth grows only when the push was submitted; otherwise the children would
                // test for a bit that nothing had set.
                if (pushed) below.maskDepth = at.maskDepth + 1;
            } else {
                if (masking && !State().maskDepthWarned) {
                    // Raised once and kept, because the walk would otherwise log this every frame.
                    State().maskDepthWarned = true;
                    Debug::LogWarning("UI masks nest deeper than " + std::to_string(Mask::kMaxDepth) +
                                      "; the deeper masks do not mask");
                }
                drawn = Draw(w, g, in, Role::Plain, true);
            }
            if (drawn) {
                g->depth_ = depth;
                w.drawn->emplace_back(g);
            }
        }
        if (RectClip* clip = FirstEnabled<RectClip>(o)) {
            if (RectTransform* crt = clip->rectTransform()) {
                const Rect r = crt->rect();
                const Bounds b = Bounds::FromMinMax({r.xMin(), r.yMin(), 0.0f}, {r.xMax(), r.yMax(), 0.0f});
                const Rect cr = CanvasBounds(w, crt->localToWorldMatrix(), b);
                if (below.clip) {
                    // An empty intersection becomes a zero-size rectangle, because an unset clip
                    // means no clipping at all. Intersecting with it always fails, so maskable
                    // graphics below are skipped.
                    below.clip = Intersect(*below.clip, cr).value_or(Rect{cr.x, cr.y, 0.0f, 0.0f});
                } else {
                    below.clip = cr;
                }
            }
        }
        for (int i = 0; i < t->childCount(); ++i) Visit(w, t->GetChild(i), below, false);
        // Comes after the whole subtree, which still needs the bit, and frees it for the next
        // sibling mask. The inherited values are rebuilt as for the push so that the same bit is
        // cleared.
        if (pushed && g) {
            Inherited at = in;
            if (!g->maskable()) at.maskDepth = 0;
            Draw(w, g, at, Role::MaskPop, false);
        }
    }

    // Sets up the walk for a canvas that draws on its own. Mode and camera come from the root
    // canvas, while the sorting order and the drawn list are the canvas's own.
    static void DrawCanvas(Canvas* c) {
        Walk w;
        w.canvas = c;
        w.canvasToWorld = c->transform()->localToWorldMatrix();
        w.worldToCanvas = c->transform()->worldToLocalMatrix();
        Canvas* root = c->rootCanvas();
        w.mode = EffectiveMode(root);
        w.camera = w.mode == CanvasRenderMode::ScreenSpaceCamera ? root->worldCamera_.get() : nullptr;
        w.drawn = &c->drawn_;
        Inherited in;
        // Groups above a canvas that draws on its own still fade it.
        if (Transform* p = c->transform()->parent()) in.alpha = CanvasGroup::AlphaAt(p->sceneObject());
        Visit(w, c->transform(), in, true);
    }

    // Resets the depth of what the last submission drew, -1 standing for not drawn. The list
    // spares a search through all graphics, and its weak handles skip those destroyed since.
    static void ClearDrawn(Canvas* c) {
        for (const Ref<Graphic>& g : c->drawn_) {
            if (g) g->depth_ = -1;
        }
        c->drawn_.clear();
    }
};

std::vector<Canvas*>& CanvasRegistry();

namespace detail {

void PlaceCanvases() {
    // Weak handles: scaling and placing a canvas raise the dimension notices, whose handlers may destroy
    // canvases and scalers.
    std::vector<Ref<Canvas>> canvases;
    for (Canvas* c : Canvas::AllActive()) canvases.emplace_back(c);
    std::vector<Ref<CanvasScaler>> scalers;
    for (const Ref<Canvas>& canvas : canvases) {
        if (!canvas || !canvas->isRootCanvas()) continue;
        scalers.clear();
        for (CanvasScaler* s : canvas->sceneObject()->GetComponents<CanvasScaler>()) scalers.emplace_back(s);
        for (const Ref<CanvasScaler>& s : scalers) {
            if (s && s->enabled()) s->Apply();
        }
        // Placing reads the scale factor, so it follows the scalers. The handle is read again
        // because a scaler's notices may have destroyed the canvas.
        if (Canvas* c = canvas.get()) CanvasFrame::Place(c);
    }
}

void SubmitCanvases() {
    // Finished for all registered canvases before the first draw, since DrawCanvas appends to the
    // lists and takes depths from their length.
    for (Canvas* c : CanvasRegistry()) CanvasFrame::ClearDrawn(c);
    for (Canvas* c : Canvas::AllActive()) {
        if (c->drawsOnItsOwn()) CanvasFrame::DrawCanvas(c);
    }
}

// The order matters: submission reads the colours the fades set and the meshes the rebuild filled,
// so running it earlier would show the previous frame's values.
void RunUiGraphicsStep() {
    StepFades();
    RebuildGraphics();
    SubmitCanvases();
}

void ResetUiCoreForTests() {
    CoreState& s = State();
    s.queue.clear();
    s.fades.clear();
    s.inPass = false;
    // The once-only warnings are armed again too, so each test can provoke them.
    s.overflowWarned = false;
    s.maskDepthWarned = false;
}

}  // namespace detail

glm::vec2 CanvasCoveredSize(const Canvas* root) { return CanvasFrame::CoveredSize(root); }

}  // namespace engine
