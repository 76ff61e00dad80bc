/*
 * Carries the controls' requests over to the UI graphics. The casts decide whether a request
 * applies: a sprite reaches an Image and a text reaches a UiText, while another kind of graphic,
 * or null, is passed over without an error.
 */
#include "engine/ui/controls/selectable_graphics.h"

#include "engine/ui/canvas_group.h"
#include "engine/ui/graphic.h"
#include "engine/ui/image.h"
#include "engine/ui/ui_text.h"

namespace engine::controls {

Graphic* AsGraphic(Component* component) { return dynamic_cast<Graphic*>(component); }
Component* GraphicComponent(Graphic* graphic) { return graphic; }

// The two flags are ignoreTimeScale and useAlpha, so the fade runs on real time and takes the
// colour's alpha along.
void TintGraphic(Graphic* graphic, const Color& color, float seconds) {
    if (graphic) graphic->CrossFadeColor(color, seconds, true, true);
}

void FadeGraphicAlpha(Graphic* graphic, float alpha, float seconds) {
    if (graphic) graphic->CrossFadeAlpha(alpha, seconds, true);
}

void SetOverrideSprite(Graphic* graphic, std::shared_ptr<Sprite> sprite) {
    if (auto* image = dynamic_cast<Image*>(graphic)) image->SetOverrideSprite(std::move(sprite));
}

void SetGraphicText(Graphic* graphic, const std::string& utf8) {
    if (auto* text = dynamic_cast<UiText*>(graphic)) text->SetTextUtf8(utf8);
}

void SetGraphicEnabled(Graphic* graphic, bool enabled) {
    if (graphic) graphic->SetEnabled(enabled);
}

bool GroupsAllowInteraction(const SceneObject* object) { return CanvasGroup::InteractableAt(object); }

}  // namespace engine::controls
