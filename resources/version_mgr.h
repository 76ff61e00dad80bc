#pragma once
// The client's version state: the local version (what it runs), the remote version (what the content
// server announces), the local-cache version data (the version of the hot-updated files and their
// names) and the last project manifest; the decisions between them; and the two state files in the
// local resource root: "version" and the local-cache version file.
//
//   auto& vm = VersionMgr::Instance();
//   if (vm.LoadLocalVersionCode()) vm.LoadLocalCacheVersionData();      // start-up, AssetBundle mode
//   vm.IsLocalCacheFile("ui/main.data");                               // path mapping, every bundle
//   vm.UpdateLocalCacheData("UI/Main.data");                           // extraction thread
//
// The hot-updated names are read on the main thread while the extraction thread or the group
// download's move thread adds to them; one lock in LocalCacheVersionDataMgr serialises every access.
// A state file that is missing or cannot be read or parsed is treated as absent, so a write cut short
// never stops the client from starting.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/singleton.h"
#include "engine/task.h"
#include "resources/manifests.h"

namespace Framework {

// The names of the update machinery's state files.
struct HotUpdateDefs {
    static const std::string kPackageVersionFile;           // "version"
    static const std::string kLocalCacheVersionDataFile;    // state-file name of "localcache_versiondata"
    static const std::string kBreakpointTransferInfoFile;   // of "hotupdate_breakpoint_transfer_info.cfg"
};

class LocalCacheVersionDataMgr {
public:
    LocalCacheVersionDataMgr() = default;

    BaseVersionData& VersionData() { return _verData; }
    const BaseVersionData& VersionData() const { return _verData; }

    // Adds the name in lower case.
    void AddCacheFile(std::string_view fileName);
    // Whether the lower-cased name is in the set.
    bool HasCache(std::string_view fileName) const;
    // Takes the version and the names (as stored) of a local-cache version file. Throws on bad JSON or a
    // bad version text, leaving the data unchanged.
    void Init(std::string_view jsonStr);
    // Clears the version (none, 0.0.0).
    void Clear();
    std::string ToJson() const;

private:
    friend class VersionMgr;
    void ClearCacheFiles();

    BaseVersionData _verData;
    std::set<std::string, std::less<>> _cacheFileNames;
    mutable std::mutex _lock;  // guards _cacheFileNames and the version text ToJson reads
};

class VersionMgr : public Singleton<VersionMgr> {
public:
    VersionMgr() = default;

    // The local version text; std::nullopt until LoadLocalVersionCode succeeds.
    std::optional<std::string> localVersion() const;
    // versionName of the last project manifest (empty before one was parsed).
    std::string localVersionName() const;
    // Null until there is one.
    const BaseVersionData* remoteVerCode() const { return _remoteVerCode.get(); }
    const BaseVersionData* localCacheVerCode() const;
    const ResponseProjectManifestData* projectManifestInfo() const { return _projectManifestInfo.get(); }

    // Decisions between the local and the remote version; std::logic_error while either is missing.
    bool IsClientNew() const;      // local >= remote (major, minor, revision)
    bool IsPackageNew() const;     // local major >= remote major
    bool IsNeedHotUpdate() const;  // same major and local revision < remote revision

    bool IsUpdateBootstrapScripts() const { return _isUpdateBootstrapScripts.load(); }
    void SetIsUpdateBootstrapScripts(bool value) { _isUpdateBootstrapScripts.store(value); }
    bool IsReloadLuaClient() const { return _isReloadLuaClient.load(); }
    void SetIsReloadLuaClient(bool value) { _isReloadLuaClient.store(value); }

    // Loads the local version once: the local version file against the package's built-in "version"
    // text. False (and no local version) when the package has none.
    bool LoadLocalVersionCode();
    // Loads the local-cache version data once. The local version should be loaded first.
    void LoadLocalCacheVersionData();
    // Writes the local-cache version file. While the local-cache version is still the default 0.0.0 or
    // none, it first takes the local version, so that the next start keeps the recorded names.
    void SaveLocalCacheVersionData();
    // False while no local-cache data is loaded.
    bool IsLocalCacheFile(std::string_view file) const;
    // Records one hot-updated file (in memory only).
    void UpdateLocalCacheData(std::string_view file);
    // The remote version becomes the local and the local-cache version; the local version file is
    // rewritten. std::logic_error while there is no remote version.
    void UpdateLocalVersionData();
    // Deletes the local resource root with everything below it.
    void DeleteAllLocal();

    // The manifest fetches, resumable tasks for the main-thread runner:
    //   StartTask(MainThreadRunner::Instance(), VersionMgr::Instance().LoadRemoteVersionCode(url, onFail, onDone));
    // Each appends the cache-busting parameter, GETs the address and parses the answer. A failure (the
    // request's error text, the parse error's message, or the empty-manifest text) goes to
    // failedCallback; nothing is retried here. A missing callback is skipped.
    // Each request ends with a time-out after this many seconds and fails once its body passes the
    // size (both manifests are a few KiB; a set of thousands of files stays far below it).
    static constexpr int kManifestRequestTimeOut = 10;
    static constexpr size_t kMaxManifestBytes = 4 * 1024 * 1024;
    using FailedCallback = std::function<void(const std::string& error)>;
    using VersionManifestCallback = std::function<void(const ResponseVersionManifestData& manifest)>;
    using FinishCallback = std::function<void()>;
    // Makes the manifest's version the remote version (and loads the local-cache data if none exists).
    engine::Task LoadRemoteVersionCode(std::string url, FailedCallback failedCallback,
                                       VersionManifestCallback finishCallback);
    // Only hands the manifest on; the remote version is not touched.
    engine::Task RequestRemoteVersionCode(std::string url, FailedCallback failedCallback,
                                          VersionManifestCallback finishCallback);
    // Keeps the project manifest as projectManifestInfo; one without appUrl or packageUrl is a failure.
    engine::Task RequestVersionUpdateInfo(std::string url, FailedCallback failedCallback,
                                          FinishCallback finishCallback);

    // Back to the state of a new instance. For test fixtures.
    void ResetForTests();

private:
    static std::string LocalVersionFilePath();
    static std::string LocalCacheVersionFilePath();
    void WriteLocalVersionFile(const std::string& version);
    void LoadLocalCacheVersionDataLocked();
    void AdoptLocalVersionForCacheLocked();

    std::unique_ptr<BaseVersionData> _localVerCode;
    std::unique_ptr<BaseVersionData> _remoteVerCode;
    LocalCacheVersionDataMgr _localCacheVerDataMgr;
    std::atomic<bool> _hasLocalCacheData{false};  // _localCacheVerDataMgr is "none" while false
    std::unique_ptr<ResponseProjectManifestData> _projectManifestInfo;
    std::atomic<bool> _isUpdateBootstrapScripts{false};
    std::atomic<bool> _isReloadLuaClient{false};
    // One loader of the local-cache data at a time; also serialises the saves of the local-cache file
    // and the version step, which run on the extraction and the group download's move threads.
    std::mutex _loadLock;
};

}  // namespace Framework
