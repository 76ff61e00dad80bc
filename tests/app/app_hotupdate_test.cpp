// The client executable on the demo package with the demo's hot update served by the content server:
// the first run downloads and applies the patch, reloads the script host and runs the changed script;
// a second run on the same data finds the client current; a failing server leaves the installed scripts.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client_run.h"
#include "resources/manifests.h"
#include "core/md5_hash.h"
#include "tools/content-server/content_server.h"
#include "tools/patch-set-builder/patch_set_builder.h"

namespace fs = std::filesystem;

namespace {

using client_run::BuildDir;
using client_run::ClientRun;
using client_run::ExpectInOrder;
using client_run::ReadText;

// The client on the demo package with SELVANE_CONTENT_SERVER set.
ClientRun RunClient(const fs::path& packageDir, const fs::path& dataDir, const std::string& contentServer,
                    const std::function<bool()>& killWhen = nullptr) {
    return client_run::RunClient(packageDir, dataDir, 1000, {}, {"SELVANE_CONTENT_SERVER=" + contentServer}, killWhen);
}

// Every file under `dir` with its content, by relative path.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out[fs::relative(e.path(), dir).generic_string()] = ReadText(e.path());
    return out;
}

class AppHotUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        package = BuildDir() / "demo" / "package";
        const fs::path content = BuildDir() / "demo" / "content";
        if (!fs::exists(BuildDir() / "app" / "selvane") || !fs::is_directory(package) || !fs::is_directory(content))
            FAIL() << "build the selvane, demo_package and demo_content targets first";
        std::string pattern = (fs::temp_directory_path() / "selvane-hotupdate-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        site = root / "site";
        fs::copy(content, site, fs::copy_options::recursive);
        server = std::make_unique<selvane::tools::ContentServer>(site.string());
        // The built set names the placeholder domain; the server reads its files per request, so the
        // real address can go in after it has taken its port.
        const std::string address = "http://127.0.0.1:" + std::to_string(server->port()) + "/";
        for (const auto& e : fs::recursive_directory_iterator(site / "manifest")) {
            if (!e.is_regular_file()) continue;
            std::string text = ReadText(e.path());
            for (size_t at; (at = text.find("http://127.0.0.1:0/")) != std::string::npos;)
                text.replace(at, std::string("http://127.0.0.1:0/").size(), address);
            std::ofstream(e.path(), std::ios::binary | std::ios::trunc) << text;
        }
    }
    void TearDown() override {
        server.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string Domain() const { return "127.0.0.1:" + std::to_string(server->port()); }
    size_t PatchRequests() const {
        size_t n = 0;
        for (const auto& r : server->requests()) n += r.path.starts_with("/patches/") ? 1 : 0;
        return n;
    }
    static constexpr const char* kInstalledNews = "demo news: the installed scripts of version 1.0.0";
    static constexpr const char* kUpdatedNews = "demo news: hot-updated scripts of version 1.0.1 are running";

    fs::path package, root, site;
    std::unique_ptr<selvane::tools::ContentServer> server;
};

TEST_F(AppHotUpdate, FirstRunUpdatesAndReloadsSecondRunFindsTheClientCurrent) {
    ClientRun first = RunClient(package, root / "data", Domain());
    EXPECT_EQ(first.status, 0);
    ExpectInOrder(first.log, {"==== Selvane demo ====", "hot update: checking " + Domain(),
                              "hot update event 2 RequestRemoteVersionSuccess: 1.0.1",
                              "hot update: local version 1.0.0, content server version 1.0.1",
                              "hot update event 4 RequestRemoteProjectManifestSuccess",
                              "hot update event 6 StartHotUpdateNotify", "hot update event 9 HotUpdateAllDownloadSuccess",
                              "hot update event 10 StartUnzipNotify", "hot update event 12 UnzipProgress",
                              "hot update event 14 UnzipSuccess", "hot update event 15 HotUpdateComplete",
                              "hot update finished: complete", "reloading the script host", "OnApplicationQuit",
                              "SelvaneStarter OnBootstrapBundleLoaded:resPath=luascripts/64/bootstrap,isSuccess=True",
                              "SelvaneStarter StartLua", "==== Selvane demo ====",
                              "hot update: local version 1.0.1, content server version 1.0.1",
                              "hot update event 15 HotUpdateComplete", kUpdatedNews, "demo done, quitting",
                              "OnApplicationQuit"});
    // Neither the installed script nor a second download or reload after the update.
    EXPECT_EQ(first.log.find(kInstalledNews), std::string::npos) << first.log;
    EXPECT_EQ(first.log.find("reloading the script host"), first.log.rfind("reloading the script host"));
    EXPECT_EQ(first.log.find("hot update event 6 "), first.log.rfind("hot update event 6 "));
    EXPECT_GE(PatchRequests(), 1u);

    // The patch is kept: the next launch runs the updated script without fetching anything.
    server->ClearRequests();
    ClientRun second = RunClient(package, root / "data", Domain());
    EXPECT_EQ(second.status, 0);
    ExpectInOrder(second.log, {"hot update event 2 RequestRemoteVersionSuccess: 1.0.1",
                               "hot update: local version 1.0.1, content server version 1.0.1",
                               "hot update event 15 HotUpdateComplete", kUpdatedNews, "demo done, quitting"});
    for (const char* absent : {"hot update event 4 ", "hot update event 6 ", "reloading the script host", kInstalledNews})
        EXPECT_EQ(second.log.find(absent), std::string::npos) << absent << "\n" << second.log;
    EXPECT_EQ(PatchRequests(), 0u);
}

