// Touch and mouse polling: what one frame reports after the scripted source recorded some events.
#include "input_fixture.h"

#include <cmath>
#include <limits>

namespace {

using engine::Input;
using engine::ScriptedInputSource;
using input_test::InputTest;

// A value outside the five phases falls through the switch to "?", so it shows up as a mismatch in
// the compared text.
const char* PhaseName(engine::TouchPhase p) {
    switch (p) {
        case engine::TouchPhase::Began: return "Began";
        case engine::TouchPhase::Moved: return "Moved";
        case engine::TouchPhase::Stationary: return "Stationary";
        case engine::TouchPhase::Ended: return "Ended";
        case engine::TouchPhase::Cancelled: return "Cancelled";
    }
    return "?";
}

// "id Phase x,y [+dx,dy] [tN]" per touch, in list order.
std::string Touches() {
    // The movement is left out when it is zero and the tap count when it is 1. An expected text
    // without them therefore also checks that the touch did not move and is a first tap.
    std::ostringstream out;
    for (int i = 0; i < Input::touchCount(); ++i) {
        const engine::Touch& t = Input::GetTouch(i);
        if (i) out << " | ";
        out << t.fingerId << " " << PhaseName(t.phase) << " " << t.position.x << "," << t.position.y;
        if (t.deltaPosition != glm::vec2(0.0f)) out << " +" << t.deltaPosition.x << "," << t.deltaPosition.y;
        if (t.tapCount != 1) out << " t" << t.tapCount;
    }
    return out.str();
}

// One frame of a case: the script records its events, the engine ticks once, and the text of
// Touches() is compared.
struct Step {
    std::function<void(ScriptedInputSource&)> script;  // recorded before the frame
    const char* touches;                               // what the frame reports
};
struct FrameCase {
    const char* name;
    std::vector<Step> steps;
};

class InputPolling : public InputTest {};

TEST_F(InputPolling, TouchFramesFromScriptedEvents) {
    // A frame with no new events, which still has an effect: a held touch turns Stationary, an
    // ended one leaves the list, and a deferred event gets its turn.
    auto none = [](ScriptedInputSource&) {};
    // Several moves in one frame merge into one report. In the first case the finger goes from
    // 10,20 over 15,20 to 18,24 and reports one Moved with the whole distance, +8,4. A second
    // phase change of the same finger has to wait for the next frame, which is why a tap recorded
    // at once needs two frames.
    std::vector<FrameCase> cases = {
        {"press, hold, move, release",
         {{[](auto& s) { s.Press(0, {10, 20}); }, "0 Began 10,20"},
          {none, "0 Stationary 10,20"},
          {[](auto& s) { s.Move(0, {15, 20}); s.Move(0, {18, 24}); }, "0 Moved 18,24 +8,4"},
          {[](auto& s) { s.Release(0); }, "0 Ended 18,24"},
          {none, ""}}},
        {"press and release between two frames take two frames",
         {{[](auto& s) { s.Tap(3, {5, 5}); }, "3 Began 5,5"}, {none, "3 Ended 5,5"}, {none, ""}}},
        {"a press moved before the sample begins at its last position",
         {{[](auto& s) { s.Press(0, {1, 1}); s.Move(0, {9, 9}); }, "0 Began 9,9"}}},
        {"a release at another point moves there as it ends",
         {{[](auto& s) { s.Press(0, {1, 1}); }, "0 Began 1,1"},
          {[](auto& s) { s.Release(0, {4, 1}); }, "0 Ended 4,1 +3,0"}}},
        {"fingers are listed in the order they went down; an ended one counts in its frame",
         {{[](auto& s) { s.Press(7, {1, 1}); }, "7 Began 1,1"},
          {[](auto& s) { s.Press(2, {2, 2}); }, "7 Stationary 1,1 | 2 Began 2,2"},
          {[](auto& s) { s.Release(7); s.Move(2, {3, 2}); }, "7 Ended 1,1 | 2 Moved 3,2 +1,0"},
          {none, "2 Stationary 3,2"}}},
        {"events keep their order: what follows a deferred event waits with it",
         {{[](auto& s) { s.Press(0, {1, 1}); s.Release(0); s.Press(1, {200, 2}); }, "0 Began 1,1"},
          {none, "0 Ended 1,1 | 1 Began 200,2"},
          {none, "1 Stationary 200,2"}}},
        {"a finger lifted and pressed again between frames",
         {{[](auto& s) { s.Press(0, {1, 1}); }, "0 Began 1,1"},
          {[](auto& s) { s.Release(0); s.Press(0, {50, 50}); }, "0 Ended 1,1"},
          {none, "0 Began 50,50"}}},
        {"cancel",
         {{[](auto& s) { s.Press(0, {1, 1}); }, "0 Began 1,1"},
          {[](auto& s) { s.Cancel(0); }, "0 Cancelled 1,1"},
          {none, ""}}},
        {"a press of a finger that is down moves it; strays and non-finite points are ignored",
         {{[](auto& s) { s.Press(0, {1, 1}); }, "0 Began 1,1"},
          {[](auto& s) {
               // Finger 0 is already down at 1,1, so this press counts as a move to 3,1 and gives
               // the +2,0 of the expected text.
               s.Press(0, {3, 1});
               // Fingers 5 and 6 were never pressed, so neither the move nor the release may
               // create a touch.
               s.Move(5, {9, 9});
               s.Release(6, {9, 9});
               // A NaN coordinate has to leave finger 0 at 3,1. If it were taken, the position and
               // the movement would both print as nan.
               s.Move(0, {std::numeric_limits<float>::quiet_NaN(), 1});
               s.Press(8, {std::numeric_limits<float>::infinity(), 0});
           },
           "0 Moved 3,1 +2,0"}}},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Restart replaces the source, so the steps below must reach it through the member. A
        // pointer taken before this call would feed a source the engine no longer reads.
        Restart();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            // The script has to run before the tick, because the events are picked up during the
            // frame.
            c.steps[i].script(*source);
            Frame();
            EXPECT_EQ(Touches(), c.steps[i].touches) << "frame " << i + 1;
        }
    }
}

