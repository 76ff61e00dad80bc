#pragma once
// The UI core's part of the frame: canvas placement before the layout step, the graphics' rebuild
// passes after it, then the canvases' draw submissions, all before the cameras render
// (engine/engine.cpp calls these). Engine-internal.

#include "engine/color.h"

namespace engine {
class Graphic;
namespace detail {

// Canvas scalers set their canvases' scale factor, root canvases place their rectangles.
void PlaceCanvases();
// The rebuild passes of the marked graphics (engine/ui/graphic.h).
void RebuildGraphics();
// Every canvas hands its graphics to the render pass, in drawing order.
void SubmitCanvases();
// Cross fades step, then RebuildGraphics, then SubmitCanvases: the graphics' part of the UI rebuild
// phase, once per frame.
void RunUiGraphicsStep();
// Forgets queued graphics, fades and the warnings given.
void ResetUiCoreForTests();

// For the graphic base.
void EnqueueGraphicRebuild(Graphic* g);
void ForgetGraphic(Graphic* g);
bool InGraphicRebuild();
// Replaces the graphic's running fade; a duration of 0 or less (or not finite) sets the colour now.
void StartCrossFade(Graphic* g, const Color& to, float duration, bool unscaled);

}  // namespace detail
}  // namespace engine
