// A scrollbar: a handle that shows a position (value 0..1) and a visible fraction (size 0..1) along
// its container, dragged by the pointer. A scroll view binds it both ways (engine/ui/controls/scroll_view.h).
//
//   auto* bar = o->AddComponent<engine::Scrollbar>();
//   bar->SetHandleRect(handle);             // a child of the sliding area
//   bar->SetDirection(engine::ScrollbarDirection::BottomToTop);
//   bar->onValueChanged.AddListener([](float v) { ... });
//
// Value: clamped to 0..1; with numberOfSteps >= 2 it snaps to the nearest of that many evenly spaced
// values (halves to even); numberOfSteps 0 or 1 is continuous. onValueChanged fires only when the value
// changes; SetValueWithoutNotify tells nobody (a bound scroll view included). NaN is ignored.
// Visuals: the handle's anchors along the axis span [value * (1 - size), value * (1 - size) + size] of its
// parent (mirrored for RightToLeft and TopToBottom); the other axis is left alone.
// Dragging: a left press on the handle keeps the grab point under the pointer while dragging (the
// drag starts at once, without the drag threshold). A press on the track outside the handle does not
// move it. Not interactable: no dragging.
#pragma once

#include "engine/input/event_handlers.h"
#include "engine/ui/controls/selectable.h"
#include "engine/ui_event.h"

#include <functional>

namespace engine {

class ScrollView;

enum class ScrollbarDirection : int { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

class Scrollbar : public Selectable,
                  public InitializePotentialDragHandler,
                  public BeginDragHandler,
                  public DragHandler,
                  public EndDragHandler {
    SELVANE_OBJECT(Scrollbar, Selectable, "Engine.Scrollbar")

public:
    RectTransform* handleRect() const { return handleRect_.get(); }
    void SetHandleRect(RectTransform* handle);
    ScrollbarDirection direction() const { return direction_; }
    void SetDirection(ScrollbarDirection d);

    float value() const { return value_; }
    void SetValue(float v) { Set(v, true); }
    void SetValueWithoutNotify(float v) { Set(v, false); }
    float size() const { return size_; }
    void SetSize(float s);
    int numberOfSteps() const { return numberOfSteps_; }
    void SetNumberOfSteps(int steps);

    UIEvent<float> onValueChanged;

    void OnPointerDown(PointerEventData& data) override;
    void OnInitializePotentialDrag(PointerEventData& data) override;
    void OnBeginDrag(PointerEventData& data) override;
    void OnDrag(PointerEventData& data) override;
    void OnEndDrag(PointerEventData& data) override;

    // The scroll view bound to it hears its changes (before onValueChanged); one view at a time.
    void BindView(ScrollView* view, std::function<void(float)> hook);
    void UnbindView(ScrollView* view);

protected:
    void OnEnable() override;

private:
    int axis() const;
    bool reversed() const;
    void Set(float v, bool notify);
    float Stepped(float v) const;
    void UpdateVisuals();
    RectTransform* container() const;

    Ref<RectTransform> handleRect_;
    ScrollbarDirection direction_ = ScrollbarDirection::LeftToRight;
    float value_ = 0.0f;
    float size_ = 0.2f;
    int numberOfSteps_ = 0;
    bool dragging_ = false;
    glm::vec2 grabOffset_{0.0f};
    Ref<ScrollView> view_;
    std::function<void(float)> viewHook_;
};

}  // namespace engine