TEST_F(AppHotUpdate, FailingContentServerLeavesTheInstalledScripts) {
    server->Set("*", {.failStatus = 500});
    ClientRun run = RunClient(package, root / "data", Domain());
    EXPECT_EQ(run.status, 0);
    ExpectInOrder(run.log, {"hot update: checking " + Domain(), "hot update event 1 RequestRemoteVersionFail",
                            "hot update finished: version manifest failed", kInstalledNews, "demo done, quitting"});
    EXPECT_EQ(run.log.find("reloading the script host"), std::string::npos) << run.log;
    EXPECT_EQ(PatchRequests(), 0u);
}

// The client killed mid-download and again mid-apply, then launched once more, ends with the same files
// as a client that was never interrupted, and runs the updated scripts.
TEST_F(AppHotUpdate, KilledMidDownloadAndMidApplyEndsLikeAnUninterruptedRun) {
    // The demo's update plus 30 files of 1 MiB, published as one archive and, applied after it, each
    // changed file on its own, so that there is time and many files to be cut between.
    const fs::path next = root / "pkg-1.0.1";
    fs::copy(BuildDir() / "demo" / "package-update" / "assets" / "Android", next, fs::copy_options::recursive);
    for (int i = 0; i < 30; ++i) {
        std::string body(1 << 20, '\0');
        for (size_t k = 0; k < body.size(); ++k) body[k] = static_cast<char>('a' + (k * 31 + k / 4093 + i) % 17);
        fs::create_directories(next / "data");
        std::ofstream(next / "data" / ("f" + std::to_string(i) + ".bin"), std::ios::binary) << body;
    }
    fs::remove_all(site);
    selvane::tools::PatchSetOptions o;
    o.oldDir = (package / "assets" / "Android").string();
    o.newDir = next.string();
    o.outDir = site.string();
    o.version = "1.0.1";
    o.domain = "http://127.0.0.1:" + std::to_string(server->port());
    o.appCode = "demo";
    selvane::tools::BuildPatchSet(o);
    o.zip = false;
    o.outDir = (root / "plain").string();
    const auto plain = selvane::tools::BuildPatchSet(o);
    fs::copy(root / "plain" / "patches" / "1.0.1", site / "patches" / "1.0.1",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const fs::path projectFile = site / "manifest" / "demo" / "project_v3.manifest";
    auto project = Framework::ResponseProjectManifestData::FromJson(ReadText(projectFile));
    for (auto a : plain.projectManifest.assets) {
        a.ver = 2;
        project.assets.push_back(a);
    }
    std::ofstream(projectFile, std::ios::binary | std::ios::trunc) << project.ToJson();
    server->Set("*", {.delayMs = 20});

    const auto localRoot = [](const fs::path& data) { return data / "StreamingAssets" / "Android"; };
    ClientRun reference = RunClient(package, root / "reference", Domain());
    ASSERT_EQ(reference.status, 0) << reference.log;
    const auto expected = Snapshot(localRoot(root / "reference"));
    ASSERT_TRUE(expected.count("data/f29.bin"));

    const fs::path data = root / "data";
    const fs::path marker = localRoot(data) / Framework::MD5Hash::Get("hotupdate_apply_in_progress");
    ClientRun midDownload = RunClient(package, data, Domain(), [&] { return fs::exists(localRoot(data) / "Temp" / "data" / "f3.bin"); });
    EXPECT_TRUE(midDownload.killed);
    ClientRun midApply = RunClient(package, data, Domain(), [&] { return fs::exists(marker); });
    EXPECT_TRUE(midApply.killed);
    ClientRun last = RunClient(package, data, Domain());
    EXPECT_EQ(last.status, 0);
    // The half-applied set is dropped at launch and fetched again from the first byte.
    ExpectInOrder(last.log, {"hot update event 6 StartHotUpdateNotify: 0 ", "hot update event 14 UnzipSuccess",
                             "reloading the script host", kUpdatedNews, "demo done, quitting"});
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(Snapshot(localRoot(data)), expected);
}

// A quit (SIGTERM: the client's own quit sequence) or a kill in the middle of the patch's first
// attempt: the quit exits cleanly, and either way the next run asks only for the bytes not yet on disk.
TEST_F(AppHotUpdate, QuitOrKillMidDownloadExitsCleanlyAndTheNextRunResumes) {
    const auto project = Framework::ResponseProjectManifestData::FromJson(
        ReadText(site / "manifest" / "demo" / "project_v3.manifest"));
    ASSERT_EQ(project.assets.size(), 1u);
    const auto& patch = project.assets[0];
    const std::string patchPath = "/patches/1.0.1/" + patch.path;
    constexpr int64_t kCut = 4000;
    ASSERT_GT(patch.size, kCut);
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "quit" : "kill");
        const fs::path data = root / ("data-" + std::to_string(signal));
        const fs::path partial = data / "StreamingAssets" / "Android" / "Temp" / patch.path;
        // The patch stalls after kCut bytes, so the client is surely inside the transfer when it goes.
        server->Set(patchPath, {.times = 1, .stallAfterBytes = kCut});
        server->ClearRequests();
        ClientRun cut = client_run::RunClient(
            package, data, 1000, {}, {"SELVANE_CONTENT_SERVER=" + Domain()},
            [&] {
                std::error_code ec;
                return fs::file_size(partial, ec) == static_cast<uintmax_t>(kCut) && !ec;
            },
            signal);
        ASSERT_TRUE(cut.killed);
        if (signal == SIGTERM) {
            EXPECT_EQ(cut.status, 0) << cut.log;
            ExpectInOrder(cut.log, {"hot update event 6 StartHotUpdateNotify", "OnApplicationQuit"});
            EXPECT_EQ(cut.log.find("hot update event 9 "), std::string::npos) << cut.log;
        }

        server->ClearRequests();
        ClientRun next = RunClient(package, data, Domain());
        EXPECT_EQ(next.status, 0);
        ExpectInOrder(next.log, {"hot update event 14 UnzipSuccess", "reloading the script host", kUpdatedNews});
        std::vector<std::string> ranges;
        for (const auto& r : server->requests())
            if (r.path == patchPath) ranges.push_back(r.range);
        EXPECT_EQ(ranges, std::vector<std::string>{"bytes=" + std::to_string(kCut) + "-" + std::to_string(patch.size)});
    }
}

