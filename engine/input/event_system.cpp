/*
 * Turns sampled input into UI events. RunInputStep samples input and has the current event system
 * run Process, which raycasts for each touch, or for the mouse when there are none, and then goes
 * through hover, press, drag and release. The bookkeeping lives in a shared State: a record per
 * pointer, the selection, and flags for events still owed to handlers. Since a handler may disable
 * or destroy the system, Pass is checked between deliveries; disabling it in mid-pass leaves the
 * remaining ups, end drags and exits to CancelAll.
 */
#include "engine/input/event_system.h"

#include "engine/application.h"
#include "engine/time.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace engine {

SELVANE_REGISTER(EventSystem);

CameraRef::CameraRef(EventCamera* camera)
    : component_(camera ? camera->eventCameraComponent() : nullptr), camera_(camera) {}

namespace {

int gDragThreshold = EventSystem::kDefaultDragThreshold;

// Event systems in the order they were enabled; the last live and enabled one is current.
std::vector<Ref<EventSystem>>& Enabled() {
    // Never freed, so the list is still usable by objects torn down during static destruction.
    static auto* list = new std::vector<Ref<EventSystem>>;
    return *list;
}

float SafeDepth(EventCamera* camera) {
    float d = camera ? camera->eventDepth() : 0.0f;
    // NaN would give the sort an inconsistent order, so a depth that is not finite counts as 0.
    return std::isfinite(d) ? d : 0.0f;
}

// Front first (see RaycastAll).
bool InFront(const RaycastResult& a, const RaycastResult& b) {
    // Cameras are compared only between raycasters; hits of one raycaster go straight to layer,
    // order, depth and distance.
    if (!(a.raycaster == b.raycaster)) {
        EventCamera* ca = a.camera.get();
        EventCamera* cb = b.camera.get();
        if ((ca == nullptr) != (cb == nullptr)) return ca == nullptr;
        if (ca && cb && ca != cb) {
            float da = SafeDepth(ca);
            float db = SafeDepth(cb);
            if (da != db) return da > db;
        }
    }
    // The first difference decides: layer 1 with order 0 is in front of layer 0 with order 50.
    if (a.sortingLayer != b.sortingLayer) return a.sortingLayer > b.sortingLayer;
    if (a.sortingOrder != b.sortingOrder) return a.sortingOrder > b.sortingOrder;
    if (a.depth != b.depth) return a.depth > b.depth;
    if (a.distance != b.distance) return a.distance < b.distance;
    // Full ties keep the order in which they were found, because the sort is stable.
    return false;
}

void RaycastAllInto(const PointerEventData& data, std::vector<RaycastResult>& out) {
    out.clear();
    for (auto& ref : detail::LiveRaycasters()) {
        Raycaster* r = ref.get();
        if (!r || !r->isActiveAndEnabled()) continue;
        const TypeInfo& type = r->GetType();
        try {
            r->Raycast(data, out);
        } catch (const std::exception& e) {
            Debug::LogException(e.what(), std::string(e.what()) + "\n  in Raycast of " + type.fullName);
        } catch (...) {
            Debug::LogException("unknown exception", std::string("unknown exception\n  in Raycast of ") + type.fullName);
        }
    }
    // A filter asked later may have destroyed an object found earlier; distances that are not
    // numbers would break the sort.
    std::erase_if(out, [](const RaycastResult& r) { return !r.object || std::isnan(r.distance); });
    std::stable_sort(out.begin(), out.end(), InFront);
    for (size_t i = 0; i < out.size(); ++i) out[i].index = static_cast<int>(i);
}

SceneObject* ParentOf(SceneObject* o) {
    Transform* p = o->transform()->parent();
    return p ? p->sceneObject() : nullptr;
}

// Dead references read as null and would match a null o, so callers test for null first.
bool Contains(const std::vector<Ref<SceneObject>>& list, const SceneObject* o) {
    for (auto& r : list) {
        if (r.get() == o) return true;
    }
    return false;
}

bool AcceptsSelection(SceneObject* o) {
    if (!o) return false;
    for (Component* c : o->GetComponents()) {
        if (!c->isActiveAndEnabled()) continue;
        if (auto* h = dynamic_cast<SelectHandler*>(c); h && h->IsSelectable()) return true;
    }
    return false;
}

}  // namespace

