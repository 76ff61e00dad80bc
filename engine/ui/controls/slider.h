// A slider: a value between minValue and maxValue, shown by a fill and a handle, set by dragging or
// pressing anywhere on it.
//
//   auto* s = o->AddComponent<engine::Slider>();
//   s->SetFillRect(fill);                      // a child of the fill area
//   s->SetHandleRect(handle);                  // a child of the handle slide area
//   s->SetMinValue(0); s->SetMaxValue(10); s->SetWholeNumbers(true);
//   s->onValueChanged.AddListener([](float v) { ... });
//   s->SetValue(3.4f);                         // 3, one event
//
// Value (pinned): clamped to [min(minValue, maxValue), max(minValue, maxValue)], then, with
// wholeNumbers, rounded halves to even; NaN is ignored. onValueChanged fires only when the stored value
// changes (setting the same value again, or a value that clamps or rounds to the current one, fires
// nothing). Changing minValue, maxValue or wholeNumbers applies the rules to the current value again,
// and fires when that changes it. SetValueWithoutNotify changes it silently.
// normalizedValue = (value - min) / (max - min), 0 when min == max; setting it sets value = min +
// n * (max - min) (n clamped to 0..1).
// Visuals: along the direction's axis the fill's anchors span [0, n] of its parent and the handle's
// anchors sit at n (mirrored for RightToLeft and TopToBottom); the other axis is left alone.
// Input: a left press sets the value from the pointer's place on the handle's parent (else the fill's
// parent), unless it lands on the handle, whose grab point then stays under the pointer; dragging
// goes on setting it (at once, without the drag threshold). Not interactable: no input.
#pragma once

#include "engine/input/event_handlers.h"
#include "engine/ui/controls/selectable.h"
#include "engine/ui_event.h"

namespace engine {

enum class SliderDirection : int { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

class Slider : public Selectable, public InitializePotentialDragHandler, public DragHandler {
    SELVANE_OBJECT(Slider, Selectable, "Engine.Slider")

public:
    RectTransform* fillRect() const { return fillRect_.get(); }
    void SetFillRect(RectTransform* r);
    RectTransform* handleRect() const { return handleRect_.get(); }
    void SetHandleRect(RectTransform* r);
    SliderDirection direction() const { return direction_; }
    void SetDirection(SliderDirection d);

    float minValue() const { return minValue_; }
    void SetMinValue(float v);
    float maxValue() const { return maxValue_; }
    void SetMaxValue(float v);
    bool wholeNumbers() const { return wholeNumbers_; }
    void SetWholeNumbers(bool on);

    float value() const { return value_; }
    void SetValue(float v) { Set(v, true); }
    void SetValueWithoutNotify(float v) { Set(v, false); }
    float normalizedValue() const;
    void SetNormalizedValue(float n);

    UIEvent<float> onValueChanged;

    void OnPointerDown(PointerEventData& data) override;
    void OnInitializePotentialDrag(PointerEventData& data) override;
    void OnDrag(PointerEventData& data) override;

protected:
    void OnEnable() override;

private:
    int axis() const;
    bool reversed() const;
    float Constrain(float v) const;
    void Set(float v, bool notify);
    void UpdateVisuals();
    void SetFromPointer(const PointerEventData& data);
    bool CanUse(const PointerEventData& data) const;
    RectTransform* clickRect() const;

    Ref<RectTransform> fillRect_;
    Ref<RectTransform> handleRect_;
    SliderDirection direction_ = SliderDirection::LeftToRight;
    float minValue_ = 0.0f;
    float maxValue_ = 1.0f;
    bool wholeNumbers_ = false;
    float value_ = 0.0f;
    glm::vec2 grabOffset_{0.0f};
};

}  // namespace engine
