// The start-up on its start-up object: screen preparation, the load mode, the script bundle pair, a
// failing bundle, the reload, pause/resume and the quit.
#include "tests/core/boot_fixture.h"

#include <algorithm>

#include "core/game_application_state.h"
#include "core/game_device.h"
#include "core/game_lang_setter.h"
#include "core/local_storage.h"
#include "core/lua_client.h"
#include "core/native_mgr.h"
#include "core/os_def.h"
#include "boot/selvane_starter.h"
#include "boot/starter_extention.h"
#include "engine/scene_object.h"
#include "net/socket_factory.h"
#include "net/socket_mgr.h"
#include "scene/scene_resolution.h"

using namespace Framework;

namespace {

// Drives the start-up component in-process, frame by frame, and judges it by console lines, its
// step and failure texts, and the reference counts of its script bundles. The script tests write a
// runtime and a bootstrap bundle into a package folder, attach the starter to a new object with
// Boot, and tick frames until the start script logs its line or a failure is recorded. Screen
// preparation is tested apart, on StarterExtention without scripts. The table-driven tests call
// Restart at the top of each case, and their line counts rely on the log starting afresh there.
const char* kStartScript = R"lua(
  Framework.CLogger.ForceLog("script started")
  function OnApplicationQuit() Framework.CLogger.ForceLog("script quit") end
)lua";

// Quits from inside a frame and, being created after the script host, gets its quit notice after the
// host's: the scripts must still answer it.
class LateQuitProbe : public engine::Behaviour {
    SELVANE_OBJECT(LateQuitProbe, engine::Behaviour, "Tests.LateQuitProbe")

public:
    // Fetched from the script state while the host is alive, so it can only be called as long as
    // that state has not been disposed.
    script::LuaFunction onQuit;
    bool quitFromUpdate = false;
    // Set after the call returns, so it stays false both when no quit notice came and when the
    // script call failed.
    bool answered = false;

protected:
    void Update() override {
        // Quitting from inside Update puts the whole quit sequence within a running frame, which
        // is the case where disposing the script state too early would show.
        if (quitFromUpdate) engine::Application::Quit();
    }
    void OnApplicationQuit() override {
        // A script error here means the state could no longer answer; it is swallowed so that the
        // test reports it through the flag instead of an exception leaving the quit notice.
        try {
            onQuit.Call();
            answered = true;
        } catch (const script::ScriptError&) {
        }
    }
};
SELVANE_REGISTER(LateQuitProbe);

// The resource cache keeps a reference of its own on every handle it hands out.
constexpr int kCacheRef = 1;

class BootStartup : public BootTest {
protected:
    // Writes the bundle pair for one processor folder. Without the bootstrap the runtime bundle is
    // still valid, which gives a start-up where exactly one half fails. The runtime's class.lua
    // returns an empty table, which is enough for require('class') to give a true value.
    void WriteScripts(const std::string& dir, bool withBootstrap = true, const std::string& start = kStartScript) {
        WritePackageBundle(ScriptBundle("luascripts/" + dir + "/runtime.data", {{"class.lua", "return {}"}}));
        if (withBootstrap) WritePackageBundle(ScriptBundle("luascripts/" + dir + "/bootstrap.data", {{"starter_lua.lua", start}}));
    }
    // Only attaches the component: right after this the step is still "framework set-up", and the
    // bundles load in later frames, so a caller has to tick before expecting anything from the
    // scripts.
    SelvaneStarter* Boot() {
        auto* go = engine::SceneObject::Create("SelvaneStarter");
        starter = go->AddComponent<SelvaneStarter>();
        return starter.get();
    }
    // Also true when the start-up has failed, so a broken start ends the wait at once; a test that
    // needs success must check for it separately. It does not suit a second start, because the
    // first start's line is still in the log, so reload tests wait for a count of 2.
    bool Started() { return TickUntil([&] { return Logged("script started") || !starter->startupFailure().empty(); }); }

