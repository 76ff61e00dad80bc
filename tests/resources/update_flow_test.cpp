// The launch-time hot update end to end: the content server on loopback serves patch sets built by the
// patch-set builder; frames run on a fixed game-time step.
#include "resources/hot_update_mgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/native_mgr.h"
#include "engine/java_bridge.h"
#include "engine/scene_object.h"
#include "resources/game_update_helper.h"
#include "tools/patch-set-builder/patch_set_builder.h"
#include "update_fixture.h"

#ifndef SELVANE_JAVA_CLASSPATH
// Lets the file compile when the build passes no class path. The two storage tests that use it
// skip first if the Java bridge is not available.
#define SELVANE_JAVA_CLASSPATH ""
#endif

using namespace Framework;
using Behaviour = selvane::tools::ContentServer::Behaviour;
using E = HotUpdateEventType;

// Records a whole update flow as a list of event ids that a test can compare. Check() starts the
// flow and RunUntilEvent() pumps frames until an event shows up. Events that offer an UpdateAction
// leave it in next, and the flow stands still there until the test calls it, which serves as both
// the confirmation and the retry.
class UpdateFlowTest : public UpdateTest {
protected:
    void SetUp() override {
        UpdateTest::SetUp();
        SetPackageVersion("1.0.0");
        // The event is captured by value, because the handler outlives this call.
        auto on = [this](E e) { return [this, e] { ids.push_back(EventId(e)); }; };
        auto withAction = [this](E e) {
            return [this, e](UpdateAction a) {
                ids.push_back(EventId(e));
                // The action is only stored, not run, so the test decides when the flow goes on. A
                // later event replaces it.
                next = std::move(a);
            };
        };
        EventCenter::AddListener(EventId(E::RequestRemoteVersionFail),
                                 Callback<std::string, UpdateAction>(
                                     [this, w = withAction(E::RequestRemoteVersionFail)](std::string e, UpdateAction a) {
                                         lastError = e;
                                         w(a);
                                     }));
        EventCenter::AddListener(EventId(E::RequestRemoteVersionSuccess),
                                 Callback<ResponseVersionManifestData>(
                                     [o = on(E::RequestRemoteVersionSuccess)](ResponseVersionManifestData) { o(); }));
        EventCenter::AddListener(EventId(E::RequestRemoteProjectManifestFail),
                                 Callback<std::string, UpdateAction>([this, w = withAction(E::RequestRemoteProjectManifestFail)](
                                                                         std::string e, UpdateAction a) {
                                     lastError = e;
                                     w(a);
                                 }));
        // These events carry no arguments, so one handler shape serves them all.
        for (E e : {E::RequestRemoteProjectManifestSuccess, E::HotUpdateAllDownloadSuccess, E::StartUnzipNotify,
                    E::DiskSpaceInsufficient, E::UnzipSuccess, E::HotUpdateComplete})
            EventCenter::AddListener(EventId(e), Callback<>(on(e)));
        EventCenter::AddListener(EventId(E::NeedPackageUpdate), Callback<std::string>([this](std::string url) {
                                     // The literal is the id of NeedPackageUpdate, as the expected
                                     // step lists use it.
                                     ids.push_back(5);
                                     appUrl = url;
                                 }));
        EventCenter::AddListener(EventId(E::StartHotUpdateNotify),
                                 Callback<int64_t, int64_t, UpdateAction>(
                                     [w = withAction(E::StartHotUpdateNotify)](int64_t, int64_t, UpdateAction a) { w(a); }));
        EventCenter::AddListener(EventId(E::HotUpdateDownloadProgress),
                                 Callback<int64_t, int64_t>([o = on(E::HotUpdateDownloadProgress)](int64_t, int64_t) { o(); }));
        EventCenter::AddListener(EventId(E::HotUpdateDownloadFail),
                                 Callback<DownloadTaskPtr, std::string, UpdateAction>(
                                     [this, w = withAction(E::HotUpdateDownloadFail)](DownloadTaskPtr t, std::string, UpdateAction a) {
                                         failedCode = t->errorCode;
                                         w(a);
                                     }));
        EventCenter::AddListener(EventId(E::UnzipProgress), Callback<float>([o = on(E::UnzipProgress)](float) { o(); }));
        EventCenter::AddListener(EventId(E::UnzipFail), Callback<UnzipStatus, UpdateAction>(
                                     [this, w = withAction(E::UnzipFail)](UnzipStatus st, UpdateAction a) {
                                         unzipStatus = st;
                                         w(a);
                                     }));
    }

