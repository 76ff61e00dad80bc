/*
 * Drives an update from the version manifest to the applied patch files as a chain of callbacks,
 * in which each step starts the next and tells the listeners through an event. Manifest requests
 * run as tasks beside a watcher that turns silence into a failure; downloads and the extraction
 * report back into the same object. The steps share one flow number, raised by a new check and by
 * a dispose: a step copies it, and a callback that finds another number does nothing. Since a
 * broadcast runs handlers that may restart or end the flow, the number is compared again after a
 * broadcast before the flow goes on.
 */
#include "resources/hot_update_mgr.h"

#include <chrono>
#include <stdexcept>

#include "core/clogger.h"
#include "core/event_center.h"
#include "core/main_thread_runner.h"
#include "core/scheduler.h"
#include "core/talvex_mgr.h"
#include "engine/application.h"
#include "resources/file_utils.h"
#include "resources/version_mgr.h"

namespace Framework {

namespace {

constexpr int Id(HotUpdateEventType t) { return EventId(t); }

// Only a weak reference to the watched task: its lifetime stays with the task system, so the end of
// this watcher never releases the other task's state from inside the scheduler's pass.
engine::Task WatchManifestTask(std::weak_ptr<engine::detail::TaskState> inner, std::function<void()> onTimeOut) {
    // The limit of 10 seconds becomes 10000 ms here. The steady clock neither jumps when the
    // system time is set nor follows the game's time scale, so a paused game still reaches the
    // deadline.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<int>(GameUpdateMgr::kManifestTimeOut * 1000));
    // A state that is already gone counts as ended, just like one marked done, so the watcher
    // never reports a time-out for a task that finished and was released.
    auto running = [inner] {
        auto state = inner.lock();
        return state && !state->done;
    };
    engine::WaitUntil until([running, deadline] { return !running() || std::chrono::steady_clock::now() >= deadline; });
    co_await until;
    // The wait ends for two reasons, the task's end or the deadline, so the state is asked once
    // more. A task that finished right at the deadline counts as finished.
    if (running()) {
        // Stopped before the report: a handler may retry at once from inside onTimeOut, and the
        // old request must not run beside the new one.
        if (auto state = inner.lock()) engine::TaskHandle(state).Stop();
        if (onTimeOut) onTimeOut();
    }
}

// Turns a missing runner into an exception at the start of a request. Without it a manifest task
// would have nobody to run it, and no event would ever follow.
MainThreadRunner& Runner() {
    auto* runner = MainThreadRunner::Instance();
    if (!runner) throw std::logic_error("GameUpdateMgr: no main-thread runner");
    return *runner;
}

}  // namespace

GameUpdateMgr::GameUpdateMgr() {
    // Made once and kept as a member, so that the scheduler gets the same delegate for removing
    // the listener as it got for adding it.
    _progressTick = Delegate<>([this] { OnProgressTick(); });
}

GameUpdateMgr::~GameUpdateMgr() = default;

// Works on bytes, not characters, so a multi-byte UTF-8 character becomes one escape per byte. A
// '%' is escaped too, as "%25": a value must pass through here once only, or its escapes are
// escaped again.
std::string GameUpdateMgr::PercentEncode(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    // Unsigned matters for the table lookups below: a byte above 127 held in a signed char would
    // give a negative index.
    for (unsigned char c : value) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High half first, then the low half: '/' is 0x2F, so 0x2F >> 4 is 2 and 0x2F & 15 is
            // 15, which gives "%2F".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

namespace {

// The domain stays as given, because escaping the ':' and '/' of a scheme would spoil the address.
// The two numeric arguments need no escaping.
ManifestUrlArgs Encoded(const ManifestUrlArgs& a) {
    ManifestUrlArgs e = a;
    e.appCode = GameUpdateMgr::PercentEncode(a.appCode);
    e.channel = GameUpdateMgr::PercentEncode(a.channel);
    e.localVersion = GameUpdateMgr::PercentEncode(a.localVersion);
    e.packageName = GameUpdateMgr::PercentEncode(a.packageName);
    e.channelId = GameUpdateMgr::PercentEncode(a.channelId);
    return e;
}

}  // namespace

// The arguments are encoded here, just before they are put in the template, so callers pass plain
// values. An address built elsewhere and handed to the two-address CheckUpdate is used as it is.
std::string GameUpdateMgr::VersionManifestUrl(const ManifestUrlArgs& args, bool legacy) {
    return ManifestUrls::Format(legacy ? ManifestUrls::kVersionManifestLegacy : ManifestUrls::kVersionManifestV3,
                                Encoded(args));
}

std::string GameUpdateMgr::ProjectManifestUrl(const ManifestUrlArgs& args, bool legacy) {
    return ManifestUrls::Format(legacy ? ManifestUrls::kProjectManifestLegacy : ManifestUrls::kProjectManifestV3,
                                Encoded(args));
}

ManifestUrlArgs GameUpdateMgr::ArgsFor(const std::string& domain, const std::string& appCode, int32_t platform,
                                       const std::string& channel, int32_t versionCode,
                                       const std::string& packageName) const {
    ManifestUrlArgs a;
    a.domain = domain;
    a.appCode = appCode;
    a.platform = platform;
    a.channel = channel;
    // Read from the version manager at this moment, so the local version must be loaded before the
    // call; with none present the address carries an empty value.
    a.localVersion = VersionMgr::Instance().localVersion().value_or("");
    a.versionCode = versionCode;
    a.packageName = packageName;
    a.channelId = TalvexMgr::getChannelId();
    return a;
}

void GameUpdateMgr::CheckUpdate(const std::string& domain, const std::string& appCode, int32_t platform,
                                const std::string& channel, int32_t versionCode, const std::string& packageName) {
    // Must come before ArgsFor, which puts the local version in the address. When it fails, the
    // call returns before any flow starts, and a flow already running is left alone.
    if (!VersionMgr::Instance().LoadLocalVersionCode()) return;
    const ManifestUrlArgs args = ArgsFor(domain, appCode, platform, channel, versionCode, packageName);
    CheckUpdate(VersionManifestUrl(args, false), ProjectManifestUrl(args, false));
}

void GameUpdateMgr::CheckUpdate(const std::string& domain, const std::string& appCode, int32_t platform,
                                const std::string& channel) {
    if (!VersionMgr::Instance().LoadLocalVersionCode()) return;
    // This form has no version code or package name to give, so 0 and an empty text fill their
    // places.
    const ManifestUrlArgs args = ArgsFor(domain, appCode, platform, channel, 0, "");
    CheckUpdate(VersionManifestUrl(args, true), ProjectManifestUrl(args, true));
}

void GameUpdateMgr::CheckUpdate(const std::string& versionManifestUrl, const std::string& projectManifestUrl) {
    if (!VersionMgr::Instance().LoadLocalVersionCode()) return;
    // Raised before the old service is touched, so whatever the old flow still reports while it is
    // being stopped is already out of date.
    ++_flowId;
    // Each check goes back to the main package address. A caller who wants the backup address has
    // to call SetDownloadFromSourceResServer after CheckUpdate and before the download step.
    _isDownloadFromSourceResServer = false;
    _versionManifestUrl = versionManifestUrl;
    _projectManifestUrl = projectManifestUrl;
    // Every check gets its own download service, so a second check in one run can download again.
    if (_downloadMgr) _downloadMgr->StopService();
    // The tick and the extraction belong to the old flow and read or hold its files, so both go
    // before a new service takes the old one's place.
    StopProgressTick();
    _unzipThread.reset();
    _downloadMgr = std::make_unique<DownloadMgr>(FileUtils::LocalTempResRootPath,
                                                 HotUpdateDefs::kBreakpointTransferInfoFile);
    _updateList.clear();
    // A retry starts again at the version manifest with the addresses stored above. It does not
    // come back through CheckUpdate, so the flow number and the download service stay the same.
    _checkRetry = [this] { StartCheck(); };
    StartCheck();
}

// Starts the request first and the watcher second, on the same runner. The watcher gets only a
// weak reference, and onTimeOut is called at most once, when the request is still running at its
// deadline.
void GameUpdateMgr::RunGuarded(engine::Task task, std::function<void()> onTimeOut) {
    MainThreadRunner& runner = Runner();
    std::weak_ptr<engine::detail::TaskState> inner = runner.StartTask(std::move(task)).state();
    runner.StartTask(WatchManifestTask(std::move(inner), std::move(onTimeOut)));
}

void GameUpdateMgr::StartCheck() {
    auto& vm = VersionMgr::Instance();
    const uint64_t flow = _flowId;
    // One flag shared by success, failure and time-out: the first to arrive sets it and the others
    // return. If the watcher reports at 10 seconds and an answer still comes in afterwards, that
    // answer finds the flag set and changes nothing.
    auto ended = std::make_shared<bool>(false);
    auto fail = [this, flow, ended](const std::string& error) {
        if (*ended || flow != _flowId) return;
        *ended = true;
        EventCenter::Broadcast<std::string, UpdateAction>(Id(HotUpdateEventType::RequestRemoteVersionFail), error,
                                                          _checkRetry);
    };
    RunGuarded(vm.LoadRemoteVersionCode(
                   _versionManifestUrl, fail,
                   [this, flow, ended](const ResponseVersionManifestData& manifest) {
                       if (*ended || flow != _flowId) return;
                       *ended = true;
                       EventCenter::Broadcast<ResponseVersionManifestData>(
                           Id(HotUpdateEventType::RequestRemoteVersionSuccess), manifest);
                       // The handlers of event 2 have just run. If one of them started another
                       // check or disposed of the manager, this step must not go on with the old
                       // manifest.
                       if (flow != _flowId) return;
                       // A current client ends the flow here, so the project manifest is requested
                       // only when there may be something to update.
                       if (VersionMgr::Instance().IsClientNew()) {
                           CLogger::Log("GameUpdateMgr::CheckUpdate() - 已经是最新版本，不需要更新.");
                           OnUpdateComplete();
                       } else {
                           UpdateVersion();
                       }
                   }),
               [fail] { fail("GameUpdateMgr::CheckUpdate() - the version manifest request timed out"); });
}

// Second request of the flow, built like StartCheck with its own ended flag. Its failure event
// carries this method as the retry, so the version manifest, which has already been accepted, is
// not fetched again.
void GameUpdateMgr::UpdateVersion() {
    auto& vm = VersionMgr::Instance();
    const uint64_t flow = _flowId;
    auto ended = std::make_shared<bool>(false);
    auto fail = [this, flow, ended](const std::string& error) {
        if (*ended || flow != _flowId) return;
        *ended = true;
        EventCenter::Broadcast<std::string, UpdateAction>(Id(HotUpdateEventType::RequestRemoteProjectManifestFail),
                                                          error, [this] { UpdateVersion(); });
    };
    RunGuarded(vm.RequestVersionUpdateInfo(
                   _projectManifestUrl, fail,
                   [this, flow, ended] {
                       if (*ended || flow != _flowId) return;
                       *ended = true;
                       EventCenter::Broadcast(Id(HotUpdateEventType::RequestRemoteProjectManifestSuccess));
                       if (flow != _flowId) return;
                       auto& vm = VersionMgr::Instance();
                       // The package is asked about first: a client that needs a new package is
                       // sent to the download address and gets no patch files, even if the
                       // manifest lists some.
                       if (!vm.IsPackageNew()) {
                           UpdatePackage();
                       } else if (vm.IsNeedHotUpdate()) {
                           UpdateResource();
                       } else {
                           CLogger::Log("GameUpdateMgr::UpdateVersion() - 已经是最新版本，不需要更新.");
                           OnUpdateComplete();
                       }
                   }),
               [fail] { fail("GameUpdateMgr::UpdateVersion() - the project manifest request timed out"); });
}

// Ends the flow after event 5, which carries an address but no action to continue with. If a
// handler starts a new check, the number moves on, say from 4 to 5, and the Dispose below is
// skipped so that it does not tear down the new flow.
void GameUpdateMgr::UpdatePackage() {
    const auto* manifest = VersionMgr::Instance().projectManifestInfo();
    const std::string appUrl = manifest ? manifest->appUrl : std::string();
    CLogger::Log("GameUpdateMgr::UpdatePackage() - Update latest package, url: " + appUrl);
    const uint64_t flow = _flowId;
    EventCenter::Broadcast<std::string>(Id(HotUpdateEventType::NeedPackageUpdate), appUrl);
    // A handler may have started the next check already: it owns the service now.
    if (flow == _flowId) Dispose();
}

// Dispose leaves the pointer empty, so the steps that need the service create it here on demand.
// An existing service is kept, together with what it knows about the transfer.
void GameUpdateMgr::EnsureDownloadMgr() {
    if (!_downloadMgr)
        _downloadMgr = std::make_unique<DownloadMgr>(FileUtils::LocalTempResRootPath,
                                                     HotUpdateDefs::kBreakpointTransferInfoFile);
}

void GameUpdateMgr::UpdateResource() {
    EnsureDownloadMgr();
    const auto* manifest = VersionMgr::Instance().projectManifestInfo();
    const std::vector<DownloadFileInfo> assets = manifest ? manifest->assets : std::vector<DownloadFileInfo>();
    try {
        // The returned list decides the rest: its size is the number of successful downloads to
        // wait for, and an empty list means the client has nothing to fetch.
        _updateList = _downloadMgr->StartContinueTransfer(assets);
    } catch (const std::exception& e) {
        // A manifest that lists a path twice, or one that could leave the temporary folder, is refused.
        const std::string error = std::string("GameUpdateMgr::UpdateResource() - bad project manifest: ") + e.what();
        CLogger::LogError(error);
        // Reported under the same event as a failed request, so listeners need one handler for
        // both, and its retry fetches the manifest anew instead of reading the refused one again.
        EventCenter::Broadcast<std::string, UpdateAction>(Id(HotUpdateEventType::RequestRemoteProjectManifestFail),
                                                          error, [this] { UpdateVersion(); });
        return;
    }
    if (_updateList.empty()) {
        CLogger::Log("GameUpdateMgr::UpdateResource() - No need hot update.");
        OnUpdateComplete();
        return;
    }
    CLogger::Log("GameUpdateMgr::UpdateResource() - Start hot update resource.");
    // Counts finished files from zero against the size of _updateList, so it has to be reset
    // whenever a new list is taken.
    _currentTaskIndex = 0;
    const int64_t total = _downloadMgr->TotalBytesToReceive();
    const int64_t received = _downloadMgr->TotalReceivedBytes();
    // Only the missing part counts for the storage check: with 100 bytes in total and 40 received,
    // room for 60 is asked for.
    const int64_t remaining = total - received;
    // Files are listed but no bytes are outstanding, so there is nothing to ask the user or the
    // disk. The list still goes through the service, because the completion callbacks are what
    // move the flow on.
    if (remaining <= 0) {
        DownloadUpdateList();
        return;
    }
    if (!HasStorageFor(remaining, "GameUpdateMgr::UpdateResource()")) {
        // This event carries no action: the flow rests here, and a new check is needed once space
        // has been freed.
        EventCenter::Broadcast(Id(HotUpdateEventType::DiskSpaceInsufficient));
        return;
    }
    const uint64_t flow = _flowId;
    // The download waits for the listener to run the action. An action kept from an earlier flow
    // finds a different number and does nothing.
    EventCenter::Broadcast<int64_t, int64_t, UpdateAction>(Id(HotUpdateEventType::StartHotUpdateNotify), received,
                                                           total, [this, flow] {
                                                               if (flow == _flowId) DownloadUpdateList();
                                                           });
}

void GameUpdateMgr::DownloadUpdateList() {
    EnsureDownloadMgr();
    _downloadMgr->StartService();
    // Set before the listener is added, since a tick that finds the flag off sends nothing.
    _progressTickActive = true;
    if (auto* scheduler = Scheduler::Instance()) scheduler->AddListener(_progressTick, kDownloadProgressTickInterval);
    const auto* manifest = VersionMgr::Instance().projectManifestInfo();
    if (!manifest) throw std::logic_error("GameUpdateMgr::DownloadUpdateList: no project manifest");
    // The choice is made once, when the downloads are queued; changing the flag later does not
    // redirect files already in the queue.
    const std::string& base = _isDownloadFromSourceResServer ? manifest->packageUrl_backup : manifest->packageUrl;
    _downloadMgr->AsyncDownloadList(_updateList, base, FileUtils::LocalTempResRootPath,
                                    [this, flow = _flowId](const DownloadTaskPtr& task) {
                                        // Results of a service a handler replaced are not this flow's.
                                        if (flow == _flowId) OnFileDownload(task);
                                    });
}

void GameUpdateMgr::OnProgressTick() {
    // The scheduler runs a listener removed during its pass once more in that pass: after event 9 the
    // progress is over, whatever the scheduler still calls.
    if (!_progressTickActive || !_downloadMgr) return;
    // Sends the service's current totals on every tick, even when nothing has moved, so a listener
    // must accept repeated values.
    EventCenter::Broadcast<int64_t, int64_t>(Id(HotUpdateEventType::HotUpdateDownloadProgress),
                                             _downloadMgr->TotalReceivedBytes(), _downloadMgr->TotalBytesToReceive());
}

// The flag goes off first, which alone is enough to silence a tick still to come, also when there
// is no scheduler to remove the listener from. Calling it without an active tick does no harm, so
// the check and Dispose call it unconditionally.
void GameUpdateMgr::StopProgressTick() {
    _progressTickActive = false;
    if (Scheduler::Exists())
        if (auto* scheduler = Scheduler::Instance()) scheduler->RemoveListener(_progressTick);
}

// Called once for each result the service hands over. A success moves the count on; a failure
// stops the service, saves the progress and leaves the count as it is, so the file still has to
// succeed before the flow continues.
void GameUpdateMgr::OnFileDownload(const DownloadTaskPtr& task) {
    if (!_downloadMgr) return;
    if (task->status != DownloadStatus::Complete) {
        const std::string text = "GameUpdateMgr::OnFileDownload() - Failed:" + task->url + "#" +
                                 std::to_string(_currentTaskIndex) + "," + DownloadErrorName(task->errorCode);
        CLogger::LogWarn(text);
        _downloadMgr->StopService();
        _downloadMgr->SaveTransferProgress("SaveOnError:" + task->file);
        // The progress tick keeps running while the user decides.
        const uint64_t flow = _flowId;
        EventCenter::Broadcast<DownloadTaskPtr, std::string, UpdateAction>(
            Id(HotUpdateEventType::HotUpdateDownloadFail), task, text, [this, flow] {
                // The retry only starts the service again and does not queue the list a second
                // time, which would bring more results than the count expects. After a dispose it
                // does nothing.
                if (flow == _flowId && _downloadMgr) _downloadMgr->StartService();
            });
        return;
    }
    ++_currentTaskIndex;
    // With three files, the third success raises the count from 2 to 3 and ends the download step.
    // Comparing for equality lets this happen once per list.
    if (_currentTaskIndex == static_cast<int32_t>(_updateList.size())) OnAllDownloaded();
}

// Hands over from downloading to extraction. The progress tick still runs while event 9 is sent
// and ends only after the service has been stopped and its progress saved.
void GameUpdateMgr::OnAllDownloaded() {
    _updateList.clear();
    const uint64_t flow = _flowId;
    EventCenter::Broadcast(Id(HotUpdateEventType::HotUpdateAllDownloadSuccess));
    if (flow != _flowId || !_downloadMgr) return;  // a handler ended or restarted the flow
    _downloadMgr->StopService();
    _downloadMgr->SaveTransferProgress("SaveOnAllDownloaded:");
    StopProgressTick();
    // The files come from the service's own record, as _updateList has already been emptied above.
    _unzipThread = std::make_unique<UnzipThread>(_downloadMgr->AllTransferFiles());
    _unzipThread->StartUnzip([this, flow](UnzipStatus status) {
        if (flow == _flowId) OnUnzipFinished(status);
    });
}

// Judges the extraction by its status and by comparing the remote version with the cached one. A
// version present on one side only counts as a difference.
void GameUpdateMgr::OnUnzipFinished(UnzipStatus status) {
    auto& vm = VersionMgr::Instance();
    const auto* remote = vm.remoteVerCode();
    const auto* cache = vm.localCacheVerCode();
    const std::optional<std::string> remoteVersion = remote ? remote->Version() : std::nullopt;
    const std::optional<std::string> cacheVersion = cache ? cache->Version() : std::nullopt;
    // Success needs both: a run that reported no failure (Init is a set without files) and the new
    // version in place. A failed save after the versions moved in memory still counts as a failure.
    const bool statusOk = status == UnzipStatus::Success || status == UnzipStatus::Init;
    if (!statusOk || remoteVersion != cacheVersion) {
        engine::Debug::Log("VersionMgr.Instance.remoteVerCode.Version:" + remoteVersion.value_or(""));
        engine::Debug::Log("VersionMgr.Instance.localCacheVerCode.Version:" + cacheVersion.value_or(""));
        // If the run itself reported no failure but the versions differ, the event would carry a
        // success value. It is replaced by Exception, so a listener to event 13 always gets a
        // failure status.
        const UnzipStatus reported = statusOk ? UnzipStatus::Exception : status;
        const uint64_t flow = _flowId;
        EventCenter::Broadcast<UnzipStatus, UpdateAction>(Id(HotUpdateEventType::UnzipFail), reported, [this, flow] {
            if (flow != _flowId || !_unzipThread) return;
            // The retry repeats the extraction only, on the same UnzipThread and the files it was
            // given, and comes back to this method with the new status. Nothing is downloaded
            // again.
            _unzipThread->StartUnzip([this, flow](UnzipStatus s) {
                if (flow == _flowId) OnUnzipFinished(s);
            });
        });
        return;
    }
    const uint64_t flow = _flowId;
    EventCenter::Broadcast(Id(HotUpdateEventType::UnzipSuccess));
    if (flow == _flowId) OnUpdateComplete();
    CLogger::Log("GameUpdateMgr::OnUnzipFinished()!");
}

// Common end of every successful path, with or without a download. The event goes out before
// Dispose, so handlers can still look at the service.
void GameUpdateMgr::OnUpdateComplete() {
    const uint64_t flow = _flowId;
    EventCenter::Broadcast(Id(HotUpdateEventType::HotUpdateComplete));
    // A handler may have started the next check already: it owns the service now.
    if (flow == _flowId) Dispose();
}

void GameUpdateMgr::Dispose() {
    // Raised first, so that results and user actions belonging to the ended flow are refused from
    // here on, including those that arrive while the service is being stopped.
    ++_flowId;
    _updateList.clear();
    StopProgressTick();
    // Empty after an earlier dispose, so a second call passes over this part.
    if (_downloadMgr) {
        _downloadMgr->StopService();
        _downloadMgr->Dispose();
        _downloadMgr.reset();
    }
    _unzipThread.reset();
}

// A query beside the update flow: it takes no flow number and sends no events of its own, so a
// running check neither cancels it nor is cancelled by it. The answer goes to one of the two
// callbacks, once, and either may be empty.
void GameUpdateMgr::RequestRemoteVersion(FailedCallback failedCb, VersionCallback finishCb, const std::string& domain,
                                         const std::string& appCode, int32_t platform, const std::string& channel,
                                         int32_t versionCode, const std::string& packageName) {
    auto& vm = VersionMgr::Instance();
    if (!vm.LoadLocalVersionCode()) {
        // Reported at once, before this method returns, unlike the failures of the request itself.
        if (failedCb) failedCb("VersionMgr::LoadLocalVersionCode(), LocalVersionCode is null!");
        return;
    }
    const ManifestUrlArgs args = ArgsFor(domain, appCode, platform, channel, versionCode, packageName);
    auto ended = std::make_shared<bool>(false);
    auto fail = [failedCb, ended](const std::string& e) {
        if (*ended) return;
        *ended = true;
        if (failedCb) failedCb(e);
    };
    RunGuarded(vm.RequestRemoteVersionCode(VersionManifestUrl(args, false), fail,
                                           [finishCb, ended](const ResponseVersionManifestData& m) {
                                               if (*ended) return;
                                               *ended = true;
                                               if (finishCb) finishCb(m);
                                           }),
               [fail] { fail("GameUpdateMgr::RequestRemoteVersion() - the version manifest request timed out"); });
}

// Same query, using the address stored by the last CheckUpdate, so a check must have run before;
// until then the stored address is empty.
void GameUpdateMgr::RequestRemoteVersionCode(FailedCallback failedCb, VersionCallback finishCb) {
    auto ended = std::make_shared<bool>(false);
    auto fail = [failedCb, ended](const std::string& e) {
        if (*ended) return;
        *ended = true;
        if (failedCb) failedCb(e);
    };
    RunGuarded(VersionMgr::Instance().RequestRemoteVersionCode(_versionManifestUrl, fail,
                                                                [finishCb, ended](const ResponseVersionManifestData& m) {
                                                                    if (*ended) return;
                                                                    *ended = true;
                                                                    if (finishCb) finishCb(m);
                                                                }),
               [fail] { fail("GameUpdateMgr::RequestRemoteVersionCode() - the version manifest request timed out"); });
}

}  // namespace Framework

