// The scene world's components as a script fetches them by type name.
#include <gtest/gtest.h>

#include "tests/script_fixture.h"

#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/scene_object.h"
#include "script/class.h"
#include "script/lua_state.h"

namespace {

using SceneScriptFetchTest = ScriptEngineTest;

// The script leaves main, camera, starter and resolution as globals, so each later Eval reads the
// objects it made. The results are compared as text.
TEST_F(SceneScriptFetchTest, CamerasAndTheRenderScaleComeBackAsThemselves) {
    script::BindAll(*state);
    state->DoString(R"lua(
        local SO = Engine.SceneObject
        main = SO.Create("MainCamera")
        camera = main:AddComponent("Engine.Camera")
        camera:SetRect(0, 0.125, 1, 0.75)
        starter = SO.Create("SelvaneStarter")
        resolution = Framework.SceneResolution.Get(starter)
        resolution:EnableAdjustResolution(true)
        resolution:SetResolution(0.5)
    )lua");
    EXPECT_EQ(Eval("getmetatable(main:GetComponent('Engine.Camera')).__name"), "Engine.Camera");
    // rawequal skips any __eq metamethod, so a second wrapper around the same component would fail
    // here.
    EXPECT_EQ(Eval("rawequal(Framework.SceneObjectUtil.AddComponentOnce(main, 'Engine.Camera'), camera)"), "true");
    // In a concatenation each select is cut to its first value, so these pick the second and
    // fourth results, 0.125 and 0.75.
    EXPECT_EQ(Eval("select(2, camera:GetRect()) .. ',' .. select(4, camera:GetRect())"), "0.125,0.75");
    EXPECT_EQ(Eval("getmetatable(starter:GetComponent('Framework.SceneResolution')).__name"), "Framework.SceneResolution");
    // A true left side makes `and` yield the percent, so one line checks both; a different object
    // would give "false".
    EXPECT_EQ(Eval("rawequal(resolution, Framework.SceneResolution.Instance) and resolution.percent"), "0.5");
    EXPECT_EQ(Eval("select('#', resolution:GetOriginalResolution())"), "2");
}

}  // namespace
