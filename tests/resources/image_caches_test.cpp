// The icon cache on UI images, the picture cache by web address and the shader cache.

#include "picture_fixture.h"
#include "gated_http_server.h"
#include "engine/ui/image.h"
#include "resources/dyn_image_cache.h"
#include "resources/shader_cache.h"
#include "resources/www_image_cache.h"

using Framework::DynImageCache;
using Framework::WWWImageCache;
using Framework::WWWImageResourcePtr;

namespace {

// Pictures on 127.0.0.1; a gated path answers only once released.
class PictureServer : public GatedHttpServer {
public:
    PictureServer() : GatedHttpServer("image/png", "", std::chrono::seconds(30)) {}
    std::string Url(const std::string& path) const { return Root() + path; }
    // The body is copied by range, so zero bytes inside a picture survive. The call has to be
    // qualified, because this overload hides the base's Set.
    void Set(const std::string& path, const std::vector<uint8_t>& body, int status = 200, bool gated = false) {
        GatedHttpServer::Set(path, std::string(body.begin(), body.end()), status, gated);
    }
};

}  // namespace

class DynImageCacheTest : public PictureTest {
protected:
    // The icon cache is one shared instance, so it is emptied before and after each test;
    // otherwise entries of one test would be found by the next.
    void SetUp() override {
        PictureTest::SetUp();
        Icons().ResetForTests();
    }
    void TearDown() override {
        Icons().ResetForTests();
        PictureTest::TearDown();
    }
    static DynImageCache& Icons() { return DynImageCache::Instance(); }
    engine::Image* NewImage(const std::string& name) {
        return engine::SceneObject::Create(name)->AddComponent<engine::Image>();
    }
    // Compares the image with the cache entry by sprite identity, not by content. An absent entry
    // or one without a sprite counts as not shown, so two null sprites never pass as a match.
    static bool Shows(engine::Image* image, const DynImageCache& cache, const std::string& path) {
        const auto* entry = cache.Entry(path);
        return image->enabled() && entry && entry->sprite && image->sprite() == entry->sprite;
    }
};

TEST_F(DynImageCacheTest, ImagesOfOnePathShareOneLoadAndAreShownInOrder) {
    WriteIcon("icon/sword", 40, 20);
    engine::Image* a = NewImage("a");
    engine::Image* b = NewImage("b");
    std::vector<std::string> calls;
    // Each callback keeps its own copy of the label and writes into the shared list, so the list
    // shows both who was called and in what order, as in "a 40x20".
    auto record = [&](std::string who) {
        return [&calls, who](float w, float h) {
            calls.push_back(who + " " + std::to_string(int(w)) + "x" + std::to_string(int(h)));
        };
    };
    a->SetOverrideSprite(nullptr);
    Icons().SetImage(a, std::string("icon/sword"), record("a"));
    Icons().SetImage(b, std::string("icon/sword"), record("b"));
    // The image stays hidden until its icon has loaded.
    EXPECT_FALSE(a->enabled());
    EXPECT_EQ(Icons().EntryCount(), 1u);
    // The wait ends with the first callback, yet both are expected right after it: one finished
    // load has to serve all waiting images within the same frame.
    ASSERT_TRUE(RunUntil([&] { return !calls.empty(); }));
    EXPECT_EQ(calls, (std::vector<std::string>{"a 40x20", "b 40x20"}));
    EXPECT_TRUE(Shows(a, Icons(), "icon/sword"));
    EXPECT_TRUE(Shows(b, Icons(), "icon/sword"));
    const auto sprite = a->sprite();
    EXPECT_EQ(sprite->rect().size(), glm::vec2(40, 20));
    EXPECT_EQ(sprite->pivot(), glm::vec2(0));
    EXPECT_EQ(sprite->pixelsPerUnit(), 100.0f);
    EXPECT_EQ(Handle("icon/sword")->RefCount(), 2);  // one hold for every image

    // Setting the path again does nothing and drops the new callback; a third image is served at once.
    Icons().SetImage(a, std::string("icon/sword"), record("a again"));
    engine::Image* c = NewImage("c");
    Icons().SetImage(c, std::string("icon/sword"), record("c"));
    // The extra frames give a wrongly kept "a again" callback time to show up before the list is
    // compared.
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(calls, (std::vector<std::string>{"a 40x20", "b 40x20", "c 40x20"}));
    EXPECT_EQ(a->sprite(), sprite);
    EXPECT_EQ(Handle("icon/sword")->RefCount(), 2);
}