// A quit while the patch set is being extracted stops the extraction inside its large entry and exits
// cleanly; the next run drops the half-applied set and applies it again.
TEST_F(AppHotUpdate, QuitMidExtractionExitsCleanlyAndTheNextRunAppliesTheSetAgain) {
    const fs::path next = root / "pkg-1.0.1";
    fs::copy(BuildDir() / "demo" / "package-update" / "assets" / "Android", next, fs::copy_options::recursive);
    // Large enough that extracting it takes many frames, so the quit lands inside it.
    constexpr size_t kBig = 96u << 20;
    {
        std::string body(kBig, '\0');
        for (size_t k = 0; k < body.size(); ++k) body[k] = static_cast<char>('a' + (k * 31 + k / 4093) % 17);
        fs::create_directories(next / "data");
        std::ofstream(next / "data" / "big.bin", std::ios::binary) << body;
    }
    fs::remove_all(site);
    selvane::tools::PatchSetOptions o;
    o.oldDir = (package / "assets" / "Android").string();
    o.newDir = next.string();
    o.outDir = site.string();
    o.version = "1.0.1";
    o.domain = "http://127.0.0.1:" + std::to_string(server->port());
    o.appCode = "demo";
    selvane::tools::BuildPatchSet(o);

    const fs::path data = root / "data";
    const fs::path local = data / "StreamingAssets" / "Android";
    const fs::path big = local / "data" / "big.bin";
    ClientRun quit = client_run::RunClient(
        package, data, 1000, {}, {"SELVANE_CONTENT_SERVER=" + Domain()},
        [&] {
            std::error_code ec;
            const auto size = fs::file_size(big, ec);
            return !ec && size > 0 && size < kBig;
        },
        SIGTERM);
    ASSERT_TRUE(quit.killed);
    EXPECT_EQ(quit.status, 0) << quit.log;
    ExpectInOrder(quit.log, {"hot update event 10 StartUnzipNotify", "OnApplicationQuit"});
    EXPECT_EQ(quit.log.find("hot update event 14 "), std::string::npos) << "the quit came after the extraction";
    EXPECT_TRUE(fs::exists(local / Framework::MD5Hash::Get("hotupdate_apply_in_progress")));

    ClientRun again = RunClient(package, data, Domain());
    EXPECT_EQ(again.status, 0);
    ExpectInOrder(again.log, {"hot update event 14 UnzipSuccess", "reloading the script host", kUpdatedNews});
    std::error_code ec;
    EXPECT_EQ(fs::file_size(big, ec), kBig);
}

}  // namespace
