/*
 * Downloads named groups of files while the game runs, one group at a time, and installs them
 * under the local resource root. The manifest has to arrive first: it supplies the remote file
 * list that StartDownload looks files up in, and its arrival reloads the local record. A group
 * then passes CheckDownload, which queues it or readies it for Download; the files land in a
 * temporary root, and a MoveFileThread copies them to their place and records them. Progress,
 * failures and results travel as EventCenter broadcasts, which the manager also receives itself to
 * store the attached retry or start action for DoNext and to call the script. The local record is
 * shared with the move thread under a mutex, and weak copies of _alive turn late callbacks into
 * no-ops.
 */
#include "resources/group_download.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/clogger.h"
#include "core/main_thread_runner.h"
#include "core/scheduler.h"
#include "engine/task.h"
#include "engine/web_request.h"
#include "resources/file_utils.h"
#include "core/md5_hash.h"
#include "resources/version_mgr.h"

namespace Framework {

// Both names on disk are derived from these texts, so changing a text makes an installed client
// look for a different file and ignore the progress or record it saved before.
const std::string InGameUpdateDefs::kBreakpointTransferInfoFile = MD5Hash::Get("ingameupdate_breakpointtransferinfo.cfg");
const std::string InGameUpdateDefs::kLocalDownloadManifestDataFile =
    MD5Hash::Get("ingameupdate_localdownloadmanifestdatafile");

namespace {

constexpr int Id(InGameUpdateEventType t) { return static_cast<int>(t); }

// A missing or null key leaves the output as it was, which for a fresh DownloadManifestData is an
// empty string. A value of another type throws, so a malformed manifest is rejected as a whole
// instead of being half read.
void ReadText(const nlohmann::json& j, const char* key, std::string& out) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return;
    if (!it->is_string()) throw std::invalid_argument(std::string("DownloadManifestData: \"") + key + "\" is not a text");
    out = it->get<std::string>();
}

// Binary mode keeps the bytes unchanged on platforms that translate line ends in text mode.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// ---- manifest data ----

const DownloadFileInfo* DownloadManifestData::Find(std::string_view file) const {
    // A linear scan that returns the first match if a path is listed twice. The pointer refers
    // into assets, so it goes stale once the manifest is reassigned or its list changes;
    // StartDownload copies the entry for that reason.
    for (const DownloadFileInfo& a : assets)
        if (a.path == file) return &a;
    return nullptr;
}

// Throws on text that is not valid JSON, on a root that is not an object and on fields of the
// wrong type. An absent version is accepted here and stays empty; the manifest request checks for
// that itself.
DownloadManifestData DownloadManifestData::FromJson(std::string_view json) {
    const nlohmann::json j = nlohmann::json::parse(json);
    if (!j.is_object()) throw std::invalid_argument("DownloadManifestData: the text is not a JSON object");
    DownloadManifestData d;
    ReadText(j, "version", d.version);
    ReadText(j, "packageUrl", d.packageUrl);
    ReadText(j, "packageUrl_backup", d.packageUrl_backup);
    auto it = j.find("assets");
    if (it != j.end() && !it->is_null()) {
        if (!it->is_array()) throw std::invalid_argument("DownloadManifestData: \"assets\" is not an array");
        // Each entry refuses a path that could leave the folder it is joined to.
        for (const auto& a : *it) d.assets.push_back(a.get<DownloadFileInfo>());
    }
    return d;
}

// Writes the keys that FromJson reads, so the local record makes the round trip through the same
// pair of methods. ordered_json keeps the keys in the order they are assigned here.
std::string DownloadManifestData::ToJson() const {
    nlohmann::ordered_json j;
    j["version"] = version;
    j["packageUrl"] = packageUrl;
    j["packageUrl_backup"] = packageUrl_backup;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const DownloadFileInfo& a : assets) {
        nlohmann::ordered_json e;
        to_json(e, a);
        list.push_back(std::move(e));
    }
    j["assets"] = std::move(list);
    return j.dump();
}

// ---- local record ----

std::string LocalDownloadManifestData::kLocalDownloadManifestDataFilePath() {
    return FileUtils::LocalResRootPath + InGameUpdateDefs::kLocalDownloadManifestDataFile;
}

