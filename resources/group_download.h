#pragma once
// The in-game group download: named groups of asset files fetched during play, after the launch-time
// hot update. The files of a group are downloaded into the second temporary folder by the resumable
// download service, moved into the local resource root on a thread of their own, recorded as
// hot-updated files and in the local record of downloaded files. Every step is broadcast on the event
// centre (ids 101 to 107) and forwarded to at most one script callback per event.
//
//   auto& mgr = InGameUpdateMgr::Instance();
//   mgr.AddListener(InGameUpdateEventType::StartDownloadNotify, onStart, self);
//   mgr.RequestDownloadManifest(manifestUrl);                 // 101 or 102
//   mgr.StartDownload("chapter2", {"ui/c2.data", ...});       // 104 (DoNext starts), 105..., 107
//
// Nothing in the client creates the manager yet; it is ready to be wired to the scripts.
//
// Native signatures of the events (what a listener on the event centre registers):
//   101, 103 no arguments                       102 (InGameAction retry)
//   104 (std::string key, int64_t received, int64_t total, InGameAction start)
//   105 (int64_t received, int64_t total)       106 (std::string key, DownloadTaskPtr, InGameAction retry)
//   107 (std::string key)
// Event 106 also reports a failed move of the downloaded files: the task then names the file that could
// not be moved (url empty, error DiskFull or Unknown) and the retry runs the move again.
// Main thread only, except the move thread, which writes the local files, the version state and the
// local record (guarded by its own lock).

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/delegate.h"
#include "core/event_center.h"
#include "core/lua_handler_entry.h"
#include "core/singleton.h"
#include "resources/download_mgr.h"
#include "resources/manifests.h"

namespace Framework {

enum class InGameUpdateEventType : int {
    RequestDownloadManifestSuccess = 101,
    RequestDownloadManifestFailed = 102,
    DiskSpaceInsufficient = 103,
    StartDownloadNotify = 104,
    GroupDownloadProgress = 105,
    GroupDownloadFail = 106,
    GroupDownloadSuccess = 107,
    Max = 200,
};

enum class AssetsDownloadState : int { DidNotDownloaded = 0, Downloading = 1, HasNewUpdate = 2, Latest = 3 };

using InGameAction = std::function<void()>;

struct InGameUpdateDefs {
    static const std::string kBreakpointTransferInfoFile;     // state-file name of "ingameupdate_breakpointtransferinfo.cfg"
    static const std::string kLocalDownloadManifestDataFile;  // of "ingameupdate_localdownloadmanifestdatafile"
};

// The remote group manifest, and the form of the local record on disk.
struct DownloadManifestData {
    std::string version;
    std::string packageUrl;
    std::string packageUrl_backup;
    std::vector<DownloadFileInfo> assets;

    // Null when no asset has that path.
    const DownloadFileInfo* Find(std::string_view file) const;

    // Throws (nlohmann::json::exception, std::invalid_argument) on a text that is not such a record,
    // including an asset path that could leave the folder it is joined to.
    static DownloadManifestData FromJson(std::string_view json);
    std::string ToJson() const;
};

// The local record of downloaded group files, keyed by path. The move thread adds to it while the main
// thread reads it: every access takes the record's lock.
class LocalDownloadManifestData {
public:
    static std::string kLocalDownloadManifestDataFilePath();

    void Init();
    // Reads the record file when it exists; a file that does not parse is logged and leaves the record
    // as it was.
    void Load();
    // Writes the record file (temporary name, then rename).
    void Save();
    bool IsLocal(const std::string& file) const;
    std::optional<DownloadFileInfo> GetLocalFileInfo(const std::string& file) const;
    // Adds a path not yet recorded; a recorded path keeps its entry.
    void AddDownloadItem(const DownloadFileInfo& item);
    // Records a file that was fetched (again): a recorded path takes the new entry, so its md5 is the
    // one now on disk.
    void SetDownloadItem(const DownloadFileInfo& item);
    std::string version() const;

private:
    mutable std::mutex _lock;
    std::string _version;
    std::map<std::string, DownloadFileInfo, std::less<>> _assets;
};

// Moves the downloaded files of a group into the local resource root on its own thread. A routine on
// the main-thread runner polls it once per frame and calls the finished callback one frame after it
// ended, with the failure text (empty on success) and the file that failed. A file whose downloaded
// copy is missing stops the move before its local copy is touched.
class MoveFileThread {
public:
    struct Result {
        std::string error;  // empty: every file moved and recorded
        std::string file;   // the file the move stopped at
        DownloadError code = DownloadError::None;
    };
    using FinishedCallback = std::function<void(const Result&)>;

