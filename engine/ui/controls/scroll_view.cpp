/*
 * Moves a content rectangle behind a view rectangle. Dragging and the wheel write the content's
 * anchored position at once; LatePhase then steps glide and elastic return, measures the speed of
 * a running drag, and reports to the scrollbars and onValueChanged when position or bounds differ
 * from the last report. Bounds and overshoot are worked out in the view's local space, while the
 * position lives in the space of the content's parent, so moves pass through ViewDeltaToAnchored
 * and AnchoredDeltaToView. A bound scrollbar moves the content through SetNormalizedAxis, and
 * updatingScrollbars_ keeps the view's own updates from coming back that way.
 */
#include "engine/ui/controls/scroll_view.h"

#include "engine/math.h"
#include "engine/time.h"
#include "engine/ui/controls/scrollbar.h"
#include "engine/ui/controls/selectable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace engine {

SELVANE_REGISTER(ScrollView);

namespace {

constexpr float kStopSpeed = 1.0f;        // pixels per second below which a movement ends
constexpr float kEdgeTolerance = 1e-3f;   // pixels beyond an edge that count as on it
constexpr float kLandDistance = 0.5f;     // pixels: an elastic return this close and this slow lands
constexpr float kRubberStiffness = 0.55f;  // how hard an elastic edge resists a drag beyond it

// How much of an overshoot `over` a drag shows beyond an elastic edge of a view `viewSize` long.
float Rubber(float over, float viewSize) {
    if (viewSize <= 0.0f || !std::isfinite(over)) return 0.0f;
    // Grows ever more slowly and stays below viewSize: 100 beyond the edge of a view 200 long
    // gives 200 * (1 - 1 / 1.275), about 43.
    float shown = viewSize * (1.0f - 1.0f / (1.0f + std::fabs(over) / viewSize * kRubberStiffness));
    return std::copysign(shown, over);
}

}  // namespace

ScrollView::ScrollView() = default;

ScrollView::~ScrollView() {
    if (auto* bar = horizontalScrollbar_.get()) bar->UnbindView(this);
    if (auto* bar = verticalScrollbar_.get()) bar->UnbindView(this);
}

void ScrollView::SetContent(RectTransform* content) {
    content_ = content;
    dragging_ = false;
    velocity_ = glm::vec2(0.0f);
}

RectTransform* ScrollView::viewRect() const {
    if (auto* v = viewport_.get()) return v;
    return sceneObject() ? sceneObject()->rectTransform() : nullptr;
}

void ScrollView::SetElasticity(float seconds) {
    if (std::isnan(seconds)) return;
    elasticity_ = std::max(0.0f, seconds);
}

void ScrollView::SetDecelerationRate(float rate) {
    // std::clamp lets a NaN through, and StepMovement would then spread it into the speed.
    if (std::isnan(rate)) return;
    decelerationRate_ = std::clamp(rate, 0.0f, 1.0f);
}

void ScrollView::SetScrollSensitivity(float s) {
    if (std::isfinite(s)) scrollSensitivity_ = s;
}

void ScrollView::SetVelocity(const glm::vec2& v) {
    if (Finite(v)) velocity_ = v;
}

ScrollView::Bounds ScrollView::ComputeViewBounds() const {
    Bounds b;
    if (auto* view = viewRect()) {
        Rect r = view->rect();
        b.min = r.min();
        b.max = r.max();
    }
    return b;
}

ScrollView::Bounds ScrollView::ComputeContentBounds() const {
    auto* content = content_.get();
    auto* view = viewRect();
    if (!content || !view) return ComputeViewBounds();
    Rect r = content->rect();
    std::array<glm::vec3, 4> corners = {glm::vec3(r.xMin(), r.yMin(), 0), glm::vec3(r.xMin(), r.yMax(), 0),
                                        glm::vec3(r.xMax(), r.yMax(), 0), glm::vec3(r.xMax(), r.yMin(), 0)};
    // Corners go through world space into the view's space, and their extremes form the box, so
    // turned content is measured by the upright rectangle around it.
    glm::mat4 toView = view->worldToLocalMatrix() * content->localToWorldMatrix();
    Bounds b;
    b.min = glm::vec2(std::numeric_limits<float>::max());
    b.max = glm::vec2(std::numeric_limits<float>::lowest());
    for (auto& c : corners) {
        glm::vec4 p = toView * glm::vec4(c, 1.0f);
        b.min = glm::min(b.min, glm::vec2(p));
        b.max = glm::max(b.max, glm::vec2(p));
    }
    // Taking the view's own bounds makes the content fill the view exactly, which means no
    // overshoot and no scroll range.
    if (!Finite(b.min) || !Finite(b.max)) return ComputeViewBounds();
    return b;
}

