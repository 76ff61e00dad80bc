// Buttons and selectables driven by the scripted input source through a real event system.
#include "input_fixture.h"

#include "engine/ui/controls/button.h"
#include "engine/ui/controls/input_field.h"
#include "engine/ui/controls/scroll_view.h"
#include "engine/ui/controls/scrollbar.h"
#include "engine/ui/controls/slider.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic_raycaster.h"
#include "engine/ui/image.h"
#include "engine/ui/controls/toggle.h"
#include "engine/time.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/canvas_renderer.h"
#include "engine/ui/graphic.h"

#include <string>
#include <vector>

namespace {

using engine::Button;
using engine::SceneObject;
using engine::SelectionState;

// Puts one Button on a canvas and drives it by scripted presses and mouse moves: a test queues
// input on `source`, runs `Frame()` so the event system handles it, then reads the click count,
// selection state, tint or sprite. Input has no effect on the controls until a frame runs, so each
// press, move or release that must be seen separately gets its own frame. Later tests add other
// controls to the same canvas, and one test builds its own canvas without the fixture.
class ButtonTest : public input_test::InputTest {
protected:
    // The canvas has to exist before the box is hung on it, so the base set-up and MakeWorld come
    // first. The box covers x 100..300 and y 100..180, which is why the tests use (150, 120) as a
    // point on the button.
    void SetUp() override {
        InputTest::SetUp();
        MakeWorld();
        object = Box("Button", canvas, 100, 100, 200, 80);
        button = object->AddComponent<Button>();
        button->onClick.AddListener([this] { ++clicks; });
        Frame();
    }
    // Raw pointers into the scene: once `object` is destroyed, neither it nor `button` may be used
    // again. `clicks` lives in the fixture, so it can still be read then.
    SceneObject* object = nullptr;
    Button* button = nullptr;
    int clicks = 0;
};

TEST_F(ButtonTest, ClickedByATapOnItWhileInteractable) {
    struct Case {
        const char* what;
        bool interactable;
        glm::vec2 press;
        glm::vec2 release;
        int clicks;
    };
    // A click needs both the press and the release on the button. (150, 120) is inside the box;
    // (50, 50) and (500, 500) are outside.
    const Case cases[] = {
        {"tap", true, {150, 120}, {150, 120}, 1},
        {"released outside", true, {150, 120}, {500, 500}, 0},
        {"pressed outside", true, {50, 50}, {150, 120}, 0},
        {"not interactable", false, {150, 120}, {150, 120}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one button and one pointer, so the count starts over here, and each case
        // releases its press before the next begins.
        clicks = 0;
        button->SetInteractable(c.interactable);
        source->Press(0, c.press);
        Frame();
        source->Release(0, c.release);
        Frame();
        Frame();
        EXPECT_EQ(clicks, c.clicks);
    }
}

TEST_F(ButtonTest, StatesFollowThePointerAndTheSelection) {
    // The mouse hovers (touches are over nothing until they go down).
    source->MouseMove({10, 10});
    Frame();
    EXPECT_EQ(button->currentSelectionState(), SelectionState::Normal);
    source->MouseMove({150, 120});
    Frame();
    EXPECT_EQ(button->currentSelectionState(), SelectionState::Highlighted);
    source->MouseDown(0);
    Frame();
    EXPECT_EQ(button->currentSelectionState(), SelectionState::Pressed);
    // The press already made the button the selected object, so dragging off it while held falls
    // back to Selected, not to Normal.
    source->MouseMove({500, 500});  // still held, outside
    Frame();
    EXPECT_EQ(button->currentSelectionState(), SelectionState::Selected);
    source->MouseUp(0);
    Frame();
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(button->currentSelectionState(), SelectionState::Selected);
    // Takes effect at once, with no frame between the call and the checks. It also drops the
    // selection, so switching back on gives Normal, the mouse being away at (500, 500).
    button->SetInteractable(false);
    EXPECT_EQ(button->currentSelectionState(), SelectionState::Disabled);
    EXPECT_EQ(eventSystem->currentSelectedObject(), nullptr) << "a control that cannot be used keeps no selection";
    button->SetInteractable(true);
    EXPECT_EQ(button->currentSelectionState(), SelectionState::Normal);
}

TEST_F(ButtonTest, ColourTintShowsEachStateThroughTheGraphic) {
    auto* graphic = object->AddComponent<engine::Graphic>();
    button->SetTargetGraphic(graphic);
    engine::ColorBlock colors;
    colors.normalColor = {1, 1, 1, 1};
    colors.highlightedColor = {0.9f, 0.9f, 0.9f, 1};
    colors.pressedColor = {0.5f, 0.5f, 0.5f, 1};
    colors.selectedColor = {0.8f, 0.8f, 0.8f, 1};
    colors.disabledColor = {0.4f, 0.4f, 0.4f, 0.5f};
    // The multiplier scales alpha as well as the colours: highlighted 0.9 shows as 1.8 with alpha
    // 2, and disabled 0.4 with alpha 0.5 shows as 0.8 with alpha 1.
    colors.colorMultiplier = 2;
    // With no fade time the full tint is there after the single frame each step runs.
    colors.fadeDuration = 0;
    button->SetColors(colors);
    auto tint = [&] { return graphic->canvasRenderer()->color(); };
    // Disables the button from outside, leaving its own interactable flag alone. Unlike
    // SetInteractable(false) on the button, this keeps the selection, as the last step checks.
    auto group = object->AddComponent<engine::CanvasGroup>();

    struct Step {
        const char* what;
        std::function<void()> act;
        engine::Color tint;
    };
    // The steps build on each other and can't be reordered: "selected" needs the press before it,
    // and the group steps need the selection that press left.
    const Step steps[] = {
        {"normal", [] {}, {2, 2, 2, 2}},
        {"highlighted", [&] { source->MouseMove({150, 120}); }, {1.8f, 1.8f, 1.8f, 2}},
        {"pressed", [&] { source->MouseDown(0); }, {1, 1, 1, 2}},
        {"selected", [&] { source->MouseUp(0); source->MouseMove({600, 600}); }, {1.6f, 1.6f, 1.6f, 2}},
        {"a canvas group switched off", [&] { group->SetInteractable(false); }, {0.8f, 0.8f, 0.8f, 1}},
        {"on again: still the selection", [&] { group->SetInteractable(true); }, {1.6f, 1.6f, 1.6f, 2}},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        st.act();
        Frame();
        EXPECT_TRUE(engine::ApproxEqual(tint().vec(), st.tint.vec()))
            << tint().r << " " << tint().g << " " << tint().b << " " << tint().a;
    }

    // A fade runs in unscaled time: a paused game's buttons still fade.
    colors.colorMultiplier = 1;
    colors.fadeDuration = 0.2f;
    button->SetColors(colors);
    engine::Time::SetTimeScale(0);
    source->MouseMove({150, 120});
    Frame();
    source->MouseDown(0);  // from selected (0.8) to pressed (0.5); a fade's first step is the next frame's
    Frame(0.1f);
    // Half of the 0.2 s fade has run by now, so red must lie strictly between 0.8 and 0.5; the 0.2
    // s frame below takes it to the end.
    Frame(0.1f);
    EXPECT_GT(tint().r, 0.5f);
    EXPECT_LT(tint().r, 0.8f);
    Frame(0.2f);
    EXPECT_NEAR(tint().r, 0.5f, 1e-5);
}

TEST_F(ButtonTest, SliderAndScrollbarFollowThePointerKeepingTheHandlesGrabPoint) {
    auto* o = Box("Slider", canvas, 100, 300, 200, 20);
    auto* area = SceneObject::CreateWithRect("Handle Slide Area", o->transform())->rectTransform();
    // Anchored to both corners with no extra size, the area is as wide as the slider, so the
    // handle's centre travels x 100..300 and value = (x - 100) / 200.
    area->SetAnchorMin({0, 0});
    area->SetAnchorMax({1, 1});
    area->SetSizeDelta({0, 0});
    auto* handle = SceneObject::CreateWithRect("Handle", area)->rectTransform();
    handle->SetSizeDelta({20, 20});
    auto* slider = o->AddComponent<engine::Slider>();
    slider->SetHandleRect(handle);
    std::vector<float> values;
    slider->onValueChanged.AddListener([&](float v) { values.push_back(v); });
    Frame();

    // (150 - 100) / 200 = 0.25.
    source->Press(0, {150, 310});  // off the handle (at 100): the value jumps there
    Frame();
    EXPECT_FLOAT_EQ(slider->value(), 0.25f);
    source->Move(0, {250, 310});  // no drag threshold
    Frame();
    EXPECT_FLOAT_EQ(slider->value(), 0.75f);
    source->Release(0);
    Frame();
    source->Press(0, {255, 310});  // on the handle, 5 right of its centre: no jump
    Frame();
    // The 5 px grab offset is kept: the centre goes to 205 - 5 = 200, giving 0.5. Without the
    // offset the value would be 0.525.
    source->Move(0, {205, 310});
    Frame();
    EXPECT_FLOAT_EQ(slider->value(), 0.5f);
    source->Release(0);
    Frame();
    // Three events only: pressing the handle at 255 changed no value, so it sent none.
    EXPECT_EQ(values, (std::vector<float>{0.25f, 0.75f, 0.5f}));

    // A scrollbar's handle (40 of 200 px) moves with the pointer from where it was grabbed.
    auto* barObject = Box("Bar", canvas, 100, 400, 200, 20);
    auto* track = SceneObject::CreateWithRect("Sliding Area", barObject->transform())->rectTransform();
    track->SetAnchorMin({0, 0});
    track->SetAnchorMax({1, 1});
    track->SetSizeDelta({0, 0});
    auto* grip = SceneObject::CreateWithRect("Handle", track)->rectTransform();
    grip->SetAnchorMin({0, 0});
    grip->SetAnchorMax({1, 1});  // the scrollbar sets x; y spans the track
    grip->SetSizeDelta({0, 0});
    auto* bar = barObject->AddComponent<engine::Scrollbar>();
    bar->SetHandleRect(grip);
    Frame();
    // The handle starts at x 100..140 with its centre at 120. The travel is 200 - 40 = 160 px, so
    // moving the pointer by 80 px gives 0.5 wherever the handle was grabbed.
    source->Press(0, {110, 410});  // 10 left of the handle's centre
    Frame();
    source->Move(0, {190, 410});   // 80 of the 160 px of travel
    Frame();
    source->Release(0);
    Frame();
    EXPECT_FLOAT_EQ(bar->value(), 0.5f);
}

// On a real canvas: graphics as raycast targets, a button inside a scrolling list.
TEST(ButtonOnCanvasTest, ButtonInAListLetsGoWhenTheListMovesAndClicksOnATap) {
    // No fixture here, so the test resets the engine itself, before and after, and installs its
    // own clock, input source and event system.
    engine::ResetForTests();
    engine::Time::SetClock(std::make_shared<engine::FakeClock>());
    auto source = std::make_shared<engine::ScriptedInputSource>();
    engine::Input::SetSource(source);
    SceneObject::Create("EventSystem")->AddComponent<engine::EventSystem>();
    auto* root = SceneObject::CreateWithRect("Canvas");
    root->AddComponent<engine::Canvas>();
    root->AddComponent<engine::GraphicRaycaster>();
    // Pins the object's top left corner to its parent's, so a negative y moves it down and the
    // size delta is its actual size.
    auto place = [](SceneObject* o, glm::vec2 pos, glm::vec2 size) {
        auto* rt = o->rectTransform();
        rt->SetAnchorMin({0, 1});
        rt->SetAnchorMax({0, 1});
        rt->SetPivot({0, 1});
        rt->SetAnchoredPosition(pos);
        rt->SetSizeDelta(size);
    };
    auto* viewObject = SceneObject::CreateWithRect("List", root->transform());
    place(viewObject, {100, -100}, {300, 400});
    viewObject->AddComponent<engine::Graphic>();  // catches presses between the rows
    auto* view = viewObject->AddComponent<engine::ScrollView>();
    auto* content = SceneObject::CreateWithRect("Content", viewObject->transform());
    place(content, {0, 0}, {300, 1000});
    view->SetContent(content->rectTransform());
    view->SetHorizontal(false);
    // Without inertia the content can't glide on after the release, which would upset the position
    // check below.
    view->SetInertia(false);
    auto* row = SceneObject::CreateWithRect("Row", content->transform());
    place(row, {0, 0}, {300, 100});
    row->AddComponent<engine::Graphic>();
    auto* button = row->AddComponent<Button>();
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });
    auto frame = [] { engine::Engine::Tick(1.0f / 30); };
    frame();
    frame();  // the canvas has drawn: its graphics can be hit

