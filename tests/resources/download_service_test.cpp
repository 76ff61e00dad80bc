// The resumable download service against the content server on loopback.
#include "resources/download_mgr.h"

#include <gtest/gtest.h>

#include <map>

#include "core/scheduler.h"
#include "update_fixture.h"

using namespace Framework;
using Behaviour = selvane::tools::ContentServer::Behaviour;

// Fixture whose tests drive the manager in a fixed order: StartContinueTransfer prepares the
// records and totals, AsyncDownloadList queues paths with a handler, StartService begins the
// worker, and frames have to run before the handler sees a result. The server, its site folder and
// the frame helpers come from UpdateTest.
class DownloadServiceTest : public UpdateTest {
protected:
    std::string Temp() const { return FileUtils::LocalTempResRootPath; }
    std::string InfoFile() const { return Temp() + HotUpdateDefs::kBreakpointTransferInfoFile; }

    // Each manager gets the same folder and record file, so a second call plays the part of a
    // restarted process: only what is on disk carries over. In mgr = NewMgr() the new manager is
    // constructed before the old one is destroyed.
    std::unique_ptr<DownloadMgr> NewMgr() {
        return std::make_unique<DownloadMgr>(Temp(), HotUpdateDefs::kBreakpointTransferInfoFile);
    }

    // Starts the service on the list and runs frames until every path has a result (or one failed).
    std::map<std::string, DownloadTaskPtr> Download(DownloadMgr& mgr, const std::vector<std::string>& list) {
        // Results are keyed by path, so the list must hold distinct paths: a path given twice
        // would yield one entry against a list size of two, and the wait would run out.
        std::map<std::string, DownloadTaskPtr> results;
        bool failed = false;
        mgr.StartService();
        // The handler refers to locals of this call, so it must not run after the return. Queued
        // work can outlive StopService, which is why tests build a new manager before downloading
        // again.
        mgr.AsyncDownloadList(list, server->Url("/"), Temp(), [&](const DownloadTaskPtr& t) {
            results[t->file] = t;
            if (t->status != DownloadStatus::Complete) failed = true;
        });
        // The wait ends at the first failure, so the map may lack later paths; check count()
        // before indexing, since operator[] would insert an empty pointer. EXPECT is used because
        // ASSERT cannot return from a non-void function, and the service still gets stopped.
        EXPECT_TRUE(RunUntil([&] { return failed || results.size() == list.size(); }));
        mgr.StopService();
        return results;
    }

    // Gives the Range values the server recorded for one path, in request order. The path is the
    // server's form with a leading slash, unlike the paths in the download lists.
    std::vector<std::string> RangesOf(const std::string& path) const {
        std::vector<std::string> out;
        for (const auto& r : server->requests())
            if (r.path == path) out.push_back(r.range);
        return out;
    }
};

TEST_F(DownloadServiceTest, CutTransferResumesFromTheBytesOnDisk) {
    const auto a = Publish("p/a.bin", 300000);
    const auto b = Publish("p/b.bin", 5000);
    // Only one answer is cut, so the later run gets the remainder unhindered.
    server->Set("/p/a.bin", Behaviour{.cutAfterBytes = 150000, .times = 1});

    auto mgr = NewMgr();
    ASSERT_EQ(mgr->StartContinueTransfer({a, b}), (std::vector<std::string>{"p/a.bin", "p/b.bin"}));
    EXPECT_EQ(mgr->TotalBytesToReceive(), 305000);
    auto first = Download(*mgr, {"p/a.bin", "p/b.bin"});
    ASSERT_TRUE(first.count("p/a.bin"));
    EXPECT_EQ(first["p/a.bin"]->status, DownloadStatus::Fail);
    EXPECT_EQ(first["p/a.bin"]->errorCode, DownloadError::NetworkDisconnect);
    // The length is measured, not assumed to be 150000, because bytes the server sent before the
    // cut need not all have reached the file.
    const int64_t onDisk = FileUtils::GetFileLength(Temp() + "p/a.bin");
    EXPECT_GT(onDisk, 0);
    EXPECT_LE(onDisk, 150000);
    // Equality also shows that nothing of b.bin was counted: the failure of a.bin ended the run
    // before it.
    EXPECT_EQ(mgr->TotalReceivedBytes(), onDisk);
    EXPECT_NE(Read(InfoFile()).find("\"receivedSize\":" + std::to_string(onDisk)), std::string::npos);

    // A later run (a new service, as after a restart) resumes from the recorded bytes.
    mgr = NewMgr();
    ASSERT_EQ(mgr->StartContinueTransfer({a, b}), (std::vector<std::string>{"p/a.bin", "p/b.bin"}));
    EXPECT_EQ(mgr->TotalReceivedBytes(), onDisk);
    auto second = Download(*mgr, {"p/a.bin", "p/b.bin"});
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second["p/a.bin"]->status, DownloadStatus::Complete);
    EXPECT_EQ(second["p/b.bin"]->status, DownloadStatus::Complete);
    // The end of the expected range is the file size, not the last byte's index: 300000 bytes give
    // 0-300000 at first, then the measured length to 300000.
    EXPECT_EQ(RangesOf("/p/a.bin"), (std::vector<std::string>{"bytes=0-300000", "bytes=" + std::to_string(onDisk) + "-300000"}));
    EXPECT_EQ(Read(Temp() + "p/a.bin"), Read(site + "/p/a.bin"));
    EXPECT_EQ(mgr->TotalReceivedBytes(), mgr->TotalBytesToReceive());
}