TEST_F(InputPolling, MultiTouchOffIgnoresLaterFingersForTheirWholeLife) {
    // Set while nothing is down, so finger 0 is the one that counts and a finger that joins it is
    // ignored.
    Input::SetMultiTouchEnabled(false);
    source->Press(0, {1, 1});
    Frame();
    source->Press(1, {2, 2});
    Frame();
    EXPECT_EQ(Touches(), "0 Stationary 1,1");
    // Finger 1 is still held when finger 0 lifts. It does not take over as the counted touch, and
    // its moves stay unreported here and in the next frame.
    source->Release(0);
    source->Move(1, {3, 3});
    Frame();
    EXPECT_EQ(Touches(), "0 Ended 1,1");
    source->Move(1, {4, 4});
    Frame();
    EXPECT_EQ(Touches(), "");  // finger 1 is still down, and still ignored
    source->Release(1);
    // The release belongs to an ignored touch and takes no frame of its own, so the press begins
    // at once. A counted finger would need one frame for the end and another for the new press.
    // The point is far from 1,1, so the tap count stays 1 and no "t2" is printed.
    source->Press(1, {500, 5});  // a new press of that finger counts again
    Frame();
    EXPECT_EQ(Touches(), "1 Began 500,5");
    // One touch is listed, so 0 is the valid index and both neighbours must throw.
    EXPECT_THROW(Input::GetTouch(1), std::out_of_range);
    EXPECT_THROW(Input::GetTouch(-1), std::out_of_range);
}

// The cases lie on both sides of the two limits: 10 pixels apart still counts as the same place
// and 45 does not, a wait of 0.2 seconds is soon enough and 0.7 is not.
TEST_F(InputPolling, TapCountNeedsANearbyTouchSoonAfterTheLastOne) {
    struct Case {
        const char* name;
        float wait;  // seconds of real time between the two taps
        glm::vec2 second;
        int tapCount;
    };
    std::vector<Case> cases = {
        {"quick and close", 0.2f, {110, 100}, 2},
        {"too far", 0.2f, {100, 145}, 1},
        {"too late", 0.7f, {100, 100}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        // Tap records a press and a release together. They need a frame each, so the wait starts
        // after the second short frame.
        source->Tap(0, {100, 100});
        Frame(0.01f);
        Frame(0.01f);  // ends
        Frame(c.wait);
        // The second tap uses another finger id than the first, so the count depends on place and
        // time and not on the id.
        source->Press(1, c.second);
        Frame(0.01f);
        // Stops the test here when no touch is listed, since GetTouch(0) would then throw.
        ASSERT_EQ(Input::touchCount(), 1);
        EXPECT_EQ(Input::GetTouch(0).tapCount, c.tapCount);
    }
    // A third quick tap counts on.
    source->Release(1);
    // Goes on from the state the last case left: finger 1 is down with a tap count of 1, and this
    // frame ends it.
    Frame(0.01f);
    source->Press(2, {100, 100});
    Frame(0.1f);
    // The result is 2 and not 3, because the last case was "too late" and its second tap had
    // started a new count at 1.
    EXPECT_EQ(Input::GetTouch(0).tapCount, 2);
}

TEST_F(InputPolling, MouseButtonsPositionScrollAndAxes) {
    source->MouseMove({100, 50});
    source->MouseDown(0);
    Frame();
    EXPECT_TRUE(Input::mousePresent());
    EXPECT_TRUE(Input::GetMouseButton(0));
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_FALSE(Input::GetMouseButtonUp(0));
    EXPECT_EQ(Input::mousePosition(), glm::vec3(100, 50, 0));

    source->MouseMove({110, 40});
    // Two moves in one frame count as one, from the last frame's position to the final one: 130 -
    // 100 = 30 and 45 - 50 = -5.
    source->MouseMove({130, 45});
    source->MouseScroll({0, 1});
    // Scroll steps within a frame add up: 1 + 2 = 3.
    source->MouseScroll({0, 2});
    Frame();
    EXPECT_TRUE(Input::GetMouseButton(0));
    EXPECT_FALSE(Input::GetMouseButtonDown(0));
    EXPECT_EQ(Input::mouseDelta(), glm::vec2(30, -5));
    // The axes give a tenth of the raw values: 30 pixels become 3.0, -5 become -0.5, and a scroll
    // of 3 becomes 0.3.
    EXPECT_FLOAT_EQ(Input::GetAxis("Mouse X"), 3.0f);
    EXPECT_FLOAT_EQ(Input::GetAxis("Mouse Y"), -0.5f);
    EXPECT_FLOAT_EQ(Input::GetAxis("Mouse ScrollWheel"), 0.3f);
    EXPECT_EQ(Input::mouseScrollDelta(), glm::vec2(0, 3));

    // Up and down again before one frame: the up now, the down in the next frame.
    source->MouseUp(0);
    source->MouseDown(0);
    // A different button, yet it waits too: the second change of button 0 is deferred, and taking
    // this one first would break the recorded order.
    source->MouseDown(1);
    Frame();
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    EXPECT_FALSE(Input::GetMouseButton(0));
    EXPECT_FALSE(Input::GetMouseButton(1));  // it came after the deferred down
    // Movement and scroll belong to a single frame and are back at zero when nothing new was
    // recorded.
    EXPECT_EQ(Input::mouseScrollDelta(), glm::vec2(0));
    EXPECT_FLOAT_EQ(Input::GetAxis("Mouse X"), 0.0f);
    Frame();
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetMouseButtonDown(1));
    // The Down report lasts one frame while the held state goes on, so after this tick just the
    // second is true.
    Frame();
    EXPECT_FALSE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetMouseButton(1));

    EXPECT_THROW(Input::GetMouseButton(3), std::invalid_argument);
    EXPECT_THROW(Input::GetMouseButtonDown(-1), std::invalid_argument);
    EXPECT_THROW(Input::GetAxis("Horizontal"), std::invalid_argument);
    // A touch screen's mouse presses no touch.
    EXPECT_EQ(Input::touchCount(), 0);
}