// Held through a shared_ptr, so a pass or a selection change can finish on it after the component
// is destroyed.
struct EventSystem::State {
    struct Pointer {
        std::shared_ptr<PointerEventData> data;
        bool down = false;      // pressed and not yet released: owes an up
        bool dragOpen = false;  // begin drag sent: owes an end drag
    };

    Ref<SceneObject> selected;
    bool selecting = false;
    std::map<int, Pointer> pointers;
    std::vector<int> releasedTouches;  // records dropped at the start of the next frame
    bool processing = false;
    bool cancelPending = false;  // disabled while processing: cancel when processing ends

    // Double taps: fingers get fresh records, so the last press of any finger is kept here.
    Ref<SceneObject> touchLastPress;
    float touchClickTime = 0.0f;
    int touchClickCount = 0;

    std::vector<RaycastResult> hits;  // scratch
};

namespace {

using State = EventSystem::State;
using Pointer = State::Pointer;

// What a processing pass checks after each delivery: a handler may destroy or disable the event
// system, and the pass then stops.
struct Pass {
    State& s;
    Ref<EventSystem> self;
    bool Alive() const { return self && self->isActiveAndEnabled() && !s.cancelPending; }
};

void Select(State& s, SceneObject* object, EventData& data) {
    // One change runs at a time; a handler's nested request is dropped with a warning, not queued.
    if (s.selecting) {
        Debug::LogWarning("EventSystem: the selection cannot change while a select or deselect handler runs");
        return;
    }
    if (object == s.selected.get()) return;
    s.selecting = true;
    struct Guard {
        State& s;
        ~Guard() { s.selecting = false; }
    } guard{s};
    Ref<SceneObject> next(object);
    Ref<SceneObject> previous = s.selected;
    SendEvent(previous.get(), data, EventKind::Deselect);
    // Changed between the two events, so the deselect handler still sees the old object as
    // selected and the select handler sees the new one. If the deselect handler destroyed the new
    // object, the selection is now null.
    s.selected = next;
    SendEvent(next.get(), data, EventKind::Select);
}

// Exit to what the pointer left, then enter to what it is now over (each deepest first).
void Hover(const Pass* pass, PointerEventData& d, SceneObject* target) {
    // The target and its ancestors. Moving from button A to button B in panel P gives B, P against
    // a hovered list of A, P: A gets an exit, B an enter, and P nothing.
    std::vector<Ref<SceneObject>> chain;
    for (SceneObject* o = target; o && o->IsAlive(); o = ParentOf(o)) chain.emplace_back(o);
    // A null pass, as from CancelAll, means run to the end here, whereas Release treats it as
    // stopped.
    auto alive = [pass] { return !pass || pass->Alive(); };

    std::vector<Ref<SceneObject>> before = d.hovered;
    for (auto& h : before) {
        if (!h || Contains(chain, h.get())) continue;
        // Removed before the event, so if the pass stops here CancelAll does not send a second
        // exit.
        std::erase_if(d.hovered, [&](const Ref<SceneObject>& r) { return r.SameObject(h); });
        SendEvent(h.get(), d, EventKind::PointerExit);
        if (!alive()) return;
    }
    std::erase_if(d.hovered, [](const Ref<SceneObject>& r) { return !r; });
    d.pointerEnter = chain.empty() ? Ref<SceneObject>() : chain.front();
    for (auto& o : chain) {
        if (!o || Contains(d.hovered, o.get())) continue;
        // Added before the event, so a pass stopped by the handler leaves an entry to which
        // CancelAll can send the exit.
        d.hovered.push_back(o);
        SendEvent(o.get(), d, EventKind::PointerEnter);
        if (!alive()) break;
    }
    // Keep the hovered list deepest first.
    std::vector<Ref<SceneObject>> ordered;
    // New entries were appended: with P kept and B entered the list is P, B, and this turns it
    // back to B, P.
    for (auto& o : chain) {
        if (o && Contains(d.hovered, o.get())) ordered.push_back(o);
    }
    // Live entries outside the chain go last instead of being dropped, so they can still get an
    // exit later.
    for (auto& h : d.hovered) {
        if (h && !Contains(ordered, h.get())) ordered.push_back(h);
    }
    d.hovered = std::move(ordered);
}

SceneObject* RaycastPointer(State& s, PointerEventData& d) {
    RaycastAllInto(d, s.hits);
    if (s.hits.empty()) {
        d.pointerCurrentRaycast.Clear();
        return nullptr;
    }
    d.pointerCurrentRaycast = s.hits.front();
    return d.pointerCurrentRaycast.object.get();
}

void Press(Pass& pass, Pointer& p, SceneObject* hit, bool isTouch) {
    State& s = pass.s;
    std::shared_ptr<PointerEventData> d = p.data;
    Ref<SceneObject> hitRef(hit);
    d->eligibleForClick = true;
    d->dragging = false;
    d->useDragThreshold = true;
    d->pressPosition = d->position;
    d->pointerPressRaycast = d->pointerCurrentRaycast;

    // Only the nearest object with an active select handler is asked. If it refuses, the search
    // does not go further up and the selection is cleared.
    SceneObject* selectable = FindEventReceiver(hit, EventKind::Select);
    if (!AcceptsSelection(selectable)) selectable = nullptr;
    if (selectable != s.selected.get()) {
        Select(s, selectable, *d);
        if (!pass.Alive()) return;
    }

    // Set after the selection change and before the down event: if selecting stopped the pass no
    // up is owed, but once the down goes out one is, even if its handler stops the pass.
    p.down = true;
    Ref<SceneObject> press(SendEventUpwards(hitRef.get(), *d, EventKind::PointerDown));
    Ref<SceneObject> click(FindEventReceiver(hitRef.get(), EventKind::PointerClick));
    // With no down handler, the click receiver counts as pressed and is sent the up event.
    if (!press) press = click;

    if (isTouch) {
        d->lastPress = s.touchLastPress;
        d->clickTime = s.touchClickTime;
        d->clickCount = s.touchClickCount;
    }
    float now = Time::unscaledTime();
    // Quick presses on the same object count 1, 2, 3; a slow one, another object or nothing starts
    // again at 1. lastPress comes from the previous Release.
    if (press && d->lastPress == press && now - d->clickTime < EventSystem::kDoubleClickSeconds) ++d->clickCount;
    else d->clickCount = 1;
    d->clickTime = now;
    if (isTouch) {
        s.touchClickTime = now;
        s.touchClickCount = d->clickCount;
    }
    d->pointerPress = press;
    d->rawPointerPress = hitRef;
    d->pointerClick = click;
    d->pointerDrag = Ref<SceneObject>(FindEventReceiver(hitRef.get(), EventKind::Drag));
    // Checked only after the record is filled in, because cancelling reads pointerPress to know
    // where the up goes.
    if (!pass.Alive()) return;
    if (d->pointerDrag) SendEvent(d->pointerDrag.get(), *d, EventKind::InitializePotentialDrag);
}

void Drag(Pass& pass, Pointer& p) {
    std::shared_ptr<PointerEventData> d = p.data;
    if (!p.down || !d->IsPointerMoving() || !d->pointerDrag) return;
    if (!p.dragOpen) {
        float threshold = static_cast<float>(EventSystem::dragThreshold());
        glm::vec2 moved = d->position - d->pressPosition;
        // Compares squares, which needs no root: with a threshold of 10, a move of (6, 8) gives 36
        // + 64 = 100, not below 100, so the drag begins.
        if (d->useDragThreshold && glm::dot(moved, moved) < threshold * threshold) return;
        // Set before begin drag is sent, so an end drag is owed even when its handler stops the
        // pass.
        p.dragOpen = true;
        SendEvent(d->pointerDrag.get(), *d, EventKind::BeginDrag);
        d->dragging = true;
        if (!pass.Alive()) return;
    }
    if (d->pointerPress && !(d->pointerPress == d->pointerDrag)) {
        // Dragging something else than what was pressed cancels the press.
        Ref<SceneObject> press = d->pointerPress;
        d->eligibleForClick = false;
        // Cleared so that Release does not send this object a second up.
        d->pointerPress = nullptr;
        d->rawPointerPress = nullptr;
        SendEvent(press.get(), *d, EventKind::PointerUp);
        if (!pass.Alive()) return;
    }
    // The frame that begins a drag also sends its first drag event; an earlier handler may have
    // destroyed the dragged object, hence the new test.
    if (d->pointerDrag) SendEvent(d->pointerDrag.get(), *d, EventKind::Drag);
}

// Up, click, drop, end drag; a cancelled release (or one the pass stops during) skips click and drop.
void Release(const Pass* pass, Pointer& p, SceneObject* hit, bool cancelled, bool isTouch, State& s) {
    std::shared_ptr<PointerEventData> d = p.data;
    Ref<SceneObject> hitRef(hit);
    bool wasDown = p.down;
    bool dragOpen = p.dragOpen;
    p.down = false;
    p.dragOpen = false;
    // With a null pass this is false, so CancelAll causes neither click nor drop.
    auto alive = [pass] { return pass && pass->Alive(); };

    if (wasDown && d->pointerPress) SendEvent(d->pointerPress.get(), *d, EventKind::PointerUp);
    // The release must resolve to the same click receiver as the press. Pressing a button's label
    // and releasing on its icon still clicks if both bubble up to the button.
    if (wasDown && !cancelled && alive() && d->eligibleForClick && d->pointerClick &&
        FindEventReceiver(hitRef.get(), EventKind::PointerClick) == d->pointerClick.get()) {
        SendEvent(d->pointerClick.get(), *d, EventKind::PointerClick);
    }
    if (dragOpen && !cancelled && alive()) SendEventUpwards(hitRef.get(), *d, EventKind::Drop);
    // Not tied to the pass being alive: a begun drag gets its end even when an earlier handler
    // stopped the pass.
    if (dragOpen && d->pointerDrag) SendEvent(d->pointerDrag.get(), *d, EventKind::EndDrag);

    if (wasDown) {
        // Drag may have cleared pointerPress; the click receiver then stands in.
        d->lastPress = d->pointerPress ? d->pointerPress : d->pointerClick;
        if (isTouch) s.touchLastPress = d->lastPress;
    }
    d->eligibleForClick = false;
    d->pointerPress = nullptr;
    d->rawPointerPress = nullptr;
    d->pointerClick = nullptr;
    d->pointerDrag = nullptr;
    d->dragging = false;
}

Pointer& PointerFor(State& s, int id) {
    Pointer& p = s.pointers[id];
    if (!p.data) {
        p.data = std::make_shared<PointerEventData>();
        p.data->pointerId = id;
    }
    return p;
}

void ProcessTouch(Pass& pass, const Touch& touch) {
    State& s = pass.s;
    bool pressed = touch.phase == TouchPhase::Began;
    bool cancelled = touch.phase == TouchPhase::Cancelled;
    bool released = cancelled || touch.phase == TouchPhase::Ended;
    Pointer& slot = PointerFor(s, touch.fingerId);
    Pointer p = slot;  // a copy: handlers may change the map
    std::shared_ptr<PointerEventData> d = p.data;
    d->Reset();
    d->button = PointerButton::Left;
    d->scrollDelta = glm::vec2(0.0f);
    d->delta = pressed ? glm::vec2(0.0f) : touch.deltaPosition;
    d->position = touch.position;

    auto store = [&] {
        auto it = s.pointers.find(touch.fingerId);
        // Writes the copy back only if the slot still holds the same record.
        if (it != s.pointers.end() && it->second.data == d) it->second = p;
    };
    SceneObject* hit = RaycastPointer(s, *d);
    Ref<SceneObject> hitRef(hit);
    if (!pass.Alive()) return store();
    Hover(&pass, *d, hitRef.get());
    if (!pass.Alive()) return store();
    if (pressed) {
        Press(pass, p, hitRef.get(), true);
        store();
        if (!pass.Alive()) return;
    }
    // The frame of the press does not drag; dragging starts with the next one at the earliest.
    if (!pressed) {
        Drag(pass, p);
        store();
        if (!pass.Alive()) return;
    }
    if (released) {
        Release(&pass, p, hitRef.get(), cancelled, true, s);
        store();
        if (pass.Alive()) Hover(&pass, *d, nullptr);
        // The record stays readable through GetPointerData until the next Process or a cancel
        // drops it.
        s.releasedTouches.push_back(touch.fingerId);
    }
}

void ProcessMouse(Pass& pass) {
    State& s = pass.s;
    static constexpr int kIds[3] = {PointerEventData::kMouseLeftId, PointerEventData::kMouseRightId,
                                    PointerEventData::kMouseMiddleId};
    glm::vec2 position(Input::mousePosition());
    glm::vec2 delta = Input::mouseDelta();

    // One raycast and one Hover, on the left button's record, serve all three buttons; separate
    // ones would send each enter and exit three times.
    Pointer& leftSlot = PointerFor(s, kIds[0]);
    std::shared_ptr<PointerEventData> left = leftSlot.data;
    left->Reset();
    left->position = position;
    left->delta = delta;
    left->scrollDelta = Input::mouseScrollDelta();
    left->button = PointerButton::Left;
    SceneObject* hit = RaycastPointer(s, *left);
    Ref<SceneObject> hitRef(hit);
    if (!pass.Alive()) return;
    Hover(&pass, *left, hitRef.get());
    if (!pass.Alive()) return;

    for (int b = 0; b < 3; ++b) {
        Pointer& slot = PointerFor(s, kIds[b]);
        Pointer p = slot;
        std::shared_ptr<PointerEventData> d = p.data;
        if (b > 0) {
            d->Reset();
            d->position = position;
            d->delta = delta;
            d->scrollDelta = glm::vec2(0.0f);
            d->button = static_cast<PointerButton>(b);
            d->pointerCurrentRaycast = left->pointerCurrentRaycast;
            d->pointerEnter = left->pointerEnter;
            d->hovered = left->hovered;
        }
        auto store = [&] {
            auto it = s.pointers.find(kIds[b]);
            if (it != s.pointers.end() && it->second.data == d) it->second = p;
        };
        bool down = Input::GetMouseButtonDown(b);
        bool up = Input::GetMouseButtonUp(b);
        if (down) Press(pass, p, hitRef.get(), false);
        else Drag(pass, p);
        store();
        if (!pass.Alive()) return;
        // Not an else: a click shorter than a frame can report down and up together and needs both
        // Press and Release.
        if (up) {
            Release(&pass, p, hitRef.get(), false, false, s);
            store();
            if (!pass.Alive()) return;
        }
    }
    if (left->IsScrolling() && hitRef) SendEventUpwards(hitRef.get(), *left, EventKind::Scroll);
}

// Every tracked pointer ends: up, end drag, exit. Then the selection is cleared.
void CancelAll(State& s) {
    s.cancelPending = false;
    std::map<int, Pointer> pointers;
    // Handlers called below find an empty map and cannot disturb this loop by changing it.
    pointers.swap(s.pointers);
    s.releasedTouches.clear();
    for (auto& [id, p] : pointers) {
        // The mouse ids are negative, so the sign tells touches from mouse buttons.
        Release(nullptr, p, nullptr, true, id >= 0, s);
        if (id == PointerEventData::kMouseRightId || id == PointerEventData::kMouseMiddleId) {
            // They share the left button's hover, which the left record ends.
            p.data->hovered.clear();
            p.data->pointerEnter = nullptr;
        } else {
            Hover(nullptr, *p.data, nullptr);
        }
    }
    if (s.selected) {
        EventData data;
        Select(s, nullptr, data);
    }
}

}  // namespace

