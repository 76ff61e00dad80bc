/*
 * Finds which rectangles in the scene hierarchy lie under a screen point and lists the raycasters
 * that can be asked. Raycasters enter a shared registry on construction, and enabled target
 * markers sit in a map keyed by object, so the hierarchy walk needs only one lookup per object. A
 * raycast runs in stages: build a ray, walk the hierarchy for candidates, intersect them front to
 * back, then ask the filters. Filters are foreign code that may destroy objects, so from that
 * stage on the work rests on Refs and local copies.
 */
#include "engine/input/raycaster.h"

#include "engine/application.h"
#include "engine/math.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

namespace engine {

SELVANE_REGISTER(Raycaster);
SELVANE_REGISTER(RectRaycaster);
SELVANE_REGISTER(RectRaycastTarget);

namespace {

std::vector<Ref<Raycaster>>& Registry() {
    // Allocated once and never freed, so no static destructor can pull the list away from code
    // still running at exit.
    static auto* registry = new std::vector<Ref<Raycaster>>;
    return *registry;
}

// `c` is the component if it is still alive, else null (`type` names it then).
// Active and enabled markers by object.
std::unordered_map<const SceneObject*, Ref<RectRaycastTarget>>& Markers() {
    static auto* markers = new std::unordered_map<const SceneObject*, Ref<RectRaycastTarget>>;
    return *markers;
}

std::string Describe(const TypeInfo& type, const Component* c) {
    std::string text(type.fullName);
    if (!c) return text + " (destroyed by it)";
    text += " on object \"";
    text += c->sceneObject() ? c->sceneObject()->name() : c->name();
    text += "\"";
    return text;
}

// Where the line origin + t * direction meets the plane of a rectangle placed by `world`: the local
// point on the rectangle's plane and t. False when the plane is seen edge-on, when the x or y scale
// is zero (the z scale plays no part, so a flattened object still works), or when nothing comes out
// finite.
bool IntersectRectPlane(const RectRaycaster::Affine& world, const glm::vec3& origin, const glm::vec3& direction,
                        glm::vec2& local, float& t) {
    const glm::vec3& p0 = world.translation;
    const glm::vec3& ex = world.linear[0];
    const glm::vec3& ey = world.linear[1];
    // The length of the normal is the area spanned by the two axes, so it is zero when either
    // scale is zero or the axes are parallel.
    glm::vec3 n = glm::cross(ex, ey);
    float nLength = glm::length(n);
    float denom = glm::dot(direction, n);
    // The limit scales with the normal, which keeps the edge-on test independent of the
    // rectangle's scale; this relies on a direction of unit length. The negated comparisons also
    // reject NaN.
    if (!(nLength > 0.0f) || !(std::fabs(denom) > 1e-6f * nLength)) return false;
    t = glm::dot(p0 - origin, n) / denom;
    glm::vec3 v = origin + direction * t - p0;
    // Solves v = x * ex + y * ey through dot products, which also holds for skewed axes and needs
    // no inverse of the 3x3 matrix, singular at zero z scale. With ex = (2,0,0), ey = (0,1,0) and
    // v = (4,3,0): a = 4, b = 0, c = 1, det = 4, vx = 8, vy = 3, giving local (2, 3).
    float a = glm::dot(ex, ex);
    float b = glm::dot(ex, ey);
    float c = glm::dot(ey, ey);
    float det = a * c - b * b;
    if (!(det > 1e-12f * a * c)) return false;
    float vx = glm::dot(ex, v);
    float vy = glm::dot(ey, v);
    local = {(c * vx - b * vy) / det, (a * vy - b * vx) / det};
    return std::isfinite(t) && std::isfinite(local.x) && std::isfinite(local.y);
}

}  // namespace

// ---- Raycaster ----

Raycaster::Raycaster() {
    auto& registry = Registry();
    // Dead entries are dropped before appending, which keeps the survivors in creation order and
    // stops the list from growing with destroyed raycasters.
    std::erase_if(registry, [](const Ref<Raycaster>& r) { return !r; });
    registry.emplace_back(this);
}

// The result holds raw pointers, so a caller that runs code able to destroy raycasters has to
// guard them itself.
std::vector<Raycaster*> Raycaster::All() {
    std::vector<Raycaster*> out;
    for (auto& r : detail::LiveRaycasters()) {
        if (r->isActiveAndEnabled()) out.push_back(r.get());
    }
    return out;
}

namespace detail {

std::vector<Ref<Raycaster>> LiveRaycasters() {
    auto& registry = Registry();
    std::erase_if(registry, [](const Ref<Raycaster>& r) { return !r; });
    // Returns a copy, so raycasters created or destroyed while a caller iterates do not disturb
    // its loop.
    return registry;
}

void ResetRaycasters() {
    // Only the constructor registers, so a raycaster that outlives this call is not listed again.
    Registry().clear();
    Markers().clear();
}

}  // namespace detail

// ---- RectRaycastTarget ----

RectRaycastTarget* RectRaycastTarget::Of(const SceneObject* object) {
    auto& markers = Markers();
    auto it = markers.find(object);
    if (it == markers.end()) return nullptr;
    RectRaycastTarget* marker = it->second.get();
    if (!marker || marker->sceneObject() != object) {
        markers.erase(it);  // destroyed without its disable (or the address was reused)
        return nullptr;
    }
    return marker->isActiveAndEnabled() ? marker : nullptr;
}

// The marker enabled last takes the object's single entry.
void RectRaycastTarget::OnEnable() { Markers()[sceneObject()] = Ref<RectRaycastTarget>(this); }

void RectRaycastTarget::OnDisable() {
    auto& markers = Markers();
    auto it = markers.find(sceneObject());
    // When another marker holds the entry, the object stays a target and nothing has to change.
    if (it == markers.end() || it->second.get() != this) return;
    markers.erase(it);
    // Another marker on the same object keeps it a target.
    for (auto* other : sceneObject()->GetComponents<RectRaycastTarget>()) {
        if (other != this && other->isActiveAndEnabled()) {
            markers[sceneObject()] = Ref<RectRaycastTarget>(other);
            break;
        }
    }
}

// ---- filters ----

bool PassesRaycastFilters(SceneObject* target, const SceneObject* top, const glm::vec2& screenPoint,
                          EventCamera* eventCamera) {
    if (!target || !target->IsAlive()) return false;
    Ref<SceneObject> targetRef(target);
    CameraRef camera(eventCamera);
    bool askGroups = true;
    std::vector<Ref<Component>> filters;
    for (SceneObject* o = target; o;) {
        Ref<SceneObject> here(o);
        // The filters are gathered before any is called, because a filter may add or remove
        // components of the object being walked.
        filters.clear();
        for (Component* c : o->GetComponents()) {
            if (dynamic_cast<RaycastFilter*>(c)) filters.emplace_back(c);
        }
        bool stopGroups = false;
        for (auto& ref : filters) {
            Component* c = ref.get();
            if (!c || !c->isActiveAndEnabled()) continue;
            auto* filter = dynamic_cast<RaycastFilter*>(c);
            if (filter->IsRaycastGroup()) {
                if (!askGroups) continue;
                // Takes effect only after this object is done, so further groups on the same
                // object are still asked.
                if (filter->IgnoresParentGroups()) stopGroups = true;
            }
            bool valid = false;
            // Fetched before the call, since the component may no longer exist when an exception
            // has to be described.
            const TypeInfo& type = c->GetType();
            try {
                valid = filter->IsRaycastLocationValid(screenPoint, camera.get());
            } catch (const std::exception& e) {
                Debug::LogException(e.what(), std::string(e.what()) + "\n  in IsRaycastLocationValid of " + Describe(type, ref.get()));
            } catch (...) {
                Debug::LogException("unknown exception", "unknown exception\n  in IsRaycastLocationValid of " + Describe(type, ref.get()));
            }
            if (!valid || !targetRef || !here) return false;
        }
        if (stopGroups) askGroups = false;
        if (o == top) break;
        Transform* parent = o->transform()->parent();
        o = parent ? parent->sceneObject() : nullptr;
    }
    return true;
}

// ---- RectRaycaster ----

// One walk down the hierarchy places every object from its parent's placement (engine::Placement),
// without resolving the parents again for each object.
void RectRaycaster::Collect(Transform* t, const Affine& parentWorld, const Rect* parentRect, int& order) {
    SceneObject* o = t->sceneObject();
    if (!o || !o->activeInHierarchy()) return;
    Placement parent{parentWorld.linear, parentWorld.translation, parentRect ? *parentRect : Rect{},
                     parentRect != nullptr};
    const Placement placed = Placement::Of(*t, parent);
    const bool isRect = placed.isRect;
    const Rect& rect = placed.rect;
    Affine world{placed.linear, placed.translation};
    // Every active object uses up a number, target or not. A root with children A and B, where A
    // has one child, gets root 0, A 1, A's child 2, B 3.
    int depth = order++;
    if (isRect && RectRaycastTarget::Of(o)) candidates_.push_back({o, world, rect, depth});
    int n = t->childCount();
    for (int i = 0; i < n; ++i) Collect(t->GetChild(i), world, isRect ? &rect : nullptr, order);
}

void RectRaycaster::Raycast(const PointerEventData& data, std::vector<RaycastResult>& out) {
    SceneObject* own = sceneObject();
    if (!own || !own->activeInHierarchy()) return;
    const glm::vec2 point = data.position;
    // A local copy, because a filter may destroy this raycaster while the hits are still being
    // checked.
    CameraRef camera = camera_;
    glm::vec3 origin(point, 0.0f);
    glm::vec3 direction(0.0f, 0.0f, 1.0f);
    if (EventCamera* cam = camera.get()) {
        if (!cam->eventScreenRect().Contains(point)) return;
        if (!cam->ScreenPointToEventRay(point, origin, direction)) return;
        float length = glm::length(direction);
        if (!(length > 0.0f) || !Finite(origin) || !Finite(direction)) return;
        // With unit length, t is the distance in world units.
        direction /= length;
    } else {
        Rect screen{0.0f, 0.0f, static_cast<float>(Screen::width()), static_cast<float>(Screen::height())};
        if (!screen.Contains(point)) return;
    }

    // Candidates hold raw object pointers, used only until the hits below take Refs, before any
    // filter runs.
    candidates_.clear();
    Transform* root = own->transform();
    Affine parentWorld;
    Rect parentRect;
    const Rect* parentRectPtr = nullptr;
    // The walk starts from the parent's placement, since the raycaster's own object may itself be
    // placed relative to a parent rectangle.
    if (Transform* parent = root->parent()) {
        glm::mat4 m = parent->localToWorldMatrix();
        parentWorld = {glm::mat3(m), glm::vec3(m[3])};
        if (parent->GetType().IsA(RectTransform::StaticType())) {
            parentRect = static_cast<RectTransform*>(parent)->rect();
            parentRectPtr = &parentRect;
        }
    }
    int order = 0;
    Collect(root, parentWorld, parentRectPtr, order);

    // Front first. The filters are asked only now, once the hierarchy walk is over: a filter may
    // change the hierarchy or destroy objects, this raycaster included.
    struct Hit {
        Ref<SceneObject> object;
        RaycastResult result;
    };
    std::vector<Hit> hits;
    // Candidates were stored with rising depth, so reading them backwards gives the front one
    // first without a sort.
    for (auto it = candidates_.rbegin(); it != candidates_.rend(); ++it) {
        glm::vec2 local;
        float t = 0.0f;
        if (!IntersectRectPlane(it->world, origin, direction, local, t)) continue;
        // An overlay has no behind: a rectangle at z = -5 gives t = -5 and is still hit, with
        // distance 0.
        if (camera && t < 0.0f) continue;  // behind the camera
        if (!it->rect.Contains(local)) continue;
        RaycastResult r;
        r.object = Ref<SceneObject>(it->object);
        r.raycaster = Ref<Raycaster>(this);
        r.camera = camera;
        r.distance = camera ? t : 0.0f;
        r.depth = it->depth;
        r.sortingLayer = sortingLayer_;
        r.sortingOrder = sortingOrder_;
        r.worldPosition = origin + direction * t;
        // Negated so that an unrotated rectangle, whose axes cross to +z, gets the normal (0, 0,
        // -1), facing a ray that travels along +z.
        r.worldNormal = -glm::normalize(glm::cross(it->world.linear[0], it->world.linear[1]));
        r.screenPosition = point;
        hits.push_back({r.object, r});
    }
    Ref<SceneObject> top(own);
    for (Hit& h : hits) {
        // A filter asked for an earlier hit may have destroyed this object.
        if (!h.object) continue;
        if (!PassesRaycastFilters(h.object.get(), top.get(), point, camera.get())) continue;
        if (h.object) out.push_back(h.result);
    }
}

}  // namespace engine