// Empties the record in memory only; the file on disk stays until the next Save.
void LocalDownloadManifestData::Init() {
    std::lock_guard<std::mutex> guard(_lock);
    _version.clear();
    _assets.clear();
}

// Replaces the record in memory with the one on disk. With no file, or with one that cannot be
// read or parsed, the memory keeps what it had, because the text is parsed into a local object
// before anything is cleared.
void LocalDownloadManifestData::Load() {
    const std::string path = kLocalDownloadManifestDataFilePath();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return;
    DownloadManifestData data;
    try {
        data = DownloadManifestData::FromJson(ReadWholeFile(path));
    } catch (const std::exception& e) {
        CLogger::LogError("LocalDownloadManifestDataMgr:Load() - bad record " + path + ": " + e.what());
        return;
    }
    {
        std::lock_guard<std::mutex> guard(_lock);
        _version = data.version;
        _assets.clear();
        for (DownloadFileInfo& a : data.assets) {
            // The key is copied out first because the entry, its path included, is moved in the
            // same call. If the record lists a path twice, the later entry wins.
            std::string key = a.path;
            _assets.insert_or_assign(std::move(key), std::move(a));
        }
    }
    CLogger::Log("LocalDownloadManifestDataMgr:Load() - path: " + path);
}

// Copies the record under the lock and writes it after releasing the lock, so readers on other
// threads do not wait for the disk. The package URLs are not part of the local record and are
// written as empty strings. A failed write throws to the caller; in Move that ends the move with
// an error.
void LocalDownloadManifestData::Save() {
    DownloadManifestData data;
    {
        std::lock_guard<std::mutex> guard(_lock);
        data.version = _version;
        for (const auto& [path, info] : _assets) data.assets.push_back(info);
    }
    const std::string path = kLocalDownloadManifestDataFilePath();
    FileUtils::CheckDirExistsForFile(path);
    FileUtils::WriteFile(data.ToJson(), path);
    CLogger::Log("LocalDownloadManifestDataMgr:Save() - path: " + path);
}

// Answers from the record alone and does not look at the disk.
bool LocalDownloadManifestData::IsLocal(const std::string& file) const {
    std::lock_guard<std::mutex> guard(_lock);
    return _assets.count(file) != 0;
}

// Returns a copy, so the caller can keep using the entry after the lock is released, even if the
// move thread replaces it meanwhile.
std::optional<DownloadFileInfo> LocalDownloadManifestData::GetLocalFileInfo(const std::string& file) const {
    std::lock_guard<std::mutex> guard(_lock);
    auto it = _assets.find(file);
    if (it == _assets.end()) return std::nullopt;
    return it->second;
}

// An entry already recorded for the path is kept: emplace does nothing on an existing key.
// SetDownloadItem is the one that overwrites.
void LocalDownloadManifestData::AddDownloadItem(const DownloadFileInfo& item) {
    std::lock_guard<std::mutex> guard(_lock);
    _assets.emplace(item.path, item);
}

// Overwrites an existing entry. Move relies on this: if the old md5 stayed, GetAssetsDownloadState
// would go on reporting HasNewUpdate for a file that has just been installed.
void LocalDownloadManifestData::SetDownloadItem(const DownloadFileInfo& item) {
    std::lock_guard<std::mutex> guard(_lock);
    _assets.insert_or_assign(item.path, item);
}

std::string LocalDownloadManifestData::version() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _version;
}

// ---- move thread ----

MoveFileThread::MoveFileThread(std::vector<DownloadFileTransferInfo> files, LocalDownloadManifestData& localManifestData)
    : _allTransferedFiles(std::move(files)), _localManifestData(localManifestData) {}

// Waits for a running move to end, since the thread works on this object's file list and on a
// record it holds by reference. Destroying the object during a move therefore blocks the calling
// thread until the copying is done.
MoveFileThread::~MoveFileThread() {
    if (_moveFileThread.joinable()) _moveFileThread.join();
}

