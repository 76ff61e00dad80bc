// Event handlers: interfaces a component implements to receive UI events, and their delivery.
//
//   class Clicker : public engine::Behaviour, public engine::PointerClickHandler {
//       SELVANE_OBJECT(Clicker, engine::Behaviour, "Game.Clicker")
//   public:
//       void OnPointerClick(engine::PointerEventData& data) override { ... }
//   };
//   engine::SendEventUpwards(hitObject, data, engine::EventKind::PointerClick);
//
// Delivery rules:
//   - An event for an object goes to every component of that object that implements the event's
//     handler and is active and enabled, in component order. The components are taken when the
//     delivery starts; each is called only if it is still alive, active and enabled when its turn
//     comes, so a handler may destroy or switch off its object, its siblings or anything else.
//   - Bubbling: an event sent upwards from an object goes to the first object, from that object
//     up through its ancestors, that has at least one such handler, and to all of that object's
//     handlers (not further up).
//   - An exception escaping a handler is logged as an Exception console message naming the handler,
//     the component and the object; delivery goes on with the next handler.
//   - Enter and exit are not bubbled: the event system sends them to each object that the pointer
//     enters or leaves (the hit object and its ancestors; engine/input/event_system.h).
// Main thread only.
#pragma once

#include "engine/input/event_data.h"

namespace engine {

class SceneObject;

enum class EventKind : int {
    PointerEnter,
    PointerExit,
    PointerDown,
    PointerUp,
    PointerClick,
    InitializePotentialDrag,
    BeginDrag,
    Drag,
    EndDrag,
    Drop,
    Scroll,
    Select,
    Deselect,
    UpdateSelected,
    Move,
    Submit,
    Cancel,
};
// The handler method's name: "OnPointerEnter", ..., "OnCancel".
const char* EventKindName(EventKind kind);

// Pointer events (PointerEventData).
class PointerEnterHandler {
public:
    virtual void OnPointerEnter(PointerEventData& data) = 0;
protected:
    ~PointerEnterHandler() = default;
};
class PointerExitHandler {
public:
    virtual void OnPointerExit(PointerEventData& data) = 0;
protected:
    ~PointerExitHandler() = default;
};
class PointerDownHandler {
public:
    virtual void OnPointerDown(PointerEventData& data) = 0;
protected:
    ~PointerDownHandler() = default;
};
class PointerUpHandler {
public:
    virtual void OnPointerUp(PointerEventData& data) = 0;
protected:
    ~PointerUpHandler() = default;
};
class PointerClickHandler {
public:
    virtual void OnPointerClick(PointerEventData& data) = 0;
protected:
    ~PointerClickHandler() = default;
};
class InitializePotentialDragHandler {
public:
    virtual void OnInitializePotentialDrag(PointerEventData& data) = 0;
protected:
    ~InitializePotentialDragHandler() = default;
};
class BeginDragHandler {
public:
    virtual void OnBeginDrag(PointerEventData& data) = 0;
protected:
    ~BeginDragHandler() = default;
};
// The object that is dragged is the nearest one with a drag handler (see event_system.h).
class DragHandler {
public:
    virtual void OnDrag(PointerEventData& data) = 0;
protected:
    ~DragHandler() = default;
};
class EndDragHandler {
public:
    virtual void OnEndDrag(PointerEventData& data) = 0;
protected:
    ~EndDragHandler() = default;
};
class DropHandler {
public:
    virtual void OnDrop(PointerEventData& data) = 0;
protected:
    ~DropHandler() = default;
};
class ScrollHandler {
public:
    virtual void OnScroll(PointerEventData& data) = 0;
protected:
    ~ScrollHandler() = default;
};

// Selection (EventData).
class SelectHandler {
public:
    virtual void OnSelect(EventData& data) = 0;
    // Whether a press may select the object now (a control that is not interactable says false: the
    // press then clears the selection instead).
    virtual bool IsSelectable() const { return true; }
protected:
    ~SelectHandler() = default;
};
class DeselectHandler {
public:
    virtual void OnDeselect(EventData& data) = 0;
protected:
    ~DeselectHandler() = default;
};
// Sent to the selected object at the start of every frame's event processing.
class UpdateSelectedHandler {
public:
    virtual void OnUpdateSelected(EventData& data) = 0;
protected:
    ~UpdateSelectedHandler() = default;
};

// Navigation (sent by whoever reads keys or a pad; Move takes AxisEventData).
class MoveHandler {
public:
    virtual void OnMove(AxisEventData& data) = 0;
protected:
    ~MoveHandler() = default;
};
class SubmitHandler {
public:
    virtual void OnSubmit(EventData& data) = 0;
protected:
    ~SubmitHandler() = default;
};
class CancelHandler {
public:
    virtual void OnCancel(EventData& data) = 0;
protected:
    ~CancelHandler() = default;
};

// Whether `object` has a component that handles `kind` and is active and enabled.
bool CanReceiveEvent(const SceneObject* object, EventKind kind);
// The first of `start` and its ancestors that CanReceiveEvent; null when none (or no start).
SceneObject* FindEventReceiver(SceneObject* start, EventKind kind);
// Delivers to the handlers on `target` (see the rules above). True when at least one handler was
// called. The data must be PointerEventData for the pointer kinds and AxisEventData for Move, else
// std::invalid_argument.
bool SendEvent(SceneObject* target, EventData& data, EventKind kind);
// SendEvent to FindEventReceiver(start, kind); returns the object that received it, or null.
SceneObject* SendEventUpwards(SceneObject* start, EventData& data, EventKind kind);

}  // namespace engine
