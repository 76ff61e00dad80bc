// The in-game group download against a loopback content server, frames on a fake clock, the events
// observed through script callbacks.

#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/event_center.h"
#include "engine/asset_async.h"
#include "engine/engine.h"
#include "engine/time.h"
#include "resources/group_download.h"
#include "core/md5_hash.h"
#include "resources_fixture.h"
#include "script/class.h"
#include "script/lua_state.h"

using Framework::AssetsDownloadState;
using Framework::FileUtils;
using Framework::InGameUpdateEventType;
using Framework::InGameUpdateMgr;
using Framework::MD5Hash;

namespace {

// Serves the group manifest and the files; both can change between requests.
class ContentServer {
public:
    // The handlers run on the server's own threads while a test publishes from the main one, so
    // both sides take lock_ around the manifest, the files and the counter.
    ContentServer() {
        // Routes are matched on the path alone, so the query that ManifestUrl appends does not
        // matter here.
        server_.Get("/manifest/app/ingameupdate.manifest", [this](const httplib::Request&, httplib::Response& r) {
            std::lock_guard<std::mutex> guard(lock_);
            ++manifestHits_;
            r.set_content(manifest_, "application/json");
        });
        // The capture takes everything behind "/files/", subfolders included: "/files/ui/a.txt"
        // looks up "ui/a.txt". An unpublished path answers 404.
        server_.Get(R"(/files/(.+))", [this](const httplib::Request& q, httplib::Response& r) {
            std::lock_guard<std::mutex> guard(lock_);
            auto it = files_.find(q.matches[1]);
            if (it == files_.end()) {
                r.status = 404;
                return;
            }
            r.set_content(it->second, "application/octet-stream");
        });
        // One request per connection, so that stop() does not have to wait for idle connections.
        server_.set_keep_alive_max_count(1);
        // The system picks a free port, and binding before the thread starts means that Base() is
        // already valid when the constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::jthread([this] { server_.listen_after_bind(); });
    }
    ~ContentServer() {
        // stop() must come before join(), because listen_after_bind returns only once the server
        // is stopped. The explicit join matters too: lock_, manifest_ and files_ are declared
        // after thread_ and so would be destroyed before its own destructor joined it, while a
        // handler could still be using them.
        server_.stop();
        thread_.join();
    }

    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string ManifestUrl() const { return Base() + "/manifest/app/ingameupdate.manifest?p=1&c1=test"; }

