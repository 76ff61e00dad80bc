// Input polling and the event system as the scripts see them (script::BindAll).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/input/event_system.h"
#include "engine/input/input.h"
#include "engine/input/raycaster.h"
#include "engine/render/camera.h"
#include "engine/scene_object.h"
#include "engine/time.h"
#include "script/class.h"
#include "script/lua_state.h"

using ::testing::HasSubstr;

namespace {

// Counts the clicks it receives; scripts can feed it events through its entry point.
class ClickCounter : public engine::Behaviour, public engine::PointerClickHandler {
    SELVANE_OBJECT(ClickCounter, engine::Behaviour, "Test.ClickCounter")
public:
    int clicks = 0;
    glm::vec2 lastPosition{0.0f};
    // Reached in two ways: from the event system after a press and release on the button, and
    // directly from a script that passes its own record.
    void OnPointerClick(engine::PointerEventData& d) override {
        ++clicks;
        lastPosition = d.position;
    }
};

// Each test gets an event system, a 1920 by 1080 canvas and one button on it. Input is queued on
// source and takes effect at the next Frame, so a test queues, calls Frame, then reads.
class InputBindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::ResetForTests();
        engine::Time::SetClock(std::make_shared<engine::FakeClock>());
        source = std::make_shared<engine::ScriptedInputSource>();
        engine::Input::SetSource(source);
        state = std::make_unique<script::LuaState>();
        script::BindAll(*state);
        script::Class<ClickCounter>(*state, "Test.ClickCounter")
            .Field("clicks", &ClickCounter::clicks)
            .Method("OnPointerClick", &ClickCounter::OnPointerClick);

        eventSystem = engine::SceneObject::Create("EventSystem")->AddComponent<engine::EventSystem>();
        auto* canvas = engine::SceneObject::CreateWithRect("Canvas");
        // A pivot at (0, 0) puts the canvas corner at the origin, so a pointer position can be
        // read as canvas coordinates.
        canvas->rectTransform()->SetPivot({0, 0});
        canvas->rectTransform()->SetSizeDelta({1920, 1080});
        canvas->AddComponent<engine::RectRaycaster>();
        button = engine::SceneObject::CreateWithRect("Button", canvas->transform());
        auto* rt = button->rectTransform();
        // With anchors and pivot at (0, 0), the anchored position is the button's lower-left
        // corner: it covers x from 100 to 300 and y from 100 to 200. (150, 150) therefore hits it,
        // and (20, 20) lies on the canvas alone.
        rt->SetAnchorMin({0, 0});
        rt->SetAnchorMax({0, 0});
        rt->SetPivot({0, 0});
        rt->SetAnchoredPosition({100, 100});
        rt->SetSizeDelta({200, 100});
        button->AddComponent<engine::RectRaycastTarget>();
        counter = button->AddComponent<ClickCounter>();
        state->SetGlobal("button", engine::Ref<engine::SceneObject>(button));
        state->SetGlobal("counter", engine::Ref<ClickCounter>(counter));
    }
    void TearDown() override {
        state.reset();
        engine::ResetForTests();
    }

    // Serves for the error checks too, since a script error is returned as text. The argument goes
    // inside a tostring call and must be an expression, so rows with statements wrap them in a
    // function called on the spot.
    std::string Eval(const std::string& expr) {
        try {
            state->DoString("__r = tostring(" + expr + ")");
        } catch (const script::ScriptError& e) {
            return "error: " + e.message();
        }
        return state->Call<std::string>("tostring", state->GetGlobal("__r"));
    }
    void Frame() { engine::Engine::Tick(1.0f / 30); }
    // The press camera of the script's global `data`.
    engine::EventCamera* data_camera() {
        // The shared pointer is taken before the pop, so it keeps the record alive once Lua's
        // stack no longer holds it, and the single pop restores the stack. Null comes back when
        // there is no record and also when the record has no camera.
        lua_State* L = state->L();
        lua_getglobal(L, "data");
        auto data = script::Value<std::shared_ptr<engine::PointerEventData>>::Get(L, -1);
        lua_pop(L, 1);
        return data ? data->pressEventCamera() : nullptr;
    }

    std::shared_ptr<engine::ScriptedInputSource> source;
    std::unique_ptr<script::LuaState> state;
    engine::EventSystem* eventSystem = nullptr;
    // A plain pointer that does not keep the object alive; it must not be used after a test
    // destroys the button.
    engine::SceneObject* button = nullptr;
    ClickCounter* counter = nullptr;
};

