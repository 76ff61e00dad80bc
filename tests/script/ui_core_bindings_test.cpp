// The UI core exports as the scripts see them: a canvas with a scaler and a graphic built from Lua,
// materials handed back and forth, and the errors for values out of range.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "script/class.h"
#include "script/lua_state.h"

using ::testing::HasSubstr;

namespace {

// Builds a canvas, its scaler and a graphic from Lua and reads their state back as text. SetUp
// resets the engine before it sets the 64 by 48 screen that the scale numbers rest on, then makes
// a new Lua state and binds it. Eval and ErrorOf both run chunks in that one state, so globals set
// by one chunk are there for the next.
class UiCoreBindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::ResetForTests();
        engine::Screen::SetResolution(64, 48);
        state = std::make_unique<script::LuaState>();
        script::BindAll(*state);
    }
    void TearDown() override {
        // The Lua state goes first, while the engine objects its globals refer to still exist.
        state.reset();
        engine::ResetForTests();
    }
    std::string Eval(const std::string& expr) {
        // The expression is evaluated once, here; the call below only fetches the finished text.
        // It must be a single expression, as it is pasted between brackets.
        state->DoString("__r = tostring(" + expr + ")");
        return state->Call<std::string>("tostring", state->GetGlobal("__r"));
    }
    std::string ErrorOf(const std::string& code) {
        // Only script errors are caught; any other exception leaves the method and fails the test.
        try {
            state->DoString(code);
            return "";
        } catch (const script::ScriptError& e) {
            return e.message();
        }
    }
    std::unique_ptr<script::LuaState> state;
};

TEST_F(UiCoreBindingsTest, ACanvasAndAGraphicBuiltFromLua) {
    state->DoString(R"(
        root = Engine.SceneObject.Create("Root")
        root:AddComponent("Engine.RectTransform")
        canvas = root:AddComponent("Engine.Canvas")
        scaler = root:AddComponent("Engine.CanvasScaler")
        scaler.scaleMode = Engine.CanvasScaleMode.ScaleWithScreenSize
        scaler.referenceResolution = Vector2.New(32, 24)
        local o = Engine.SceneObject.Create("Icon", root.transform)
        o:AddComponent("Engine.RectTransform")
        g = o:AddComponent("Engine.Graphic")
        g.color = Color.New(1, 0, 0, 0.5)
        g.raycastTarget = false
        group = o:AddComponent("Engine.CanvasGroup")
        group.alpha = 0.25
    )");
    engine::Engine::Tick(1.0f / 30);
    // 64 / 32 and 48 / 24 are both 2, so the result does not depend on which side the scaler
    // matches.
    EXPECT_EQ(Eval("canvas.scaleFactor"), "2");
    EXPECT_EQ(Eval("g.canvas == canvas"), "true");
    EXPECT_EQ(Eval("g.color.a"), "0.5");
    EXPECT_EQ(Eval("g.raycastTarget"), "false");
    EXPECT_EQ(Eval("g.depth"), "0");
    // This is the group's alpha alone; the 0.5 in the graphic's own colour is not multiplied in.
    EXPECT_EQ(Eval("g.canvasRenderer.inheritedAlpha"), "0.25");
    // The material: the default until one is set; a copy set and read back; nil goes back.
    state->DoString(R"(
        default = g.material
        copy = default:Copy()
        copy:SetFloat("_grayScale", 0.5)
        g.material = copy
    )");
    // The getter returns the very material that was set, not another copy.
    EXPECT_EQ(Eval("g.material == copy"), "true");
    EXPECT_EQ(Eval("g.material:GetFloat('_grayScale')"), "0.5");
    state->DoString("g.material = nil");
    EXPECT_EQ(Eval("g.material == default"), "true");
}

TEST_F(UiCoreBindingsTest, ValuesOutOfRangeAreErrors) {
    state->DoString(R"(
        root = Engine.SceneObject.Create("Root")
        canvas = root:AddComponent("Engine.Canvas")
        scaler = root:AddComponent("Engine.CanvasScaler")
    )");
    EXPECT_THAT(ErrorOf("canvas.renderMode = 3"), HasSubstr("render mode"));
    EXPECT_THAT(ErrorOf("scaler.scaleMode = 2"), HasSubstr("scale mode"));
    // A live object of another component type is refused, while nil is accepted and means no
    // camera.
    EXPECT_THAT(ErrorOf("canvas.worldCamera = scaler"), HasSubstr("expected a camera"));
    EXPECT_EQ(ErrorOf("canvas.worldCamera = nil"), "");
}

}  // namespace