TEST_F(DownloadServiceTest, BytesOfAFirstAttemptCutByTheProcessEndAreKept) {
    const auto a = Publish("a.bin", 8000);
    auto mgr = NewMgr();
    // Only the preparation runs here; the service is not started, so no request goes out and the
    // single range expected below belongs to the second manager.
    mgr->StartContinueTransfer({a});
    // The record is on disk before the first byte arrives...
    ASSERT_TRUE(Exists(InfoFile()));
    EXPECT_NE(Read(InfoFile()).find("\"path\":\"a.bin\""), std::string::npos);
    // ...so the bytes written before the process ended, and never recorded, are kept by the next run.
    Write(Temp() + "a.bin", Read(site + "/a.bin").substr(0, 3000));
    mgr = NewMgr();
    EXPECT_EQ(mgr->StartContinueTransfer({a}), std::vector<std::string>{"a.bin"});
    // The count comes from the file's length, as no progress was ever saved for these 3000 bytes.
    EXPECT_EQ(mgr->TotalReceivedBytes(), 3000);
    auto result = Download(*mgr, {"a.bin"});
    EXPECT_EQ(result["a.bin"]->status, DownloadStatus::Complete);
    EXPECT_EQ(RangesOf("/a.bin"), std::vector<std::string>{"bytes=3000-8000"});
    EXPECT_EQ(Read(Temp() + "a.bin"), Read(site + "/a.bin"));
    // Each save replaced the record whole: no temporary beside it is left.
    for (const auto& e : std::filesystem::directory_iterator(Temp()))
        EXPECT_FALSE(e.path().filename().string().starts_with(HotUpdateDefs::kBreakpointTransferInfoFile + "."))
            << e.path();
}

TEST_F(DownloadServiceTest, RangeAnsweredWithTheWholeFileStartsOverFromZero) {
    const auto a = Publish("a.bin", 200000);
    server->Set("/a.bin", Behaviour{.cutAfterBytes = 70000, .times = 1});
    auto mgr = NewMgr();
    mgr->StartContinueTransfer({a});
    Download(*mgr, {"a.bin"});
    // Without some bytes on disk the next request would start at zero anyway and the case below
    // would prove nothing.
    ASSERT_GT(FileUtils::GetFileLength(Temp() + "a.bin"), 0);

    // The server now sends all 200000 bytes even when asked for a later part. Appending them to
    // the partial file would make it too long, which the content comparison below would catch.
    server->Set("/a.bin", Behaviour{.ignoreRange = true});
    mgr = NewMgr();
    mgr->StartContinueTransfer({a});
    auto result = Download(*mgr, {"a.bin"});
    EXPECT_EQ(result["a.bin"]->status, DownloadStatus::Complete);
    EXPECT_EQ(Read(Temp() + "a.bin"), Read(site + "/a.bin"));
}

