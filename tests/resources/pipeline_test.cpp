// The bundle pipeline: fetch and asset-load limits, completion order with parked bundles, the remote
// mode over a loopback HTTP server (errors, retries of unreadable content), non-bundle types and the
// Direct loader.

#include <gtest/gtest.h>

#include "../engine/zip_test_util.h"
#include "cache_fixture.h"
#include "gated_http_server.h"
#include "resources/direct_resource_loader.h"

using Framework::AssetAsyncLoader;
using Framework::BundleBinaryLoader;
using Framework::ResourceCache;
using Framework::ResourceListener;
using Framework::ResourceLoadModeParser;

namespace {

// The content server: the tests name paths below the platform folder.
class ContentServer : public GatedHttpServer {
public:
    ContentServer() : GatedHttpServer("application/octet-stream", "/Android/", std::chrono::seconds(20)) {}
};

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

}  // namespace

class RemotePipelineTest : public CacheTest {
protected:
    void SetUp() override {
        CacheTest::SetUp();
        server = std::make_unique<ContentServer>();
    }
    void TearDown() override {
        server.reset();
        CacheTest::TearDown();
    }
    void StartRemote() {
        // The load-mode text gives the remote root, so the first requests already have one.
        ResourceLoadModeParser().Parse("resLoadMode=2;" + ResourceLoadModeParser::kRemoteRootKey + "=" + server->Root());
        Start(ResourceLoadMode::RemoteAssetBundle);
        ASSERT_EQ(Framework::FileUtils::RemoteResRootPath, server->Root() + "/Android/");
    }
    BundleBinaryLoader* Fetches() { return host->GetComponent<BundleBinaryLoader>(); }
    std::unique_ptr<ContentServer> server;
};

TEST_F(RemotePipelineTest, RemoteLoadsWithHttpErrorAndUnreadableContentRetries) {
    StartRemote();
    server->Set("ok.data", Bytes(tools::BuildBundle(TextBundle("ok", {}, "remote"))));
    server->Set("broken.data", "this is not a zip");
    server->Set("note.txt", "plain text");

    std::vector<std::string> order;
    auto ok = Cache().GetResource(std::string("ok"), Recorder(order));
    auto missing = Cache().GetResource(std::string("missing"), Recorder(order));
    auto broken = Cache().GetResource(std::string("broken"), Recorder(order));
    auto note = Cache().GetResource(std::string("note.txt"), Recorder(order), ResourceType::TEXT);
    ASSERT_TRUE(RunUntil([&] { return order.size() == 4; }, 6000));

    // Bundles complete in request order; the text completes whenever its fetch ends.
    std::erase(order, "note.txt");
    EXPECT_EQ(order, (std::vector<std::string>{"ok", "missing!", "broken!"}));
    EXPECT_EQ(TextOf(ok), "remote");
    EXPECT_EQ(note->GetText(), "plain text");
    EXPECT_EQ(server->Hits("missing.data"), 1);  // an HTTP error fails at the first answer
    EXPECT_NE(missing->ErrorText().find("404"), std::string::npos);
    EXPECT_EQ(server->Hits("broken.data"), 5);
    EXPECT_EQ(broken->ErrorText(), "out of retry times");
    EXPECT_TRUE(Logged(engine::LogType::Error, "Load resource [" + server->Root() +
                                                   "/Android/broken.data] failed,errorMsg=out of retry times"));
    EXPECT_EQ(Fetches()->ConcurCount(), 0);
}

TEST_F(RemotePipelineTest, MappingFailureCompletesWithAnError) {
    // No remote root at all: the fetch fails at once instead of staying pending.
    Start(ResourceLoadMode::RemoteAssetBundle);
    std::vector<std::string> log;
    auto res = Cache().GetResource(std::string("ui/a"), Recorder(log));
    auto escaping = Cache().GetResource(std::string("../secret"), Recorder(log), ResourceType::BYTES);
    ASSERT_TRUE(RunUntil([&] { return log.size() == 2; }));
    EXPECT_FALSE(res->IsSuccess());
    EXPECT_FALSE(escaping->IsSuccess());
    EXPECT_NE(res->ErrorText().find("RemoteResRootPath"), std::string::npos);
    EXPECT_EQ(Fetches()->ConcurCount(), 0);
    EXPECT_FALSE(Cache().loader()->IsInLoading());
}

