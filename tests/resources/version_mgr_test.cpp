/*
 * Checks how VersionMgr picks the local version, keeps or discards hot-updated files and judges a
 * remote version, using real files on disk and a stub HTTP server. The usual order is package
 * version, LoadLocalVersionCode, then the cache data or a remote fetch, and only after that the
 * decisions and saves. The manager is a singleton, so Restart clears its memory and leaves the
 * disk alone, which is how a relaunch is imitated. Fetches run as tasks on a scene component while
 * RunUntil pumps frames until a callback has filled an Outcome.
 */
#include "resources/version_mgr.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

#include "core/clogger.h"
#include "core/file_log_recorder.h"
#include "engine/asset_async.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "http_stub.h"
#include "resources_fixture.h"

using namespace Framework;

namespace {

// An otherwise empty component: the manager's fetches are engine tasks, and a task needs a
// behaviour to run on.
class TaskHost : public engine::Behaviour {
    SELVANE_OBJECT(TaskHost, engine::Behaviour, "Test.ManifestTaskHost")
};

const std::string kStale = "ui/stale.data";  // a hot-updated file that may or may not survive

}  // namespace

// Pairs the singleton with helpers for its two surroundings, the local root on disk and the frame
// loop that carries web replies.
class VersionMgrTest : public ResourcesTest {
protected:
    VersionMgr& vm = VersionMgr::Instance();

    // A fresh start: no version state in memory, the files on disk as they are.
    void Restart() { vm.ResetForTests(); }

    // The file's fate shows whether loading kept or wiped the hot-updated content, independently
    // of what the manager reports.
    void PutStaleFile() { Write(LocalRoot() + kStale, "old"); }
    bool StaleFileSurvived() const { return Exists(LocalRoot() + kStale); }

    // Frames run (with a short real pause for the web worker) until `done`, bounded generously.
    static bool RunUntil(const std::function<bool()>& done) {
        // At most 5000 rounds with a 2 ms sleep each, so a reply that never comes fails after some
        // ten seconds instead of hanging.
        for (int i = 0; i < 5000 && !done(); ++i) {
            engine::PlatformServices::PollMainThread();  // web completions, should the frame not poll yet
            engine::Engine::Tick(1.0f / 30);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The condition is asked once more, so the result is right even when it became true in the
        // last round.
        return done();
    }

    engine::TaskHandle Start(engine::Task task) {
        // Created on first use and then reused, so tests without a fetch make no scene object and
        // consecutive fetches share one host.
        if (!host) host = engine::SceneObject::Create("Host")->AddComponent<TaskHost>();
        return host->StartTask(std::move(task));
    }

    struct Outcome {
        std::optional<std::string> error;
        std::optional<ResponseVersionManifestData> manifest;
        bool finished = false;
        // Either callback ends the wait, so a failed fetch is reported at once and does not use up
        // the whole bound of RunUntil.
        bool Ended() const { return error || finished; }
    };

    // Each call replaces the stub's reply, so one server can serve several versions in turn. The
    // callbacks write into the local Outcome by reference, which is why the frames are pumped here
    // before it is returned.
    Outcome LoadRemote(HttpStub& server, const std::string& body, int status = 200) {
        server.Set("/version.manifest", body, status);
        Outcome out;
        Start(vm.LoadRemoteVersionCode(
            server.Url("/version.manifest?p=1"), [&](const std::string& e) { out.error = e; },
            [&](const ResponseVersionManifestData& m) {
                out.manifest = m;
                out.finished = true;
            }));
        EXPECT_TRUE(RunUntil([&] { return out.Ended(); }));
        return out;
    }

    TaskHost* host = nullptr;
};

// The higher version wins within a major, and hot-updated files survive only when the local file's
// version is the one in force. A local file of 1.0.9 loses to package 1.1.0, so the files go and
// the version file is rewritten; 1.0.5 beats package 1.0.3 and nothing is touched.
TEST_F(VersionMgrTest, LocalVersionAgainstThePackage) {
    const std::string first = R"({"version":"1.0.0","zoneId":0,"review":false,"loginUrl":"","force":0})";
    struct Row {
        std::optional<std::string> localFile;  // the local version file's text, none for no file
        std::string package;
        std::string expected;
        bool hotFilesKept;
        // None here means the version file must not exist after loading, as opposed to existing
        // with some text.
        std::optional<std::string> fileAfter;
    };
    const std::vector<Row> rows = {
        {std::nullopt, "1.0.0", "1.0.0", false, first},  // first start
        {R"({"version":"1.0.5"})", "1.0.3", "1.0.5", true, R"({"version":"1.0.5"})"},  // hot update above the package
        {R"({"version":"1.0.0"})", "1.0.0", "1.0.0", true, R"({"version":"1.0.0"})"},
        {R"({"version":"1.0.9"})", "1.1.0", "1.1.0", false, R"({"version":"1.1.0","zoneId":0,"review":false,"loginUrl":"","force":0})"},
        {R"({"version":"2.0.1"})", "1.9.0", "1.9.0", false, std::nullopt},  // lower major: no file left
        // Files that do not parse count as absent: the package version is written afresh.
        {R"({"version":"1.0.)", "1.0.0", "1.0.0", false, first},
        {R"({"version":"1.2"})", "1.0.0", "1.0.0", false, first},
        {"", "1.0.0", "1.0.0", false, first},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.localFile.value_or("<no file>") + " / package " + row.package);
        // The order matters: the wipe clears the previous row's files, Restart drops the version
        // already loaded, which later loads would otherwise keep, and only then are this row's
        // files laid down.
        std::filesystem::remove_all(LocalRoot());
        Restart();
        PutStaleFile();
        if (row.localFile) Write(LocalVersionFile(), *row.localFile);
        SetPackageVersion(row.package);

        ASSERT_TRUE(vm.LoadLocalVersionCode());
        EXPECT_EQ(vm.localVersion(), row.expected);
        EXPECT_EQ(StaleFileSurvived(), row.hotFilesKept);
        if (row.fileAfter)
            EXPECT_EQ(Read(LocalVersionFile()), *row.fileAfter);
        else
            EXPECT_FALSE(Exists(LocalVersionFile()));
    }
}

