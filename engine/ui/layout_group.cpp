/*
 * Computes the sizes that stacks and grids report and places their children. MeasureHorizontal
 * fills children_, and the vertical measure and both apply passes reuse that list, so a horizontal
 * measure has to run before the others. The measures write sizes_, which a parent group or a size
 * fitter reads through the item getters. The apply passes work against the group's current
 * rectangle and write child rectangles through Layout::SetChildAlongAxis. Placing can run foreign
 * code, so the placing methods hold a Ref to the group and stop once it is gone.
 */
#include "engine/ui/layout_group.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace engine {

namespace {
int Index(RectAxis axis) { return axis == RectAxis::Vertical ? 1 : 0; }

// Drops references whose rectangle is gone and keeps the order of the rest. The result holds raw
// pointers, so a caller that triggers notices while walking it has to wrap them in Ref again, as
// both Place methods do.
std::vector<RectTransform*> Alive(const std::vector<Ref<RectTransform>>& refs) {
    std::vector<RectTransform*> out;
    out.reserve(refs.size());
    for (const auto& r : refs) {
        if (RectTransform* t = r.get()) out.push_back(t);
    }
    return out;
}
}  // namespace

// ---------------------------------------------------------------------------------------------------
// LayoutGroup

void LayoutGroup::SetPadding(const LayoutPadding& padding) { SetProperty(padding_, padding); }

// The enum is unsigned, so a negative number cast to it wraps high (-1 becomes 255) and the one
// comparison rejects it too.
void LayoutGroup::SetChildAlignment(ChildAlignment alignment) {
    if (static_cast<int>(alignment) > static_cast<int>(ChildAlignment::LowerRight))
        throw std::invalid_argument("child alignment must be one of the nine alignments (0 to 8)");
    SetProperty(alignment_, alignment);
}

std::vector<RectTransform*> LayoutGroup::layoutChildren() const { return Alive(children_); }

// The second mark matters when the first one cannot climb: if this object is already inactive, or
// is ignored by layout, the parent is still marked. A null parent is fine, since MarkForRebuild
// returns on null.
void LayoutGroup::Changed() {
    RectTransform* rect = rectTransform();
    if (!rect) return;
    Layout::MarkForRebuild(rect);
    Layout::MarkForRebuild(dynamic_cast<RectTransform*>(rect->parent()));
}

RectTransform* LayoutGroup::rectTransform() const { return dynamic_cast<RectTransform*>(transform()); }

// Reversing here, once, gives the later passes and layoutChildren() the same placing order.
// Without a RectTransform the list is left empty.
void LayoutGroup::CollectChildren(bool reverse) {
    children_.clear();
    RectTransform* rect = rectTransform();
    if (!rect) return;
    for (RectTransform* child : Layout::LayoutChildren(rect)) children_.emplace_back(child);
    if (reverse) std::reverse(children_.begin(), children_.end());
}

// The nine alignments are numbered row by row, three to a row, so the remainder is the column and
// the quotient the row. LowerCenter is 7: 7 % 3 = 1 gives 0.5 horizontally, 7 / 3 = 2 gives 1
// vertically.
float LayoutGroup::AlignmentFraction(RectAxis axis) const {
    int k = static_cast<int>(alignment_);
    return 0.5f * static_cast<float>(axis == RectAxis::Vertical ? k / 3 : k % 3);
}

float LayoutGroup::PaddingAlong(RectAxis axis) const {
    return axis == RectAxis::Vertical ? padding_.top + padding_.bottom : padding_.left + padding_.right;
}

float LayoutGroup::PaddingStart(RectAxis axis) const {
    return axis == RectAxis::Vertical ? padding_.top : padding_.left;
}

// Read live, so the answer changes once a parent group or a fitter has resized this rectangle; the
// flexible grid depends on seeing the new size.
float LayoutGroup::SizeAlong(RectAxis axis) const {
    RectTransform* rect = rectTransform();
    return rect ? rect->rect().size()[Index(axis)] : 0.0f;
}

// ---------------------------------------------------------------------------------------------------
// StackGroup

void StackGroup::SetSpacing(float spacing) { SetProperty(spacing_, spacing); }

LayoutSizes StackGroup::ChildSizes(const RectTransform* child, RectAxis axis) const {
    int a = Index(axis);
    LayoutSizes s;
    if (control_[a]) {
        s = Layout::SizesAlong(child, axis);
    } else {
        float size = child->rect().size()[a];
        s = {size, size, 0.0f};
    }
    // Also applies to a child whose size is not controlled: its slot grows while the child keeps
    // its size and is aligned inside the slot.
    if (expand_[a]) s.flexible = std::max(s.flexible, 1.0f);
    return s;
}

