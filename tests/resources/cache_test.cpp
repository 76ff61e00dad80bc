// The resource cache: request, completion, reference counts, destruction, the sweep and the one-asset
// rule, on bundles in the package folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "cache_fixture.h"
#include "core/file_log_recorder.h"
#include "engine/bundle_cache.h"

using Framework::AssetBundleDependency;
using Framework::ResourceCache;
using Framework::ResourceListener;
using Framework::ResourceLoadModeParser;

namespace {

std::vector<uint8_t> Wav() {
    // 16-bit mono PCM, four samples.
    std::vector<uint8_t> w;
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(uint8_t(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) w.push_back(uint8_t(v >> (8 * i))); };
    auto tag = [&](const char* t) { for (int i = 0; i < 4; ++i) w.push_back(uint8_t(t[i])); };
    tag("RIFF"); put32(36 + 8); tag("WAVE");
    tag("fmt "); put32(16); put16(1); put16(1); put32(8000); put32(16000); put16(2); put16(16);
    tag("data"); put32(8); for (int i = 0; i < 4; ++i) put16(uint16_t(i * 1000));
    return w;
}

}  // namespace

class ResourceCacheTest : public CacheTest {
protected:
    void SetUp() override {
        CacheTest::SetUp();
        Start(ResourceLoadMode::AssetBundle);
    }
};

TEST_F(ResourceCacheTest, DependenciesLoadFirstAndAreCounted) {
    // a -> b -> c, and d -> c: completions in dependency order, holds as the table says.
    WriteBundles({TextBundle("a", {"b"}), TextBundle("b", {"c"}), TextBundle("c"), TextBundle("d", {"c"})}, "manifest");
    LoadManifest("manifest");

    std::vector<std::string> order;
    auto a = Cache().GetResource(std::string("a"), Recorder(order));
    auto first = Cache().GetResource(std::string("a"), Recorder(order));  // same handle, second listener
    EXPECT_EQ(a, first);
    auto b = Cache().GetResourceNoLoadIfNotExists("b");
    auto c = Cache().GetResourceNoLoadIfNotExists("c");
    ASSERT_TRUE(b && c);
    EXPECT_EQ(a->GetDependencies("b"), b);
    EXPECT_EQ(a->RefCount(), 3);  // cache, loader, fetch
    ASSERT_TRUE(RunUntil([&] { return a->IsDone(); }));

    EXPECT_TRUE(c->IsDone());
    EXPECT_TRUE(b->IsDone());
    EXPECT_EQ(order, (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(b->RefCount(), 2);  // cache + a
    EXPECT_EQ(c->RefCount(), 2);  // cache + b
    EXPECT_EQ(TextOf(a), "x");

    // A finished handle: with a handler it is called inside the request; without, nothing changes.
    std::vector<std::string> late;
    Cache().GetResource(std::string("c"), Recorder(late));
    EXPECT_EQ(late, std::vector<std::string>{"c"});
    Cache().GetResource(std::string("c"), ResourceListener::CompleteHandler());
    EXPECT_EQ(c->RefCount(), 2);

    // Handlers of the dependencies run before their dependent's.
    std::vector<std::string> chain;
    Cache().GetResource(std::string("d"), Recorder(chain));
    ASSERT_TRUE(RunUntil([&] { return chain.size() == 1; }));
    EXPECT_EQ(Cache().GetResourceNoLoadIfNotExists("c")->RefCount(), 3);
}

TEST_F(ResourceCacheTest, CompletionOrderFollowsRequestsAcrossDependencies) {
    WriteBundles({TextBundle("x", {"y"}), TextBundle("y"), TextBundle("z")}, "manifest");
    LoadManifest("manifest");
    std::vector<std::string> order;
    Cache().GetResource(std::string("z"), Recorder(order));
    Cache().GetResource(std::string("x"), Recorder(order));
    Cache().GetResource(std::string("y"), Recorder(order));  // requested for x already: joins its handle
    ASSERT_TRUE(RunUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"z", "y", "x"}));
}

