/*
 * Hands out one shared handle per path, starts its load and tells the waiting handlers when it
 * ends. GetResource stores a new handle in _resources, requests its bundle dependencies the same
 * way, queues the listener in _completeHandlers and passes the handle to the loader that Init
 * chose; OnResourceDone later empties that queue. Lifetime rests on RefCount: the cache holds one
 * count itself, so a finished handle at 1 is unused and DestroyResource or the sweep may take it.
 * Init must come before loading or sweeping. The settings parser at the top can supply the remote
 * root that Init needs.
 */
#include "resources/resource_cache.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <stdexcept>

#include "core/clogger.h"
#include "engine/bundle.h"
#include "engine/bundle_cache.h"
#include "resources/asset_async_loader.h"
#include "resources/asset_bundle_loader.h"
#include "resources/direct_resource_loader.h"
#include "resources/file_utils.h"
#include "script/error.h"

namespace Framework {


// ---- ResourceLoadModeParser ----------------------------------------------------------------------

std::map<std::string, std::string>& ResourceLoadModeParser::Pairs() {
    static std::map<std::string, std::string> pairs;
    return pairs;
}

// Replaces the shared pairs, so a missing or empty text leaves none. An item is kept only if it
// holds exactly one '=', and the last value of a repeated key wins: "a=1;b;c=2=3;a=4" leaves just
// a=4.
void ResourceLoadModeParser::Parse(const std::optional<std::string>& content) {
    auto& pairs = Pairs();
    pairs.clear();
    if (!content || content->empty()) return;
    const std::string& text = *content;
    size_t start = 0;
    // The loop also runs with start equal to the size, where a text ending in ';' yields an empty
    // last item; start = end + 1 then ends it.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view item(text.data() + start, end - start);
        start = end + 1;
        if (item.empty()) continue;
        const size_t eq = item.find('=');
        if (eq == std::string_view::npos || item.find('=', eq + 1) != std::string_view::npos) continue;
        pairs[std::string(item.substr(0, eq))] = std::string(item.substr(eq + 1));
    }
}

// Writes the pairs in the map's key order, not in the order they were parsed. Parse skips the
// empty item after the closing ';', so the text can be read back.
std::string ResourceLoadModeParser::ToString() const {
    std::string out;
    for (const auto& [key, value] : Pairs()) out.append(key).append("=").append(value).append(";");
    return out;
}

std::optional<std::string> ResourceLoadModeParser::Get(const std::string& key) const {
    auto it = Pairs().find(key);
    if (it == Pairs().end()) return std::nullopt;
    return it->second;
}

// Gives 0, the value of ResourceLoadMode::Direct, when the key is missing or its text is not
// wholly a number.
int ResourceLoadModeParser::resLoadMode() const {
    auto value = Get("resLoadMode");
    if (!value) return 0;
    int mode = 0;
    // The text is produced by the build; a value that is not an integer counts as missing.
    auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), mode);
    // The comparison of end rejects trailing characters: from_chars by itself would read "1x" as
    // 1.
    if (ec != std::errc() || end != value->data() + value->size()) return 0;
    return mode;
}

void ResourceLoadModeParser::SetResLoadMode(int mode) { Pairs()["resLoadMode"] = std::to_string(mode); }

bool ResourceLoadModeParser::isLuaBundle() const {
    auto value = Get("isLuaBundle");
    // Only the exact text "0" turns the flag off: "false" or an empty value counts as true, a
    // missing key as false.
    return value && *value != "0";
}

void ResourceLoadModeParser::SetIsLuaBundle(bool value) { Pairs()["isLuaBundle"] = value ? "1" : "0"; }

// ---- ResourceCache -------------------------------------------------------------------------------

ResourceCache::ResourceCache() = default;
// Defined here because the header only forward-declares BundleResourceLoader, and the unique_ptr
// needs the complete type to delete it.
ResourceCache::~ResourceCache() = default;

