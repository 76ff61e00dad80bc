// The core components as a script fetches them by type name: each comes back as its own class, and
// every way of fetching one object gives the same userdata.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/scene_object.h"
#include "script/class.h"
#include "script/lua_state.h"

namespace {

class CoreScriptFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::ResetForTests();
        state = std::make_unique<script::LuaState>();
        script::BindAll(*state);
        state->SetGlobal("starter", engine::SceneObject::Create("SelvaneStarter"));
    }
    void TearDown() override {
        state.reset();
        engine::ResetForTests();
    }
    std::string Eval(const std::string& expr) {
        state->DoString("__r = tostring(" + expr + ")");
        return state->Call<std::string>("tostring", state->GetGlobal("__r"));
    }
    std::unique_ptr<script::LuaState> state;
};

TEST_F(CoreScriptFetchTest, ComponentsComeBackAsTheirOwnClassWhateverTheWay) {
    // First reached through the generic helpers, which hand out engine::Component pointers.
    state->DoString(R"lua(
        local U = Framework.SceneObjectUtil
        native = U.AddComponentOnce(starter, "Framework.NativeMgr")
        appState = U.AddComponentOnce(starter, "Framework.GameApplicationState")
        device = starter:AddComponent("Framework.GameDevice")
        lang = Framework.GameLangSetter.Instance   -- adds itself to the start-up object
    )lua");
    struct Case {
        const char* type;
        const char* name;   // the global holding the first fetch
        const char* other;  // another way of fetching the same component
    };
    const std::vector<Case> cases = {
        {"Framework.NativeMgr", "native", "Framework.NativeMgr.Instance"},
        {"Framework.GameApplicationState", "appState", "Framework.GameApplicationState.Instance"},
        {"Framework.GameDevice", "device", "starter:GetComponent('GameDevice')"},
        {"Framework.GameLangSetter", "lang", "Framework.SceneObjectUtil.AddComponentOnce(starter, 'Framework.GameLangSetter')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string name = c.name;
        EXPECT_EQ(Eval("getmetatable(" + name + ").__name"), c.type);
        EXPECT_EQ(Eval("rawequal(" + name + ", " + c.other + ")"), "true");
        EXPECT_EQ(Eval("rawequal(" + name + ", starter:GetComponent('" + c.type + "'))"), "true");
        EXPECT_EQ(Eval(name + ".enabled"), "true");
    }

    // Their own members answer.
    state->DoString(R"lua(
        t = {}
        native:SetCallback(function(self, msg) self.got = msg end, t)
        native:HandleNative("hello")
        appState:AddStateListener(function(code) end)
        appState:RemoveStateListener()
        lang:SetLangTextCallBack(function(text, key) seenText, seenKey = text, key end)
        lang:SetLangText(device, "title")
    )lua");
    EXPECT_EQ(Eval("t.got"), "hello");
    EXPECT_EQ(Eval("rawequal(seenText, device) and seenKey"), "title");
    state->DoString("lang:SetLangTextCallBack(nil); native:SetCallback(nil, nil)");
}

}  // namespace
