// The resources exports driven from Lua through the real binding layer.

#include <gtest/gtest.h>

#include "cache_fixture.h"
#include "engine/bundle_cache.h"
#include "script/class.h"
#include "script/lua_state.h"
#include "tests/script_fixture.h"

// Adds a Lua state with all bindings to the cache fixture. Scripts and C++ work on the same cache
// singleton, so a test can start a load in Lua and run its frames and checks from C++.
class ResourcesBindingsTest : public CacheTest {
protected:
    void SetUp() override {
        CacheTest::SetUp();
        script::BindAll(state);
    }
    void TearDown() override {
        Cache().ResetForTests();  // drops the script handlers before the state goes
        state.Dispose();
        CacheTest::TearDown();
    }
    template <class T>
    T Eval(const std::string& expr) {
        return EvalAs<T>(state, expr);
    }
    script::LuaState state;
};

// Covers how a script handler is identified, the order in which handlers run, and what an error in
// one of them does to the rest.
TEST_F(ResourcesBindingsTest, ScriptRequestsWithSelfTablesAndListenerRemoval) {
    Start(ResourceLoadMode::AssetBundle);
    Write(PackageFile("cfg/a.txt", ResourceType::TEXT), "from lua");
    // A listener is matched by function and self table together. Removed was registered with
    // owner, so removing it without a table finds nothing, and only the last call takes it off.
    state.DoString(R"(
        calls = {}
        owner = { name = "owner" }
        function owner.OnDone(self, res) calls[#calls + 1] = self.name .. ":" .. res.ResPath .. ":" .. tostring(res.IsSuccess) end
        function Plain(res) calls[#calls + 1] = "plain:" .. (res:GetText() or "nil") end
        function Removed(res) calls[#calls + 1] = "removed" end
        local cache = Framework.ResourceCache.Instance
        handle = cache:GetResource("cfg/a.txt", owner.OnDone, owner, Framework.ResourceType.TEXT)
        cache:GetResource("cfg/a.txt", Plain, nil, Framework.ResourceType.TEXT)
        cache:GetResource("cfg/a.txt", Removed, owner, Framework.ResourceType.TEXT)
        cache:RemoveListener("cfg/a.txt", Removed)          -- other table: nothing removed
        cache:RemoveListener("cfg/a.txt", Removed, owner)
    )");
    // The request only queues the load; handlers wait for the frames run below.
    EXPECT_EQ(Eval<int>("#calls"), 0);
    auto res = Cache().GetResourceNoLoadIfNotExists("cfg/a.txt");
    ASSERT_NE(res, nullptr);
    ASSERT_TRUE(RunUntil([&] { return res->IsDone(); }));
    // Handlers run in the order of their registration. OnDone got its table as self, which gives
    // the name "owner", and the removed handler left no entry.
    EXPECT_EQ(Eval<std::string>("table.concat(calls, ',')"), "owner:cfg/a.txt:true,plain:from lua");
    // Only the cache's own count remains after loading. The script's handle and the C++ pointer
    // keep the object alive but do not add to RefCount.
    EXPECT_EQ(Eval<int>("handle.RefCount"), 1);
    EXPECT_EQ(Eval<std::string>("handle:GetText()"), "from lua");

    // A script error inside a completion handler is logged with its traceback; the others still run.
    Write(PackageFile("cfg/b.txt", ResourceType::TEXT), "b");
    state.DoString(R"(
        local cache = Framework.ResourceCache.Instance
        cache:GetResource("cfg/b.txt", function(res) error("script failure") end, nil, Framework.ResourceType.TEXT)
        cache:GetResource("cfg/b.txt", function(res) after = res.ResPath end, nil, Framework.ResourceType.TEXT)
    )");
    // The second handler sets this global, so the wait can succeed only if the failure of the
    // first did not stop the list.
    ASSERT_TRUE(RunUntil([&] { return Eval<bool>("after ~= nil"); }));
    EXPECT_TRUE(Logged(engine::LogType::Error, "Resource Handle Error=====>cfg/b.txt@"));
    EXPECT_TRUE(Logged(engine::LogType::Error, "script failure"));
}

TEST_F(ResourcesBindingsTest, ConstantsSettingsAndDirectManifest) {
    Start(ResourceLoadMode::Direct);
    EXPECT_EQ(Eval<int>("Framework.ResourceType.AUDIO_CLIP"), 4);
    EXPECT_EQ(Eval<int>("Framework.ResourceLoadMode.RemoteAssetBundle"), 2);
    EXPECT_EQ(Eval<int>("Framework.Resource.MAX_TRY_COUNT"), 3);
    // Direct is mode 0, as chosen by Start above.
    EXPECT_EQ(Eval<int>("Framework.ResourceCache.Instance.resLoadMode"), 0);
    EXPECT_EQ(Eval<std::string>("Framework.FileUtils.ASSET_BUNDLE_EXTENSION"), ".data");
    // In direct mode a path maps into the project's asset folder, with no bundle extension added.
    EXPECT_EQ(Eval<std::string>("Framework.FileUtils.Instance:FullPathForFile('ui/a')"), "Assets/GameAssets/ui/a");
    EXPECT_EQ(Eval<std::string>("Framework.MD5Hash.Get('abc')"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_FALSE(Eval<bool>("Framework.VersionMgr.Instance.IsUpdateBootstrapScripts"));
    state.DoString(R"(
        local cache = Framework.ResourceCache.Instance
        cache:SetLoadABThreadNum(2, 1)
        cache.EngineCachingMaximumStorageSpaceInMb = 2048
        t = {}
        cache:LoadMainManifest("manifest", function(self, ok) self.ok = ok end, t)
    )");
    // The first argument of SetLoadABThreadNum limits the bundle loads and the second the asset
    // loads. Both are static, as is the storage setting.
    EXPECT_EQ(Framework::BundleBinaryLoader::MAX_CONCUR_COUNT, 2);
    EXPECT_EQ(Framework::AssetAsyncLoader::MAX_LOADING_COUNT, 1);
    // The script's value is multiplied by 1024 only: 2048 is stored as 2097152.
    EXPECT_EQ(engine::BundleCache::maximumAvailableStorageSpace(), 2048 * 1024);
    // No frame has run since the script, so in direct mode the manifest callback is answered
    // within the call, with t passed as self.
    EXPECT_TRUE(Eval<bool>("t.ok"));
    engine::BundleCache::ResetSettings();
}

TEST_F(ResourcesBindingsTest, ScriptsSetTexturesClipsAndDirectAssets) {
    Start(ResourceLoadMode::AssetBundle);
    auto res = std::make_shared<Framework::Resource>();
    auto tex = std::make_shared<engine::Texture2D>(2, 2);
    auto clip = engine::AudioClip::Create("clip", 1, 1, 8000, {0.5f});
    auto text = std::make_shared<engine::TextAsset>("note", std::vector<uint8_t>{'h', 'i'});
    state.SetGlobal("res", res);
    // All three go in as plain Object pointers, so the setters must find out the real type
    // themselves. The shared pointers above keep the objects alive while the script uses them.
    state.SetGlobal("tex", static_cast<engine::Object*>(tex.get()));
    state.SetGlobal("clip", static_cast<engine::Object*>(clip.get()));
    state.SetGlobal("note", static_cast<engine::Object*>(text.get()));
    // The texture and the clip share one slot, so the clip replaces the texture; the direct asset
    // has a slot of its own. The last line passes a clip as a texture, which must raise a script
    // error.
    state.DoString(R"(
        res:SetTexture(tex)
        sawTexture = res.AssetObject == tex
        res:SetAudioClip(clip)
        res:SetDirectAsset(note)
        ok, err = pcall(function() res:SetTexture(clip) end)
    )");
    EXPECT_TRUE(Eval<bool>("sawTexture"));
    EXPECT_EQ(res->AssetObject(), clip);  // the handle shares the asset with its other owners
    EXPECT_EQ(res->DirectObject(), text);
    EXPECT_FALSE(Eval<bool>("ok"));
    EXPECT_NE(Eval<std::string>("tostring(err)").find("is not of type Engine.Texture2D"), std::string::npos);
}