    // Publishes the files and a manifest listing them (version "1.0.1").
    void Publish(const std::map<std::string, std::string>& files, const std::string& version = "1.0.1") {
        // Files and manifest change under one lock, so no request sees the new list with the old
        // contents in between.
        std::lock_guard<std::mutex> guard(lock_);
        files_ = files;
        std::string assets;
        for (const auto& [path, text] : files) {
            if (!assets.empty()) assets += ",";
            // "ui/a.txt" with the text "alpha" becomes an entry with that path, the MD5 of
            // "alpha", size 5 and ver 1. Nothing is escaped, so paths must not contain quotes or
            // backslashes.
            assets += "{\"path\":\"" + path + "\",\"md5\":\"" + MD5Hash::Get(text) + "\",\"size\":" +
                      std::to_string(text.size()) + ",\"ver\":1}";
        }
        // The backup address points at a path for which no route is registered, so a request there
        // gets 404 and only "/files" delivers content.
        manifest_ = "{\"version\":\"" + version + "\",\"packageUrl\":\"" + Base() + "/files\",\"packageUrl_backup\":\"" +
                    Base() + "/backup\",\"assets\":[" + assets + "]}";
    }
    // Replaces only the manifest text, which lets a test serve malformed ones.
    void SetManifest(const std::string& text) {
        std::lock_guard<std::mutex> guard(lock_);
        manifest_ = text;
    }
    int ManifestHits() {
        std::lock_guard<std::mutex> guard(lock_);
        return manifestHits_;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::jthread thread_;
    std::mutex lock_;
    std::string manifest_;
    std::map<std::string, std::string> files_;
    int manifestHits_ = 0;
};

// Runs one InGameUpdateMgr against the loopback server. A test calls the manager, pumps frames
// until an expected event shows up in the Lua table "events", and then checks files, records and
// log. The manager raises its events into script functions, so the tests see them in the form that
// game scripts receive.
class GroupDownloadTest : public ResourcesTest {
protected:
    void SetUp() override {
        ResourcesTest::SetUp();
        clock = std::make_shared<engine::FakeClock>();
        engine::Time::SetClock(clock);
        // The package version has to be in place before LoadLocalVersionCode reads it; later
        // checks expect "1.0.0" as the local version.
        SetPackageVersion("1.0.0");
        auto& vm = Framework::VersionMgr::Instance();
        ASSERT_TRUE(vm.LoadLocalVersionCode());
        vm.LoadLocalCacheVersionData();
        mgr = std::make_unique<InGameUpdateMgr>();
        // Every event is recorded by its script callback as "id:arg,arg".
        state.DoString(R"(
            events = {}
            function Record(...)
                local parts = {}
                for i = 1, select('#', ...) do parts[#parts + 1] = tostring(select(i, ...)) end
                events[#events + 1] = table.concat(parts, ",")
            end
            for id = 101, 107 do
                _G["On" .. id] = function(...) if id ~= 105 then Record(id, ...) else progress = (progress or 0) + 1 end end
            end
        )");
        // The script above must have run first, since it defines On101 to On107. Event 105 is only
        // counted in "progress" and not recorded: how often it fires depends on timing, and it
        // would make the exact event lists in the tests unstable.
        for (int id = 101; id <= 107; ++id)
            mgr->AddListener(static_cast<InGameUpdateEventType>(id), state.GetFunction("On" + std::to_string(id)));
    }
    void TearDown() override {
        // The manager goes first because it was given functions of the script state, which must
        // still be alive when they are released. The base fixture is torn down last.
        mgr.reset();
        state.Dispose();
        engine::PlatformServices::Shutdown();
        ResourcesTest::TearDown();
    }

    void Frame() {
        engine::PlatformServices::PollMainThread();
        // The clock and the tick advance by the same 1/30 s, so code that reads the time and code
        // that adds up deltas agree.
        clock->Advance(1.0 / 30);
        engine::Engine::Tick(1.0f / 30);
    }
    // Frames until the condition holds; the download and move threads get real time between frames.
    bool RunUntil(const std::function<bool()>& done, int maxFrames = 3000) {
        // The limit of 3000 frames is 100 s on the fake clock and at least 3 s of real time, so a
        // condition that never comes true fails the test instead of hanging it. The condition is
        // checked once more after the last frame.
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    std::vector<std::string> Events() {
        lua_State* L = state.L();
        // The global is pushed, copied into a vector and popped again, so the Lua stack stays
        // level however often a wait loop calls this.
        lua_getglobal(L, "events");
        auto v = script::Value<std::vector<std::string>>::Get(L, -1);
        lua_pop(L, 1);
        return v;
    }
    size_t EventCount() { return Events().size(); }
    std::string LastEvent() {
        auto e = Events();
        return e.empty() ? "" : e.back();
    }
    bool WaitForEvent(const std::string& prefix) {
        // Searches the whole history for an event that starts with the prefix, so one from an
        // earlier round satisfies it at once. To wait for a repeated event, compare LastEvent() or
        // EventCount() instead.
        return RunUntil([&] {
            for (const auto& e : Events())
                if (e.rfind(prefix, 0) == 0) return true;
            return false;
        });
    }
    void FetchManifest() {
        const size_t before = EventCount();
        mgr->RequestDownloadManifest(server.ManifestUrl());
        // Stops at whichever event comes next, not just at success, so a failed fetch is reported
        // by the check below without waiting for the frame limit.
        ASSERT_TRUE(RunUntil([&] { return EventCount() > before; }));
        ASSERT_EQ(LastEvent(), "101");
    }
    static std::string Local(const std::string& path) { return FileUtils::LocalResRootPath + path; }

    std::shared_ptr<engine::FakeClock> clock;
    ContentServer server;
    script::LuaState state;
    // Declared last and therefore destroyed before the script state and the server it works with.
    std::unique_ptr<InGameUpdateMgr> mgr;
};

TEST_F(GroupDownloadTest, GroupsDownloadInTurnAndAreRecordedWithoutTouchingTheVersion) {
    server.Publish({{"ui/a.txt", "alpha"}, {"ui/b.txt", "bravo!"}, {"maps/c.txt", "charlie"}});
    FetchManifest();
    EXPECT_EQ(mgr->GetAssetsDownloadState("g1", {"ui/a.txt", "ui/b.txt"}), AssetsDownloadState::DidNotDownloaded);

    ASSERT_TRUE(mgr->StartDownload("g1", {"ui/a.txt", "ui/b.txt"}));
    // The numbers are bytes done and bytes in total: "alpha" has 5 and "bravo!" 6, which makes 11.
    // The event arrives within StartDownload, as no frame has run yet.
    EXPECT_EQ(LastEvent(), "104,g1,0,11");
    // A second group while the first waits for the script's go is queued, not lost; a listed group is
    // refused.
    ASSERT_TRUE(mgr->StartDownload("g2", {"maps/c.txt"}));
    EXPECT_EQ(mgr->pendingCount(), 1u);
    // The key alone decides: g1 is refused although this file list differs from the first.
    EXPECT_FALSE(mgr->StartDownload("g1", {"ui/a.txt"}));
    EXPECT_TRUE(Logged(engine::LogType::Log, "分组 g1 已添加到下载队列！"));
    EXPECT_EQ(mgr->GetAssetsDownloadState("g1", {"ui/a.txt"}), AssetsDownloadState::Downloading);

    // Starts g1 only. When it finishes, g2 is taken from the queue and announced with its 7 bytes,
    // but it waits for a DoNext of its own.
    mgr->DoNext();
    ASSERT_TRUE(WaitForEvent("107,g1"));
    ASSERT_TRUE(WaitForEvent("104,g2,0,7"));
    mgr->DoNext();
    ASSERT_TRUE(WaitForEvent("107,g2"));
    EXPECT_EQ(Events(), (std::vector<std::string>{"101", "104,g1,0,11", "107,g1", "104,g2,0,7", "107,g2"}));

    EXPECT_EQ(Read(Local("ui/a.txt")), "alpha");
    EXPECT_EQ(Read(Local("maps/c.txt")), "charlie");
    // The second temporary folder is gone once the groups have been moved into place.
    EXPECT_FALSE(Exists(FileUtils::LocalTempResRootPath2));
    EXPECT_TRUE(mgr->downloadingGroupList().empty());
    EXPECT_EQ(mgr->GetAssetsDownloadState("g1", {"ui/a.txt", "ui/b.txt"}), AssetsDownloadState::Latest);
    auto& vm = Framework::VersionMgr::Instance();
    EXPECT_TRUE(vm.IsLocalCacheFile("ui/b.txt"));
    // The group manifest's version is not the client's: the local version stays.
    EXPECT_EQ(vm.localVersion(), "1.0.0");
    EXPECT_NE(Read(LocalVersionFile()).find("1.0.0"), std::string::npos);
    EXPECT_NE(Read(Framework::LocalDownloadManifestData::kLocalDownloadManifestDataFilePath()).find("maps/c.txt"),
              std::string::npos);

    // A changed file is fetched again and its record takes the new md5.
    server.Publish({{"ui/a.txt", "alpha 2"}, {"ui/b.txt", "bravo!"}, {"maps/c.txt", "charlie"}}, "1.0.2");
    FetchManifest();
    // One changed file is enough: the MD5 of ui/a.txt differs from its record while ui/b.txt still
    // matches. The new manifest has to be fetched first, as publishing alone changes nothing on
    // the client.
    EXPECT_EQ(mgr->GetAssetsDownloadState("g1", {"ui/a.txt", "ui/b.txt"}), AssetsDownloadState::HasNewUpdate);
    ASSERT_TRUE(mgr->StartDownload("g1", {"ui/a.txt", "ui/b.txt"}));
    mgr->DoNext();
    // WaitForEvent would return at once here, because "107,g1" is already in the history from the
    // first round. The last event at this point is the new 104, so LastEvent() tells the rounds
    // apart.
    ASSERT_TRUE(RunUntil([&] { return LastEvent() == "107,g1"; }));
    EXPECT_EQ(Read(Local("ui/a.txt")), "alpha 2");
    EXPECT_EQ(mgr->GetAssetsDownloadState("g1", {"ui/a.txt", "ui/b.txt"}), AssetsDownloadState::Latest);
    EXPECT_EQ(mgr->localManifestData().GetLocalFileInfo("ui/a.txt")->md5, MD5Hash::Get("alpha 2"));

    // The next start, as a launch loads the version state: the fetched files and their names stay.
    vm.ResetForTests();
    ASSERT_TRUE(vm.LoadLocalVersionCode());
    vm.LoadLocalCacheVersionData();
    EXPECT_EQ(vm.localVersion(), "1.0.0");
    for (const char* file : {"ui/a.txt", "ui/b.txt", "maps/c.txt"}) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(Exists(Local(file)));
        EXPECT_TRUE(vm.IsLocalCacheFile(file));
    }
    // A fresh object shows that the record comes from its file and not from the manager's memory.
    Framework::LocalDownloadManifestData record;
    record.Init();
    record.Load();
    EXPECT_TRUE(record.IsLocal("maps/c.txt"));
}

TEST_F(GroupDownloadTest, ManifestFailuresRetryTheSameAddress) {
    struct Case {
        const char* manifest;
        const char* logged;
    };
    // The first manifest is valid JSON but has no version and no assets, and gets an error of its
    // own. The other two share the parse error: a path that leaves the root is rejected while the
    // manifest is read, before a download could use it.
    const std::vector<Case> cases = {
        {R"({"version":"","assets":[]})", "ingameupdate.manifest文件为空！"},
        {"not json", "parse ingameupdate.manifest exception:"},
        {R"({"version":"1","assets":[{"path":"../escape","md5":"x","size":1,"ver":1}]})",
         "parse ingameupdate.manifest exception:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest);
        server.SetManifest(c.manifest);
        const int hits = server.ManifestHits();
        const size_t first = EventCount();
        mgr->RequestDownloadManifest(server.ManifestUrl());
        ASSERT_TRUE(RunUntil([&] { return EventCount() > first; }));
        EXPECT_EQ(LastEvent(), "102");
        // Exactly one request, so the manager does not retry by itself; the second request comes
        // from DoNext.
        EXPECT_EQ(server.ManifestHits(), hits + 1);
        EXPECT_TRUE(Logged(engine::LogType::Error, c.logged));
        const size_t before = EventCount();
        mgr->DoNext();  // fetches the same address again
        ASSERT_TRUE(RunUntil([&] { return EventCount() > before; }));
        EXPECT_EQ(server.ManifestHits(), hits + 2);
        EXPECT_EQ(LastEvent(), "102");
    }
}

TEST_F(GroupDownloadTest, GroupsThatEndWithoutADownloadLeaveTheList) {
    server.Publish({{"ui/a.txt", "alpha"}});
    FetchManifest();
    // No file of the group is listed remotely: nothing to fetch, and the key is free again.
    ASSERT_TRUE(mgr->StartDownload("ghost", {"ui/missing.txt"}));
    EXPECT_TRUE(Logged(engine::LogType::Error, "_remoteManifestData doesn't contains file: ui/missing.txt"));
    EXPECT_TRUE(mgr->downloadingGroupList().empty());
    // StartDownload returns true even when it finds nothing to fetch. The second call succeeds
    // with the same key only because the first has already left the list, without a frame in
    // between. Neither raises an event, so the manifest's 101 remains the only one.
    EXPECT_TRUE(mgr->StartDownload("ghost", {"ui/missing.txt"}));
    EXPECT_EQ(Events(), std::vector<std::string>{"101"});
}

TEST_F(GroupDownloadTest, AFailedMoveIsReportedWithARetry) {
    server.Publish({{"ui/a.txt", "alpha"}});
    FetchManifest();
    // A file where the group's folder must go makes the move fail.
    Write(Local("ui"), "in the way");
    ASSERT_TRUE(mgr->StartDownload("g", {"ui/a.txt"}));
    mgr->DoNext();
    ASSERT_TRUE(WaitForEvent("106"));
    // The first argument of the event is empty and the second is the error number. The file is
    // named in the log alone.
    EXPECT_EQ(LastEvent(), "106,," + std::to_string(static_cast<int>(Framework::DownloadError::Unknown)));
    EXPECT_TRUE(Logged(engine::LogType::Error, "failed at ui/a.txt"));
    // A group whose move failed keeps its place in the list, and this is what lets DoNext retry
    // it.
    EXPECT_EQ(mgr->GetAssetsDownloadState("g", {"ui/a.txt"}), AssetsDownloadState::Downloading);

    // With the blocking file gone, the folder "ui" can be created and the retry gets through.
    std::filesystem::remove(Local("ui"));
    mgr->DoNext();
    ASSERT_TRUE(WaitForEvent("107,g"));
    EXPECT_EQ(Read(Local("ui/a.txt")), "alpha");
    EXPECT_TRUE(mgr->downloadingGroupList().empty());
}

TEST_F(GroupDownloadTest, ARetryWhileTheMoveRunsIsIgnored) {
    server.Publish({{"ui/a.txt", "alpha"}});
    FetchManifest();
    Write(Local("ui"), "in the way");
    ASSERT_TRUE(mgr->StartDownload("g", {"ui/a.txt"}));
    mgr->DoNext();
    ASSERT_TRUE(WaitForEvent("106"));
    // Remembers where the failed attempt ends, so that only events raised by the retry are
    // compared below.
    const size_t failures = EventCount();

    // A double tap on the retry button: one move, which succeeds and keeps the file it moved.
    std::filesystem::remove(Local("ui"));
    mgr->DoNext();
    // No frame runs between the two calls, so the second arrives before the test has seen any
    // result of the first. A second move would find its source already moved away and report a
    // failure after the success.
    mgr->DoNext();
    ASSERT_TRUE(WaitForEvent("107,g"));
    // Thirty more frames, one second on the fake clock, give a stray second result the chance to
    // appear before the events are compared.
    for (int i = 0; i < 30; ++i) Frame();
    auto events = Events();
    EXPECT_EQ(std::vector<std::string>(events.begin() + static_cast<long>(failures), events.end()),
              std::vector<std::string>{"107,g"});
    EXPECT_EQ(Read(Local("ui/a.txt")), "alpha");
    EXPECT_TRUE(Framework::VersionMgr::Instance().IsLocalCacheFile("ui/a.txt"));
    EXPECT_TRUE(mgr->downloadingGroupList().empty());
}

TEST_F(GroupDownloadTest, AMoveWithoutItsDownloadedFileKeepsTheLocalCopy) {
    Write(Local("ui/a.txt"), "local copy");
    Framework::LocalDownloadManifestData record;
    record.Init();
    Framework::DownloadFileTransferInfo file;
    file.path = "ui/a.txt";
    // Drives the mover directly, without a server or manager. Nothing was downloaded for this
    // path, so the move has no source file.
    Framework::MoveFileThread move({file}, record);
    std::optional<Framework::MoveFileThread::Result> result;
    // The callback writes result without a lock, which requires it to run on the test's own thread
    // during a frame.
    ASSERT_TRUE(move.StartMoveFile([&](const Framework::MoveFileThread::Result& r) { result = r; }));
    EXPECT_FALSE(move.StartMoveFile(nullptr));  // one move at a time
    ASSERT_TRUE(RunUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->file, "ui/a.txt");
    EXPECT_NE(result->error.find("missing"), std::string::npos);
    // The local copy survives because the missing source is noticed before the old file is given
    // up, and a failed move leaves no entry in the record.
    EXPECT_EQ(Read(Local("ui/a.txt")), "local copy");
    EXPECT_FALSE(record.IsLocal("ui/a.txt"));
}

}  // namespace
