#pragma once
// Masks and rectangle clips.
//
//   auto* mask = frame->AddComponent<engine::Mask>();   // needs a graphic on the same object
//   mask->SetShowMaskGraphic(false);                     // the shape limits, without being seen
//   auto* clip = viewport->AddComponent<engine::RectClip>();
//
// Mask (stencil): the graphics below a mask are drawn only where the mask's graphic drew. A mask at
// nesting depth d (0 for the outermost) uses stencil bit d: its graphic draws where the bits of the
// masks above are all set and sets bit d; the maskable graphics below test bits 0..d; after its subtree
// the mask's graphic draws again, unseen, clearing bit d. So nested masks intersect, and 8 can nest;
// deeper masks are ignored (one warning). With showMaskGraphic false the mask's graphic writes the
// stencil only. A mask without an enabled graphic masks nothing. Graphics that are not maskable are
// drawn without the stencil test.
//
// RectClip: the maskable graphics below are cut to its rectangle (in the canvas, axis-aligned in the
// canvas plane), nested clips intersect, and graphics whose bounds fall outside the clip are skipped.
//
// Both are raycast filters: nothing below them is hit at a point outside their rectangle.

#include "engine/input/raycaster.h"
#include "engine/math.h"
#include "engine/scene_object.h"

namespace engine {

class Graphic;

class Mask : public Behaviour, public RaycastFilter {
    SELVANE_OBJECT(Mask, Behaviour, "Engine.Mask")

public:
    static constexpr int kMaxDepth = 8;

    bool showMaskGraphic() const { return showMaskGraphic_; }
    void SetShowMaskGraphic(bool on);
    // The graphic on the same object; null when none.
    Graphic* graphic() const;
    // Active, enabled, and with an active and enabled graphic.
    bool MaskEnabled() const;

    bool IsRaycastLocationValid(const glm::vec2& screenPoint, EventCamera* eventCamera) override;

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    bool showMaskGraphic_ = true;
};

class RectClip : public Behaviour, public RaycastFilter {
    SELVANE_OBJECT(RectClip, Behaviour, "Engine.RectClip")

public:
    RectTransform* rectTransform() const;
    bool IsRaycastLocationValid(const glm::vec2& screenPoint, EventCamera* eventCamera) override;
};

}  // namespace engine
