// A layout element: sizes given by hand, overriding what other items on the object report, or the
// object taken out of its parent's layout altogether.
//
//   auto* e = icon->AddComponent<engine::LayoutElement>();
//   e->SetPreferredWidth(64);          // the other values stay unset (-1): other items, or 0, decide
//   e->SetFlexibleWidth(1);            // takes a share of a group's spare width
//   e->SetIgnoreLayout(true);          // the parent's group neither counts nor places this object
//
// A value below 0 is unset. Priority 1 by default, above the graphics' and groups' 0, so a set value
// wins over theirs. Every change marks the layout (of the object and of its parent's group).
#pragma once

#include "engine/scene_object.h"
#include "engine/ui/layout_item.h"

namespace engine {

class LayoutElement : public Behaviour, public LayoutItem {
    SELVANE_OBJECT(LayoutElement, Behaviour, "Engine.LayoutElement")

public:
    bool ignoreLayout() const { return ignoreLayout_; }
    void SetIgnoreLayout(bool ignore);

    float minWidth() const override { return min_.x; }
    float minHeight() const override { return min_.y; }
    float preferredWidth() const override { return preferred_.x; }
    float preferredHeight() const override { return preferred_.y; }
    float flexibleWidth() const override { return flexible_.x; }
    float flexibleHeight() const override { return flexible_.y; }
    int layoutPriority() const override { return priority_; }

    void SetMinWidth(float v) { Set(min_.x, v); }
    void SetMinHeight(float v) { Set(min_.y, v); }
    void SetPreferredWidth(float v) { Set(preferred_.x, v); }
    void SetPreferredHeight(float v) { Set(preferred_.y, v); }
    void SetFlexibleWidth(float v) { Set(flexible_.x, v); }
    void SetFlexibleHeight(float v) { Set(flexible_.y, v); }
    void SetLayoutPriority(int priority);

protected:
    void OnEnable() override { Changed(); }
    void OnDisable() override { Changed(); }

private:
    void Set(float& field, float v);
    void Changed();

    glm::vec2 min_{-1.0f};
    glm::vec2 preferred_{-1.0f};
    glm::vec2 flexible_{-1.0f};
    int priority_ = 1;
    bool ignoreLayout_ = false;
};

}  // namespace engine