// The child list is refreshed only here; a child added after this waits for the next rebuild.
void StackGroup::MeasureHorizontal() {
    CollectChildren(reverse_);
    Measure(RectAxis::Horizontal);
}

void StackGroup::MeasureVertical() { Measure(RectAxis::Vertical); }

void StackGroup::Measure(RectAxis axis) {
    std::vector<RectTransform*> kids = Alive(children_);
    float pad = PaddingAlong(axis);
    LayoutSizes total;
    if (axis == axis_) {
        for (RectTransform* kid : kids) {
            LayoutSizes s = ChildSizes(kid, axis);
            total.min += s.min;
            total.preferred += s.preferred;
            total.flexible += s.flexible;
        }
        // The empty case is tested first because size() is unsigned and 0 - 1 would wrap to a huge
        // count. Three children of min 30 with spacing 4 and padding 20 give a min of 90 + 8 + 20
        // = 118.
        float gaps = kids.empty() ? 0.0f : spacing_ * static_cast<float>(kids.size() - 1);
        total.min += pad + gaps;
        total.preferred += pad + gaps;
    } else {
        for (RectTransform* kid : kids) {
            LayoutSizes s = ChildSizes(kid, axis);
            total.min = std::max(total.min, s.min);
            total.preferred = std::max(total.preferred, s.preferred);
            total.flexible = std::max(total.flexible, s.flexible);
        }
        total.min += pad;
        total.preferred += pad;
    }
    total.preferred = std::max(total.preferred, total.min);
    sizes_[Index(axis)] = total;
}

void StackGroup::Place(RectAxis axis) {
    // Placing a child notifies its components, which may destroy children, or this group.
    Ref<Component> self(this);
    // Held as Ref because placing one child may destroy a later one. Such an entry turns null,
    // SetChildAlongAxis skips it, and the indices still match sizes and slots.
    std::vector<Ref<RectTransform>> kids;
    for (RectTransform* kid : Alive(children_)) kids.emplace_back(kid);
    if (kids.empty()) return;
    int a = Index(axis);
    bool control = control_[a];
    float size = SizeAlong(axis);
    float start = PaddingStart(axis);
    float frac = AlignmentFraction(axis);
    std::vector<LayoutSizes> sizes;
    sizes.reserve(kids.size());
    // All sizes are taken before the first child moves, so notices during placing cannot change
    // the shares halfway through.
    for (const auto& kid : kids) sizes.push_back(ChildSizes(kid.get(), axis));

    if (axis != axis_) {
        float inner = size - PaddingAlong(axis);
        for (size_t i = 0; i < kids.size(); ++i) {
            const LayoutSizes& s = sizes[i];
            float childSize = s.preferred;  // current size when not controlled
            if (control) {
                // With inner 100, min 20 and preferred 60, a child without flexible size gets 60,
                // and one with flexible size gets 100. If min exceeds inner, the offset below
                // turns negative and the overflow is split by the alignment.
                childSize = s.flexible > 0.0f ? std::max(s.min, inner) : std::max(s.min, std::min(inner, s.preferred));
            }
            Layout::SetChildAlongAxis(kids[i].get(), axis, start + (inner - childSize) * frac, childSize);
            if (!self) return;
        }
        return;
    }

    float gaps = spacing_ * static_cast<float>(kids.size() - 1);
    float space = size - PaddingAlong(axis) - gaps;
    float sumMin = 0.0f, sumPreferred = 0.0f, sumFlexible = 0.0f;
    for (const LayoutSizes& s : sizes) {
        sumMin += s.min;
        sumPreferred += s.preferred;
        sumFlexible += s.flexible;
    }
    std::vector<float> slots(kids.size());
    float used = 0.0f;
    for (size_t i = 0; i < kids.size(); ++i) {
        const LayoutSizes& s = sizes[i];
        float slot;
        if (space >= sumPreferred) {
            slot = s.preferred;
            // With space 200, preferred sizes 50 and 70 and flexibles 1 and 3, the spare 80 splits
            // into 20 and 60, so the slots are 70 and 130.
            if (sumFlexible > 0.0f) slot += (space - sumPreferred) * s.flexible / sumFlexible;
        } else if (space > sumMin) {
            // The divisor cannot be zero, as space lies strictly between the two sums here. Mins
            // 20 and 40, preferreds 60 and 100 and space 110 give t = 0.5 and slots of 40 and 70,
            // which fill the space.
            float t = (space - sumMin) / (sumPreferred - sumMin);
            slot = s.min + t * (s.preferred - s.min);
        } else {
            slot = s.min;
        }
        slots[i] = slot;
        used += slot;
    }
    // Once slots have grown or shrunk to fill the space, the difference is zero up to rounding and
    // the alignment has no effect. With space 50, used 60 and fraction 1 the row starts 10 before
    // the padding edge, so its end lines up instead.
    float position = start + (space - used) * frac;
    for (size_t i = 0; i < kids.size(); ++i) {
        float childSize = control ? slots[i] : sizes[i].preferred;
        float offset = control ? 0.0f : (slots[i] - childSize) * frac;
        Layout::SetChildAlongAxis(kids[i].get(), axis, position + offset, childSize);
        // The next line reads spacing_ from the group, so the loop must not go on once the group
        // is destroyed.
        if (!self) return;
        position += slots[i] + spacing_;
    }
}