TEST_F(RemotePipelineTest, FetchLimitParkingAndRequestOrder) {
    StartRemote();
    for (int i = 0; i < 7; ++i) {
        const std::string name = "b" + std::to_string(i);
        server->Set(name + ".data", Bytes(tools::BuildBundle(TextBundle(name))), i == 0 ? 404 : 200, true);
    }
    server->Set("t.txt", "text");

    std::vector<std::string> order;
    std::map<std::string, int> doneFrame;
    ResourceListener::CompleteHandler record([&](ResourcePtr r) {
        order.push_back(r->ResPath());
        doneFrame[r->ResPath()] = static_cast<int>(engine::Time::frameCount());
    });
    std::vector<ResourcePtr> bundles;
    for (int i = 0; i < 6; ++i) bundles.push_back(Cache().GetResource("b" + std::to_string(i), record));
    auto text = Cache().GetResource(std::string("t.txt"), record, ResourceType::TEXT);

    // Five fetches run; the sixth bundle and the text wait.
    ASSERT_TRUE(RunUntil([&] { return server->Waiting() == 5; }));
    EXPECT_EQ(Fetches()->ConcurCount(), 5);
    EXPECT_EQ(server->Hits("b5.data"), 0);

    // b1 ends first: parked behind the head b0; its slot goes to b5.
    server->Release("b1.data");
    ASSERT_TRUE(RunUntil([&] { return server->Hits("b5.data") == 1; }));
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_FALSE(bundles[1]->IsDone());
    EXPECT_TRUE(Cache().loader()->IsLoading(bundles[1]));

    // The text's fetch ends and completes it, with the bundles still waiting for b0.
    server->Release("b2.data");
    ASSERT_TRUE(RunUntil([&] { return text->IsDone(); }));
    EXPECT_FALSE(bundles[2]->IsDone());
    EXPECT_EQ(order, std::vector<std::string>{"t.txt"});

    // b0 fails with an HTTP error: it completes failed, then the parked b1 and b2 in the same call.
    server->Release("b0.data");
    ASSERT_TRUE(RunUntil([&] { return bundles[0]->IsDone(); }));
    EXPECT_FALSE(bundles[0]->IsSuccess());
    EXPECT_TRUE(bundles[1]->IsDone() && bundles[2]->IsDone());
    EXPECT_EQ(doneFrame["b1"], doneFrame["b0"]);
    EXPECT_EQ(doneFrame["b2"], doneFrame["b0"]);
    EXPECT_FALSE(bundles[3]->IsDone());

    server->ReleaseAll();
    ASSERT_TRUE(RunUntil([&] { return order.size() == 7; }));
    EXPECT_EQ(order, (std::vector<std::string>{"t.txt", "b0", "b1", "b2", "b3", "b4", "b5"}));

    // One fetch at a time from the next start on.
    Cache().SetLoadABThreadNum(1, 1);
    server->Set("c0.data", Bytes(tools::BuildBundle(TextBundle("c0"))), 200, true);
    server->Set("c1.data", Bytes(tools::BuildBundle(TextBundle("c1"))), 200, true);
    auto c0 = Cache().GetResource(std::string("c0"), record);
    auto c1 = Cache().GetResource(std::string("c1"), record);
    ASSERT_TRUE(RunUntil([&] { return server->Waiting() == 1; }));
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_EQ(Fetches()->ConcurCount(), 1);
    EXPECT_EQ(server->Hits("c1.data"), 0);
    server->ReleaseAll();
    ASSERT_TRUE(RunUntil([&] { return c0->IsDone() && c1->IsDone(); }));
}

class BundlePipelineTest : public CacheTest {};