// Loading still succeeds because the package version stands in for the damaged file; the error log
// is the only trace of the damage.
TEST_F(VersionMgrTest, AnUnreadableLocalVersionFileIsLoggedNotFatal) {
    Write(LocalVersionFile(), R"({"versi)");
    SetPackageVersion("1.0.0");
    EXPECT_TRUE(vm.LoadLocalVersionCode());
    EXPECT_TRUE(Logged(engine::LogType::Error, "treated as absent"));
}

// Without a package version there is nothing to compare or fall back on, so loading fails and the
// version stays none. Failure is retried on the next call, while success is kept until a restart.
TEST_F(VersionMgrTest, NoPackageVersionMeansNoLocalVersion) {
    EXPECT_FALSE(vm.LoadLocalVersionCode());
    EXPECT_EQ(vm.localVersion(), std::nullopt);
    EXPECT_TRUE(Logged(engine::LogType::Error,
                       "VersionMgr::LoadLocalVersionCode() - 缺少包版本文件：Resources/version.manifest!!!"));

    Write(package + "/Resources/version.txt", "not json");  // a broken package text is no better
    EXPECT_FALSE(vm.LoadLocalVersionCode());

    SetPackageVersion("1.2.3");  // the failure is not remembered
    EXPECT_TRUE(vm.LoadLocalVersionCode());
    EXPECT_EQ(vm.localVersion(), "1.2.3");
    SetPackageVersion("9.0.0");  // loaded once: later calls keep it
    EXPECT_TRUE(vm.LoadLocalVersionCode());
    EXPECT_EQ(vm.localVersion(), "1.2.3");
}

TEST_F(VersionMgrTest, LocalCacheDataSurvivesASaveAndARestart) {
    // 1.0.2 is above the package's 1.0.0 and shares the cache record's major, so neither load step
    // discards anything and the test sees only saving and reloading.
    Write(LocalVersionFile(), R"({"version":"1.0.2"})");
    Write(LocalCacheFile(), R"({"version":"1.0.2","fileNames":["ui/main.data"]})");
    SetPackageVersion("1.0.0");
    EXPECT_FALSE(vm.IsLocalCacheFile("ui/main.data"));  // nothing is known before loading
    ASSERT_TRUE(vm.LoadLocalVersionCode());
    vm.LoadLocalCacheVersionData();
    // Lookups ignore case: this spelling finds the name stored as ui/main.data.
    EXPECT_TRUE(vm.IsLocalCacheFile("UI/Main.DATA"));
    ASSERT_NE(vm.localCacheVerCode(), nullptr);
    EXPECT_EQ(vm.localCacheVerCode()->Version(), "1.0.2");

    vm.UpdateLocalCacheData("Cfg/New.txt");
    EXPECT_TRUE(vm.IsLocalCacheFile("cfg/NEW.txt"));
    vm.SaveLocalCacheVersionData();
    // Names are saved in lower case and sorted, so cfg/new.txt comes first although it was
    // recorded last.
    EXPECT_EQ(Read(LocalCacheFile()), R"({"version":"1.0.2","fileNames":["cfg/new.txt","ui/main.data"]})");

    Restart();
    ASSERT_TRUE(vm.LoadLocalVersionCode());
    vm.LoadLocalCacheVersionData();
    EXPECT_TRUE(vm.IsLocalCacheFile("cfg/new.txt"));
    EXPECT_TRUE(vm.IsLocalCacheFile("ui/main.data"));
}