    MoveFileThread(std::vector<DownloadFileTransferInfo> files, LocalDownloadManifestData& localManifestData);
    ~MoveFileThread();
    MoveFileThread(const MoveFileThread&) = delete;
    MoveFileThread& operator=(const MoveFileThread&) = delete;

    // Starts a move; false, and nothing starts, while a move runs or its callback is still due.
    bool StartMoveFile(FinishedCallback finishedCb);
    bool IsMoving() const { return _moving; }

private:
    void Move();

    std::jthread _moveFileThread;
    std::vector<DownloadFileTransferInfo> _allTransferedFiles;
    LocalDownloadManifestData& _localManifestData;
    Result _result;  // written by the thread, read after it was joined
    bool _moving = false;  // main thread: from the start until the finished callback is called
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

struct DownloadGroup {
    std::string groupKey;
    std::vector<DownloadFileInfo> downloadList;
};

class InGameUpdateMgr : public Singleton<InGameUpdateMgr> {
public:
    static constexpr float kDownloadProgressTickInterval = 0.03333f;

    InGameUpdateMgr();
    ~InGameUpdateMgr();

    // A second registration for the same event throws std::logic_error.
    void AddListener(InGameUpdateEventType eventType, script::LuaFunction handler, script::LuaTable handlerTarget = {});
    void DoNext();

    void RequestDownloadManifest(const std::string& domain, const std::string& appCode, int32_t platform,
                                 const std::string& channel);
    void RequestDownloadManifest(const std::string& manifestUrl);
    void SetDownloadFromSourceResServer() { _isDownloadFromSourceResServer = true; }

    AssetsDownloadState GetAssetsDownloadState(const std::string& groupKey, const std::vector<std::string>& fileList);
    bool StartDownload(const std::string& groupKey, const std::vector<std::string>& groupFiles);

    // Inspection (tests, tools).
    const std::vector<std::string>& downloadingGroupList() const { return _downloadingGroupList; }
    const std::optional<DownloadManifestData>& remoteManifestData() const { return _remoteManifestData; }
    LocalDownloadManifestData& localManifestData() { return _localManifestData; }
    size_t pendingCount() const { return _pendingQueue.size(); }

private:
    void Subscribe();
    void Unsubscribe();
    template <class... A>
    void Forward(InGameUpdateEventType type, A&&... args);
    void CheckDownload(const std::string& groupKey, const std::vector<DownloadFileInfo>& list);
    // The running group ends without a download (nothing to fetch, no room, a refused list): its key
    // leaves the list and the next queued group is checked.
    void DropCurrentGroup();
    void CheckNextQueued();
    void Download();
    void OnFileDownload(const DownloadTaskPtr& task);
    void StartMove();
    void OnMoveFinished(const MoveFileThread::Result& result);
    void StopProgressTick();
    void RemoveGroupKey(const std::string& key);

    std::optional<DownloadManifestData> _remoteManifestData;
    LocalDownloadManifestData _localManifestData;
    std::unique_ptr<DownloadMgr> _downloadMgr;
    bool _isDownloadFromSourceResServer = false;
    std::string _ingameupdateManifestUrl;
    std::vector<std::string> _downloadingGroupList;
    std::vector<std::string> _downloadingList;
    std::deque<DownloadGroup> _pendingQueue;
    bool _isDownloading = false;
    bool _awaitingStart = false;  // event 104 sent, the script has not started the download yet
    int32_t _currDownloadingIdx = 0;
    std::string _currDownloadingGroup;
    std::unique_ptr<MoveFileThread> _moveFileThread;
    std::map<InGameUpdateEventType, LuaHandlerEntry> _handlerMap;
    InGameAction _nextAction;
    uint64_t _manifestRequest = 0;  // a newer request turns an older one's answer away
    Delegate<> _progressTick;
    // The manager's own listeners on the event centre.
    Callback<> _on101, _on103;
    Callback<InGameAction> _on102;
    Callback<std::string, int64_t, int64_t, InGameAction> _on104;
    Callback<int64_t, int64_t> _on105;
    Callback<std::string, DownloadTaskPtr, InGameAction> _on106;
    Callback<std::string> _on107;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

}  // namespace Framework
