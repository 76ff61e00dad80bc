/*
 * Resizes an object's rectangle to its minimum or preferred layout size, separately per axis; a
 * changed mode marks the layout for rebuild.
 */
#include "engine/ui/layout_fitter.h"

#include "engine/ui/layout_rebuild.h"

#include <stdexcept>

namespace engine {

void SizeFitter::SetFit(RectAxis axis, FitMode mode) {
    // Checked before the store, so a rejected mode leaves the old one in place.
    if (static_cast<int>(mode) > static_cast<int>(FitMode::PreferredSize))
        throw std::invalid_argument("fit mode must be 0 (unconstrained), 1 (min size) or 2 (preferred size)");
    FitMode& field = fit_[axis == RectAxis::Vertical ? 1 : 0];
    if (field == mode) return;
    field = mode;
    Changed();
}

void SizeFitter::Apply(RectAxis axis) {
    FitMode mode = FitAlong(axis);
    auto* rect = dynamic_cast<RectTransform*>(transform());
    // An unconstrained axis keeps its current size.
    if (mode == FitMode::Unconstrained || !rect) return;
    float size = mode == FitMode::MinSize ? Layout::MinSize(rect, axis) : Layout::PreferredSize(rect, axis);
    RectGeometry::SetSizeAlongAxis(rect, axis, size);
}

void SizeFitter::Changed() { Layout::MarkForRebuild(dynamic_cast<RectTransform*>(transform())); }

}  // namespace engine