Rect ScrollView::contentBounds() const {
    Bounds b = ComputeContentBounds();
    return Rect{b.min.x, b.min.y, b.size().x, b.size().y};
}

Rect ScrollView::viewBounds() const {
    Bounds b = ComputeViewBounds();
    return Rect{b.min.x, b.min.y, b.size().x, b.size().y};
}

// Returns the move that brings the content back after it has moved by delta. With a view from 0 to
// 100 and content from 0 to 300, a delta of 20 gives -20 and one of -250 gives 50. An axis
// switched off stays 0.
glm::vec2 ScrollView::OffsetFor(const Bounds& content, const Bounds& view, const glm::vec2& delta) const {
    glm::vec2 offset(0.0f);
    if (movementType_ == ScrollMovementType::Unrestricted) return offset;
    const bool free[2] = {horizontal_, vertical_};
    for (int a = 0; a < 2; ++a) {
        if (!free[a]) continue;
        float lo = content.min[a] + delta[a];
        float hi = content.max[a] + delta[a];
        float c = content.max[a] - content.min[a];
        float v = view.max[a] - view.min[a];
        if (c >= v) {
            // Larger content must cover the view.
            if (lo > view.min[a]) offset[a] = view.min[a] - lo;
            else if (hi < view.max[a]) offset[a] = view.max[a] - hi;
        } else {
            // Smaller content must stay inside it.
            if (lo < view.min[a]) offset[a] = view.min[a] - lo;
            else if (hi > view.max[a]) offset[a] = view.max[a] - hi;
        }
        // What the conversions between spaces leave behind is no overshoot.
        if (std::fabs(offset[a]) < kEdgeTolerance) offset[a] = 0.0f;
    }
    return offset;
}

glm::vec2 ScrollView::ViewDeltaToAnchored(const glm::vec2& viewDelta) const {
    auto* content = content_.get();
    auto* view = viewRect();
    if (!content || !view) return viewDelta;
    // Two points are converted and subtracted, so the shift between the spaces cancels and scale
    // and rotation remain: where a view unit is twice as long as the parent's, 10 becomes 20.
    glm::vec3 a = view->TransformPoint(glm::vec3(0.0f));
    glm::vec3 b = view->TransformPoint(glm::vec3(viewDelta, 0.0f));
    Transform* parent = content->parent();
    if (parent) {
        a = parent->InverseTransformPoint(a);
        b = parent->InverseTransformPoint(b);
    }
    glm::vec2 d = glm::vec2(b - a);
    return Finite(d) ? d : glm::vec2(0.0f);
}

glm::vec2 ScrollView::AnchoredDeltaToView(const glm::vec2& anchoredDelta) const {
    auto* content = content_.get();
    auto* view = viewRect();
    if (!content || !view) return anchoredDelta;
    glm::vec3 a(0.0f), b(anchoredDelta, 0.0f);
    if (Transform* parent = content->parent()) {
        a = parent->TransformPoint(a);
        b = parent->TransformPoint(b);
    }
    glm::vec2 d = glm::vec2(view->InverseTransformPoint(b) - view->InverseTransformPoint(a));
    return Finite(d) ? d : glm::vec2(0.0f);
}

void ScrollView::SetContentAnchored(glm::vec2 position) {
    auto* content = content_.get();
    if (!content || !Finite(position)) return;
    glm::vec2 now = content->anchoredPosition();
    // A switched-off axis keeps its value here, which covers drag, wheel and stepping alike;
    // SetNormalizedAxis does not come this way.
    if (!horizontal_) position.x = now.x;
    if (!vertical_) position.y = now.y;
    if (position != now) content->SetAnchoredPosition(position);
}

float ScrollView::NormalizedAxis(int axis) const {
    Bounds c = ComputeContentBounds();
    Bounds v = ComputeViewBounds();
    float range = c.size()[axis] - v.size()[axis];
    if (range == 0.0f) return c.min[axis] < v.min[axis] ? 1.0f : 0.0f;
    // 0 means the lower edges meet and 1 the upper ones: a view from 0 to 100 over content from
    // -50 to 250 gives 50 / 200 = 0.25. An overshoot falls outside 0 to 1.
    return (v.min[axis] - c.min[axis]) / range;
}

