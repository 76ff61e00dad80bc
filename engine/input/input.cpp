/*
 * Turns the queued events of an input source into one consistent input state per frame.
 * SampleInput clears the last frame's changes, takes new events from the source and applies them
 * in order until one would change the same finger or button twice; that event and those behind it
 * wait for a later frame. The polling functions of Input and PointerTouches then read the shared
 * state without changing it, so SampleInput has to run before they can see a frame's input.
 * ScriptedInputSource supplies events queued by code and is the source used when no other is set.
 */
#include "engine/input/input.h"

#include "engine/application.h"
#include "engine/math.h"
#include "engine/text/utf.h"
#include "engine/time.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace engine {

namespace {

constexpr int kMouseButtons = 3;
// Events waiting for a later frame (a source that floods presses and releases of one finger moves
// one change per frame). Beyond this the newest are dropped, with one warning per flood.
constexpr size_t kMaxPendingEvents = 4096;

// `held` lasts across frames, while `down`, `up` and `changed` are cleared at the start of each
// sample.
struct ButtonState {
    bool held = false;
    bool down = false;
    bool up = false;
    bool changed = false;  // went down or up this frame
};

struct InputState {
    std::shared_ptr<InputSource> source = std::make_shared<ScriptedInputSource>();
    // Set by SetSource and consumed by the next sample, so fingers and buttons left down are ended
    // as part of a frame rather than in the middle of one.
    bool sourceReplaced = false;
    // In arrival order; after a sample, the first entry is the event that could not be applied
    // yet.
    std::vector<InputEvent> pending;
    std::vector<InputEvent> incoming;
    bool floodWarned = false;

    std::vector<Touch> fingers;  // the source's real fingers this frame
    std::vector<int> ignored;    // fingers that went down while multi-touch was off and another was down
    std::vector<Touch> touches;  // what polling reports: the fingers, or the mouse-simulated touch
    bool simulated = false;
    bool touchSupported = true;
    bool mousePresent = false;
    bool multiTouch = true;

    ButtonState buttons[kMouseButtons];
    glm::vec2 mousePosition{0.0f};
    glm::vec2 mouseDelta{0.0f};
    glm::vec2 scroll{0.0f};
    // The simulated touch is rebuilt every frame, so the tap count found at its press is kept here
    // until its release.
    int simulatedTapCount = 1;