TEST_F(VersionMgrTest, ALocalCacheOfAnotherMajorDiscardsEveryHotUpdatedFile) {
    Write(LocalVersionFile(), R"({"version":"2.0.0"})");
    Write(LocalCacheFile(), R"({"version":"1.3.0","fileNames":["ui/main.data"]})");
    PutStaleFile();
    // The package equals the local version, so loading the version keeps all files. The deletion
    // checked below can then come only from the cache record, whose major 1 does not match 2.
    SetPackageVersion("2.0.0");
    ASSERT_TRUE(vm.LoadLocalVersionCode());
    vm.LoadLocalCacheVersionData();
    EXPECT_FALSE(vm.IsLocalCacheFile("ui/main.data"));
    EXPECT_FALSE(StaleFileSurvived());
    EXPECT_FALSE(Exists(LocalCacheFile()));
    ASSERT_NE(vm.localCacheVerCode(), nullptr);
    // A discarded record has no version at all, unlike the damaged one in the next test, which
    // reads 0.0.0.
    EXPECT_EQ(vm.localCacheVerCode()->Version(), std::nullopt);
    EXPECT_TRUE(Logged(engine::LogType::Log, "VersionMgr::LoadLocalCacheVersionData() - Delete all local cache version data."));
}

// A damaged record differs from one of another major: its names are lost, but the files on disk
// stay.
TEST_F(VersionMgrTest, ATruncatedLocalCacheFileCountsAsEmpty) {
    Write(LocalVersionFile(), R"({"version":"1.0.2"})");
    Write(LocalCacheFile(), R"({"version":"1.0.2","fileNames":["ui/ma)");
    PutStaleFile();
    SetPackageVersion("1.0.0");
    ASSERT_TRUE(vm.LoadLocalVersionCode());
    EXPECT_NO_THROW(vm.LoadLocalCacheVersionData());
    EXPECT_FALSE(vm.IsLocalCacheFile("ui/main.data"));
    EXPECT_EQ(vm.localCacheVerCode()->Version(), "0.0.0");
    EXPECT_TRUE(Logged(engine::LogType::Log, "VersionMgr::LoadLocalCacheVersionData() - LocalCacheVersionData is empty."));
    EXPECT_TRUE(Logged(engine::LogType::Error, "treated as absent"));
    EXPECT_TRUE(StaleFileSurvived());  // nothing is deleted for a damaged record
}

TEST_F(VersionMgrTest, RecordingTheScriptBundlesRaisesTheReloadFlag) {
    // Recording stores this name in lower case, yet the flag compares the name as given, so the
    // mixed-case spelling is found by lookup without raising it.
    vm.UpdateLocalCacheData("LuaScripts/64/Bootstrap.data");  // the comparison is exact
    EXPECT_FALSE(vm.IsUpdateBootstrapScripts());
    EXPECT_TRUE(vm.IsLocalCacheFile("luascripts/64/bootstrap.data"));
    vm.UpdateLocalCacheData(FileUtils::BootstrapScriptsBundle_64);
    EXPECT_TRUE(vm.IsUpdateBootstrapScripts());
}

TEST_F(VersionMgrTest, DecisionsNeedBothVersions) {
    // With neither version loaded the question has no answer, and the manager throws instead of
    // returning a default.
    EXPECT_THROW(vm.IsNeedHotUpdate(), std::logic_error);
    SetPackageVersion("1.0.0");
    ASSERT_TRUE(vm.LoadLocalVersionCode());
    // The local version alone is not enough: judging the client and adopting the remote version
    // both need a completed remote fetch.
    EXPECT_THROW(vm.IsClientNew(), std::logic_error);
    EXPECT_THROW(vm.UpdateLocalVersionData(), std::logic_error);
}