TEST_F(ResourceCacheTest, RetainReleaseAndSweepOverAChain) {
    WriteBundles({TextBundle("a", {"b"}), TextBundle("b", {"c"}), TextBundle("c"), TextBundle("kept")}, "manifest");
    LoadManifest("manifest");
    auto a = Cache().GetResource(std::string("a"), ResourceListener::CompleteHandler());
    auto kept = Cache().GetResource(std::string("kept"), ResourceListener::CompleteHandler());
    ASSERT_TRUE(RunUntil([&] { return a->IsDone() && kept->IsDone(); }));
    kept->Retain();
    auto c = Cache().GetResourceNoLoadIfNotExists("c");

    Framework::CLogger::enableLog = true;
    Cache().DestroyUnusedResources();
    ASSERT_TRUE(RunUntil([&] { return Logged(engine::LogType::Log, "DestroyUnusedResources:"); }));
    EXPECT_EQ(Cache().LastSweepDestroyed(), 3);
    EXPECT_EQ(Cache().LastSweepPasses(), 4);
    EXPECT_TRUE(Logged(engine::LogType::Log, "DestroyUnusedResources:3,4,time=,paths:"));
    EXPECT_TRUE(a->IsDestroy());
    EXPECT_TRUE(c->IsDestroy());
    EXPECT_EQ(a->GetMainAsset(), nullptr);  // a kept handle has no contents after destruction
    EXPECT_FALSE(kept->IsDestroy());
    EXPECT_EQ(Cache().GetResourceNoLoadIfNotExists("a"), nullptr);
    EXPECT_NE(Cache().GetResourceNoLoadIfNotExists("kept"), nullptr);
    EXPECT_NE(Cache().GetResourceNoLoadIfNotExists("manifest"), nullptr);  // the table holds it

    // A held handle refuses destruction; Release never goes below 0.
    Cache().DestroyResource(kept);
    EXPECT_TRUE(Logged(engine::LogType::Error, "DestroyResource[resPath=kept],RefCount>1."));
    kept->Release();
    kept->Release();
    kept->Release();
    EXPECT_EQ(kept->RefCount(), 0);
    Cache().DestroyResource(std::string("kept"));
    EXPECT_TRUE(kept->IsDestroy());
    kept->Destroy();  // second call does nothing

    // A destroyed path loads anew.
    auto again = Cache().GetResource(std::string("a"), ResourceListener::CompleteHandler());
    EXPECT_NE(again, a);
    ASSERT_TRUE(RunUntil([&] { return again->IsDone(); }));
    EXPECT_EQ(TextOf(again), "x");
}

