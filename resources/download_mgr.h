#pragma once
// Resumable download of a set of files into a local folder on one worker thread.
//
//   DownloadMgr mgr(FileUtils::LocalTempResRootPath, HotUpdateDefs::kBreakpointTransferInfoFile);
//   auto missing = mgr.StartContinueTransfer(manifest.assets);   // merges the transfer-info file
//   mgr.StartService();                                          // worker + 1-second result tick
//   mgr.AsyncDownloadList(missing, baseUrl, FileUtils::LocalTempResRootPath, onFinish);
//   ...                                                          // onFinish(task) on the main thread
//   mgr.StopService();
//
// Each file resumes from the bytes already on disk with a byte-range request and is MD5-checked when
// complete. The transfer-info file records what was received, so a download cut short by a failure or
// by the end of the process continues where it stopped. Nothing is retried by the service: a failed
// file is reported and the user decides when to start the service again.
//
// Threads: the main thread (queuing, start, stop, the tick, the totals) and one worker while started.
// The worker never calls a completion handler itself; results wait in the finished queue for the tick.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/delegate.h"
#include "resources/manifests.h"

namespace Framework {

// A relative path from a manifest or an archive that may be joined to a folder: not empty, not absolute,
// no ".." component, no backslash and no NUL.
bool IsSafePatchPath(std::string_view path);
// Whether the device has room for `remaining` more bytes plus a 50 MiB reserve, as the Java layer
// reports its free internal storage. An unknown amount (no Java layer, a failed call: -1) passes. When
// there is too little, the warning is logged under `who` (the caller's "Class::Method()" name).
bool HasStorageFor(int64_t remaining, std::string_view who);

// The one spelling of a safe path under which a file is both written and recorded: "." components and
// repeated separators removed ("a/./b", "a//b" -> "a/b"); a trailing "/" (a folder entry) is kept.
std::string NormalPatchPath(std::string_view path);
// root + the normal form of path when the path is safe and the result stays below root;
// std::invalid_argument naming `what` otherwise.
std::string JoinUnderRoot(const std::string& root, std::string_view path, std::string_view what);

enum class DownloadStatus { Init = 0, Fail = 1, Complete = 2 };

enum class DownloadError {
    None = 0,  // the task never failed
    NetworkDisconnect = 1,
    NotFound = 2,
    ServerMaintenance = 3,
    DiskFull = 4,
    Timeout = 5,
    Unknown = 6,
};

// "NotFound" etc.; the number as text for a value without a name.
std::string DownloadErrorName(DownloadError code);

// The resume record of one file. receivedSize is written by the worker while the main thread reads it.
struct DownloadFileTransferInfo {
    std::string path;
    std::string md5;
    int32_t size = 0;
    int32_t ver = 0;
    std::atomic<int64_t> receivedSize{0};

    DownloadFileTransferInfo() = default;
    explicit DownloadFileTransferInfo(const DownloadFileInfo& info)
        : path(info.path), md5(info.md5), size(info.size), ver(info.ver) {}
    DownloadFileTransferInfo(const DownloadFileTransferInfo& o)
        : path(o.path), md5(o.md5), size(o.size), ver(o.ver), receivedSize(o.receivedSize.load()) {}
    DownloadFileTransferInfo& operator=(const DownloadFileTransferInfo& o) {
        path = o.path;
        md5 = o.md5;
        size = o.size;
        ver = o.ver;
        receivedSize.store(o.receivedSize.load());
        return *this;
    }

    bool IsDownloading() const { return receivedSize > 0 && receivedSize < size; }
    bool IsSuccess() const { return receivedSize == size; }
    int CompareTo(const DownloadFileTransferInfo& other) const { return ver - other.ver; }
};

// The record set as the transfer-info file holds it: {"allFiles":[{"path",...,"receivedSize"}]}.
struct BreakpointTransferInfo {
    std::vector<DownloadFileTransferInfo> allFiles;

    BreakpointTransferInfo() = default;
    explicit BreakpointTransferInfo(const std::vector<DownloadFileInfo>& files);