EventSystem::EventSystem() : state_(std::make_shared<State>()) {}
EventSystem::~EventSystem() = default;

EventSystem* EventSystem::current() {
    auto& list = Enabled();
    // Drops dead and disabled systems first, so the last entry is the most recently enabled one
    // still in use.
    std::erase_if(list, [](const Ref<EventSystem>& r) { return !r || !r->isActiveAndEnabled(); });
    return list.empty() ? nullptr : list.back().get();
}

int EventSystem::dragThreshold() { return gDragThreshold; }
// At 0, any movement of a held pointer is enough to begin a drag.
void EventSystem::SetDragThreshold(int pixels) { gDragThreshold = pixels < 0 ? 0 : pixels; }

SceneObject* EventSystem::currentSelectedObject() const { return state_->selected.get(); }

void EventSystem::SetSelectedObject(SceneObject* object) {
    EventData data;
    SetSelectedObject(object, data);
}

void EventSystem::SetSelectedObject(SceneObject* object, EventData& data) {
    std::shared_ptr<State> s = state_;  // a handler may destroy this component
    Select(*s, object, data);
}

bool EventSystem::alreadySelecting() const { return state_->selecting; }

bool EventSystem::IsPointerOverSceneObject(int pointerId) const {
    auto it = state_->pointers.find(pointerId);
    return it != state_->pointers.end() && static_cast<bool>(it->second.data->pointerCurrentRaycast.object);
}