    // A package version with the given files over the base package, published as a patch set.
    void Publish(const std::string& version, const std::map<std::string, std::string>& files) {
        const std::string dir = root + "/pkg-" + version;
        for (const auto& [path, text] : files) Write(dir + "/" + path, text);
        // Needed when files is empty, as for an unchanged 1.0.0: the loop above then creates no
        // folder.
        std::filesystem::create_directories(dir);
        selvane::tools::PatchSetOptions o = PatchSet(dir, version);
        // Every version is compared with the same base package, not with the version published
        // before it.
        o.oldDir = root + "/pkg-base";
        o.appUrl = "http://example.invalid/new.apk";
        selvane::tools::BuildPatchSet(o);
    }

    void Check() {
        GameUpdateMgr::Instance().CheckUpdate(server->Url("/manifest/demo/version_v3.manifest?p=1"),
                                              server->Url("/manifest/demo/project_v3.manifest?p=1"));
    }
    // Looks at everything since ids was last cleared. A test that waits for the same event again
    // has to clear ids first, or the wait ends at once on the old one.
    bool Saw(E e) const { return std::find(ids.begin(), ids.end(), EventId(e)) != ids.end(); }
    bool RunUntilEvent(E e) {
        return RunUntil([&] { return Saw(e); });
    }
    // The ids without the repeated progress events.
    std::vector<int> Steps() const {
        std::vector<int> out;
        // How many progress events arrive depends on timing, so they are left out: 2, 4, 6, 7, 7,
        // 9 becomes 2, 4, 6, 9.
        for (int id : ids)
            if (id != 7 && id != 12) out.push_back(id);
        return out;
    }

    // No download progress (7) once the download has ended (9).
    bool NoProgressAfterTheDownload() const {
        // Without a finished download both searches end at ids.end() and the result is true, so
        // this says something only once the download has ended. It looks from the first such event
        // on and suits a single flow.
        auto end = std::find(ids.begin(), ids.end(), EventId(E::HotUpdateAllDownloadSuccess));
        return std::find(end, ids.end(), EventId(E::HotUpdateDownloadProgress)) == ids.end();
    }

    // Ids in the order of a flow: 1 and 2 version manifest failed or loaded, 3 and 4 the same for
    // the project manifest, 5 new package needed, 6 confirmation, 7 download progress, 8 download
    // failed, 9 downloaded, 10 extraction starts, 11 too little storage, 12 extraction progress,
    // 13 and 14 extraction failed or done, 15 complete.
    std::vector<int> ids;
    // Empty until an event hands over an action.
    UpdateAction next;
    std::string appUrl, lastError;
    DownloadError failedCode = DownloadError::None;
    UnzipStatus unzipStatus = UnzipStatus::Init;
};

TEST_F(UpdateFlowTest, CurrentClientAndNewPackage) {
    Publish("1.0.0", {});
    Check();
    ASSERT_TRUE(RunUntilEvent(E::HotUpdateComplete));
    // No 4 in the list: with equal versions the flow completes without reporting a project
    // manifest.
    EXPECT_EQ(Steps(), (std::vector<int>{2, 15}));

    ids.clear();
    Publish("2.0.0", {{"ui/a.txt", "a"}});
    Check();
    ASSERT_TRUE(RunUntilEvent(E::NeedPackageUpdate));
    // The condition is never true, so this runs exactly 30 more frames, in which a wrongly
    // continued flow would add further ids.
    RunUntil([] { return false; }, 30);
    EXPECT_EQ(Steps(), (std::vector<int>{2, 4, 5}));
    EXPECT_EQ(appUrl, "http://example.invalid/new.apk");
}