// Runs Move on its own thread and reports back through the main-thread runner. Returns false,
// without ever calling finishedCb, if a move is already running; after a failed move the same
// object can be started again.
bool MoveFileThread::StartMoveFile(FinishedCallback finishedCb) {
    // A second move over the same files would delete what the first one has just moved.
    if (_moving) return false;
    if (_moveFileThread.joinable()) _moveFileThread.join();
    // Checked before _moving is set, so this exception leaves the object ready for another start.
    auto* runner = MainThreadRunner::Instance();
    if (!runner) throw std::logic_error("MoveFileThread: no main-thread runner");
    _moving = true;
    _result = {};
    // The flag is shared and not a member, so a poll still waiting in the runner never reads it
    // from a destroyed object. The release store here pairs with the acquire load in the poll,
    // which makes the finished _result visible to the main thread.
    auto done = std::make_shared<std::atomic<bool>>(false);
    _moveFileThread = std::jthread([this, done] {
        Move();
        done->store(true, std::memory_order_release);
    });
    // Polled once per frame; the callback runs one frame after the thread ended.
    std::weak_ptr<int> alive = _alive;
    // The function holds itself only weakly, as a strong capture would form a cycle that never
    // frees. The lambda waiting in the runner carries the strong reference from one frame to the
    // next.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [this, alive, done, finishedCb, weakPoll = std::weak_ptr<std::function<void()>>(poll)] {
        if (alive.expired()) return;
        auto* r = MainThreadRunner::Instance();
        if (!r) return;
        if (!done->load(std::memory_order_acquire)) {
            if (auto next = weakPoll.lock()) r->WaitOneFrame([next] { (*next)(); });
            return;
        }
        r->WaitOneFrame([this, alive, finishedCb] {
            if (alive.expired()) return;
            if (_moveFileThread.joinable()) _moveFileThread.join();
            // Copied to a local because the callback may destroy this object, as OnMoveFinished
            // does on success. Nothing after the callback touches a member.
            const Result result = _result;
            // Cleared before the callback, so a retry that the script triggers from inside it is
            // not turned away as a second move.
            _moving = false;
            if (finishedCb) finishedCb(result);
        });
    };
    runner->WaitOneFrame([poll] { (*poll)(); });
    return true;
}

// Runs on the move thread. Files are copied and not renamed, so after a failure at the third of
// five files the temporary folder still holds all five, and a retry can start again from the first
// one.
void MoveFileThread::Move() {
    // Any failure (a missing downloaded file, a full disk, an unwritable record) stops the move and is
    // reported; the files moved before it stay recorded and the temporary folder is kept for a retry.
    std::string current;
    try {
        auto& vm = VersionMgr::Instance();
        for (const DownloadFileTransferInfo& f : _allTransferedFiles) {
            current = f.path;
            const std::string target = JoinUnderRoot(FileUtils::LocalResRootPath, f.path, "group file");
            const std::string source = JoinUnderRoot(FileUtils::LocalTempResRootPath2, f.path, "group file");
            std::error_code ec;
            // The local copy goes only once the downloaded one is known to be there.
            if (!std::filesystem::is_regular_file(source, ec))
                throw std::runtime_error("the downloaded file " + source + " is missing");
            if (std::filesystem::exists(target, ec)) std::filesystem::remove(target);
            std::filesystem::create_directories(std::filesystem::path(target).parent_path());
            std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
            vm.UpdateLocalCacheData(NormalPatchPath(f.path));
            // A file fetched again because its md5 changed takes its new entry.
            _localManifestData.SetDownloadItem(DownloadFileInfo{f.path, f.md5, f.size, f.ver});
        }
        // From here on a failure concerns the records and not one file, so the result carries an
        // empty file name.
        current.clear();
        // Only the names of the moved files are recorded: the version of the group manifest is not the
        // client's version, so the local version stays as it is.
        vm.SaveLocalCacheVersionData();
        _localManifestData.Save();
        // Comes after both records are written: up to that point a failure leaves the downloaded
        // files in place for another attempt.
        FileUtils::DeleteDirectory(FileUtils::LocalTempResRootPath2);
    } catch (const std::filesystem::filesystem_error& e) {
        _result.file = current;
        _result.error = e.what();
        // A full disk gets its own code so that the script can tell the player; other file-system
        // errors are reported as Unknown with their text.
        _result.code = e.code() == std::errc::no_space_on_device ? DownloadError::DiskFull : DownloadError::Unknown;
    } catch (const std::exception& e) {
        _result.file = current;
        _result.error = e.what();
        _result.code = DownloadError::Unknown;
    }
}

// ---- manager ----

