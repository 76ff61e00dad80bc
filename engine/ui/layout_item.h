// The two interfaces the layout system is built on: a layout item reports sizes, a layout controller
// sets rectangles. Components implement them next to their component base:
//
//   class TextGraphic : public engine::Behaviour, public engine::LayoutItem {
//       void MeasureHorizontal() override { preferred_.x = generator_.PreferredWidth(...); }
//       float preferredWidth() const override { return preferred_.x; }
//       ...
//   };
//
// A component takes part only while it is enabled on an object active in the hierarchy, and only on
// an object with a RectTransform. What a rebuild calls, and in which order, is in layout_rebuild.h;
// how the items of one object combine is there too (Layout::SizesAlong).
#pragma once

namespace engine {

class LayoutItem {
public:
    virtual ~LayoutItem() = default;

    // Called by a rebuild, children before their parents, before the values of the axis are read:
    // an item whose sizes follow from its children or its content computes them here. Horizontal
    // comes first, and rectangles have their final widths before any vertical measure, so a height
    // may depend on the width (wrapped text).
    virtual void MeasureHorizontal() {}
    virtual void MeasureVertical() {}

    // Sizes in the rectangle's local units. A negative value (or NaN) means the item gives none for
    // that value; the object's other items, or 0, decide it.
    virtual float minWidth() const { return -1.0f; }
    virtual float preferredWidth() const { return -1.0f; }
    virtual float flexibleWidth() const { return -1.0f; }
    virtual float minHeight() const { return -1.0f; }
    virtual float preferredHeight() const { return -1.0f; }
    virtual float flexibleHeight() const { return -1.0f; }
    // Among the items of one object that give a value, the highest priority decides it.
    virtual int layoutPriority() const { return 0; }
};

class LayoutController {
public:
    virtual ~LayoutController() = default;

    // Set rectangles along one axis. Called by a rebuild, parents before their children: every
    // controller's horizontal pass, then every controller's vertical pass.
    virtual void ApplyHorizontal() = 0;
    virtual void ApplyVertical() = 0;
    // True for a controller that places its object's children (a layout group): a rebuild descends
    // into the children of such an object, and a change below it rebuilds from it. False for one
    // that sizes its own rectangle (a size fitter); on one object those run first.
    virtual bool PlacesChildren() const = 0;
};

}  // namespace engine