TEST_F(UpdateFlowTest, HotUpdateWaitsForConfirmationAndASecondCheckWorks) {
    Publish("1.0.1", {{"Scripts/Lua/main.lua", "print('v2')"}, {"ui/x.txt", "x"}});
    Check();
    ASSERT_TRUE(RunUntilEvent(E::StartHotUpdateNotify));
    // Two seconds of game time without calling next(): neither a new step nor the archive may
    // appear.
    RunUntil([] { return false; }, 60);
    EXPECT_EQ(Steps(), (std::vector<int>{2, 4, 6}));
    EXPECT_FALSE(Exists(FileUtils::LocalTempResRootPath + "patch_1.0.1.zip"));

    next();
    ASSERT_TRUE(RunUntilEvent(E::HotUpdateComplete));
    EXPECT_EQ(Steps(), (std::vector<int>{2, 4, 6, 9, 10, 14, 15}));
    EXPECT_TRUE(Saw(E::UnzipProgress));
    EXPECT_TRUE(NoProgressAfterTheDownload()) << ::testing::PrintToString(ids);
    EXPECT_EQ(Read(LocalRoot() + "Scripts/Lua/main.lua"), "print('v2')");
    EXPECT_EQ(VersionMgr::Instance().localVersion(), "1.0.1");
    // The cached file is found by its lower-case name, though it was published as
    // Scripts/Lua/main.lua.
    EXPECT_TRUE(VersionMgr::Instance().IsLocalCacheFile("scripts/lua/main.lua"));
    EXPECT_FALSE(Exists(FileUtils::LocalTempResRootPath));

    // A second check in the same run downloads with a service of its own.
    ids.clear();
    Publish("1.0.2", {{"Scripts/Lua/main.lua", "print('v3')"}, {"ui/x.txt", "x"}});
    Check();
    // This waits for the new flow's event, as ids was cleared above, so next() below runs the new
    // action and not the one already used.
    ASSERT_TRUE(RunUntilEvent(E::StartHotUpdateNotify));
    next();
    ASSERT_TRUE(RunUntilEvent(E::HotUpdateComplete));
    EXPECT_EQ(Steps(), (std::vector<int>{2, 4, 6, 9, 10, 14, 15}));
    EXPECT_EQ(Read(LocalRoot() + "Scripts/Lua/main.lua"), "print('v3')");
}

TEST_F(UpdateFlowTest, FailuresWaitForTheirRetry) {
    Publish("1.0.1", {{"ui/a.txt", std::string(50000, 'a')}});
    // With times = 1 only the first request fails and the retry gets the real content.
    server->Set("/manifest/demo/version_v3.manifest", Behaviour{.failStatus = 500, .times = 1});
    server->Set("/manifest/demo/project_v3.manifest", Behaviour{.failStatus = 404, .times = 1});
    server->Set("/patches/1.0.1/patch_1.0.1.zip", Behaviour{.cutAfterBytes = 100, .times = 1});
    Check();
    ASSERT_TRUE(RunUntilEvent(E::RequestRemoteVersionFail));
    next();
    ASSERT_TRUE(RunUntilEvent(E::RequestRemoteProjectManifestFail));
    next();
    ASSERT_TRUE(RunUntilEvent(E::StartHotUpdateNotify));
    next();
    ASSERT_TRUE(RunUntilEvent(E::HotUpdateDownloadFail));
    EXPECT_EQ(failedCode, DownloadError::NetworkDisconnect);
    next();
    ASSERT_TRUE(RunUntilEvent(E::HotUpdateComplete));
    // Each failure is followed by the success of the same stage. The single 2 shows that retrying
    // the project manifest does not load the version manifest again.
    EXPECT_EQ(Steps(), (std::vector<int>{1, 2, 3, 4, 6, 8, 9, 10, 14, 15}));
    EXPECT_EQ(Read(LocalRoot() + "ui/a.txt"), std::string(50000, 'a'));
}

TEST_F(UpdateFlowTest, RepeatedManifestPathIsAManifestFailure) {
    Publish("1.0.1", {{"ui/a.txt", "a"}});
    const std::string project = site + "/manifest/demo/project_v3.manifest";
    auto manifest = ResponseProjectManifestData::FromJson(Read(project));
    // A copy of the first asset gives two entries with one path. The set must be turned down as a
    // manifest failure, with the path named in the error text.
    manifest.assets.push_back(manifest.assets.front());
    Write(project, manifest.ToJson());
    Check();
    ASSERT_TRUE(RunUntilEvent(E::RequestRemoteProjectManifestFail));
    EXPECT_NE(lastError.find("patch_1.0.1.zip"), std::string::npos);
}

TEST_F(UpdateFlowTest, TooLittleStorageStopsBeforeTheDownload) {
    if (!engine::JavaBridge::Available()) GTEST_SKIP() << "built without a JDK";
    // The persistent folder on a 1 MiB file system: far less than the set plus the 50 MiB reserve.
    if (!MountTiny(persistent, "1m")) GTEST_SKIP() << "no tmpfs mount here";
    ASSERT_TRUE(engine::JavaBridge::Configure(SELVANE_JAVA_CLASSPATH));
    // The component is added before the check starts, so that it is in place when the flow looks
    // at the storage.
    engine::SceneObject::Create("SelvaneStarter")->AddComponent<NativeMgr>();
    Publish("1.0.1", {{"ui/a.txt", "a"}});
    Check();
    ASSERT_TRUE(RunUntilEvent(E::DiskSpaceInsufficient));
    RunUntil([] { return false; }, 30);
    // No 6 here: the player is not asked to confirm a download that cannot fit.
    EXPECT_EQ(Steps(), (std::vector<int>{2, 4, 11}));
    // DiskSpaceInsufficient brings no action, so there is nothing to continue or retry with.
    EXPECT_FALSE(next);
}