InGameUpdateMgr::InGameUpdateMgr() {
    // The download manager writes to the same temporary root that MoveFileThread later reads from
    // and deletes; the two have to stay in step.
    _localManifestData.Init();
    _downloadMgr = std::make_unique<DownloadMgr>(FileUtils::LocalTempResRootPath2,
                                                 InGameUpdateDefs::kBreakpointTransferInfoFile);
    std::weak_ptr<int> alive = _alive;
    // Kept as a member because StopProgressTick must hand the scheduler the same delegate that
    // Download registered. The tick only broadcasts; the script gets the numbers through the
    // listener _on105.
    _progressTick = Delegate<>([this, alive] {
        if (alive.expired()) return;
        EventCenter::Broadcast<int64_t, int64_t>(Id(InGameUpdateEventType::GroupDownloadProgress),
                                                 _downloadMgr->TotalReceivedBytes(), _downloadMgr->TotalBytesToReceive());
    });
    Subscribe();
}

// The order matters. The tick stops first because it reads _downloadMgr, and the listeners go next
// so that no event reaches a half-destroyed manager. Resetting the move thread joins it while the
// local record it writes to still exists, and then the download service is stopped and released.
InGameUpdateMgr::~InGameUpdateMgr() {
    StopProgressTick();
    Unsubscribe();
    _moveFileThread.reset();
    if (_downloadMgr) {
        _downloadMgr->StopService();
        _downloadMgr.reset();
    }
}

// An event without a script handler is dropped silently. A failing script callback is logged and
// goes no further, so it cannot break off the download step that made the broadcast.
template <class... A>
void InGameUpdateMgr::Forward(InGameUpdateEventType type, A&&... args) {
    auto it = _handlerMap.find(type);
    if (it == _handlerMap.end()) return;
    const LuaHandlerEntry entry = it->second;  // the callback may register or replace handlers
    try {
        entry.Call(std::forward<A>(args)...);
    } catch (const std::exception& e) {
        CLogger::LogError("InGameUpdateMgr - script callback of event " + std::to_string(Id(type)) + " failed: " + e.what());
    }
}

// The callbacks are stored in members because Unsubscribe has to pass the same objects to
// RemoveListener. Those that carry an action store it before forwarding, so the script may call
// DoNext from within its callback.
void InGameUpdateMgr::Subscribe() {
    std::weak_ptr<int> alive = _alive;
    _on101 = Callback<>([this, alive] {
        if (!alive.expired()) Forward(InGameUpdateEventType::RequestDownloadManifestSuccess);
    });
    _on102 = Callback<InGameAction>([this, alive](InGameAction retry) {
        if (alive.expired()) return;
        _nextAction = std::move(retry);
        Forward(InGameUpdateEventType::RequestDownloadManifestFailed);
    });
    _on103 = Callback<>([this, alive] {
        if (!alive.expired()) Forward(InGameUpdateEventType::DiskSpaceInsufficient);
    });
    _on104 = Callback<std::string, int64_t, int64_t, InGameAction>(
        [this, alive](std::string key, int64_t received, int64_t total, InGameAction start) {
            if (alive.expired()) return;
            _nextAction = std::move(start);
            Forward(InGameUpdateEventType::StartDownloadNotify, key, received, total);
        });
    _on105 = Callback<int64_t, int64_t>([this, alive](int64_t received, int64_t total) {
        if (!alive.expired()) Forward(InGameUpdateEventType::GroupDownloadProgress, received, total);
    });
    _on106 = Callback<std::string, DownloadTaskPtr, InGameAction>(
        [this, alive](std::string, DownloadTaskPtr task, InGameAction retry) {
            if (alive.expired()) return;
            // Replaces whatever action was stored before, so DoNext acts on the latest event that
            // brought one. This may be a download retry or a move retry, depending on who made the
            // broadcast.
            _nextAction = std::move(retry);
            Forward(InGameUpdateEventType::GroupDownloadFail, task ? task->url : std::string(),
                    static_cast<int>(task ? task->errorCode : DownloadError::Unknown));
        });
    _on107 = Callback<std::string>([this, alive](std::string key) {
        if (alive.expired()) return;
        // The key is released before the script hears of the success, so its callback can already
        // see the group's new state or request the same group again.
        RemoveGroupKey(key);
        Forward(InGameUpdateEventType::GroupDownloadSuccess, key);
    });
    EventCenter::AddListener(Id(InGameUpdateEventType::RequestDownloadManifestSuccess), _on101);
    EventCenter::AddListener(Id(InGameUpdateEventType::RequestDownloadManifestFailed), _on102);
    EventCenter::AddListener(Id(InGameUpdateEventType::DiskSpaceInsufficient), _on103);
    EventCenter::AddListener(Id(InGameUpdateEventType::StartDownloadNotify), _on104);
    EventCenter::AddListener(Id(InGameUpdateEventType::GroupDownloadProgress), _on105);
    EventCenter::AddListener(Id(InGameUpdateEventType::GroupDownloadFail), _on106);
    EventCenter::AddListener(Id(InGameUpdateEventType::GroupDownloadSuccess), _on107);
}