TEST_F(DynImageCacheTest, AnImageMovedAwayWhileLoadingIsLeftAloneByTheOldIcon) {
    WriteIcon("icon/old", 4, 4);
    WriteIcon("icon/new", 8, 8);
    engine::Image* image = NewImage("img");
    int oldCalls = 0;
    Icons().SetImage(image, std::string("icon/old"), [&](float, float) { ++oldCalls; });
    Icons().SetImage(image, std::string("icon/new"));
    // Waits for both icons, not just the new one, so that the old load has really ended before the
    // test claims that it left the image and its callback alone.
    ASSERT_TRUE(RunUntil([&] { return Icons().Entry("icon/old")->sprite && Icons().Entry("icon/new")->sprite; }));
    EXPECT_EQ(oldCalls, 0);
    EXPECT_TRUE(Shows(image, Icons(), "icon/new"));
    EXPECT_TRUE(Icons().Entry("icon/old")->users.empty());

    // An empty path clears: disabled, both sprites gone, detached.
    image->SetOverrideSprite(image->sprite());
    Icons().SetImage(image, std::string(""));
    EXPECT_FALSE(image->enabled());
    EXPECT_EQ(image->sprite(), nullptr);
    EXPECT_EQ(image->overrideSprite(), nullptr);
    EXPECT_TRUE(Icons().Entry("icon/new")->users.empty());
}

// Covers three states of an entry: its image was cleared, its image is still showing it, and its
// image was destroyed without being cleared. Only the middle one may survive the sweep.
TEST_F(DynImageCacheTest, ReleaseAllUnusedDropsOnlyEntriesNoLiveImageUses) {
    WriteIcon("icon/cleared", 4, 4);
    WriteIcon("icon/kept", 4, 4);
    WriteIcon("icon/orphan", 4, 4);
    engine::Image* a = NewImage("a");
    engine::Image* b = NewImage("b");
    engine::Image* c = NewImage("c");
    Icons().SetImage(a, std::string("icon/cleared"));
    Icons().SetImage(b, std::string("icon/kept"));
    Icons().SetImage(c, std::string("icon/orphan"));
    ASSERT_TRUE(RunUntil([&] { return c->enabled() && a->enabled() && b->enabled(); }));
    // Keeping the sprite pointer lets the test ask after the sweep whether the engine object was
    // destroyed, when the entry itself can no longer be looked up.
    const auto clearedSprite = a->sprite();
    Icons().ClearImage(a);
    // Destroying the scene object skips ClearImage, so the sweep itself has to notice that the
    // entry's only user is dead.
    engine::Object::DestroyImmediate(c->sceneObject());
    EXPECT_EQ(Handle("icon/cleared")->RefCount(), 2);  // the last image leaving releases nothing

    Icons().ReleaseAllUnused();
    EXPECT_EQ(Icons().Entry("icon/cleared"), nullptr);
    EXPECT_EQ(Icons().Entry("icon/orphan"), nullptr);
    EXPECT_FALSE(clearedSprite->IsAlive());
    // The count falls from 2 to 1: the icon cache gives up its hold, and the handle stays in the
    // resource cache, where Handle still finds it.
    EXPECT_EQ(Handle("icon/cleared")->RefCount(), 1);
    EXPECT_EQ(Handle("icon/orphan")->RefCount(), 1);
    ASSERT_NE(Icons().Entry("icon/kept"), nullptr);
    EXPECT_TRUE(Shows(b, Icons(), "icon/kept"));
    EXPECT_EQ(Handle("icon/kept")->RefCount(), 2);
}

