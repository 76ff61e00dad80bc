#pragma once
// The launch-time hot update: fetch the version manifest, decide whether the client is current, fetch
// the project manifest, decide between a new package and a hot update, download the missing patch
// files, apply them and record the new version. Every step is broadcast on the event centre under the
// ids of HotUpdateEventType; where the user must decide, the event carries the next action and the flow
// waits for it (GameUpdateHelper::DoNext runs it).
//
//   GameUpdateMgr::Instance().CheckUpdate(versionManifestUrl, projectManifestUrl);
//
// Native signatures of the events (what a listener on the event centre registers):
//   1, 3  (std::string error, UpdateAction retry)       2  (ResponseVersionManifestData)
//   5     (std::string appUrl)                           6  (int64_t received, int64_t total, UpdateAction start)
//   7     (int64_t received, int64_t total)              8  (DownloadTaskPtr, std::string error, UpdateAction retry)
//   12    (float progress)                               13 (UnzipStatus, UpdateAction retry)
//   4, 9, 10, 11, 14, 15 no arguments.
// Main thread only; the download worker and the extraction thread report through the service's tick
// and the extraction's per-frame task.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/delegate.h"
#include "core/singleton.h"
#include "engine/task.h"
#include "resources/download_mgr.h"
#include "resources/hot_update_events.h"
#include "resources/manifests.h"
#include "resources/unzip_thread.h"

namespace Framework {

using UpdateAction = std::function<void()>;

class GameUpdateMgr : public Singleton<GameUpdateMgr> {
public:
    static constexpr float kDownloadProgressTickInterval = 1.0f;
    // A manifest request that has not answered in this many seconds (real time) fails as a time-out.
    static constexpr float kManifestTimeOut = 10.0f;

    GameUpdateMgr();
    ~GameUpdateMgr();

    void CheckUpdate(const std::string& domain, const std::string& appCode, int32_t platform,
                     const std::string& channel, int32_t versionCode, const std::string& packageName);
    void CheckUpdate(const std::string& domain, const std::string& appCode, int32_t platform,
                     const std::string& channel);
    void CheckUpdate(const std::string& versionManifestUrl, const std::string& projectManifestUrl);

    using FailedCallback = std::function<void(const std::string& error)>;
    using VersionCallback = std::function<void(const ResponseVersionManifestData& manifest)>;
    void RequestRemoteVersion(FailedCallback failedCb, VersionCallback finishCb, const std::string& domain,
                              const std::string& appCode, int32_t platform, const std::string& channel,
                              int32_t versionCode, const std::string& packageName);
    void RequestRemoteVersionCode(FailedCallback failedCb, VersionCallback finishCb);
    void SetDownloadFromSourceResServer() { _isDownloadFromSourceResServer = true; }

    // Ends the flow: the download service is stopped and released, the extraction dropped. A later
    // check makes a new service.
    void Dispose();

    // The version-3 and legacy addresses, query values percent-encoded (the domain as given).
    static std::string VersionManifestUrl(const ManifestUrlArgs& args, bool legacy);
    static std::string ProjectManifestUrl(const ManifestUrlArgs& args, bool legacy);
    static std::string PercentEncode(std::string_view value);

    // Inspection (tests, tools).
    DownloadMgr* downloadMgr() { return _downloadMgr.get(); }
    int32_t currentTaskIndex() const { return _currentTaskIndex; }
    const std::vector<std::string>& updateList() const { return _updateList; }
    bool isDownloadFromSourceResServer() const { return _isDownloadFromSourceResServer; }

private:
    ManifestUrlArgs ArgsFor(const std::string& domain, const std::string& appCode, int32_t platform,
                            const std::string& channel, int32_t versionCode, const std::string& packageName) const;
    // Runs a manifest task on the main-thread runner; one that has not ended after kManifestTimeOut is
    // stopped and reported through onTimeOut.
    void RunGuarded(engine::Task task, std::function<void()> onTimeOut);
    void StartCheck();
    void UpdateVersion();
    void UpdatePackage();
    void UpdateResource();
    void DownloadUpdateList();
    void OnFileDownload(const DownloadTaskPtr& task);
    void OnAllDownloaded();
    void OnUnzipFinished(UnzipStatus status);
    void OnUpdateComplete();
    void OnProgressTick();
    void StopProgressTick();
    void EnsureDownloadMgr();

    std::unique_ptr<DownloadMgr> _downloadMgr;
    std::unique_ptr<UnzipThread> _unzipThread;
    std::string _versionManifestUrl;
    std::string _projectManifestUrl;
    bool _isDownloadFromSourceResServer = false;
    int32_t _currentTaskIndex = 0;
    std::vector<std::string> _updateList;
    UpdateAction _checkRetry;       // one retry action per check, reused for repeated failures
    uint64_t _flowId = 0;           // a newer check or a dispose turns late answers of older steps away
    Delegate<> _progressTick;
    bool _progressTickActive = false;  // between the download step's start and its end (or a dispose)
};

}  // namespace Framework
