/*
 * Copies or extracts a downloaded patch set into the local resource root without blocking the main
 * thread. Run is a per-frame task that checks the storage, starts the worker and broadcasts its
 * progress, while RunExtraction works through the files on that worker and hands each to
 * UnzipOrMoveTempToAsset. The order at the end matters: versions saved, temporary folder moved
 * aside, marker removed, folder deleted. A failed or stopped file leaves the marker standing, and
 * RecoverInterruptedApply acts on it at the next launch.
 */
#include "resources/unzip_thread.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "core/clogger.h"
#include "core/event_center.h"
#include "core/main_thread_runner.h"
#include "resources/file_utils.h"
#include "resources/hot_update_events.h"
#include "core/md5_hash.h"
#include "resources/version_mgr.h"

namespace Framework {

namespace fs = std::filesystem;

namespace {

bool IsDiskFull(int e) { return e == ENOSPC || e == EDQUOT; }

UnzipStatus StatusOf(const std::exception& e) {
    // Errors of std::filesystem derive from std::system_error, so a copy that runs out of space
    // ends here as DiskFull; an exception without an error code becomes Exception.
    if (auto* se = dynamic_cast<const std::system_error*>(&e))
        if (IsDiskFull(se->code().value())) return UnzipStatus::DiskFull;
    return UnzipStatus::Exception;
}

}  // namespace

UnzipThread::UnzipThread(std::vector<DownloadFileTransferInfo> allTransferedFiles)
    : _shared(std::make_shared<Shared>()) {
    _shared->allTransferedFiles = std::move(allTransferedFiles);
}

UnzipThread::~UnzipThread() {
    // The task goes first, so that it does not resume against a thread already joined and reset.
    // The join must follow before the state goes, because the worker holds only a raw pointer to
    // it.
    _task.Stop();
    StopUnzipThread();
}

std::string UnzipThread::ApplyMarkerPath() {
    static const std::string name = MD5Hash::Get("hotupdate_apply_in_progress");
    return FileUtils::LocalResRootPath + name;
}

std::string UnzipThread::AppliedTempPath() {
    return FileUtils::LocalResRootPath + "Temp.applied/";
}

namespace {

// The folder path without its trailing separator, as rename wants it.
fs::path FolderPath(const std::string& dir) {
    // A path ending in a separator has an empty filename, so parent_path drops just the separator:
    // "res/Temp.applied/" becomes "res/Temp.applied".
    fs::path p(dir);
    return p.has_filename() ? p : p.parent_path();
}

void DeleteFolder(const std::string& dir) {
    std::error_code ec;
    if (!fs::exists(dir, ec)) return;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.is_regular_file(ec)) fs::remove(entry.path(), ec);
    FileUtils::DeleteDirectory(dir);
}

// Whether the storage holds what the set unpacks to: the sizes its archives declare and the plain
// files' sizes. An archive that cannot be read counts nothing here; its run reports it.
bool HasStorageToApply(const std::vector<DownloadFileTransferInfo>& files) {
    int64_t total = 0;
    for (const auto& f : files) {
        int64_t size = f.size;
        if (f.path.ends_with(".zip")) {
            try {
                size = ZipUtil::GetUnpackedSize(JoinUnderRoot(FileUtils::LocalTempResRootPath, f.path, "patch file"));
            } catch (const std::exception&) {
                size = 0;
            }
        }
        // The sum stops at INT64_MAX instead of overflowing: with 10 left below the limit, a size
        // of 25 gives the limit itself.
        total = size > INT64_MAX - total ? INT64_MAX : total + size;
    }
    return HasStorageFor(total, "UnzipThread::StartUnzip()");
}

}  // namespace

bool UnzipThread::RecoverInterruptedApply() {
    std::error_code ec;
    // A set applied whole whose temporary folder was moved aside but not yet deleted.
    if (fs::exists(AppliedTempPath(), ec)) {
        CLogger::Log("UnzipThread::RecoverInterruptedApply() - deleting the temporary folder of an applied set");
        DeleteFolder(AppliedTempPath());
    }
    if (!fs::exists(ApplyMarkerPath(), ec)) return false;
    CLogger::LogWarn("UnzipThread::RecoverInterruptedApply() - a patch set was cut short while applied; "
                     "the hot-updated files are dropped and the set is fetched again.");
    VersionMgr::Instance().DeleteAllLocal();
    fs::remove(ApplyMarkerPath(), ec);
    return true;
}

