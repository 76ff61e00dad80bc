/*
 * Computes a scale factor from the size a root canvas covers and writes it to the canvas on the
 * same object. Apply gathers the inputs and ComputeScaleFactor does the arithmetic without
 * touching any state. Unusable inputs give back the canvas's current factor.
 */
#include "engine/ui/canvas_scaler.h"

#include "engine/ui/canvas.h"

#include <algorithm>
#include <cmath>

namespace engine {

SELVANE_REGISTER(CanvasScaler);

glm::vec2 CanvasCoveredSize(const Canvas* root);

namespace {
bool Usable(float v) { return std::isfinite(v) && v > 0.0f; }
}  // namespace

void CanvasScaler::SetScaleFactor(float f) {
    if (Usable(f)) scaleFactor_ = f;
}

void CanvasScaler::SetMatchWidthOrHeight(float m) { match_ = std::isnan(m) ? 0.0f : std::clamp(m, 0.0f, 1.0f); }

void CanvasScaler::SetReferencePixelsPerUnit(float v) {
    if (Usable(v)) referencePixelsPerUnit_ = v;
}

float CanvasScaler::ComputeScaleFactor(CanvasScaleMode mode, float constantFactor, const glm::vec2& reference,
                                       float match, const glm::vec2& size, float current) {
    if (mode == CanvasScaleMode::ConstantPixelSize) return Usable(constantFactor) ? constantFactor : current;
    if (!Usable(reference.x) || !Usable(reference.y) || !Usable(size.x) || !Usable(size.y)) return current;
    // Clamped again because this static function can be called with a value that did not pass
    // through the setter.
    const float m = std::isnan(match) ? 0.0f : std::clamp(match, 0.0f, 1.0f);
    const double logW = std::log2(static_cast<double>(size.x) / reference.x);
    const double logH = std::log2(static_cast<double>(size.y) / reference.y);
    // With a width ratio of 4, a height ratio of 1 and m = 0.5, the logs are 2 and 0, so the
    // factor is 2. A plain average would give 2.5.
    const double f = std::exp2((1.0 - m) * logW + m * logH);
    // A finite double can still become infinity or 0 as a float, hence the check after the cast.
    return Usable(static_cast<float>(f)) ? static_cast<float>(f) : current;
}

void CanvasScaler::Apply() {
    SceneObject* o = sceneObject();
    if (!o) return;
    Canvas* canvas = o->GetComponent<Canvas>();
    if (!canvas || !canvas->isRootCanvas()) return;
    canvas->SetReferencePixelsPerUnit(referencePixelsPerUnit_);
    canvas->SetScaleFactor(ComputeScaleFactor(mode_, scaleFactor_, reference_, match_, CanvasCoveredSize(canvas),
                                              canvas->scaleFactor()));
}

void CanvasScaler::OnDisable() {
    SceneObject* o = sceneObject();
    if (!o) return;
    if (Canvas* canvas = o->GetComponent<Canvas>()) {
        // Restores the defaults of Canvas, not the values it had before the scaler was enabled.
        canvas->SetScaleFactor(1.0f);
        canvas->SetReferencePixelsPerUnit(100.0f);
    }
}

}  // namespace engine
