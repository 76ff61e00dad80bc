// The layout exports as the scripts see them (script::BindAll): a stack built and rebuilt from Lua, the
// size queries, the conversions' (ok, point) answers and the errors for values out of range.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/scene_object.h"
#include "script/class.h"
#include "script/lua_state.h"

using ::testing::HasSubstr;

namespace {

// Drives the layout exports through Lua and compares the answers as text. SetUp binds the exports
// into a new state and publishes one panel, 200 by 100 and centred on (500, 300), as the global
// "panel". Each test then runs a script that leaves its results in globals. Eval reads an
// expression over those globals back as a string, and ErrorOf turns a failing chunk into its
// message.
class LayoutBindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::ResetForTests();
        state = std::make_unique<script::LuaState>();
        script::BindAll(*state);
        engine::SceneObject* panel = engine::SceneObject::CreateWithRect("Panel");
        panel->rectTransform()->SetSizeDelta({200, 100});
        panel->rectTransform()->SetPosition({500, 300, 0});
        state->SetGlobal("panel", panel);
    }
    void TearDown() override {
        // The state still refers to the panel through a global, so it is closed before the engine
        // is reset.
        state.reset();
        engine::ResetForTests();
    }
    // The tostring inside Lua lets booleans, numbers and nil be compared as text, and the result
    // reaches C++ through the global __r. An expression that raises throws out of DoString and
    // fails the test.
    std::string Eval(const std::string& expr) {
        state->DoString("__r = tostring(" + expr + ")");
        return state->Call<std::string>("tostring", state->GetGlobal("__r"));
    }
    // An empty result means the chunk ran without error, so a value that was accepted fails the
    // caller's HasSubstr check.
    std::string ErrorOf(const std::string& code) {
        try {
            state->DoString(code);
            return "";
        } catch (const script::ScriptError& e) {
            return e.message();
        }
    }

    std::unique_ptr<script::LuaState> state;
};

TEST_F(LayoutBindingsTest, AStackBuiltFromLuaIsLaidOutAndMeasured) {
    state->DoString(R"(
        list = panel:AddComponent("Engine.VerticalStack")
        list.spacing = 4
        list:SetPadding(10, 10, 20, 20)
        list.childAlignment = Engine.ChildAlignment.UpperCenter
        fit = panel:AddComponent("Engine.SizeFitter")
        fit.verticalFit = Engine.FitMode.PreferredSize
        for i = 1, 2 do
            local row = Engine.SceneObject.Create("Row" .. i, panel.transform)
            row:AddComponent("Engine.RectTransform")
            local e = row:AddComponent("Engine.LayoutElement")
            e.preferredHeight = 30
            e.preferredWidth = 50
        end
        Engine.Layout.ForceRebuildImmediate(panel.transform)
    )");
    // Vertically, padding 20 + 20, two rows of 30 and one gap of 4 make 104, and the fitter gives
    // the panel that height in place of 100. Horizontally, padding 10 + 10 is the minimum of 20;
    // the rows are stacked, so their width of 50 counts once and gives 70.
    std::vector<std::pair<std::string, std::string>> checks = {
        {"Engine.Layout.GetPreferredSize(panel.transform, Engine.RectAxis.Vertical)", "104"},
        {"Engine.Layout.GetMinSize(panel.transform, Engine.RectAxis.Horizontal)", "20"},
        {"Engine.Layout.GetPreferredSize(panel.transform, Engine.RectAxis.Horizontal)", "70"},
        {"panel.transform.rect.height", "104"},
        {"fit.verticalFit == Engine.FitMode.PreferredSize and list.spacing", "4"},
        {"list.paddingTop", "20"},
    };
    for (const auto& [expr, expected] : checks) EXPECT_EQ(Eval(expr), expected) << expr;
}

TEST_F(LayoutBindingsTest, ConversionsAnswerOkAndAPoint) {
    state->DoString(R"(
        ok, p = Engine.RectGeometry.ScreenPointToLocalPoint(panel.transform, Vector2.New(510, 320))
        okw, w = Engine.RectGeometry.ScreenPointToWorldPoint(panel.transform, Vector2.New(510, 320), nil)
        inside = Engine.RectGeometry.ContainsScreenPoint(panel.transform, Vector2.New(600, 300))
        corners = Engine.RectGeometry.GetWorldCorners(panel.transform)
    )");
    // Relative to the centre (500, 300), screen point (510, 320) is (10, 20). The panel spans x
    // 400 to 600 and y 250 to 350, hence 400 for the first corner's x and 350 for the third
    // corner's y.
    std::vector<std::pair<std::string, std::string>> checks = {
        {"ok and p.x .. ',' .. p.y", "10,20"},
        {"okw and w.x .. ',' .. w.y", "510,320"},
        {"inside", "false"},  // the right edge is outside
        {"#corners .. ':' .. corners[1].x .. ',' .. corners[3].y", "4:400,350"},
    };
    for (const auto& [expr, expected] : checks) EXPECT_EQ(Eval(expr), expected) << expr;
}

TEST_F(LayoutBindingsTest, ValuesOutOfRangeAreErrors) {
    state->DoString(R"(
        grid = panel:AddComponent("Engine.GridGroup")
        element = Engine.SceneObject.Create("E", panel.transform):AddComponent("Engine.LayoutElement")
    )");
    // The last case passes a live component of the wrong type, so it is the type check that has to
    // refuse it, not a nil check.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"grid.startCorner = 4", "start corner"},
        {"grid.constraint = 3", "grid constraint"},
        {"Engine.Layout.GetPreferredSize(panel.transform, 2)", "axis"},
        {"panel:AddComponent('Engine.SizeFitter').horizontalFit = 7", "fit mode"},
        {"Engine.RectGeometry.ContainsScreenPoint(panel.transform, Vector2.New(0, 0), element)", "expected a camera"},
    };
    for (const auto& [code, message] : cases) EXPECT_THAT(ErrorOf(code), HasSubstr(message)) << code;
}

}  // namespace
