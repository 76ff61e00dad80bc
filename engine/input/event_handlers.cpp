/*
 * Finds which components can take an event and calls them. Handles tests a component for a kind's
 * interface and Call makes the matching virtual call; these two switches and EventKindName must
 * cover the same kinds. SendEvent checks the record's type, collects the target's handlers and
 * calls them one at a time, logging what they throw. FindEventReceiver climbs the transform
 * parents using CanReceiveEvent, and SendEventUpwards joins that search to a single SendEvent.
 */
#include "engine/input/event_handlers.h"

#include "engine/application.h"
#include "engine/scene_object.h"

#include <stdexcept>
#include <string>

namespace engine {

namespace {

// Casts sideways from the component to the handler interface, so a component takes part by
// inheriting the interface and needs no registration here. Active state is not looked at; callers
// test it.
bool Handles(Component* c, EventKind kind) {
    switch (kind) {
        case EventKind::PointerEnter: return dynamic_cast<PointerEnterHandler*>(c) != nullptr;
        case EventKind::PointerExit: return dynamic_cast<PointerExitHandler*>(c) != nullptr;
        case EventKind::PointerDown: return dynamic_cast<PointerDownHandler*>(c) != nullptr;
        case EventKind::PointerUp: return dynamic_cast<PointerUpHandler*>(c) != nullptr;
        case EventKind::PointerClick: return dynamic_cast<PointerClickHandler*>(c) != nullptr;
        case EventKind::InitializePotentialDrag: return dynamic_cast<InitializePotentialDragHandler*>(c) != nullptr;
        case EventKind::BeginDrag: return dynamic_cast<BeginDragHandler*>(c) != nullptr;
        case EventKind::Drag: return dynamic_cast<DragHandler*>(c) != nullptr;
        case EventKind::EndDrag: return dynamic_cast<EndDragHandler*>(c) != nullptr;
        case EventKind::Drop: return dynamic_cast<DropHandler*>(c) != nullptr;
        case EventKind::Scroll: return dynamic_cast<ScrollHandler*>(c) != nullptr;
        case EventKind::Select: return dynamic_cast<SelectHandler*>(c) != nullptr;
        case EventKind::Deselect: return dynamic_cast<DeselectHandler*>(c) != nullptr;
        case EventKind::UpdateSelected: return dynamic_cast<UpdateSelectedHandler*>(c) != nullptr;
        case EventKind::Move: return dynamic_cast<MoveHandler*>(c) != nullptr;
        case EventKind::Submit: return dynamic_cast<SubmitHandler*>(c) != nullptr;
        case EventKind::Cancel: return dynamic_cast<CancelHandler*>(c) != nullptr;
    }
    // Reached only for a value outside the enumeration, such as an integer cast to EventKind.
    return false;
}

// Rests on the order of EventKind: the kinds up to and including Scroll are the pointer ones. A
// pointer kind added after Scroll would miss the type check in SendEvent.
bool IsPointerKind(EventKind kind) { return kind <= EventKind::Scroll; }

// Needs Handles(c, kind) to be true, since the result of each handler cast is used without a null
// test.
void Call(Component* c, EventKind kind, EventData& data) {
    auto& p = static_cast<PointerEventData&>(data);  // checked by SendEvent for the pointer kinds
    switch (kind) {
        case EventKind::PointerEnter: dynamic_cast<PointerEnterHandler*>(c)->OnPointerEnter(p); break;
        case EventKind::PointerExit: dynamic_cast<PointerExitHandler*>(c)->OnPointerExit(p); break;
        case EventKind::PointerDown: dynamic_cast<PointerDownHandler*>(c)->OnPointerDown(p); break;
        case EventKind::PointerUp: dynamic_cast<PointerUpHandler*>(c)->OnPointerUp(p); break;
        case EventKind::PointerClick: dynamic_cast<PointerClickHandler*>(c)->OnPointerClick(p); break;
        case EventKind::InitializePotentialDrag:
            dynamic_cast<InitializePotentialDragHandler*>(c)->OnInitializePotentialDrag(p);
            break;
        case EventKind::BeginDrag: dynamic_cast<BeginDragHandler*>(c)->OnBeginDrag(p); break;
        case EventKind::Drag: dynamic_cast<DragHandler*>(c)->OnDrag(p); break;
        case EventKind::EndDrag: dynamic_cast<EndDragHandler*>(c)->OnEndDrag(p); break;
        case EventKind::Drop: dynamic_cast<DropHandler*>(c)->OnDrop(p); break;
        case EventKind::Scroll: dynamic_cast<ScrollHandler*>(c)->OnScroll(p); break;
        case EventKind::Select: dynamic_cast<SelectHandler*>(c)->OnSelect(data); break;
        case EventKind::Deselect: dynamic_cast<DeselectHandler*>(c)->OnDeselect(data); break;
        case EventKind::UpdateSelected: dynamic_cast<UpdateSelectedHandler*>(c)->OnUpdateSelected(data); break;
        case EventKind::Move: dynamic_cast<MoveHandler*>(c)->OnMove(static_cast<AxisEventData&>(data)); break;
        case EventKind::Submit: dynamic_cast<SubmitHandler*>(c)->OnSubmit(data); break;
        case EventKind::Cancel: dynamic_cast<CancelHandler*>(c)->OnCancel(data); break;
    }
}

// `c` is the handler's component if it is still alive, else null (`type` names it then).
std::string Describe(EventKind kind, const TypeInfo& type, const Component* c) {
    // Gives, for example, OnPointerClick of Game.Clicker on object "Play".
    std::string text = EventKindName(kind);
    text += " of ";
    text += type.fullName;
    if (!c) return text + " (destroyed by it)";
    text += " on object \"";
    // A component without a scene object is described by its own name.
    text += c->sceneObject() ? c->sceneObject()->name() : c->name();
    text += "\"";
    return text;
}

}  // namespace

const char* EventKindName(EventKind kind) {
    switch (kind) {
        case EventKind::PointerEnter: return "OnPointerEnter";
        case EventKind::PointerExit: return "OnPointerExit";
        case EventKind::PointerDown: return "OnPointerDown";
        case EventKind::PointerUp: return "OnPointerUp";
        case EventKind::PointerClick: return "OnPointerClick";
        case EventKind::InitializePotentialDrag: return "OnInitializePotentialDrag";
        case EventKind::BeginDrag: return "OnBeginDrag";
        case EventKind::Drag: return "OnDrag";
        case EventKind::EndDrag: return "OnEndDrag";
        case EventKind::Drop: return "OnDrop";
        case EventKind::Scroll: return "OnScroll";
        case EventKind::Select: return "OnSelect";
        case EventKind::Deselect: return "OnDeselect";
        case EventKind::UpdateSelected: return "OnUpdateSelected";
        case EventKind::Move: return "OnMove";
        case EventKind::Submit: return "OnSubmit";
        case EventKind::Cancel: return "OnCancel";
    }
    return "?";
}

// A disabled handler does not count, so FindEventReceiver passes over an object whose handlers are
// all switched off and bubbling goes on to its parent.
bool CanReceiveEvent(const SceneObject* object, EventKind kind) {
    if (!object || !object->IsAlive()) return false;
    for (Component* c : object->GetComponents()) {
        if (c->isActiveAndEnabled() && Handles(c, kind)) return true;
    }
    return false;
}

SceneObject* FindEventReceiver(SceneObject* start, EventKind kind) {
    // Climbs by transform parent and ends past the root or at the first object that is no longer
    // alive.
    for (SceneObject* o = start; o && o->IsAlive();) {
        if (CanReceiveEvent(o, kind)) return o;
        Transform* parent = o->transform()->parent();
        o = parent ? parent->sceneObject() : nullptr;
    }
    return nullptr;
}

bool SendEvent(SceneObject* target, EventData& data, EventKind kind) {
    // Both type checks come before the target check, so a wrong record throws even when the target
    // is null.
    if (IsPointerKind(kind) && !dynamic_cast<PointerEventData*>(&data))
        throw std::invalid_argument(std::string(EventKindName(kind)) + " needs pointer event data");
    if (kind == EventKind::Move && !dynamic_cast<AxisEventData*>(&data))
        throw std::invalid_argument("OnMove needs axis event data");
    if (!target || !target->IsAlive()) return false;
    std::vector<Ref<Component>> handlers;
    for (Component* c : target->GetComponents()) {
        // Disabled handlers are collected too: one that an earlier handler switches on is still
        // called at its turn.
        if (Handles(c, kind)) handlers.emplace_back(c);
    }
    bool delivered = false;
    for (auto& ref : handlers) {
        Component* c = ref.get();
        if (!c || !c->isActiveAndEnabled()) continue;
        // Set before the call, so a handler that throws still counts as having been called.
        delivered = true;
        // Read before the call, as the component may be gone by the time an exception is
        // described.
        const TypeInfo& type = c->GetType();
        try {
            Call(c, kind, data);
        } catch (const std::exception& e) {
            Debug::LogException(e.what(), std::string(e.what()) + "\n  in " + Describe(kind, type, ref.get()));
        } catch (...) {
            Debug::LogException("unknown exception", "unknown exception\n  in " + Describe(kind, type, ref.get()));
        }
    }
    return delivered;
}

SceneObject* SendEventUpwards(SceneObject* start, EventData& data, EventKind kind) {
    SceneObject* receiver = FindEventReceiver(start, kind);
    if (!receiver) return nullptr;
    // The receiver may be destroyed by its own handler; the caller then gets null even though the
    // event was delivered.
    Ref<SceneObject> ref(receiver);
    SendEvent(receiver, data, kind);
    return ref.get();
}

}  // namespace engine