    // Screen y is up: the row spans y 880..980 of a 1080 screen.
    source->Press(0, {200, 930});
    frame();
    EXPECT_EQ(button->currentSelectionState(), SelectionState::Pressed);
    // 50 px up is enough to count as a drag. The scroll view then takes the pointer from the
    // button, so the release gives no click although the press began on the row.
    source->Move(0, {200, 980});  // the list takes the drag
    frame();
    EXPECT_NE(button->currentSelectionState(), SelectionState::Pressed);
    EXPECT_TRUE(view->dragging());
    source->Release(0);
    frame();
    EXPECT_EQ(clicks, 0);
    EXPECT_NEAR(content->rectTransform()->anchoredPosition().y, 0, 1e-3);  // the drag began at 980, no further move

    // Back to the top, so the row is under (200, 930) again for the tap.
    view->SetVerticalNormalizedPosition(1);
    frame();
    source->Tap(0, {200, 930});
    frame();
    frame();
    frame();
    EXPECT_EQ(clicks, 1);
    engine::ResetForTests();
}

TEST_F(ButtonTest, SpriteSwapShowsTheStatesSpriteOnTheImage) {
    auto* image = object->AddComponent<engine::Image>();
    auto texture = std::make_shared<engine::Texture2D>(4, 4);
    auto pressed = engine::Sprite::Create(texture, engine::Rect{0, 0, 4, 4}, {0.5f, 0.5f});
    auto disabled = engine::Sprite::Create(texture, engine::Rect{0, 0, 2, 2}, {0.5f, 0.5f});
    button->SetTargetGraphic(image);
    button->SetTransition(engine::SelectableTransition::SpriteSwap);
    // The second entry is the pressed sprite and the fourth the disabled one. A null entry leaves
    // the override empty.
    button->SetSpriteState({nullptr, pressed, nullptr, disabled});
    source->Press(0, {150, 120});
    Frame();
    EXPECT_EQ(image->overrideSprite(), pressed);
    source->Release(0);
    Frame();
    EXPECT_EQ(image->overrideSprite(), nullptr) << "selected has no sprite of its own";
    button->SetInteractable(false);
    EXPECT_EQ(image->overrideSprite(), disabled);
}

