// The hot update driven from Lua through GameUpdateHelper and the real binding layer.
#include <gtest/gtest.h>

#include "resources/game_update_helper.h"
#include "script/class.h"
#include "script/lua_state.h"
#include "tools/patch-set-builder/patch_set_builder.h"
#include "update_fixture.h"

using namespace Framework;

// Runs the update flow with every step started from Lua. C++ only supplies the server and patch
// set and reads results back through script globals.
class UpdateHelperScriptTest : public UpdateTest {
protected:
    void SetUp() override {
        UpdateTest::SetUp();
        script::BindAll(state);
        // Drops any facade an earlier test left, so listeners registered there cannot collide with
        // this test's: adding a second listener for the same event raises an error.
        GameUpdateHelper::SetInstance(nullptr);
    }
    void TearDown() override {
        GameUpdateMgr::Instance().Dispose();
        GameUpdateHelper::SetInstance(nullptr);  // its script callbacks go before the state
        state.Dispose();
        UpdateTest::TearDown();
    }
    // Evaluates through a global and tostring, so results of any Lua type compare as text: a nil
    // reads as "nil" and a false as "false". The text is copied into v before the pop, since Lua
    // may collect the string once it is off the stack.
    std::string Eval(const std::string& expr) {
        state.DoString("__r = tostring(" + expr + ")");
        lua_State* L = state.L();
        lua_getglobal(L, "__r");
        std::string v = lua_tostring(L, -1);
        lua_pop(L, 1);
        return v;
    }
    script::LuaState state;
};

TEST_F(UpdateHelperScriptTest, CallbacksGetTheScriptArgumentsAndDoNextResumes) {
    SetPackageVersion("1.0.0");
    const std::string pkg = root + "/pkg";
    Write(pkg + "/Scripts/Lua/main.lua", "return 2");
    const auto set = selvane::tools::BuildPatchSet(PatchSet(pkg, "1.0.1"));
    // The manifest built here is the same data the client will fetch, so its first asset's size
    // predicts the total the start notice must report.
    const int32_t size = set.projectManifest.assets.at(0).size;

    // The server's address is known only at run time, so both URLs go in as globals that the fixed
    // script below can read.
    state.DoString("vurl = '" + server->Url("/manifest/demo/version_v3.manifest") + "'\npurl = '" +
                   server->Url("/manifest/demo/project_v3.manifest") + "'");
    // A listener added with an owner gets it as its first argument; one added without gets the
    // event's arguments directly. The duplicate registration runs inside pcall, so its error lands
    // in ok and err instead of aborting the script before StartUpdate.
    state.DoString(R"(
        got = {}
        local h = Framework.GameUpdateHelper.Instance
        local E = Framework.HotUpdateEventType
        owner = { name = "o" }
        h:AddListener(E.RequestRemoteVersionSuccess, function(self, version, zoneId, review, loginUrl, force)
            got[#got + 1] = self.name .. ":" .. version .. ":" .. tostring(review) .. ":" .. force
        end, owner)
        h:AddListener(E.StartHotUpdateNotify, function(received, total) got[#got + 1] = "6:" .. received .. "/" .. total end)
        h:AddListener(E.HotUpdateComplete, function() got[#got + 1] = "15" end)
        ok, err = pcall(function() h:AddListener(E.HotUpdateComplete, function() end) end)
        h:StartUpdate(vurl, purl)
    )");
    EXPECT_EQ(Eval("ok"), "false");
    EXPECT_NE(Eval("err").find("same key"), std::string::npos);
    // Two entries are the remote version and the start notice. The flow then waits, so the third
    // entry can come only after DoNext below.
    ASSERT_TRUE(RunUntil([&] { return Eval("#got") == "2"; }));
    EXPECT_EQ(Eval("table.concat(got, ',')"), "o:1.0.1:false:0,6:0/" + std::to_string(size));
    state.DoString("Framework.GameUpdateHelper.Instance:DoNext()");
    ASSERT_TRUE(RunUntil([&] { return Eval("#got") == "3"; }));
    EXPECT_EQ(Eval("got[3]"), "15");
    EXPECT_EQ(Read(LocalRoot() + "Scripts/Lua/main.lua"), "return 2");
}

// The quit sequence ends an update the scripts left running: the download worker stops (its bytes
// recorded), the forwarders leave the event centre and the scripts' facade is let go.
TEST_F(UpdateHelperScriptTest, ShutdownAtQuitEndsARunningUpdateWhateverTheScriptsLeft) {
    SetPackageVersion("1.0.0");
    const std::string pkg = root + "/pkg";
    std::string body(50000, '\0');
    // A repeatable pattern that does not pack down to a few bytes: index 7 gives (917 + 1) % 251 =
    // 165. The archive has to exceed 1000 bytes for the stall below to fall inside it.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 131 + i / 7) % 251);
    Write(pkg + "/data/a.bin", body);
    selvane::tools::BuildPatchSet(PatchSet(pkg, "1.0.1"));
    server->Set("/patches/1.0.1/patch_1.0.1.zip", selvane::tools::ContentServer::Behaviour{.stallAfterBytes = 1000});

    state.DoString("vurl = '" + server->Url("/manifest/demo/version_v3.manifest") + "'\npurl = '" +
                   server->Url("/manifest/demo/project_v3.manifest") + "'");
    state.DoString(R"(
        local h = Framework.GameUpdateHelper.Instance
        local E = Framework.HotUpdateEventType
        h:AddListener(E.StartHotUpdateNotify, function() Framework.GameUpdateHelper.Instance:DoNext() end)
        h:AddListener(E.HotUpdateDownloadProgress, function() end)
        h:StartUpdate(vurl, purl)
    )");
    const std::string partial = FileUtils::LocalTempResRootPath + "patch_1.0.1.zip";
    // Exactly 1000 bytes on disk proves the worker is held in mid-transfer, so the shutdown meets
    // a live download.
    ASSERT_TRUE(RunUntil([&] { return Exists(partial) && FileUtils::GetFileLength(partial) == 1000; }));

    // This reference keeps the old facade alive after the shutdown lets it go, so its emptied
    // listeners and pending action can still be inspected.
    const std::shared_ptr<GameUpdateHelper> facade = GameUpdateHelper::Instance();
    ShutdownHotUpdate();
    EXPECT_EQ(GameUpdateMgr::Instance().downloadMgr(), nullptr);
    EXPECT_FALSE(facade->HasListener(EventId(HotUpdateEventType::StartHotUpdateNotify)));
    EXPECT_FALSE(facade->HasNextAction());
    EXPECT_NE(GameUpdateHelper::Instance(), facade);
    for (int id = 1; id <= 15; ++id) EXPECT_EQ(EventCenter::ListenerCount(id), 0) << id;
    // The recorded count must match the partial file's length, or a resumed download would
    // continue from the wrong byte.
    EXPECT_NE(Read(FileUtils::LocalTempResRootPath + HotUpdateDefs::kBreakpointTransferInfoFile)
                  .find("\"receivedSize\":1000"),
              std::string::npos);
    // Nothing of the old flow runs on; a second call finds nothing to do.
    RunUntil([] { return false; }, 60);
    ShutdownHotUpdate();
    EXPECT_EQ(FileUtils::GetFileLength(partial), 1000);
}