TEST_F(BundlePipelineTest, AssetLoadLimitAndNamedAsyncRequests) {
    Start(ResourceLoadMode::AssetBundle);
    std::vector<tools::BundleDesc> descs;
    for (int i = 0; i < 6; ++i) descs.push_back(TextBundle("a" + std::to_string(i)));
    tools::BundleDesc three{"ui/set.data", {}, {{"assets/gameassets/ui/other", "TextAsset", {'o'}},
                                               {"assets/gameassets/ui/set", "TextAsset", {'s'}},
                                               {"assets/gameassets/ui/third", "TextAsset", {'t'}}}};
    descs.push_back(three);
    WriteBundles(descs);
    std::vector<ResourcePtr> handles;
    for (int i = 0; i < 6; ++i)
        handles.push_back(Cache().GetResource("a" + std::to_string(i), ResourceListener::CompleteHandler()));
    auto set = Cache().GetResource(std::string("ui/set"), ResourceListener::CompleteHandler());
    ASSERT_TRUE(RunUntil([&] { return set->IsDone() && handles.back()->IsDone(); }));

    // Asset requests on finished handles: three loads at once, the rest queued with their handles held.
    AssetAsyncLoader* loads = Cache().assetAsyncLoader();
    int completed = 0;
    int most = 0;
    for (auto& h : handles)
        Cache().GetResource(h->ResPath(), ResourceListener::CompleteHandler([&](ResourcePtr) { ++completed; }),
                            ResourceType::ASSET_BUNDLE, true);
    EXPECT_EQ(loads->LoadingCount(), 3);
    EXPECT_EQ(loads->QueuedCount(), 3u);
    EXPECT_EQ(handles[5]->RefCount(), 2);  // cache + queued entry
    ASSERT_TRUE(RunUntil([&] {
        most = std::max(most, loads->LoadingCount());
        return completed == 6;
    }));
    EXPECT_EQ(most, 3);
    EXPECT_EQ(handles[5]->RefCount(), 1);
    EXPECT_FALSE(loads->IsInLoading());

    // A named asynchronous request loads the asset it names.
    std::shared_ptr<engine::Asset> got;
    bool called = false;
    loads->GetAssetAsync(set, [&](ResourcePtr, std::shared_ptr<engine::Asset> a) {
        got = std::move(a);
        called = true;
    }, std::string("ui/third"));
    ASSERT_TRUE(RunUntil([&] { return called; }));
    auto text = std::dynamic_pointer_cast<engine::TextAsset>(got);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "t");
    EXPECT_EQ(set->AssetObject(), nullptr);
}

TEST_F(BundlePipelineTest, ABundleClaimingAnAbsurdSizeFailsAndHoldsNothingUp) {
    Start(ResourceLoadMode::AssetBundle);
    // Both headers of the index entry claim 2^62 bytes.
    const std::string asset = "assets/gameassets/huge";
    WriteBytes(PackageFile("huge"),
               zip_test::StoredZip({{"bundle.json", zip_test::Index({{asset, "TextAsset"}}), uint64_t{1} << 62},
                                    {asset, {'x'}}}));
    WriteBundles({TextBundle("after")});
    std::vector<std::string> order;
    auto huge = Cache().GetResource(std::string("huge"), Recorder(order));
    auto after = Cache().GetResource(std::string("after"), Recorder(order));
    ASSERT_TRUE(RunUntil([&] { return order.size() == 2; }, 6000));
    EXPECT_EQ(order, (std::vector<std::string>{"huge!", "after"}));
    EXPECT_EQ(huge->ErrorText(), "out of retry times");
    EXPECT_EQ(TextOf(after), "x");

    // Nothing is left running, so a sweep gets to its end.
    Framework::CLogger::enableLog = true;
    Cache().DestroyUnusedResources();
    ASSERT_TRUE(RunUntil([&] { return Logged(engine::LogType::Log, "DestroyUnusedResources:"); }));
}