// A differing major rules out a hot update: 2.0.0 against 1.9.9 gives none although 9 is above 0.
// Within a major the last number decides, so 1.2.5 against 1.3.4 gives none because 4 is below 5,
// while 1.2.0 against 1.3.7 gives one.
TEST_F(VersionMgrTest, DecisionTable) {
    HttpStub server;
    struct Row {
        std::string local, remote;
        bool clientNew, packageNew, hotUpdate;
    };
    const std::vector<Row> rows = {
        {"1.2.3", "1.2.3", true, true, false},   {"1.2.3", "1.2.4", false, true, true},
        {"1.2.3", "2.0.0", false, false, false}, {"1.2.5", "1.3.0", false, true, false},
        {"1.2.5", "1.3.4", false, true, false},  {"1.2.0", "1.3.7", false, true, true},  // minors are not compared
        // Revisions alone decide a hot update, even for a newer local minor; the update flow asks
        // IsClientNew first, so a current client never gets here.
        {"1.3.0", "1.2.9", true, true, true},    {"2.0.0", "1.9.9", true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.local + " against " + row.remote);
        // A version file left by an earlier row would outrank a lower package: after the 1.2.5
        // rows, package 1.2.0 would load as 1.2.5.
        std::filesystem::remove_all(LocalRoot());
        Restart();
        SetPackageVersion(row.local);
        ASSERT_TRUE(vm.LoadLocalVersionCode());
        Outcome out = LoadRemote(server, R"({"version":")" + row.remote + R"("})");
        ASSERT_TRUE(out.finished) << out.error.value_or("");
        ASSERT_NE(vm.remoteVerCode(), nullptr);
        EXPECT_EQ(vm.remoteVerCode()->Version(), row.remote);
        EXPECT_EQ(vm.IsClientNew(), row.clientNew);
        EXPECT_EQ(vm.IsPackageNew(), row.packageNew);
        EXPECT_EQ(vm.IsNeedHotUpdate(), row.hotUpdate);
    }
}

TEST_F(VersionMgrTest, AnAppliedHotUpdateOutlivesARestart) {
    HttpStub server;
    SetPackageVersion("1.0.0");
    ASSERT_TRUE(vm.LoadLocalVersionCode());
    // The unknown field x must not make the parse fail.
    Outcome out = LoadRemote(server, R"({"version":"1.0.4","zoneId":3,"review":true,"loginUrl":"l","force":1,"x":0})");
    ASSERT_TRUE(out.finished);
    EXPECT_EQ(out.manifest->zoneId, 3);
    EXPECT_TRUE(out.manifest->review);
    ASSERT_NE(vm.localCacheVerCode(), nullptr);  // the fetch loaded the local-cache data

    // What the patch extraction does once its files are in place.
    vm.UpdateLocalCacheData("UI/A.data");
    // Adopts the fetched 1.0.4 as both the local and the cache version. It runs before the save so
    // that the names are written under the new version.
    vm.UpdateLocalVersionData();
    vm.SaveLocalCacheVersionData();
    EXPECT_EQ(vm.localVersion(), "1.0.4");
    EXPECT_EQ(vm.localCacheVerCode()->Version(), "1.0.4");

    // The package is still 1.0.0, so getting 1.0.4 back proves that the version was written to
    // disk and outranks the package.
    Restart();
    ASSERT_TRUE(vm.LoadLocalVersionCode());
    vm.LoadLocalCacheVersionData();
    EXPECT_EQ(vm.localVersion(), "1.0.4");
    EXPECT_TRUE(vm.IsLocalCacheFile("ui/a.data"));
}