TEST_F(DownloadServiceTest, FailuresAreReportedWithTheirCodes) {
    struct Row {
        const char* name;
        Behaviour behaviour;
        bool refused;  // no server at the address
        bool wrongMd5;
        DownloadError code;
        bool localBase = false;  // the base address is the site folder as a file:// URL
    };
    const Row rows[] = {
        {"404", Behaviour{.failStatus = 404}, false, false, DownloadError::NotFound},
        {"403", Behaviour{.failStatus = 403}, false, false, DownloadError::ServerMaintenance},
        {"500", Behaviour{.failStatus = 500}, false, false, DownloadError::Unknown},
        // An answer that is neither the file nor the range asked for is not file data.
        {"204", Behaviour{.failStatus = 204}, false, false, DownloadError::Unknown},
        {"refused", Behaviour{}, true, false, DownloadError::ServerMaintenance},
        {"body cut", Behaviour{.cutAfterBytes = 100}, false, false, DownloadError::NetworkDisconnect},
        // An MD5 mismatch on a task's first attempt carries no code of its own.
        {"md5", Behaviour{}, false, true, DownloadError::None},
        // Only HTTP(S) is opened: a local file is never read as a patch file.
        {"file://", Behaviour{}, false, false, DownloadError::Unknown, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Server behaviour, records and partial files of the previous row must go, or the "body
        // cut" row's leftovers could be resumed by the next one. The error_code overload keeps a
        // failed removal from throwing.
        server->Clear();
        auto info = Publish("f.bin", 4000);
        // Changed only after publishing, so the file arrives whole and just the comparison with
        // the listed digest fails.
        if (row.wrongMd5) info.md5 = std::string(32, '0');
        server->Set("/f.bin", row.behaviour);
        std::error_code ec;
        std::filesystem::remove_all(Temp(), ec);
        auto mgr = NewMgr();
        mgr->StartContinueTransfer({info});
        std::string base = server->Url("/");
        if (row.refused) {
            // A short-lived server supplies an address where nothing listens once the block ends;
            // base keeps the text.
            selvane::tools::ContentServer closed(site);
            base = closed.Url("/");
        }  // the port is closed again here
        // The file does exist under this address, so the failure cannot come from a missing file.
        if (row.localBase) base = "file://" + site + "/";
        DownloadTaskPtr result;
        mgr->StartService();
        // Queued directly because Download() always uses the live server's address.
        mgr->AsyncDownloadList({"f.bin"}, base, Temp(), [&](const DownloadTaskPtr& t) { result = t; });
        ASSERT_TRUE(RunUntil([&] { return result != nullptr; }));
        mgr->StopService();
        EXPECT_EQ(result->status, DownloadStatus::Fail);
        EXPECT_EQ(result->errorCode, row.code);
        // A mismatch removes the file and takes its 4000 bytes back out of the total, so nothing
        // bad is left to resume from.
        if (row.wrongMd5) {
            EXPECT_FALSE(Exists(Temp() + "f.bin"));
            EXPECT_EQ(mgr->TotalReceivedBytes(), 0);
        }
        // Unknown is also the code for status 500, so the log line is what shows that the scheme
        // was the cause.
        if (row.localBase) {
            EXPECT_TRUE(Logged(engine::LogType::Error, "Unsupported protocol"));
        }
    }
}

TEST_F(DownloadServiceTest, PreparationTrustsRecordsOnlyAsFarAsTheDisk) {
    const auto a = Publish("a.bin", 1000);
    const auto b = Publish("b.bin", 2000);
    const auto c = Publish("c.bin", 3000);
    auto mgr = NewMgr();
    mgr->StartContinueTransfer({a, b, c});
    auto all = Download(*mgr, {"a.bin", "b.bin", "c.bin"});
    ASSERT_EQ(all.size(), 3u);

    // Every file complete: the first path alone, confirmed without a request.
    mgr = NewMgr();
    // Even with nothing left to fetch the list is not empty, so a caller that downloads it still
    // gets one result.
    EXPECT_EQ(mgr->StartContinueTransfer({a, b, c}), std::vector<std::string>{"a.bin"});
    server->ClearRequests();
    auto confirm = Download(*mgr, {"a.bin"});
    EXPECT_EQ(confirm["a.bin"]->status, DownloadStatus::Complete);
    EXPECT_TRUE(server->requests().empty());

    // A file said complete but gone, one cut short on disk, and one whose contents changed.
    std::filesystem::remove(Temp() + "a.bin");
    std::filesystem::resize_file(Temp() + "b.bin", 500);
    // The size stays 3000, so the length on disk cannot reveal the change.
    auto c2 = Publish("c.bin", 3000, 1, 'k');
    mgr = NewMgr();
    EXPECT_EQ(mgr->StartContinueTransfer({a, b, c2}), (std::vector<std::string>{"a.bin", "b.bin", "c.bin"}));
    // a.bin counts 0 because it is gone, b.bin counts its 500 bytes on disk, and c.bin counts 0
    // because its old contents are discarded.
    EXPECT_EQ(mgr->TotalReceivedBytes(), 500);
    EXPECT_FALSE(Exists(Temp() + "c.bin"));

    // A list with a repeated path (in any spelling of it) or an unsafe one is refused whole.
    const std::pair<std::string, std::string> bad[] = {
        {"a.bin", "a.bin"}, {"d/a.bin", "d//a.bin"}, {"d/a.bin", "d/./a.bin"},
        {"a.bin", "../x.bin"}, {"a.bin", "/abs.bin"}, {"a.bin", "w\\x.bin"}};
    for (const auto& [first, second] : bad) {
        // Both entries copy a valid one, so only the paths can cause the exception.
        auto one = a;
        one.path = first;
        auto two = a;
        two.path = second;
        EXPECT_THROW(mgr->StartContinueTransfer({one, two}), std::invalid_argument) << first << " " << second;
    }
}

TEST_F(DownloadServiceTest, UnreadableTransferInfoStartsAfresh) {
    const auto a = Publish("a.bin", 8000);
    // These 4000 bytes are correct, yet without a readable record they are dropped; with a record,
    // such bytes would be kept.
    Write(Temp() + "a.bin", Read(site + "/a.bin").substr(0, 4000));
    Write(InfoFile(), "{\"allFiles\":[{\"path\":\"a.bin\",\"md5\":\"");  // a write cut short
    auto mgr = NewMgr();
    EXPECT_EQ(mgr->StartContinueTransfer({a}), std::vector<std::string>{"a.bin"});
    EXPECT_EQ(mgr->TotalReceivedBytes(), 0);
    EXPECT_FALSE(Exists(Temp() + "a.bin"));
    EXPECT_TRUE(Logged(engine::LogType::Error, "解析本地断点续传记录json文件失败"));
    auto result = Download(*mgr, {"a.bin"});
    EXPECT_EQ(result["a.bin"]->status, DownloadStatus::Complete);
    EXPECT_EQ(RangesOf("/a.bin"), std::vector<std::string>{"bytes=0-8000"});
}

TEST_F(DownloadServiceTest, StopAbandonsATransferWithoutAResult) {
    const auto a = Publish("a.bin", 100000);
    server->Set("/a.bin", Behaviour{.delayMs = 30000});
    auto mgr = NewMgr();
    mgr->StartContinueTransfer({a});
    int results = 0;
    mgr->StartService();
    mgr->AsyncDownloadList({"a.bin"}, server->Url("/"), Temp(), [&](const DownloadTaskPtr&) { ++results; });
    // Waiting for the request ensures that the stop hits a transfer under way, not a task still
    // queued; the long delay keeps the answer from arriving first.
    ASSERT_TRUE(WaitFor([&] { return !server->requests().empty(); }));
    mgr->StopService();  // returns once the worker has ended
    EXPECT_FALSE(mgr->IsRunning());
    EXPECT_EQ(mgr->FinishedCount(), 0u);
    // The condition never holds, so this merely runs frames, giving a stray result the chance to
    // show up.
    RunUntil([] { return false; }, 60);
    EXPECT_EQ(results, 0);

    // Started again, the worker begins with the abandoned task.
    server->Clear();
    mgr->StartService();
    ASSERT_TRUE(RunUntil([&] { return results == 1; }));
    mgr->StopService();
    EXPECT_EQ(Read(Temp() + "a.bin"), Read(site + "/a.bin"));
}

TEST_F(DownloadServiceTest, ResultsReachHandlersOnlyThroughTheOneSecondTick) {
    const auto a = Publish("a.bin", 1000);
    auto mgr = NewMgr();
    mgr->StartContinueTransfer({a});
    int results = 0;
    mgr->StartService();
    mgr->AsyncDownloadList({"a.bin"}, server->Url("/"), Temp(), [&](const DownloadTaskPtr&) { ++results; });
    // This wait must not run frames, or the result could be delivered before the ticks below are
    // measured.
    ASSERT_TRUE(WaitFor([&] { return mgr->FinishedCount() == 1; }));
    engine::Engine::Tick(0.5f);
    EXPECT_EQ(results, 0);
    // The ticks add up: 0.5 s is short of the second, 0.5 + 0.6 = 1.1 s passes it.
    engine::Engine::Tick(0.6f);
    EXPECT_EQ(results, 1);
    mgr->StopService();
}

TEST_F(DownloadServiceTest, QueuingAndStartingTwiceAddNothing) {
    const auto a = Publish("a.bin", 1000);
    auto mgr = NewMgr();
    mgr->StartContinueTransfer({a});
    // Queued before the service starts, so no worker can shorten the queue before it is counted.
    // The handler may be null.
    mgr->AsyncDownloadList({"a.bin", "a.bin"}, server->Url("/"), Temp(), nullptr);
    EXPECT_EQ(mgr->PendingCount(), 1u);
    mgr->StartService();
    mgr->StartService();
    EXPECT_TRUE(Logged(engine::LogType::Log, "DownloadThread::Start() - Download Thread Already Started:True"));
    mgr->StopService();
}

TEST_F(DownloadServiceTest, FullStorageIsDiskFull) {
    // The small mount must be in place before the manager writes anything there. 64k is 65536
    // bytes, far below the 300000 of the file, so writing has to fail partway.
    if (!MountTiny(Temp(), "64k")) GTEST_SKIP() << "no tmpfs mount here";
    const auto a = Publish("a.bin", 300000);
    auto mgr = NewMgr();
    mgr->StartContinueTransfer({a});
    auto result = Download(*mgr, {"a.bin"});
    ASSERT_TRUE(result.count("a.bin"));
    EXPECT_EQ(result["a.bin"]->status, DownloadStatus::Fail);
    EXPECT_EQ(result["a.bin"]->errorCode, DownloadError::DiskFull);
}
