// A size fitter: sizes its own rectangle, per axis, to the layout size of what is on its object (a
// text, an image, a layout group).
//
//   auto* fit = label->AddComponent<engine::SizeFitter>();
//   fit->SetVerticalFit(engine::FitMode::PreferredSize);   // the height follows the text
//
// Per axis: Unconstrained leaves the size alone; MinSize and PreferredSize set it, with the current
// anchors (RectGeometry::SetSizeAlongAxis), to Layout::MinSize or Layout::PreferredSize of its own
// rectangle, in the rebuild's apply pass of that axis, before any group on the same object places
// the children. Disabled or removed, it leaves the last size.
#pragma once

#include "engine/scene_object.h"
#include "engine/ui/layout_item.h"
#include "engine/ui/layout_rect.h"

namespace engine {

enum class FitMode : uint8_t { Unconstrained, MinSize, PreferredSize };

class SizeFitter : public Behaviour, public LayoutController {
    SELVANE_OBJECT(SizeFitter, Behaviour, "Engine.SizeFitter")

public:
    FitMode horizontalFit() const { return fit_[0]; }
    void SetHorizontalFit(FitMode mode) { SetFit(RectAxis::Horizontal, mode); }
    FitMode verticalFit() const { return fit_[1]; }
    void SetVerticalFit(FitMode mode) { SetFit(RectAxis::Vertical, mode); }
    FitMode FitAlong(RectAxis axis) const { return fit_[axis == RectAxis::Vertical ? 1 : 0]; }
    // std::invalid_argument for a mode other than the three.
    void SetFit(RectAxis axis, FitMode mode);

    void ApplyHorizontal() override { Apply(RectAxis::Horizontal); }
    void ApplyVertical() override { Apply(RectAxis::Vertical); }
    bool PlacesChildren() const override { return false; }

protected:
    void OnEnable() override { Changed(); }
    void OnDisable() override { Changed(); }

private:
    void Apply(RectAxis axis);
    void Changed();

    FitMode fit_[2] = {FitMode::Unconstrained, FitMode::Unconstrained};
};

}  // namespace engine