TEST_F(DynImageCacheTest, AFailedIconKeepsItsImagesHiddenAndIsNotRequestedAgain) {
    engine::Image* a = NewImage("a");
    engine::Image* b = NewImage("b");
    int calls = 0;
    Icons().SetImage(a, std::string("icon/missing"), [&](float, float) { ++calls; });
    ASSERT_TRUE(RunUntil([&] { return Handle("icon/missing") == nullptr; }));  // failed and destroyed
    Icons().SetImage(b, std::string("icon/missing"));
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(Handle("icon/missing"), nullptr);  // joined the entry, no new request
    EXPECT_FALSE(a->enabled());
    EXPECT_FALSE(b->enabled());
    EXPECT_EQ(calls, 0);
    ASSERT_NE(Icons().Entry("icon/missing"), nullptr);
    // Both images stay attached to the failed entry, which is what stops a further SetImage on
    // this path from starting another load.
    EXPECT_EQ(Icons().Entry("icon/missing")->users.size(), 2u);

    // A bundle whose asset is no texture is a failed icon too, with a log line.
    WriteBundles({TextBundle("icon/text")});
    // Image a moves here from the failed entry. This load does deliver an asset, but of the wrong
    // type, so the entry exists and its sprite stays null.
    Icons().SetImage(a, std::string("icon/text"));
    ASSERT_TRUE(RunUntil([&] { return Logged(engine::LogType::Error, "is not a texture"); }));
    EXPECT_FALSE(a->enabled());
    EXPECT_EQ(Icons().Entry("icon/text")->sprite, nullptr);
}

// ---------------------------------------------------------------------------------------------------

class WWWImageCacheTest : public PictureTest {
protected:
    void SetUp() override {
        PictureTest::SetUp();
        cache = host->AddComponent<WWWImageCache>();
    }
    // Builds a handler that appends its label, with "!" added when the resource failed: "h"
    // becomes "h!". The log is held by reference and must outlive every download that can still
    // call the handler.
    WWWImageCache::LoadHandler Recorder(std::vector<std::string>& log, const std::string& who) {
        return WWWImageCache::LoadHandler([&log, who](WWWImageResourcePtr r) {
            log.push_back(who + (r->IsSuccess() ? "" : "!"));
        });
    }
    PictureServer server;
    // Owned by the host object as a component; the fixture only borrows the pointer.
    WWWImageCache* cache = nullptr;
};

