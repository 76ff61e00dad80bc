// Layout groups: components that size and place their object's children.
//
//   auto* list = panel->AddComponent<engine::VerticalStack>();
//   list->SetPadding({10, 10, 20, 20});               // left, right, top, bottom
//   list->SetSpacing(4);
//   list->SetChildAlignment(engine::ChildAlignment::UpperCenter);
//
//   auto* grid = bag->AddComponent<engine::GridGroup>();
//   grid->SetCellSize({96, 96});
//   grid->SetConstraint(engine::GridConstraint::FixedColumnCount, 5);
//
// A group lays out its layout children (Layout::LayoutChildren: active RectTransform children not
// ignored by layout, in sibling order) inside its own rectangle less the padding, and reports sizes
// of its own as a layout item (priority 0), so groups nest and a size fitter can fit one. Placing a
// child moves its anchors along the axis to the group's left or top edge and sets its size delta and
// anchored position there (Layout::SetChildAlongAxis); its pivot is kept. Sizes are not rounded.
//
// Stacks (HorizontalStack, VerticalStack), with n children, spacing s (between neighbours only) and
// the padding p along an axis. Per child, along each axis: when the stack controls the child's size
// on that axis, its min, preferred and flexible sizes (Layout::SizesAlong); otherwise its current
// size as min and preferred, flexible 0. With child force expand on the axis, flexible is at least 1.
//   Along the stacking axis: the stack's min is p + sum(min) + s (n - 1), its preferred likewise with
//   the preferred sizes, its flexible the sum of the flexibles. Of the space S = size - p - s (n - 1):
//     S >= sum(preferred) and sum(flexible) > 0: each child gets its preferred size plus
//       (S - sum(preferred)) * its flexible / sum(flexible);
//     S >= sum(preferred) otherwise: each gets its preferred size;
//     sum(min) < S < sum(preferred): each gets min + t (preferred - min), t = (S - sum(min)) /
//       (sum(preferred) - sum(min)), the same t for all;
//     S <= sum(min): each gets its min (the children overflow).
//   That is each child's slot. A child whose size the stack controls takes its slot's size; another
//   keeps its size and sits in its slot by the child alignment. The slots follow each other from the
//   start edge (left, or top) in sibling order, or the reverse order with reverseOrder; what the slots
//   leave of S (negative when they overflow) shifts them all by the alignment: 0, half or all of it.
//   Across: the stack's min is p + the largest min, preferred p + the largest preferred, flexible the
//   largest flexible. With I = size - p, a controlled child becomes max(min, I) when its flexible is
//   above 0, else max(min, min(I, preferred)); another keeps its size. Each child is then aligned in I.
//
// Grids (GridGroup): every child becomes cellSize, cells spacing apart, filled from startCorner along
// startAxis. Columns and rows (for n children):
//   FixedColumnCount k: k columns, ceil(n / k) rows. FixedRowCount k: k rows, ceil(n / k) columns.
//   Flexible: as many columns (rows) as fit the width (height) less the padding, at least 1, where a
//   line of c cells needs c * cell + (c - 1) * spacing and a tolerance of 0.001 is allowed; along
//   startAxis Horizontal the fitted columns make the rows (ceil(n / columns)), along Vertical the
//   fitted rows make the columns. A pitch (cell + spacing) of 0 or less fits all n on one line.
// Cells go along startAxis first: along Horizontal, cell i is at column i mod columns, row i div
// columns; along Vertical, row i mod rows, column i div rows; a right or lower start corner mirrors
// the columns or rows. The block of cells actually used is aligned within the rectangle less the
// padding by the child alignment. Sizes the grid reports: width: k columns (FixedColumnCount),
// ceil(n / k) columns (FixedRowCount), or min one column and preferred ceil(sqrt(n)) columns
// (Flexible); height: the rows those columns need at the current width (Flexible, FixedColumnCount)
// or k rows (FixedRowCount); each plus the padding, and only the padding without children. A grid
// gives no flexible size.
#pragma once

#include "engine/scene_object.h"
#include "engine/ui/layout_item.h"
#include "engine/ui/layout_rebuild.h"

#include <vector>

namespace engine {

enum class ChildAlignment : uint8_t {
    UpperLeft, UpperCenter, UpperRight,
    MiddleLeft, MiddleCenter, MiddleRight,
    LowerLeft, LowerCenter, LowerRight,
};

struct LayoutPadding {
    float left = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;
    friend bool operator==(const LayoutPadding&, const LayoutPadding&) = default;
};

class LayoutGroup : public Behaviour, public LayoutItem, public LayoutController {
    SELVANE_OBJECT(LayoutGroup, Behaviour, "Engine.LayoutGroup")

public:
    const LayoutPadding& padding() const { return padding_; }
    void SetPadding(const LayoutPadding& padding);
    ChildAlignment childAlignment() const { return alignment_; }
    // std::invalid_argument for a value outside the nine alignments.
    void SetChildAlignment(ChildAlignment alignment);

    float minWidth() const override { return sizes_[0].min; }
    float preferredWidth() const override { return sizes_[0].preferred; }
    float flexibleWidth() const override { return sizes_[0].flexible; }
    float minHeight() const override { return sizes_[1].min; }
    float preferredHeight() const override { return sizes_[1].preferred; }
    float flexibleHeight() const override { return sizes_[1].flexible; }
    bool PlacesChildren() const override { return true; }

