// The client executable on the built demo package: a bounded run, its start-up log lines, the 32-bit
// pair, and a package whose bootstrap bundle is missing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client_run.h"
#include "engine/java_bridge.h"

namespace fs = std::filesystem;

namespace {

using client_run::BuildDir;
using client_run::ClientRun;
using client_run::ExpectInOrder;

// Launches the built client as a child process on a package folder and judges it from outside, by
// its exit status and the text of its log. The fixture gives each test a fresh temporary root with
// the data folder inside, so two runs in one test share saved preferences while separate tests do
// not. RunClient passes a bound of 600 frames ahead of the extra options, so a --frames among
// those wins.
ClientRun RunClient(const fs::path& packageDir, const fs::path& dataDir, const std::vector<std::string>& extra) {
    return client_run::RunClient(packageDir, dataDir, 600, extra);
}

class AppE2E : public ::testing::Test {
protected:
    void SetUp() override {
        package = BuildDir() / "demo" / "package";
        // A fatal failure in SetUp makes gtest skip the test body, so a missing build shows as
        // this message and not as a failed launch.
        if (!fs::exists(BuildDir() / "app" / "selvane") || !fs::is_directory(package))
            FAIL() << "build the selvane and demo_package targets first";
        std::string pattern = (fs::temp_directory_path() / "selvane-e2e-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the pattern holds the real folder name
        // only after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path package, root;
};

TEST_F(AppE2E, DemoBootsRunsAndQuitsCleanly) {
    ClientRun run = RunClient(package, root / "data", {});
    EXPECT_EQ(run.status, 0);
    // The search resumes after each match, so the repeated entry demands another "SelvaneStarter
    // Start" after "Start App".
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
    // The test damages a copy, because the built package is shared with the other tests.
    fs::copy(package, broken, fs::copy_options::recursive);
    fs::remove(broken / "assets" / "Android" / "luascripts" / "64" / "bootstrap.data");
    ClientRun run = RunClient(broken, root / "data", {"--frames", "60"});
    EXPECT_EQ(run.status, 1);
    ExpectInOrder(run.log, {"OnBootstrapBundleLoaded:resPath=luascripts/64/bootstrap,isSuccess=False",
                            "start-up failed at loading the script bundle luascripts/64/bootstrap"});
    EXPECT_EQ(run.log.find("SelvaneStarter StartLua"), std::string::npos);
}

}  // namespace
