// The transforms' change notices (engine/internal.h): a rectangle's dimensions notice, carried to its
// components and down to the children whose size follows it, and the marks layout takes from both.
#include "engine/internal.h"
#include "engine/ui/layout_rebuild.h"

#include <vector>

namespace engine::detail {

void RectDimensionsChanged(RectTransform* rect, const glm::vec2& oldSize, const glm::vec2& newSize) {
    Ref<RectTransform> self(rect);
    Lifecycle::NotifyRectDimensionsChanged(rect->sceneObject());
    if (!self) return;
    LayoutRectChanged(rect);
    if (!self || oldSize == newSize || !rect->sceneObject()->activeInHierarchy()) return;
    // Children with stretched anchors change size with their parent. Handlers may reorder, add or
    // destroy them meanwhile: work from a snapshot and skip those that left.
    std::vector<Ref<RectTransform>> stretched;
    for (int i = 0; i < rect->childCount(); ++i) {
        auto* child = dynamic_cast<RectTransform*>(rect->GetChild(i));
        if (child && child->anchorMin() != child->anchorMax() && child->sceneObject()->activeInHierarchy())
            stretched.emplace_back(child);
    }
    for (const auto& ref : stretched) {
        RectTransform* child = ref.get();
        if (!self || !child || child->parent() != rect) continue;
        glm::vec2 span = child->anchorMax() - child->anchorMin();
        glm::vec2 before = oldSize * span + child->sizeDelta();
        glm::vec2 after = newSize * span + child->sizeDelta();
        if (before != after) RectDimensionsChanged(child, before, after);
    }
}

void TransformChildrenChanged(Transform* parent) { LayoutChildrenChanged(parent); }

}  // namespace engine::detail