TEST_F(UpdateFlowTest, TooLittleStorageForTheUnpackedSetStopsBeforeTheExtraction) {
    if (!engine::JavaBridge::Available()) GTEST_SKIP() << "built without a JDK";
    // Room for the small archive and the reserve, not for the 64 MiB it declares.
    if (!MountTiny(persistent, "64m")) GTEST_SKIP() << "no tmpfs mount here";
    ASSERT_TRUE(engine::JavaBridge::Configure(SELVANE_JAVA_CLASSPATH));
    engine::SceneObject::Create("SelvaneStarter")->AddComponent<NativeMgr>();
    // The zeros shrink to well under 1 MiB, so the archive and the 50 MiB reserve fit the 64 MiB
    // mount and the download goes ahead. Unpacked, the 64 MiB cannot fit beside the archive.
    Publish("1.0.1", {{"data/big.bin", std::string(64 * 1024 * 1024, '\0')}});
    Check();
    ASSERT_TRUE(RunUntilEvent(E::StartHotUpdateNotify));
    next();
    ASSERT_TRUE(RunUntilEvent(E::UnzipFail));
    // The failure comes after the extraction was announced (10), as UnzipFail (13) and not as the
    // earlier DiskSpaceInsufficient (11).
    EXPECT_EQ(Steps(), (std::vector<int>{2, 4, 6, 9, 10, 13}));
    EXPECT_EQ(unzipStatus, UnzipStatus::DiskFull);
    EXPECT_FALSE(Exists(LocalRoot() + "data/big.bin"));
    EXPECT_TRUE(Exists(FileUtils::LocalTempResRootPath + "patch_1.0.1.zip"));  // kept for the retry
}

// A manifest body that never ends, fast or slow, fails the check and is not read on after it.
TEST_F(UpdateFlowTest, EndlessManifestFailsAndItsRequestEnds) {
    struct Row {
        const char* name;
        Behaviour behaviour;
        const char* error;  // a part of the event's error text
    };
    // The two rows reach different limits: the fast body runs into the size cap, the slow one into
    // the time-out, and the error text tells which.
    const Row rows[] = {
        {"fast", Behaviour{.endless = true}, "larger than"},
        // 64 KiB a second stays under the size cap: the time-out ends it.
        {"slow", Behaviour{.endless = true, .pauseMs = 1000}, "time"},
    };
    Publish("1.0.1", {{"ui/a.txt", "a"}});
    // Counts over both rows because the server keeps running: one abandoned body after the first
    // row, two after the second.
    int abandoned = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ids.clear();
        server->Set("/manifest/demo/version_v3.manifest", row.behaviour);
        Check();
        // Each frame sleeps 2 ms, so the default 6000 frames may cover only about 12 seconds.
        // 100000 frames give at least 200, enough for the time-out to strike.
        ASSERT_TRUE(RunUntil([&] { return Saw(E::RequestRemoteVersionFail); }, 100000));
        EXPECT_NE(lastError.find(row.error), std::string::npos) << lastError;
        ++abandoned;
        // Waits without pumping frames, so the request has to end without further help from the
        // main loop.
        EXPECT_TRUE(WaitFor([&] { return server->abandonedBodies() == abandoned; }));
        // Ends the failed flow, whose retry is still pending, before the next row starts its own.
        GameUpdateMgr::Instance().Dispose();
    }
}

TEST_F(UpdateFlowTest, StartUpdateSubscribesItsForwardersOnce) {
    Publish("1.0.0", {});
    auto helper = GameUpdateHelper::Instance();
    helper->StartUpdate(server->Url("/manifest/demo/version_v3.manifest"), server->Url("/manifest/demo/project_v3.manifest"));
    ASSERT_TRUE(RunUntilEvent(E::HotUpdateComplete));
    helper->StartUpdate(server->Url("/manifest/demo/version_v3.manifest"), server->Url("/manifest/demo/project_v3.manifest"));
    // Cleared after the call but before any frame runs. The steps below therefore belong to the
    // second flow, and the wait cannot end on the first completion.
    ids.clear();
    ASSERT_TRUE(RunUntilEvent(E::HotUpdateComplete));
    // The test's own listener plus one forwarder.
    EXPECT_EQ(EventCenter::ListenerCount(EventId(E::HotUpdateComplete)), 2);
    EXPECT_EQ(Steps(), (std::vector<int>{2, 15}));
}

