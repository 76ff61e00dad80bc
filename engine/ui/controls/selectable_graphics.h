// What the controls ask of the UI graphics, in one place: colour and alpha cross-fades, override
// sprites, texts, enabling a graphic, and the canvas groups' interactable flags. Each call does
// nothing for a null or destroyed graphic.
#pragma once

#include "engine/asset.h"
#include "engine/color.h"
#include "engine/scene_object.h"

#include <memory>
#include <string>

namespace engine {

class Graphic;

namespace controls {

// The graphic a component is (null when it is none), and back.
Graphic* AsGraphic(Component* component);
Component* GraphicComponent(Graphic* graphic);
// Cross-fades the graphic's colour (alpha included) to `color` over `seconds` of unscaled time.
void TintGraphic(Graphic* graphic, const Color& color, float seconds);
// Cross-fades only the graphic's alpha.
void FadeGraphicAlpha(Graphic* graphic, float alpha, float seconds);
// An image's override sprite (null clears it); nothing for other graphics.
void SetOverrideSprite(Graphic* graphic, std::shared_ptr<Sprite> sprite);
// A text graphic's text (UTF-8); nothing for other graphics.
void SetGraphicText(Graphic* graphic, const std::string& utf8);
void SetGraphicEnabled(Graphic* graphic, bool enabled);
// False when a canvas group on the object or above it (up to and including one that ignores its
// parent groups) is not interactable.
bool GroupsAllowInteraction(const SceneObject* object);

}  // namespace controls
}  // namespace engine
