// Touch and mouse polling, and the input source that feeds it.
//
//   auto source = std::make_shared<engine::ScriptedInputSource>();
//   engine::Input::SetSource(source);
//   source->Press(0, {100, 200});        // finger 0 goes down
//   engine::Engine::Tick(1.0f / 30);     // sampled at the start of the frame: touch 0 is Began
//   engine::Input::touchCount();         // 1
//   source->Move(0, {120, 200});
//   engine::Engine::Tick(1.0f / 30);     // Moved, deltaPosition (20, 0)
//   source->Release(0);
//   engine::Engine::Tick(1.0f / 30);     // Ended: still counted in this frame, gone in the next
//
// Frame semantics. The source records what happens between frames; the engine samples it once, at
// the start of each frame (before any fixed step, Start or Update, and before the event system
// dispatches pointer events), and every reading below stays the same for the whole frame.
//   - A finger that went down is Began; one that moved is Moved (deltaPosition = the movement since
//     the last frame); one that did not is Stationary; one that lifted is Ended and one the platform
//     took away is Cancelled. Ended and Cancelled touches are still in this frame's list (and in
//     touchCount) and are gone in the next.
//   - A finger or button changes state at most once per frame: a press and a release recorded
//     between two frames are a press in one frame and a release in the next, never lost. Sampling
//     stops at the first event that would change a finger or a button a second time; it and
//     everything after it wait for the next frame (so the order of events is kept).
//   - Moves between two samples merge: a finger pressed and moved before a sample is Began at its
//     last position.
//   - The touch list is in the order the fingers went down (earliest first). Finger ids are the
//     source's; a press for a finger that is already down counts as a move, a move or release of a
//     finger that is not down is ignored, and events with a coordinate that is not finite are
//     dropped.
//   - Multi-touch off: a finger that goes down while another is down is ignored for its whole life.
//   - tapCount: a touch that begins within kMultiTapSeconds (real time) of the end of the previous
//     touch and within kMultiTapPixels of where it ended counts one more than it; otherwise 1.
//   - Mouse: buttons 0 (left), 1 (right), 2 (middle): held, went down this frame, went up this frame;
//     the position (pixels from the screen's lower-left corner), the scroll delta of this frame, and
//     the axes "Mouse X" and "Mouse Y" (this frame's movement in pixels x 0.1) and
//     "Mouse ScrollWheel" (this frame's vertical scroll x 0.1).
//   - A device without a touch screen (touchSupported false) reports the left mouse button as one
//     touch with finger id -1 (the event system's id of the left mouse pointer): Began on the frame
//     it goes down, Moved or Stationary while held, Ended on the frame it goes up. The game's rules
//     that count fingers (exactly one finger for a click) then hold for mouse clicks on a desktop as
//     for taps on a phone. Finger events from a source without touch are ignored. A device with a
//     touch screen reports only real fingers; its mouse (if any) presses no touch.
//   - Replacing the source cancels the fingers that were down and releases the held buttons in the
//     next frame.
// Main thread only.
#pragma once

#include <glm/glm.hpp>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace engine {

enum class TouchPhase : int { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Cancelled = 4 };

struct Touch {
    int fingerId = 0;
    glm::vec2 position{0.0f};       // pixels from the screen's lower-left corner
    glm::vec2 deltaPosition{0.0f};  // movement since the last frame
    TouchPhase phase = TouchPhase::Began;
    int tapCount = 1;
};

// One thing that happened on the device. Fingers are identified by `id` (the source's finger id),
// mouse buttons by `id` 0, 1 or 2; `value` is a position for finger events and MouseMove, the scroll
// amount for MouseScroll, unused for the buttons.
struct InputEvent {
    enum class Kind : uint8_t {
        FingerDown,
        FingerMove,
        FingerUp,      // `value` is where it lifted
        FingerCancel,  // `value` unused: it ends where it was
        MouseMove,
        MouseButtonDown,
        MouseButtonUp,
        MouseScroll,
    };
    Kind kind = Kind::MouseMove;
    int id = 0;
    glm::vec2 value{0.0f};
};

