// The scroll view: a content rectangle moved inside a viewport by drags, the wheel, scrollbars and
// code, with elastic or clamped edges and inertia.
//
//   auto* view = engine::SceneObject::CreateWithRect("List", canvas)->AddComponent<engine::ScrollView>();
//   view->SetContent(contentRect);                 // usually a child of the viewport
//   view->SetViewport(viewportRect);               // none: the view's own rectangle
//   view->SetHorizontal(false);
//   view->onValueChanged.AddListener([](glm::vec2 n) { ... });   // once per frame the content moved
//   view->SetVerticalNormalizedPosition(1.0f);     // the top
//
// Bounds. The content's bounds are the axis-aligned box of its rectangle's corners in the viewport's
// local space; the view's bounds are the viewport's rect(). Positions move the content's
// anchoredPosition (the move is converted into the content's parent space, scale included).
//
// Normalised position. Per axis, with the content's lower edge cMin, its size c, the view's lower
// edge vMin and its size v: cMin = vMin - n * (c - v). So 0 is the content's left (bottom) edge on the
// view's left (bottom) edge and 1 its right (top) edge on the view's right (top) edge; the mapping is
// the same line when the content is smaller than the view (the content then moves inside the view).
// For content pivoted at its top left and anchored to the viewport's top left:
// anchoredPosition.x = -nx * (cw - vw) and anchoredPosition.y = (1 - ny) * (ch - vh). When c == v the
// axis has no range: reading gives 0 (1 when the content lies left of / below the view's start) and
// setting does nothing. Values outside 0..1 are allowed (they place the content beyond an edge); NaN is
// ignored.
//
// Movement (per axis, in the late phase, with the frame's unscaled time step so that a paused game
// still scrolls its menus):
//   - while dragging, the content follows the pointer; beyond an edge an elastic view resists (the
//     overshoot o is shown as v * (1 - 1 / (1 + |o| / v * 0.55)), never more than the view's size), a
//     clamped view stops at the edge, an unrestricted one follows;
//   - after a drag, an elastic view beyond an edge springs back with SmoothDamp (smooth time
//     `elasticity`); otherwise, with inertia on, the content keeps its velocity, which decays by the
//     factor decelerationRate every second (v *= rate^dt) and stops below 1 pixel per second;
//   - a clamped view is put back inside its bounds every step.
//   The velocity is measured while dragging (each step, velocity moves a fraction min(1, 10 dt) of
//   the way to the step's displacement / dt).
// The dragging state belongs to the pointer that began it: a drag whose end drag never arrived (a
// subclass that passed it on only with one finger, a cancelled pointer) ends in the first late step
// after that pointer stopped dragging, so the view settles instead of waiting for the next drag.
//
// Events. onValueChanged(normalizedPosition) is raised in the late step, at most once per frame, when
// the content's position, the content's bounds or the view's bounds changed since the last report
// (whoever moved it: a drag, code, a scrollbar, a layout). RaiseValueChangedNow() reports at once (and
// the late step then does not report the same state again). The bound scrollbars follow the content
// (value and size, without raising their own event); moving a bound scrollbar moves the content.
//
// Subclasses override OnInitializePotentialDrag / OnBeginDrag / OnDrag / OnEndDrag / OnScroll and call
// ScrollView::OnBeginDrag(data) ... for the base behaviour (any of them from inside any other).
// Only the left button (and touches) drag. Main thread only.
#pragma once

#include "engine/input/event_handlers.h"
#include "engine/scene_object.h"
#include "engine/ui_event.h"

#include <glm/glm.hpp>

#include <memory>

