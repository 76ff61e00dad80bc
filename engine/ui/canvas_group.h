#pragma once
// Canvas groups: alpha, interaction and raycast blocking for a subtree.
//
//   auto* group = panel->AddComponent<engine::CanvasGroup>();
//   group->SetAlpha(0.5f);              // everything below draws at half its alpha
//   group->SetBlocksRaycasts(false);    // and the graphic raycaster hits nothing below
//
// The groups that apply to an object are the enabled groups on active objects from the object up to
// the root, up to and including the first that ignores parent groups. Their alphas multiply; the
// subtree is interactable only when all of them are, and hit only when all of them block raycasts.

#include "engine/input/raycaster.h"
#include "engine/math.h"
#include "engine/scene_object.h"

namespace engine {

class CanvasGroup : public Behaviour, public RaycastFilter {
    SELVANE_OBJECT(CanvasGroup, Behaviour, "Engine.CanvasGroup")

public:
    // 0..1 (clamped; NaN is ignored). Default 1.
    float alpha() const { return alpha_; }
    void SetAlpha(float a);
    bool interactable() const { return interactable_; }
    void SetInteractable(bool on) { interactable_ = on; }
    bool blocksRaycasts() const { return blocksRaycasts_; }
    void SetBlocksRaycasts(bool on) { blocksRaycasts_ = on; }
    bool ignoreParentGroups() const { return ignoreParentGroups_; }
    void SetIgnoreParentGroups(bool on) { ignoreParentGroups_ = on; }

    // As a raycast group: whether it blocks raycasts (the point does not matter); its answer covers
    // its subtree, and with ignoreParentGroups the groups above are not asked.
    bool IsRaycastLocationValid(const glm::vec2& screenPoint, EventCamera* eventCamera) override;
    bool IsRaycastGroup() const override { return true; }
    bool IgnoresParentGroups() const override { return ignoreParentGroups_; }

    // The combined values of the groups that apply to `object` (see above); 1 / true without any.
    static float AlphaAt(const SceneObject* object);
    static bool InteractableAt(const SceneObject* object);
    static bool BlocksRaycastsAt(const SceneObject* object);

private:
    float alpha_ = 1.0f;
    bool interactable_ = true;
    bool blocksRaycasts_ = true;
    bool ignoreParentGroups_ = false;
};

}  // namespace engine