TEST_F(BundlePipelineTest, AThrowingAssetCallbackStillStartsTheNextLoad) {
    // Asset requests on handles that are not loaded finish at once, inside the call that starts them.
    Start(ResourceLoadMode::AssetBundle);
    AssetAsyncLoader::MAX_LOADING_COUNT = 1;
    AssetAsyncLoader* loads = Cache().assetAsyncLoader();
    auto first = std::make_shared<Framework::Resource>();
    auto second = std::make_shared<Framework::Resource>();
    bool secondCalled = false;
    // The first callback queues the second behind it while its own slot is taken; the second then
    // starts as the first finishes, and its callback throws there.
    auto queueSecond = [&](ResourcePtr, std::shared_ptr<engine::Asset>) {
        loads->GetAssetAsync(second, [&](ResourcePtr, std::shared_ptr<engine::Asset>) {
            secondCalled = true;
            throw std::runtime_error("script error");
        });
        EXPECT_EQ(loads->QueuedCount(), 1u);
    };
    EXPECT_THROW(loads->GetAssetAsync(first, queueSecond), std::runtime_error);
    EXPECT_TRUE(secondCalled);
    EXPECT_EQ(loads->LoadingCount(), 0);
    EXPECT_EQ(loads->QueuedCount(), 0u);
    EXPECT_EQ(first->RefCount(), 0);
    EXPECT_EQ(second->RefCount(), 0);

    bool thirdCalled = false;
    loads->GetAssetAsync(first, [&](ResourcePtr, std::shared_ptr<engine::Asset>) { thirdCalled = true; });
    EXPECT_TRUE(thirdCalled);
}

TEST_F(BundlePipelineTest, NonBundleTypesFromThePackage) {
    Start(ResourceLoadMode::AssetBundle);
    Write(PackageFile("cfg/a.txt", ResourceType::TEXT), "hello");
    Write(PackageFile("cfg/b.bin", ResourceType::BYTES), std::string("\0\1\2", 3));
    std::vector<std::string> log;
    auto text = Cache().GetResource(std::string("cfg/a.txt"), Recorder(log), ResourceType::TEXT);
    auto bytes = Cache().GetResource(std::string("cfg/b.bin"), Recorder(log), ResourceType::BYTES);
    auto none = Cache().GetResource(std::string("cfg/none.txt"), Recorder(log), ResourceType::TEXT);
    ASSERT_TRUE(RunUntil([&] { return log.size() == 3; }));
    EXPECT_EQ(text->GetText(), "hello");
    EXPECT_EQ(text->GetBytes(), std::nullopt);
    EXPECT_EQ(bytes->GetBytes(), (std::vector<uint8_t>{0, 1, 2}));
    EXPECT_FALSE(none->IsSuccess());
    EXPECT_EQ(Cache().GetResourceNoLoadIfNotExists("cfg/none.txt"), nullptr);
}

TEST_F(BundlePipelineTest, DirectLoaderTriesTwiceThenFails) {
    Start(ResourceLoadMode::Direct);
    std::vector<std::string> log;
    auto missing = Cache().GetResource(std::string("ui/none.png"), Recorder(log));
    ASSERT_TRUE(RunUntil([&] { return !log.empty(); }));
    EXPECT_EQ(missing->TryLoadCount(), 1);
    EXPECT_TRUE(Logged(engine::LogType::Error, "Load resource [Assets/GameAssets/ui/none.png] failed"));

    // With a source: loaded in queue order, one at a time.
    Write(root + "/project/Assets/GameAssets/cfg/a.txt", "direct");
    Write(root + "/project/Assets/GameAssets/cfg/b.txt", "second");
    engine::DirectAssetSource::SetRoot(root + "/project");
    log.clear();
    auto a = Cache().GetResource(std::string("cfg/a.txt"), Recorder(log), ResourceType::TEXT);
    auto b = Cache().GetResource(std::string("cfg/b.txt"), Recorder(log), ResourceType::TEXT);
    EXPECT_TRUE(Cache().loader()->IsLoading(a));
    EXPECT_FALSE(Cache().loader()->IsLoading(b));  // queued, not loading
    ASSERT_TRUE(RunUntil([&] { return log.size() == 2; }));
    EXPECT_EQ(log, (std::vector<std::string>{"cfg/a.txt", "cfg/b.txt"}));
    EXPECT_EQ(a->GetText(), "direct");

    // A queued handle can be destroyed: it leaves the queue and never completes.
    log.clear();
    Write(root + "/project/Assets/GameAssets/cfg/c.txt", "c");
    auto x = Cache().GetResource(std::string("ui/none2.png"), Recorder(log));
    auto c = Cache().GetResource(std::string("cfg/c.txt"), Recorder(log), ResourceType::TEXT);
    Cache().DestroyResource(c);
    EXPECT_TRUE(c->IsDestroy());
    ASSERT_TRUE(RunUntil([&] { return x->IsDone(); }));
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(log, std::vector<std::string>{"ui/none2.png!"});
}
