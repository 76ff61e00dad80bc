// Shared fixture of the resource tests: a fresh engine, a temporary folder as both the persistent data
// path and the package path, and a fresh layout and version state.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/clogger.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "resources/file_utils.h"
#include "resources/version_mgr.h"

// Points the resource code at a private folder and records what it logs, so that one test cannot
// see another's files or settings. SetUp resets the engine and logger, makes the folder, hands its
// two subfolders to Application and then initialises FileUtils and VersionMgr. Log messages arrive
// through the hook connection and collect in console, which Logged searches. TearDown puts the
// static settings back and deletes the folder. Tests lay out their files with Write and
// SetPackageVersion and look at results with Read and Exists.
class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::ResetForTests();
        Framework::CLogger::ResetForTests();
        std::string pattern = (std::filesystem::temp_directory_path() / "selvane-res-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, which is why pattern is a mutable
        // string. On failure root stays empty, so TearDown, which gtest still runs, has no folder
        // to delete.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        persistent = root + "/persistent";
        package = root + "/package";
        std::filesystem::create_directories(persistent);
        std::filesystem::create_directories(package);
        // These are set before FileUtils::Init below, so Init cannot see the paths of an earlier
        // test.
        engine::Application::SetPersistentDataPath(persistent);
        engine::Application::SetDataPath(package);
        engine::Application::SetPlatformName("Android");
        // Connected before Init so that messages logged during the rest of SetUp are kept too. The
        // second string is dropped.
        hook = engine::Application::logMessageReceived().Connect(
            [this](const std::string& message, const std::string&, engine::LogType type) {
                console.push_back({message, type});
            });
        Framework::FileUtils::RemoteResRootPath.clear();
        Framework::FileUtils::Instance().Init();
        Framework::FileUtils::SetResourceLoadMode(Framework::ResourceLoadMode::Direct);
        Framework::VersionMgr::Instance().ResetForTests();
    }

    void TearDown() override {
        Framework::VersionMgr::Instance().ResetForTests();
        Framework::FileUtils::SetResourceLoadMode(Framework::ResourceLoadMode::Direct);
        Framework::FileUtils::RemoteResRootPath.clear();
        engine::ResetForTests();
        std::error_code ec;
        // The error_code overload does not throw, so a failed clean-up does not fail the test.
        std::filesystem::remove_all(root, ec);
    }

    static void Write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // An existing file is replaced. The temporary stream closes at the end of this statement,
        // so the text can be read back as soon as Write returns.
        std::ofstream(path, std::ios::binary) << text;
    }
    // A missing file reads as an empty string, just like an empty one; Exists tells them apart.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

    // The package's built-in version text.
    void SetPackageVersion(const std::string& version) {
        Write(package + "/Resources/version.txt", "{\"version\":\"" + version + "\"}");
    }
    static std::string LocalRoot() { return Framework::FileUtils::LocalResRootPath; }
    // No separator is added here, so LocalResRootPath has to end with one.
    static std::string LocalVersionFile() { return LocalRoot() + "version"; }
    static std::string LocalCacheFile() {
        return LocalRoot() + Framework::HotUpdateDefs::kLocalCacheVersionDataFile;
    }

    bool Logged(engine::LogType type, const std::string& part) const {
        for (const auto& m : console)
            if (m.type == type && m.message.find(part) != std::string::npos) return true;
        return false;
    }

    struct Message {
        std::string message;
        engine::LogType type;
    };
    std::string root, persistent, package;
    std::vector<Message> console;
    engine::ConnectionId hook = 0;
};
