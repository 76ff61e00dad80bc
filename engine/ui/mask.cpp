/*
 * Decides when a mask or clip applies and which points it lets through; the drawing side lives in
 * the canvas walk, which asks MaskEnabled and showMaskGraphic while it draws. State is looked up
 * from the scene object on each call rather than cached. Setters and enable changes only mark the
 * graphic's material dirty.
 */
#include "engine/ui/mask.h"

#include "engine/ui/graphic.h"
#include "engine/ui/ui_geometry.h"

namespace engine {

SELVANE_REGISTER(Mask);
SELVANE_REGISTER(RectClip);

void Mask::SetShowMaskGraphic(bool on) {
    if (on == showMaskGraphic_) return;
    showMaskGraphic_ = on;
    if (Graphic* g = graphic()) g->SetMaterialDirty();
}

Graphic* Mask::graphic() const {
    SceneObject* o = sceneObject();
    return o ? o->GetComponent<Graphic>() : nullptr;
}

bool Mask::MaskEnabled() const {
    if (!isActiveAndEnabled()) return false;
    Graphic* g = graphic();
    return g && g->isActiveAndEnabled();
}

bool Mask::IsRaycastLocationValid(const glm::vec2& screenPoint, EventCamera* eventCamera) {
    // A mask that is not in force lets the point through. Passing this test also proves the scene
    // object exists, because graphic() is null without one, so o is used unchecked below.
    if (!MaskEnabled()) return true;
    SceneObject* o = sceneObject();
    return detail::ScreenPointInRect(o->rectTransform(), screenPoint, eventCamera);
}

void Mask::OnEnable() {
    if (Graphic* g = graphic()) g->SetMaterialDirty();
}
void Mask::OnDisable() { OnEnable(); }

RectTransform* RectClip::rectTransform() const {
    SceneObject* o = sceneObject();
    return o ? o->rectTransform() : nullptr;
}

bool RectClip::IsRaycastLocationValid(const glm::vec2& screenPoint, EventCamera* eventCamera) {
    RectTransform* rt = rectTransform();
    return !rt || detail::ScreenPointInRect(rt, screenPoint, eventCamera);
}

}  // namespace engine
