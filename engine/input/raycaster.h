// Raycasters: components that find what lies under a screen point, for the event system.
//
// A raycaster registers itself when it is created; the event system asks every raycaster that is
// active and enabled (in creation order) for its hits at the pointer's position and sorts them all
// (engine/input/event_system.h, RaycastAll). A raycaster appends its hits best first.
//
// The contract a raycaster keeps (the rectangle raycaster below keeps it; the canvas raycaster of
// the UI graphics must keep it too):
//   1. Nothing is hit through a camera at a point outside the camera's eventScreenRect, nor, for an
//      overlay (no camera), at a point outside the screen (0 <= x < Screen width, same for y).
//   2. Candidates are its targets that are active in the hierarchy and marked as raycast targets (the
//      graphic's raycast-target flag, enabled).
//   3. A candidate is hit when the point lies in its rectangle: the camera's ray (for an overlay the
//      line through (x, y, 0) along +z) meets the rectangle's plane at a local point inside the
//      rectangle (lower and left edges in, upper and right edges out). A rectangle seen edge-on, with
//      a zero width or height scale, or behind the camera, is not hit.
//   4. The hit must pass PassesRaycastFilters (below), from the candidate up to the raycaster's
//      object (a canvas: up to its root, or to a nested canvas that sorts on its own).
//   5. Hits carry `depth`, the candidate's drawing order (later drawn: higher, in front), the
//      raycaster's sorting layer and order, the camera, the distance along the ray (0 for an
//      overlay), the world point and the screen point; the raycaster appends them by depth,
//      highest first (equal depths in drawing order reversed).
// The event system's sort then puts them in front-to-back order across raycasters.
#pragma once

#include "engine/input/event_data.h"
#include "engine/scene_object.h"

#include <vector>

namespace engine {

class Raycaster : public Behaviour {
    SELVANE_OBJECT(Raycaster, Behaviour, "Engine.Raycaster")

public:
    Raycaster();
    // Appends the hits at `data.position`, best first.
    virtual void Raycast(const PointerEventData& data, std::vector<RaycastResult>& out) = 0;
    // The camera hits are seen through; null for a screen-space overlay.
    virtual EventCamera* eventCamera() const { return nullptr; }

    // Every live raycaster that is active and enabled, in creation order.
    static std::vector<Raycaster*> All();
};

// A hook that may veto a hit: a component on the hit object or one of its ancestors implements it.
// A canvas group implements it as a raycast group (its answer is whether it blocks raycasts).
class RaycastFilter {
public:
    virtual bool IsRaycastLocationValid(const glm::vec2& screenPoint, EventCamera* eventCamera) = 0;
    // A group's answer covers its subtree; one that ignores the groups above it stops the asking of
    // groups further up (filters that are not groups are still asked).
    virtual bool IsRaycastGroup() const { return false; }
    virtual bool IgnoresParentGroups() const { return false; }

protected:
    ~RaycastFilter() = default;
};

// Asks the filters of `target` and of its ancestors up to `top` (included; the root when `top` is
// null or not an ancestor), nearest first and in component order on each object: true when none
// answers false. Only filters on components that are active and enabled are asked, and groups above a
// group that ignores parent groups are not. A filter that throws is logged and counts as false; a
// filter that destroys the target or an object on the way ends the walk with false.
bool PassesRaycastFilters(SceneObject* target, const SceneObject* top, const glm::vec2& screenPoint,
                          EventCamera* eventCamera);

// Marks a RectTransform object as a target of the rectangle raycaster while enabled.
class RectRaycastTarget : public Behaviour {
    SELVANE_OBJECT(RectRaycastTarget, Behaviour, "Engine.RectRaycastTarget")

public:
    // The marker of `object` when it is active and enabled, else null.
    static RectRaycastTarget* Of(const SceneObject* object);

protected:
    // The markers that are active and enabled are kept by object, so a raycast finds them without
    // searching each object's components.
    void OnEnable() final;
    void OnDisable() final;
};

// The rectangle raycaster: hits the RectTransform objects under its own object that carry an
// enabled RectRaycastTarget, by the contract above. Drawing order is the hierarchy's order: its own
// object first, then depth first, a parent before its children and children in sibling order.
// Objects without a RectTransform are passed through (their children are still looked at).
class RectRaycaster : public Raycaster {
    SELVANE_OBJECT(RectRaycaster, Raycaster, "Engine.RectRaycaster")

public:
    void Raycast(const PointerEventData& data, std::vector<RaycastResult>& out) override;
    EventCamera* eventCamera() const override { return camera_.get(); }
    // Null for a screen-space overlay.
    void SetEventCamera(EventCamera* camera) { camera_ = CameraRef(camera); }

    int sortingLayer() const { return sortingLayer_; }
    void SetSortingLayer(int layer) { sortingLayer_ = layer; }
    int sortingOrder() const { return sortingOrder_; }
    void SetSortingOrder(int order) { sortingOrder_ = order; }

    // Local to world: world = linear * local + translation.
    struct Affine {
        glm::mat3 linear{1.0f};
        glm::vec3 translation{0.0f};
    };

private:
    struct Candidate {
        SceneObject* object;
        Affine world;
        Rect rect;  // in its own space
        int depth;
    };
    void Collect(Transform* t, const Affine& parentWorld, const Rect* parentRect, int& order);

    CameraRef camera_;
    int sortingLayer_ = 0;
    int sortingOrder_ = 0;
    std::vector<Candidate> candidates_;  // reused between raycasts
    std::vector<Ref<SceneObject>> hits_;
};

namespace detail {
// Every raycaster created and not yet destroyed, in creation order (enabled or not).
std::vector<Ref<Raycaster>> LiveRaycasters();
}  // namespace detail

}  // namespace engine
