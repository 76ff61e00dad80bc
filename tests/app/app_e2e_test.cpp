// The client executable on the built demo package: a bounded run, its start-up log lines, the 32-bit
// pair, and a package whose bootstrap bundle is missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/java_bridge.h"

namespace fs = std::filesystem;

namespace {

fs::path BuildDir() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path(); }

struct ClientRun {
    int status = -1;
    std::string log;
};

// Runs selvane and waits at most two minutes; a client still running then is killed and fails.
ClientRun RunClient(const fs::path& packageDir, const fs::path& dataDir, std::vector<std::string> extra) {
    std::vector<std::string> args = {(BuildDir() / "app" / "selvane").string(), "--package", packageDir.string(),
                                     "--data", dataDir.string(), "--frames", "600"};
    args.insert(args.end(), extra.begin(), extra.end());
    ClientRun run;
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "selvane did not finish in time";
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(dataDir / "selvane.log");
    run.log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

class AppE2E : public ::testing::Test {
protected:
    void SetUp() override {
        package = BuildDir() / "demo" / "package";
        if (!fs::exists(BuildDir() / "app" / "selvane") || !fs::is_directory(package))
            FAIL() << "build the selvane and demo_package targets first";
        std::string pattern = (fs::temp_directory_path() / "selvane-e2e-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    static void ExpectInOrder(const std::string& log, const std::vector<std::string>& lines) {
        size_t at = 0;
        for (const auto& line : lines) {
            size_t found = log.find(line, at);
            EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n--- log ---\n" << log;
            if (found != std::string::npos) at = found + line.size();
        }
    }
    fs::path package, root;
};

TEST_F(AppE2E, DemoBootsRunsAndQuitsCleanly) {
    ClientRun run = RunClient(package, root / "data", {});
    EXPECT_EQ(run.status, 0);
    ExpectInOrder(run.log, {"SelvaneStarter Start", "Start App", "SelvaneStarter Start",
                            "ResourceCache.Instance.resLoadMode=AssetBundle", "ResourceCache.Instance.isLuaBundle=True",
                            "SelvaneStarter OnRuntimeBundleLoaded:resPath=luascripts/64/runtime,isSuccess=True",
                            "SelvaneStarter OnBootstrapBundleLoaded:resPath=luascripts/64/bootstrap,isSuccess=True",
                            "SelvaneStarter StartLua", "==== Selvane demo ====", "DemoComponent Awake",
                            "DemoComponent OnEnable", "demo run 1", "pb round trip: text=hello count=1",
                            "demo done, quitting", "DemoComponent OnDestroy", "OnApplicationQuit"});
    if (engine::JavaBridge::Available()) {
        EXPECT_NE(run.log.find("Java says pong:demo"), std::string::npos) << run.log;
    }

    // The preferences saved at quit carry over to the next run.
    ClientRun second = RunClient(package, root / "data", {"--32bit"});
    EXPECT_EQ(second.status, 0);
    ExpectInOrder(second.log, {"OnRuntimeBundleLoaded:resPath=luascripts/32/runtime,isSuccess=True", "demo run 2"});
}

TEST_F(AppE2E, MissingBootstrapBundleFailsTheStartUp) {
    const fs::path broken = root / "package";
    fs::copy(package, broken, fs::copy_options::recursive);
    fs::remove(broken / "assets" / "Android" / "luascripts" / "64" / "bootstrap.data");
    ClientRun run = RunClient(broken, root / "data", {"--frames", "60"});
    EXPECT_EQ(run.status, 1);
    ExpectInOrder(run.log, {"OnBootstrapBundleLoaded:resPath=luascripts/64/bootstrap,isSuccess=False",
                            "start-up failed at loading the script bundle luascripts/64/bootstrap"});
    EXPECT_EQ(run.log.find("SelvaneStarter StartLua"), std::string::npos);
}

}  // namespace
