// The event system: which handlers receive which pointer events, in which order, frame by frame.
#include "input_fixture.h"

#include <stdexcept>

namespace {

using engine::EventSystem;
using engine::Input;
using engine::Object;
using engine::PointerEventData;
using engine::SceneObject;
using engine::ScriptedInputSource;
using input_test::gActions;
using input_test::InputTest;
using input_test::Recorder;
using input_test::Take;

// Down, up and click, but no drag: a button inside a scrolling list.
class PressOnly : public engine::Behaviour,
                  public engine::PointerDownHandler,
                  public engine::PointerUpHandler,
                  public engine::PointerClickHandler {
    SELVANE_OBJECT(PressOnly, engine::Behaviour, "Test.InputPressOnly")

public:
    // Logged as object name plus event, the same form the recorders use, so one expected string
    // can mix deliveries from both kinds of handler.
    void OnPointerDown(PointerEventData&) override { input_test::gEvents.push_back(sceneObject()->name() + ".Down"); }
    void OnPointerUp(PointerEventData&) override { input_test::gEvents.push_back(sceneObject()->name() + ".Up"); }
    void OnPointerClick(PointerEventData&) override { input_test::gEvents.push_back(sceneObject()->name() + ".Click"); }
};

// Reads, in its Update, what the event system has made of this frame.
class Watcher : public engine::Behaviour {
    SELVANE_OBJECT(Watcher, engine::Behaviour, "Test.InputWatcher")

public:
    // The pointer whose hover state is sampled. Zero matches finger 0, which most scripts here
    // use; a case that follows another finger sets it before running frames.
    int pointerId = 0;
    std::vector<std::string> seen;

protected:
    // Adds one entry per Update, such as "One/over" when One is selected and the pointer is over a
    // UI object. No selection reads as "none", and with no current event system the entry is
    // "none/-", so the length of seen also tells how many updates ran.
    void Update() override {
        EventSystem* es = EventSystem::current();
        SceneObject* selected = es ? es->currentSelectedObject() : nullptr;
        std::string over = es && es->IsPointerOverSceneObject(pointerId) ? "over" : "-";
        seen.push_back((selected ? selected->name() : std::string("none")) + "/" + over);
    }
};

// One frame of a scenario: the script feeds the input source, then the frame runs and its
// deliveries are compared with events.
struct Step {
    std::function<void(ScriptedInputSource&)> script;
    // Deliveries separated by spaces, in order, with "" for a silent frame. A null pointer means
    // the frame is not compared. Only the loop in HandlersMayDestroyObjectsAndTheEventSystem
    // accepts null; Run compares without checking for it.
    const char* events;  // what the frame delivers
};

class EventSystemTest : public InputTest {
protected:
    // A background covering the screen and a button with two recorders whose raycast filter takes
    // only its left half (x 100..200 of 100..300).
    void MakeButtonWorld() {
        // Has to come first, because the boxes below are placed under the canvas it sets up.
        MakeWorld();
        bg = Box("Bg", canvas, 0, 0, 1920, 1080);
        Rec(bg);
        // Added after the background under the same parent, so the button is in front where they
        // overlap: a press at (150, 150) lies in both boxes and goes to Btn.
        btn = Box("Btn", canvas, 100, 100, 200, 100);
        Rec(btn);
        // The second recorder has its own label, so the expected strings show that an event
        // reaches both components of an object, in the order they were added.
        Rec(btn, "Btn#2");
        filter = btn->AddComponent<input_test::AreaFilter>();
        // With this area a touch at (150, 150) passes the filter, while (250, 150) is inside the
        // button's box but refused, so it falls through to Bg.
        filter->area = {100, 0, 100, 1080};
    }

    // Runs one frame per step. The script goes before Frame() so that its input is seen in that
    // same frame, and Take() empties the log, so each comparison covers one frame only. Failures
    // name the frame counting from 1.
    void Run(const std::vector<Step>& steps) {
        for (size_t i = 0; i < steps.size(); ++i) {
            steps[i].script(*source);
            Frame();
            EXPECT_EQ(Take(), steps[i].events) << "frame " << i + 1;
        }
    }