TEST_F(ResourceCacheTest, ListenersDuringAndBeforeCompletion) {
    WriteBundles({TextBundle("p")});
    std::vector<std::string> log;
    ResourceListener::CompleteHandler second([&](ResourcePtr) { log.push_back("second"); });
    ResourceListener::CompleteHandler twice([&](ResourcePtr) { log.push_back("twice"); });
    ResourcePtr lateHandle;
    ResourceListener::CompleteHandler first([&](ResourcePtr r) {
        log.push_back("first");
        // The list being called is detached: removing a listener now does not skip it...
        Cache().RemoveListener("p", second);
        // ...and a request made now sees the handle done and is answered at once.
        lateHandle = Cache().GetResource(std::string("p"), ResourceListener::CompleteHandler([&](ResourcePtr) {
                                             log.push_back("late");
                                         }));
        EXPECT_TRUE(r->IsDone());
    });
    auto p = Cache().GetResource(std::string("p"), first);
    Cache().GetResource(std::string("p"), twice);
    Cache().GetResource(std::string("p"), second);
    Cache().GetResource(std::string("p"), twice);
    Cache().RemoveListener("p", twice);  // the later of the two registrations only
    Cache().RemoveListener("unknown", twice);
    ASSERT_TRUE(RunUntil([&] { return p->IsDone(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"first", "late", "twice", "second"}));
    EXPECT_EQ(lateHandle, p);
}

TEST_F(ResourceCacheTest, ListenerFailuresAreGuardedOnlyDuringCompletion) {
    WriteBundles({TextBundle("q")});
    int after = 0;
    auto q = Cache().GetResource(std::string("q"), ResourceListener::CompleteHandler([](ResourcePtr) {
                                     throw std::runtime_error("boom");
                                 }));
    Cache().GetResource(std::string("q"), ResourceListener::CompleteHandler([&](ResourcePtr) { ++after; }));
    ASSERT_TRUE(RunUntil([&] { return q->IsDone(); }));
    EXPECT_TRUE(Logged(engine::LogType::Error, "Resource Handle Error=====>q@boom@"));
    EXPECT_EQ(after, 1);
    EXPECT_TRUE(q->IsSuccess());
    EXPECT_THROW(Cache().GetResource(std::string("q"), ResourceListener::CompleteHandler([](ResourcePtr) {
                                         throw std::runtime_error("sync");
                                     })),
                 std::runtime_error);

    EXPECT_THROW(Cache().GetResource(std::nullopt, ResourceListener::CompleteHandler()), std::invalid_argument);
    EXPECT_TRUE(Logged(engine::LogType::Error, "[resPath=], resource path is empty!"));
    EXPECT_EQ(Cache().CachedCount(), 1u);
}

TEST_F(ResourceCacheTest, FailedBundleCallsEachListenerOnceAndIsDestroyedUnlessHeld) {
    // "gone" is listed in the manifest but its file is missing.
    auto dependent = TextBundle("user", {"gone"});
    WriteBundles({dependent, TextBundle("gone")}, "manifest");
    LoadManifest("manifest");
    std::filesystem::remove(PackageFile("gone"));

    std::vector<std::string> log;
    auto lone = Cache().GetResource(std::string("gone"), Recorder(log));
    Cache().GetResource(std::string("gone"), Recorder(log));
    ASSERT_TRUE(RunUntil([&] { return lone->IsDone(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"gone!", "gone!"}));
    EXPECT_FALSE(lone->ErrorText().empty());
    EXPECT_TRUE(Logged(engine::LogType::Error, "Load resource [jar:file://"));
    EXPECT_EQ(Cache().GetResourceNoLoadIfNotExists("gone"), nullptr);
    EXPECT_TRUE(lone->IsDestroy());

    // Held by a dependent: stays cached as failed; the dependent loads on its own result.
    log.clear();
    auto user = Cache().GetResource(std::string("user"), Recorder(log));
    ASSERT_TRUE(RunUntil([&] { return user->IsDone(); }));
    EXPECT_TRUE(user->IsSuccess());
    auto held = Cache().GetResourceNoLoadIfNotExists("gone");
    ASSERT_NE(held, nullptr);
    EXPECT_FALSE(held->IsSuccess());
    EXPECT_TRUE(Logged(engine::LogType::Error, "DestroyResource[resPath=gone],RefCount>1."));
    std::vector<std::string> again;
    Cache().GetResource(std::string("gone"), Recorder(again));
    EXPECT_EQ(again, std::vector<std::string>{"gone!"});  // answered at once with the failed handle
}

TEST_F(ResourceCacheTest, AHandleDestroyedOutsideTheCacheIsLoadedAnew) {
    WriteBundles({TextBundle("p", {}, "first"), TextBundle("q", {}, "queued")});
    auto p = Cache().GetResource(std::string("p"), ResourceListener::CompleteHandler());
    ASSERT_TRUE(RunUntil([&] { return p->IsDone(); }));
    p->Destroy();  // what a script's Resource:Destroy() does
    std::vector<std::string> log;
    auto again = Cache().GetResource(std::string("p"), Recorder(log));
    EXPECT_NE(again, p);
    ASSERT_TRUE(RunUntil([&] { return !log.empty(); }));
    EXPECT_EQ(TextOf(again), "first");

    // Destroyed while it loads: the bundle that arrives is let go at once and the load ends as a
    // failure; the next request loads the path again.
    log.clear();
    auto q = Cache().GetResource(std::string("q"), Recorder(log));
    q->Destroy();
    ASSERT_TRUE(RunUntil([&] { return q->IsDone(); }));
    EXPECT_EQ(log, std::vector<std::string>{"q!"});
    EXPECT_EQ(q->assetBundle(), nullptr);
    for (auto& bundle : engine::AssetBundle::GetAllLoadedAssetBundles())
        EXPECT_FALSE(bundle->Contains("assets/gameassets/q"));
    auto q2 = Cache().GetResource(std::string("q"), ResourceListener::CompleteHandler());
    EXPECT_NE(q2, q);
    ASSERT_TRUE(RunUntil([&] { return q2->IsDone(); }));
    EXPECT_EQ(TextOf(q2), "queued");

    // Destroying a destroyed handle through the cache frees its path.
    q2->Destroy();
    Cache().DestroyResource(q2);
    EXPECT_EQ(Cache().GetResourceNoLoadIfNotExists("q"), nullptr);
}

TEST_F(ResourceCacheTest, SweepFreesGroupsHeldOnlyByThemselvesAndTheCache) {
    // x <-> y, a self-dependency s, and z below the cycle; w depends on the cycle but is retained.
    WriteBundles({TextBundle("x", {"y", "z"}), TextBundle("y", {"x"}), TextBundle("z"), TextBundle("s", {"s"}),
                  TextBundle("u", {"v"}), TextBundle("v", {"u"}), TextBundle("w", {"u"})},
                 "manifest");
    LoadManifest("manifest");
    std::vector<ResourcePtr> handles;
    for (const char* path : {"x", "s", "w"})
        handles.push_back(Cache().GetResource(std::string(path), ResourceListener::CompleteHandler()));
    ASSERT_TRUE(RunUntil([&] {
        return std::all_of(handles.begin(), handles.end(), [](const ResourcePtr& r) { return r->IsDone(); });
    }));
    handles[2]->Retain();
    std::vector<ResourcePtr> freed, kept;
    for (const char* path : {"x", "y", "z", "s"}) freed.push_back(Cache().GetResourceNoLoadIfNotExists(path));
    for (const char* path : {"u", "v", "w"}) kept.push_back(Cache().GetResourceNoLoadIfNotExists(path));

    Cache().DestroyUnusedResources();
    ASSERT_TRUE(RunUntil([&] { return freed[0]->IsDestroy(); }));
    for (auto& r : freed) {
        EXPECT_TRUE(r->IsDestroy()) << r->ResPath();
        EXPECT_EQ(Cache().GetResourceNoLoadIfNotExists(r->ResPath()), nullptr) << r->ResPath();
        EXPECT_TRUE(r->GetDependencies().empty()) << r->ResPath();  // the shared_ptr cycle is broken
    }
    for (auto& r : kept) EXPECT_FALSE(r->IsDestroy()) << r->ResPath();
    EXPECT_EQ(Cache().LastSweepDestroyed(), 4);

    // Once w lets go, its cycle goes too.
    handles[2]->Release();
    Cache().DestroyUnusedResources();
    ASSERT_TRUE(RunUntil([&] { return kept[0]->IsDestroy(); }));
    for (auto& r : kept) EXPECT_TRUE(r->IsDestroy()) << r->ResPath();
}

TEST_F(ResourceCacheTest, ABuiltManifestLoadsByTheNameItsDescriptionGives) {
    const std::string src = root + "/src";
    Write(src + "/art/a.txt", "from the build");
    Write(src + "/build.json", R"({"root": "art", "manifest": "Android",
        "bundles": [{"name": "cfg/a.data", "dependencies": ["cfg/b.data"], "assets": [{"file": "a.txt", "name": "assets/gameassets/cfg/a"}]},
                    {"name": "cfg/b.data", "assets": [{"file": "a.txt"}]}]})");
    const auto packageRoot = std::filesystem::path(PackageFile("probe", ResourceType::TEXT)).parent_path();
    tools::WriteBuild(tools::LoadDescription(src + "/build.json"), packageRoot);
    LoadManifest("Android");
    auto a = Cache().GetResource(std::string("cfg/a"), ResourceListener::CompleteHandler());
    ASSERT_TRUE(RunUntil([&] { return a->IsDone(); }));
    EXPECT_EQ(TextOf(a), "from the build");
    EXPECT_NE(a->GetDependencies("cfg/b"), nullptr);
}

TEST_F(ResourceCacheTest, OneAssetRule) {
    tools::BundleDesc clip{"sound/hit.data", {}, {{"assets/gameassets/sound/hit", "AudioClip", Wav()}}};
    tools::BundleDesc three{"ui/set.data", {}, {{"assets/gameassets/ui/other", "TextAsset", {'o'}},
                                               {"assets/gameassets/ui/set", "TextAsset", {'s'}},
                                               {"assets/gameassets/ui/third", "TextAsset", {'t'}}}};
    WriteBundles({TextBundle("leaf"), TextBundle("pre"), clip, three, TextBundle("async")});
    auto leaf = Cache().GetResource(std::string("leaf"), ResourceListener::CompleteHandler());
    auto sound = Cache().GetResource(std::string("sound/hit"), ResourceListener::CompleteHandler());
    auto set = Cache().GetResource(std::string("ui/set"), ResourceListener::CompleteHandler());
    auto pre = Cache().GetResource(std::string("pre"), ResourceListener::CompleteHandler(), ResourceType::ASSET_BUNDLE, true);
    ASSERT_TRUE(RunUntil([&] { return leaf->IsDone() && sound->IsDone() && set->IsDone() && pre->IsDone(); }));

    // A miss keeps nothing and leaves the binary in place.
    EXPECT_EQ(leaf->GetAsset(std::string("wrong")), nullptr);
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_FALSE(leaf->bytesUnloaded());
    EXPECT_EQ(leaf->AssetObject(), nullptr);
    // A hit keeps the asset; the binary goes at the first scheduler tick past 0.02 s.
    EXPECT_EQ(TextOf(leaf), "x");
    EXPECT_NE(leaf->AssetObject(), nullptr);
    EXPECT_FALSE(leaf->bytesUnloaded());
    ASSERT_TRUE(RunUntil([&] { return leaf->bytesUnloaded(); }, 10));
    EXPECT_EQ(TextOf(leaf), "x");  // the kept asset still answers

    // A preloaded bundle completes holding its asset, its binary already gone.
    EXPECT_NE(pre->AssetObject(), nullptr);
    EXPECT_TRUE(pre->bytesUnloaded());

    // Audio clips keep their binary data.
    ASSERT_NE(std::dynamic_pointer_cast<engine::AudioClip>(sound->GetMainAsset()), nullptr);
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_FALSE(sound->bytesUnloaded());

    // Several assets: the path-named one without a name, and the handle holds none.
    EXPECT_EQ(TextOf(set), "s");
    EXPECT_EQ(set->AssetObject(), nullptr);
    auto named = std::dynamic_pointer_cast<engine::TextAsset>(set->GetAsset(std::string("ui/third")));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->text(), "t");
    auto all = set->GetAllAssets();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 3u);

    // A preload request on a finished handle completes it again with the asset out.
    std::vector<std::string> log;
    auto async = Cache().GetResource(std::string("async"), ResourceListener::CompleteHandler());
    ASSERT_TRUE(RunUntil([&] { return async->IsDone(); }));
    Cache().GetResource(std::string("async"), Recorder(log), ResourceType::ASSET_BUNDLE, true);
    EXPECT_TRUE(log.empty());
    ASSERT_TRUE(RunUntil([&] { return log.size() == 1; }));
    EXPECT_NE(async->AssetObject(), nullptr);
    EXPECT_TRUE(async->bytesUnloaded());
    // Now it keeps its asset: the next one is answered within the call, through the completion.
    Cache().GetResource(std::string("async"), ResourceListener::CompleteHandler([](ResourcePtr) {
                            throw std::runtime_error("logged, not thrown");
                        }),
                        ResourceType::ASSET_BUNDLE, true);
    EXPECT_TRUE(Logged(engine::LogType::Error, "logged, not thrown"));
}

