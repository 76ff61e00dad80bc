#include "engine/ui/layout_element.h"

#include "engine/ui/layout_rebuild.h"

#include <cmath>

namespace engine {

void LayoutElement::Set(float& field, float v) {
    // Bit-equal values (NaN included) change nothing.
    if (field == v || (std::isnan(field) && std::isnan(v))) return;
    field = v;
    Changed();
}

void LayoutElement::SetIgnoreLayout(bool ignore) {
    if (ignoreLayout_ == ignore) return;
    ignoreLayout_ = ignore;
    Changed();
}

void LayoutElement::SetLayoutPriority(int priority) {
    if (priority_ == priority) return;
    priority_ = priority;
    Changed();
}

void LayoutElement::Changed() {
    auto* rect = dynamic_cast<RectTransform*>(transform());
    if (!rect) return;
    // Ignoring (or no longer ignoring) changes the parent's set of layout children; the object's own
    // root covers the rest.
    Layout::MarkForRebuild(rect);
    Layout::MarkForRebuild(dynamic_cast<RectTransform*>(rect->parent()));
}

}  // namespace engine
