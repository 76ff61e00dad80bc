// The event system: turns this frame's touches and mouse into pointer events for the objects under
// the pointers, and keeps the selected object.
//
//   auto* es = engine::SceneObject::Create("EventSystem")->AddComponent<engine::EventSystem>();
//   auto* canvas = engine::SceneObject::CreateWithRect("Canvas");
//   canvas->AddComponent<engine::RectRaycaster>();         // overlay: world x, y are screen pixels
//   auto* button = engine::SceneObject::CreateWithRect("Button", canvas->transform());
//   button->AddComponent<engine::RectRaycastTarget>();
//   button->AddComponent<Clicker>();                       // a component with PointerClickHandler
//
// One event system per scene; the current one is the one enabled most recently that is still
// enabled (on an active object). Only the current one processes input. The frame's input step
// (engine/input/input.h) runs it once per frame, after sampling the input and before the fixed
// steps, Start and Update: everything a component reads in Update (the selected object, pointer
// state, "is the pointer over a UI object") already reflects this frame's input.
//
// Each frame, in order:
//   1. UpdateSelected to the selected object.
//   2. Touches, in the touch list's order, each its own pointer (id = finger id). When there are no
//      touches and a mouse is present, the mouse: its left, right and middle buttons are pointers
//      -1, -2, -3 that share one position and one hover (kept on the left pointer's record).
//   3. Per pointer: a raycast at its position (RaycastAll; the first hit is the current raycast and
//      its object the hit), then
//      a. hover: the pointer is over the hit object and its ancestors. Exit goes to every object it
//         was over and no longer is, then enter to every object it is now over and was not; each
//         deepest first, each to that object's own handlers (not bubbled). A touch is over nothing
//         before it goes down, so it enters on its press frame.
//      b. press (the frame the finger or button went down):
//         - selection: the nearest object from the hit up with a select handler becomes the
//           selected object when it IsSelectable (else, or when there is none, the selection is
//           cleared): deselect to the old, select to the new, before the down;
//         - down, bubbled from the hit: its receiver is the press object (pointerPress); when
//           nothing receives it, the click receiver is the press object;
//         - the click receiver is found (pointerClick), the click count kept (the same press object
//           again within kDoubleClickSeconds of real time: one more, else 1);
//         - the drag object is the nearest from the hit up with a drag handler (pointerDrag); it
//           receives initialize-potential-drag.
//      c. drag (a frame the pointer moved while down, the release frame included): when not yet
//         dragging and it has moved at least the drag threshold from the press position (or the
//         record does not use the threshold), begin drag to the drag object; when dragging begins on
//         another object than the press object, that object receives up and no click follows. While
//         dragging, drag to the drag object (in the frame dragging begins too).
//      d. release (the frame it lifted): up to the press object; click to the click receiver when
//         the record is still eligible and the click receiver found from the release hit is the
//         same object; drop, bubbled from the release hit, when dragging; end drag to the drag object
//         when dragging. A touch then exits everything it is over. A cancelled touch gets up, end drag
//         and exit: no click, no drop.
//   4. Scroll, bubbled from the mouse's hit, in a frame the wheel moved.
// So a tap on an object is: enter, [deselect, select], down, initialize-potential-drag; then up,
// click, exit in the release frame. A drag adds begin drag and drags between them, and its release
// is up, click (released over the press object), drop, end drag, exit.
//
// A touch's record lives from its press until the frame after its release, so
// IsPointerOverSceneObject still answers in the release frame; the mouse's records stay.
// Handlers may destroy or switch off any object, the event system included, and change the
// hierarchy: objects are held as Ref and looked up again at each step; processing stops when the
// event system is destroyed or disabled. When it is disabled (or destroyed) its pointers are
// cancelled: up to their press objects, end drag to their drag objects, exit to what they were
// over; and the selection is cleared.
// Main thread only.
#pragma once

#include "engine/input/event_data.h"
#include "engine/input/event_handlers.h"
#include "engine/input/input.h"
#include "engine/input/raycaster.h"
#include "engine/scene_object.h"

#include <map>
#include <memory>
#include <vector>

namespace engine {

class EventSystem : public Behaviour {
    SELVANE_OBJECT(EventSystem, Behaviour, "Engine.EventSystem")

public:
    static constexpr int kDefaultDragThreshold = 10;
    static constexpr float kDoubleClickSeconds = 0.3f;

    EventSystem();
    ~EventSystem() override;

    // The event system that processes input; null when none is enabled.
    static EventSystem* current();

    // Pixels a pointer must move from its press position before a drag begins; shared by all event
    // systems. Negative values count as 0.
    static int dragThreshold();
    static void SetDragThreshold(int pixels);
    int pixelDragThreshold() const { return dragThreshold(); }
    void SetPixelDragThreshold(int pixels) { SetDragThreshold(pixels); }

    SceneObject* currentSelectedObject() const;
    // Deselect to the old object, then select to the new one (null clears the selection). Refused,
    // with a warning, while a select or deselect handler of this event system is running.
    void SetSelectedObject(SceneObject* object);
    void SetSelectedObject(SceneObject* object, EventData& data);
    bool alreadySelecting() const;

    // Whether the pointer's latest raycast hit an object (the mouse's: pointer -1). False for a
    // pointer this event system does not track.
    bool IsPointerOverSceneObject(int pointerId = PointerEventData::kMouseLeftId) const;

    // Every hit at `data.position` from every raycaster, front first: a raycaster without a camera
    // (an overlay) before those with one, cameras of higher depth first; then higher sorting layer,
    // higher sorting order, higher depth, nearer distance; ties keep the raycasters' creation order
    // and each raycaster's own order. `index` is set to the position in the list.
    void RaycastAll(const PointerEventData& data, std::vector<RaycastResult>& out) const;

    // The record of a tracked pointer (null when none), for tests and tools.
    std::shared_ptr<PointerEventData> GetPointerData(int pointerId) const;

    // The per-system state (pointers, selection); held by shared_ptr so that a pass outlives a
    // handler that destroys the component.
    struct State;

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    friend void detail::RunInputStep();
    void Process();

    std::shared_ptr<State> state_;
};

}  // namespace engine