// Runs from the destructor, where an escaping exception would end the process; one listener that
// cannot be removed must not keep the others registered either.
void InGameUpdateMgr::Unsubscribe() {
    // The event table may have been cleaned up since; a missing entry is nothing to remove.
    auto remove = [](int id, const auto& cb) {
        try {
            if (EventCenter::HasEvent(id)) EventCenter::RemoveListener(id, cb);
        } catch (const std::exception&) {
        }
    };
    remove(Id(InGameUpdateEventType::RequestDownloadManifestSuccess), _on101);
    remove(Id(InGameUpdateEventType::RequestDownloadManifestFailed), _on102);
    remove(Id(InGameUpdateEventType::DiskSpaceInsufficient), _on103);
    remove(Id(InGameUpdateEventType::StartDownloadNotify), _on104);
    remove(Id(InGameUpdateEventType::GroupDownloadProgress), _on105);
    remove(Id(InGameUpdateEventType::GroupDownloadFail), _on106);
    remove(Id(InGameUpdateEventType::GroupDownloadSuccess), _on107);
}

// One handler per event: a second registration throws instead of replacing the first, and the
// check comes before the arguments are moved from.
void InGameUpdateMgr::AddListener(InGameUpdateEventType eventType, script::LuaFunction handler,
                                  script::LuaTable handlerTarget) {
    if (_handlerMap.count(eventType))
        throw std::logic_error("InGameUpdateMgr::AddListener() - event " + std::to_string(Id(eventType)) +
                               " already has a listener");
    _handlerMap.emplace(eventType, LuaHandlerEntry(std::move(handler), std::move(handlerTarget)));
}

// Runs a copy, because the action can lead to a broadcast that assigns a new _nextAction while the
// old one is still executing. Since the action stays stored, a second DoNext repeats it; the start
// and move-retry actions carry their own guards against that.
void InGameUpdateMgr::DoNext() {
    if (_nextAction) {
        InGameAction action = _nextAction;  // stays stored
        action();
    }
}

// Builds the manifest URL from its parts and passes it to the overload below, which remembers it
// for a retry.
void InGameUpdateMgr::RequestDownloadManifest(const std::string& domain, const std::string& appCode, int32_t platform,
                                              const std::string& channel) {
    RequestDownloadManifest("http://" + domain + "/manifest/" + appCode + "/ingameupdate.manifest?p=" +
                            std::to_string(platform) + "&c1=" + channel);
}

namespace {

// The parameters are taken by value because the coroutine is suspended while the request runs and
// must not refer to the caller's arguments. Error and body are copied out before Dispose for use
// by done. A null body means failure; a valid one may be used only during the call.
engine::Task FetchManifest(std::string url, std::function<void(const std::string* body, const std::string& error)> done) {
    auto request = engine::WebRequest::Get(ManifestUrls::AppendCdnAssetVersion(url));
    request->Send();
    co_await engine::Await(request);
    const std::string error = request->error();
    const std::string body = error.empty() ? request->text() : std::string();
    request->Dispose();
    done(error.empty() ? &body : nullptr, error);
}

}  // namespace

