// The media managers as a script fetches them by type name.
#include <gtest/gtest.h>

#include "tests/script_fixture.h"

#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/scene_object.h"
#include "script/class.h"
#include "script/lua_state.h"

namespace {

using MediaScriptFetchTest = ScriptEngineTest;

TEST_F(MediaScriptFetchTest, TheManagersComeBackAsThemselves) {
    script::BindAll(*state);
    // starter and audio are left global on purpose of the later Eval calls, which run as separate
    // chunks and could not see locals.
    state->DoString(R"lua(
        starter = Engine.SceneObject.Create("SelvaneStarter")
        for _, type in ipairs({"Framework.SnapshotTaker", "Framework.AudioMgr", "Framework.OuterAudioMgr"}) do
            Framework.SceneObjectUtil.AddComponentOnce(starter, type)
        end
        audio = starter:GetComponent("Framework.AudioMgr")
        audio.musicVolume = 0.25
    )lua");
    // Each component must carry the metatable of its own type, and must be the very object that
    // Instance gives: rawequal ignores any __eq, so two wrappers around one manager would fail.
    for (const char* type : {"SnapshotTaker", "AudioMgr", "OuterAudioMgr"}) {
        SCOPED_TRACE(type);
        const std::string full = std::string("Framework.") + type;
        EXPECT_EQ(Eval("getmetatable(starter:GetComponent('" + full + "')).__name"), full);
        EXPECT_EQ(Eval("rawequal(starter:GetComponent('" + full + "'), " + full + ".Instance)"), "true");
    }
    // The volume was set through audio and is read through Instance; effectVolume was never set
    // here, so 1 is its starting value.
    EXPECT_EQ(Eval("Framework.AudioMgr.Instance.musicVolume .. ':' .. audio.effectVolume"), "0.25:1");
    // The music objects hang under the start-up object.
    EXPECT_EQ(Eval("starter.transform:Find('BackgroundMusic') ~= nil and starter.transform:Find('OuterMusic') ~= nil"), "true");
}

}  // namespace
