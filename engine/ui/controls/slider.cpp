/*
 * Keeps a number within a range and maps it both ways: value to anchors for the fill and handle,
 * and pointer position to value. Changes to the value or its limits go through Set, which
 * constrains, stores, redraws and then raises the event. A pointer press records where the handle
 * was grabbed, and the drags that follow subtract that offset before turning the position into a
 * value.
 */
#include "engine/ui/controls/slider.h"

#include "engine/math.h"

#include <algorithm>
#include <cmath>

namespace engine {

SELVANE_REGISTER(Slider);

namespace {
RectTransform* ParentRect(RectTransform* r) {
    if (!r || !r->parent()) return nullptr;
    return r->parent()->sceneObject()->rectTransform();
}
}  // namespace

int Slider::axis() const {
    return direction_ == SliderDirection::LeftToRight || direction_ == SliderDirection::RightToLeft ? 0 : 1;
}

bool Slider::reversed() const {
    return direction_ == SliderDirection::RightToLeft || direction_ == SliderDirection::TopToBottom;
}

void Slider::SetFillRect(RectTransform* r) {
    fillRect_ = r;
    UpdateVisuals();
}

void Slider::SetHandleRect(RectTransform* r) {
    handleRect_ = r;
    UpdateVisuals();
}

void Slider::SetDirection(SliderDirection d) {
    direction_ = d;
    UpdateVisuals();
}

void Slider::SetMinValue(float v) {
    if (std::isnan(v) || v == minValue_) return;
    minValue_ = v;
    Set(value_, true);  // shows the new range too
}

void Slider::SetMaxValue(float v) {
    if (std::isnan(v) || v == maxValue_) return;
    maxValue_ = v;
    Set(value_, true);  // shows the new range too
}

void Slider::SetWholeNumbers(bool on) {
    if (on == wholeNumbers_) return;
    wholeNumbers_ = on;
    Set(value_, true);  // shows the new range too
}

// The limits are sorted first because std::clamp needs lo <= hi, and minValue may be above
// maxValue. With 0..10 and whole numbers, 12 clamps to 10, 3.4 rounds to 3 and 2.5 rounds to 2.
float Slider::Constrain(float v) const {
    float lo = std::min(minValue_, maxValue_);
    float hi = std::max(minValue_, maxValue_);
    v = std::clamp(v, lo, hi);
    if (wholeNumbers_) v = RoundHalfEven(v);
    return v;
}

void Slider::Set(float v, bool notify) {
    if (std::isnan(v)) return;
    v = Constrain(v);
    bool changed = v != value_;
    value_ = v;
    // Redraws even when the value is unchanged, because a new range moves the anchors of the same
    // value. The event comes last, so listeners find the value and visuals up to date.
    UpdateVisuals();
    if (changed && notify) onValueChanged.Invoke(value_);
}

// Also works with swapped limits: min 10, max 0 and value 7 give (7 - 10) / -10 = 0.3.
float Slider::normalizedValue() const {
    float range = maxValue_ - minValue_;
    if (range == 0.0f || !std::isfinite(range)) return 0.0f;
    return Clamp01((value_ - minValue_) / range);
}

void Slider::SetNormalizedValue(float n) {
    if (std::isnan(n)) return;
    SetValue(minValue_ + Clamp01(n) * (maxValue_ - minValue_));
}

void Slider::UpdateVisuals() {
    int a = axis();
    float n = normalizedValue();
    // For a mirrored direction at 0.3, n becomes 0.7: the fill spans 0.7 to 1 and the handle sits
    // at 0.7.
    if (reversed()) n = 1.0f - n;
    if (auto* fill = fillRect_.get()) {
        glm::vec2 lo = fill->anchorMin();
        glm::vec2 hi = fill->anchorMax();
        lo[a] = reversed() ? n : 0.0f;
        hi[a] = reversed() ? 1.0f : n;
        fill->SetAnchorMin(lo);
        fill->SetAnchorMax(hi);
    }
    if (auto* handle = handleRect_.get()) {
        glm::vec2 lo = handle->anchorMin();
        glm::vec2 hi = handle->anchorMax();
        lo[a] = n;
        hi[a] = n;
        handle->SetAnchorMin(lo);
        handle->SetAnchorMax(hi);
    }
}

void Slider::OnEnable() {
    Selectable::OnEnable();
    UpdateVisuals();
}

RectTransform* Slider::clickRect() const {
    if (auto* r = ParentRect(handleRect_.get())) return r;
    return ParentRect(fillRect_.get());
}

bool Slider::CanUse(const PointerEventData& data) const {
    return data.button == PointerButton::Left && IsActive() && IsInteractable();
}

void Slider::OnPointerDown(PointerEventData& data) {
    Selectable::OnPointerDown(data);
    if (!CanUse(data)) return;
    // Cleared on each usable press, so a press beside the handle does not inherit the offset of an
    // earlier grab.
    grabOffset_ = glm::vec2(0.0f);
    glm::vec2 local;
    auto* handle = handleRect_.get();
    if (handle && ScreenPointToRectLocal(handle, data.position, data.pressEventCamera(), local) &&
        handle->rect().Contains(local)) {
        grabOffset_ = local - handle->rect().center();
        return;
    }
    SetFromPointer(data);
}

void Slider::OnInitializePotentialDrag(PointerEventData& data) { data.useDragThreshold = false; }

void Slider::OnDrag(PointerEventData& data) {
    if (CanUse(data)) SetFromPointer(data);
}

void Slider::SetFromPointer(const PointerEventData& data) {
    auto* area = clickRect();
    if (!area) return;
    glm::vec2 local;
    if (!ScreenPointToRectLocal(area, data.position, data.pressEventCamera(), local)) return;
    int a = axis();
    Rect r = area->rect();
    float length = r.size()[a];
    if (length <= 0.0f) return;
    // With an area from -50 to 50, a pointer at 30 and a grab offset of 5, n = (30 - 5 + 50) / 100
    // = 0.75, or 0.25 when reversed.
    float n = Clamp01((local[a] - grabOffset_[a] - r.min()[a]) / length);
    SetNormalizedValue(reversed() ? 1.0f - n : n);
}

}  // namespace engine
