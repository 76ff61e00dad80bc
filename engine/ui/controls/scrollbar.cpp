/*
 * Turns a value, a size and a direction into anchors on a handle, and turns drags of that handle
 * back into a value. The value is stored only in Set, which snaps it, moves the handle and then
 * tells the bound view's hook before the public event. A press records the grab point, begin drag
 * decides whether the drag counts, and the drag steps rely on both.
 */
#include "engine/ui/controls/scrollbar.h"

#include "engine/math.h"
#include "engine/ui/controls/scroll_view.h"

#include <algorithm>
#include <cmath>

namespace engine {

SELVANE_REGISTER(Scrollbar);

int Scrollbar::axis() const {
    return direction_ == ScrollbarDirection::LeftToRight || direction_ == ScrollbarDirection::RightToLeft ? 0 : 1;
}

bool Scrollbar::reversed() const {
    return direction_ == ScrollbarDirection::RightToLeft || direction_ == ScrollbarDirection::TopToBottom;
}

void Scrollbar::SetHandleRect(RectTransform* handle) {
    handleRect_ = handle;
    UpdateVisuals();
}

void Scrollbar::SetDirection(ScrollbarDirection d) {
    direction_ = d;
    UpdateVisuals();
}

void Scrollbar::SetSize(float s) {
    if (std::isnan(s)) return;
    size_ = Clamp01(s);
    UpdateVisuals();
}

void Scrollbar::SetNumberOfSteps(int steps) {
    numberOfSteps_ = std::max(0, steps);
    // Snaps the current value to the new steps, which can itself change the value and raise the
    // event.
    Set(value_, true);
}

// With 5 steps n is 4, so 0.3 becomes 1.2, rounds to 1 and gives 0.25. The early return also keeps
// n from being 0 in the division.
float Scrollbar::Stepped(float v) const {
    if (numberOfSteps_ < 2) return v;
    float n = static_cast<float>(numberOfSteps_ - 1);
    return RoundHalfEven(v * n) / n;
}

void Scrollbar::Set(float v, bool notify) {
    if (std::isnan(v)) return;
    v = Stepped(Clamp01(v));
    // Compared after snapping, so a drag that stays within one step is silent.
    bool changed = v != value_;
    value_ = v;
    UpdateVisuals();
    if (!changed || !notify) return;
    if (view_ && viewHook_) {
        auto hook = viewHook_;  // the hook may rebind
        hook(value_);
    }
    onValueChanged.Invoke(value_);
}

RectTransform* Scrollbar::container() const {
    auto* handle = handleRect_.get();
    if (!handle || !handle->parent()) return nullptr;
    return handle->parent()->sceneObject()->rectTransform();
}

void Scrollbar::UpdateVisuals() {
    auto* handle = handleRect_.get();
    if (!handle) return;
    int a = axis();
    // Value 0.5 with size 0.2 starts at 0.4 and ends at 0.6. Scaling by 1 - size keeps the far end
    // within the parent at value 1.
    float start = value_ * (1.0f - size_);
    if (reversed()) start = (1.0f - value_) * (1.0f - size_);
    glm::vec2 lo = handle->anchorMin();
    glm::vec2 hi = handle->anchorMax();
    lo[a] = start;
    hi[a] = start + size_;
    handle->SetAnchorMin(lo);
    handle->SetAnchorMax(hi);
}

void Scrollbar::OnEnable() {
    Selectable::OnEnable();
    UpdateVisuals();
}

void Scrollbar::OnPointerDown(PointerEventData& data) {
    Selectable::OnPointerDown(data);
    // A press off the handle leaves the offset at zero, so a drag from there centres the handle on
    // the pointer.
    grabOffset_ = glm::vec2(0.0f);
    auto* handle = handleRect_.get();
    if (!handle || data.button != PointerButton::Left || !IsActive() || !IsInteractable()) return;
    glm::vec2 local;
    if (ScreenPointToRectLocal(handle, data.position, data.pressEventCamera(), local) && handle->rect().Contains(local))
        grabOffset_ = local - handle->rect().center();
}

void Scrollbar::OnInitializePotentialDrag(PointerEventData& data) { data.useDragThreshold = false; }

void Scrollbar::OnBeginDrag(PointerEventData& data) {
    dragging_ = data.button == PointerButton::Left && IsActive() && IsInteractable() && container();
}

void Scrollbar::OnDrag(PointerEventData& data) {
    if (!dragging_ || data.button != PointerButton::Left || !IsActive() || !IsInteractable()) return;
    auto* area = container();
    if (!area) return;
    glm::vec2 local;
    if (!ScreenPointToRectLocal(area, data.position, data.pressEventCamera(), local)) return;
    int a = axis();
    Rect r = area->rect();
    float length = r.size()[a];
    float handleLength = length * size_;
    float room = length - handleLength;
    // At size 1 the handle fills the track and there is no range to divide by.
    if (room <= 0.0f) return;
    // On a track 100 long with size 0.2, room is 80; a pointer 50 from the start, grabbed at the
    // centre, gives start 40 and n 0.5.
    float start = local[a] - grabOffset_[a] - r.min()[a] - handleLength * 0.5f;
    float n = Clamp01(start / room);
    SetValue(reversed() ? 1.0f - n : n);
}

void Scrollbar::OnEndDrag(PointerEventData&) { dragging_ = false; }

void Scrollbar::BindView(ScrollView* view, std::function<void(float)> hook) {
    view_ = view;
    viewHook_ = std::move(hook);
}

void Scrollbar::UnbindView(ScrollView* view) {
    // A view that is not the bound one cannot detach another's hook, but an empty reference lets
    // any caller clear what is left.
    if (view_.get() != view && view_) return;
    view_ = nullptr;
    viewHook_ = nullptr;
}

}  // namespace engine