// Fetches and parses the manifest, then announces the outcome by event. A failed request,
// unreadable text and an empty version all end in the same failure event, whose action repeats the
// request with the same URL.
void InGameUpdateMgr::RequestDownloadManifest(const std::string& manifestUrl) {
    _ingameupdateManifestUrl = manifestUrl;
    _isDownloadFromSourceResServer = false;
    // Numbers the requests so that only the latest answer counts: if request 2 starts while 1 is
    // under way, the reply to 1 finds _manifestRequest at 2 and is dropped without an event.
    const uint64_t request = ++_manifestRequest;
    std::weak_ptr<int> alive = _alive;
    auto* runner = MainThreadRunner::Instance();
    if (!runner) throw std::logic_error("InGameUpdateMgr: no main-thread runner");
    runner->StartTask(FetchManifest(manifestUrl, [this, alive, request](const std::string* body, const std::string& error) {
        if (alive.expired() || request != _manifestRequest) return;
        const std::string url = _ingameupdateManifestUrl;
        auto fail = [this, url] {
            EventCenter::Broadcast<InGameAction>(Id(InGameUpdateEventType::RequestDownloadManifestFailed),
                                                 [this, url] { RequestDownloadManifest(url); });
        };
        if (!body) {
            CLogger::LogError("InGameUpdateMgr::_RequestDownloadManifest() - error:" + error);
            fail();
            return;
        }
        try {
            _remoteManifestData = DownloadManifestData::FromJson(*body);
        } catch (const std::exception& e) {
            CLogger::LogError(std::string("InGameUpdateMgr::_RequestDownloadManifest() - parse ingameupdate.manifest exception:") +
                              e.what());
            fail();
            return;
        }
        if (_remoteManifestData->version.empty()) {
            CLogger::LogError("InGameUpdateMgr::_RequestDownloadManifest() - failed: ingameupdate.manifest文件为空！");
            fail();
            return;
        }
        // Loaded before the broadcast, so a script that asks for group states in its success
        // callback compares the new manifest with the record from disk.
        _localManifestData.Load();
        EventCenter::Broadcast(Id(InGameUpdateEventType::RequestDownloadManifestSuccess));
    }));
}

// A group that is queued, waiting for confirmation or downloading counts as Downloading, whatever
// the record says. Otherwise the files are checked in list order and the first one that is
// unrecorded or has a different md5 settles the answer. A file the manifest does not list, or a
// missing manifest, leaves the local entry as the only evidence, which counts as Latest.
AssetsDownloadState InGameUpdateMgr::GetAssetsDownloadState(const std::string& groupKey,
                                                            const std::vector<std::string>& fileList) {
    if (fileList.empty()) CLogger::LogError("InGameUpdateMgr::GetAssetsDownloadState() - 参数不能为null！");
    if (std::find(_downloadingGroupList.begin(), _downloadingGroupList.end(), groupKey) != _downloadingGroupList.end())
        return AssetsDownloadState::Downloading;
    if (fileList.empty()) return AssetsDownloadState::DidNotDownloaded;
    for (const std::string& file : fileList) {
        const std::optional<DownloadFileInfo> local = _localManifestData.GetLocalFileInfo(file);
        if (!local) return AssetsDownloadState::DidNotDownloaded;
        const DownloadFileInfo* remote = _remoteManifestData ? _remoteManifestData->Find(file) : nullptr;
        if (remote && remote->md5 != local->md5) return AssetsDownloadState::HasNewUpdate;
    }
    return AssetsDownloadState::Latest;
}

// Returns false only if the key is already active or queued. True means the request was taken, not
// that a transfer began: the group may wait in the queue, or be dropped by CheckDownload.
bool InGameUpdateMgr::StartDownload(const std::string& groupKey, const std::vector<std::string>& groupFiles) {
    if (groupFiles.empty()) CLogger::LogError("InGameUpdateMgr::StartDownload() - 参数不能为null！");
    if (std::find(_downloadingGroupList.begin(), _downloadingGroupList.end(), groupKey) != _downloadingGroupList.end()) {
        CLogger::Log("分组 " + groupKey + " 已添加到下载队列！");
        return false;
    }
    // Registered before the files are looked up, so the group counts as busy during its whole time
    // in the queue, and a second request for the same key is refused.
    _downloadingGroupList.push_back(groupKey);
    std::vector<DownloadFileInfo> list;
    for (const std::string& file : groupFiles) {
        const DownloadFileInfo* info = _remoteManifestData ? _remoteManifestData->Find(file) : nullptr;
        if (!info) {
            CLogger::LogError("InGameUpdateMgr::StartDownload() - _remoteManifestData doesn't contains file: " + file);
            continue;
        }
        // Copied out of the manifest, so a queued group keeps the entries of the manifest it was
        // requested under even if a newer one arrives.
        list.push_back(*info);
    }
    CheckDownload(groupKey, list);
    return true;
}