void ResourceCache::Init(engine::SceneObject* hangGO, ResourceLoadMode loadMode, bool supportEngineCachingSystem) {
    // The loaders live for the whole run: running fetches call back into them, so they are never
    // replaced.
    if (_resLoader) {
        CLogger::LogError("ResourceCache::Init: the cache is already initialised; a second Init is refused");
        return;
    }
    // Thrown before any member is set, so a later Init with a valid object can still succeed.
    if (!hangGO) throw std::invalid_argument("ResourceCache::Init: no scene object to host the loaders");
    _resLoadMode = loadMode;
    FileUtils::SetResourceLoadMode(loadMode);
    // A root that has already been set wins: the settings text is consulted only while
    // RemoteResRootPath is empty.
    if (loadMode == ResourceLoadMode::RemoteAssetBundle && FileUtils::RemoteResRootPath.empty()) {
        // The start-up requests its script bundles before any script could set the remote root, so the
        // load-mode text may carry it.
        auto root = ResourceLoadModeParser().Get(ResourceLoadModeParser::kRemoteRootKey);
        if (root && !root->empty()) FileUtils::Instance().SetRemoteResRootPath(*root);
    }
    // Created first and in every mode: the bundle loader is constructed with it, and preloading
    // and the sweep use it in Direct mode too.
    AssetAsyncLoader* asyncLoader = hangGO->AddComponent<AssetAsyncLoader>();
    _assetAsyncLoader = asyncLoader;
    if (loadMode == ResourceLoadMode::Direct) {
        auto* direct = hangGO->AddComponent<DirectResourceLoader>();
        // The component sits on the scene object and is not owned here, so a Ref is kept beside
        // the raw pointer for LoaderAlive to test.
        _loaderComponent = direct;
        _resLoader = direct;
    } else {
        _bundleLoader = std::make_unique<BundleResourceLoader>(hangGO, asyncLoader, supportEngineCachingSystem);
        _resLoader = _bundleLoader.get();
    }
}

AssetAsyncLoader* ResourceCache::assetAsyncLoader() const { return _assetAsyncLoader.get(); }

// Must be asked before _resLoader is used. The bundle loader is owned by the cache and lives as
// long as _bundleLoader is set, while the Direct loader's raw pointer counts only as long as its
// Ref does.
bool ResourceCache::LoaderAlive() const {
    if (!_resLoader) return false;
    return _bundleLoader ? true : static_cast<bool>(_loaderComponent);
}