TEST_F(ResourceCacheTest, MainManifestRebuildAndDependencyNames) {
    // Only a trailing ".data" goes: "img.data.png" keeps its inner ".data"; ".prefab.data" is skipped.
    WriteBundles({TextBundle("top", {"img.data.png", "hero.prefab"}), TextBundle("img.data.png"),
                  TextBundle("hero.prefab"), TextBundle("solo")},
                 "manifest");
    LoadManifest("manifest");
    auto& table = AssetBundleDependency::Instance();
    EXPECT_EQ(table.GetDirectDependencies("top"), (std::vector<std::string>{"img.data.png"}));
    EXPECT_EQ(table.GetAllDependencies("top.data"), (std::vector<std::string>{"img.data.png", "hero.prefab"}));
    EXPECT_EQ(table.GetReferencedCount("img.data.png"), 1);
    EXPECT_EQ(table.GetReferencedCount("solo"), 0);
    engine::Hash128 hash;
    EXPECT_TRUE(table.GetAssetBundleHash128("solo.data", hash));
    EXPECT_TRUE(hash.isValid());

    auto manifestRes = Cache().GetResourceNoLoadIfNotExists("manifest");
    ASSERT_NE(manifestRes, nullptr);
    EXPECT_EQ(manifestRes->RefCount(), 2);  // cache + table
    // The manifest bundle's binary goes shortly after its one asset was taken.
    ASSERT_TRUE(RunUntil([&] { return manifestRes->bytesUnloaded(); }, 10));

    // A second build starts from empty counts and lets go of the previous manifest handle.
    table.InitMainManifest(manifestRes);
    EXPECT_EQ(table.GetReferencedCount("img.data.png"), 1);
    EXPECT_EQ(manifestRes->RefCount(), 2);
    Write(PackageFile("other"), Read(PackageFile("manifest")));
    bool called = false;
    Cache().LoadMainManifest("other");
    auto other = Cache().GetResourceNoLoadIfNotExists("other");
    Cache().GetResource(std::string("other"), ResourceListener::CompleteHandler([&](ResourcePtr) { called = true; }));
    ASSERT_TRUE(RunUntil([&] { return called; }));
    EXPECT_EQ(table.MainManifestRes(), other);
    EXPECT_EQ(manifestRes->RefCount(), 1);
    EXPECT_EQ(table.GetReferencedCount("img.data.png"), 1);

    // The dependency names are requested as paths: "top" pulls "img.data.png", not "img.png".
    auto top = Cache().GetResource(std::string("top"), ResourceListener::CompleteHandler());
    EXPECT_NE(Cache().GetResourceNoLoadIfNotExists("img.data.png"), nullptr);
    EXPECT_EQ(Cache().GetResourceNoLoadIfNotExists("hero.prefab"), nullptr);
    ASSERT_TRUE(RunUntil([&] { return top->IsDone(); }));

    // A bundle without a manifest asset: the build fails as a listener error, the table empties.
    Cache().LoadMainManifest("solo");
    auto solo = Cache().GetResourceNoLoadIfNotExists("solo");
    ASSERT_TRUE(RunUntil([&] { return solo->IsDone(); }));
    EXPECT_TRUE(Logged(engine::LogType::Error, "Resource Handle Error=====>solo@"));
    EXPECT_EQ(table.MainManifest(), nullptr);
}