    // The end of the latest tap, shared by all fingers and the simulated touch. A cancelled touch
    // does not update it.
    bool haveLastEnd = false;
    float lastEndTime = 0.0f;
    glm::vec2 lastEndPosition{0.0f};
    int lastTapCount = 0;
};

// Allocated once and not freed, so code that runs during static destruction can still read the
// state.
InputState& State() {
    static auto* state = new InputState;
    return *state;
}

const std::vector<Touch>& NoTouches() {
    static const std::vector<Touch> none;
    return none;
}

bool Ended(const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Cancelled; }

// The pointer goes into the vector, so adding or erasing a finger invalidates it.
Touch* FindFinger(InputState& s, int id) {
    for (Touch& t : s.fingers) {
        if (t.fingerId == id) return &t;
    }
    return nullptr;
}

bool IsIgnored(const InputState& s, int id) {
    return std::find(s.ignored.begin(), s.ignored.end(), id) != s.ignored.end();
}

// The tap count for a press at this position. With a last tap that ended with count 1, a press
// within both the time and the distance limit gets 2, and the next such press 3; otherwise
// counting restarts at 1. The finger id plays no part.
int TapCountAt(const InputState& s, const glm::vec2& position) {
    if (!s.haveLastEnd) return 1;
    float since = Time::unscaledTime() - s.lastEndTime;
    if (since >= 0.0f && since <= Input::kMultiTapSeconds &&
        glm::distance(position, s.lastEndPosition) <= Input::kMultiTapPixels) {
        return s.lastTapCount + 1;
    }
    return 1;
}

void RememberTapEnd(InputState& s, const glm::vec2& position, int tapCount) {
    s.haveLastEnd = true;
    s.lastEndTime = Time::unscaledTime();
    s.lastEndPosition = position;
    s.lastTapCount = tapCount;
}

// Applies one event to this frame's state. False: the event would change a finger or a button a
// second time this frame, so it (and everything after it) waits for the next frame.
bool Apply(InputState& s, const InputEvent& e) {
    using Kind = InputEvent::Kind;
    switch (e.kind) {
        case Kind::FingerDown: {
            // Returning true consumes the event even when it is dropped. Returning false here
            // would hold up the whole queue for good.
            if (!s.touchSupported || !Finite(e.value)) return true;
            if (Touch* t = FindFinger(s, e.id)) {
                if (Ended(*t)) return false;  // lifted this frame: down again in the next
                // A second down for a finger already down counts as a move. In its press frame the
                // finger keeps the phase Began and a zero delta, and just its position changes.
                if (t->phase != TouchPhase::Began) {
                    t->deltaPosition += e.value - t->position;
                    t->phase = TouchPhase::Moved;
                }
                t->position = e.value;
                return true;
            }
            if (IsIgnored(s, e.id)) return true;
            if (!s.multiTouch) {
                // A finger that lifted this frame no longer counts, so with multi-touch off
                // another may go down in the same frame.
                bool another = std::any_of(s.fingers.begin(), s.fingers.end(), [](const Touch& t) { return !Ended(t); });
                if (another) {
                    // The finger stays ignored until its own lift or cancel, even if the first
                    // finger lifts earlier; otherwise it would turn into a touch halfway through
                    // its contact.
                    s.ignored.push_back(e.id);
                    return true;
                }
            }
            Touch t;
            t.fingerId = e.id;
            t.position = e.value;
            t.phase = TouchPhase::Began;
            t.tapCount = TapCountAt(s, e.value);
            s.fingers.push_back(t);
            return true;
        }
        case Kind::FingerMove: {
            if (!Finite(e.value)) return true;
            Touch* t = FindFinger(s, e.id);
            if (!t || Ended(*t)) return true;
            // Moves within a frame add up: from (10, 10), moves to (13, 10) and (15, 10) give the
            // delta (5, 0). A finger in its press frame stays Began, so the press is not hidden by
            // the move.
            if (t->phase != TouchPhase::Began) {
                t->deltaPosition += e.value - t->position;
                t->phase = TouchPhase::Moved;
            }
            t->position = e.value;
            return true;
        }
        case Kind::FingerUp:
        case Kind::FingerCancel: {
            bool cancel = e.kind == Kind::FingerCancel;
            // A cancel's position is not used, so it is not checked.
            if (!cancel && !Finite(e.value)) return true;
            if (IsIgnored(s, e.id)) {
                std::erase(s.ignored, e.id);
                return true;
            }
            Touch* t = FindFinger(s, e.id);
            if (!t || Ended(*t)) return true;
            // Down and up queued together take two frames: Began in the first, Ended in the
            // second. Applying both at once would lose the press for code that polls.
            if (t->phase == TouchPhase::Began) return false;  // went down this frame: lifts in the next
            if (!cancel) {
                t->deltaPosition += e.value - t->position;
                t->position = e.value;
                RememberTapEnd(s, t->position, t->tapCount);
            }
            t->phase = cancel ? TouchPhase::Cancelled : TouchPhase::Ended;
            return true;
        }
        case Kind::MouseMove:
            if (!Finite(e.value)) return true;
            s.mouseDelta += e.value - s.mousePosition;
            s.mousePosition = e.value;
            return true;
        case Kind::MouseButtonDown:
        case Kind::MouseButtonUp: {
            if (e.id < 0 || e.id >= kMouseButtons) return true;
            ButtonState& b = s.buttons[e.id];
            bool press = e.kind == Kind::MouseButtonDown;
            // Tested before `changed`, so a repeated press or release is consumed at once and does
            // not hold up the queue.
            if (b.held == press) return true;  // already in that state
            if (b.changed) return false;
            b.changed = true;
            b.held = press;
            (press ? b.down : b.up) = true;
            return true;
        }
        case Kind::MouseScroll:
            if (Finite(e.value)) s.scroll += e.value;
            return true;
    }
    return true;
}

// The left button as a touch, for a device without a touch screen.
void SimulateTouch(InputState& s) {
    const ButtonState& left = s.buttons[0];
    // In the release frame `held` is already false, so `up` is needed for the Ended touch to be
    // reported.
    if (!left.held && !left.up) return;
    Touch t;
    t.fingerId = Input::kMouseTouchId;
    t.position = s.mousePosition;
    if (left.down) {
        t.phase = TouchPhase::Began;
        s.simulatedTapCount = TapCountAt(s, s.mousePosition);
    } else {
        t.deltaPosition = s.mouseDelta;
        if (left.up) t.phase = TouchPhase::Ended;
        else t.phase = s.mouseDelta != glm::vec2(0.0f) ? TouchPhase::Moved : TouchPhase::Stationary;
    }
    t.tapCount = s.simulatedTapCount;
    if (left.up) RememberTapEnd(s, t.position, t.tapCount);
    s.touches.push_back(t);
}

// Throws before the number is used as an index, whereas Apply silently drops events for buttons
// outside the range.
int CheckedButton(int button) {
    if (button < 0 || button >= kMouseButtons)
        throw std::invalid_argument("Invalid mouse button " + std::to_string(button) + " (0 left, 1 right, 2 middle)");
    return button;
}

}  // namespace

