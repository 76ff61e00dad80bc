// A hot update whose process is killed mid-download and mid-extraction, then restarted, ends with the
// same files as an uninterrupted one. The test binary runs itself as the child client (the "Child"
// case, active only when started so).
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>

#include "core/main_thread_runner.h"
#include "resources/hot_update_mgr.h"
#include "resources/unzip_thread.h"
#include "tools/patch-set-builder/patch_set_builder.h"
#include "update_fixture.h"

extern char** environ;

using namespace Framework;
using E = HotUpdateEventType;

namespace {

constexpr const char* kDirVar = "SELVANE_UPDATE_CHILD_DIR";
constexpr const char* kUrlVar = "SELVANE_UPDATE_CHILD_URL";

std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        out[std::filesystem::relative(e.path(), dir).generic_string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

}  // namespace

class UpdateKillTest : public UpdateTest {
protected:
    // One child client over `dir`; `killWhen` is polled while it runs and kills it when true. Returns
    // whether the child was killed.
    bool RunChild(const std::string& dir, const std::function<bool()>& killWhen) {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=UpdateKillTest.Child";
        std::vector<std::string> envs;
        for (char** e = environ; *e; ++e) envs.emplace_back(*e);
        envs.push_back(std::string(kDirVar) + "=" + dir);
        envs.push_back(std::string(kUrlVar) + "=" + server->Url(""));
        std::vector<char*> envp;
        for (auto& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<char*> argv{const_cast<char*>(self.c_str()), filter.data(), nullptr};
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
        bool killed = false;
        int status = 0;
        for (int i = 0; i < 60000; ++i) {  // bounded: a minute
            if (waitpid(pid, &status, WNOHANG) == pid) return killed;
            if (killWhen && killWhen()) {
                ::kill(pid, SIGKILL);
                killed = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!killed) ::kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        if (!killed) ADD_FAILURE() << "the child did not finish in time";
        return killed;
    }
    static std::string LocalRootOf(const std::string& dir) { return dir + "/persistent/StreamingAssets/Android/"; }
};

TEST_F(UpdateKillTest, KilledAnywhereEndsLikeAnUninterruptedRun) {
    const std::string pkg = root + "/pkg";
    for (int i = 0; i < 40; ++i) {
        std::string body(400000, '\0');
        for (size_t k = 0; k < body.size(); ++k) body[k] = static_cast<char>('a' + (k * 31 + i) % 13);
        Write(pkg + "/data/f" + std::to_string(i) + ".bin", body);
    }
    selvane::tools::PatchSetOptions o = PatchSet(pkg, "1.0.1");
    selvane::tools::BuildPatchSet(o);
    o.zip = false;
    o.outDir = root + "/plain";
    const auto plain = selvane::tools::BuildPatchSet(o);
    // The plain files beside the archive, so the set has many files to cut between.
    std::filesystem::copy(root + "/plain/patches/1.0.1", site + "/patches/1.0.1",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    auto project = ResponseProjectManifestData::FromJson(Read(site + "/manifest/demo/project_v3.manifest"));
    for (auto a : plain.projectManifest.assets) {
        a.ver = 2;
        project.assets.push_back(a);
    }
    Write(site + "/manifest/demo/project_v3.manifest", project.ToJson());
    // Slow enough to be caught mid-way.
    server->Set("*", selvane::tools::ContentServer::Behaviour{.delayMs = 20});

    const std::string reference = root + "/reference";
    EXPECT_FALSE(RunChild(reference, nullptr));
    const auto expected = Snapshot(LocalRootOf(reference));
    ASSERT_TRUE(expected.count("data/f39.bin"));

    const std::string dir = root + "/killed";
    const std::string temp = LocalRootOf(dir) + "Temp/";
    const std::string info = temp + HotUpdateDefs::kBreakpointTransferInfoFile;
    // Mid-download: some files in, the set not complete.
    EXPECT_TRUE(RunChild(dir, [&] { return Exists(temp + "data/f3.bin"); }));
    EXPECT_TRUE(Exists(info));
    // Mid-extraction: the marker is down.
    const std::string marker = LocalRootOf(dir) + MD5Hash::Get("hotupdate_apply_in_progress");
    // (Should the child finish before the marker is seen, the run below only confirms the result.)
    RunChild(dir, [&] { return Exists(marker); });
    // And to the end.
    EXPECT_FALSE(RunChild(dir, nullptr));
    EXPECT_EQ(Snapshot(LocalRootOf(dir)), expected);
}

// The child client: one launch of the hot update, confirming every step, until it completes.
TEST_F(UpdateKillTest, Child) {
    const char* dir = std::getenv(kDirVar);
    const char* url = std::getenv(kUrlVar);
    if (!dir || !url) GTEST_SKIP() << "runs only as the child of the kill test";
    const std::string base = dir;
    std::filesystem::create_directories(base + "/persistent");
    engine::Application::SetPersistentDataPath(base + "/persistent");
    engine::Application::SetDataPath(package);
    SetPackageVersion("1.0.0");
    FileUtils::Instance().Init();
    VersionMgr::Instance().ResetForTests();
    UnzipThread::RecoverInterruptedApply();  // as the client does at launch

    bool done = false;
    UpdateAction next;
    auto keep = [&](UpdateAction a) { next = std::move(a); };
    EventCenter::AddListener(EventId(E::RequestRemoteVersionFail),
                             Callback<std::string, UpdateAction>([&](std::string, UpdateAction a) { keep(a); }));
    EventCenter::AddListener(EventId(E::RequestRemoteProjectManifestFail),
                             Callback<std::string, UpdateAction>([&](std::string, UpdateAction a) { keep(a); }));
    EventCenter::AddListener(EventId(E::StartHotUpdateNotify),
                             Callback<int64_t, int64_t, UpdateAction>([&](int64_t, int64_t, UpdateAction a) { keep(a); }));
    EventCenter::AddListener(EventId(E::HotUpdateDownloadFail), Callback<DownloadTaskPtr, std::string, UpdateAction>(
                                                                    [&](DownloadTaskPtr, std::string, UpdateAction a) { keep(a); }));
    EventCenter::AddListener(EventId(E::UnzipFail), Callback<UnzipStatus, UpdateAction>([&](UnzipStatus, UpdateAction a) { keep(a); }));
    EventCenter::AddListener(EventId(E::HotUpdateComplete), Callback<>([&] { done = true; }));
    GameUpdateMgr::Instance().CheckUpdate(std::string(url) + "/manifest/demo/version_v3.manifest",
                                          std::string(url) + "/manifest/demo/project_v3.manifest");
    ASSERT_TRUE(RunUntil([&] {
        if (next) {
            auto a = std::move(next);
            next = nullptr;
            a();
        }
        return done;
    }, 20000));
}