// Returns the path's handle at once, finished or not. A known path never starts a second load, and
// its resType is not compared with the one asked for; only a new path reaches the loader.
ResourcePtr ResourceCache::GetResource(std::optional<std::string_view> resPath, const CompleteHandler& onComplete,
                                       const script::LuaFunction& luaHandler, const script::LuaTable& luaHandlerTarget,
                                       int resType, bool needPreloadAsset) {
    if (!resPath) {
        CLogger::LogError("[resPath=], resource path is empty!");
        throw std::invalid_argument("ResourceCache::GetResource: the resource path is none");
    }
    // The map's std::less<> lets the string_view be looked up without building a std::string.
    auto found = _resources.find(*resPath);
    if (found != _resources.end() && found->second->IsDestroy()) {
        // Destroyed outside the cache (a script's Destroy): the path loads anew.
        _resources.erase(found);
        found = _resources.end();
    }
    if (found != _resources.end()) {
        const ResourcePtr& res = found->second;
        if (res->IsDone()) {
            if (!onComplete && !luaHandler) return res;
            // The bundle is ready but its asset may not be, so the handler is queued like that of
            // a pending handle and OnResourceDone runs it after the asset request. It is queued
            // first so that it is in place whenever the callback comes.
            if (res->IsSuccess() && needPreloadAsset) {
                ResourcePtr keep = res;
                AddListener(keep, onComplete, luaHandler, luaHandlerTarget);
                if (AssetAsyncLoader* loader = _assetAsyncLoader.get()) {
                    loader->GetAssetAsync(keep, [this](ResourcePtr r, std::shared_ptr<engine::Asset>) {
                        OnResourceDone(r, true);
                    });
                } else {
                    OnResourceDone(keep, true);
                }
                return keep;
            }
            // res refers to the map's own entry, which a handler can erase by destroying the path;
            // the copy keeps the handle alive through both calls. Failed handles come this way
            // too, so handlers must check IsSuccess.
            ResourcePtr keep = res;
            // Called unguarded: the caller asked for a finished handle and sees its handler's failure.
            if (onComplete) onComplete(keep);
            if (luaHandler) script::LuaCallback(luaHandler, luaHandlerTarget).Call(keep);
            return keep;
        }
        // The flag is only ever raised here: a later request without preload must not cancel an
        // earlier one that wanted it.
        if (needPreloadAsset) res->NeedPreLoad = true;
        ResourcePtr keep = res;
        AddListener(keep, onComplete, luaHandler, luaHandlerTarget);
        return keep;
    }

    auto res = std::make_shared<Resource>();
    res->SetResPath(std::string(*resPath));
    res->SetResType(resType);
    res->NeedPreLoad = needPreloadAsset;
    // This is the cache's own hold. Every later test against 1 relies on it: 1 means that nobody
    // but the cache holds the handle.
    res->Retain();
    // Stored before the dependencies are requested. If A needs B and B needs A, the nested request
    // for A finds this pending handle and returns; otherwise the two would request each other
    // without end.
    _resources.emplace(res->ResPath(), res);

    if (resType == ResourceType::ASSET_BUNDLE && _resLoadMode != ResourceLoadMode::Direct) {
        auto names = AssetBundleDependency::Instance().GetDirectDependencies(res->ResPath());
        if (names && !names->empty()) {
            std::vector<ResourcePtr> dependencies;
            dependencies.reserve(names->size());
            for (const std::string& name : *names)
                dependencies.push_back(GetResource(name, CompleteHandler(), ResourceType::ASSET_BUNDLE, false));
            res->SetDependencies(std::move(dependencies));
        }
    }
    // Queued before LoadResource, so a load that completes inside that call still finds its
    // listener.
    AddListener(res, onComplete, luaHandler, luaHandlerTarget);
    if (LoaderAlive()) {
        _resLoader->LoadResource(res);
    } else {
        // Without a loader the request could never complete: fail it now rather than leave it pending.
        res->SetErrorText("the resource cache is not initialised");
        res->SetIsDone(true);
        CLogger::LogError("Load resource [" + res->ResPath() + "] failed,errorMsg=" + res->ErrorText());
        OnResourceDone(res, false);
    }
    return res;
}

// Starts no load and gives the entry as it stands: it may still be loading, or have been destroyed
// outside the cache. An unknown path gives null.
ResourcePtr ResourceCache::GetResourceNoLoadIfNotExists(const std::string& resPath) const {
    auto it = _resources.find(resPath);
    return it == _resources.end() ? nullptr : it->second;
}

void ResourceCache::AddListener(const ResourcePtr& res, const CompleteHandler& onComplete,
                                const script::LuaFunction& luaHandler, const script::LuaTable& luaHandlerTarget) {
    // Returning early keeps requests without a handler from creating empty lists.
    if (!onComplete && !luaHandler) return;
    _completeHandlers[res].push_back(ResourceListener{onComplete, luaHandler, luaHandlerTarget});
}

// Removes one registration per call, the newest that matches, so a handler added twice must be
// removed twice. Once OnResourceDone has taken the list, nothing is found here and the handler
// still runs.
void ResourceCache::RemoveListener(const std::string& resPath, const CompleteHandler& onComplete) {
    if (!onComplete) return;
    auto res = GetResourceNoLoadIfNotExists(resPath);
    if (!res) return;
    auto it = _completeHandlers.find(res);
    if (it == _completeHandlers.end()) return;
    auto& list = it->second;
    for (auto entry = list.rbegin(); entry != list.rend(); ++entry) {
        if (entry->completeHandler && entry->completeHandler == onComplete) {
            // A reverse iterator's base() points one element past it, so the step by std::next is
            // what makes erase hit the matched entry.
            list.erase(std::next(entry).base());
            return;
        }
    }
}