TEST_F(ButtonTest, ListenerDestroyingTheButtonDuringTheClick) {
    // Runs after the counting listener from SetUp, so the click is counted before the button goes.
    // The frames that follow check that the event system copes with its pressed and selected
    // object having vanished.
    button->onClick.AddListener([this] { engine::Object::DestroyImmediate(object); });
    source->Tap(0, {150, 120});
    Frame();
    Frame();
    Frame();
    EXPECT_EQ(clicks, 1);
}

TEST_F(ButtonTest, ToggleAndInputFieldTakeTheirClicks) {
    auto* toggle = Box("Toggle", canvas, 400, 100, 50, 50)->AddComponent<engine::Toggle>();
    auto* field = Box("Field", canvas, 600, 100, 300, 50)->AddComponent<engine::InputField>();
    // Runs a frame with the new controls in place before the first tap.
    Frame();
    source->Tap(0, {420, 120});
    Frame();
    Frame();
    EXPECT_TRUE(toggle->isOn());
    source->Tap(0, {700, 120});
    Frame();
    Frame();
    EXPECT_TRUE(field->isFocused());
    // Typed text is taken only while the field has focus, so this depends on the tap above.
    field->TypeText("hi");
    std::string ended;
    field->onEndEdit.AddListener([&](const std::string& t) { ended = t; });
    source->Tap(0, {1500, 900});  // a press elsewhere clears the selection: the edit ends
    Frame();
    Frame();
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(ended, "hi");
}

}  // namespace
