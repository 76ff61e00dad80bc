/*
 * Keeps the client's version state and decides from it whether a hot update or a new package is
 * due. LoadLocalVersionCode settles the running version from the package and the local file;
 * LoadLocalCacheVersionData then checks the recorded hot-updated files against that version, so it
 * should run second. The remote version comes from a web request, and after a set is applied
 * UpdateLocalVersionData makes it the local one and SaveLocalCacheVersionData writes the names.
 * _loadLock serialises loading and saving; the name store's own _lock is taken inside it, never
 * the other way round.
 */
#include "resources/version_mgr.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "core/clogger.h"
#include "engine/application.h"
#include "engine/web_request.h"
#include "resources/file_utils.h"
#include "core/md5_hash.h"

namespace Framework {

const std::string HotUpdateDefs::kPackageVersionFile = "version";
// Hashed from fixed texts. Changing a text changes the file name, and the state saved by an
// installed client would no longer be found.
const std::string HotUpdateDefs::kLocalCacheVersionDataFile = MD5Hash::Get("localcache_versiondata");
const std::string HotUpdateDefs::kBreakpointTransferInfoFile = MD5Hash::Get("hotupdate_breakpoint_transfer_info.cfg");

namespace {

// Tuples compare part by part as numbers, so 1.10.0 ranks above 1.9.7, which a text comparison
// would turn round.
auto Parts(const BaseVersionData& v) { return std::make_tuple(v.Major(), v.Minor(), v.Revision()); }

void LowerInto(std::string& out, std::string_view text) {
    out.assign(text);
    // The cast to unsigned matters: tolower is undefined for a negative char, as bytes beyond
    // ASCII may be.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// The whole file as text, or std::nullopt when it is missing or cannot be read (logged).
std::optional<std::string> ReadStateFile(const std::string& path, std::string_view who) {
    std::error_code ec;
    // A missing file is normal on a first start and gives no log line; one that is there but
    // unreadable does.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // Copying an empty file sets the fail bit of the output stream, not of the input, so an empty
    // file comes back as empty text and is left to the caller's parser.
    if (in) text << in.rdbuf();
    if (!in || in.bad()) {
        CLogger::LogError(std::string(who) + " - cannot read " + path + "; it is treated as absent.");
        return std::nullopt;
    }
    return std::move(text).str();
}

const std::string& LocalRoot() {
    if (FileUtils::LocalResRootPath.empty())
        throw std::logic_error("VersionMgr: the local resource root is not set (FileUtils::Init has not run)");
    return FileUtils::LocalResRootPath;
}

}  // namespace

// ---- LocalCacheVersionDataMgr ----

void LocalCacheVersionDataMgr::AddCacheFile(std::string_view fileName) {
    // Lower-cased before it is stored, as HasCache lowers its question too; the match therefore
    // ignores case.
    std::string lower;
    LowerInto(lower, fileName);
    std::lock_guard<std::mutex> guard(_lock);
    _cacheFileNames.insert(std::move(lower));
}

bool LocalCacheVersionDataMgr::HasCache(std::string_view fileName) const {
    // Asked for every bundle the path mapping resolves: reuse one buffer per thread rather than allocate.
    thread_local std::string lower;
    LowerInto(lower, fileName);
    std::lock_guard<std::mutex> guard(_lock);
    return _cacheFileNames.find(std::string_view(lower)) != _cacheFileNames.end();
}

void LocalCacheVersionDataMgr::Init(std::string_view jsonStr) {
    LocalCacheVersionData data = LocalCacheVersionData::FromJson(jsonStr);
    BaseVersionData version(data.version);  // throws before anything changes
    std::lock_guard<std::mutex> guard(_lock);
    _verData = version;
    _cacheFileNames.clear();
    // Names go in as they stand; AddCacheFile had already lowered them before ToJson wrote them
    // out.
    for (std::string& name : data.fileNames) _cacheFileNames.insert(std::move(name));
}

void LocalCacheVersionDataMgr::Clear() {
    std::lock_guard<std::mutex> guard(_lock);
    _verData.Clear();
}

void LocalCacheVersionDataMgr::ClearCacheFiles() {
    std::lock_guard<std::mutex> guard(_lock);
    _cacheFileNames.clear();
}

std::string LocalCacheVersionDataMgr::ToJson() const {
    LocalCacheVersionData data;
    {
        // Version and names are copied under one lock, so they belong together; the JSON is built
        // after its release, so lookups do not wait for that.
        std::lock_guard<std::mutex> guard(_lock);
        data.version = _verData.Version().value_or("");
        data.fileNames.assign(_cacheFileNames.begin(), _cacheFileNames.end());
    }
    return data.ToJson();
}

// ---- VersionMgr ----

std::string VersionMgr::LocalVersionFilePath() { return LocalRoot() + HotUpdateDefs::kPackageVersionFile; }

std::string VersionMgr::LocalCacheVersionFilePath() {
    return LocalRoot() + HotUpdateDefs::kLocalCacheVersionDataFile;
}

std::optional<std::string> VersionMgr::localVersion() const {
    if (!_localVerCode) return std::nullopt;
    return _localVerCode->Version();
}

std::string VersionMgr::localVersionName() const {
    return _projectManifestInfo ? _projectManifestInfo->versionName : std::string();
}

const BaseVersionData* VersionMgr::localCacheVerCode() const {
    // Null until loading has finished. The acquire pairs with the release store at the end of the
    // load, so whoever gets the pointer sees the loaded data.
    return _hasLocalCacheData.load(std::memory_order_acquire) ? &_localCacheVerDataMgr.VersionData() : nullptr;
}

namespace {
void RequireBoth(const BaseVersionData* local, const BaseVersionData* remote, const char* who) {
    if (!local) throw std::logic_error(std::string("VersionMgr::") + who + ": the local version is not loaded");
    if (!remote) throw std::logic_error(std::string("VersionMgr::") + who + ": there is no remote version");
}
}  // namespace

bool VersionMgr::IsClientNew() const {
    RequireBoth(_localVerCode.get(), _remoteVerCode.get(), "IsClientNew");
    // All three parts count: local 1.2.5 is new against remote 1.2.5 or 1.1.9, but not against
    // 1.3.0.
    return Parts(*_localVerCode) >= Parts(*_remoteVerCode);
}

bool VersionMgr::IsPackageNew() const {
    RequireBoth(_localVerCode.get(), _remoteVerCode.get(), "IsPackageNew");
    // Only the major part decides: local 1.9.9 gives false against remote 2.0.0 and true against
    // 1.10.0.
    return _localVerCode->Major() >= _remoteVerCode->Major();
}

// Local 1.2.3 gives true against remote 1.2.5 and false against 2.0.5 or 1.4.3; in the last case
// IsClientNew is false as well.
bool VersionMgr::IsNeedHotUpdate() const {
    RequireBoth(_localVerCode.get(), _remoteVerCode.get(), "IsNeedHotUpdate");
    // The minor parts are deliberately not compared: a minor step is shipped as a new package.
    return _localVerCode->Major() == _remoteVerCode->Major() && _localVerCode->Revision() < _remoteVerCode->Revision();
}

// Written in the remote manifest's format, so LoadLocalVersionCode reads it back with the same
// parser. An exception from the write goes to the caller.
void VersionMgr::WriteLocalVersionFile(const std::string& version) {
    ResponseVersionManifestData record;
    record.version = version;
    const std::string path = LocalVersionFilePath();
    FileUtils::CheckDirExistsForFile(path);
    FileUtils::WriteFile(record.ToJson(), path);
}

// Weighs the package's version against the one left by hot updates and keeps the result for the
// run; later calls return at once. It returns false only when the package's version text is
// missing or unusable; then no local version is set and the comparison methods throw.
bool VersionMgr::LoadLocalVersionCode() {
    if (_localVerCode) return true;
    static constexpr std::string_view kWho = "VersionMgr::LoadLocalVersionCode()";

    BaseVersionData local;  // 0.0.0 when there is no usable local file
    const std::string localPath = LocalVersionFilePath();
    if (std::optional<std::string> text = ReadStateFile(localPath, kWho)) {
        try {
            local.SetVersion(ResponseVersionManifestData::FromJson(*text).version);
            CLogger::Log("VersionMgr::LoadLocalVersionCode() - Load local version code: " + *local.Version());
        } catch (const std::exception& e) {
            CLogger::LogError("VersionMgr::LoadLocalVersionCode() - the local version file " + localPath +
                              " cannot be parsed and is treated as absent: " + e.what());
            local = BaseVersionData();
        }
    }

    std::optional<BaseVersionData> package;
    if (std::optional<std::string> text = engine::BuiltinAssets::LoadText(HotUpdateDefs::kPackageVersionFile)) {
        try {
            package.emplace(ResponseVersionManifestData::FromJson(*text).version);
            CLogger::Log("VersionMgr::LoadLocalVersionCode() - Load package version code: " + *package->Version());
        } catch (const std::exception& e) {
            CLogger::LogError(std::string("VersionMgr::LoadLocalVersionCode() - the package's version text cannot be "
                                          "parsed: ") + e.what());
        }
    }
    if (!package) {
        CLogger::LogError("VersionMgr::LoadLocalVersionCode() - 缺少包版本文件：Resources/version.manifest!!!");
        return false;
    }

    std::string chosen;
    // Package 1.3.0 over local 1.2.9 comes here, and so does a first start, where local is 0.0.0.
    // Equal versions do not, so the hot-updated files survive a normal restart.
    if (Parts(*package) > Parts(local)) {
        // A newer package (or the first start): every hot-updated file is older than the package.
        DeleteAllLocal();
        chosen = *package->Version();
        try {
            WriteLocalVersionFile(chosen);
        } catch (const std::exception& e) {
            // The version is still right for this run; the next start writes the file again.
            CLogger::LogError("VersionMgr::LoadLocalVersionCode() - cannot write " + localPath + ": " + e.what());
        }
    } else if (package->Major() < local.Major()) {
        // Hot updates of a higher major cannot run on this package.
        DeleteAllLocal();
        // Package 1.5.0 with local 2.0.1 runs as 1.5.0. No version file is written: the next start
        // finds none, counts 0.0.0 and takes the branch above.
        chosen = *package->Version();
    } else {
        // Same major and local at least as high: local 1.2.7 on package 1.2.0 stays 1.2.7.
        chosen = *local.Version();
    }

    _localVerCode = std::make_unique<BaseVersionData>(chosen);
    CLogger::Log("VersionMgr::LoadLocalVersionCode() - Client version code: " + chosen);
    return true;
}

void VersionMgr::LoadLocalCacheVersionData() {
    // A std::mutex is not recursive: callers that already hold _loadLock, such as
    // SaveLocalCacheVersionData, must use the Locked variant, or they would wait for themselves.
    std::lock_guard<std::mutex> guard(_loadLock);
    LoadLocalCacheVersionDataLocked();
}

void VersionMgr::LoadLocalCacheVersionDataLocked() {
    // Without this return a second call would clear names recorded since the first and not yet
    // saved.
    if (_hasLocalCacheData.load(std::memory_order_acquire)) return;
    LocalCacheVersionDataMgr& data = _localCacheVerDataMgr;
    data.ClearCacheFiles();
    {
        // Locked in a scope of its own, since ClearCacheFiles and Init take the same lock
        // themselves.
        std::lock_guard<std::mutex> lock(data._lock);
        data._verData = BaseVersionData();
    }

    const std::string path = LocalCacheVersionFilePath();
    bool loaded = false;
    if (std::optional<std::string> text = ReadStateFile(path, "VersionMgr::LoadLocalCacheVersionData()")) {
        try {
            data.Init(*text);
            loaded = true;
        } catch (const std::exception& e) {
            CLogger::LogError("VersionMgr::LoadLocalCacheVersionData() - the local-cache version file " + path +
                              " cannot be parsed and is treated as absent: " + e.what());
        }
    }

    if (loaded) {
        CLogger::Log("VersionMgr::LoadLocalCacheVersionData() - LocalCacheVersion: " +
                     data.VersionData().Version().value_or(""));
        // Files recorded for another major are dropped on disk and in memory: cache 1.2.4 under
        // client 2.0.0, for example. The check needs the local version and is skipped before
        // LoadLocalVersionCode has set it.
        if (_localVerCode && data.VersionData().Major() != _localVerCode->Major()) {
            DeleteAllLocal();
            data.Clear();
            data.ClearCacheFiles();
            CLogger::Log("VersionMgr::LoadLocalCacheVersionData() - Delete all local cache version data.");
        }
    } else {
        CLogger::Log("VersionMgr::LoadLocalCacheVersionData() - LocalCacheVersionData is empty.");
        CLogger::Log("VersionMgr::LoadLocalCacheVersionData() - LocalCacheVersion: 0.0.0");
    }
    // Also set when no usable file was found: an empty set is then the loaded state. It comes
    // last, since readers take the flag as proof that the data is complete.
    _hasLocalCacheData.store(true, std::memory_order_release);
}

void VersionMgr::SaveLocalCacheVersionData() {
    // The extraction thread and the group download's move thread both save: one writer at a time, so
    // that the file on disk is always one whole snapshot.
    std::lock_guard<std::mutex> guard(_loadLock);
    // Without this load the save would replace the file by the names of this run alone.
    LoadLocalCacheVersionDataLocked();
    AdoptLocalVersionForCacheLocked();
    const std::string text = _localCacheVerDataMgr.ToJson();
    const std::string path = LocalCacheVersionFilePath();
    FileUtils::CheckDirExistsForFile(path);
    FileUtils::WriteFile(text, path);
    CLogger::Log("VersionMgr::SaveLocalCacheVersionData() - SaveLocalCacheVersionData:" + path);
}

void VersionMgr::AdoptLocalVersionForCacheLocked() {
    // Names recorded without a version of their own (the group download never adopts a remote version,
    // and a start that discarded another major's data leaves none) belong to the version the client
    // runs. Saved under the default 0.0.0 or an empty text, the next start would take them for another
    // major's data, or fail to parse them, and discard every recorded file.
    std::lock_guard<std::mutex> lock(_localCacheVerDataMgr._lock);
    const std::optional<std::string>& current = _localCacheVerDataMgr._verData.Version();
    if (current && *current != "0.0.0") return;
    if (_localVerCode && _localVerCode->Version())
        _localCacheVerDataMgr._verData.SetVersion(*_localVerCode->Version());
    else if (!current)
        _localCacheVerDataMgr._verData.SetVersion(std::string("0.0.0"));  // no local version: still a text that parses
}

bool VersionMgr::IsLocalCacheFile(std::string_view file) const {
    if (!_hasLocalCacheData.load(std::memory_order_acquire)) return false;
    return _localCacheVerDataMgr.HasCache(file);
}

void VersionMgr::UpdateLocalCacheData(std::string_view file) {
    // The extraction records names without having asked for the data: load it first, so that a later
    // save keeps the names recorded at earlier starts.
    LoadLocalCacheVersionData();
    // Compared as passed, before AddCacheFile lowers the name. The flag remembers that one of
    // these script bundles was among the updated files.
    if (file == FileUtils::RuntimeScriptsBundle_32 || file == FileUtils::BootstrapScriptsBundle_32 ||
        file == FileUtils::RuntimeScriptsBundle_64 || file == FileUtils::BootstrapScriptsBundle_64)
        _isUpdateBootstrapScripts.store(true);
    // Kept in memory only; SaveLocalCacheVersionData has to follow, or the name is lost at exit.
    _localCacheVerDataMgr.AddCacheFile(file);
    CLogger::Log("VersionMgr::UpdateLocalCacheData() - UpdateLocalCacheData: " + std::string(file));
}

// Turns the remote version into the local one for both the client and the recorded names. It
// writes only the client's version file; the names need a save afterwards.
void VersionMgr::UpdateLocalVersionData() {
    if (!_remoteVerCode || !_remoteVerCode->Version())
        throw std::logic_error("VersionMgr::UpdateLocalVersionData: there is no remote version");
    const std::string version = *_remoteVerCode->Version();
    std::lock_guard<std::mutex> guard(_loadLock);  // not while a save reads the local version
    LoadLocalCacheVersionDataLocked();
    {
        std::lock_guard<std::mutex> lock(_localCacheVerDataMgr._lock);
        _localCacheVerDataMgr._verData.SetVersion(version);
    }
    // Memory changes before the file does. If the write throws during an extraction, that run
    // reports the failure and its marker stays, so the next launch drops the half-applied set.
    _localVerCode = std::make_unique<BaseVersionData>(version);
    WriteLocalVersionFile(version);
    CLogger::Log("VersionMgr::UpdateLocalVersionData() - UpdateLocalVersionData:" + version);
}

// Works on the disk only: names in memory stay, so a caller that has loaded them must clear them
// too. The local version file, the name list and the apply marker lie in this root and go with it.
void VersionMgr::DeleteAllLocal() {
    const std::string& root = LocalRoot();
    std::error_code ec;
    if (std::filesystem::exists(root, ec)) FileUtils::DeleteDirectory(root);
}

namespace {

std::shared_ptr<engine::WebRequest> StartManifestRequest(const std::string& url, std::string_view logLabel) {
    const std::string address = ManifestUrls::AppendCdnAssetVersion(url);
    CLogger::Log(std::string(logLabel) + address);
    auto request = engine::WebRequest::Get(address);
    // A server that answers slowly or without end must neither hold the request nor fill the memory.
    request->SetTimeout(VersionMgr::kManifestRequestTimeOut);
    request->SetMaxBodySize(VersionMgr::kMaxManifestBytes);
    request->Send();
    return request;
}

// A manifest task stopped while it waits (its time-out watcher, or its host going) abandons the
// request with it; otherwise the web worker would keep the transfer running with nobody to read it.
struct AbandonUnfinished {
    std::shared_ptr<engine::WebRequest> request;
    // Runs when the coroutine's frame is destroyed, also while it waits at co_await. A finished
    // request is left to the body, which disposes of it on its own paths.
    ~AbandonUnfinished() {
        if (request && !request->isDone()) request->Dispose();
    }
};

// The request failed: error line, then (when someone listens) the retry line and the callback.
void ReportRequestError(engine::WebRequest& request, const std::string& errorLine, const std::string& retryLine,
                        const VersionMgr::FailedCallback& failedCallback) {
    // Copied before Dispose, because the log line and the callback still need it. The callback
    // comes last, when this request is already done with.
    const std::string error = request.error();
    request.Dispose();
    CLogger::LogError(errorLine + error);
    if (failedCallback) {
        CLogger::Log(retryLine);
        failedCallback(error);
    }
}

void ReportParseError(engine::WebRequest& request, const std::string& errorLine, const std::string& message,
                      const VersionMgr::FailedCallback& failedCallback) {
    CLogger::LogError(errorLine + message);
    request.Dispose();
    if (failedCallback) failedCallback(message);
}

}  // namespace

// Fetches the manifest and adopts its version as the remote one, which the comparisons and
// UpdateLocalVersionData use. The parameters are taken by value because the coroutine goes on
// after the caller's arguments are gone.
engine::Task VersionMgr::LoadRemoteVersionCode(std::string url, FailedCallback failedCallback,
                                               VersionManifestCallback finishCallback) {
    auto request = StartManifestRequest(url, "LoadRemoteVersion url = ");
    AbandonUnfinished abandon{request};
    co_await engine::Await(request);
    if (!request->error().empty()) {
        ReportRequestError(*request, "VersionMgr::LoadRemoteVersionCode() - request remote_version.manifest error: ",
                           "VersionMgr::LoadRemoteVersionCode() - Request version.manifest failed. Please try again!",
                           failedCallback);
        co_return;
    }
    _remoteVerCode = std::make_unique<BaseVersionData>();
    ResponseVersionManifestData manifest;
    std::string parseError;
    try {
        manifest = ResponseVersionManifestData::FromJson(request->text());
        _remoteVerCode->SetVersion(manifest.version);
    } catch (const std::exception& e) {
        parseError = e.what();
        // An empty message would pass for success below, so it gets a text.
        if (parseError.empty()) parseError = "unknown parse error";
    }
    // Reported outside the try block, so an exception from the callback is not mistaken for a
    // parse error.
    if (!parseError.empty()) {
        ReportParseError(*request, "VersionMgr::LoadRemoteVersionCode() - parse version.manifest exception:",
                         parseError, failedCallback);
        co_return;
    }
    CLogger::Log("VersionMgr::LoadRemoteVersionCode() - LoadRemoteVersionCode: " + manifest.version);
    if (!_hasLocalCacheData.load()) LoadLocalCacheVersionData();
    request->Dispose();
    if (finishCallback) finishCallback(manifest);
}

// Like LoadRemoteVersionCode, but only hands the manifest over: the stored remote version stays as
// it is, so asking does not affect the comparisons.
engine::Task VersionMgr::RequestRemoteVersionCode(std::string url, FailedCallback failedCallback,
                                                  VersionManifestCallback finishCallback) {
    auto request = StartManifestRequest(url, "RequestRemoteVersionCode url = ");
    AbandonUnfinished abandon{request};
    co_await engine::Await(request);
    if (!request->error().empty()) {
        ReportRequestError(*request,
                           "VersionMgr::RequestRemoteVersionCode() - request remote_version.manifest error: ",
                           "VersionMgr::RequestRemoteVersionCode() - Request version.manifest failed. Please try again!",
                           failedCallback);
        co_return;
    }
    ResponseVersionManifestData manifest;
    std::string parseError;
    try {
        manifest = ResponseVersionManifestData::FromJson(request->text());
        BaseVersionData checked(manifest.version);  // a version without three integer parts is a failure
    } catch (const std::exception& e) {
        parseError = e.what();
        if (parseError.empty()) parseError = "unknown parse error";
    }
    if (!parseError.empty()) {
        ReportParseError(*request, "VersionMgr::RequestRemoteVersionCode() - parse version.manifest exception: ",
                         parseError, failedCallback);
        co_return;
    }
    CLogger::Log("VersionMgr::RequestRemoteVersionCode() - RequestRemoteVersionCode: " + manifest.version);
    request->Dispose();
    if (finishCallback) finishCallback(manifest);
}

// Fetches the project manifest and keeps it in _projectManifestInfo; the finish callback gets no
// argument. A parse failure leaves the earlier manifest in place, since the new one is assigned
// only once it is complete.
engine::Task VersionMgr::RequestVersionUpdateInfo(std::string url, FailedCallback failedCallback,
                                                  FinishCallback finishCallback) {
    auto request = StartManifestRequest(url, "RequestVersionUpdateInfo url = ");
    AbandonUnfinished abandon{request};
    co_await engine::Await(request);
    if (!request->error().empty()) {
        ReportRequestError(*request, "VersionMgr::RequestVersionUpdateInfo() - request project.manifest error: ",
                           "VersionMgr::RequestVersionUpdateInfo() - request project.manifest again!", failedCallback);
        co_return;
    }
    const std::string body = request->text();
    std::string parseError;
    try {
        // A body of JSON null is a manifest that is not there: reported as empty, not as a parse error.
        if (nlohmann::json::parse(body).is_null())
            _projectManifestInfo.reset();
        else
            _projectManifestInfo =
                std::make_unique<ResponseProjectManifestData>(ResponseProjectManifestData::FromJson(body));
    } catch (const std::exception& e) {
        parseError = e.what();
        if (parseError.empty()) parseError = "unknown parse error";
    }
    if (!parseError.empty()) {
        ReportParseError(*request, "VersionMgr::RequestVersionUpdateInfo() - parse project.manifest exception: ",
                         parseError, failedCallback);
        co_return;
    }
    if (!_projectManifestInfo || _projectManifestInfo->appUrl.empty() || _projectManifestInfo->packageUrl.empty()) {
        CLogger::Log("VersionMgr::RequestVersionUpdateInfo() - project.manifest is empty!!!!");
        request->Dispose();
        if (failedCallback) failedCallback("VersionMgr::RequestVersionUpdateInfo() - project.manifest is empty");
        co_return;
    }
    CLogger::Log("VersionMgr::RequestVersionUpdateInfo() - Request remote project manifest:" + body);
    request->Dispose();
    if (finishCallback) finishCallback();
}

void VersionMgr::ResetForTests() {
    // Resets memory only; the files on disk stay, and a fixture that wants a fresh start must
    // remove them itself.
    std::lock_guard<std::mutex> guard(_loadLock);
    _localVerCode.reset();
    _remoteVerCode.reset();
    _hasLocalCacheData.store(false);
    _localCacheVerDataMgr.ClearCacheFiles();
    {
        std::lock_guard<std::mutex> lock(_localCacheVerDataMgr._lock);
        _localCacheVerDataMgr._verData = BaseVersionData();
    }
    _projectManifestInfo.reset();
    _isUpdateBootstrapScripts.store(false);
    _isReloadLuaClient.store(false);
}

}  // namespace Framework
