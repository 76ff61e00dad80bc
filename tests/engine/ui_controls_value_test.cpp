// Value controls: the slider's clamping, whole numbers and change-only events, the scrollbar's steps,
// and the toggle group's order and consistency.
#include "engine_fixture.h"

#include "engine/engine.h"
#include "engine/ui/controls/scrollbar.h"
#include "engine/ui/controls/slider.h"
#include "engine/ui/controls/toggle.h"
#include "engine/ui/controls/toggle_group.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using engine::Engine;
using engine::SceneObject;
using engine::Slider;
using engine::Toggle;
using engine::ToggleGroup;

class ControlValueTest : public EngineTest {};

TEST_F(ControlValueTest, SliderClampsRoundsAndReportsOnlyChanges) {
    auto* slider = SceneObject::CreateWithRect("Slider")->AddComponent<Slider>();
    slider->SetMaxValue(10);
    std::vector<float> events;
    slider->onValueChanged.AddListener([&](float v) { events.push_back(v); });

    // One row is one action, with the value and the events it must leave behind. The rows share
    // one slider and build on each other, so reordering or removing one changes what the later
    // ones should expect.
    struct Step {
        const char* what;
        std::function<void()> act;
        float value;
        std::vector<float> events;  // raised by this step
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // From the row that lowers max on, the range itself changes: max 8 pulls 10 down to 8, -5
    // stops at min 0, and min 4 lifts the 0 to 4. The normalized 1 then means the current max, 8.
    // A min of 9 would lie above that max, so value and range stay as they were.
    const Step steps[] = {
        {"inside", [&] { slider->SetValue(3.4f); }, 3.4f, {3.4f}},
        {"same value", [&] { slider->SetValue(3.4f); }, 3.4f, {}},
        {"whole numbers round the value", [&] { slider->SetWholeNumbers(true); }, 3, {3}},
        {"rounds to the same", [&] { slider->SetValue(3.2f); }, 3, {}},
        {"halves to even", [&] { slider->SetValue(2.5f); }, 2, {2}},
        {"above max", [&] { slider->SetValue(12); }, 10, {10}},
        {"above max again", [&] { slider->SetValue(1e9f); }, 10, {}},
        {"NaN is ignored", [&] { slider->SetValue(nan); }, 10, {}},
        {"lowering max clamps", [&] { slider->SetMaxValue(8); }, 8, {8}},
        {"below min", [&] { slider->SetValue(-5); }, 0, {0}},
        {"raising min clamps", [&] { slider->SetMinValue(4); }, 4, {4}},
        {"silent", [&] { slider->SetValueWithoutNotify(6); }, 6, {}},
        {"normalized", [&] { slider->SetNormalizedValue(1); }, 8, {8}},
        {"min above max keeps the range", [&] { slider->SetMinValue(9); }, 8, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Clearing before the action makes the comparison cover the events of this row alone; an
        // empty list in the table therefore means that nothing was raised.
        events.clear();
        s.act();
        EXPECT_EQ(slider->value(), s.value);
        EXPECT_EQ(events, s.events);
    }
}

TEST_F(ControlValueTest, SliderPlacesFillAndHandleAlongItsDirection) {
    auto* o = SceneObject::CreateWithRect("Slider");
    // Fill and handle each get an area of their own as parent, because the slider places them by
    // setting anchors, which are fractions of the parent's rect.
    auto* fill = SceneObject::CreateWithRect("Fill", SceneObject::CreateWithRect("Fill Area", o->transform())->transform())
                     ->rectTransform();
    auto* handle =
        SceneObject::CreateWithRect("Handle", SceneObject::CreateWithRect("Handle Slide Area", o->transform())->transform())
            ->rectTransform();
    auto* slider = o->AddComponent<Slider>();
    slider->SetFillRect(fill);
    slider->SetHandleRect(handle);
    slider->SetMinValue(10);
    slider->SetMaxValue(20);
    slider->SetValue(12.5f);
    // (12.5 - 10) / (20 - 10) = 0.25. The fill stretches from 0 to that fraction, and the handle
    // sits on it.
    EXPECT_FLOAT_EQ(slider->normalizedValue(), 0.25f);
    EXPECT_EQ(fill->anchorMin().x, 0.0f);
    EXPECT_FLOAT_EQ(fill->anchorMax().x, 0.25f);
    EXPECT_FLOAT_EQ(handle->anchorMin().x, 0.25f);
    slider->SetDirection(engine::SliderDirection::TopToBottom);
    // Top to bottom measures from the upper end, so the fraction becomes 1 - 0.25 = 0.75 and the
    // fill covers 0.75 to 1 on the y axis. The new direction applies at once, without a tick.
    EXPECT_FLOAT_EQ(fill->anchorMin().y, 0.75f);
    EXPECT_EQ(fill->anchorMax().y, 1.0f);
    EXPECT_FLOAT_EQ(handle->anchorMax().y, 0.75f);
}

TEST_F(ControlValueTest, ScrollbarStepsAndPlacesItsHandle) {
    auto* o = SceneObject::CreateWithRect("Bar");
    auto* handle = SceneObject::CreateWithRect("Handle", SceneObject::CreateWithRect("Area", o->transform())->transform())
                       ->rectTransform();
    auto* bar = o->AddComponent<engine::Scrollbar>();
    bar->SetHandleRect(handle);
    bar->SetSize(0.2f);
    int events = 0;
    bar->onValueChanged.AddListener([&](float) { ++events; });
    bar->SetValue(0.5f);
    // The handle covers 0.2 of the area and travels over the remaining 0.8, so at value 0.5 it
    // starts at 0.5 * 0.8 = 0.4 and ends at 0.6.
    EXPECT_FLOAT_EQ(handle->anchorMin().x, 0.4f);
    EXPECT_FLOAT_EQ(handle->anchorMax().x, 0.6f);
    bar->SetNumberOfSteps(5);  // 0, 0.25, 0.5, 0.75, 1
    // Five steps leave four intervals: 0.6 * 4 = 2.4 rounds to 2, and 2 / 4 = 0.5 is the value the
    // bar already has.
    bar->SetValue(0.6f);
    EXPECT_FLOAT_EQ(bar->value(), 0.5f);
    EXPECT_EQ(events, 1) << "a value that steps to the current one is no change";
    bar->SetValue(7);
    EXPECT_EQ(bar->value(), 1.0f);
    EXPECT_EQ(events, 2);
}

// One group of three toggles with a log of (name, value, flags of all three) per event.
struct Group {
    ToggleGroup* group;
    Toggle* t[3];
    std::vector<std::string> log;

    explicit Group(bool allowSwitchOff) {
        auto* panel = SceneObject::CreateWithRect("Panel");
        group = panel->AddComponent<ToggleGroup>();
        group->SetAllowSwitchOff(allowSwitchOff);
        const char* names[] = {"A", "B", "C"};
        for (int i = 0; i < 3; ++i) {
            t[i] = SceneObject::CreateWithRect(names[i], panel->transform())->AddComponent<Toggle>();
            t[i]->SetGroup(group);
            // The listener keeps a pointer to this Group, so a Group must stay where it was built
            // and not be copied or moved while its toggles live. The names array is captured by
            // copy and so outlasts the constructor.
            t[i]->onValueChanged.AddListener([this, i, names](bool on) {
                std::ostringstream s;
                // The flags are read while the event is being raised. "A-(010)" says that A
                // reported going off at a moment when B was already on.
                s << names[i] << (on ? "+" : "-") << "(" << t[0]->isOn() << t[1]->isOn() << t[2]->isOn() << ")";
                log.push_back(s.str());
            });
        }
    }
    // Joins the entries with spaces and empties the log, so each check sees what happened since
    // the previous call.
    std::string Take() {
        std::string s;
        for (auto& e : log) s += (s.empty() ? "" : " ") + e;
        log.clear();
        return s;
    }
};

TEST_F(ControlValueTest, ToggleGroupSwitchesTheOldOneOffFirstWithConsistentFlags) {
    Group g(false);
    Engine::Tick(1.0f / 60);  // the group starts: its first member goes on, silently
    EXPECT_TRUE(g.t[0]->isOn());
    EXPECT_EQ(g.Take(), "");

    g.t[1]->SetIsOn(true);
    // Both flags change before either event goes out, so A's listeners already see the final
    // state; no listener sees two toggles on or none.
    EXPECT_EQ(g.Take(), "A-(010) B+(010)");
    g.t[1]->SetIsOn(true);
    EXPECT_EQ(g.Take(), "") << "no change, no event";
    g.t[1]->SetIsOn(false);
    EXPECT_TRUE(g.t[1]->isOn()) << "the only one on stays on";
    EXPECT_EQ(g.Take(), "");

    // The silence covers the toggle being replaced as well: B goes off without an event.
    g.t[2]->SetIsOnWithoutNotify(true);
    EXPECT_EQ(g.Take(), "");
    EXPECT_FALSE(g.t[1]->isOn());
    EXPECT_EQ(g.group->ActiveToggles(), std::vector<Toggle*>{g.t[2]});

    // This call may leave the group with nothing on even though switching off is not allowed, and
    // it does raise the event.
    g.group->SetAllTogglesOff();
    EXPECT_EQ(g.Take(), "C-(000)");

    // A toggle leaving the group no longer counts; one joining while on switches the other off.
    g.t[0]->SetIsOn(true);
    g.Take();
    // Deactivating A takes it out of the group but leaves its own flag set, which is why B's event
    // below reads 110 without A going off.
    g.t[0]->sceneObject()->SetActive(false);
    g.t[1]->SetIsOn(true);
    EXPECT_EQ(g.Take(), "B+(110)");
    g.t[0]->sceneObject()->SetActive(true);
    // A comes back already on, so its flag does not change and it raises nothing; B gives way and
    // is the one that reports.
    EXPECT_EQ(g.Take(), "B-(100)");
}

TEST_F(ControlValueTest, ToggleGroupThatAllowsSwitchingOff) {
    Group g(true);
    Engine::Tick(1.0f / 60);
    EXPECT_FALSE(g.group->AnyTogglesOn()) << "nothing is forced on";
    g.t[2]->SetIsOn(true);
    g.t[2]->SetIsOn(false);
    EXPECT_EQ(g.Take(), "C+(001) C-(000)");
    g.group->SetAllowSwitchOff(false);  // none on: the first member goes on, silently
    EXPECT_TRUE(g.t[0]->isOn());
    EXPECT_EQ(g.Take(), "");
}

TEST_F(ControlValueTest, ListenerThatDestroysTheGroupMidSwitch) {
    Group g(false);
    Engine::Tick(1.0f / 60);
    // This listener is added after the logging one, so A's entry is written before the panel goes.
    // B's SetIsOn is still running when B itself is destroyed.
    g.t[0]->onValueChanged.AddListener([&](bool) { engine::Object::DestroyImmediate(g.group->sceneObject()); });
    g.t[1]->SetIsOn(true);  // A's listener takes the panel, B and C with it
    // B was destroyed before its turn, so there is no "B+" entry. Take reads nothing but the
    // stored strings, so it still works with the toggles gone.
    EXPECT_EQ(g.Take(), "A-(010)");
}

}  // namespace
