// Shared fixture of the hot-update tests: the resource fixture's folders, a content server over a
// "site" folder on loopback, and a bounded frame pump.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <sys/mount.h>

#include "core/clogger.h"
#include "core/file_log_recorder.h"
#include "core/event_center.h"
#include "engine/asset_async.h"
#include "engine/engine.h"
#include "resources/download_mgr.h"
#include "resources/hot_update_mgr.h"
#include "core/md5_hash.h"
#include "resources_fixture.h"
#include "tools/content-server/content_server.h"
#include "tools/patch-set-builder/patch_set_builder.h"

class UpdateTest : public ResourcesTest {
protected:
    void SetUp() override {
        ResourcesTest::SetUp();
        // The download worker and the extraction thread log while the main thread does: the recorder's
        // lock is on, as the client's CLogger::Init turns it on.
        Framework::CLogger::generalRecorder().setSupportMTR(true);
        Framework::EventCenter::Cleanup();
        site = root + "/site";
        std::filesystem::create_directories(site);
        server = std::make_unique<selvane::tools::ContentServer>(site);
    }

    void TearDown() override {
        Framework::GameUpdateMgr::Instance().Dispose();
        server.reset();
        Framework::EventCenter::Cleanup();
        for (const auto& m : mounts) ::umount2(m.c_str(), MNT_DETACH);
        ResourcesTest::TearDown();
    }

    // Frames of 1/30 s game time (with a short real pause for the worker threads) until `done`, bounded
    // generously.
    static bool RunUntil(const std::function<bool()>& done, int maxFrames = 6000) {
        for (int i = 0; i < maxFrames && !done(); ++i) {
            engine::PlatformServices::PollMainThread();
            engine::Engine::Tick(1.0f / 30);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }

    // Real-time wait without frames, bounded generously.
    static bool WaitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    }

    // A file of `size` bytes with a position-dependent pattern, written under the site folder.
    Framework::DownloadFileInfo Publish(const std::string& path, size_t size, int ver = 1, char salt = 'a') {
        std::string body(size, '\0');
        for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>(salt + (i * 7 + i / 251) % 23);
        Write(site + "/" + path, body);
        Framework::DownloadFileInfo info;
        info.path = path;
        info.md5 = Framework::MD5Hash::Get(body);
        info.size = static_cast<int32_t>(size);
        info.ver = ver;
        return info;
    }

    // Builder options publishing the package folder `newDir` as `version` of the app "demo" on the site.
    selvane::tools::PatchSetOptions PatchSet(const std::string& newDir, const std::string& version) const {
        selvane::tools::PatchSetOptions o;
        o.newDir = newDir;
        o.outDir = site;
        o.version = version;
        o.domain = server->Url("");
        o.appCode = "demo";
        return o;
    }

    // A small tmpfs over `dir`, or false where mounting is not allowed.
    bool MountTiny(const std::string& dir, const std::string& size) {
        std::filesystem::create_directories(dir);
        if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) return false;
        mounts.push_back(dir);
        return true;
    }

    std::string site;
    std::unique_ptr<selvane::tools::ContentServer> server;
    std::vector<std::string> mounts;
};