void ResourceCache::RemoveListener(const std::string& resPath, const script::LuaFunction& luaHandler,
                                   const script::LuaTable& luaTarget) {
    if (!luaHandler) return;
    auto res = GetResourceNoLoadIfNotExists(resPath);
    if (!res) return;
    auto it = _completeHandlers.find(res);
    if (it == _completeHandlers.end()) return;
    auto& list = it->second;
    for (auto entry = list.rbegin(); entry != list.rend(); ++entry) {
        // Function and target must both match, so the same function registered for another table
        // stays.
        if (entry->luaHandler == luaHandler && entry->luaHandlerTarget == luaTarget) {
            list.erase(std::next(entry).base());
            return;
        }
    }
}

// The native handler goes first; if it throws, the script handler of the same listener is not
// called.
void ResourceCache::CallListener(const ResourceListener& listener, const ResourcePtr& res) {
    if (listener.completeHandler) listener.completeHandler(res);
    if (listener.luaHandler) script::LuaCallback(listener.luaHandler, listener.luaHandlerTarget).Call(res);
}

void ResourceCache::OnResourceDone(const ResourcePtr& res, bool isSuccess) {
    if (!res) return;
    ResourcePtr keep = res;  // a handler may drop the caller's reference
    std::vector<ResourceListener> listeners;
    if (auto it = _completeHandlers.find(keep); it != _completeHandlers.end()) {
        // The list is taken out before any handler runs. A handler may then add or remove
        // listeners without disturbing the loop, and each registration is called once.
        listeners = std::move(it->second);
        _completeHandlers.erase(it);
    }
    for (const ResourceListener& listener : listeners) {
        try {
            CallListener(listener, keep);
        } catch (const script::ScriptError& e) {
            CLogger::LogError("Resource Handle Error=====>" + keep->ResPath() + "@" + e.message() + "@" + e.traceback());
        } catch (const std::exception& e) {
            CLogger::LogError("Resource Handle Error=====>" + keep->ResPath() + "@" + e.what() + "@");
        }
    }
    // Comes after the handlers so that they can still read the error. A handle that a handler has
    // retained has a count above 1, so DestroyResource refuses it and it stays cached.
    if (!isSuccess) DestroyResource(keep);
}

// Acts by state: an already destroyed handle only frees its path, a finished one goes if nobody
// else holds it, a waiting one is withdrawn from the loader, and one being loaded is left to
// finish.
void ResourceCache::DestroyResource(const ResourcePtr& res) {
    if (!res) return;
    ResourcePtr keep = res;
    // The path may by now belong to a newer handle, since GetResource replaces destroyed ones;
    // comparing the pointers keeps that entry in place.
    auto forget = [this, &keep] {
        auto it = _resources.find(keep->ResPath());
        if (it != _resources.end() && it->second == keep) _resources.erase(it);
    };
    if (keep->IsDestroy()) {
        // Destroyed already, outside the cache: only its path is freed.
        forget();
        return;
    }
    if (keep->IsDone()) {
        // One count is the cache's own, so 2 or more means that another holder, such as a
        // dependent bundle, still uses it.
        if (keep->RefCount() > 1) {
            CLogger::LogError("DestroyResource[resPath=" + keep->ResPath() + "],RefCount>1.");
            return;
        }
        forget();
        keep->Destroy();
        return;
    }
    const bool loading = LoaderAlive() && _resLoader->IsLoading(keep);
    // Dropped in both cases, so nobody is notified about this handle. If it is being loaded, it
    // stays in the map and can be requested or swept again later.
    _completeHandlers.erase(keep);
    if (loading) return;
    forget();
    if (LoaderAlive()) _resLoader->RemoveResource(keep);
    keep->Destroy();
}

void ResourceCache::DestroyResource(const std::string& resPath) {
    if (auto res = GetResourceNoLoadIfNotExists(resPath)) DestroyResource(res);
}

// Only starts the sweep as a task on the async loader; the work spans frames, so the LastSweep
// figures may still be the old ones when this returns.
void ResourceCache::DestroyUnusedResources() {
    AssetAsyncLoader* host = _assetAsyncLoader.get();
    if (!host) throw std::logic_error("ResourceCache::DestroyUnusedResources: the cache is not initialised");
    host->StartTask(SweepTask());
}