    engine::Ref<SelvaneStarter> starter;
};

// Builds the bars and a camera by hand for each screen size, lets the extension run for one frame,
// and then reads back what it did to them.
TEST_F(BootStartup, LetterboxTable) {
    struct Case {
        int w, h;
        bool bars;
        int barHeight;
        engine::Rect viewport;
    };
    // Worked for 2048x1536: a 16:9 picture of that width is 1152 high, which is 0.75 of the
    // screen, and the remaining 384 split into 0.125 above and below. The bar height of 180 is the
    // same eighth at a width of 1920, where the 4:3 screen is 1440 high.
    const Case cases[] = {
        {1920, 1080, false, 0, {0, 0, 1, 1}},
        {2400, 1080, false, 0, {0, 0, 1, 1}},
        {1930, 1080, false, 0, {0, 0, 1, 1}},  // within 0.01 of 16:9
        {2048, 1536, true, 180, {0, 0.125f, 1, 0.75f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Restart();
        engine::Screen::SetResolution(c.w, c.h);
        auto* barsParent = engine::SceneObject::CreateWithRect("LetterBox");
        barsParent->SetActive(false);
        auto* up = engine::SceneObject::CreateWithRect("Up", barsParent->transform())->rectTransform();
        auto* down = engine::SceneObject::CreateWithRect("Down", barsParent->transform())->rectTransform();
        auto* camera = engine::SceneObject::Create("MainCamera")->AddComponent<engine::Camera>();
        auto* go = engine::SceneObject::Create("SelvaneStarter");
        // Kept inactive until the bars and the camera are assigned, so the extension first runs
        // with its fields filled.
        go->SetActive(false);
        auto* ext = go->AddComponent<StarterExtention>();
        ext->upSideImg = up;
        ext->downSideImg = down;
        ext->sceneCameras.emplace_back(camera);
        // The extension, and the bars' parent when no bars are needed, are destroyed during the
        // frame. A Ref then tests false, where a raw pointer would dangle; up and down are
        // therefore read only in the case that keeps the bars.
        engine::Ref<engine::SceneObject> parentRef(barsParent);
        engine::Ref<StarterExtention> extRef(ext);
        go->SetActive(true);
        Frames(1);

        EXPECT_FALSE(extRef) << "the extension removes itself";
        EXPECT_NE(go->GetComponent<SceneResolution>(), nullptr);
        EXPECT_EQ(static_cast<bool>(parentRef), c.bars);
        if (c.bars) {
            EXPECT_TRUE(parentRef->activeSelf());
            EXPECT_FLOAT_EQ(up->sizeDelta().y, static_cast<float>(c.barHeight));
            EXPECT_FLOAT_EQ(down->sizeDelta().y, static_cast<float>(c.barHeight));
        } else {
            EXPECT_EQ(StarterExtention::RenderHeightScale(float(c.w), float(c.h)) <= 1.0f, true);
        }
        EXPECT_NEAR(camera->rect().y, c.viewport.y, 1e-6);
        EXPECT_NEAR(camera->rect().height, c.viewport.height, 1e-6);
    }
    // 1930/1080 is about 1.787 against 1.778 for 16:9, a gap of about 0.009, so the scale snaps to
    // exactly 1. At 2400/1080, about 2.222, the screen is clearly wider and the scale falls below
    // 1.
    EXPECT_EQ(StarterExtention::RenderHeightScale(1930, 1080), 1.0f);
    EXPECT_LT(StarterExtention::RenderHeightScale(2400, 1080), 1.0f);
}

// Checks how the package's load-mode text decides the resource mode, the loading of the local
// version, and whether scripts may come from plain files.
TEST_F(BootStartup, LoadModeTable) {
    struct Case {
        const char* text;  // null: no load-mode text in the package
        const char* modeLine;
        bool versionLoaded;
    };
    const Case cases[] = {
        {nullptr, "resLoadMode=AssetBundle", true},
        {"resLoadMode=0;isLuaBundle=0;", "resLoadMode=AssetBundle", true},  // Direct on a device
        {"resLoadMode=2;isLuaBundle=1;", "resLoadMode=RemoteAssetBundle", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "no text");
        Restart();
        // Removes what an earlier case wrote, so that the case without a load-mode text holds
        // wherever it stands in the table.
        std::filesystem::remove_all(package);
        WriteScripts("64");
        Write(package + "/Resources/version.txt", R"({"version":"1.2.3"})");
        // The persisted settings ask for script files; without the load-mode text that stays off.
        Write(data + "/GameConst.txt", "gameLuaFromText=true;");
        // The parser is a singleton that outlives a case, so it is reset after the new settings
        // file is written and before the starter runs.
        GameConstParser::Instance().ResetForTests();
        if (c.text) Write(package + "/Resources/IgnorePreferences/ResourceLoadMode.txt", c.text);
        Boot();
        Frames(1);

        EXPECT_TRUE(Logged(c.modeLine));
        EXPECT_TRUE(Logged("ResourceCache.Instance.isLuaBundle=True"));
        // The match is by substring, so "SelvaneStarter StartLua" would count as well; the count
        // is taken after a single frame, before the scripts start.
        EXPECT_EQ(CountLogged("SelvaneStarter Start"), c.text ? 2 : 1);
        EXPECT_EQ(VersionMgr::Instance().localVersion().has_value(), c.versionLoaded);
        auto* loader = dynamic_cast<LuaResLoader*>(LuaFileUtils::Installed());
        ASSERT_NE(loader, nullptr);
        // Script files need both the load-mode text and AllowsScriptFiles; the persisted
        // gameLuaFromText alone must not turn them on.
        EXPECT_EQ(loader->beUseOutText, c.text != nullptr && SelvaneStarter::AllowsScriptFiles());
        // The remote mode is checked only up to its first frame, and no script start is expected
        // from it here.
        if (c.versionLoaded) {
            EXPECT_TRUE(Started()) << "the script bundles load in the AssetBundle mode";
        }
    }
}

TEST_F(BootStartup, ProcessorPicksTheBundlePair) {
    struct Case {
        const char* platform;
        bool is64;
        const char* dir;
    };
    // The IOS row says 32-bit and still expects the 64 folder: the processor decides on Android,
    // but not on IOS.
    const Case cases[] = {{"Android", false, "32"}, {"Android", true, "64"}, {"IOS", false, "64"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + (c.is64 ? " 64" : " 32"));
        Restart();
        engine::Application::SetPlatformName(c.platform);
        engine::Application::Set64Bit(c.is64);
        // Both pairs are present in every case, so a successful load shows which folder was chosen
        // and not merely which one existed.
        WriteScripts("32");
        WriteScripts("64");
        Boot();
        ASSERT_TRUE(Started());
        EXPECT_TRUE(Logged(std::string("OnRuntimeBundleLoaded:resPath=luascripts/") + c.dir + "/runtime,isSuccess=True"));
        EXPECT_TRUE(Logged(std::string("OnBootstrapBundleLoaded:resPath=luascripts/") + c.dir + "/bootstrap,isSuccess=True"));
    }
}

TEST_F(BootStartup, ScriptsWriteOSDefWithoutTouchingThePlatformLayer) {
    // With the 32-bit flag left in place for the whole test, a later load from the 64 folder can
    // come only from the RunOS value the script wrote.
    engine::Application::Set64Bit(false);
    WriteScripts("32", true, std::string(kStartScript) + R"lua(
      Framework.OSDef.RunOS = Framework.OSDef.IOS
      Framework.OSDef.isEditor = true
      Framework.CLogger.ForceLog("os " .. Framework.OSDef.RunOS .. " " .. tostring(Framework.OSDef.isEditor))
    )lua");
    // This pair has the plain start script. It logs the same "script started" line, which is how
    // the wait after the reload sees the second start.
    WriteScripts("64");
    Boot();
    ASSERT_TRUE(Started());
    EXPECT_TRUE(Logged("os IOS true"));
    EXPECT_EQ(engine::Application::platformName(), "Android") << "the folder layout keeps the platform's name";
    EXPECT_FALSE(engine::Application::isEditor()) << "the settings keep their persisted file";

    StarterExtention::ReloadLuaClient();
    ASSERT_TRUE(TickUntil([&] { return CountLogged("script started") == 2; }));
    EXPECT_TRUE(Logged("OnBootstrapBundleLoaded:resPath=luascripts/64/bootstrap,isSuccess=True"))
        << "the reload's bundle pair follows the scripts' RunOS";
}

TEST_F(BootStartup, OneFailingBundleEndsTheStartUp) {
    WriteScripts("64", /*withBootstrap=*/false);
    Boot();
    ASSERT_TRUE(TickUntil([&] { return Logged("OnBootstrapBundleLoaded:resPath=luascripts/64/bootstrap,isSuccess=False"); }));
    // Gives a start wrongly triggered by the runtime bundle alone time to show itself before the
    // checks that nothing started.
    Frames(3);
    EXPECT_EQ(LuaClient::Instance(), nullptr);
    EXPECT_FALSE(Logged("SelvaneStarter StartLua"));
    ASSERT_NE(starter->runtimeRes(), nullptr) << "the bundle that loaded stays held";
    // Two references in all: one kept by the cache and one held by the starter.
    EXPECT_EQ(starter->runtimeRes()->RefCount(), kCacheRef + 1);
    EXPECT_NE(starter->startupFailure().find("luascripts/64/bootstrap"), std::string::npos);
}

// Follows the step text from the moment of attaching to the outcome. On failure the step stays
// where the start-up stopped, startupFailure names that step, and the separate cause carries the
// script error.
TEST_F(BootStartup, TheStartUpSaysWhereItIsAndWhyItFailed) {
    struct Case {
        const char* what;
        const char* start;  // the start script
        const char* cause;  // a part of the failure's one-line cause; null: the start succeeds
    };
    const Case cases[] = {
        {"a healthy start", kStartScript, nullptr},
        {"a syntax error", "x = = 1", "unexpected symbol near '='"},
        {"an error on the first line", "error('boom at line one')", "boom at line one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        WriteScripts("64", true, c.start);
        Boot();
        // No frame has run yet, so this is the state directly after attaching.
        EXPECT_FALSE(starter->HasStarted());
        EXPECT_EQ(starter->startupStep(), "framework set-up");
        Frames(1);
        EXPECT_EQ(starter->startupStep(), "loading the script bundles luascripts/64/runtime and luascripts/64/bootstrap");
        // Passes for the failing scripts too, since they never log the start line and end the wait
        // through the recorded failure.
        ASSERT_TRUE(Started());
        if (!c.cause) {
            EXPECT_TRUE(starter->HasStarted());
            EXPECT_EQ(starter->startupStep(), "");
            EXPECT_EQ(starter->startupFailure(), "");
            continue;
        }
        EXPECT_FALSE(starter->HasStarted());
        EXPECT_EQ(starter->startupFailure(), "StartLua");
        EXPECT_EQ(starter->startupStep(), "StartLua");
        EXPECT_NE(starter->startupFailureCause().find(c.cause), std::string::npos) << starter->startupFailureCause();
        EXPECT_EQ(starter->startupFailureCause().find('\n'), std::string::npos) << "one line";
        EXPECT_TRUE(Logged(std::string("SelvaneStarter start-up failed at StartLua: ")));
    }
}

TEST_F(BootStartup, AFailedStartIsClearedByTheReloadItAskedFor) {
    // The stored counter makes the script fail once: the first run reads 0, stores 1, requests a
    // reload and then raises an error; the run after the reload reads 1 and logs its start.
    WriteScripts("64", true, R"lua(
      local store = Framework.LocalStorage.Instance
      if store:GetInt("boot.tries", 0) == 0 then
        store:SetInt("boot.tries", 1)
        Framework.StarterExtention.ReloadLuaClient()
        error("the first start fails")
      end
      Framework.CLogger.ForceLog("script started")
    )lua");
    Boot();
    ASSERT_TRUE(TickUntil([&] { return !starter->startupFailure().empty(); }));
    // The reload was requested before the error, so the failure and the pending reload are visible
    // together until the new host starts.
    EXPECT_TRUE(starter->IsReloading());
    EXPECT_FALSE(starter->HasStarted());
    ASSERT_TRUE(TickUntil([&] { return Logged("script started"); }));
    EXPECT_EQ(starter->startupFailure(), "");
    EXPECT_EQ(starter->startupFailureCause(), "");
    EXPECT_TRUE(starter->HasStarted());

    // A later reload does not undo the start; the step says where it is meanwhile.
    StarterExtention::ReloadLuaClient();
    EXPECT_TRUE(starter->HasStarted());
    EXPECT_EQ(starter->startupStep(), "reloading the script host");
    ASSERT_TRUE(TickUntil([&] { return CountLogged("script started") == 2; }));
    EXPECT_EQ(starter->startupStep(), "");
}

TEST_F(BootStartup, ReloadNeedsTwoFrameEndsAndIgnoresASecondRequest) {
    WriteScripts("64");
    Boot();
    ASSERT_TRUE(Started());
    // Kept to compare with the bundle held after the reload. The pointer itself does not add to
    // RefCount, as the count of cache plus starter just below shows.
    ResourcePtr firstRuntime = starter->runtimeRes();
    ASSERT_EQ(firstRuntime->RefCount(), kCacheRef + 1);

    StarterExtention::ReloadLuaClient();
    // The second request arrives while the first is pending and must only log; the later check
    // that the bundle is held once would catch a doubled load.
    StarterExtention::ReloadLuaClient();
    EXPECT_TRUE(Logged("a reload is already running"));
    Frames(1);
    EXPECT_EQ(starter->runtimeRes(), firstRuntime) << "one frame end is not enough";
    // After the first frame end the old host has quit and is gone, but its bundle is still held;
    // the release comes with the second.
    EXPECT_EQ(LuaClient::Instance(), nullptr);
    EXPECT_TRUE(Logged("script quit"));
    Frames(1);
    // At most the cache's own reference may remain, and the check also allows the cache to have
    // let go.
    EXPECT_LE(firstRuntime->RefCount(), kCacheRef) << "released by the reload";
    EXPECT_NE(starter->runtimeRes(), firstRuntime);

    ASSERT_TRUE(TickUntil([&] { return CountLogged("script started") == 2; }));
    EXPECT_FALSE(starter->IsReloading());
    ASSERT_NE(starter->runtimeRes(), nullptr);
    EXPECT_EQ(starter->runtimeRes()->RefCount(), kCacheRef + 1) << "held once";
    auto* loader = dynamic_cast<LuaResLoader*>(LuaFileUtils::Installed());
    ASSERT_NE(loader, nullptr);
    EXPECT_FALSE(loader->beUseOutText) << "after a reload the scripts come from the bundles alone";
}

TEST_F(BootStartup, AReloadLastsUntilTheHostIsStartedAgain) {
    WriteScripts("64");
    Boot();
    ASSERT_TRUE(Started());
    StarterExtention::ReloadLuaClient();
    Frames(2);  // the bundles are released and asked for again; they arrive in a later frame
    ASSERT_EQ(LuaClient::Instance(), nullptr);
    EXPECT_TRUE(starter->IsReloading());
    StarterExtention::ReloadLuaClient();
    EXPECT_TRUE(Logged("a reload is already running"));

    ASSERT_TRUE(TickUntil([&] { return CountLogged("script started") == 2; }));
    EXPECT_FALSE(starter->IsReloading());
    // Extra frames, so that a second start left over from the ignored request would raise the
    // count to 3.
    Frames(3);
    EXPECT_EQ(CountLogged("script started"), 2);
    EXPECT_NO_THROW(LuaClient::GetMainState().DoString("assert(require('class'))")) << "the new host's locator is intact";

    // A bundle that fails during a reload ends it: the next request is honoured.
    std::filesystem::remove(package + "/assets/Android/luascripts/64/bootstrap.data");
    // Only the bootstrap file has gone, so the reload stops halfway; if the reloading flag
    // survived that, every later request would be refused.
    StarterExtention::ReloadLuaClient();
    ASSERT_TRUE(TickUntil([&] { return Logged("OnBootstrapBundleLoaded:resPath=luascripts/64/bootstrap,isSuccess=False"); }));
    EXPECT_FALSE(starter->IsReloading());
}

TEST_F(BootStartup, PauseAndResumeReachTheStateListener) {
    WriteScripts("64", true, std::string(kStartScript) + R"lua(
      local state = Framework.GameApplicationState.Instance
      function Listen(withTable)
        local target = withTable and {tag = "T"} or nil
        state:AddStateListener(function(self, code)
          Framework.CLogger.ForceLog("state " .. tostring(self and self.tag) .. " " .. code)
        end, target)
      end
      function Unlisten() state:RemoveStateListener() end
    )lua");
    Boot();
    ASSERT_TRUE(Started());
    script::LuaState& L = LuaClient::GetMainState();

    // isFront must follow the pause even when no script listens, so the flag is checked before a
    // listener is added.
    engine::Application::NotifyPause(true);  // no listener: nothing to call
    EXPECT_FALSE(GameDevice::isFront);
    engine::Application::NotifyPause(false);
    EXPECT_TRUE(GameDevice::isFront);
    EXPECT_FALSE(Logged("state "));

    // Without a target the callback's self is nil and the pause logs "state nil 1"; with the table
    // passed further down, the resume logs "state T 4".
    L.Call("Listen", false);
    engine::Application::NotifyPause(true);
    EXPECT_TRUE(Logged("state nil 1"));
    L.Call("Listen", true);
    engine::Application::NotifyPause(false);
    EXPECT_TRUE(Logged("state T 4"));
}

TEST_F(BootStartup, QuitRunsEveryNoticeBeforeTheStateGoes) {
    WriteScripts("64", true, std::string(kStartScript) + R"lua(
      Framework.GameApplicationState.Instance:AddStateListener(function(self, code)
        Framework.CLogger.ForceLog("state " .. code)
      end)
      Framework.LocalStorage.Instance:SetInt("boot.quit", 7)
      function LateAnswer() Framework.CLogger.ForceLog("late answer") end
    )lua");
    Boot();
    ASSERT_TRUE(Started());
    // Added after the host exists, so its quit notice comes after the host's own, by which time
    // the scripts have already run their quit function.
    auto* probe = starter->sceneObject()->AddComponent<LateQuitProbe>();
    probe->onQuit = LuaClient::GetMainState().GetFunction("LateAnswer");
    probe->quitFromUpdate = true;
    engine::Ref<LuaClient> host(LuaClient::Instance());
    // One frame covers everything: the probe's Update asks to quit, the notices run, and the state
    // is disposed at the frame's end.
    Frames(1);

    EXPECT_TRUE(probe->answered) << "a quit notice after the host's still reaches the scripts";
    // Returns the position of the first matching line, so comparing two results compares their
    // order in the log.
    auto at = [&](const std::string& s) {
        return std::find_if(console.begin(), console.end(), [&](const std::string& m) { return m.find(s) != std::string::npos; });
    };
    ASSERT_NE(at("state 2"), console.end());
    // Needed before the order check, because a missing line yields end(), which would compare as
    // later and pass.
    ASSERT_NE(at("script quit"), console.end());
    EXPECT_LT(at("state 2"), at("script quit"));
    EXPECT_EQ(CountLogged("script quit"), 1);
    EXPECT_FALSE(GameDevice::isRunning);
    EXPECT_TRUE(std::filesystem::exists(data + "/Preferences.txt")) << "preferences saved at quit";
    ASSERT_TRUE(host);
    EXPECT_EQ(host->luaState(), nullptr) << "disposed at the end of the quitting frame";
    EXPECT_EQ(GameDevice::Instance(), nullptr) << "a clean quit clears the instance";
}

TEST_F(BootStartup, AFailedPreferenceSaveAtQuitWarnsAndKeepsTheInstance) {
    WriteScripts("64");
    Boot();
    ASSERT_TRUE(Started());
    CLogger::enableWarnLog = true;
    std::filesystem::create_directories(data + "/Preferences.txt");  // the store cannot rename onto it
    // Called outside a frame, and the results are read straight afterwards, so the quit notices
    // must have run before the call returns.
    engine::Application::Quit();
    EXPECT_FALSE(GameDevice::isRunning);
    EXPECT_TRUE(Logged("saving the preferences failed"));
    EXPECT_NE(GameDevice::Instance(), nullptr);
}

// Registers a script callback with each manager, destroys the host, and then triggers the managers
// again: a callback left behind would call into a state that no longer exists.
TEST_F(BootStartup, DestroyingTheHostClearsTheManagersScriptListeners) {
    WriteScripts("64", true, std::string(kStartScript) + R"lua(
      Framework.GameApplicationState.Instance:AddStateListener(function() end)
      Framework.NativeMgr.Instance:SetCallback(function() end, {})
      Framework.GameLangSetter.Instance:SetLangTextCallBack(function() end, {})
      Framework.GameLangSetter.Instance:SetLangImageCallBack(function() end, {})
      local sockets = Framework.SocketMgr.Instance
      sockets:Init(1, function() end)
      for _, t in ipairs({0, 7}) do  -- LOGIN and a type of the game's own
        sockets:SetConnectCallback(t, function() end)
        sockets:SetDisConnectCallback(t, function() end)
      end
    )lua");
    Boot();
    ASSERT_TRUE(Started());
    ASSERT_TRUE(GameApplicationState::Instance()->HasStateListener());
    GameLangSetter* lang = GameLangSetter::Instance();
    ASSERT_TRUE(lang->langTextCallBack);
    // Shared pointers keep the clients usable after the host is destroyed, so their handlers can
    // still be called below.
    std::vector<std::shared_ptr<ISocketClient>> clients;
    for (int type : {int(SocketType::LOGIN), 7}) {
        clients.push_back(SocketMgr::Instance()->GetClient(type));
        ASSERT_NE(clients.back(), nullptr) << type;
    }
    // Immediate destruction disposes the script state before the next line, with no frame in
    // between to hide a listener that is cleared late.
    engine::Object::DestroyImmediate(LuaClient::Instance());
    EXPECT_FALSE(GameApplicationState::Instance()->HasStateListener());
    EXPECT_FALSE(NativeMgr::Instance()->luaHandler);
    engine::Application::NotifyPause(true);  // nothing left to call into the disposed state
    EXPECT_FALSE(Logged("state listener failed"));
    EXPECT_FALSE(lang->langTextCallBack || lang->langTextHandler || lang->langImageCallBack || lang->langImageHandler);
    EXPECT_NO_THROW(lang->SetLangText(nullptr, "key")) << "without a callback the call does nothing";
    for (auto& client : clients) {
        // Calls the message handler directly, as an arriving package would, to show that the
        // callback given to Init is no longer reached.
        EXPECT_NO_THROW(client->MsgHandler()(SocketFactory::GetMsgPackage(SocketType::LOGIN), SocketType::LOGIN));
        // Both status changes are sent because the script registered a separate callback for each,
        // for the LOGIN type and for type 7.
        client->Status(SocketStatus::Connected);
        EXPECT_NO_THROW(client->Status(SocketStatus::DisConnect));
    }
}

}  // namespace