// ---- ScriptedInputSource ----

void ScriptedInputSource::TakeEvents(std::vector<InputEvent>& out) {
    // Appends to `out` and empties the queue, so each event is handed over once.
    out.insert(out.end(), events_.begin(), events_.end());
    events_.clear();
}

glm::vec2 ScriptedInputSource::LastPosition(int fingerId) const {
    using Kind = InputEvent::Kind;
    for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
        // Mouse events use the same id field for a button number or 0, so the kind has to be
        // checked too. A cancel carries no position and is passed over.
        if (it->id == fingerId && (it->kind == Kind::FingerDown || it->kind == Kind::FingerMove || it->kind == Kind::FingerUp))
            return it->value;
    }
    for (const Touch& t : Input::touches()) {
        if (t.fingerId == fingerId) return t.position;
    }
    for (const Touch& t : detail::PointerTouches()) {
        if (t.fingerId == fingerId) return t.position;
    }
    return glm::vec2(0.0f);
}

void ScriptedInputSource::Press(int fingerId, const glm::vec2& position) {
    Post({InputEvent::Kind::FingerDown, fingerId, position});
}
void ScriptedInputSource::Move(int fingerId, const glm::vec2& position) {
    Post({InputEvent::Kind::FingerMove, fingerId, position});
}
// Lifts the finger where it was last put: after Move(1, (30, 40)), Release(1) lifts at (30, 40)
// and adds no movement of its own.
void ScriptedInputSource::Release(int fingerId) { Release(fingerId, LastPosition(fingerId)); }
void ScriptedInputSource::Release(int fingerId, const glm::vec2& position) {
    Post({InputEvent::Kind::FingerUp, fingerId, position});
}
void ScriptedInputSource::Cancel(int fingerId) { Post({InputEvent::Kind::FingerCancel, fingerId, {}}); }
// Both events are queued at once but spread over two frames. Two taps of one finger queued
// together take four: down, up, down, up, because a finger that lifted cannot go down again in the
// same frame.
void ScriptedInputSource::Tap(int fingerId, const glm::vec2& position) {
    Press(fingerId, position);
    Release(fingerId, position);
}

void ScriptedInputSource::MouseMove(const glm::vec2& position) {
    mousePresent_ = true;
    Post({InputEvent::Kind::MouseMove, 0, position});
}
void ScriptedInputSource::MouseDown(int button) {
    mousePresent_ = true;
    Post({InputEvent::Kind::MouseButtonDown, button, {}});
}
void ScriptedInputSource::MouseUp(int button) {
    mousePresent_ = true;
    Post({InputEvent::Kind::MouseButtonUp, button, {}});
}
// The move and the press can land in one frame; the release then waits for the next.
void ScriptedInputSource::MouseClick(const glm::vec2& position, int button) {
    MouseMove(position);
    MouseDown(button);
    MouseUp(button);
}
void ScriptedInputSource::MouseScroll(const glm::vec2& delta) {
    mousePresent_ = true;
    Post({InputEvent::Kind::MouseScroll, 0, delta});
}

// ---- Input ----

int Input::touchCount() { return static_cast<int>(State().touches.size()); }

// The index is a place in this frame's list, not a finger id. The reference points into a list
// that the next sample rebuilds, so copy the touch to keep it.
const Touch& Input::GetTouch(int index) {
    auto& touches = State().touches;
    if (index < 0 || static_cast<size_t>(index) >= touches.size())
        throw std::out_of_range("GetTouch: index " + std::to_string(index) + " out of range (touchCount " +
                                std::to_string(touches.size()) + ")");
    return touches[static_cast<size_t>(index)];
}

const std::vector<Touch>& Input::touches() { return State().touches; }

bool Input::touchSupported() { return State().touchSupported; }
bool Input::mousePresent() { return State().mousePresent; }
bool Input::multiTouchEnabled() { return State().multiTouch; }
// Checked when a finger goes down, so fingers already down carry on after it is switched off.
void Input::SetMultiTouchEnabled(bool enabled) { State().multiTouch = enabled; }

bool Input::GetMouseButton(int button) { return State().buttons[CheckedButton(button)].held; }
bool Input::GetMouseButtonDown(int button) { return State().buttons[CheckedButton(button)].down; }
bool Input::GetMouseButtonUp(int button) { return State().buttons[CheckedButton(button)].up; }
glm::vec3 Input::mousePosition() { return glm::vec3(State().mousePosition, 0.0f); }
glm::vec2 Input::mouseDelta() { return State().mouseDelta; }
glm::vec2 Input::mouseScrollDelta() { return State().scroll; }