    // These three are set by MakeButtonWorld alone. A case that calls just MakeWorld finds them
    // null, and one case relies on that for bg.
    SceneObject* bg = nullptr;
    SceneObject* btn = nullptr;
    input_test::AreaFilter* filter = nullptr;
};

// A frame without new input. A finger that is already down stays down, which is how the long press
// is held.
auto None() {
    return [](ScriptedInputSource&) {};
}

// Fixes the complete delivery order for one finger. Each event goes to both recorders of the
// button before the next event starts, and a touch leaves its object in the frame it ends, so the
// release strings finish with Exit.
TEST_F(EventSystemTest, DeliveryOrderForTapLongPressAndDrag) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Select comes before Down, and Potential comes last, before it is known whether the press
    // will turn into a drag.
    const char* press = "Btn.Enter Btn#2.Enter Btn.Select Btn#2.Select Btn.Down Btn#2.Down Btn.Potential Btn#2.Potential";
    const char* tapRelease = "Btn.Up Btn#2.Up Btn.Click Btn#2.Click Btn.Exit Btn#2.Exit";
    // Moves are measured from the press at y 150: going to 159 is 9 pixels and still clicks, while
    // 155 and then 165 is 5 and then 15 pixels, so Begin comes in the second move frame. A held
    // finger that does not move gives no Drag. Released over the button, a drag ends with both
    // Click and Drop; released over the background, the click is lost and Bg gets the drop.
    std::vector<Case> cases = {
        {"tap", {{[](auto& s) { s.Press(0, {150, 150}); }, press}, {[](auto& s) { s.Release(0); }, tapRelease}}},
        {"long press",
         {{[](auto& s) { s.Press(0, {150, 150}); }, press},
          {None(), ""},
          {None(), ""},
          {None(), ""},
          {[](auto& s) { s.Release(0); }, tapRelease}}},
        {"moves below the drag threshold still click",
         {{[](auto& s) { s.Press(0, {150, 150}); }, press},
          {[](auto& s) { s.Move(0, {150, 159}); }, ""},
          {[](auto& s) { s.Release(0); }, tapRelease}}},
        {"drag",
         {{[](auto& s) { s.Press(0, {150, 150}); }, press},
          {[](auto& s) { s.Move(0, {150, 155}); }, ""},
          {[](auto& s) { s.Move(0, {150, 165}); }, "Btn.Begin Btn#2.Begin Btn.Drag Btn#2.Drag"},
          {None(), ""},
          {[](auto& s) { s.Move(0, {152, 170}); }, "Btn.Drag Btn#2.Drag"},
          {[](auto& s) { s.Release(0, {150, 175}); },
           "Btn.Drag Btn#2.Drag Btn.Up Btn#2.Up Btn.Click Btn#2.Click Btn.Drop Btn#2.Drop Btn.End Btn#2.End Btn.Exit "
           "Btn#2.Exit"}}},
        {"drag off the button onto the background",
         {{[](auto& s) { s.Press(0, {150, 150}); }, press},
          {[](auto& s) { s.Move(0, {150, 400}); },
           "Btn.Exit Btn#2.Exit Bg.Enter Btn.Begin Btn#2.Begin Btn.Drag Btn#2.Drag"},
          {[](auto& s) { s.Release(0); }, "Btn.Up Btn#2.Up Bg.Drop Btn.End Btn#2.End Bg.Exit"}}},
        {"a cancelled touch gets no click and no drop",
         {{[](auto& s) { s.Press(0, {150, 150}); }, press},
          {[](auto& s) { s.Move(0, {150, 170}); }, "Btn.Begin Btn#2.Begin Btn.Drag Btn#2.Drag"},
          {[](auto& s) { s.Cancel(0); }, "Btn.Up Btn#2.Up Btn.End Btn#2.End Btn.Exit Btn#2.Exit"}}},
        // Last: its filter is checked below.
        {"the filter passes a press on the right half to the background",
         {{[](auto& s) { s.Press(0, {250, 150}); }, "Bg.Enter Bg.Select Bg.Down Bg.Potential"},
          {[](auto& s) { s.Release(0); }, "Bg.Up Bg.Click Bg.Exit"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case anew, so that selection, hover and click counts from the case before
        // cannot alter the expected strings.
        Restart();
        MakeButtonWorld();
        Run(c.steps);
    }
    // The filter was asked at the touch's position in the frame it began and in the frame it ended.
    std::vector<glm::vec2> asked = filter->asked;
    EXPECT_EQ(std::count(asked.begin(), asked.end(), glm::vec2(250, 150)), 2);
}

TEST_F(EventSystemTest, EventsBubbleToTheNearestObjectWithAHandler) {
    MakeWorld();
    // The last argument keeps G and P from being hit themselves. Only C, added below, takes the
    // raycast, so its ancestors get events by bubbling alone.
    auto* g = Box("G", canvas, 0, 0, 1000, 1000, false);
    g->AddComponent<input_test::ClickOnly>();
    auto* p = Box("P", g, 0, 0, 500, 500, false);
    Rec(p);
    Rec(p, "P#2");
    auto* c = Box("C", p, 10, 10, 100, 100);
    // C is hit but has no handler yet, so each event climbs to P and stops there. G could take the
    // click too, but never gets it because P is nearer.
    Run({{[](auto& s) { s.Press(0, {50, 50}); }, "P.Enter P#2.Enter P.Select P#2.Select P.Down P#2.Down P.Potential P#2.Potential"},
         {[](auto& s) { s.Release(0); }, "P.Up P#2.Up P.Click P#2.Click P.Exit P#2.Exit"}});

    // With a click handler of its own, the child takes the click while its parent keeps the down.
    c->AddComponent<input_test::ClickOnly>();
    // There is no Select this time because P is still selected from the run before. Down and click
    // look for their receivers separately, so a press can end with the click on a different object
    // from the down.
    Run({{[](auto& s) { s.Press(0, {50, 50}); }, "P.Enter P#2.Enter P.Down P#2.Down P.Potential P#2.Potential"},
         {[](auto& s) { s.Release(0); }, "P.Up P#2.Up C.Click P.Exit P#2.Exit"}});

    // Disabled handlers do not count: the parent's recorders off, the click goes to the child and
    // the down finds no receiver below the grandparent, which has none either.
    for (auto* r : p->GetComponents<Recorder>()) r->SetEnabled(false);
    // A tap puts the press and the release into one script call, but they are delivered in
    // consecutive frames, so the click shows up in the step without input.
    Run({{[](auto& s) { s.Tap(0, {50, 50}); }, ""}, {None(), "C.Click"}});
    // Asks the lookup directly, starting from C: no enabled component handles the down anywhere up
    // the chain, while C itself handles the click.
    EXPECT_EQ(engine::FindEventReceiver(c, engine::EventKind::PointerDown), nullptr);
    EXPECT_EQ(engine::FindEventReceiver(c, engine::EventKind::PointerClick), c);
}

TEST_F(EventSystemTest, HoverEntersAndExitsEachObjectOnTheWayOnce) {
    MakeWorld();
    auto* p = Box("P", canvas, 0, 0, 400, 400, false);
    Rec(p);
    Rec(Box("A", p, 0, 0, 100, 100));
    Rec(Box("B", p, 200, 0, 100, 100));
    // Moving from A to B keeps P on the hover path, so P gets neither Exit nor Enter. The last
    // point, x 350, is inside P's 0..400 box, but P is not hit itself and B ends at 300, so the
    // whole path is left, child first.
    Run({{[](auto& s) { s.MouseMove({50, 50}); }, "A.Enter P.Enter"},
         {[](auto& s) { s.MouseMove({60, 50}); }, ""},
         {[](auto& s) { s.MouseMove({250, 50}); }, "A.Exit B.Enter"},
         {[](auto& s) { s.MouseMove({350, 50}); }, "B.Exit P.Exit"}});
    // Hovering alone is enough to create the mouse's record, which is kept under the left button's
    // id. After the last exit it must not refer to any object.
    auto data = eventSystem->GetPointerData(PointerEventData::kMouseLeftId);
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->pointerEnter);
    EXPECT_TRUE(data->hovered.empty());
}

TEST_F(EventSystemTest, APressSelectsBeforeTheDownAndUpdateSeesIt) {
    MakeWorld();
    auto* one = Box("One", canvas, 0, 0, 100, 100);
    Rec(one);
    Rec(Box("Two", canvas, 200, 0, 100, 100));
    // Handles events like the others but refuses selection. Pressing it still clears the old
    // selection, which gives the "none/over" entries below.
    Rec(Box("Fixed", canvas, 400, 0, 100, 100))->selectable = false;
    auto* watcher = SceneObject::Create("Watcher")->AddComponent<Watcher>();
    auto Tap = [](float x) { return [x](ScriptedInputSource& s) { s.Tap(0, {x, 50}); }; };
    // Two frames per tap, ten in all, matching the ten entries expected from the watcher. The tap
    // at x 1000 hits nothing, so its press only deselects One.
    Run({{Tap(50), "One.Enter One.Select One.Down One.Potential"},
         {None(), "One.Up One.Click One.Exit"},
         {Tap(250), "Two.Enter One.Deselect Two.Select Two.Down Two.Potential"},
         {None(), "Two.Up Two.Click Two.Exit"},
         {Tap(450), "Fixed.Enter Two.Deselect Fixed.Down Fixed.Potential"},
         {None(), "Fixed.Up Fixed.Click Fixed.Exit"},
         {Tap(50), "One.Enter One.Select One.Down One.Potential"},
         {None(), "One.Up One.Click One.Exit"},
         {Tap(1000), "One.Deselect"},
         {None(), ""}});
    // Update runs after the event system: in each press frame it already sees the new selection,
    // and in each release frame that the pointer is over a UI object.
    std::vector<std::string> expected = {"One/over", "One/over", "Two/over", "Two/over", "none/over",
                                         "none/over", "One/over", "One/over", "none/-", "none/-"};
    // The watcher starts (and first updates) in the frame after it was created: the first frame.
    EXPECT_EQ(watcher->seen, expected);

    // Set by code; a handler cannot change it from inside a select handler.
    eventSystem->SetSelectedObject(one);
    EXPECT_EQ(Take(), "One.Select");
    // Tries to select something else while the deselection is still running. bg is null in this
    // case, so the canvas is the object asked for. The nested call is refused with one warning and
    // the selection ends up empty, as the outer call wanted.
    gActions["One.Deselect"] = [this](PointerEventData*) { eventSystem->SetSelectedObject(bg ? bg : canvas); };
    eventSystem->SetSelectedObject(nullptr);
    EXPECT_EQ(Take(), "One.Deselect");
    EXPECT_EQ(eventSystem->currentSelectedObject(), nullptr);
    EXPECT_EQ(CountOf(engine::LogType::Warning), 1);
    // A destroyed selection reads as none.
    eventSystem->SetSelectedObject(one);
    Object::DestroyImmediate(one);
    EXPECT_EQ(eventSystem->currentSelectedObject(), nullptr);
}

TEST_F(EventSystemTest, FingersArePointersOfTheirOwn) {
    MakeWorld();
    Rec(Box("A", canvas, 0, 0, 100, 100));
    Rec(Box("B", canvas, 200, 0, 100, 100));
    // Hover, press and drag are kept per finger, but the selection is shared: the press of finger
    // 1 on B deselects A while finger 0 is still holding it. Finger 1 then moves 30 pixels and
    // drags, so its release adds Drop and End, while finger 0 gets a plain click. In the second
    // part A is entered twice, once per finger, but selected once, since the second press finds it
    // selected already.
    Run({{[](auto& s) { s.Press(0, {50, 50}); s.Press(1, {250, 50}); },
          "A.Enter A.Select A.Down A.Potential B.Enter A.Deselect B.Select B.Down B.Potential"},
         {[](auto& s) { s.Move(1, {250, 80}); }, "B.Begin B.Drag"},
         {[](auto& s) { s.Release(0); s.Release(1); },
          "A.Up A.Click A.Exit B.Up B.Click B.Drop B.End B.Exit"},
         // Two fingers on one object: two presses, two clicks.
         {[](auto& s) { s.Press(3, {40, 50}); s.Press(4, {60, 50}); },
          "A.Enter B.Deselect A.Select A.Down A.Potential A.Enter A.Down A.Potential"},
         {[](auto& s) { s.Release(4); }, "A.Up A.Click A.Exit"},
         {[](auto& s) { s.Release(3); }, "A.Up A.Click A.Exit"}});
}

TEST_F(EventSystemTest, TheMouseHoversClicksWithEachButtonAndScrolls) {
    MakeWorld();
    Rec(Box("A", canvas, 0, 0, 100, 100));
    PointerEventData seen;
    // Takes a copy during the click, so the checks after the run see the data as it was at that
    // moment and not as later frames left it.
    gActions["A.Click"] = [&](PointerEventData* d) { seen = *d; };
    Run({{[](auto& s) { s.MouseMove({50, 50}); }, "A.Enter"},
         {[](auto& s) { s.MouseDown(0); }, "A.Select A.Down A.Potential"},
         {[](auto& s) { s.MouseUp(0); }, "A.Up A.Click"}});
    EXPECT_EQ(seen.pointerId, PointerEventData::kMouseLeftId);
    EXPECT_EQ(seen.button, engine::PointerButton::Left);
    gActions["A.Click"] = [&](PointerEventData* d) { seen = *d; };
    // The right button adds no Enter or Select, as the mouse already hovers A and A is already
    // selected. The 5-pixel move arrives together with the release and is too short for a drag, so
    // the click stands. The mouse's move to (500, 500) happens while the finger is down, so A.Exit
    // waits until the frame after the finger's release frame.
    Run({{[](auto& s) { s.MouseDown(1); }, "A.Down A.Potential"},
         {[](auto& s) { s.MouseMove({55, 50}); s.MouseUp(1); }, "A.Up A.Click"},
         {[](auto& s) { s.MouseScroll({0, 2}); }, "A.Scroll"},
         // While a finger is down the mouse is not followed. (The finger's press on nothing clears
         // the selection.)
         {[](auto& s) { s.Press(0, {900, 900}); s.MouseMove({500, 500}); }, "A.Deselect"},
         {[](auto& s) { s.Release(0); }, ""},
         {None(), "A.Exit"}});
    EXPECT_EQ(seen.pointerId, PointerEventData::kMouseRightId);
    EXPECT_EQ(seen.button, engine::PointerButton::Right);
    // The position is the one from the release frame, not the (50, 50) of the press.
    EXPECT_EQ(seen.position, glm::vec2(55, 50));
}

// The object that took the down and the object that is dragged can differ. When the drag begins,
// the pressed one is told Up at once and gets no click later.
TEST_F(EventSystemTest, DraggingAnotherObjectCancelsThePress) {
    MakeWorld();
    auto* list = Box("List", canvas, 0, 0, 500, 500, false);
    Rec(list);
    // Item takes the down but has no drag handler, so the drag goes to List around it.
    Box("Item", list, 0, 0, 100, 100)->AddComponent<PressOnly>();
    // After a 20-pixel move List gets Begin, then Item its early Up, then List the first Drag. The
    // release frame therefore has nothing for Item. When one object is both pressed and dragged,
    // as Btn is in the first test, Up and Click stay with the release.
    Run({{[](auto& s) { s.Press(0, {50, 50}); }, "List.Enter List.Select Item.Down List.Potential"},
         {[](auto& s) { s.Move(0, {50, 70}); }, "List.Begin Item.Up List.Drag"},
         {[](auto& s) { s.Release(0); }, "List.Drop List.End List.Exit"}});
}

TEST_F(EventSystemTest, TheDragThresholdIsSharedAndMeasuredFromThePress) {
    struct Case {
        const char* name;
        int threshold;
        bool useThreshold;
        glm::vec2 to;
        bool begins;
    };
    // The press is at (100, 100). A move to (106, 108) is 6 across and 8 down, a distance of
    // exactly 10, and begins a drag; 9.9 does not. So the distance is measured along the straight
    // line, and reaching the threshold counts.
    std::vector<Case> cases = {
        {"just short", 10, true, {109.9f, 100}, false},
        {"exactly the threshold", 10, true, {106, 108}, true},
        {"zero: any movement", 0, true, {100.5f, 100}, true},
        {"negative counts as zero", -5, true, {100.5f, 100}, true},
        {"a handler that turns the threshold off", 10, false, {101, 100}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        MakeWorld();
        // Being enabled last, this one becomes the current event system. It is used to set the
        // threshold and then disabled, so that eventSystem handles the input again.
        auto* other = SceneObject::Create("Other")->AddComponent<EventSystem>();
        other->SetPixelDragThreshold(c.threshold);  // shared with the current one
        EXPECT_EQ(eventSystem->pixelDragThreshold(), std::max(c.threshold, 0));
        other->SetEnabled(false);
        Rec(Box("A", canvas, 0, 0, 300, 300));
        // The potential-drag delivery comes in the press frame, before any movement, so a handler
        // can still switch the threshold off for this press.
        if (!c.useThreshold) gActions["A.Potential"] = [](PointerEventData* d) { d->useDragThreshold = false; };
        source->Press(0, {100, 100});
        Frame();
        // Drops the press deliveries, leaving just the move frame to compare.
        Take();
        source->Move(0, c.to);
        Frame();
        EXPECT_EQ(Take(), c.begins ? "A.Begin A.Drag" : "");
    }
}

// A handler may remove what the event system is working on in the middle of a delivery. What is
// gone gets no further events, and an event system that goes away first ends what it had started.
TEST_F(EventSystemTest, HandlersMayDestroyObjectsAndTheEventSystem) {
    struct Case {
        const char* name;
        const char* key;  // the delivery that acts
        // Runs when the delivery named by key happens. The lambdas capture this and read btn,
        // canvas and eventSystem at that time, so they act on the world built for their own case,
        // although the table is filled before any world exists.
        std::function<void()> act;
        std::vector<Step> steps;
    };
    // When Btn is destroyed in its Down, the second recorder gets no Down and no Potential
    // follows; the finger then only hovers Bg. When the event system goes away, Btn gets Up, Exit
    // and Deselect but no Click, and the second finger's press in the same frame is not delivered
    // at all. Disabling it during a drag adds End but no Drop.
    std::vector<Case> cases = {
        {"the down destroys its own object",
         "Btn.Down",
         [this] { Object::DestroyImmediate(btn); },
         {{[](auto& s) { s.Press(0, {150, 150}); }, "Btn.Enter Btn#2.Enter Btn.Select Btn#2.Select Btn.Down"},
          {[](auto& s) { s.Move(0, {150, 300}); }, "Bg.Enter"},
          {[](auto& s) { s.Release(0); }, "Bg.Exit"}}},
        {"the click destroys the whole canvas",
         "Btn.Click",
         [this] { Object::DestroyImmediate(canvas); },
         {{[](auto& s) { s.Press(0, {150, 150}); }, nullptr},
          {[](auto& s) { s.Release(0); }, "Btn.Up Btn#2.Up Btn.Click"},
          {[](auto& s) { s.Tap(0, {150, 150}); }, ""}}},
        {"the down destroys the event system: its pointers and selection are cancelled",
         "Btn.Down",
         [this] { Object::DestroyImmediate(eventSystem->sceneObject()); },
         {{[](auto& s) { s.Press(0, {150, 150}); s.Press(1, {500, 500}); },
           "Btn.Enter Btn#2.Enter Btn.Select Btn#2.Select Btn.Down Btn#2.Down Btn.Up Btn#2.Up Btn.Exit Btn#2.Exit "
           "Btn.Deselect Btn#2.Deselect"},
          {[](auto& s) { s.Release(0); s.Release(1); }, ""}}},
        {"a drag disables the event system",
         "Btn.Drag",
         [this] { eventSystem->SetEnabled(false); },
         {{[](auto& s) { s.Press(0, {150, 150}); }, nullptr},
          {[](auto& s) { s.Move(0, {150, 170}); },
           "Btn.Begin Btn#2.Begin Btn.Drag Btn#2.Drag Btn.Up Btn#2.Up Btn.End Btn#2.End Btn.Exit Btn#2.Exit "
           "Btn.Deselect Btn#2.Deselect"},
          {[](auto& s) { s.Release(0); }, ""}}},
        {"the down moves the button under another parent",
         "Btn.Down",
         [this] {
             // Panel is not hit itself and starts at the canvas origin, so the button stays under
             // the finger after the move. Panel joins the hover path one frame later, which is why
             // Panel.Enter opens the release frame.
             auto* panel = Box("Panel", canvas, 0, 0, 1000, 1000, false);
             Rec(panel);
             btn->transform()->SetParent(panel->transform(), false);
         },
         {{[](auto& s) { s.Press(0, {150, 150}); }, nullptr},
          {[](auto& s) { s.Release(0); }, "Panel.Enter Btn.Up Btn#2.Up Btn.Click Btn#2.Click Btn.Exit Btn#2.Exit Panel.Exit"}}},
        {"an exception in one handler leaves the next one its turn",
         "Btn.Down",
         [] { throw std::runtime_error("boom"); },
         {{[](auto& s) { s.Press(0, {150, 150}); },
           "Btn.Enter Btn#2.Enter Btn.Select Btn#2.Select Btn.Down Btn#2.Down Btn.Potential Btn#2.Potential"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        MakeButtonWorld();
        auto act = c.act;
        gActions[c.key] = [act](PointerEventData*) { act(); };
        // Works like Run but skips the comparison for null events. Take() is still called for
        // those frames, or their deliveries would show up in the next frame's string.
        for (size_t i = 0; i < c.steps.size(); ++i) {
            c.steps[i].script(*source);
            Frame();
            std::string got = Take();
            if (c.steps[i].events) {
                EXPECT_EQ(got, c.steps[i].events) << "frame " << i + 1;
            }
        }
    }
    // The last case's exception is logged with where it happened.
    ASSERT_EQ(CountOf(engine::LogType::Exception), 1);
    for (auto& m : console) {
        if (m.type == engine::LogType::Exception) {
            EXPECT_EQ(m.message, "boom");
            // The logged stack has to name the handler, the component type and the object, so that
            // a failing handler can be found from the log alone.
            EXPECT_NE(m.stack.find("OnPointerDown of Test.InputRecorder on object \"Btn\""), std::string::npos) << m.stack;
        }
    }
}

TEST_F(EventSystemTest, TouchRecordsLastThroughTheReleaseFrame) {
    MakeButtonWorld();
    auto* watcher = SceneObject::Create("Watcher")->AddComponent<Watcher>();
    watcher->pointerId = 5;
    // The watcher's first update, before any input, gives the opening "none/-" entry.
    Frame();
    source->Press(5, {150, 150});
    Frame();
    source->Release(5);
    Frame();
    Frame();
    source->Tap(5, {1910, 1070});
    Frame();  // the background covers the screen
    Frame();
    Frame();
    // One entry per frame so far. The record of finger 5 is there in the press frame and the
    // release frame and gone in the next, so "Btn/over" comes twice before "Btn/-"; the tap on Bg
    // repeats the pattern. The selection outlives the touch.
    EXPECT_EQ(watcher->seen,
              (std::vector<std::string>{"none/-", "Btn/over", "Btn/over", "Btn/-", "Bg/over", "Bg/over", "Bg/-"}));
    EXPECT_EQ(eventSystem->GetPointerData(5), nullptr);
    // An id that has never been used reads as not over anything.
    EXPECT_FALSE(eventSystem->IsPointerOverSceneObject(99));
    // The mouse's record stays.
    source->MouseMove({150, 150});
    Frame();
    // Without an argument the question is about the mouse.
    EXPECT_TRUE(eventSystem->IsPointerOverSceneObject());
    source->MouseMove({150, -5});  // off the screen: nothing there
    Frame();
    EXPECT_FALSE(eventSystem->IsPointerOverSceneObject());
    EXPECT_NE(eventSystem->GetPointerData(PointerEventData::kMouseLeftId), nullptr);
}

TEST_F(EventSystemTest, TheCurrentEventSystemIsTheLastEnabled) {
    MakeButtonWorld();
    auto* second = SceneObject::Create("Second")->AddComponent<EventSystem>();
    EXPECT_EQ(EventSystem::current(), second);
    // (50, 50) is outside the button, which starts at 100, so Bg takes the tap.
    source->Tap(0, {50, 50});
    Frame();
    Frame();
    EXPECT_EQ(Take(), "Bg.Enter Bg.Select Bg.Down Bg.Potential Bg.Up Bg.Click Bg.Exit");
    EXPECT_EQ(second->currentSelectedObject(), bg);
    EXPECT_EQ(eventSystem->currentSelectedObject(), nullptr);  // only the current one processed it
    second->SetEnabled(false);  // clears its selection
    EXPECT_EQ(Take(), "Bg.Deselect");
    // Disabling the current one hands the role back to the one enabled before it.
    EXPECT_EQ(EventSystem::current(), eventSystem);
    Object::DestroyImmediate(eventSystem->sceneObject());
    EXPECT_EQ(EventSystem::current(), nullptr);
    source->Tap(0, {50, 50});
    Frame();
    Frame();
    // With no event system left, frames still run but input reaches no handler.
    EXPECT_EQ(Take(), "");
}

TEST_F(EventSystemTest, QuickPressesOnTheSameObjectCountClicks) {
    MakeButtonWorld();
    std::vector<int> counts;
    auto record = [&](PointerEventData* d) { counts.push_back(d->clickCount); };
    // Each tap takes two frames of 0.05 seconds, so the taps start 0.1 apart and count 1, 2, 3,
    // even though the finger ids differ. The extra half second before the fourth tap breaks the
    // series, and it counts 1 again.
    for (int i = 0; i < 3; ++i) {
        gActions["Btn.Click"] = record;
        source->Tap(i, {150, 150});  // a new finger each time
        Frame(0.05f);
        Frame(0.05f);
    }
    Frame(0.5f);
    gActions["Btn.Click"] = record;
    source->Tap(0, {150, 150});
    Frame(0.05f);
    Frame(0.05f);
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 1}));
}

}  // namespace
