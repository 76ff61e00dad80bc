// A throw-away package and data folder, the engine and the framework's singletons reset around each
// test, the console captured, and bounded frame stepping.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/clogger.h"
#include "core/game_const_parser.h"
#include "boot/lua_res_loader.h"
#include "core/memory_warning.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "resources/file_utils.h"
#include "resources/resource_cache.h"
#include "resources/version_mgr.h"
#include "tools/bundle_builder.h"

// Gives each test its own temporary folder and a fresh set of process-wide singletons, because
// state held in statics would otherwise carry over from one test to the next. SetUp makes the
// folders and hands over to Restart, which resets the engine, points it at them, connects the
// console hook and resets the framework. Log messages gather in console, which Logged and
// CountLogged search. Tests write scripts or bundles below root and step the engine with TickUntil
// or Frames.
class BootTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "selvane-boot-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so pattern has to be a writable string and
        // holds the real folder name afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        data = root + "/data";
        package = root + "/package";
        std::filesystem::create_directories(data);
        std::filesystem::create_directories(package);
        Restart();
    }

    // Everything back to a fresh process over the same folders (for table-driven cases).
    void Restart() {
        // The reset has to precede the setters below, so that the paths and the platform apply to
        // the fresh engine.
        engine::ResetForTests();
        Framework::CLogger::ResetForTests();
        console.clear();
        engine::Application::SetPersistentDataPath(data);
        engine::Application::SetDataPath(package);
        engine::Application::SetPlatformName("Android");
        engine::Application::Set64Bit(true);
        // The lambda keeps a bare this, so it may be called only while the fixture is alive.
        hook = engine::Application::logMessageReceived().Connect(
            [this](const std::string& message, const std::string&, engine::LogType) { console.push_back(message); });
        ResetFramework();
    }

    void TearDown() override {
        engine::ResetForTests();
        ResetFramework();
        // With an error_code a failed deletion is reported in ec rather than thrown, so a leftover
        // file cannot fail the test.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    static void ResetFramework() {
        Framework::ResourceCache::Instance().ResetForTests();
        Framework::ResourceLoadModeParser::Pairs().clear();
        Framework::VersionMgr::Instance().ResetForTests();
        Framework::LuaFileUtils::ResetForTests();
        Framework::MemoryWarning::RemoveListener();
        Framework::FileUtils::RemoteResRootPath.clear();
        Framework::FileUtils::SetResourceLoadMode(Framework::ResourceLoadMode::Direct);
        Framework::GameConstParser::Instance().ResetForTests();
    }

    static void Write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Binary mode writes the text byte for byte, with no line-end conversion.
        std::ofstream(path, std::ios::binary) << text;
    }

    static std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

    // A script bundle of (asset name, source) pairs.
    static tools::BundleDesc ScriptBundle(const std::string& file,
                                          const std::vector<std::pair<std::string, std::string>>& scripts) {
        tools::BundleDesc desc{file, {}, {}};
        for (const auto& [name, source] : scripts) desc.assets.push_back({name, "TextAsset", Bytes(source), nlohmann::json::object()});
        return desc;
    }

    // Writes a bundle into the package folder of the current platform ("assets/Android/luascripts/...").
    void WritePackageBundle(const tools::BundleDesc& desc) {
        const auto bytes = tools::BuildBundle(desc);
        // A desc.name of "luascripts/logic.data" ends up in
        // package/assets/Android/luascripts/logic.data, so the name may hold folders, which the
        // next line creates.
        const std::string path = package + "/assets/" + engine::Application::platformName() + "/" + desc.name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }

    bool Logged(const std::string& part) const {
        for (const auto& m : console)
            if (m.find(part) != std::string::npos) return true;
        return false;
    }
    // Counts messages, not occurrences: a message holding the part twice adds one.
    int CountLogged(const std::string& part) const {
        int n = 0;
        for (const auto& m : console)
            if (m.find(part) != std::string::npos) ++n;
        return n;
    }

    // Frames until the condition holds; false when it never did within the bound (bundle files load on
    // worker threads, so each frame also gives them a moment).
    static bool TickUntil(const std::function<bool()>& done, int maxFrames = 3000) {
        // The condition is tested before each tick, so one that already holds costs no frame, and
        // once more after the loop, so the last frame counts too.
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            engine::Engine::Tick(1.0f / 36.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    // Unlike TickUntil this never sleeps, so it gives worker threads no extra time.
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) engine::Engine::Tick(1.0f / 36.0f);
    }

    std::string root, data, package;
    std::vector<std::string> console;
    engine::ConnectionId hook = 0;
};