// The port and the path of the domain stay as given while the values are encoded byte by byte: '&'
// becomes %26, '=' becomes %3D, a space becomes %20 rather than '+', and the one Chinese character
// becomes its three UTF-8 bytes E4 B8 AD.
TEST(UpdateUrlTest, QueryValuesArePercentEncodedAndTheDomainKept) {
    ManifestUrlArgs a;
    a.domain = "http://cdn.example:81/base";
    a.appCode = "demo";
    a.platform = 1;
    a.channel = "a&b=c";
    a.localVersion = "1.0.0";
    a.versionCode = 7;
    a.packageName = "com.x y";
    a.channelId = "中";
    EXPECT_EQ(GameUpdateMgr::VersionManifestUrl(a, false),
              "http://cdn.example:81/base/manifest/demo/version_v3.manifest?p=1&c1=a%26b%3Dc&v=1.0.0&vc=7&pn=com.x%20y&c2=%E4%B8%AD");
}

TEST_F(UpdateFlowTest, SilentServerEndsInAFailureWithItsRetry) {
    Publish("1.0.1", {{"ui/a.txt", std::string(20000, 'a')}});
    // Both answer only after far longer than the time-outs allow.
    server->Set("/manifest/demo/version_v3.manifest", Behaviour{.delayMs = 60000, .times = 1});
    server->Set("/patches/1.0.1/patch_1.0.1.zip", Behaviour{.delayMs = 60000, .times = 1});
    Check();
    // The larger frame limit leaves at least 200 seconds, as the failure comes only when the
    // time-out has run out.
    ASSERT_TRUE(RunUntil([&] { return Saw(E::RequestRemoteVersionFail); }, 100000));
    next();
    ASSERT_TRUE(RunUntilEvent(E::StartHotUpdateNotify));
    next();
    ASSERT_TRUE(RunUntil([&] { return Saw(E::HotUpdateDownloadFail); }, 100000));
    // A silent server is told apart from a connection cut in the middle, which is reported as
    // NetworkDisconnect.
    EXPECT_EQ(failedCode, DownloadError::Timeout);
    next();
    ASSERT_TRUE(RunUntilEvent(E::HotUpdateComplete));
    EXPECT_EQ(Steps(), (std::vector<int>{1, 2, 4, 6, 8, 9, 10, 14, 15}));
}

// A handler that starts the next check (from the end of the download, and from the completion) gets a
// whole new flow; the old one neither carries on on the new service nor disposes it.
TEST_F(UpdateFlowTest, ACheckStartedFromAHandlerRunsToItsEnd) {
    Publish("1.0.1", {{"ui/a.txt", "a"}});
    // Each counter allows one restart: the handler sees 1 and starts a check, and later calls see
    // 0 or less and do nothing. Without the limit every completion would start another flow.
    int restartsOnDownloaded = 1, restartsOnComplete = 1;
    EventCenter::AddListener(EventId(E::HotUpdateAllDownloadSuccess), Callback<>([&] {
                                 if (restartsOnDownloaded-- > 0) Check();
                             }));
    EventCenter::AddListener(EventId(E::HotUpdateComplete), Callback<>([&] {
                                 if (restartsOnComplete-- > 0) Check();
                             }));
    Check();
    ASSERT_TRUE(RunUntilEvent(E::StartHotUpdateNotify));
    next();
    // Counts completions, since RunUntilEvent() would already return at the first one.
    ASSERT_TRUE(RunUntil([&] { return std::count(ids.begin(), ids.end(), EventId(E::HotUpdateComplete)) == 2; }))
        << ::testing::PrintToString(Steps());
    // Extra frames in which a leftover of the first flow would show, for example as a second 10 or
    // a third 15.
    RunUntil([] { return false; }, 60);
    // The restarted check finds the set downloaded (no confirmation then) and applies it; the one started
    // at its completion finds the client current.
    EXPECT_EQ(Steps(), (std::vector<int>{2, 4, 6, 9, 2, 4, 9, 10, 14, 15, 2, 15}));
    EXPECT_EQ(Read(LocalRoot() + "ui/a.txt"), "a");
    EXPECT_EQ(VersionMgr::Instance().localVersion(), "1.0.1");
}