    // The children laid out, in placing order, as of the last horizontal measure.
    std::vector<RectTransform*> layoutChildren() const;

protected:
    void OnEnable() override { Changed(); }
    void OnDisable() override { Changed(); }

    // Marks this group's layout (and its parent's, which counts this group's sizes).
    void Changed();
    RectTransform* rectTransform() const;
    // Refreshes children_ (in sibling order, or reversed).
    void CollectChildren(bool reverse);
    // Where the alignment puts spare space along an axis: 0 (left, top), 0.5 or 1 (right, bottom).
    float AlignmentFraction(RectAxis axis) const;
    // The padding along an axis (left + right, top + bottom) and at its start edge (left, top).
    float PaddingAlong(RectAxis axis) const;
    float PaddingStart(RectAxis axis) const;
    // The group's own size along an axis.
    float SizeAlong(RectAxis axis) const;

    template <class T>
    void SetProperty(T& field, const T& value) {
        if (field == value) return;
        field = value;
        Changed();
    }

    LayoutSizes sizes_[2];
    std::vector<Ref<RectTransform>> children_;

private:
    LayoutPadding padding_;
    ChildAlignment alignment_ = ChildAlignment::UpperLeft;
};

// The two stacks share everything but the stacking axis.
class StackGroup : public LayoutGroup {
    SELVANE_OBJECT(StackGroup, LayoutGroup, "Engine.StackGroup")

public:
    RectAxis stackAxis() const { return axis_; }
    float spacing() const { return spacing_; }
    void SetSpacing(float spacing);
    bool controlChildWidth() const { return control_[0]; }
    void SetControlChildWidth(bool on) { SetProperty(control_[0], on); }
    bool controlChildHeight() const { return control_[1]; }
    void SetControlChildHeight(bool on) { SetProperty(control_[1], on); }
    bool childForceExpandWidth() const { return expand_[0]; }
    void SetChildForceExpandWidth(bool on) { SetProperty(expand_[0], on); }
    bool childForceExpandHeight() const { return expand_[1]; }
    void SetChildForceExpandHeight(bool on) { SetProperty(expand_[1], on); }
    bool reverseOrder() const { return reverse_; }
    void SetReverseOrder(bool on) { SetProperty(reverse_, on); }

    void MeasureHorizontal() override;
    void MeasureVertical() override;
    void ApplyHorizontal() override { Place(RectAxis::Horizontal); }
    void ApplyVertical() override { Place(RectAxis::Vertical); }

protected:
    explicit StackGroup(RectAxis axis) : axis_(axis) {}

private:
    // A child's sizes as the stack counts them along an axis.
    LayoutSizes ChildSizes(const RectTransform* child, RectAxis axis) const;
    void Measure(RectAxis axis);
    void Place(RectAxis axis);

    RectAxis axis_;
    float spacing_ = 0.0f;
    bool control_[2] = {true, true};
    bool expand_[2] = {false, false};
    bool reverse_ = false;
};

class HorizontalStack : public StackGroup {
    SELVANE_OBJECT(HorizontalStack, StackGroup, "Engine.HorizontalStack")
public:
    HorizontalStack() : StackGroup(RectAxis::Horizontal) {}
};

class VerticalStack : public StackGroup {
    SELVANE_OBJECT(VerticalStack, StackGroup, "Engine.VerticalStack")
public:
    VerticalStack() : StackGroup(RectAxis::Vertical) {}
};

enum class GridCorner : uint8_t { UpperLeft, UpperRight, LowerLeft, LowerRight };
enum class GridConstraint : uint8_t { Flexible, FixedColumnCount, FixedRowCount };

class GridGroup : public LayoutGroup {
    SELVANE_OBJECT(GridGroup, LayoutGroup, "Engine.GridGroup")

public:
    const glm::vec2& cellSize() const { return cellSize_; }
    void SetCellSize(const glm::vec2& size) { SetProperty(cellSize_, size); }
    const glm::vec2& spacing() const { return spacing_; }
    void SetSpacing(const glm::vec2& spacing) { SetProperty(spacing_, spacing); }
    GridCorner startCorner() const { return corner_; }
    void SetStartCorner(GridCorner corner);     // std::invalid_argument outside the four corners
    RectAxis startAxis() const { return startAxis_; }
    void SetStartAxis(RectAxis axis);           // std::invalid_argument outside the two axes
    GridConstraint constraint() const { return constraint_; }
    int constraintCount() const { return count_; }
    // The count (columns or rows) applies to the fixed constraints; below 1 it is 1.
    void SetConstraint(GridConstraint constraint, int count = 1);
    void SetConstraintCount(int count) { SetConstraint(constraint_, count); }

    void MeasureHorizontal() override;
    void MeasureVertical() override;
    void ApplyHorizontal() override { Place(RectAxis::Horizontal); }
    void ApplyVertical() override;
    float flexibleWidth() const override { return -1.0f; }
    float flexibleHeight() const override { return -1.0f; }

    // Columns and rows for n children in the group's current rectangle (both at least 1).
    void CellCounts(int n, int& columns, int& rows) const;

private:
    void Place(RectAxis axis);

    glm::vec2 cellSize_{100.0f, 100.0f};
    glm::vec2 spacing_{0.0f};
    GridCorner corner_ = GridCorner::UpperLeft;
    RectAxis startAxis_ = RectAxis::Horizontal;
    GridConstraint constraint_ = GridConstraint::Flexible;
    int count_ = 2;
};

}  // namespace engine
