// The control exports as the scripts see them (script::BindAll): event lists with Lua listeners,
// values, texts at the UTF-8 edge and the validator.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../script_fixture.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/time.h"
#include "engine/ui/controls/slider.h"
#include "script/class.h"
#include "script/error.h"

namespace {

// Drives the UI controls from Lua and checks what their event listeners were told. SetUp defines
// the Lua helpers once per case: Rect makes an object with a rect, Log appends to a shared list,
// and Taken joins that list and empties it. An expectation on Taken therefore sees only what was
// logged since the last one, and the order of its words is the order in which listeners ran.
class ControlBindingsTest : public ScriptEngineTest {
protected:
    void SetUp() override {
        ScriptEngineTest::SetUp();
        engine::Time::SetClock(std::make_shared<engine::FakeClock>());
        script::BindAll(*state);
        state->DoString(R"(
            function Rect(name, parent)
                local o = Engine.SceneObject.Create(name, parent)
                o:AddComponent("Engine.RectTransform")
                return o
            end
            log = {}
            function Log(s) log[#log + 1] = s end
            function Taken() local s = table.concat(log, " "); log = {}; return s end
        )");
    }
};

TEST_F(ControlBindingsTest, ListenersAddRemoveAndRemoveAllKeepsPersistentOnes) {
    state->DoString(R"(
        s = Engine.Slider.Get(Rect("Slider"))
        s.maxValue = 10
        s.wholeNumbers = true
        function f(v) Log("f" .. v) end
        self = {name = "g"}
        function g(me, v) Log(me.name .. v) end
        s.onValueChanged:AddListener(f)
        s.onValueChanged:AddListener(f)
        s.onValueChanged:AddListener(g, self)
        s.value = 3.4
    )");
    // 3.4 arrives as 3 because the slider holds whole numbers. The object given with g comes back
    // as its first argument, before the value.
    EXPECT_EQ(Eval("Taken()"), "f3 f3 g3");  // one delivery per add
    state->DoString("removed = s.onValueChanged:RemoveListener(f); s.value = 4");
    EXPECT_EQ(Eval("removed"), "true");
    // f was added twice and one removal took away one of the two.
    EXPECT_EQ(Eval("Taken()"), "f4 g4");
    EXPECT_EQ(Eval("s.value"), "4");

    // A listener from the object's template survives RemoveAllListeners.
    auto* slider = engine::SceneObject::Find("Slider")->GetComponent<engine::Slider>();
    // Declared before the listener that holds a reference to it.
    int persistent = 0;
    slider->onValueChanged.AddPersistentListener([&](float) { ++persistent; });
    state->DoString("s.onValueChanged:RemoveAllListeners(); s.value = 5; s.value = 5");
    EXPECT_EQ(Eval("Taken()"), "");
    // The value is set to 5 twice but counted once: setting the value it already has raises no
    // event.
    EXPECT_EQ(persistent, 1);

    state->DoString("Engine.Object.DestroyImmediate(s.sceneObject)");
    // The Lua variable s outlives its object, and reading a member through it is then an error
    // instead of a nil.
    EXPECT_NE(ErrorOf("ev = s.onValueChanged"), "");
}

TEST_F(ControlBindingsTest, ToggleGroupOrderAndButtonClickFromScripts) {
    state->DoString(R"(
        panel = Rect("Panel")
        group = Engine.ToggleGroup.Get(panel)
        a = Engine.Toggle.Get(Rect("A", panel.transform))
        b = Engine.Toggle.Get(Rect("B", panel.transform))
        a.group = group
        b.group = group
        a.isOn = true
        a.onValueChanged:AddListener(function(on) Log("A" .. tostring(on) .. tostring(b.isOn)) end)
        b.onValueChanged:AddListener(function(on) Log("B" .. tostring(on) .. tostring(a.isOn)) end)
        b.isOn = true
        button = Engine.Button.Get(Rect("Button"))
        button.onClick:AddListener(function() Log("click") end)
        button.onClick:Invoke()
    )");
    // A was switched on before its listener was added, so that change is not logged. When B goes
    // on, A hears first that it is off and already sees B on; then B hears that it is on and sees
    // A off.
    EXPECT_EQ(Eval("Taken()"), "Afalsetrue Btruefalse click");
}

TEST_F(ControlBindingsTest, InputFieldTextValidatorAndEvents) {
    state->DoString(R"(
        field = Engine.InputField.Get(Rect("Field"))
        field.characterLimit = 4
        field.onValueChanged:AddListener(function(t) Log("v:" .. t) end)
        field.onEndEdit:AddListener(function(t) Log("e:" .. t) end)
        -- refuse characters outside the Basic Multilingual Plane (their surrogate halves)
        field.onValidateInput = function(text, position, code)
            if code >= 0xD800 and code <= 0xDFFF then return 0 end
            return code
        end
        field:ActivateInputField()
        field:TypeText("a\240\159\152\128\228\184\173bcd")
        field:PressKey(Engine.InputEditKey.Return)
    )");
    // The four-byte character reaches the validator as two surrogate halves, and returning 0 drops
    // both. The remaining a, the three-byte character, b and c fill the limit of 4, so d is left
    // out. The literal is split before "bc" because C++ would read b and c as more digits of the
    // hex escape.
    EXPECT_EQ(Eval("field.text"), "a\xE4\xB8\xAD" "bc");
    // One TypeText call raises one change event with the final text, not one for each character;
    // Return then ends the edit.
    EXPECT_EQ(Eval("Taken()"), "v:a\xE4\xB8\xAD" "bc e:a\xE4\xB8\xAD" "bc");
    EXPECT_EQ(Eval("field.onValidateInput ~= nil"), "true");
    // The byte 255 can never occur in UTF-8, so the field stores U+FFFD in its place.
    state->DoString("field.onValidateInput = nil; field.text = 'x\\255'");
    EXPECT_EQ(Eval("field.text"), "x\xEF\xBF\xBD");
    // Lua counts bytes: 1 for x and 3 for the replacement character.
    EXPECT_EQ(Eval("#field.text"), "4");
}

TEST_F(ControlBindingsTest, ScrollViewPositionAndValueChangedFromScripts) {
    state->DoString(R"(
        view = Engine.ScrollView.Get(Rect("View"))
        view.sceneObject.transform.sizeDelta = Vector2.New(200, 100)
        content = Rect("Content", view.sceneObject.transform).transform
        content.anchorMin = Vector2.New(0, 1)
        content.anchorMax = Vector2.New(0, 1)
        content.pivot = Vector2.New(0, 1)
        content.sizeDelta = Vector2.New(600, 400)
        view.content = content
        view.movementType = Engine.ScrollMovementType.Clamped
        view.onValueChanged:AddListener(function(n) Log(string.format("%.2f,%.2f", n.x, n.y)) end)
        view.normalizedPosition = Vector2.New(0.5, 0.5)
        view:RaiseValueChangedNow()
        view:OnBeginDrag(Engine.PointerEventData.New())
    )");
    // The position arrives once; beginning a drag with fresh event data adds no further event.
    EXPECT_EQ(Eval("Taken()"), "0.50,0.50");
    // The content is 600 wide in a view of 200, so 400 is hidden and half of that is 200, to the
    // left.
    EXPECT_EQ(Eval("content.anchoredPosition.x"), "-200");
    // Here 400 - 100 = 300 is hidden; with the pivot at the top, half way down means moved up by
    // 150.
    EXPECT_EQ(Eval("content.anchoredPosition.y"), "150");
}

}  // namespace