TEST_F(VersionMgrTest, ManifestFetchesAddTheCacheBusterAndReportFailures) {
    HttpStub server;
    SetPackageVersion("1.0.0");
    ASSERT_TRUE(vm.LoadLocalVersionCode());

    // A 404 ends in the error callback with the status in its text; the body is not taken for a
    // manifest.
    Outcome missing = LoadRemote(server, "gone", 404);
    ASSERT_TRUE(missing.error);
    EXPECT_NE(missing.error->find("404"), std::string::npos);
    EXPECT_TRUE(Logged(engine::LogType::Error, "VersionMgr::LoadRemoteVersionCode() - request remote_version.manifest error: "));
    EXPECT_TRUE(Logged(engine::LogType::Log, "VersionMgr::LoadRemoteVersionCode() - Request version.manifest failed. Please try again!"));
    ASSERT_FALSE(server.targets().empty());
    // The URL already carries a query, so the extra parameter is joined with an ampersand; the
    // plain URL at the end of this test gets a question mark.
    EXPECT_TRUE(server.targets().back().starts_with("/version.manifest?p=1&__cdn_asset_version__="));

    Outcome garbled = LoadRemote(server, R"({"version":"1.)");
    ASSERT_TRUE(garbled.error);
    EXPECT_TRUE(Logged(engine::LogType::Error, "VersionMgr::LoadRemoteVersionCode() - parse version.manifest exception:"));
    EXPECT_EQ(vm.remoteVerCode()->Version(), "0.0.0");  // the fresh record made before parsing

    // The version-only query leaves the remote version alone.
    server.Set("/v", R"({"version":"3.0.0"})");
    std::optional<std::string> seen;
    // No error callback is given, as only success is expected here. The reply reaches the caller
    // and is not stored as the remote version.
    Start(vm.RequestRemoteVersionCode(server.Url("/v"), nullptr,
                                      [&](const ResponseVersionManifestData& m) { seen = m.version; }));
    ASSERT_TRUE(RunUntil([&] { return seen.has_value(); }));
    EXPECT_EQ(*seen, "3.0.0");
    EXPECT_EQ(vm.remoteVerCode()->Version(), "0.0.0");
    EXPECT_TRUE(server.targets().back().starts_with("/v?__cdn_asset_version__="));
}