namespace engine {

class Scrollbar;

enum class ScrollMovementType : int { Unrestricted = 0, Elastic = 1, Clamped = 2 };

class ScrollView : public Behaviour,
                   public InitializePotentialDragHandler,
                   public BeginDragHandler,
                   public DragHandler,
                   public EndDragHandler,
                   public ScrollHandler {
    SELVANE_OBJECT(ScrollView, Behaviour, "Engine.ScrollView")

public:
    ScrollView();
    ~ScrollView() override;

    RectTransform* content() const { return content_.get(); }
    void SetContent(RectTransform* content);
    // The viewport as set (null when none: the view's own rectangle is used).
    RectTransform* viewport() const { return viewport_.get(); }
    void SetViewport(RectTransform* viewport) { viewport_ = viewport; }
    // The rectangle that is the view: the viewport, else this object's rectangle.
    RectTransform* viewRect() const;

    bool horizontal() const { return horizontal_; }
    void SetHorizontal(bool on) { horizontal_ = on; }
    bool vertical() const { return vertical_; }
    void SetVertical(bool on) { vertical_ = on; }

    ScrollMovementType movementType() const { return movementType_; }
    void SetMovementType(ScrollMovementType type) { movementType_ = type; }
    // Smooth time of the elastic return, seconds (default 0.1; negative counts as 0).
    float elasticity() const { return elasticity_; }
    void SetElasticity(float seconds);
    bool inertia() const { return inertia_; }
    void SetInertia(bool on) { inertia_ = on; }
    // The fraction of the velocity left after one second (default 0.135), clamped to 0..1.
    float decelerationRate() const { return decelerationRate_; }
    void SetDecelerationRate(float rate);
    // Pixels per unit of wheel movement (default 1).
    float scrollSensitivity() const { return scrollSensitivity_; }
    void SetScrollSensitivity(float s);

    // Pixels per second, in the content's anchoredPosition space.
    glm::vec2 velocity() const { return velocity_; }
    void SetVelocity(const glm::vec2& v);
    // Velocity zero (a running inertia or elastic return stops where it is).
    void StopMovement() { velocity_ = glm::vec2(0.0f); }
    bool dragging() const { return dragging_; }

    glm::vec2 normalizedPosition() const;
    void SetNormalizedPosition(const glm::vec2& n);
    float horizontalNormalizedPosition() const;
    void SetHorizontalNormalizedPosition(float n);
    float verticalNormalizedPosition() const;
    void SetVerticalNormalizedPosition(float n);

    // Bound both ways: the scrollbar shows the position and moves the content. Null unbinds.
    Scrollbar* horizontalScrollbar() const { return horizontalScrollbar_.get(); }
    void SetHorizontalScrollbar(Scrollbar* bar);
    Scrollbar* verticalScrollbar() const { return verticalScrollbar_.get(); }
    void SetVerticalScrollbar(Scrollbar* bar);

    UIEvent<glm::vec2> onValueChanged;
    // Raises onValueChanged now with the current position (tests, and code that cannot wait for the late
    // step); the late step does not report this state again.
    void RaiseValueChangedNow();

    // The content's and the view's bounds in the view's local space (min and size), as of now.
    Rect contentBounds() const;
    Rect viewBounds() const;

    // Pointer entry points (the event system calls them; subclasses override and call them).
    void OnInitializePotentialDrag(PointerEventData& data) override;
    void OnBeginDrag(PointerEventData& data) override;
    void OnDrag(PointerEventData& data) override;
    void OnEndDrag(PointerEventData& data) override;
    void OnScroll(PointerEventData& data) override;

    // One late step with the given time step (what LatePhase runs with the frame's unscaled step).
    void StepMovement(float dt);

protected:
    void OnEnable() override;
    void OnDisable() override;
    void LatePhase() override;

private:
    struct Bounds {
        glm::vec2 min{0.0f};
        glm::vec2 max{0.0f};
        glm::vec2 size() const { return max - min; }
        friend bool operator==(const Bounds&, const Bounds&) = default;
    };
    Bounds ComputeContentBounds() const;
    Bounds ComputeViewBounds() const;
    // How far the content (moved by `delta` in the view's space) lies beyond the view's bounds: the
    // move that would bring it back (0 on free axes and for an unrestricted view).
    glm::vec2 OffsetFor(const Bounds& content, const Bounds& view, const glm::vec2& delta) const;
    // The content's anchoredPosition for a move of `delta` in the view's local space, and back.
    glm::vec2 ViewDeltaToAnchored(const glm::vec2& viewDelta) const;
    glm::vec2 AnchoredDeltaToView(const glm::vec2& anchoredDelta) const;
    void SetContentAnchored(glm::vec2 position);
    void SetNormalizedAxis(int axis, float n);
    float NormalizedAxis(int axis) const;
    bool PointerToViewLocal(const PointerEventData& data, glm::vec2& local) const;
    void UpdateScrollbars();
    void BindScrollbar(Ref<Scrollbar>& slot, Scrollbar* bar, int axis);
    void RecordReported();
    bool CanDrag(const PointerEventData& data) const;

    Ref<RectTransform> content_;
    Ref<RectTransform> viewport_;
    Ref<Scrollbar> horizontalScrollbar_;
    Ref<Scrollbar> verticalScrollbar_;
    bool horizontal_ = true;
    bool vertical_ = true;
    ScrollMovementType movementType_ = ScrollMovementType::Elastic;
    float elasticity_ = 0.1f;
    bool inertia_ = true;
    float decelerationRate_ = 0.135f;
    float scrollSensitivity_ = 1.0f;

    glm::vec2 velocity_{0.0f};
    bool dragging_ = false;
    std::weak_ptr<PointerEventData> dragPointer_;
    int dragPointerId_ = 0;
    glm::vec2 pointerStartLocal_{0.0f};
    glm::vec2 contentStartPosition_{0.0f};
    glm::vec2 prevStepPosition_{0.0f};

    // The state last reported by onValueChanged.
    bool reported_ = false;
    glm::vec2 reportedPosition_{0.0f};
    Bounds reportedContent_;
    Bounds reportedView_;
    bool updatingScrollbars_ = false;
};

}  // namespace engine