// ---------------------------------------------------------------------------------------------------
// GridGroup

namespace {
// How many cells of `cell` with `spacing` between them fit in `space`; at least 1.
int CellsThatFit(float space, float cell, float spacing, int n) {
    // A line of c cells is c * pitch - spacing long, hence the added spacing. With space 316, cell
    // 100 and spacing 8, 324 / 108 gives 3 cells; the tolerance keeps rounding from turning an
    // exact fit into 2. The negated test also catches a NaN pitch.
    float pitch = cell + spacing;
    if (!(pitch > 0.0f)) return std::max(1, n);
    return std::max(1, ToIntGuarded(std::floor((space + spacing + 0.001f) / pitch)));
}
// For a >= 0; written so that a huge b cannot overflow.
int CeilDiv(int a, int b) { return b <= 0 ? 0 : a / b + (a % b != 0 ? 1 : 0); }
float Span(int cells, float cell, float spacing) {
    return cells <= 0 ? 0.0f : static_cast<float>(cells) * cell + static_cast<float>(cells - 1) * spacing;
}
}  // namespace

void GridGroup::SetStartCorner(GridCorner corner) {
    if (static_cast<int>(corner) > static_cast<int>(GridCorner::LowerRight))
        throw std::invalid_argument("start corner must be 0 to 3");
    SetProperty(corner_, corner);
}

void GridGroup::SetStartAxis(RectAxis axis) {
    if (axis != RectAxis::Horizontal && axis != RectAxis::Vertical)
        throw std::invalid_argument("start axis must be 0 (horizontal) or 1 (vertical)");
    SetProperty(startAxis_, axis);
}

// A bad constraint throws before either field changes. The count is kept at 1 or more, so it can
// serve as a divisor, and it is stored for Flexible too, ready for a later switch to a fixed
// constraint.
void GridGroup::SetConstraint(GridConstraint constraint, int count) {
    if (static_cast<int>(constraint) > static_cast<int>(GridConstraint::FixedRowCount))
        throw std::invalid_argument("grid constraint must be 0 (flexible), 1 (fixed columns) or 2 (fixed rows)");
    SetProperty(constraint_, constraint);
    SetProperty(count_, std::max(1, count));
}

// Only the flexible case looks at the rectangle, so its answer may differ between the horizontal
// and the vertical pass.
void GridGroup::CellCounts(int n, int& columns, int& rows) const {
    switch (constraint_) {
        case GridConstraint::FixedColumnCount:
            columns = count_;
            rows = std::max(1, CeilDiv(n, count_));
            return;
        case GridConstraint::FixedRowCount:
            rows = count_;
            columns = std::max(1, CeilDiv(n, count_));
            return;
        case GridConstraint::Flexible:
            break;
    }
    if (startAxis_ == RectAxis::Horizontal) {
        columns = CellsThatFit(SizeAlong(RectAxis::Horizontal) - PaddingAlong(RectAxis::Horizontal), cellSize_.x,
                               spacing_.x, n);
        rows = std::max(1, CeilDiv(n, columns));
    } else {
        rows = CellsThatFit(SizeAlong(RectAxis::Vertical) - PaddingAlong(RectAxis::Vertical), cellSize_.y, spacing_.y, n);
        columns = std::max(1, CeilDiv(n, rows));
    }
}