// Scales the frame's movement by 0.1: a horizontal mouse delta of 25 gives 2.5. The wheel axis
// uses the vertical scroll alone, and an unknown name throws.
float Input::GetAxis(std::string_view axisName) {
    const InputState& s = State();
    if (axisName == "Mouse X") return s.mouseDelta.x * 0.1f;
    if (axisName == "Mouse Y") return s.mouseDelta.y * 0.1f;
    if (axisName == "Mouse ScrollWheel") return s.scroll.y * 0.1f;
    throw std::invalid_argument("Input axis \"" + text::ToUtf8(text::ToUtf16(axisName)) +
                                "\" is not set up (\"Mouse X\", \"Mouse Y\", \"Mouse ScrollWheel\")");
}

void Input::SetSource(std::shared_ptr<InputSource> source) {
    InputState& s = State();
    if (!source) source = std::make_shared<ScriptedInputSource>();
    // Setting the current source again changes nothing, so no touch is cancelled and no waiting
    // event is lost.
    if (source == s.source) return;
    s.source = std::move(source);
    // Waiting events came from the old source and must not be applied as if the new one had sent
    // them.
    s.pending.clear();
    s.sourceReplaced = true;
}

// Refers to the stored pointer itself, which SetSource and ResetInput replace; copy it to hold on
// to a source.
const std::shared_ptr<InputSource>& Input::source() { return State().source; }

namespace detail {

void SampleInput() {
    InputState& s = State();
    // Last frame's ended touches go; the others stand still until an event moves them.
    std::erase_if(s.fingers, Ended);
    for (Touch& t : s.fingers) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = glm::vec2(0.0f);
    }
    for (ButtonState& b : s.buttons) b.down = b.up = b.changed = false;
    s.mouseDelta = glm::vec2(0.0f);
    s.scroll = glm::vec2(0.0f);

    // Runs after the reset above, which would turn Cancelled back into Stationary, and before new
    // events are applied, so a press from the new source with the same finger id or button waits
    // for the next frame.
    if (s.sourceReplaced) {
        s.sourceReplaced = false;
        for (Touch& t : s.fingers) t.phase = TouchPhase::Cancelled;
        s.ignored.clear();
        for (ButtonState& b : s.buttons) {
            if (b.held) {
                b.held = false;
                b.up = b.changed = true;
            }
        }
    }

    s.touchSupported = s.source->touchSupported();
    s.mousePresent = s.source->mousePresent();
    s.incoming.clear();
    s.source->TakeEvents(s.incoming);
    // With 4000 events waiting and 200 arriving there is room for 96, and the last 104 are
    // dropped. The comparison keeps the unsigned subtraction from wrapping.
    size_t room = kMaxPendingEvents > s.pending.size() ? kMaxPendingEvents - s.pending.size() : 0;
    if (s.incoming.size() > room) {
        if (!s.floodWarned) {
            Debug::LogWarning("Input: more than " + std::to_string(kMaxPendingEvents) +
                              " input events wait for later frames; the newest are dropped");
            s.floodWarned = true;
        }
        s.incoming.resize(room);
    } else if (s.pending.empty()) {
        // The warning is armed again once a sample starts with nothing left waiting, which is when
        // a flood counts as over.
        s.floodWarned = false;
    }
    s.pending.insert(s.pending.end(), s.incoming.begin(), s.incoming.end());

    // Stops at the first refused event and removes those before it, which keeps the order across
    // fingers and buttons. For down 1, up 1, down 2, the first is applied now; down 2 waits behind
    // up 1, and both follow in the next frame.
    size_t used = 0;
    while (used < s.pending.size() && Apply(s, s.pending[used])) ++used;
    s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(used));

    s.touches.clear();
    s.simulated = !s.touchSupported;
    if (s.simulated) {
        // Fingers reported by a source without touch were never taken; any left from an earlier
        // source are gone with it.
        s.fingers.clear();
        SimulateTouch(s);
    } else {
        s.touches = s.fingers;
    }
}

// Leaves out the simulated touch, so a caller that also reads the mouse does not meet one press
// twice.
const std::vector<Touch>& PointerTouches() {
    const InputState& s = State();
    return s.simulated ? NoTouches() : s.fingers;
}

void ResetEventSystems();  // event_system.cpp

// Starts over with a new scripted source and default settings. Touches and held buttons vanish
// without a Cancelled phase or an `up`.
void ResetInput() {
    InputState& s = State();
    s = InputState{};
    ResetEventSystems();
}

}  // namespace detail

}  // namespace engine