// Admits a group when nothing else is active and puts it at the end of the queue otherwise. An
// admitted group is dropped, downloaded at once or held until the script confirms it.
void InGameUpdateMgr::CheckDownload(const std::string& groupKey, const std::vector<DownloadFileInfo>& list) {
    // A group waiting for the script's confirmation is as busy as one downloading: a second group must
    // not take over its key and file list.
    if (_isDownloading || _awaitingStart) {
        _pendingQueue.push_back(DownloadGroup{groupKey, list});
        return;
    }
    _currDownloadingGroup = groupKey;
    try {
        // A list that the download manager rejects costs only this group: it is dropped and the
        // queue moves on.
        _downloadingList = _downloadMgr->StartContinueTransfer(list);
    } catch (const std::exception& e) {
        CLogger::LogError("InGameUpdateMgr::_CheckDownload() - bad file list of group " + groupKey + ": " + e.what());
        DropCurrentGroup();
        return;
    }
    if (_downloadingList.empty()) {
        DropCurrentGroup();
        return;
    }
    _currDownloadingIdx = 0;
    const int64_t total = _downloadMgr->TotalBytesToReceive();
    const int64_t received = _downloadMgr->TotalReceivedBytes();
    // Bytes from an earlier, interrupted transfer count as received. With a total of 100 and 40
    // already there, storage is checked for 60, while the event tells the script 40 and 100. At 0
    // remaining there is nothing to confirm and Download runs at once.
    const int64_t remaining = total - received;
    if (remaining <= 0) {
        Download();
        return;
    }
    if (!HasStorageFor(remaining, "InGameUpdateMgr::_CheckDownload()")) {
        EventCenter::Broadcast(Id(InGameUpdateEventType::DiskSpaceInsufficient));
        DropCurrentGroup();
        return;
    }
    // Set before the broadcast, because the script may call DoNext inside its callback, and the
    // start action does nothing unless this flag is already true.
    _awaitingStart = true;
    const std::string key = groupKey;
    EventCenter::Broadcast<std::string, int64_t, int64_t, InGameAction>(
        Id(InGameUpdateEventType::StartDownloadNotify), key, received, total, [this, key] {
            // Only the first start of the group that is waiting counts.
            if (!_awaitingStart || _currDownloadingGroup != key) return;
            _awaitingStart = false;
            Download();
        });
}

// Gives up the current group before its download has begun and lets the queue go on. It sends no
// event itself.
void InGameUpdateMgr::DropCurrentGroup() {
    RemoveGroupKey(_currDownloadingGroup);
    _currDownloadingGroup.clear();
    _downloadingList.clear();
    CheckNextQueued();
}

// Takes the next group off the queue before starting it, because CheckDownload can come back here:
// if that group is dropped at once, the following one is tried, until one is admitted or the queue
// is empty.
void InGameUpdateMgr::CheckNextQueued() {
    if (_isDownloading || _awaitingStart || _pendingQueue.empty()) return;
    DownloadGroup next = std::move(_pendingQueue.front());
    _pendingQueue.pop_front();
    CheckDownload(next.groupKey, next.downloadList);
}

// A key that is not in the list is ignored. Erasing one entry is enough, since StartDownload
// refuses a key that is already listed.
void InGameUpdateMgr::RemoveGroupKey(const std::string& key) {
    auto it = std::find(_downloadingGroupList.begin(), _downloadingGroupList.end(), key);
    if (it != _downloadingGroupList.end()) _downloadingGroupList.erase(it);
}

// Marks the manager busy until OnMoveFinished reports success, so later groups queue through the
// download, the move and any retries of either.
void InGameUpdateMgr::Download() {
    _isDownloading = true;
    _downloadMgr->StartService();
    if (auto* scheduler = Scheduler::Instance()) scheduler->AddListener(_progressTick, kDownloadProgressTickInterval);
    const std::string base = !_remoteManifestData ? std::string()
                             : _isDownloadFromSourceResServer ? _remoteManifestData->packageUrl_backup
                                                              : _remoteManifestData->packageUrl;
    std::weak_ptr<int> alive = _alive;
    _downloadMgr->AsyncDownloadList(_downloadingList, base, FileUtils::LocalTempResRootPath2,
                                    [this, alive](const DownloadTaskPtr& task) {
                                        if (!alive.expired()) OnFileDownload(task);
                                    });
}

