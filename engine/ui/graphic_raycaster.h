#pragma once
// The graphic raycaster: a raycaster on a canvas's object that hits the canvas's graphics.
//
//   root->AddComponent<engine::GraphicRaycaster>();   // beside the Canvas
//
// A raycast at a screen point, through the canvas's event camera (none for an overlay):
//   1. nothing is hit outside the camera's eventScreenRect(), or for an overlay outside the screen;
//   2. the candidates are the graphics the canvas drew in the last frame (nested canvases that do not
//      sort on their own included; those that do need a raycaster of their own) that are active,
//      enabled, raycast targets and not clipped away;
//   3. a candidate is hit where the pointer's ray meets its rectangle's plane inside rect() (lower and
//      left edges in, upper and right edges out); edge-on, flattened and behind-the-camera
//      rectangles are not hit;
//   4. then the raycast filters from the candidate up to the canvas's object (the graphic's own hook,
//      masks, clips, canvas groups, and any RaycastFilter component) must all pass;
//   5. hits are appended front first (highest depth first), with the canvas's sorting layer and order,
//      the camera, the distance along the ray (0 for an overlay), the world point, a normal facing the
//      viewer and the screen point.
// The filters run only after the candidates are gathered; hits are kept as Refs, so a filter may
// destroy objects, the canvas or the raycaster itself.

#include "engine/input/raycaster.h"

#include <unordered_map>
#include <vector>

namespace engine {

class Canvas;

class GraphicRaycaster : public Raycaster {
    SELVANE_OBJECT(GraphicRaycaster, Raycaster, "Engine.GraphicRaycaster")

public:
    void Raycast(const PointerEventData& data, std::vector<RaycastResult>& out) override;
    // The canvas's event camera: null for an overlay (and a camera canvas without a camera).
    EventCamera* eventCamera() const override;
    // The Canvas on the same object; null when none.
    Canvas* canvas() const;

private:
    struct Candidate {
        Ref<SceneObject> object;
        int depth;
        glm::vec3 world;
        float distance;
    };
    // Where a transform lies in the world, and its rectangle: worked out once per raycast per
    // transform, each from its parent's, so that graphics sharing parents do not place them again.
    struct Placement {
        glm::mat3 linear{1.0f};
        glm::vec3 translation{0.0f};
        Rect rect;
        bool isRect = false;
    };
    // A transform's placement from its parent's (memoised for parents: leaves are placed once anyway).
    Placement PlaceFrom(const Transform* t, const Placement& parent) const;
    const Placement& PlaceParent(const Transform* t);
    Placement Place(const Transform* t);

    std::vector<Candidate> candidates_;  // reused between raycasts
    std::unordered_map<const Transform*, Placement> placements_;
};

}  // namespace engine