TEST_F(InputPolling, WithoutATouchScreenTheLeftButtonIsOneTouch) {
    source->SetTouchSupported(false);
    source->Press(0, {1, 1});  // a source without touch has no fingers
    source->MouseMove({10, 10});
    // Button 1 is held from here on and makes no touch; the touch below comes from button 0.
    source->MouseDown(1);
    Frame();
    EXPECT_FALSE(Input::touchSupported());
    EXPECT_EQ(Touches(), "");
    source->MouseDown(0);
    Frame();
    // The touch has the id -1, unlike the finger ids used with a touch source, and begins where
    // the mouse already was.
    EXPECT_EQ(Touches(), "-1 Began 10,10");
    Frame();
    EXPECT_EQ(Touches(), "-1 Stationary 10,10");
    source->MouseMove({12, 10});
    Frame();
    EXPECT_EQ(Touches(), "-1 Moved 12,10 +2,0");
    source->MouseUp(0);
    Frame();
    EXPECT_EQ(Touches(), "-1 Ended 12,10");
    Frame();
    EXPECT_EQ(Touches(), "");
    EXPECT_TRUE(engine::detail::PointerTouches().empty());  // the event system uses the mouse
}

TEST_F(InputPolling, ReplacingTheSourceEndsWhatWasDown) {
    source->Press(0, {1, 1});
    source->MouseDown(0);
    Frame();
    auto other = std::make_shared<ScriptedInputSource>();
    // Recorded before the new source is set. The press uses the same finger id as the touch that
    // is down, so the old touch has to be finished first.
    other->Press(0, {9, 9});
    Input::SetSource(other);
    Frame();
    // The old touch is cancelled at its own last place, not ended, while the mouse button reports
    // a normal up. The new source's press comes one frame later.
    EXPECT_EQ(Touches(), "0 Cancelled 1,1");
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    Frame();
    EXPECT_EQ(Touches(), "0 Began 9,9");
    Input::SetSource(nullptr);  // a fresh scripted source
    EXPECT_NE(Input::source(), nullptr);
    EXPECT_NE(Input::source(), other);
}

TEST_F(InputPolling, AFloodOfChangesIsBoundedAndWarnedOnce) {
    for (int i = 0; i < 6000; ++i) source->Tap(0, {1, 1});  // 12,000 events, one change each
    Frame();
    EXPECT_EQ(CountOf(engine::LogType::Warning), 1);
    int frames = 1;
    // The bound on the frames keeps the test from hanging if a touch never ends.
    while (Input::touchCount() > 0 && frames < 10000) {
        Frame();
        ++frames;
    }
    // What was kept drains at one change per frame: 4096 events, the press of the first tap taken
    // in the first frame.
    EXPECT_EQ(frames, 4097);
    EXPECT_EQ(CountOf(engine::LogType::Warning), 1);
}

}  // namespace
