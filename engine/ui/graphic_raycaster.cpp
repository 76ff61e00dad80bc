/*
 * Turns a pointer position into an ordered list of hits on the graphics one canvas drew. It first
 * gathers candidates by intersecting the pointer's ray with each graphic's rectangle, placing the
 * rectangles by walking up the transform parents and keeping the parents' results for the length
 * of one raycast. It then sorts the candidates front first and runs the raycast filters, which may
 * run arbitrary code, so the second half works from local copies and Refs instead of members.
 */
#include "engine/ui/graphic_raycaster.h"

#include "engine/application.h"
#include "engine/render/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_renderer.h"
#include "engine/ui/graphic.h"
#include "engine/ui/ui_geometry.h"

#include <algorithm>

namespace engine {

SELVANE_REGISTER(GraphicRaycaster);

Canvas* GraphicRaycaster::canvas() const {
    SceneObject* o = sceneObject();
    return o ? o->GetComponent<Canvas>() : nullptr;
}

EventCamera* GraphicRaycaster::eventCamera() const {
    Canvas* c = canvas();
    return c ? c->eventCamera() : nullptr;
}

// Follows the anchor model: with a parent rect from x -50, width 100, anchors 0 to 1, size delta
// -20 and pivot 0.5, the size is 80, the own rect starts at -40 and the pivot lands at -50 + 50 =
// 0. The resulting rect is relative to the pivot, which is the origin of the local space.
GraphicRaycaster::Placement GraphicRaycaster::PlaceFrom(const Transform* t, const Placement& parent) const {
    Placement out;
    glm::vec3 position;
    if (t->GetType().IsA(RectTransform::StaticType())) {
        // The anchor model of RectTransform, from the parent's rectangle (empty without one).
        auto* rt = static_cast<const RectTransform*>(t);
        const Rect pr = parent.isRect ? parent.rect : Rect{};
        const glm::vec2 span = rt->anchorMax() - rt->anchorMin();
        const glm::vec2 size = pr.size() * span + rt->sizeDelta();
        out.rect = Rect{-rt->pivot().x * size.x, -rt->pivot().y * size.y, size.x, size.y};
        out.isRect = true;
        const glm::vec2 xy = pr.min() + pr.size() * (rt->anchorMin() + span * rt->pivot()) + rt->anchoredPosition();
        // Only z is taken from the stored position, since x and y follow from the anchors; the
        // qualified call reads Transform's own version.
        position = {xy.x, xy.y, t->Transform::localPosition().z};
    } else {
        position = t->localPosition();
    }
    glm::mat3 local = glm::mat3_cast(t->localRotation());
    const glm::vec3& scale = t->localScale();
    // Scaling the columns gives rotation times scale, so a point is scaled first and rotated
    // after.
    local[0] *= scale.x;
    local[1] *= scale.y;
    local[2] *= scale.z;
    out.linear = parent.linear * local;
    out.translation = parent.linear * position + parent.translation;
    return out;
}

// Recurses to the root and stores each ancestor on the way back. The returned reference stays
// valid while more entries are added, because an unordered_map does not move its elements on a
// rehash.
const GraphicRaycaster::Placement& GraphicRaycaster::PlaceParent(const Transform* t) {
    auto found = placements_.find(t);
    if (found != placements_.end()) return found->second;
    Placement parent;
    if (const Transform* p = t->parent()) parent = PlaceParent(p);
    return placements_.emplace(t, PlaceFrom(t, parent)).first->second;
}

GraphicRaycaster::Placement GraphicRaycaster::Place(const Transform* t) {
    const Transform* p = t->parent();
    return PlaceFrom(t, p ? PlaceParent(p) : Placement{});
}

void GraphicRaycaster::Raycast(const PointerEventData& data, std::vector<RaycastResult>& out) {
    Canvas* c = canvas();
    if (!c || !c->isActiveAndEnabled()) return;
    Camera* camera = c->eventCamera();
    EventCamera* eventCam = camera;
    const glm::vec2 point = data.position;
    // The overlay test is a negated "inside" test, so a NaN coordinate fails it and is turned away
    // too.
    if (eventCam) {
        if (!eventCam->eventScreenRect().Contains(point)) return;
    } else if (!(point.x >= 0.0f && point.y >= 0.0f && point.x < static_cast<float>(Screen::width()) &&
                 point.y < static_cast<float>(Screen::height()))) {
        return;
    }

    detail::PointerRay ray;
    if (!detail::MakePointerRay(point, eventCam, ray)) return;
    candidates_.clear();
    // The keys are raw pointers and transforms may have moved, so no placement may outlive the
    // raycast that computed it.
    placements_.clear();
    for (const Ref<Graphic>& ref : c->drawnGraphicRefs()) {
        Graphic* g = ref.get();
        if (!g || !g->raycastTarget() || !g->isActiveAndEnabled() || g->depth() < 0) continue;
        CanvasRenderer* r = g->canvasRenderer();
        if (r && r->culled()) continue;
        RectTransform* rt = g->rectTransform();
        if (!rt) continue;
        const Placement p = Place(rt);
        detail::RectHit hit;
        // The first two columns are the rectangle's x and y axes in world space, and the hit's
        // local point is compared with the pivot-relative rect from PlaceFrom.
        if (!detail::RayOnPlane(ray, p.linear[0], p.linear[1], p.translation, hit) || !p.rect.Contains(hit.local)) continue;
        candidates_.push_back({Ref<SceneObject>(g->sceneObject()), g->depth(), hit.world, hit.distance});
    }
    // Stable, so candidates of equal depth keep the canvas's drawing list order.
    std::stable_sort(candidates_.begin(), candidates_.end(),
                     [](const Candidate& a, const Candidate& b) { return a.depth > b.depth; });

    // What the hits carry, read before any filter runs.
    const std::vector<Candidate> candidates = candidates_;
    Canvas* sorting = c->sortingCanvas();
    const int sortingLayer = sorting->sortingLayer();
    const int sortingOrder = sorting->sortingOrder();
    const Ref<SceneObject> top(c->sceneObject());
    const Ref<Raycaster> self(this);
    const CameraRef cameraRef(eventCam);
    // Without a camera the normal is -z; with one it is the reverse of the camera's forward
    // direction, the same for all hits whatever their own rotation.
    glm::vec3 normal{0.0f, 0.0f, -1.0f};
    if (camera) normal = -camera->transform()->forward();

    // No member is touched from here on, as a filter may destroy this raycaster.
    std::vector<RaycastResult> hits;
    for (const Candidate& cand : candidates) {
        SceneObject* o = cand.object.get();
        if (!o) continue;
        if (!PassesRaycastFilters(o, top.get(), point, cameraRef.get())) continue;
        // Checked again because the filters that just passed may have destroyed the candidate's
        // object.
        if (!cand.object) continue;
        RaycastResult r;
        r.object = cand.object;
        r.raycaster = self;
        r.camera = cameraRef;
        r.distance = cand.distance;
        r.depth = cand.depth;
        r.sortingLayer = sortingLayer;
        r.sortingOrder = sortingOrder;
        r.worldPosition = cand.world;
        r.worldNormal = normal;
        r.screenPosition = point;
        hits.push_back(std::move(r));
    }
    // Appended in one go after the last filter, keeping whatever the caller already had in the
    // list.
    out.insert(out.end(), hits.begin(), hits.end());
}

}  // namespace engine
