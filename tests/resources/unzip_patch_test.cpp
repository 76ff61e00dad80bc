// Patch extraction: archives and plain patch files applied into the local resource root.
#include "resources/unzip_thread.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <fstream>
#include <iterator>

#include "core/main_thread_runner.h"
#include "resources/hot_update_events.h"
#include "resources/zip_util.h"
#include "update_fixture.h"

using namespace Framework;

namespace {

// A name ending in '/' makes a directory entry, and its content is then ignored. With symlink set,
// content is the path the link points to.
struct Entry {
    std::string name;
    std::string content;
    bool symlink = false;
};

void MakeZip(const std::string& path, const std::vector<Entry>& entries) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    int code = 0;
    // ZIP_TRUNCATE drops what an earlier call left at the path. The table of bad archives writes
    // the same bad.zip for each row, and without it the entries of one row would carry over into
    // the next.
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(z, nullptr);
    for (const auto& e : entries) {
        zip_int64_t idx;
        if (!e.name.empty() && e.name.back() == '/') {
            // libzip stores directory names with a trailing slash and adds it itself, so "ui/" is
            // passed as "ui".
            idx = zip_dir_add(z, e.name.substr(0, e.name.size() - 1).c_str(), ZIP_FL_ENC_RAW);
        } else {
            // The extra byte keeps the request above zero for an empty entry, since malloc(0) may
            // return null.
            auto* buf = static_cast<char*>(malloc(e.content.size() + 1));
            memcpy(buf, e.content.data(), e.content.size());
            // The last argument hands the buffer to libzip, which releases it with free(); it
            // therefore has to come from malloc. The bytes are not copied here but read in
            // zip_close, so they must outlive this loop.
            zip_source_t* src = zip_source_buffer(z, buf, e.content.size(), 1);
            idx = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
        }
        ASSERT_GE(idx, 0) << e.name << ": " << zip_strerror(z);
        // The Unix mode sits in the upper 16 bits of the external attributes: S_IFLNK | 0777 is
        // 0xA1FF, stored as 0xA1FF0000.
        if (e.symlink)
            zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
    ASSERT_EQ(zip_close(z), 0);
}

// Rewrites the uncompressed size the archive declares for its first entry, in the local header and in
// the central directory, as a hostile server's archive would.
void DeclareFirstEntrySize(const std::string& path, uint32_t size) {
    std::string bytes;
    {
        // The inner scope closes the input stream before the same file is truncated and rewritten
        // below.
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    auto put = [&](size_t at) {
        // Zip fields are little-endian: 1000 is 0x3E8 and is written as E8 03 00 00.
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((size >> (8 * i)) & 0xff);
    };
    // Offset 22 counts from the start of a local header, so the file has to begin with one.
    ASSERT_EQ(bytes.compare(0, 4, "PK\3\4"), 0);
    put(22);
    // The first match is taken as the central record of the first entry, so the compressed data
    // before it must not contain these four bytes. The size field lies 24 bytes into that record.
    const size_t central = bytes.find(std::string("PK\1\2", 4));
    ASSERT_NE(central, std::string::npos);
    put(central + 24);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

// Each test starts with local version 1.0.0 and remote version 1.0.1 loaded, so an adopted patch
// set shows as a change of localVersion(). Tests place patch files under Temp(), run them through
// Apply() and then look at the local root, the cache list, the version and the apply marker.
class UnzipPatchTest : public UpdateTest {
protected:
    void SetUp() override {
        UpdateTest::SetUp();
        SetPackageVersion("1.0.0");
        ASSERT_TRUE(vm.LoadLocalVersionCode());
        Write(site + "/version.manifest", R"({"version":"1.0.1"})");
        bool done = false;
        // Both callbacks set done, so a failed request ends the wait too; the check of
        // remoteVerCode() below tells the two apart.
        MainThreadRunner::Instance()->StartTask(vm.LoadRemoteVersionCode(
            server->Url("/version.manifest"), [&](const std::string&) { done = true; },
            [&](const ResponseVersionManifestData&) { done = true; }));
        ASSERT_TRUE(RunUntil([&] { return done; }));
        ASSERT_NE(vm.remoteVerCode(), nullptr);
        // Listeners go in after UpdateTest::SetUp(), which empties the event center. The 10 is the
        // id of StartUnzipNotify.
        EventCenter::AddListener(EventId(HotUpdateEventType::StartUnzipNotify), Callback<>([this] { events.push_back(10); }));
        EventCenter::AddListener(EventId(HotUpdateEventType::UnzipProgress), Callback<float>([this](float p) {
                                     progress.push_back(p);
                                 }));
    }

    DownloadFileTransferInfo Record(const std::string& path, int ver) {
        DownloadFileTransferInfo r;
        r.path = path;
        r.ver = ver;
        return r;
    }
    std::string Temp() const { return FileUtils::LocalTempResRootPath; }

    // Pumps frames until the completion callback has delivered a status. Processing comes back
    // when none arrived within the frame limit; no test expects it, so a hang fails the comparison
    // as well.
    UnzipStatus Apply(std::vector<DownloadFileTransferInfo> records) {
        UnzipThread unzip(std::move(records));
        // Optional rather than a start value, because even Init is a real final result: the one
        // for an empty set.
        std::optional<UnzipStatus> status;
        unzip.StartUnzip([&](UnzipStatus s) { status = s; });
        EXPECT_TRUE(RunUntil([&] { return status.has_value(); }));
        return status.value_or(UnzipStatus::Processing);
    }

    VersionMgr& vm = VersionMgr::Instance();
    std::vector<int> events;
    std::vector<float> progress;
};

TEST_F(UnzipPatchTest, AppliesPatchesInVerOrderAndAdoptsTheVersion) {
    Write(Temp() + "ui/a.txt", "seven");
    // Entry names and patch paths spelled with "." components or doubled separators are written and
    // recorded in their plain form.
    MakeZip(Temp() + "p3.zip", {{"ui/", ""}, {"ui/a.txt", "three"}, {"ui/sub/b.txt", "bee"}, {"./ui/c.txt", "c"},
                                {"ui//d.txt", "d"}});
    // Unpacking this would fail, so the Success below shows that the upper-case extension is
    // handled as a plain file.
    Write(Temp() + "data/Upper.ZIP", "not an archive");
    Write(Temp() + "ui/e.txt", "e");

    // The records are out of order on purpose. By ver they run p3.zip (3), e.txt (4), Upper.ZIP
    // (5), a.txt (7), so "seven" replaces the "three" from the archive; in list order the archive
    // would come later and leave "three".
    EXPECT_EQ(Apply({Record("ui/a.txt", 7), Record("p3.zip", 3), Record("data/Upper.ZIP", 5), Record("ui/./e.txt", 4)}),
              UnzipStatus::Success);
    for (const char* name : {"ui/c.txt", "ui/d.txt", "ui/e.txt"}) {
        EXPECT_TRUE(vm.IsLocalCacheFile(name)) << name;
        EXPECT_TRUE(Exists(LocalRoot() + name)) << name;
    }
    EXPECT_EQ(Read(LocalCacheFile()).find("./"), std::string::npos);
    EXPECT_EQ(Read(LocalCacheFile()).find("//"), std::string::npos);
    EXPECT_EQ(Read(LocalRoot() + "ui/a.txt"), "seven");
    EXPECT_EQ(Read(LocalRoot() + "ui/sub/b.txt"), "bee");
    EXPECT_EQ(Read(LocalRoot() + "data/Upper.ZIP"), "not an archive");
    EXPECT_TRUE(vm.IsLocalCacheFile("ui/a.txt"));
    EXPECT_TRUE(vm.IsLocalCacheFile("ui/sub/b.txt"));
    // The lookup succeeds in lower case while the file on disk keeps its spelling.
    EXPECT_TRUE(vm.IsLocalCacheFile("data/upper.zip"));
    // Directory entries are created but not recorded as cached files.
    EXPECT_FALSE(vm.IsLocalCacheFile("ui/"));
    EXPECT_EQ(vm.localVersion(), "1.0.1");
    EXPECT_NE(Read(LocalVersionFile()).find("1.0.1"), std::string::npos);
    EXPECT_NE(Read(LocalCacheFile()).find("ui/sub/b.txt"), std::string::npos);
    EXPECT_FALSE(Exists(Temp()));
    EXPECT_FALSE(Exists(UnzipThread::ApplyMarkerPath()));
    EXPECT_EQ(events, std::vector<int>{10});
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(progress.empty());
    EXPECT_FLOAT_EQ(progress.back(), 1.0f);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(UnzipPatchTest, BadArchivesAreRefusedWhole) {
    struct Row {
        const char* name;
        std::vector<Entry> entries;
    };
    // Each row puts a valid ok.txt before the bad entry. Its absence afterwards shows that a
    // refused archive leaves none of its entries behind, not just the bad one.
    const Row rows[] = {
        {"climbs out", {{"ok.txt", "1"}, {"../evil.txt", "x"}}},
        {"absolute", {{"ok.txt", "1"}, {"/tmp/evil.txt", "x"}}},
        {"backslash", {{"ok.txt", "1"}, {"..\\evil.txt", "x"}}},
        {"symlink", {{"ok.txt", "1"}, {"link", "/etc/passwd", true}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MakeZip(Temp() + "bad.zip", row.entries);
        EXPECT_EQ(Apply({Record("bad.zip", 1)}), UnzipStatus::Exception);
        EXPECT_FALSE(Exists(LocalRoot() + "ok.txt"));
        EXPECT_FALSE(Exists(LocalRoot() + "link"));
        EXPECT_FALSE(Exists(LocalRoot() + "../evil.txt"));
        EXPECT_EQ(vm.localVersion(), "1.0.0");
        // The archive stays in the temporary folder after the refusal.
        EXPECT_TRUE(Exists(Temp() + "bad.zip"));
    }
}

TEST_F(UnzipPatchTest, MissingArchiveAndEmptySet) {
    EXPECT_EQ(Apply({Record("gone.zip", 1)}), UnzipStatus::NotFound);
    EXPECT_EQ(vm.localVersion(), "1.0.0");
    // The marker stays: a launch now would not trust the hot-updated files.
    EXPECT_TRUE(Exists(UnzipThread::ApplyMarkerPath()));

    // Drops the values of the failed run, so the final 1.0 must come from the empty set.
    progress.clear();
    // With nothing to extract the result is Init, not Success, yet the remote version is adopted
    // and the marker of the failed run is cleared.
    EXPECT_EQ(Apply({}), UnzipStatus::Init);
    EXPECT_EQ(vm.localVersion(), "1.0.1");
    ASSERT_FALSE(progress.empty());
    EXPECT_FLOAT_EQ(progress.back(), 1.0f);
    EXPECT_FALSE(Exists(UnzipThread::ApplyMarkerPath()));
}

TEST_F(UnzipPatchTest, StopRequestEndsBeforeTheNextEntry) {
    MakeZip(Temp() + "p.zip", {{"a.txt", "a"}, {"b.txt", "b"}});
    std::stop_source stop;
    stop.request_stop();
    // Filled beforehand to show that UnZip empties the list even when it stops before the first
    // entry.
    std::vector<std::string> names{"left over"};
    EXPECT_EQ(ZipUtil::UnZip(Temp() + "p.zip", LocalRoot(), names, nullptr, stop.get_token()), UnzipStatus::ThreadAbort);
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(Exists(LocalRoot() + "a.txt"));
}

TEST_F(UnzipPatchTest, StopRequestEndsInsideALargeEntry) {
    // The entry must be larger than what is written between two progress reports, otherwise it
    // would be complete before the stop is noticed.
    const std::string big(4 * 1024 * 1024, 'q');
    MakeZip(Temp() + "p.zip", {{"big.bin", big}, {"after.txt", "a"}});
    std::stop_source stop;
    std::vector<std::string> names;
    int reports = 0;
    // The stop comes with the first progress report of the entry, long before its end.
    const auto status = ZipUtil::UnZip(Temp() + "p.zip", LocalRoot(), names, [&](int64_t, int64_t) {
        ++reports;
        stop.request_stop();
    }, stop.get_token());
    EXPECT_EQ(status, UnzipStatus::ThreadAbort);
    EXPECT_EQ(reports, 1);
    // An entry that was cut short is not listed as extracted.
    EXPECT_TRUE(names.empty());
    EXPECT_LT(FileUtils::GetFileLength(LocalRoot() + "big.bin"), static_cast<int64_t>(big.size()));
    EXPECT_FALSE(Exists(LocalRoot() + "after.txt"));
}

TEST_F(UnzipPatchTest, AnEntryHoldingMoreThanItDeclaresFailsWithinItsSize) {
    MakeZip(Temp() + "lie.zip", {{"bomb.bin", std::string(4 * 1024 * 1024, '\0')}});
    DeclareFirstEntrySize(Temp() + "lie.zip", 1000);
    EXPECT_EQ(Apply({Record("lie.zip", 1)}), UnzipStatus::Exception);
    EXPECT_LE(FileUtils::GetFileLength(LocalRoot() + "bomb.bin"), 1000);
    EXPECT_FALSE(vm.IsLocalCacheFile("bomb.bin"));
    EXPECT_EQ(vm.localVersion(), "1.0.0");
    // Progress measured by bytes really unpacked against the declared 1000 could reach 4194304 /
    // 1000, about 4194, so the range is checked.
    for (float p : progress) {
        EXPECT_GE(p, 0.0f);
        EXPECT_LE(p, 1.0f);
    }
}

TEST_F(UnzipPatchTest, FailedFinalSaveIsAFailureNotASuccess) {
    Write(Temp() + "a.txt", "a");
    // The file has to go first, since a directory of the same name cannot be created over it.
    std::filesystem::remove(LocalVersionFile());
    std::filesystem::create_directories(LocalVersionFile() + "/blocked");  // the version file cannot be written
    EXPECT_EQ(Apply({Record("a.txt", 1)}), UnzipStatus::Exception);
    // Marker and patch file both stay: the next launch can see the unfinished apply, and the set
    // is still there.
    EXPECT_TRUE(Exists(UnzipThread::ApplyMarkerPath()));
    EXPECT_TRUE(Exists(Temp() + "a.txt"));
}

TEST_F(UnzipPatchTest, FullStorageIsDiskFull) {
    // The local root on a tiny file system; the archive is small, its contents are not.
    if (!MountTiny(LocalRoot(), "256k")) GTEST_SKIP() << "no tmpfs mount here";
    // 2 MiB of zeros compress to a few kilobytes but unpack to eight times the 256 KiB the mount
    // holds.
    MakeZip(root + "/big.zip", {{"big.bin", std::string(2 * 1024 * 1024, '\0')}});
    std::filesystem::create_directories(Temp());
    std::filesystem::copy_file(root + "/big.zip", Temp() + "big.zip");
    EXPECT_EQ(Apply({Record("big.zip", 1)}), UnzipStatus::DiskFull);
    EXPECT_FALSE(vm.IsLocalCacheFile("big.bin"));
    EXPECT_EQ(vm.localVersion(), "1.0.0");
}

TEST_F(UnzipPatchTest, LaunchAfterACutShortApplyDropsTheHotUpdatedFiles) {
    Write(LocalRoot() + "ui/a.txt", "half new");
    // Writing the marker by hand puts the folder in the state of a process that ended in the
    // middle of an apply.
    Write(UnzipThread::ApplyMarkerPath(), "applying");
    EXPECT_TRUE(UnzipThread::RecoverInterruptedApply());
    EXPECT_FALSE(Exists(LocalRoot() + "ui/a.txt"));
    // The first call has removed the marker, so a second one finds nothing to recover.
    EXPECT_FALSE(UnzipThread::RecoverInterruptedApply());
}

TEST_F(UnzipPatchTest, LaunchAfterACutShortDeletionOfTheTemporaryFolderRemovesIt) {
    // An applied set: the version is recorded and the marker gone, but the process ended while the
    // moved-aside temporary folder was being deleted.
    Write(Temp() + "a.txt", "a");
    ASSERT_EQ(Apply({Record("a.txt", 1)}), UnzipStatus::Success);
    EXPECT_FALSE(Exists(UnzipThread::AppliedTempPath()));
    Write(UnzipThread::AppliedTempPath() + "data/left.bin", std::string(1000, 'x'));
    // False, because without a marker no apply was interrupted. The leftover folder is removed all
    // the same, and the applied file stays.
    EXPECT_FALSE(UnzipThread::RecoverInterruptedApply());
    EXPECT_FALSE(Exists(UnzipThread::AppliedTempPath()));
    EXPECT_EQ(Read(LocalRoot() + "a.txt"), "a");
}