TEST_F(ResourceCacheTest, EngineCacheSettingsAndDumps) {
    // Storage in "MB" is bytes / 1024, written back in 64 bits.
    engine::BundleCache::SetMaximumAvailableStorageSpace(1048576);
    EXPECT_EQ(Cache().EngineCachingMaximumStorageSpaceInMb(), 1024);
    Cache().SetEngineCachingMaximumStorageSpaceInMb(4 * 1024 * 1024);
    EXPECT_EQ(engine::BundleCache::maximumAvailableStorageSpace(), int64_t(4) * 1024 * 1024 * 1024);
    EXPECT_EQ(Cache().EngineCachingMaximumStorageSpaceInMb(), 4 * 1024 * 1024);
    Cache().SetEngineCachingExpirationDelayInDays(2);
    EXPECT_EQ(Cache().EngineCachingExpirationDelayInSecs(), 2 * 86400);
    EXPECT_EQ(Cache().EngineCachingExpirationDelayInHours(), 48);
    // Products beyond an int are clamped, not wrapped: a huge delay is the longest, a hugely negative
    // one the shortest the setting keeps.
    Cache().SetEngineCachingExpirationDelayInSecs(INT_MAX);
    const int longest = Cache().EngineCachingExpirationDelayInSecs();
    Cache().SetEngineCachingExpirationDelayInSecs(INT_MIN);
    const int shortest = Cache().EngineCachingExpirationDelayInSecs();
    using Setter = void (ResourceCache::*)(int);
    for (Setter set : {&ResourceCache::SetEngineCachingExpirationDelayInMinutes,
                       &ResourceCache::SetEngineCachingExpirationDelayInHours,
                       &ResourceCache::SetEngineCachingExpirationDelayInDays}) {
        (Cache().*set)(INT_MAX);
        EXPECT_EQ(Cache().EngineCachingExpirationDelayInSecs(), longest);
        (Cache().*set)(INT_MIN + 1);
        EXPECT_EQ(Cache().EngineCachingExpirationDelayInSecs(), shortest);
    }
    engine::BundleCache::ResetSettings();

    WriteBundles({TextBundle("ui/Main"), TextBundle("ui/main")});
    auto upper = Cache().GetResource(std::string("ui/Main"), ResourceListener::CompleteHandler());
    auto lower = Cache().GetResource(std::string("ui/main"), ResourceListener::CompleteHandler());
    ASSERT_TRUE(RunUntil([&] { return upper->IsDone() && lower->IsDone(); }));
    Framework::CLogger::enableLog = true;
    Cache().DumpWithPattern(std::string("MAIN"));
    Cache().Dump(std::string("Lobby"));
    const std::string log = Framework::CLogger::resRecorder().GetContent();
    EXPECT_NE(log.find("----Dump resources[pattern=main] ----"), std::string::npos);
    EXPECT_NE(log.find("ui/main[refCount=1,bytesUnloaded=False]"), std::string::npos);
    EXPECT_NE(log.find("Scene:Lobby"), std::string::npos);
    EXPECT_NE(log.find("----Dump all resources[2] ----"), std::string::npos);
    // The pattern dump (written first) lists only the lower-case path.
    const size_t allHeader = log.find("----Dump all resources");
    EXPECT_EQ(log.substr(0, allHeader).find("ui/Main["), std::string::npos);
}

