/*
 * Works out where a canvas stands among nested canvases and which settings apply to it. Render
 * mode, camera and scale come from the root canvas, while sorting order comes from the nearest
 * canvas that draws on its own. Both are found by climbing the transform parents on each call, so
 * reparenting or disabling a canvas needs no cached link updated. Constructors and destructors
 * maintain one global list, from which the active canvases are gathered.
 */
#include "engine/ui/canvas.h"

#include "engine/render/camera.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout_rebuild.h"
#include "engine/ui/ui_rebuild.h"

#include <algorithm>
#include <cmath>

namespace engine {

SELVANE_REGISTER(Canvas);

std::vector<Canvas*>& CanvasRegistry() {
    // Never freed, so a canvas destroyed during program exit can still take itself off the list.
    static auto* list = new std::vector<Canvas*>;
    return *list;
}

namespace {
uint64_t nextCanvasOrder = 0;
bool Usable(float v) { return std::isfinite(v) && v > 0.0f; }
}  // namespace

Canvas::Canvas() : order_(++nextCanvasOrder) { CanvasRegistry().push_back(this); }

Canvas::~Canvas() {
    // Graphics still alive must not keep a depth from a canvas that is gone. The refs read null
    // for those already destroyed.
    for (const Ref<Graphic>& g : drawn_) {
        if (g) g->depth_ = -1;
    }
    std::erase(CanvasRegistry(), this);
}

CanvasRenderMode Canvas::renderMode() const {
    const Canvas* root = rootCanvas();
    // This recurses once at most, since the root found here is its own root.
    return root == this ? renderMode_ : root->renderMode();
}

Camera* Canvas::worldCamera() const {
    const Canvas* root = rootCanvas();
    return root == this ? worldCamera_.get() : root->worldCamera();
}

void Canvas::SetWorldCamera(Camera* camera) { worldCamera_ = Ref<Camera>(camera); }

int Canvas::sortingOrder() const {
    if (drawsOnItsOwn()) return sortingOrder_;
    // Not null here: a canvas without a parent canvas draws on its own and has returned above.
    return parentCanvas()->sortingOrder();
}

void Canvas::SetSortingOrder(int order) { sortingOrder_ = std::clamp(order, -32768, 32767); }

Canvas* Canvas::parentCanvas() const {
    SceneObject* o = sceneObject();
    if (!o) return nullptr;
    // The search starts at the parent, so another canvas on the same object never counts as the
    // parent canvas.
    for (Transform* t = o->transform()->parent(); t; t = t->parent()) {
        SceneObject* p = t->sceneObject();
        if (!p->activeInHierarchy()) continue;
        for (Canvas* c : p->GetComponents<Canvas>()) {
            if (c->enabled()) return c;
        }
    }
    return nullptr;
}

Canvas* Canvas::rootCanvas() const {
    const Canvas* c = this;
    while (Canvas* p = c->parentCanvas()) c = p;
    return const_cast<Canvas*>(c);
}

Canvas* Canvas::sortingCanvas() const {
    const Canvas* c = this;
    while (!c->drawsOnItsOwn()) c = c->parentCanvas();
    return const_cast<Canvas*>(c);
}

float Canvas::scaleFactor() const {
    const Canvas* root = rootCanvas();
    return root == this ? scaleFactor_ : root->scaleFactor();
}

void Canvas::SetScaleFactor(float f) {
    if (Usable(f)) scaleFactor_ = f;
}

float Canvas::referencePixelsPerUnit() const {
    const Canvas* root = rootCanvas();
    return root == this ? referencePixelsPerUnit_ : root->referencePixelsPerUnit();
}

void Canvas::SetReferencePixelsPerUnit(float v) {
    if (Usable(v)) referencePixelsPerUnit_ = v;
}

bool Canvas::pixelPerfect() const {
    const Canvas* root = rootCanvas();
    return root == this ? pixelPerfect_ : root->pixelPerfect();
}

Camera* Canvas::eventCamera() const {
    const Canvas* root = rootCanvas();
    switch (root->renderMode_) {
        case CanvasRenderMode::ScreenSpaceOverlay:
            return nullptr;
        case CanvasRenderMode::ScreenSpaceCamera:
            return root->worldCamera_.get();
        case CanvasRenderMode::WorldSpace:
            return root->worldCamera_ ? root->worldCamera_.get() : Camera::main();
    }
    return nullptr;
}

std::vector<Graphic*> Canvas::drawnGraphics() const {
    std::vector<Graphic*> out;
    for (const Ref<Graphic>& g : drawn_) {
        if (g) out.push_back(g.get());
    }
    return out;
}

std::vector<Canvas*> Canvas::AllActive() {
    std::vector<Canvas*> out;
    for (Canvas* c : CanvasRegistry()) {
        if (c->IsAlive() && c->isActiveAndEnabled()) out.push_back(c);
    }
    std::sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) { return a->order_ < b->order_; });
    return out;
}

void Canvas::ForceUpdateCanvases() {
    // A call made from within a graphic rebuild does nothing, so the rebuild is not entered again.
    if (detail::InGraphicRebuild()) return;
    detail::PlaceCanvases();
    Layout::RunRebuildPasses();
    detail::RebuildGraphics();
}

// Graphics below a canvas that comes or goes change canvas: rebuild them.
static void MarkGraphicsBelow(Canvas* c) {
    SceneObject* o = c->sceneObject();
    if (!o) return;
    // The walk includes the canvas's own object and goes on through nested canvases. Visiting
    // order does not matter, as graphics are only marked.
    std::vector<Transform*> stack{o->transform()};
    while (!stack.empty()) {
        Transform* t = stack.back();
        stack.pop_back();
        for (Graphic* g : t->sceneObject()->GetComponents<Graphic>()) g->SetAllDirty();
        for (int i = 0; i < t->childCount(); ++i) stack.push_back(t->GetChild(i));
    }
}

void Canvas::OnEnable() { MarkGraphicsBelow(this); }
void Canvas::OnDisable() { MarkGraphicsBelow(this); }

}  // namespace engine