void ScrollView::SetNormalizedAxis(int axis, float n) {
    if (!std::isfinite(n) || !content_) return;
    Bounds c = ComputeContentBounds();
    Bounds v = ComputeViewBounds();
    float range = c.size()[axis] - v.size()[axis];
    if (range == 0.0f) return;
    // NormalizedAxis solved for the content's lower edge: 0.25 with a range of 200 and a view
    // starting at 0 wants it at -50. The input is not clamped, so values beyond 0 to 1 place the
    // content past an edge.
    float wantedMin = v.min[axis] - n * range;
    glm::vec2 viewDelta(0.0f);
    viewDelta[axis] = wantedMin - c.min[axis];
    if (viewDelta[axis] == 0.0f) return;
    // Only this axis moves, whatever the enable flags say: code may position a fixed axis.
    glm::vec2 now = content_->anchoredPosition();
    glm::vec2 next = now + ViewDeltaToAnchored(viewDelta);
    if (Finite(next) && next != now) content_->SetAnchoredPosition(next);
}

glm::vec2 ScrollView::normalizedPosition() const { return {NormalizedAxis(0), NormalizedAxis(1)}; }
void ScrollView::SetNormalizedPosition(const glm::vec2& n) {
    SetNormalizedAxis(0, n.x);
    SetNormalizedAxis(1, n.y);
}
float ScrollView::horizontalNormalizedPosition() const { return NormalizedAxis(0); }
void ScrollView::SetHorizontalNormalizedPosition(float n) { SetNormalizedAxis(0, n); }
float ScrollView::verticalNormalizedPosition() const { return NormalizedAxis(1); }
void ScrollView::SetVerticalNormalizedPosition(float n) { SetNormalizedAxis(1, n); }

bool ScrollView::PointerToViewLocal(const PointerEventData& data, glm::vec2& local) const {
    return ScreenPointToRectLocal(viewRect(), data.position, data.pressEventCamera(), local);
}

bool ScrollView::CanDrag(const PointerEventData& data) const {
    return data.button == PointerButton::Left && isActiveAndEnabled() && content_;
}

void ScrollView::OnInitializePotentialDrag(PointerEventData& data) {
    if (data.button != PointerButton::Left) return;
    velocity_ = glm::vec2(0.0f);
}

void ScrollView::OnBeginDrag(PointerEventData& data) {
    if (!CanDrag(data)) return;
    glm::vec2 local;
    if (!PointerToViewLocal(data, local)) return;
    // OnDrag measures from these two starting points, not from the last event, so rounding does
    // not add up over a long drag.
    pointerStartLocal_ = local;
    contentStartPosition_ = content_->anchoredPosition();
    dragging_ = true;
    // Held weakly: StepMovement can tell that the pointer is gone, and this view does not keep it
    // alive.
    dragPointer_ = data.weak_from_this();
    dragPointerId_ = data.pointerId;
}

void ScrollView::OnDrag(PointerEventData& data) {
    if (!dragging_ || !CanDrag(data)) return;
    glm::vec2 local;
    if (!PointerToViewLocal(data, local)) return;
    glm::vec2 position = contentStartPosition_ + ViewDeltaToAnchored(local - pointerStartLocal_);
    // How far the content would lie beyond the edges there, in the view's space.
    glm::vec2 moveView = AnchoredDeltaToView(position - content_->anchoredPosition());
    Bounds c = ComputeContentBounds();
    Bounds v = ComputeViewBounds();
    glm::vec2 offset = OffsetFor(c, v, moveView);
    if (offset != glm::vec2(0.0f)) {
        glm::vec2 viewPos = moveView + offset;  // the move that stops at the edges
        if (movementType_ == ScrollMovementType::Elastic) {
            for (int a = 0; a < 2; ++a) {
                // The offset points back to the edge, so subtracting its damped size goes past it
                // again: 100 beyond an edge of a 200 long view shows as about 43. The full
                // overshoot is worked out anew per event, so the damping does not pile up.
                if (offset[a] != 0.0f) viewPos[a] -= Rubber(offset[a], v.size()[a]);
            }
        }
        position = content_->anchoredPosition() + ViewDeltaToAnchored(viewPos);
    }
    SetContentAnchored(position);
}