    // Throws (nlohmann::json::exception, std::invalid_argument) on a text that is not such a record set,
    // including a path that could leave the temporary folder.
    static BreakpointTransferInfo FromJson(std::string_view json);
    std::string ToJson() const;
};

// The resume state: the records of the current set, the totals and the transfer-info file.
class BreakpointTransferMgr {
public:
    BreakpointTransferMgr(std::string tempResRootPath, const std::string& transferInfoFileName);

    // Prepares the records for the list and returns the paths still to download. A repeated path or an
    // unsafe one throws std::invalid_argument and leaves the previous set in place.
    std::vector<std::string> StartContinueTransfer(const std::vector<DownloadFileInfo>& downloadList);
    std::shared_ptr<DownloadFileTransferInfo> GetDownloadFileInfo(const std::string& filePath) const;
    void ReadTransferProgress();
    void SaveTransferProgress(const std::string& msg);
    void DeleteTempFile(const std::string& tempPath);
    void UpdateFileTransferProgress(DownloadFileTransferInfo& record, int64_t receivedSize);
    void UpdateFileTransferProgress(const std::string& filePath, int64_t receivedSize);
    float GetTotalTransferProgress() const;
    void Dispose();

    int64_t TotalBytesToReceive() const { return _totalBytesToReceive.load(); }
    int64_t TotalReceivedBytes() const { return _totalReceivedBytes.load(); }
    // Copies of the records in list order.
    std::vector<DownloadFileTransferInfo> AllFiles() const;
    const std::string& TransferInfoFilePath() const { return _transferInfoFilePath; }
    const std::string& TempResRootPath() const { return _tempResRootPath; }

private:
    std::vector<std::shared_ptr<DownloadFileTransferInfo>> _transferInfo;  // the record set
    bool _hasTransferInfo = false;  // a record set exists (read or prepared)
    std::string _transferInfoFilePath;
    std::string _tempResRootPath;
    std::atomic<int64_t> _totalBytesToReceive{0};
    std::atomic<int64_t> _totalReceivedBytes{0};
    std::vector<DownloadFileInfo> _downloadList;
    std::map<std::string, std::shared_ptr<DownloadFileTransferInfo>, std::less<>> _downloadFileInfoDict;
    mutable std::mutex _recordsLock;  // the record set and the map (worker lookups vs. main-thread changes)
    std::mutex _locker;               // reading and writing the transfer-info file
};

struct DownloadTask;
using DownloadTaskPtr = std::shared_ptr<DownloadTask>;
using DownloadFinishHandler = std::function<void(const DownloadTaskPtr& task)>;

struct DownloadTask {
    std::string file;
    std::string url;
    std::string storagePath;
    std::string md5;
    DownloadFinishHandler onFinish;
    int64_t fileLength = 0;
    int64_t receivedLength = 0;
    DownloadStatus status = DownloadStatus::Init;
    DownloadError errorCode = DownloadError::None;

    bool operator==(const DownloadTask& other) const { return file == other.file; }
};

// The shared queues of one service.
struct DownloadQueues {
    std::mutex pendingLock;
    std::condition_variable pendingPulse;
    std::deque<DownloadTaskPtr> pending;
    std::mutex finishedLock;
    std::deque<DownloadTaskPtr> finished;
};

class DownloadThread {
public:
    static constexpr int32_t kTimeOut = 10000;  // milliseconds: connect, response and each stalled read

    DownloadThread(BreakpointTransferMgr& transferMgr, DownloadQueues& queues);
    ~DownloadThread();
    DownloadThread(const DownloadThread&) = delete;
    DownloadThread& operator=(const DownloadThread&) = delete;

    void Start();
    // Ends the worker: a transfer in progress is abandoned at its next read, its progress saved; no
    // result is reported for it. Returns once the worker has ended.
    void Stop();
    bool isWaitting() const { return _isWaitting.load(); }
    bool IsRunning() const { return !_isStop.load() && _thread.joinable(); }
    void Wait();
    void Notify();

    std::string CurrentTaskFileName() const;
    int64_t CurrentTaskReceivedBytes() const { return _currentTaskReceivedBytes.load(); }
    int64_t CurrentTaskTotalBytes() const { return _currentTaskTotalBytes.load(); }