void EventSystem::RaycastAll(const PointerEventData& data, std::vector<RaycastResult>& out) const {
    RaycastAllInto(data, out);
}

std::shared_ptr<PointerEventData> EventSystem::GetPointerData(int pointerId) const {
    auto it = state_->pointers.find(pointerId);
    return it == state_->pointers.end() ? nullptr : it->second.data;
}

void EventSystem::OnEnable() {
    auto& list = Enabled();
    // Taking itself out first keeps the entry unique and makes re-enabling move it to the end,
    // where current() looks.
    std::erase_if(list, [this](const Ref<EventSystem>& r) { return !r || r.get() == this; });
    list.emplace_back(this);
}

void EventSystem::OnDisable() {
    std::erase_if(Enabled(), [this](const Ref<EventSystem>& r) { return !r || r.get() == this; });
    std::shared_ptr<State> s = state_;
    if (s->processing) s->cancelPending = true;  // the pass stops, then cancels
    else CancelAll(*s);
}

void EventSystem::Process() {
    std::shared_ptr<State> s = state_;  // outlives this component if a handler destroys it
    if (s->processing) return;
    s->processing = true;
    Pass pass{*s, Ref<EventSystem>(this)};
    {
        // Ends before CancelAll below, and runs on an exception too; a flag left set would make
        // later calls return at once.
        struct Done {
            State& s;
            ~Done() { s.processing = false; }
        } done{*s};

        for (int id : s->releasedTouches) s->pointers.erase(id);
        s->releasedTouches.clear();

        if (SceneObject* selected = s->selected.get()) {
            EventData data;
            SendEvent(selected, data, EventKind::UpdateSelected);
        }
        if (pass.Alive()) {
            std::vector<Touch> touches = detail::PointerTouches();
            for (const Touch& t : touches) {
                ProcessTouch(pass, t);
                if (!pass.Alive()) break;
            }
            // Any touch keeps the mouse out for the frame, leaving the mouse records as they were.
            if (touches.empty() && pass.Alive() && Input::mousePresent()) ProcessMouse(pass);
        }
    }
    if (s->cancelPending) CancelAll(*s);
}

namespace detail {

void RunInputStep() {
    // Sampling goes first and happens even without an event system, so Process works on fresh
    // input.
    SampleInput();
    EventSystem* es = EventSystem::current();
    if (!es) return;
    try {
        es->Process();
    } catch (const std::exception& e) {
        Debug::LogException(e.what(), std::string(e.what()) + "\n  in the event system's frame");
    }
}

void ResetRaycasters();  // raycaster.cpp

void ResetEventSystems() {
    // The threshold and the list are shared by all event systems and would otherwise outlast the
    // reset.
    gDragThreshold = EventSystem::kDefaultDragThreshold;
    Enabled().clear();
    ResetRaycasters();
}

}  // namespace detail

}  // namespace engine