// Destroys handles that nobody but the cache holds, in passes, then groups that hold only each
// other, and last lets the engine unload its unused assets, with the loader paused if
// isPauseLoaderOnGC is set.
engine::Task ResourceCache::SweepTask() {
    // Handles destroyed outside the cache only free their paths.
    std::erase_if(_resources, [](const auto& entry) { return entry.second->IsDestroy(); });
    _destroyTmpList.clear();
    _destroyTmpList.reserve(_resources.size());
    // The passes walk this copy because DestroyResource erases from _resources.
    for (const auto& [path, res] : _resources) _destroyTmpList.push_back(res);
    int destroyed = 0;
    int passes = 0;
    std::vector<size_t> due;
    for (;;) {
        ++passes;
        // Counts are read before the pass destroys anything, so a dependency freed by its dependent goes
        // in the next pass whatever the order of the paths.
        due.clear();
        // If A depends on B, A has count 1 and B has 2. Pass 1 takes A, which brings B to 1; pass
        // 2 takes B; pass 3 finds nothing due and ends the loop, so passes is 3.
        for (size_t i = 0; i < _destroyTmpList.size(); ++i) {
            const ResourcePtr& entry = _destroyTmpList[i];
            if (entry && !entry->IsDestroy() && entry->RefCount() <= 1) due.push_back(i);
        }
        if (due.empty()) break;
        for (size_t i : due) {
            // The slot is emptied so that no handle is tried twice. DestroyResource leaves one
            // that is being loaded, and with its slot still filled it would be due in every pass
            // and the loop would not end.
            ResourcePtr entry = std::move(_destroyTmpList[i]);
            _destroyTmpList[i].reset();
            DestroyResource(entry);
            ++destroyed;
        }
    }
    _destroyTmpList.clear();
    // Bundles that depend on each other (or on themselves) keep each other's counts above 1 for ever;
    // a group whose every hold comes from the cache and from its own members is unused all the same.
    std::vector<ResourcePtr> group = UnusedGroup();
    if (!group.empty()) {
        ++passes;
        // The paths are freed directly because DestroyResource refuses counts above 1. The vector
        // holds every member until all have been destroyed, so none vanishes while another lets go
        // of it.
        for (const ResourcePtr& res : group) {
            auto it = _resources.find(res->ResPath());
            if (it != _resources.end() && it->second == res) _resources.erase(it);
        }
        for (const ResourcePtr& res : group) res->Destroy();
        destroyed += static_cast<int>(group.size());
    }
    _lastSweepDestroyed = destroyed;
    _lastSweepPasses = passes;

    // Copied because the setting can change while the task is suspended; the same value must
    // decide both pausing and resuming, or the loader could stay paused.
    const bool pause = isPauseLoaderOnGC;
    if (pause && LoaderAlive()) {
        // Pausing comes before the wait so that running loads can drain. LoaderAlive is asked
        // again each frame, as the loader's scene object may go in the meantime.
        _resLoader->SetPause(true);
        while (LoaderAlive() && _resLoader->IsInLoading()) co_await engine::WaitNextFrame{};
    }
    auto unload = engine::UnloadUnusedAssets();
    co_await engine::Await(unload);
    // Native assets are reference-counted, so the unload above is the whole collection here.
    if (pause && LoaderAlive()) _resLoader->SetPause(false);
    if (CLogger::enableLog)
        CLogger::Log("DestroyUnusedResources:" + std::to_string(destroyed) + "," + std::to_string(passes) +
                     ",time=,paths:");
}