void ScrollView::OnEndDrag(PointerEventData& data) {
    if (data.button != PointerButton::Left) return;
    // velocity_ is kept, and with inertia_ on StepMovement uses it from here for the glide.
    dragging_ = false;
    dragPointer_.reset();
}

void ScrollView::OnScroll(PointerEventData& data) {
    if (!isActiveAndEnabled() || !content_) return;
    glm::vec2 d = data.scrollDelta;
    if (!Finite(d)) return;
    // Wheel up shows what lies above (the content moves down); right shows what lies to the right. A
    // view that scrolls along one axis only takes the wheel's stronger axis for it.
    glm::vec2 move(-d.x, -d.y);
    // On a vertical view a delta of (3, 1) moves by -3; on a horizontal one (1, 3) moves by 3, so
    // wheel up shows what lies to the left.
    if (vertical_ && !horizontal_ && std::fabs(d.x) > std::fabs(d.y)) move.y = -d.x;
    if (horizontal_ && !vertical_ && std::fabs(d.y) > std::fabs(d.x)) move.x = d.y;
    move *= scrollSensitivity_;
    glm::vec2 position = content_->anchoredPosition() + ViewDeltaToAnchored(move);
    // Elastic is not cut here: it may go past the edge and is drawn back by StepMovement.
    if (movementType_ == ScrollMovementType::Clamped) {
        glm::vec2 offset = OffsetFor(ComputeContentBounds(), ComputeViewBounds(),
                                     AnchoredDeltaToView(position - content_->anchoredPosition()));
        position += ViewDeltaToAnchored(offset);
    }
    SetContentAnchored(position);
}

void ScrollView::OnEnable() {
    BindScrollbar(horizontalScrollbar_, horizontalScrollbar_.get(), 0);
    BindScrollbar(verticalScrollbar_, verticalScrollbar_.get(), 1);
}

void ScrollView::OnDisable() {
    dragging_ = false;
    dragPointer_.reset();
    velocity_ = glm::vec2(0.0f);
}

void ScrollView::LatePhase() { StepMovement(Time::unscaledDeltaTime()); }

void ScrollView::StepMovement(float dt) {
    auto* content = content_.get();
    if (!content) return;
    if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;

    // A drag whose pointer no longer drags (its end drag went elsewhere or never came) is over.
    if (dragging_) {
        auto pointer = dragPointer_.lock();
        if (!pointer || !pointer->dragging || pointer->pointerId != dragPointerId_ ||
            pointer->pointerDrag.get() != sceneObject()) {
            dragging_ = false;
            dragPointer_.reset();
        }
    }

    glm::vec2 position = content->anchoredPosition();
    // The bounds of a step that moved nothing, which the report below then reuses.
    std::optional<std::pair<Bounds, Bounds>> still;
    if (!dragging_ && dt > 0.0f) {
        Bounds c = ComputeContentBounds();
        Bounds v = ComputeViewBounds();
        glm::vec2 offsetView = OffsetFor(c, v, glm::vec2(0.0f));
        // OffsetFor returns exact zeros within its tolerance, so a resting view meets this
        // comparison and is not written to.
        if (offsetView == glm::vec2(0.0f) && velocity_ == glm::vec2(0.0f)) {
            still.emplace(c, v);
        } else {
            glm::vec2 offset = ViewDeltaToAnchored(offsetView);
            for (int a = 0; a < 2; ++a) {
                if (movementType_ == ScrollMovementType::Elastic && offsetView[a] != 0.0f) {
                    float speed = velocity_[a];
                    float edge = position[a] + offset[a];
                    position[a] = SmoothDamp(position[a], edge, speed, elasticity_, dt);
                    if (std::fabs(speed) < kStopSpeed) {
                        // Nearly there and nearly still: land on the edge instead of creeping.
                        speed = 0.0f;
                        if (std::fabs(edge - position[a]) < kLandDistance) position[a] = edge;
                    }
                    velocity_[a] = speed;
                } else if (inertia_) {
                    // The rate is the share of speed left after one second, whatever the frame
                    // rate: with 0.25 and a step of 0.5 s, 600 becomes 300 and the content moves
                    // 150.
                    velocity_[a] *= std::pow(decelerationRate_, dt);
                    if (std::fabs(velocity_[a]) < kStopSpeed) velocity_[a] = 0.0f;
                    position[a] += velocity_[a] * dt;
                } else {
                    velocity_[a] = 0.0f;
                }
            }
            if (!horizontal_) velocity_.x = 0.0f;
            if (!vertical_) velocity_.y = 0.0f;
            if (movementType_ == ScrollMovementType::Clamped) {
                glm::vec2 moved = AnchoredDeltaToView(position - content->anchoredPosition());
                position += ViewDeltaToAnchored(OffsetFor(c, v, moved));
            }
            SetContentAnchored(position);
        }
    }
    if (dragging_ && inertia_ && dt > 0.0f) {
        // Blends toward the speed measured since the last step, a fifth of the way at 0.02 s and
        // all of it from 0.1 s on, so one jerky short step hardly sets the glide after release.
        glm::vec2 measured = (content->anchoredPosition() - prevStepPosition_) / dt;
        if (Finite(measured)) velocity_ = glm::mix(velocity_, measured, std::min(1.0f, dt * 10.0f));
        if (!horizontal_) velocity_.x = 0.0f;
        if (!vertical_) velocity_.y = 0.0f;
    }
    // Kept on steps without a drag too, so the first dragged step measures only its own movement.
    prevStepPosition_ = content->anchoredPosition();

    const Bounds c = still ? still->first : ComputeContentBounds();
    const Bounds v = still ? still->second : ComputeViewBounds();
    // Bounds count as well as position: resizing the content or the view changes the normalized
    // position without moving anything.
    if (!reported_ || c != reportedContent_ || v != reportedView_ || content->anchoredPosition() != reportedPosition_) {
        UpdateScrollbars();
        // Recorded before listeners run, so a move made by a listener differs from the record and
        // is reported in the next step, not from inside this one.
        RecordReported();
        onValueChanged.Invoke(normalizedPosition());
    }
}