void InGameUpdateMgr::StopProgressTick() {
    // Exists is asked first because the destructor also comes through here, when the scheduler may
    // already be gone.
    if (Scheduler::Exists())
        if (auto* scheduler = Scheduler::Instance()) scheduler->RemoveListener(_progressTick);
}

// Counts completed files and starts the move after the last one. A failure does not advance the
// count: the service stops, progress is saved, and the group stays current while the script
// decides. The retry only restarts the service, without handing the list over again.
void InGameUpdateMgr::OnFileDownload(const DownloadTaskPtr& task) {
    if (task->status != DownloadStatus::Complete) {
        CLogger::LogWarn("InGameUpdateMgr::_OnFileDownload() - Failed:" + task->url + "#" +
                         std::to_string(_currDownloadingIdx) + "," + DownloadErrorName(task->errorCode));
        _downloadMgr->StopService();
        _downloadMgr->SaveTransferProgress("SaveOnError:" + task->file);
        // The progress tick keeps running while the script decides.
        EventCenter::Broadcast<std::string, DownloadTaskPtr, InGameAction>(
            Id(InGameUpdateEventType::GroupDownloadFail), _currDownloadingGroup, task,
            [this] { _downloadMgr->StartService(); });
        return;
    }
    ++_currDownloadingIdx;
    // With three files the index goes 0, 1, 2, 3 and equals the list size on the third success.
    // The comparison comes before the list is cleared, which would make the size 0.
    if (_currDownloadingIdx == static_cast<int32_t>(_downloadingList.size())) {
        _downloadingList.clear();
        _downloadMgr->StopService();
        _downloadMgr->SaveTransferProgress("SaveOnAllDownloaded:");
        StopProgressTick();
        _moveFileThread = std::make_unique<MoveFileThread>(_downloadMgr->AllTransferFiles(), _localManifestData);
        StartMove();
    }
}

// Used for the first move and for each retry; both work on the same MoveFileThread and so on the
// same file list.
void InGameUpdateMgr::StartMove() {
    std::weak_ptr<int> alive = _alive;
    _moveFileThread->StartMoveFile([this, alive](const MoveFileThread::Result& result) {
        if (!alive.expired()) OnMoveFinished(result);
    });
}

// On failure the manager stays busy and keeps the MoveFileThread, which the retry needs. On
// success it returns to idle and takes up the queue.
void InGameUpdateMgr::OnMoveFinished(const MoveFileThread::Result& result) {
    if (!result.error.empty()) {
        CLogger::LogError("InGameUpdateMgr - moving the files of group " + _currDownloadingGroup + " failed at " +
                          result.file + ": " + result.error);
        // The failure event expects a download task, so one is made up to carry the file name and
        // error code of the move; the same listener then serves both kinds of failure.
        auto task = std::make_shared<DownloadTask>();
        task->file = result.file;
        task->status = DownloadStatus::Fail;
        task->errorCode = result.code;
        // The downloaded files stay in the temporary folder; the retry moves them again. A retry while
        // that move runs (a double tap) is ignored.
        EventCenter::Broadcast<std::string, DownloadTaskPtr, InGameAction>(
            Id(InGameUpdateEventType::GroupDownloadFail), _currDownloadingGroup, task, [this] {
                if (_moveFileThread && !_moveFileThread->IsMoving()) StartMove();
            });
        return;
    }
    const std::string key = _currDownloadingGroup;
    // Sent while _isDownloading is still true, so a group that the script requests in its callback
    // is queued rather than started in the middle of this cleanup. CheckNextQueued below then
    // picks it up.
    EventCenter::Broadcast<std::string>(Id(InGameUpdateEventType::GroupDownloadSuccess), key);
    _isDownloading = false;
    _currDownloadingGroup.clear();
    _downloadMgr->Dispose();
    // This runs inside the callback of the object being destroyed. That works because its thread
    // has already been joined and StartMoveFile touches no member after the callback.
    _moveFileThread.reset();
    CheckNextQueued();
}

}  // namespace Framework