void UnzipThread::StartUnzip(Callback callback) {
    auto* runner = MainThreadRunner::Instance();
    if (!runner) throw std::logic_error("UnzipThread::StartUnzip: no main-thread runner");
    _task = runner->StartTask(Run(_shared, std::move(callback)));
}

void UnzipThread::StopUnzipThread() {
    if (_shared->unzipThread.joinable()) {
        if (_shared->running.load()) CLogger::Log("GameUpdateMgr::StopUnzipThread() - Abort unzip thread!!!");
        _shared->unzipThread.request_stop();
        _shared->unzipThread.join();
        _shared->unzipThread = std::jthread();
    }
}

engine::Task UnzipThread::Run(std::shared_ptr<Shared> shared, Callback callback) {
    EventCenter::Broadcast(EventId(HotUpdateEventType::StartUnzipNotify));
    shared->totalUnzipProgress = 0.0f;
    shared->unzipStatus = UnzipStatus::Init;
    if (shared->unzipThread.joinable()) shared->unzipThread.join();  // a finished earlier run
    if (!HasStorageToApply(shared->allTransferedFiles)) {
        // Refused before a byte is written: the retry checks again once the player has made room.
        shared->unzipStatus = UnzipStatus::DiskFull;
    } else {
        // Set before the thread exists: were it set by the thread itself, the loop below could
        // read false first and block the main thread in join.
        shared->running = true;
        // The worker does not own the state: as the last owner it would destroy the thread handle
        // from within that very thread, which cannot join itself.
        Shared* raw = shared.get();
        shared->unzipThread = std::jthread([raw](std::stop_token stop) {
            RunExtraction(*raw, stop);
            raw->running = false;
        });
        while (shared->running.load()) {
            EventCenter::Broadcast<float>(EventId(HotUpdateEventType::UnzipProgress),
                                          shared->totalUnzipProgress.load());
            co_await engine::WaitNextFrame();
        }
        shared->unzipThread.join();
        shared->unzipThread = std::jthread();
    }
    // Sent whatever the outcome, a refusal for lack of storage included, so full progress says
    // nothing about success; the callback's status does.
    EventCenter::Broadcast<float>(EventId(HotUpdateEventType::UnzipProgress), 1.0f);
    co_await engine::WaitNextFrame();
    const UnzipStatus status = shared->unzipStatus.load();
    // Back to Init before the callback runs, so Status() no longer tells the result there; the
    // callback's argument carries it.
    shared->unzipStatus = UnzipStatus::Init;
    if (callback) callback(status);
}

void UnzipThread::RunExtraction(Shared& shared, std::stop_token stop) {
    // Nothing may escape this thread: every failure becomes a status.
    try {
        std::vector<DownloadFileTransferInfo> files = shared.allTransferedFiles;
        // Stable, so patches that compare equal keep the order in which they were handed in. The
        // order counts: a plain file replaces an earlier one at the same path.
        std::stable_sort(files.begin(), files.end(),
                         [](const auto& a, const auto& b) { return a.CompareTo(b) < 0; });
        // Written before the first file is touched, so there is no moment with changed files and
        // no marker.
        FileUtils::WriteFile(std::string_view("applying"), ApplyMarkerPath());
        const int count = static_cast<int>(files.size());
        for (int i = 0; i < count; ++i) {
            if (stop.stop_requested()) {
                CLogger::Log("unzip abort:->the thread is abored");
                shared.unzipStatus = UnzipStatus::ThreadAbort;
                return;
            }
            shared.unzipStatus = UnzipStatus::Processing;
            const UnzipStatus result = UnzipOrMoveTempToAsset(shared, files[i].path, i, count, stop);
            shared.unzipStatus = result;
            // Leaves the marker and the temporary folder in place: a new run starts over from the
            // first file, and a launch finds the marker.
            if (result != UnzipStatus::Success) return;
        }
        auto& vm = VersionMgr::Instance();
        // This order is needed: the first call gives the recorded names the remote version, the
        // second writes them with it. Without a remote version the first throws, and the marker
        // stays.
        vm.UpdateLocalVersionData();
        vm.SaveLocalCacheVersionData();
        // The temporary folder goes aside in one rename while the marker still stands, so that a process
        // ending at any point leaves either the marker or a folder the next launch knows to delete.
        std::error_code ec;
        const std::string temp = FileUtils::LocalTempResRootPath;
        const std::string applied = AppliedTempPath();
        bool moved = false;
        if (fs::exists(temp, ec)) {
            // A leftover folder has to go, since a rename onto a directory that is not empty
            // fails.
            fs::remove_all(applied, ec);
            ec.clear();
            fs::rename(FolderPath(temp), FolderPath(applied), ec);
            moved = !ec;
        }
        fs::remove(ApplyMarkerPath(), ec);
        DeleteFolder(moved ? applied : temp);
    } catch (const std::exception& e) {
        CLogger::LogError(std::string("UnzipThread::RunExtraction() - Exception: ") + e.what());
        shared.unzipStatus = StatusOf(e);
    } catch (...) {
        CLogger::LogError("UnzipThread::RunExtraction() - unknown failure");
        shared.unzipStatus = UnzipStatus::Exception;
    }
}