void GridGroup::MeasureHorizontal() {
    CollectChildren(false);
    int n = static_cast<int>(children_.size());
    float pad = PaddingAlong(RectAxis::Horizontal);
    int minColumns = 0, preferredColumns = 0;
    if (n > 0) {
        switch (constraint_) {
            case GridConstraint::FixedColumnCount:
                minColumns = preferredColumns = count_;
                break;
            case GridConstraint::FixedRowCount:
                minColumns = preferredColumns = CeilDiv(n, count_);
                break;
            case GridConstraint::Flexible:
                minColumns = 1;
                // The final width is unknown at this point, so the grid asks for a roughly square
                // block: 10 children prefer 4 columns.
                preferredColumns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
                break;
        }
    }
    sizes_[0] = {pad + Span(minColumns, cellSize_.x, spacing_.x), pad + Span(preferredColumns, cellSize_.x, spacing_.x),
                 -1.0f};
    // A spacing more negative than the cell size makes longer lines shorter: cell 10 and spacing
    // -20 span 10 for one cell but -20 for four. Preferred is therefore lifted to min.
    sizes_[0].preferred = std::max(sizes_[0].preferred, sizes_[0].min);
}

void GridGroup::MeasureVertical() {
    int n = static_cast<int>(Alive(children_).size());
    int rows = 0;
    if (n > 0) {
        switch (constraint_) {
            case GridConstraint::FixedColumnCount: rows = CeilDiv(n, count_); break;
            case GridConstraint::FixedRowCount: rows = count_; break;
            case GridConstraint::Flexible: {
                // Widths are final by now, so the fitted columns are the real ones. This count
                // follows the width even when startAxis is vertical.
                int columns = CellsThatFit(SizeAlong(RectAxis::Horizontal) - PaddingAlong(RectAxis::Horizontal),
                                           cellSize_.x, spacing_.x, n);
                rows = CeilDiv(n, columns);
                break;
            }
        }
    }
    float height = PaddingAlong(RectAxis::Vertical) + Span(rows, cellSize_.y, spacing_.y);
    sizes_[1] = {height, height, -1.0f};
}

void GridGroup::ApplyVertical() {
    // Place may destroy the group, and the members read after it would then be gone.
    Ref<Component> self(this);
    Place(RectAxis::Vertical);
    if (!self) return;
    // Flexible rows fitted to the height decide the columns: place the columns again now that the
    // height is final.
    if (constraint_ == GridConstraint::Flexible && startAxis_ == RectAxis::Vertical) Place(RectAxis::Horizontal);
}

void GridGroup::Place(RectAxis axis) {
    Ref<Component> self(this);
    std::vector<Ref<RectTransform>> kids;
    for (RectTransform* kid : Alive(children_)) kids.emplace_back(kid);
    int n = static_cast<int>(kids.size());
    if (n == 0) return;
    int columns = 1, rows = 1;
    CellCounts(n, columns, rows);
    bool alongRows = startAxis_ == RectAxis::Horizontal;
    int perLine = alongRows ? columns : rows;
    // Counts the cells really occupied, not those that would fit: 3 children in a line with room
    // for 5 use 3 columns, and the alignment moves that block of 3.
    int usedColumns = alongRows ? std::min(columns, n) : CeilDiv(n, perLine);
    int usedRows = alongRows ? CeilDiv(n, perLine) : std::min(rows, n);

    int a = Index(axis);
    int used = axis == RectAxis::Horizontal ? usedColumns : usedRows;
    float cell = cellSize_[a];
    float gap = spacing_[a];
    float inner = SizeAlong(axis) - PaddingAlong(axis);
    float start = PaddingStart(axis) + (inner - Span(used, cell, gap)) * AlignmentFraction(axis);
    bool mirror = axis == RectAxis::Horizontal
                      ? (corner_ == GridCorner::UpperRight || corner_ == GridCorner::LowerRight)
                      : (corner_ == GridCorner::LowerLeft || corner_ == GridCorner::LowerRight);
    for (int i = 0; i < n; ++i) {
        // With 5 cells to a line along the horizontal axis, child 7 lands in column 2 of row 1.
        int column = alongRows ? i % perLine : i / perLine;
        int row = alongRows ? i / perLine : i % perLine;
        int k = axis == RectAxis::Horizontal ? column : row;
        // Mirrors within the used cells, so the block stays where the alignment put it: of 4
        // columns, the first becomes index 3.
        if (mirror) k = used - 1 - k;
        Layout::SetChildAlongAxis(kids[static_cast<size_t>(i)].get(), axis, start + static_cast<float>(k) * (cell + gap), cell);
        if (!self) return;
    }
}

}  // namespace engine