// What the platform (a window, a device, a test) delivers. Called on the main thread; a source fed
// by another thread locks its own queue.
class InputSource {
public:
    virtual ~InputSource() = default;
    virtual bool touchSupported() const = 0;
    virtual bool mousePresent() const = 0;
    // Appends the events that arrived since the last call, oldest first.
    virtual void TakeEvents(std::vector<InputEvent>& out) = 0;
};

// A source that tests and tools script between frames. By default it is a device with a touch
// screen and no mouse; the first mouse call makes the mouse present.
class ScriptedInputSource : public InputSource {
public:
    bool touchSupported() const override { return touchSupported_; }
    bool mousePresent() const override { return mousePresent_; }
    void TakeEvents(std::vector<InputEvent>& out) override;

    void SetTouchSupported(bool supported) { touchSupported_ = supported; }
    void SetMousePresent(bool present) { mousePresent_ = present; }

    void Press(int fingerId, const glm::vec2& position);
    void Move(int fingerId, const glm::vec2& position);
    // Lifts where the finger last was, or at `position`.
    void Release(int fingerId);
    void Release(int fingerId, const glm::vec2& position);
    void Cancel(int fingerId);
    // Press then release at one point: a press in one frame, the release in the next.
    void Tap(int fingerId, const glm::vec2& position);

    void MouseMove(const glm::vec2& position);
    void MouseDown(int button = 0);
    void MouseUp(int button = 0);
    void MouseClick(const glm::vec2& position, int button = 0);
    void MouseScroll(const glm::vec2& delta);

    // Appends any event (for sources built on this one).
    void Post(const InputEvent& event) { events_.push_back(event); }

private:
    glm::vec2 LastPosition(int fingerId) const;

    std::vector<InputEvent> events_;
    bool touchSupported_ = true;
    bool mousePresent_ = false;
};

class Input {
public:
    static constexpr float kMultiTapSeconds = 0.5f;
    static constexpr float kMultiTapPixels = 40.0f;
    // The id a mouse-simulated touch carries (the event system's left mouse pointer).
    static constexpr int kMouseTouchId = -1;

    // This frame's touches, Ended and Cancelled ones included.
    static int touchCount();
    // 0-based, in the order the fingers went down; std::out_of_range outside 0..touchCount()-1.
    static const Touch& GetTouch(int index);
    static const std::vector<Touch>& touches();

    static bool touchSupported();
    static bool mousePresent();
    // Default on. Turning it off affects fingers that go down afterwards.
    static bool multiTouchEnabled();
    static void SetMultiTouchEnabled(bool enabled);

    // Buttons 0 (left), 1 (right), 2 (middle); std::invalid_argument for any other.
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    // z is 0.
    static glm::vec3 mousePosition();
    // This frame's movement of the mouse, in pixels.
    static glm::vec2 mouseDelta();
    static glm::vec2 mouseScrollDelta();
    // "Mouse X", "Mouse Y", "Mouse ScrollWheel"; std::invalid_argument for any other name.
    static float GetAxis(std::string_view axisName);

    // The source sampled at the start of each frame; null restores a fresh ScriptedInputSource.
    static void SetSource(std::shared_ptr<InputSource> source);
    static const std::shared_ptr<InputSource>& source();
};

namespace detail {
// The frame's input step, run by Engine::Tick after the platform polls and before the fixed steps:
// samples the source, then lets the current event system dispatch this frame's pointer events.
void RunInputStep();
// Samples the source only (the first half of RunInputStep).
void SampleInput();
// Real fingers of this frame for the event system: empty when the touches are mouse-simulated.
const std::vector<Touch>& PointerTouches();
// Back to start-up: a fresh scripted source, no touches, no buttons, multi-touch on, the event
// systems' shared settings at their defaults. For engine::ResetForTests.
void ResetInput();
}  // namespace detail

}  // namespace engine
