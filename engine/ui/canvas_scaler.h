#pragma once
// The canvas scaler: sets the scale factor (and reference pixels per unit) of the root canvas on its
// object, every frame before layout.
//
//   auto* scaler = root->AddComponent<engine::CanvasScaler>();
//   scaler->SetScaleMode(engine::CanvasScaleMode::ScaleWithScreenSize);
//   scaler->SetReferenceResolution({1280, 720});
//   scaler->SetMatchWidthOrHeight(0.5f);
//
// ConstantPixelSize: the scale factor is scaleFactor() (default 1), whatever the screen.
// ScaleWithScreenSize: with the size the canvas covers (w, h) (the screen, or a camera canvas's
// camera pixel rectangle) and the reference resolution (rw, rh), the scale factor is
//     2 ^ ((1 - m) * log2(w / rw) + m * log2(h / rh)),   m = matchWidthOrHeight in 0..1,
// a blend of the width ratio (m = 0) and the height ratio (m = 1) on a logarithmic scale, so that
// m = 0.5 on a screen twice as wide and half as high as the reference gives 1. A reference or a screen
// with a side that is not above 0 (or not finite) leaves the scale factor as it is.
// A disabled scaler hands the canvas back scale factor 1. On a nested canvas it does nothing.

#include "engine/scene_object.h"

namespace engine {

enum class CanvasScaleMode : uint8_t { ConstantPixelSize = 0, ScaleWithScreenSize = 1 };

class CanvasScaler : public Behaviour {
    SELVANE_OBJECT(CanvasScaler, Behaviour, "Engine.CanvasScaler")

public:
    CanvasScaleMode scaleMode() const { return mode_; }
    void SetScaleMode(CanvasScaleMode mode) { mode_ = mode; }
    // ConstantPixelSize's factor; values that are not finite or not above 0 are ignored.
    float scaleFactor() const { return scaleFactor_; }
    void SetScaleFactor(float f);
    // Default 800 x 600.
    const glm::vec2& referenceResolution() const { return reference_; }
    void SetReferenceResolution(const glm::vec2& r) { reference_ = r; }
    // 0 matches the width, 1 the height; clamped to 0..1 (NaN counts as 0).
    float matchWidthOrHeight() const { return match_; }
    void SetMatchWidthOrHeight(float m);
    // Handed to the canvas. Default 100; values that are not finite or not above 0 are ignored.
    float referencePixelsPerUnit() const { return referencePixelsPerUnit_; }
    void SetReferencePixelsPerUnit(float v);

    // The factor for a canvas covering `size` pixels; nullopt-like: returns `current` when the
    // inputs give none (see above).
    static float ComputeScaleFactor(CanvasScaleMode mode, float constantFactor, const glm::vec2& reference,
                                    float match, const glm::vec2& size, float current);

    // Sets the canvas's values now (the frame does this before layout).
    void Apply();

protected:
    void OnEnable() override { Apply(); }
    void OnDisable() override;

private:
    CanvasScaleMode mode_ = CanvasScaleMode::ConstantPixelSize;
    float scaleFactor_ = 1.0f;
    glm::vec2 reference_{800.0f, 600.0f};
    float match_ = 0.0f;
    float referencePixelsPerUnit_ = 100.0f;
};

}  // namespace engine