TEST_F(WWWImageCacheTest, AtMostThreeDownloadsRunAndLaterOnesWaitInOrder) {
    // All four answers are gated, so no download can finish before the test releases it and the
    // counts below stay fixed.
    for (const char* p : {"/1.png", "/2.png", "/3.png", "/4.png"}) server.Set(p, Png(2, 2, {1, 2, 3, 255}), 200, true);
    std::vector<std::string> log;
    std::vector<WWWImageResourcePtr> res;
    for (const char* p : {"/1.png", "/2.png", "/3.png", "/4.png"}) res.push_back(cache->GetResource(server.Url(p), Recorder(log, p)));
    // A second request while the first downloads: no second download, its handler called after the first.
    EXPECT_EQ(cache->GetResource(server.Url("/1.png"), Recorder(log, "/1.png again")), res[0]);
    EXPECT_EQ(cache->ConcurrentCount(), 3);
    EXPECT_EQ(cache->WaitingCount(), 1u);
    EXPECT_TRUE(cache->IsLoading(res[0]));
    EXPECT_FALSE(cache->IsLoading(res[3]));
    EXPECT_EQ(res[3]->RefCount(), 2);  // the cache's and the queue's
    // The three requests must have reached the server first; only then do the idle frames and the
    // zero hits show that the fourth is being held back.
    ASSERT_TRUE(RunUntil([&] { return server.Hits("/1.png") + server.Hits("/2.png") + server.Hits("/3.png") == 3; }));
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(server.Hits("/4.png"), 0);

    server.Release("/2.png");
    ASSERT_TRUE(RunUntil([&] { return res[1]->IsDone(); }));
    EXPECT_EQ(cache->WaitingCount(), 0u);  // the fourth took the free slot
    EXPECT_EQ(cache->ConcurrentCount(), 3);
    server.ReleaseAll();
    ASSERT_TRUE(RunUntil([&] { return res[0]->IsDone() && res[2]->IsDone() && res[3]->IsDone(); }));
    EXPECT_EQ(server.Hits("/1.png"), 1);
    // Only /2.png had been released at that point, so its handler has to be first. The other
    // downloads may end in any order, which is why /1.png is searched for instead of expected at a
    // fixed place.
    EXPECT_EQ(log.front(), "/2.png");
    const auto first = std::find(log.begin(), log.end(), "/1.png");
    ASSERT_NE(first, log.end());
    // Handlers of one entry run back to back in the order they were added, so nothing may come
    // between these two.
    EXPECT_EQ(*(first + 1), "/1.png again");
    for (const auto& r : res) {
        EXPECT_TRUE(r->IsSuccess());
        // Only the cache's own hold is left; those of the queue and the running download are gone.
        EXPECT_EQ(r->RefCount(), 1);
        ASSERT_NE(r->tex2D(), nullptr);
        EXPECT_EQ(r->tex2D()->width(), 2);
    }
    EXPECT_EQ(cache->ConcurrentCount(), 0);
    // A finished entry answers at once.
    log.clear();
    // The handler runs inside this call, as the check follows without a frame in between.
    cache->GetResource(server.Url("/4.png"), Recorder(log, "late"));
    EXPECT_EQ(log, (std::vector<std::string>{"late"}));
}

TEST_F(WWWImageCacheTest, FailedDownloadsReportThenLeaveSoTheNextRequestFetchesAgain) {
    struct Case {
        const char* path;
        int status;
        std::vector<uint8_t> body;
        bool silent;        // the server never answers the first request
        const char* error;  // part of the entry's error text
    };
    // The three cases fail at different stages: the HTTP status, the decoding of a body that
    // arrived with status 200, and the wait for an answer that never comes.
    const std::vector<Case> cases = {
        {"/gone.png", 404, {}, false, "404"},
        {"/corrupt.png", 200, {0x89, 'P', 'N', 'G', 1, 2, 3}, false, "decode"},
        {"/silent.png", 200, Png(1, 1, {0, 0, 0, 255}), true, "timeout"},
    };
    // Saves the static timeout when constructed and puts it back on leaving the scope. A failing
    // ASSERT returns from the test early, so a plain assignment at the end could be skipped and
    // the short limit would leak into later tests.
    struct Restore {
        int seconds = WWWImageCache::downloadTimeOutSeconds;
        ~Restore() { WWWImageCache::downloadTimeOutSeconds = seconds; }
    } restore;
    WWWImageCache::downloadTimeOutSeconds = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The 404 path is never registered; its status in the table only marks it as such.
        if (c.status != 404) server.Set(c.path, c.body, c.status, c.silent);
        std::vector<std::string> log;
        auto res = cache->GetResource(server.Url(c.path), Recorder(log, "h"));
        ASSERT_TRUE(RunUntil([&] { return res->IsDone(); }));
        EXPECT_EQ(log, (std::vector<std::string>{"h!"}));
        EXPECT_NE(res->ErrorText().find(c.error), std::string::npos) << res->ErrorText();
        EXPECT_TRUE(res->IsDestroy());
        EXPECT_EQ(res->tex2D(), nullptr);
        EXPECT_TRUE(Logged(engine::LogType::Error, "Load www image [" + server.Url(c.path) + "] failed"));
        // Opens the gate, so the second request for /silent.png can be answered instead of timing
        // out again.
        server.Release(c.path);
        auto again = cache->GetResource(server.Url(c.path));
        // A different object shows that the failed entry left the table, while the caller's
        // pointer to the old one still works for reading its error.
        EXPECT_NE(again, res);
        ASSERT_TRUE(RunUntil([&] { return again->IsDone(); }));
        EXPECT_EQ(server.Hits(c.path), 2);
    }
    // A blank address is reported and fails as a download.
    auto blank = cache->GetResource(std::string(" "));
    EXPECT_TRUE(Logged(engine::LogType::Error, "[url= ], www image path is empty!"));
    ASSERT_TRUE(RunUntil([&] { return blank->IsDone(); }));
    EXPECT_FALSE(blank->IsSuccess());
}