TEST_F(ResourceCacheTest, ASecondInitIsRefused) {
    // Running fetches call back into the loaders, so they are never replaced.
    Framework::IResourceLoader* loader = Cache().loader();
    Framework::AssetAsyncLoader* loads = Cache().assetAsyncLoader();
    Cache().Init(host, ResourceLoadMode::Direct, false);
    EXPECT_EQ(Cache().loader(), loader);
    EXPECT_EQ(Cache().assetAsyncLoader(), loads);
    EXPECT_EQ(Cache().resLoadMode(), ResourceLoadMode::AssetBundle);
    EXPECT_EQ(Framework::FileUtils::resourceLoadMode(), ResourceLoadMode::AssetBundle);
    EXPECT_TRUE(Logged(engine::LogType::Error, "a second Init is refused"));
}

TEST_F(ResourceCacheTest, TexturesAndClipsThatCannotBeDecodedFail) {
    struct Row {
        std::string path;
        int type;
        std::vector<uint8_t> content;
        bool success;
    };
    const std::vector<Row> rows = {
        {"sound/hit.wav", ResourceType::AUDIO_CLIP, Wav(), true},
        {"sound/noise.wav", ResourceType::AUDIO_CLIP, {'n', 'o', 'p', 'e'}, false},
        {"ui/broken.png", ResourceType::TEXTURE, {'n', 'o', 'p', 'e'}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        WriteBytes(PackageFile(row.path, row.type), row.content);
        auto res = Cache().GetResource(row.path, ResourceListener::CompleteHandler(), row.type);
        ASSERT_TRUE(RunUntil([&] { return res->IsDone(); }));
        EXPECT_EQ(res->IsSuccess(), row.success);
        EXPECT_EQ(res->AssetObject() != nullptr, row.success);
        if (row.success) continue;
        EXPECT_NE(res->ErrorText().find("cannot be decoded"), std::string::npos);
        const std::string location = Framework::FileUtils::Instance().FullPathForFile(row.path, row.type);
        EXPECT_TRUE(Logged(engine::LogType::Error, "Load resource [" + location + "] failed,errorMsg=" + res->ErrorText()));
    }
}

TEST(ResourceLoadModeParserTest, ParseAndFormat) {
    ResourceLoadModeParser parser;
    struct Row {
        std::optional<std::string> text;
        std::string stored;
        int mode;
        bool luaBundle;
    };
    const Row rows[] = {
        {std::nullopt, "", 0, false},
        {std::string(""), "", 0, false},
        {std::string("a=b=c;noequals;;resLoadMode=2"), "resLoadMode=2;", 2, false},
        {std::string("isLuaBundle=0;resLoadMode=1;"), "isLuaBundle=0;resLoadMode=1;", 1, false},
        {std::string("isLuaBundle=yes; k = v "), " k = v ;isLuaBundle=yes;", 0, true},
        {std::string("resLoadMode=two"), "resLoadMode=two;", 0, false},
    };
    for (const Row& row : rows) {
        parser.Parse(row.text);
        EXPECT_EQ(parser.ToString(), row.stored) << row.text.value_or("<none>");
        EXPECT_EQ(parser.resLoadMode(), row.mode) << row.text.value_or("<none>");
        EXPECT_EQ(parser.isLuaBundle(), row.luaBundle) << row.text.value_or("<none>");
    }
    // Every parser shares the pairs.
    ResourceLoadModeParser().SetIsLuaBundle(true);
    parser.SetResLoadMode(0);
    EXPECT_EQ(parser.Get("isLuaBundle"), "1");
    EXPECT_EQ(ResourceLoadModeParser().resLoadMode(), 0);
    ResourceLoadModeParser::Pairs().clear();
}