TEST_F(InputBindingsTest, TouchesAndTheMouse) {
    // The finger ids 4 and 9 are unlike the touch indices 0 and 1, so a mix-up would show. The
    // first frame takes both presses; in the second only finger 4 moves, by (10, 5), which leaves
    // finger 9 stationary.
    source->Press(4, {150, 120});
    source->Press(9, {800, 600});
    Frame();
    source->Move(4, {160, 125});
    source->MouseMove({30, 40});
    source->MouseDown(1);
    source->MouseScroll({0, 5});
    Frame();
    struct Case {
        const char* expr;
        const char* value;
    };
    // GetTouch counts from 0 and the touches table from 1, so touches[2] is GetTouch(1). The axes
    // read a tenth of the raw amounts: 30 across gives 3 and a scroll of 5 gives 0.5. The
    // button-down row holds for the frame of the press, so no further Frame may come in between.
    // The last row changes an engine setting and stays after the one that reads its default.
    std::vector<Case> cases = {
        {"Engine.Input.touchCount", "2"},
        {"Engine.Input.GetTouch(0).fingerId", "4"},
        {"Engine.Input.GetTouch(0).phase == Engine.TouchPhase.Moved", "true"},
        {"Engine.Input.GetTouch(0).position.x", "160"},
        {"Engine.Input.GetTouch(0).deltaPosition.y", "5"},
        {"Engine.Input.GetTouch(1).phase == Engine.TouchPhase.Stationary", "true"},
        {"Engine.Input.GetTouch(1).tapCount", "1"},
        {"#Engine.Input.touches", "2"},
        {"Engine.Input.touches[2].fingerId", "9"},
        {"Engine.Input.touchSupported", "true"},
        {"Engine.Input.mousePresent", "true"},
        {"Engine.Input.GetMouseButton(1)", "true"},
        {"Engine.Input.GetMouseButtonDown(1)", "true"},
        {"Engine.Input.GetMouseButtonUp(1)", "false"},
        {"Engine.Input.mousePosition.y", "40"},
        {"Engine.Input.mouseScrollDelta.y", "5"},
        {"Engine.Input.GetAxis('Mouse X')", "3"},
        {"Engine.Input.GetAxis('Mouse ScrollWheel')", "0.5"},
        {"Engine.Input.multiTouchEnabled", "true"},
        {"(function() Engine.Input.multiTouchEnabled = false; return Engine.Input.multiTouchEnabled end)()", "false"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expr), c.value) << c.expr;
    EXPECT_FALSE(engine::Input::multiTouchEnabled());
    EXPECT_THAT(Eval("Engine.Input.GetTouch(2)"), HasSubstr("out of range"));
    EXPECT_THAT(Eval("Engine.Input.GetMouseButton(7)"), HasSubstr("Invalid mouse button 7"));
    // A name with bad bytes comes back as valid UTF-8 in the error.
    EXPECT_THAT(Eval("Engine.Input.GetAxis('Jump\\255')"), HasSubstr("\"Jump\xEF\xBF\xBD\" is not set up"));
}

