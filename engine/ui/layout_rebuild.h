// Layout rebuilds: dirty marks, one rebuild per frame in the UI rebuild phase, immediate rebuilds, and
// the size queries.
//
//   engine::Layout::MarkForRebuild(panel);                 // rebuilt once, in this frame's UI rebuild phase
//   engine::Layout::ForceRebuildImmediate(label);          // measured and laid out now
//   float h = engine::Layout::PreferredSize(label, engine::RectAxis::Vertical);
//
// Layout roots. A rectangle's layout root is found by walking up from it while the parent carries an
// active layout group (a LayoutController that places children) and the rectangle is not ignored by
// layout (LayoutElement::ignoreLayout): the last rectangle reached. A mark goes to that root, and only
// when the root has an active controller (a group or a size fitter); anything else has nothing to lay
// out. Marks come from: a layout component's changed property, enabling or disabling one; a rectangle
// whose rect() changed (anchors, pivot, size delta, offsets, a new parent, or its parent's size through
// stretched anchors); a transform whose children were added, removed, reordered, activated or
// deactivated (its group is marked). Moving a rectangle (anchored or local position) marks nothing.
//
// A rebuild of a root visits the root and, below every visited rectangle with an active group, the
// group's layout children (active RectTransform children not ignored by layout), and runs, in order:
//   1. MeasureHorizontal on every visited item, children before parents;
//   2. ApplyHorizontal on every visited controller, parents before children (on one object the
//      self-sizing controllers, fitters, first, then the groups);
//   3. MeasureVertical, children first; 4. ApplyVertical, parents first.
// Sizes are never rounded. An exception escaping an item or a controller is logged and the rebuild
// goes on.
//
// Scheduling. The UI rebuild phase runs once per frame after the late phase and before rendering. Its
// layout step takes the marks made since the last one, resolves each to its current root (destroyed,
// inactive and controller-less ones are dropped, each root once), rebuilds them shallowest first, and
// repeats with the marks made meanwhile, up to kMaxPasses passes; marks still left then wait for the
// next frame, with one warning until the layout settles. A mark made during a rebuild always waits for
// the next pass (it is never rebuilt re-entrantly), and so does ForceRebuildImmediate called during a
// rebuild. The rectangle changes a rebuild makes inside the tree it is rebuilding mark nothing (they
// are its own results, and the order above already accounts for them), except a change of the root's
// own size, which marks the parent's group; the dimensions notice still reaches the components.
//
// Queries read the values the items hold now, as of their last measure; a group's sizes are current
// after a rebuild of (or through) it, so ask ForceRebuildImmediate first for fresh values. Main thread
// only, like the whole UI platform.
#pragma once

#include "engine/scene_object.h"
#include "engine/ui/layout_item.h"
#include "engine/ui/layout_rect.h"

#include <vector>

namespace engine {

// A rectangle's combined sizes along one axis.
struct LayoutSizes {
    float min = 0.0f;
    float preferred = 0.0f;  // never below min
    float flexible = 0.0f;
};

class Layout {
public:
    static constexpr int kMaxPasses = 8;

    // The sizes of a rectangle along an axis, combined from the items on its object that are enabled:
    // for each of the three values separately, among the items that give one (>= 0), the highest
    // layoutPriority wins and, on a tie, the largest value; with none it is 0. Preferred is then
    // raised to min. All 0 for a null, destroyed or inactive rectangle.
    static LayoutSizes SizesAlong(const RectTransform* rect, RectAxis axis);
    static float MinSize(const RectTransform* rect, RectAxis axis) { return SizesAlong(rect, axis).min; }
    static float PreferredSize(const RectTransform* rect, RectAxis axis) { return SizesAlong(rect, axis).preferred; }
    static float FlexibleSize(const RectTransform* rect, RectAxis axis) { return SizesAlong(rect, axis).flexible; }

    // Marks the rectangle's layout root for the next rebuild pass. Null, destroyed and inactive
    // rectangles are ignored.
    static void MarkForRebuild(RectTransform* rect);
    // Rebuilds the rectangle and its layout children now (the rectangle itself as the root, even when
    // a group above it would otherwise lay it out). During a rebuild it only marks, as above.
    static void ForceRebuildImmediate(RectTransform* rect);
    // True while a rebuild runs (a pass of the phase, or an immediate rebuild).
    static bool IsRebuilding();

    // The layout step of the UI rebuild phase: the passes described above. The frame calls it; tests
    // may call it directly. Called during a rebuild it does nothing.
    static void RunRebuildPasses();

    // For controllers. The children a group lays out, in sibling order: active RectTransform
    // children not ignored by layout.
    static std::vector<RectTransform*> LayoutChildren(const RectTransform* rect);
    // True when an enabled LayoutElement on the rectangle's object asks layout to ignore it.
    static bool IsIgnored(const RectTransform* rect);
    // Places a child within its parent's rectangle along one axis: its start edge (the left edge, or
    // for the vertical axis the top edge) `position` from the parent's start edge, and `size` long.
    // The child's anchors along the axis move to the parent's start edge; its pivot is kept.
    static void SetChildAlongAxis(RectTransform* child, RectAxis axis, float position, float size);
};

namespace detail {
// The UI rebuild phase of the frame (after the late phase, before rendering): layout first; the
// graphics' mesh rebuilds follow it in the same phase.
void RunUiRebuildPhase();
void ResetLayoutForTests();
// The marks the transforms' notices make: a rectangle's rect() changed (after its components heard
// it); a transform's children changed.
void LayoutRectChanged(RectTransform* rect);
void LayoutChildrenChanged(Transform* parent);
}  // namespace detail

}  // namespace engine