void ScrollView::RecordReported() {
    reported_ = true;
    if (auto* content = content_.get()) reportedPosition_ = content->anchoredPosition();
    reportedContent_ = ComputeContentBounds();
    reportedView_ = ComputeViewBounds();
}

void ScrollView::RaiseValueChangedNow() {
    UpdateScrollbars();
    RecordReported();
    onValueChanged.Invoke(normalizedPosition());
}

void ScrollView::UpdateScrollbars() {
    if (updatingScrollbars_) return;
    updatingScrollbars_ = true;
    Bounds c = ComputeContentBounds();
    Bounds v = ComputeViewBounds();
    glm::vec2 offset = OffsetFor(c, v, glm::vec2(0.0f));
    Scrollbar* bars[2] = {horizontalScrollbar_.get(), verticalScrollbar_.get()};
    for (int a = 0; a < 2; ++a) {
        if (!bars[a]) continue;
        float cs = c.size()[a];
        // 100 of view over 400 of content gives 0.25, and 20 of overshoot shrinks it to 0.2. Empty
        // content counts as fully shown.
        float size = cs > 0.0f ? Clamp01((v.size()[a] - std::fabs(offset[a])) / cs) : 1.0f;
        bars[a]->SetSize(size);
        bars[a]->SetValueWithoutNotify(NormalizedAxis(a));
    }
    updatingScrollbars_ = false;
}

void ScrollView::BindScrollbar(Ref<Scrollbar>& slot, Scrollbar* bar, int axis) {
    // The bar already in the slot is not unbound, since OnEnable passes it in again.
    if (auto* old = slot.get(); old && old != bar) old->UnbindView(this);
    slot = bar;
    if (!bar) return;
    // The callback holds a Ref, not this, so a bar that outlives the view finds null.
    Ref<ScrollView> self(this);
    bar->BindView(this, [self, axis](float value) {
        auto* view = self.get();
        if (!view || view->updatingScrollbars_) return;
        view->SetNormalizedAxis(axis, value);
    });
    // Gives the newly bound bar its size and value at once instead of at the next reported change.
    UpdateScrollbars();
}

void ScrollView::SetHorizontalScrollbar(Scrollbar* bar) { BindScrollbar(horizontalScrollbar_, bar, 0); }
void ScrollView::SetVerticalScrollbar(Scrollbar* bar) { BindScrollbar(verticalScrollbar_, bar, 1); }

}  // namespace engine