UnzipStatus UnzipThread::UnzipOrMoveTempToAsset(Shared& shared, const std::string& tempFileName, int index, int count,
                                                std::stop_token stop) {
    constexpr std::string_view kZip = ".zip";
    const bool isZip = tempFileName.size() >= kZip.size() &&
                       tempFileName.compare(tempFileName.size() - kZip.size(), kZip.size(), kZip) == 0;
    if (!isZip) {
        try {
            const std::string source = JoinUnderRoot(FileUtils::LocalTempResRootPath, tempFileName, "patch file");
            const std::string dest = JoinUnderRoot(FileUtils::LocalResRootPath, tempFileName, "patch file");
            std::error_code ec;
            // Without options copy_file refuses an existing target. exists follows links and says
            // false for a dangling one, so the link itself is asked for as well.
            if (fs::exists(dest, ec) || fs::is_symlink(dest, ec)) fs::remove(dest);
            FileUtils::CheckDirExistsForFile(dest);
            // Copied rather than moved, so the source is still there when a later file fails and
            // the set is run again.
            fs::copy_file(source, dest);
            VersionMgr::Instance().UpdateLocalCacheData(NormalPatchPath(tempFileName));
            return UnzipStatus::Success;
        } catch (const std::exception& e) {
            CLogger::LogError(std::string("GameUpdateMgr::UnzipOrMoveTempToAsset() - Exception: ") + e.what());
            return StatusOf(e);
        }
    }

    std::string source;
    try {
        source = JoinUnderRoot(FileUtils::LocalTempResRootPath, tempFileName, "patch file");
    } catch (const std::exception& e) {
        CLogger::LogError(std::string("GameUpdateMgr::UnzipOrMoveTempToAsset() - Exception: ") + e.what());
        return UnzipStatus::Exception;
    }
    std::error_code ec;
    if (!fs::exists(source, ec)) {
        CLogger::LogError("GameUpdateMgr::UnzipOrMoveTempToAsset() - patch file missing: " + source);
        return UnzipStatus::NotFound;
    }
    int entries = 0;
    try {
        entries = ZipUtil::GetZipEntryCount(source);
    } catch (const std::exception& e) {
        CLogger::LogError(std::string("GameUpdateMgr::UnzipOrMoveTempToAsset() - Exception: ") + e.what());
        return UnzipStatus::Exception;
    }
    int extracted = 0;
    CLogger::Log("GameUpdateMgr::UnzipOrMoveTempToAsset() - Start unzip file, fullName=" + tempFileName);
    std::vector<std::string> names;
    auto progress = [&](int64_t transferred, int64_t total) {
        const double f = total > 0 ? static_cast<double>(transferred) / static_cast<double>(total) : 0.0;
        // Finished entries plus the fraction of the current one, over all entries, give this
        // archive's share. The second of two archives with 4 entries, one done and the next half
        // read, gives ((0.5 + 1) / 4 + 1) / 2 = 0.6875.
        const double p = ((f + extracted) / std::max(entries, 1) + index) / count;
        shared.totalUnzipProgress = static_cast<float>(std::clamp(p, 0.0, 1.0));
        // The floor is 1 only when an entry is complete and 0 before that.
        extracted += static_cast<int>(std::floor(f));
    };
    const UnzipStatus result = ZipUtil::UnZip(source, FileUtils::LocalResRootPath, names, progress, stop);
    if (result != UnzipStatus::Success) {
        CLogger::Log("GameUpdateMgr::UnzipOrMoveTempToAsset() - Unzip file faild, fullName=" + tempFileName);
        return result;
    }
    CLogger::Log("GameUpdateMgr::UnzipOrMoveTempToAsset() - Unzip file success, fullName=" + tempFileName);
    for (const auto& name : names) VersionMgr::Instance().UpdateLocalCacheData(name);
    return UnzipStatus::Success;
}

}  // namespace Framework
