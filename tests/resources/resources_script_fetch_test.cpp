// The HTTP request component as a script fetches it by type name.
#include <gtest/gtest.h>

#include "tests/script_fixture.h"

#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/scene_object.h"
#include "script/class.h"
#include "script/lua_state.h"

namespace {

using ResourcesScriptFetchTest = ScriptEngineTest;

// Lets a script build Root/Net/Http, add the component by its type name and look it up by path,
// then checks from C++ what the script received. The script leaves http, root and result as
// globals because Eval reads them after DoString has returned.
TEST_F(ResourcesScriptFetchTest, TheHttpComponentComesBackAsItselfAndAnswers) {
    script::BindAll(*state);
    state->DoString(R"lua(
        local SO = Engine.SceneObject
        root = SO.Create("Root")
        local holder = SO.Create("Http", SO.Create("Net", root.transform).transform)
        Framework.SceneObjectUtil.AddComponentOnce(holder, "Framework.HttpConnnection")
        http = Framework.SceneObjectUtil.FindOffspringComponent(root, "Framework.HttpConnnection", "Net/Http")
        -- A time-out below zero reports inside the call, before any answer can arrive.
        http:RequestWithForm("http://127.0.0.1:9/", nil, function(ok, msg) result = tostring(ok) .. ":" .. msg end, -1)
    )lua");
    EXPECT_EQ(Eval("getmetatable(http).__name"), "Framework.HttpConnnection");
    // rawequal skips any __eq metamethod, so the lookups must yield the very same Lua value, not
    // merely an equal one.
    EXPECT_EQ(Eval("rawequal(http, Framework.HttpConnnection.Instance)"), "true");
    EXPECT_EQ(Eval("rawequal(http, root:GetComponentInChildren('Framework.HttpConnnection'))"), "true");
    // No frame runs between DoString and this line, so the callback must have fired inside the
    // call: ok is false and msg is "timeout", joined by a colon.
    EXPECT_EQ(Eval("result"), "false:timeout");
}

}  // namespace