std::vector<ResourcePtr> ResourceCache::UnusedGroup() const {
    // Start from every finished handle that something besides the cache holds, and drop those that
    // are also held from outside the group, until only handles held by the cache and by each other
    // remain.
    std::vector<ResourcePtr> members;
    // Raw pointers serve as keys because members keeps the handles alive for the whole call.
    std::unordered_map<const Resource*, size_t> position;
    for (const auto& [path, res] : _resources) {
        if (!res->IsDone() || res->IsDestroy() || res->RefCount() < 2) continue;
        position.emplace(res.get(), members.size());
        members.push_back(res);
    }
    if (members.empty()) return {};
    // A dependency listed by several members, or more than once, counts each time.
    std::vector<int> inner(members.size(), 0);  // holds from members
    for (const ResourcePtr& res : members)
        for (const ResourcePtr& dependency : res->GetDependencies())
            if (auto it = dependency ? position.find(dependency.get()) : position.end(); it != position.end())
                ++inner[it->second];
    std::vector<bool> in(members.size(), true);
    std::vector<size_t> dropped;
    // The 1 is the cache's hold. If A and B depend on each other, both have count 2 = 1 + 1 and
    // stay. If a script also holds A, its count of 3 exceeds 2 and it is dropped; B's inner count
    // then falls to 0, and 2 > 1 drops B too.
    auto heldFromOutside = [&](size_t i) { return members[i]->RefCount() > 1 + inner[i]; };
    for (size_t i = 0; i < members.size(); ++i) {
        if (!heldFromOutside(i)) continue;
        in[i] = false;
        dropped.push_back(i);
    }
    // Works off the dropped handles: each one turns its holds into outside holds, which can push
    // its dependencies out as well. The in flag lets a handle be dropped only once, so this ends
    // even with cycles.
    while (!dropped.empty()) {
        const size_t i = dropped.back();
        dropped.pop_back();
        // A handle that stays keeps holding its dependencies.
        for (const ResourcePtr& dependency : members[i]->GetDependencies()) {
            auto it = dependency ? position.find(dependency.get()) : position.end();
            if (it == position.end() || !in[it->second]) continue;
            --inner[it->second];
            if (heldFromOutside(it->second)) {
                in[it->second] = false;
                dropped.push_back(it->second);
            }
        }
    }
    std::vector<ResourcePtr> group;
    for (size_t i = 0; i < members.size(); ++i)
        if (in[i]) group.push_back(members[i]);
    return group;
}

// In Direct mode there are no bundles, so the handler is told of success at once. Otherwise the
// manifest is requested like any bundle, through the cache.
void ResourceCache::LoadMainManifest(const std::string& path, const script::LuaFunction& luaHandler,
                                     const script::LuaTable& luaTarget) {
    if (_resLoadMode == ResourceLoadMode::Direct) {
        if (luaHandler) script::LuaCallback(luaHandler, luaTarget).Call(true);
        return;
    }
    // The dependency table gets the manifest before the script hears of it, so bundle requests
    // made in the handler can already use it.
    GetResource(path, CompleteHandler([luaHandler, luaTarget](ResourcePtr res) {
                    AssetBundleDependency::Instance().InitMainManifest(res);
                    if (luaHandler) script::LuaCallback(luaHandler, luaTarget).Call(res->IsSuccess());
                }),
                ResourceType::ASSET_BUNDLE, false);
}

void ResourceCache::AddLuaBundle(const std::string& bundleName, const std::shared_ptr<engine::AssetBundle>& ab) {
    if (!LuaBundleSink)
        throw std::logic_error("ResourceCache::AddLuaBundle: no script file locator takes bundles yet (\"" +
                               bundleName + "\")");
    LuaBundleSink(bundleName, ab);
}

// Both limits are static members of the loader classes, so they can be set before Init.
void ResourceCache::SetLoadABThreadNum(int loadAbThreadNum, int readAbContentThreadNum) {
    BundleBinaryLoader::MAX_CONCUR_COUNT = loadAbThreadNum;
    AssetAsyncLoader::MAX_LOADING_COUNT = readAbContentThreadNum;
}

// Does nothing before Init or in Direct mode, where there is no bundle loader.
void ResourceCache::EnableEngineCachingSystem(bool enable) {
    if (_bundleLoader) _bundleLoader->EnableEngineCachingSystem(enable);
}

void ResourceCache::EnableEngineCachingCompression(bool enable) { engine::BundleCache::SetCompressionEnabled(enable); }

int ResourceCache::EngineCachingExpirationDelayInSecs() const { return engine::BundleCache::expirationDelay(); }

void ResourceCache::SetEngineCachingExpirationDelayInSecs(int value) { engine::BundleCache::SetExpirationDelay(value); }