    // A failure of one attempt: the code it maps to, its text, and whether it is a busy file the worker
    // tries again by itself.
    struct Failure {
        DownloadError code = DownloadError::Unknown;
        std::string message;
        bool busy = false;
    };

private:
    void RunDownloading(std::stop_token stop);
    // Whether the task is done with (completed or reported).
    bool DownloadFromBreakPoint(const DownloadTaskPtr& task);
    bool OnDownloadFinished(const DownloadTaskPtr& task, const std::optional<Failure>& failure);
    void CheckMD5AfterDownload(const DownloadTaskPtr& task);
    void NotifyResult(const DownloadTaskPtr& task, DownloadStatus status, DownloadError code);
    std::string ThreadId() const;
    void LogWorkerEnd(const char* why) noexcept;
    // Stops and joins the worker, if one runs.
    void Halt();

    BreakpointTransferMgr& _transferMgr;
    DownloadQueues& _queues;
    std::atomic<bool> _isStop{true};
    std::jthread _thread;
    std::atomic<bool> _isWaitting{false};
    std::atomic<bool> _quiet{false};  // no log lines while the owner is being destroyed
    DownloadTaskPtr _currentTask;  // kept after a reported failure: the next Start begins with it
    mutable std::mutex _nameLock;
    std::string _currentTaskFileName;
    std::atomic<int64_t> _currentTaskReceivedBytes{0};
    std::atomic<int64_t> _currentTaskTotalBytes{1};
    std::stop_token _stopToken;  // the running worker's (worker thread only)
    void* _curl = nullptr;  // one easy handle per worker run, so the connection is kept alive
    int _busyAttempts = 0;  // worker thread only: busy-file retries of the current task
    static constexpr int kBusyRetries = 5;
};

class DownloadMgr {
public:
    static constexpr float kTickInterval = 1.0f;

    DownloadMgr(const std::string& tempResRootPath, const std::string& transferInfoFileName);
    ~DownloadMgr();
    DownloadMgr(const DownloadMgr&) = delete;
    DownloadMgr& operator=(const DownloadMgr&) = delete;

    std::vector<std::string> StartContinueTransfer(const std::vector<DownloadFileInfo>& downloadList);
    void AsyncDownloadList(const std::vector<std::string>& list, const std::string& remoteDir,
                           const std::string& localDir, DownloadFinishHandler onFinish,
                           const std::vector<std::string>& exts = {});
    void AsyncDownload(const std::string& url, const std::string& localPath, DownloadFinishHandler onFinish);
    void StartService();
    void StopService();
    void SaveTransferProgress(const std::string& msg);
    void Dispose();
    // The result tick: hands every finished task to its handler, on the main thread.
    void Tick();

    int64_t TotalBytesToReceive() const { return _transferMgr.TotalBytesToReceive(); }
    int64_t TotalReceivedBytes() const { return _transferMgr.TotalReceivedBytes(); }
    std::vector<DownloadFileTransferInfo> AllTransferFiles() const { return _transferMgr.AllFiles(); }
    std::string CurrentTaskFileName() const { return _downloadThread->CurrentTaskFileName(); }
    int64_t CurrentTaskReceivedBytes() const { return _downloadThread->CurrentTaskReceivedBytes(); }
    int64_t CurrentTaskTotalBytes() const { return _downloadThread->CurrentTaskTotalBytes(); }
    bool IsRunning() const { return _downloadThread->IsRunning(); }
    size_t PendingCount();
    // Results waiting for the tick (tests, tools).
    size_t FinishedCount();

    // "{0}/{1}" of a without trailing and b without leading separators.
    static std::string Combine(const std::string& a, const std::string& b);

private:
    void Enqueue(DownloadTaskPtr task);

    DownloadQueues _queues;
    std::deque<DownloadTaskPtr> _tempTasks;
    BreakpointTransferMgr _transferMgr;
    std::unique_ptr<DownloadThread> _downloadThread;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);  // the tick's weak owner
    Delegate<> _tick;                                         // registered while the service runs
};

}  // namespace Framework