TEST_F(WWWImageCacheTest, RetainedEntriesSurviveSweepsAndDestroyIsRefused) {
    server.Set("/kept.png", Png(1, 1, {9, 9, 9, 255}));
    server.Set("/free.png", Png(1, 1, {9, 9, 9, 255}));
    auto kept = cache->GetResource(server.Url("/kept.png"));
    auto free = cache->GetResource(server.Url("/free.png"));
    cache->DestroyUnusedResources();  // both still downloading (count 2): untouched
    EXPECT_FALSE(kept->IsDestroy());
    ASSERT_TRUE(RunUntil([&] { return kept->IsDone() && free->IsDone(); }));
    // Raises the count from the cache's 1 to 2, and that alone is what makes both DestroyResource
    // and the sweep pass this entry over.
    kept->Retain();
    cache->DestroyResource(kept);
    EXPECT_TRUE(Logged(engine::LogType::Error, "DestroyWWWImageResource[url=" + server.Url("/kept.png") + "],RefCount>1."));
    EXPECT_FALSE(kept->IsDestroy());
    cache->DestroyUnusedResources();
    EXPECT_FALSE(kept->IsDestroy());
    EXPECT_NE(kept->tex2D(), nullptr);
    EXPECT_TRUE(free->IsDestroy());
    EXPECT_EQ(free->tex2D(), nullptr);
    EXPECT_EQ(cache->Find(server.Url("/free.png")), nullptr);
    EXPECT_EQ(cache->Find(server.Url("/kept.png")), kept);
    // Three releases meet a count of 2: it goes to 1, then 0, and the third leaves it at 0.
    kept->Release();
    kept->Release();
    kept->Release();
    EXPECT_EQ(kept->RefCount(), 0);  // never below 0
}

TEST_F(WWWImageCacheTest, DestroyWhileLoadingOrQueuedAndRemovingListeners) {
    for (const char* p : {"/a.png", "/b.png", "/c.png", "/queued.png"}) server.Set(p, Png(1, 1, {0, 0, 0, 255}), 200, true);
    std::vector<std::string> log;
    // The same handler object is used for both registrations and for the removal, because
    // RemoveListener has to recognise it; a second Recorder call would make a different handler.
    auto h = Recorder(log, "a");
    auto a = cache->GetResource(server.Url("/a.png"), h);
    cache->GetResource(server.Url("/a.png"), h);
    cache->RemoveListener(server.Url("/a.png"), h);  // one of the two registrations
    auto b = cache->GetResource(server.Url("/b.png"), Recorder(log, "b"));
    // Takes the third and last download slot, which forces the next request into the queue.
    cache->GetResource(server.Url("/c.png"));
    auto queued = cache->GetResource(server.Url("/queued.png"), Recorder(log, "queued"));

    cache->DestroyResource(b);  // loading: its handlers go, the download runs on
    EXPECT_FALSE(b->IsDestroy());
    EXPECT_EQ(cache->Find(server.Url("/b.png")), b);
    cache->DestroyResource(server.Url("/queued.png"));  // queued: out of the queue and the table
    EXPECT_TRUE(queued->IsDestroy());
    // The queue's hold is gone, so the count is 1 although the entry has been destroyed.
    EXPECT_EQ(queued->RefCount(), 1);
    EXPECT_EQ(cache->WaitingCount(), 0u);
    EXPECT_EQ(cache->Find(server.Url("/queued.png")), nullptr);

    server.ReleaseAll();
    ASSERT_TRUE(RunUntil([&] { return a->IsDone() && b->IsDone(); }));
    // One "a" is left from two registrations less one removal. Neither b's dropped handler nor the
    // queued entry's may appear, even though b's download still succeeds.
    EXPECT_EQ(log, (std::vector<std::string>{"a"}));
    EXPECT_TRUE(b->IsSuccess());
    EXPECT_EQ(server.Hits("/queued.png"), 0);
}