// The engine's figure is divided by 1024 and the remainder dropped: 1536 reads as 1.
int ResourceCache::EngineCachingMaximumStorageSpaceInMb() const {
    return static_cast<int>(engine::BundleCache::maximumAvailableStorageSpace() / 1024);
}

void ResourceCache::SetEngineCachingMaximumStorageSpaceInMb(int value) {
    // Widened before multiplying: from 2097152 on, the product would no longer fit a 32-bit int.
    engine::BundleCache::SetMaximumAvailableStorageSpace(static_cast<int64_t>(value) * 1024);
}

int ResourceCache::EngineCachingUnusedSpaceInMb() const {
    return static_cast<int>(engine::BundleCache::spaceFree() / 1024);
}

int ResourceCache::EngineCachingUsedSpaceInMb() const {
    return static_cast<int>(engine::BundleCache::spaceOccupied() / 1024);
}

std::string ResourceCache::EngineCachingSpacePath() const { return engine::BundleCache::path(); }

namespace {
std::string Timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's struct instead of the static buffer that localtime shares.
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. Numbers are not padded, so
    // five past nine reads "9:5:0".
    return std::to_string(local.tm_year + 1900) + "-" + std::to_string(local.tm_mon + 1) + "-" +
           std::to_string(local.tm_mday) + " " + std::to_string(local.tm_hour) + ":" + std::to_string(local.tm_min) +
           ":" + std::to_string(local.tm_sec);
}
}  // namespace

// Logs the header, then all matching entries in path order as one text. The filter is a
// case-sensitive substring of the path; nullopt lets everything through.
void ResourceCache::DumpLines(const std::string& header, const std::optional<std::string>& filter) {
    CLogger::LogResource(Timestamp() + header);
    std::string lines;
    for (const auto& [path, res] : _resources) {
        if (filter && path.find(*filter) == std::string::npos) continue;
        lines.append(path)
            .append("[refCount=")
            .append(std::to_string(res->RefCount()))
            .append(",bytesUnloaded=")
            .append(res->bytesUnloaded() ? "True" : "False")
            .append("]\n");
    }
    CLogger::LogResource(lines);
}

// The scene name only adds a heading; all entries are listed whatever it is.
void ResourceCache::Dump(const std::optional<std::string>& sceneName) {
    if (sceneName) CLogger::LogResource("Scene:" + *sceneName + "\n");
    DumpLines("----Dump all resources[" + std::to_string(_resources.size()) + "] ----", std::nullopt);
}

void ResourceCache::DumpWithPattern(const std::optional<std::string>& pattern) {
    if (!pattern || pattern->empty()) {
        DumpLines("----Dump all resources[" + std::to_string(_resources.size()) + "] ----", std::nullopt);
        return;
    }
    std::string lower = *pattern;
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char may hold.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    DumpLines("----Dump resources[pattern=" + lower + "] ----", lower);
}

void ResourceCache::ResetForTests() {
    // Comes first, while the bundle loader still exists, so its binary loader no longer calls back
    // into a cache that is being emptied.
    if (_bundleLoader && _bundleLoader->binaryLoader()) _bundleLoader->binaryLoader()->SetResAssetLoadedCallback(nullptr);
    _resources.clear();
    _completeHandlers.clear();
    _assetAsyncLoader = nullptr;
    // Cleared before _bundleLoader is reset, since in the bundle modes it points into that object.
    _resLoader = nullptr;
    _bundleLoader.reset();
    _loaderComponent = nullptr;
    _resLoadMode = ResourceLoadMode::AssetBundle;
    isPauseLoaderOnGC = true;
    _destroyTmpList.clear();
    _lastSweepDestroyed = 0;
    _lastSweepPasses = 0;
    LuaBundleSink = nullptr;
    isLuaBundleFlag = false;
    // These limits, the parser's pairs and the dependency table live outside this object, so
    // without a reset they would carry over into the next test.
    BundleBinaryLoader::MAX_CONCUR_COUNT = 5;
    AssetAsyncLoader::MAX_LOADING_COUNT = 3;
    ResourceLoadModeParser::Pairs().clear();
    AssetBundleDependency::Instance().ResetForTests();
}

}  // namespace Framework