// Goes from no manifest at all, through one with nothing to download and one with a forbidden
// path, to a usable one. Only the last may call the success callback.
TEST_F(VersionMgrTest, ProjectManifestChecks) {
    HttpStub server;
    auto fetch = [&](const std::string& body) {
        server.Set("/project.manifest", body);
        Outcome out;
        Start(vm.RequestVersionUpdateInfo(server.Url("/project.manifest"),
                                          [&](const std::string& e) { out.error = e; }, [&] { out.finished = true; }));
        EXPECT_TRUE(RunUntil([&] { return out.Ended(); }));
        return out;
    };

    // A JSON null stores no manifest, whereas the next reply parses and is stored although it
    // gives the same error.
    Outcome none = fetch("null");
    EXPECT_EQ(none.error, "VersionMgr::RequestVersionUpdateInfo() - project.manifest is empty");
    EXPECT_EQ(vm.projectManifestInfo(), nullptr);

    Outcome empty = fetch(R"({"appUrl":"http://a/app.apk","packageUrl":"","versionName":"v1"})");
    EXPECT_EQ(empty.error, "VersionMgr::RequestVersionUpdateInfo() - project.manifest is empty");
    ASSERT_NE(vm.projectManifestInfo(), nullptr);  // kept all the same
    EXPECT_EQ(vm.localVersionName(), "v1");

    // A path that climbs out of the local root fails the whole manifest, and the error names the
    // path.
    Outcome escaping = fetch(R"({"appUrl":"a","packageUrl":"p","assets":[{"path":"../../etc/x","md5":"","size":1,"ver":1}]})");
    ASSERT_TRUE(escaping.error);
    EXPECT_NE(escaping.error->find("../../etc/x"), std::string::npos);

    Outcome good = fetch(R"({"appUrl":"a","packageUrl":"http://p/","versionName":"v2",)"
                         R"("assets":[{"path":"1.zip","md5":"00","size":5,"ver":2}]})");
    ASSERT_TRUE(good.finished) << good.error.value_or("");
    ASSERT_EQ(vm.projectManifestInfo()->assets.size(), 1u);
    EXPECT_EQ(vm.projectManifestInfo()->assets[0].ver, 2);
    EXPECT_EQ(vm.localVersionName(), "v2");
}

TEST_F(VersionMgrTest, NamesRecordedOnAWorkerThreadWhileTheMainThreadMapsPaths) {
    SetPackageVersion("1.0.0");
    ASSERT_TRUE(vm.LoadLocalVersionCode());
    vm.LoadLocalCacheVersionData();
    // The checks below expect file URLs with the .data ending, so the bundle mode is set before
    // either thread starts.
    FileUtils::SetResourceLoadMode(ResourceLoadMode::AssetBundle);
    constexpr int kCount = 2000;
    {
        // The thread joins when the block closes, so all 2000 names are recorded before the exact
        // checks after it.
        std::jthread extraction([&] {
            for (int i = 0; i < kCount; ++i) vm.UpdateLocalCacheData("Patch/F" + std::to_string(i) + ".data");
        });
        // The results are ignored because a name may or may not be recorded yet at this moment;
        // the loop is there to make lookups overlap with recording.
        for (int i = 0; i < kCount; ++i) FileUtils::Instance().FullPathForFile("patch/f" + std::to_string(i));
    }
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(FileUtils::Instance().FullPathForFile("patch/f" + std::to_string(i)),
                  "file://" + LocalRoot() + "patch/f" + std::to_string(i) + ".data");
}

TEST_F(VersionMgrTest, NamesSavedWithoutAVersionStepSurviveARestart) {
    // The group download records and saves names but never adopts a remote version. On a client that
    // never applied a hot update the local-cache version is still the default: the saved file carries
    // the client's version, so the next start keeps the names and the files.
    SetPackageVersion("1.0.0");
    ASSERT_TRUE(vm.LoadLocalVersionCode());
    vm.LoadLocalCacheVersionData();
    PutStaleFile();  // stands for a file the group download moved in
    vm.UpdateLocalCacheData(kStale);
    vm.SaveLocalCacheVersionData();
    // The client's 1.0.0 stands in for the default cache version. A record saved as 0.0.0 would
    // have another major than a 1.x client and be discarded on the next start.
    EXPECT_EQ(Read(LocalCacheFile()), R"({"version":"1.0.0","fileNames":[")" + kStale + R"("]})");

    Restart();
    ASSERT_TRUE(vm.LoadLocalVersionCode());
    vm.LoadLocalCacheVersionData();
    EXPECT_TRUE(vm.IsLocalCacheFile(kStale));
    EXPECT_TRUE(StaleFileSurvived());
    EXPECT_EQ(vm.localVersion(), "1.0.0");
}

TEST_F(VersionMgrTest, ASaveAfterDiscardingAnotherMajorWritesAVersionThatParses) {
    Write(LocalVersionFile(), R"({"version":"2.0.0"})");
    Write(LocalCacheFile(), R"({"version":"1.3.0","fileNames":["ui/main.data"]})");
    SetPackageVersion("2.0.0");
    ASSERT_TRUE(vm.LoadLocalVersionCode());
    vm.LoadLocalCacheVersionData();  // discards the 1.x data: the version is none now
    vm.UpdateLocalCacheData("ui/new.data");
    vm.SaveLocalCacheVersionData();
    // The discard left no version, so the save takes the client's 2.0.0; the old name ui/main.data
    // must not come back.
    EXPECT_EQ(Read(LocalCacheFile()), R"({"version":"2.0.0","fileNames":["ui/new.data"]})");
    EXPECT_EQ(vm.localCacheVerCode()->Version(), "2.0.0");
}

TEST_F(VersionMgrTest, OverlappingSavesLeaveEveryRecordedName) {
    // The extraction thread and the group download's move thread record and save at the same time: the
    // save that ends last holds every name recorded before either thread's last save.
    SetPackageVersion("1.0.0");
    ASSERT_TRUE(vm.LoadLocalVersionCode());
    vm.LoadLocalCacheVersionData();
    // Both threads log; the started client's general log takes its lock for that (set up by the logger's
    // Init, which this fixture does not run).
    Framework::CLogger::generalRecorder().setSupportMTR(true);
    // Each thread saves after every name, which gives 50 saves with many chances to overlap.
    constexpr int kNames = 25;
    auto writer = [this](const std::string& prefix) {
        for (int i = 0; i < kNames; ++i) {
            vm.UpdateLocalCacheData(prefix + std::to_string(i));
            vm.SaveLocalCacheVersionData();
        }
    };
    {
        // Both threads join at the closing brace, so the restart below reads the file only after
        // the last save has ended.
        std::jthread a(writer, "a/"), b(writer, "b/");
    }
    Restart();
    ASSERT_TRUE(vm.LoadLocalVersionCode());
    vm.LoadLocalCacheVersionData();
    for (const char* prefix : {"a/", "b/"})
        for (int i = 0; i < kNames; ++i) EXPECT_TRUE(vm.IsLocalCacheFile(prefix + std::to_string(i))) << prefix << i;
}
