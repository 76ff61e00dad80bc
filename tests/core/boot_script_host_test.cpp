// The script host and its locator: bundle keys, the language-folder fall-back, the missing-script text,
// the file override, re-registered bundles, scene-load notices, Destroy and the error printer.
#include "tests/core/boot_fixture.h"

#include "core/lua_client.h"
#include "core/lua_handler_entry.h"
#include "core/memory_warning.h"
#include "engine/bundle.h"
#include "engine/crash_report.h"
#include "engine/scene_manager.h"
#include "engine/scene_object.h"

using namespace Framework;

namespace {

// Drives the script locator and the script host with real files, in-memory bundles and live Lua
// states, and checks which source is read, under which key, and what reaches the scripts. The
// locator tests create a LuaResLoader and feed it search paths and bundles themselves, while the
// host tests go through Host, which creates the loader and then starts a LuaClient on a kept
// object. The installed locator and the low-memory listener are process-wide, so the tests rely on
// the base fixture to reset them.
class BootScriptHost : public BootTest {
protected:
    // The bundle is built and loaded in memory without touching the disk. Its own name is
    // independent of the key that a test later registers it under with AddSearchBundle.
    std::shared_ptr<engine::AssetBundle> Bundle(const std::string& name,
                                                const std::vector<std::pair<std::string, std::string>>& scripts) {
        return engine::AssetBundle::LoadFromMemory(tools::BuildBundle(ScriptBundle(name + ".data", scripts)));
    }
    static std::string Text(const std::optional<std::vector<uint8_t>>& bytes) {
        // The marker keeps a script that was not found apart from an empty one, which gives "".
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
    }
    // A host on a kept object, reading script files from `folder`.
    LuaClient* Host(const std::string& folder, const std::string& start) {
        LuaResLoader::Create();
        auto* go = engine::SceneObject::Create("SelvaneStarter");
        // The host has to outlive LoadScene, since the scene-load test changes scenes twice and
        // expects the same host to be told both times.
        go->KeepAcrossSceneLoads();
        auto* host = go->AddComponent<LuaClient>();
        host->Init({folder}, start, "zh");
        return host;
    }
};

TEST_F(BootScriptHost, BundleKeys) {
    struct Case {
        const char* name;
        const char* bundle;
        const char* key;
    };
    // A first folder of bootstrap, logic or framework names the bundle here, while util/json and
    // the folderless loginpanel fall to runtime. The key keeps only the file name and ends in one
    // .lua.bytes whether or not the name came with .lua, so logic/ui/login gives
    // logic###login.lua.bytes.
    const Case cases[] = {
        {"bootstrap/starter_lua.lua", "bootstrap", "bootstrap###starter_lua.lua.bytes"},
        {"util/json", "runtime", "runtime###json.lua.bytes"},
        {"logic/ui/login", "logic", "logic###login.lua.bytes"},
        {"framework/net/socket.lua", "framework", "framework###socket.lua.bytes"},
        {"loginpanel", "runtime", "runtime###loginpanel.lua.bytes"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LuaResLoader::BundleNameOf(c.name), c.bundle) << c.name;
        EXPECT_EQ(LuaResLoader::KeyOf(c.name), c.key) << c.name;
    }
}

TEST_F(BootScriptHost, LanguageFolderFallBackForFilesOnly) {
    const std::string scripts = root + "/scripts";
    // No plain logic/ui/login.lua is written, so only the language folder, inserted just before
    // the file name, can satisfy the lookups below.
    Write(scripts + "/logic/ui/zh/login.lua", "return 'zh'");
    Write(scripts + "/logic/ui/all/login.lua", "return 'all'");
    Write(scripts + "/top/zh/main.lua", "return 'top'");
    auto loader = LuaResLoader::Create();
    loader->AddSearchPath(scripts + "/?.lua", false);

    EXPECT_EQ(loader->FindFile("logic/ui/login"), std::nullopt) << "no language folder set";
    loader->SetCurLanguageDir("zh");
    EXPECT_EQ(loader->FindFile("logic/ui/login.lua"), scripts + "/logic/ui/zh/login.lua");
    EXPECT_EQ(Text(loader->ReadFile("logic/ui/login")), "return 'zh'");
    loader->SetCurLanguageDir("all");
    EXPECT_EQ(loader->FindFile("logic/ui/login"), scripts + "/logic/ui/all/login.lua");
    loader->SetCurLanguageDir("zh");
    EXPECT_EQ(loader->FindFile("top/main"), scripts + "/top/zh/main.lua");
    EXPECT_EQ(loader->FindFile("logic/ui/missing"), std::nullopt);
    // An absolute name only gains its .lua suffix and is returned although no such file was
    // written, so a result from FindFile does not prove that the file exists.
    EXPECT_EQ(loader->FindFile("/abs/thing"), "/abs/thing.lua") << "absolute names are not searched";
    EXPECT_EQ(loader->FindFile(""), "");

    // Bundle keys drop folders: the language folder plays no part there.
    loader->beZip = true;
    loader->AddSearchBundle("logic", Bundle("logic", {{"login.lua", "return 'bundle'"}}));
    // The language is still zh and the zh file is still on disk, yet the bundle copy is read
    // because beZip is on.
    EXPECT_EQ(Text(loader->ReadFile("logic/ui/login")), "return 'bundle'");
}

TEST_F(BootScriptHost, FindFileErrorText) {
    auto loader = LuaResLoader::Create();
    loader->AddSearchPath("/a/?.lua", false);
    loader->AddSearchPath("/b/?.lua", false);
    // This call differs from the first only in its flag, so the path alone decides what counts as
    // a duplicate.
    EXPECT_FALSE(loader->AddSearchPath("/a/?.lua", true)) << "no duplicates";
    // A .lua suffix in the requested name is not doubled: x/y.lua and x/y both turn the pattern
    // /a/?.lua into /a/x/y.lua.
    EXPECT_EQ(loader->FindFileError("x/y.lua"), "\n\tno file '/a/x/y.lua'\n\tno file '/b/x/y.lua'");
    loader->beZip = true;
    EXPECT_EQ(loader->FindFileError("x/y"), "\n\tno file '/a/x/y.lua'\n\tno file '/b/x/y.lua'\n\tno file in bundle : x/y.lua'");
    EXPECT_EQ(loader->FindFileError("/abs/z"), "/abs/z");

    script::LuaState state;
    // A new state does not know the loader until it is given the locator. After that the loader's
    // search text becomes part of the error that require raises.
    state.SetFileLocator(LuaFileUtils::InstancePtr());
    try {
        state.DoString("require('x/y')");
        FAIL() << "a missing script must fail";
    } catch (const script::ScriptError& e) {
        EXPECT_NE(e.message().find("no file in bundle : x/y.lua'"), std::string::npos) << e.message();
    }
}

TEST_F(BootScriptHost, FileOverrideOnlyWithOutText) {
    const std::string scripts = root + "/Scripts/Lua";
    // The file and the bundle copy hold different text, so the returned string tells which source
    // was read.
    Write(scripts + "/bootstrap/starter_lua.lua", "return 'file'");
    auto loader = LuaResLoader::Create();
    loader->AddSearchPath(scripts + "/?.lua", false);
    loader->beZip = true;
    loader->AddSearchBundle("bootstrap", Bundle("bootstrap", {{"starter_lua.lua", "return 'bundle'"}}));
    EXPECT_EQ(Text(loader->ReadFile("bootstrap/starter_lua.lua")), "return 'bundle'");
    loader->beUseOutText = true;
    EXPECT_EQ(Text(loader->ReadFile("bootstrap/starter_lua.lua")), "return 'file'");
    EXPECT_EQ(Text(loader->ReadFile("bootstrap/other")), "<none>") << "no file, no bundle copy";
}

TEST_F(BootScriptHost, ReRegisteringABundleDropsItsCachedScripts) {
    auto loader = LuaResLoader::Create();
    loader->beZip = true;
    loader->AddSearchBundle("logic", Bundle("logic", {{"a.lua", "v1"}}));
    // This read puts the script into the cache. Without it the check for v2 would pass even if old
    // scripts were kept.
    EXPECT_EQ(Text(loader->ReadFile("logic/a")), "v1");
    // The new bundle is named logic2 but registered as logic, so it is the registration key that
    // replaces the old one. The contents need not be valid Lua, as ReadFile returns bytes without
    // running them.
    loader->AddSearchBundle("logic", Bundle("logic2", {{"a.lua", "v2"}}));
    EXPECT_EQ(Text(loader->ReadFile("logic/a")), "v2");

    // Dispose forgets everything and uninstalls the locator.
    loader->Dispose();
    EXPECT_EQ(LuaFileUtils::Installed(), nullptr);
    EXPECT_TRUE(loader->zipMap().empty());
    EXPECT_TRUE(loader->searchPaths().empty());
}

TEST_F(BootScriptHost, BundleScriptsAreFoundByTheirFileNameWhateverTheirFolders) {
    auto loader = LuaResLoader::Create();
    loader->beZip = true;
    // The bundle builder's default asset names carry the project path.
    loader->AddSearchBundle("bootstrap", Bundle("bootstrap", {{"assets/gameassets/bootstrap/starter_lua.lua", "return 'start'"},
                                                              {"helper.lua", "return 'helper'"}}));
    EXPECT_EQ(Text(loader->ReadFile("bootstrap/starter_lua.lua")), "return 'start'");
    EXPECT_EQ(Text(loader->ReadFile("bootstrap/helper")), "return 'helper'");

    // One file name in two folders cannot both be keyed: an error names it.
    loader->AddSearchBundle("logic", Bundle("logic", {{"assets/a/util.lua", "a"}, {"assets/b/util.lua", "b"}}));
    // The first asset in the bundle keeps the key, so the copy from assets/a answers and the one
    // from assets/b cannot be reached.
    EXPECT_EQ(Text(loader->ReadFile("logic/util")), "a");
    EXPECT_TRUE(Logged("holds \"util.lua\" twice"));
}

TEST_F(BootScriptHost, SceneLoadsReachOnLevelWasLoaded) {
    const std::string scripts = root + "/scripts";
    Write(scripts + "/start.lua", R"lua(
      levels = {}
      function OnLevelWasLoaded(level) levels[#levels + 1] = level end
    )lua");
    // The scenes build nothing; only their indices matter, as these are the levels the script
    // handler receives.
    engine::SceneManager::RegisterScene(1, "One", [](engine::Scene&) {});
    engine::SceneManager::RegisterScene(2, "Two", [](engine::Scene&) {});
    LuaClient* host = Host(scripts, "start");
    ASSERT_TRUE(host->HasLevelLoadedHandler());
    engine::SceneManager::LoadScene(1);
    engine::SceneManager::LoadScene(2);
    // A failing Lua assert leaves DoString as a ScriptError and so fails the test, with the second
    // argument as its message.
    LuaClient::GetMainState().DoString("assert(#levels == 2 and levels[1] == 1 and levels[2] == 2, #levels)");

    // Without the global nothing is called.
    host->Destroy();
    Write(scripts + "/plain.lua", "x = 1");
    engine::Object::DestroyImmediate(host);
    LuaClient* plain = Host(scripts, "plain");
    EXPECT_FALSE(plain->HasLevelLoadedHandler());
    engine::SceneManager::LoadScene(1);
}

TEST_F(BootScriptHost, DestroyTwiceRunsTheQuitNoticeOnce) {
    const std::string scripts = root + "/scripts";
    Write(scripts + "/start.lua", "function OnApplicationQuit() Framework.CLogger.ForceLog('quit notice') end");
    LuaClient* host = Host(scripts, "start");
    // The reference is taken while the state exists and is held past its end, so both the call
    // below and the release at the end of the test meet a closed state.
    script::LuaFunction kept = host->luaState()->GetFunction("OnApplicationQuit");
    host->Destroy();
    host->Destroy();
    // The quit handler writes to the console, so the number of matching messages is the number of
    // times it ran.
    EXPECT_EQ(CountLogged("quit notice"), 1);
    EXPECT_EQ(host->luaState(), nullptr);
    EXPECT_EQ(LuaClient::Instance(), nullptr);
    EXPECT_THROW(kept.Call(), script::ScriptError) << "a reference into the disposed state refuses the call";
    // GetMainState returns a reference and has no null to give back, so it throws where luaState
    // and Instance return nullptr.
    EXPECT_THROW(LuaClient::GetMainState(), std::logic_error);
}

TEST_F(BootScriptHost, ErrorPrinterAndHandlerEntries) {
    const std::string scripts = root + "/scripts";
    Write(scripts + "/start.lua", R"lua(
      function Plain(a, b) seen = "plain " .. a .. " " .. b end
      function WithSelf(self, a) seen = "self " .. self.tag .. " " .. a end
    )lua");
    engine::CrashReport::Initialize();
    Host(scripts, "start");
    script::LuaState& L = LuaClient::GetMainState();
    // The doubled backslash leaves \n for Lua to turn into a line break. The console receives all
    // the arguments joined by four spaces, while the crash report takes only the text before the
    // first line break, "boom".
    L.DoString("nprintError('boom\\nstack', 1.5, nil, true)");
    EXPECT_TRUE(Logged("boom\nstack    1.5    nil    true"));
    auto reports = engine::CrashReport::reports();
    // An ASSERT is needed here because calling back() on an empty list is undefined.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().name, "LuaError");
    EXPECT_EQ(reports.back().message, "boom");

    LuaHandlerEntry(L.GetFunction("Plain")).Call(1, std::string("x"));
    EXPECT_EQ(L.GetGlobal("seen").Type(), LUA_TSTRING);
    L.DoString("assert(seen == 'plain 1 x', seen)");
    L.DoString("target = {tag = 'T'}");
    // With a table the entry passes it as the first argument, so one call argument fills both
    // parameters: self is target and a is 2.
    LuaHandlerEntry(L.GetFunction("WithSelf"), L.GetTable("target")).Call(2);
    L.DoString("assert(seen == 'self T 2', seen)");
}

TEST_F(BootScriptHost, LowMemoryReachesTheLatestListenerThroughOneSubscription) {
    script::LuaState state;
    state.DoString(R"lua(
      calls = ""
      function First() calls = calls .. "first " end
      function Second(self) calls = calls .. "second:" .. tostring(self and self.tag) .. " " end
      target = {tag = "T"}
    )lua");
    MemoryWarning::AddListener({}, {});
    EXPECT_FALSE(MemoryWarning::IsSubscribed()) << "a null function is ignored";
    MemoryWarning::AddListener(state.GetFunction("First"), {});
    // The second registration replaces the first, so the notice adds "second:T " and no "first ".
    // The tag shows that the table arrived as self.
    MemoryWarning::AddListener(state.GetFunction("Second"), state.GetTable("target"));
    engine::Application::NotifyLowMemory();
    state.DoString("assert(calls == 'second:T ', calls)");
    // The listener is dropped while the local state still exists. The fixture's TearDown removes
    // it again, but only after that state is gone.
    MemoryWarning::RemoveListener();
    EXPECT_FALSE(MemoryWarning::IsSubscribed());
    engine::Application::NotifyLowMemory();
    state.DoString("assert(calls == 'second:T ', calls)");
}

}  // namespace