TEST_F(WWWImageCacheTest, AThrowingHandlerIsLoggedAndTheNextOneRuns) {
    server.Set("/x.png", Png(1, 1, {0, 0, 0, 255}));
    std::vector<std::string> log;
    // This handler is registered first, so an exception that escaped it would keep "next" from
    // running.
    auto res = cache->GetResource(server.Url("/x.png"),
                                  WWWImageCache::LoadHandler([](WWWImageResourcePtr) { throw std::runtime_error("boom"); }));
    cache->GetResource(server.Url("/x.png"), Recorder(log, "next"));
    ASSERT_TRUE(RunUntil([&] { return res->IsDone(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"next"}));
    EXPECT_TRUE(Logged(engine::LogType::Error, "WWWImageResource Handle Error=====>" + server.Url("/x.png") + "@boom@"));
}

// A handler of a failed download may destroy the cache itself; the failed entry still goes.
TEST_F(WWWImageCacheTest, AFailedDownloadsHandlerMayDestroyTheCache) {
    std::vector<std::string> log;
    auto res = cache->GetResource(server.Url("/gone.png"), WWWImageCache::LoadHandler([this](WWWImageResourcePtr) {
                                      engine::Object::DestroyImmediate(cache);
                                  }));
    // Registered behind the handler that destroys the cache, so it shows that the remaining
    // handlers still run, with the failed resource, once their cache is gone.
    cache->GetResource(server.Url("/gone.png"), Recorder(log, "next"));
    ASSERT_TRUE(RunUntil([&] { return res->IsDone(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"next!"}));
    EXPECT_TRUE(res->IsDestroy());
    EXPECT_EQ(host->GetComponent<WWWImageCache>(), nullptr);
}

// ---------------------------------------------------------------------------------------------------

TEST(ShaderCache, RegisteredShadersWinOverTheEnginesOfTheSameName) {
    engine::ResetForTests();
    Framework::ShaderCache::ResetForTests();
    const std::string name = "Selvane/Unlit/Texture";
    auto engines = engine::Shader::Find(name);
    ASSERT_NE(engines, nullptr);
    // With nothing registered, the lookup falls through to the engine and returns the same shader
    // object.
    EXPECT_EQ(Framework::ShaderCache::Find(name), engines);
    EXPECT_EQ(Framework::ShaderCache::Find("No/Such/Shader"), nullptr);

    auto mine = std::make_shared<engine::Shader>();  // a shader of our own under the engine's name
    mine->SetName(name);
    Framework::ShaderCache::AddShader(mine);
    // Adding null must be harmless: the lookup after it still finds the shader registered before.
    Framework::ShaderCache::AddShader(nullptr);
    EXPECT_EQ(Framework::ShaderCache::Find(name), mine);
    // The registry is static, so without this reset the shader would go on hiding the engine's one
    // in later tests.
    Framework::ShaderCache::ResetForTests();
}