TEST_F(InputBindingsTest, TheEventSystemAndPointerEventData) {
    source->Press(0, {150, 150});
    Frame();
    struct Case {
        const char* expr;
        const char* value;
    };
    // Rows run in order: the threshold is read as 10 before it is set to 1920, and the selection
    // is set before it is cleared.
    std::vector<Case> cases = {
        {"Engine.EventSystem.current ~= nil", "true"},
        {"Engine.EventSystem.current:IsPointerOverSceneObject(0)", "true"},
        {"Engine.EventSystem.current:IsPointerOverSceneObject()", "false"},  // the mouse
        {"Engine.EventSystem.current:IsPointerOverSceneObject(3)", "false"},
        {"Engine.EventSystem.current.currentSelectedObject", "nil"},  // nothing selectable
        {"Engine.EventSystem.current.pixelDragThreshold", "10"},
        {"(function() Engine.EventSystem.current.pixelDragThreshold = 1920; "
         "return Engine.EventSystem.current.pixelDragThreshold end)()",
         "1920"},
        {"(function() Engine.EventSystem.current:SetSelectedObject(button); "
         "return Engine.EventSystem.current.currentSelectedObject == button end)()",
         "true"},
        {"(function() Engine.EventSystem.current:SetSelectedObject(nil); "
         "return Engine.EventSystem.current.currentSelectedObject end)()",
         "nil"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.expr), c.value) << c.expr;
    EXPECT_EQ(engine::EventSystem::dragThreshold(), 1920);

    // Scripts build a record and feed a component's entry point with it.
    state->DoString(R"(
        data = Engine.PointerEventData.New()
        data.pointerId = 7
        data.position = Vector2.New(12, 34)
        data.button = Engine.PointerButton.Right
        data.pointerPress = button
        data.eligibleForClick = true
        counter:OnPointerClick(data)
        hit = Engine.RaycastResult.New()
        hit.sceneObject = button
        hit.distance = 2.5
        data.pointerCurrentRaycast = hit
    )");
    // Finger 0 is still down and has clicked nothing, so this one click is the script's direct
    // call. Its position (12, 34) lies outside the button, as no raycast takes part.
    EXPECT_EQ(counter->clicks, 1);
    EXPECT_EQ(counter->lastPosition, glm::vec2(12, 34));
    std::vector<Case> fields = {
        {"data.pointerId", "7"},
        {"data.button == Engine.PointerButton.Right", "true"},
        {"data.pointerPress == button", "true"},
        {"data.pointerCurrentRaycast.sceneObject == button", "true"},
        {"data.pointerCurrentRaycast.distance", "2.5"},
        {"data.pointerCurrentRaycast.isValid", "true"},
        {"data.pressEventCamera", "nil"},
        {"data:IsPointerMoving()", "false"},
        {"#data.hovered", "0"},
    };
    for (const Case& c : fields) EXPECT_EQ(Eval(c.expr), c.value) << c.expr;

    // A record built for a canvas drawn by a camera carries the camera; anything else is refused.
    auto* camera = engine::SceneObject::Create("Camera")->AddComponent<engine::Camera>();
    state->SetGlobal("camera", engine::Ref<engine::Camera>(camera));
    EXPECT_EQ(Eval("(function() data.pressEventCamera = camera; return data.pressEventCamera == camera end)()"), "true");
    EXPECT_EQ(data_camera(), camera);
    EXPECT_THAT(Eval("(function() data.pressEventCamera = counter end)()"), HasSubstr("Test.ClickCounter is not a camera"));
    EXPECT_EQ(Eval("(function() data.pressEventCamera = nil; return data.pressEventCamera end)()"), "nil");

    // The event system's own record of finger 0, as a script sees it.
    auto record = eventSystem->GetPointerData(0);
    // ASSERT, because the lines below need a record; finger 0 has one since its press was taken in
    // the first Frame.
    ASSERT_TRUE(record);
    state->SetGlobal("record", record);
    EXPECT_EQ(Eval("record.pointerCurrentRaycast.sceneObject == button"), "true");
    EXPECT_EQ(Eval("record.pressPosition.x"), "150");
    EXPECT_EQ(Eval("record.hovered[1] == button"), "true");
    EXPECT_EQ(Eval("record.pointerClick == button"), "true");
    // No Frame follows, so the event system has no chance to update the record; its references to
    // the destroyed button read as nil by themselves.
    engine::Object::DestroyImmediate(button);
    EXPECT_EQ(Eval("record.pointerClick"), "nil");
    EXPECT_EQ(Eval("#record.hovered"), "1");  // the canvas; the destroyed button is left out
}

}  // namespace

TEST_F(InputBindingsTest, ScriptsDriveTheScriptableSource) {
    // A tap queued by a script presses in the next frame and releases in the one after: one click.
    EXPECT_EQ(Eval("Engine.InputSource.scriptable"), "true");
    state->DoString("Engine.InputSource.Tap(0, Vector2.New(150, 150))");
    Frame();
    // A click counts on release, and this frame has only taken the press.
    EXPECT_EQ(counter->clicks, 0);
    Frame();
    EXPECT_EQ(counter->clicks, 1);
    state->DoString("Engine.InputSource.MouseClick(Vector2.New(20, 20), 0)");
    Frame();
    Frame();
    EXPECT_EQ(counter->clicks, 1);  // outside the button
    // Shows that the mouse events did arrive, so the unchanged count means a miss and not lost
    // input.
    EXPECT_EQ(Eval("Engine.Input.mousePosition.x"), "20");

    // A source that is not scriptable (a device's) refuses the calls.
    class DeviceSource : public engine::InputSource {
        // These overrides are private by the class default and are called through InputSource.
        // TakeEvents leaves the vector as it is, so this source reports no events.
        bool touchSupported() const override { return true; }
        bool mousePresent() const override { return false; }
        void TakeEvents(std::vector<engine::InputEvent>&) override {}
    };
    engine::Input::SetSource(std::make_shared<DeviceSource>());
    // The same property gave true at the start of the test, so it follows the source in use.
    EXPECT_EQ(Eval("Engine.InputSource.scriptable"), "false");
    EXPECT_THAT(Eval("Engine.InputSource.Press(0, Vector2.New(1, 1))"), HasSubstr("cannot be scripted"));
}
