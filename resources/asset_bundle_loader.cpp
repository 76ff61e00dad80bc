/*
 * Fetches resources and completes them for the cache, with bundles finishing in the order they
 * were asked for although their fetches may end in any order. LoadResource records the handle and
 * passes it to BundleBinaryLoader, which runs a limited number of fetches and reports their end to
 * OnResourceBinaryLoaded. A bundle fetched before its turn is parked; the one at the head may
 * first have its asset preloaded, then ResourceCache is told. AssetBundleDependency answers
 * dependency, count and hash questions from the main manifest, and bundle fetches take their cache
 * hash from it.
 */
#include "resources/asset_bundle_loader.h"

#include <algorithm>
#include <stdexcept>

#include "core/clogger.h"
#include "engine/bundle_cache.h"
#include "engine/web_request.h"
#include "resources/asset_async_loader.h"
#include "resources/file_utils.h"
#include "resources/resource_cache.h"

namespace Framework {

SELVANE_REGISTER(BundleBinaryLoader);

namespace {

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A manifest names bundles by file name; resource paths are those names without their extension.
std::string WithoutBundleExtension(const std::string& name) {
    const std::string& ext = FileUtils::ASSET_BUNDLE_EXTENSION;
    return EndsWith(name, ext) ? name.substr(0, name.size() - ext.size()) : name;
}

void LogLoadFailure(const std::string& location, const std::string& error) {
    CLogger::LogError("Load resource [" + location + "] failed,errorMsg=" + error);
}

// Disposes a running request when the fetch ends, also when its task is abandoned.
struct RequestSlot {
    std::shared_ptr<engine::WebRequest> request;
    ~RequestSlot() { Reset(); }
    void Reset() {
        // The pointer is empty afterwards, so the destructor does nothing more after an earlier
        // Reset.
        if (request) request->Dispose();
        request.reset();
    }
};

}  // namespace

// ---- AssetBundleDependency -----------------------------------------------------------------------

void AssetBundleDependency::InitMainManifest(const ResourcePtr& res) {
    if (!res || !res->IsSuccess()) return;
    // A rebuild replaces the table: counts start again and the previous manifest handle is let go.
    res->Retain();
    // The new handle was retained first, so rebuilding from the same handle cannot drop its last
    // reference here.
    if (mainManifestRes) mainManifestRes->Release();
    mainManifestRes = res;
    assetBundleReferencedCounts.clear();
    // Emptied before the lookup below, so when that throws the queries answer as if no manifest
    // were loaded.
    mainManifest.reset();

    auto manifest = std::dynamic_pointer_cast<engine::BundleManifest>(res->GetMainAsset());
    if (!manifest)
        throw std::runtime_error("AssetBundleDependency::InitMainManifest: \"" + res->ResPath() +
                                 "\" holds no bundle manifest");
    mainManifest = manifest;
    // Each bundle adds one to each of its direct dependencies: when A and B both list C, C counts
    // 2; when A lists B and B lists C, C gets 1, from B alone.
    for (const std::string& bundle : manifest->GetAllAssetBundles())
        for (const std::string& dependency : manifest->GetDirectDependencies(bundle))
            ++assetBundleReferencedCounts[dependency];
}

std::string AssetBundleDependency::GetAssetBundleNameByAssetPath(std::string_view assetPath) const {
    // Appends the extension only when it is missing, so a resource path and a bundle file name
    // give the same key.
    std::string name(assetPath);
    if (!EndsWith(name, FileUtils::ASSET_BUNDLE_EXTENSION)) name += FileUtils::ASSET_BUNDLE_EXTENSION;
    return name;
}

std::optional<std::vector<std::string>> AssetBundleDependency::GetDirectDependencies(
    std::string_view assetBundleName) const {
    if (!mainManifest) return std::nullopt;
    std::vector<std::string> result;
    for (const std::string& dependency :
         mainManifest->GetDirectDependencies(GetAssetBundleNameByAssetPath(assetBundleName))) {
        if (EndsWith(dependency, FileUtils::EXCLUDE_DEPENDENCY_TYPE)) continue;
        result.push_back(WithoutBundleExtension(dependency));
    }
    return result;
}

std::optional<std::vector<std::string>> AssetBundleDependency::GetAllDependencies(
    std::string_view assetBundleName) const {
    if (!mainManifest) return std::nullopt;
    std::vector<std::string> result;
    for (const std::string& dependency :
         mainManifest->GetAllDependencies(GetAssetBundleNameByAssetPath(assetBundleName)))
        result.push_back(WithoutBundleExtension(dependency));
    return result;
}

int AssetBundleDependency::GetReferencedCount(std::string_view assetBundlePath) const {
    if (!mainManifest) return 0;
    // The count is of bundles in the manifest that list this one directly, not of handles in use;
    // a bundle that none of them lists gives 0.
    auto it = assetBundleReferencedCounts.find(GetAssetBundleNameByAssetPath(assetBundlePath));
    return it == assetBundleReferencedCounts.end() ? 0 : it->second;
}

bool AssetBundleDependency::GetAssetBundleHash128(std::string_view assetBundleName, engine::Hash128& hash) const {
    if (!mainManifest) {
        hash = {};
        return false;
    }
    // The name goes to the manifest as given, without adding the extension. True says only that a
    // manifest is loaded, not that it knows the bundle.
    hash = mainManifest->GetAssetBundleHash(assetBundleName);
    return true;
}

std::string AssetBundleDependency::GetAssetBundleHash(std::string_view assetBundleName) const {
    if (!mainManifest) throw std::logic_error("AssetBundleDependency::GetAssetBundleHash: no main manifest is loaded");
    return mainManifest->GetAssetBundleHash(assetBundleName).ToString();
}

void AssetBundleDependency::ResetForTests() {
    assetBundleReferencedCounts.clear();
    mainManifest.reset();
    mainManifestRes.reset();
}

// ---- BundleBinaryLoader --------------------------------------------------------------------------

void BundleBinaryLoader::RequestAsset(const ResourcePtr& res) {
    // This reference belongs to the fetch and is released in OnLoadDone, apart from the one
    // LoadResource holds.
    res->Retain();
    _waitLoadQueue.push_back(res);
    LoadNext();
}

void BundleBinaryLoader::LoadNext() {
    while (_concurCount < MAX_CONCUR_COUNT && !_waitLoadQueue.empty()) {
        ResourcePtr res = std::move(_waitLoadQueue.front());
        _waitLoadQueue.pop_front();
        StartTask(LoadAsync(std::move(res)));
    }
}

engine::Task BundleBinaryLoader::LoadAsync(ResourcePtr res) {
    OnLoadBegin();
    co_await LoadWWWAsync(res);
    // An empty error text is the only sign of success, so LoadWWWAsync must set one on every
    // failure.
    OnLoadDone(res, res->ErrorText().empty());
}

void BundleBinaryLoader::OnLoadDone(const ResourcePtr& res, bool isSuccess) {
    // The slot is given back before the callback runs, so a load requested from inside it can
    // start at once; LoadNext then fills what is left.
    --_concurCount;
    if (_concurCount < 0) CLogger::LogError("The count of download concurrence instances < 0!");
    res->Release();
    if (_onResAssetLoaded) _onResAssetLoaded(res, isSuccess);
    LoadNext();
}

engine::Task BundleBinaryLoader::LoadWWWAsync(ResourcePtr res) {
    std::string location;
    try {
        location = FileUtils::Instance().FullPathForFile(res->ResPath(), res->ResType());
    } catch (const std::exception& e) {
        // A path that cannot be mapped (escaping, or no remote root yet) fails the fetch instead of
        // leaving the handle pending.
        res->SetErrorText(e.what());
        LogLoadFailure(res->ResPath(), e.what());
        co_return;
    }

    RequestSlot slot;
    if (res->ResType() != ResourceType::ASSET_BUNDLE) {
        slot.request = engine::WebRequest::Get(location);
        slot.request->Send();
        co_await engine::Await(slot.request);
        if (slot.request->error().empty() && slot.request->result() == engine::WebRequestResult::Success) {
            res->SetWWWAsset(*slot.request);
            if (!res->ErrorText().empty()) LogLoadFailure(location, res->ErrorText());
        } else {
            // A failed request may carry no message; the fixed text keeps it from passing as a
            // success.
            std::string error = slot.request->error().empty() ? "request failed" : slot.request->error();
            res->SetErrorText(error);
            LogLoadFailure(location, error);
        }
        co_return;
    }

    auto& dependency = AssetBundleDependency::Instance();
    const std::string bundleName = dependency.GetAssetBundleNameByAssetPath(res->ResPath());
    int triesLeft = kBundleTries;
    bool decompressFailed = false;
    std::string unreadable;  // why the content could not be opened, told on the first failure and the last
    std::shared_ptr<engine::AssetBundle> bundle;
    // A pass sends a request when none is held and judges it. A transport error ends the loop at
    // once, a bundle that opens ends it with success, and only unreadable content uses up a try:
    // starting from 3, the third such failure leaves 0 and the loop gives up.
    for (;;) {
        if (!slot.request) {
            std::optional<engine::CachedAssetBundle> entry;
            // The cache entry needs a hash from the manifest, so without one the request is made
            // with no entry. In the entry's name dots become underscores: "a.b" turns into "a_b".
            if (_supportEngineCachingSystem && dependency.MainManifest()) {
                engine::CachedAssetBundle cached;
                cached.name = bundleName;
                std::replace(cached.name.begin(), cached.name.end(), '.', '_');
                dependency.GetAssetBundleHash128(bundleName, cached.hash);
                // After content that could not be opened the cached copy is suspect: clear it, and go
                // around the cache when that fails.
                if (!decompressFailed || engine::BundleCache::ClearCachedVersion(cached.name, cached.hash))
                    entry = cached;
            }
            slot.request = engine::WebRequest::GetAssetBundle(location, entry);
            slot.request->Send();
            co_await engine::Await(slot.request);
        }
        // The request is kept in its slot, because its error text is read after the loop.
        if (slot.request->isNetworkError() || slot.request->isHttpError()) {
            break;
        }
        decompressFailed = false;
        if (slot.request->isDone()) {
            bundle = slot.request->assetBundle();
            if (bundle) break;
            decompressFailed = true;
            if (unreadable.empty()) {
                unreadable = slot.request->error().empty() ? "the bundle data cannot be opened" : slot.request->error();
                LogLoadFailure(location, unreadable + "; trying " + std::to_string(triesLeft - 1) + " more times");
            }
            co_await engine::WaitSeconds(kDecompressRetryDelay);
        }
        if (decompressFailed) {
            slot.Reset();
            --triesLeft;
        }
        co_await engine::WaitNextFrame{};
        if (triesLeft <= 0) break;
    }

    if (bundle) {
        res->SetAssetBundle(std::move(bundle));
    } else {
        // triesLeft is tested first: once the tries have run out the slot is empty, and there is
        // no request to ask for its error.
        std::string error = triesLeft <= 0 ? std::string("out of retry times") : slot.request->error();
        if (error.empty()) error = "request failed";
        res->SetErrorText(error);
        LogLoadFailure(location, unreadable.empty() || triesLeft > 0 ? error : error + " (" + unreadable + ")");
    }
}

// ---- BundleResourceLoader ------------------------------------------------------------------------

BundleResourceLoader::BundleResourceLoader(engine::SceneObject* host, AssetAsyncLoader* preloader,
                                           bool supportEngineCachingSystem)
    : _binaryLoader(host->AddComponent<BundleBinaryLoader>()), _assetAsynPreloader(preloader) {
    _binaryLoader->EnableEngineCachingSystem(supportEngineCachingSystem);
    _binaryLoader->SetResAssetLoadedCallback(
        [this](const ResourcePtr& res, bool isSuccess) { OnResourceBinaryLoaded(res, isSuccess); });
}

void BundleResourceLoader::LoadResource(const ResourcePtr& res) {
    if (!_binaryLoader) return;
    if (res->ResType() != ResourceType::ASSET_BUNDLE) {
        if (_loadingNonBundleDict.contains(res)) return;
        res->Retain();
        _loadingNonBundleDict.insert(res);
        _binaryLoader->RequestAsset(res);
        return;
    }
    if (res == _loadingBundleRes ||
        std::find(_waitLoadBundleQueue.begin(), _waitLoadBundleQueue.end(), res) != _waitLoadBundleQueue.end())
        return;
    // The handle is queued before it is requested: should the fetch end inside RequestAsset, its
    // result is parked and SetNewLoadingBundle below picks it up.
    res->Retain();
    _waitLoadBundleQueue.push_back(res);
    _binaryLoader->RequestAsset(res);
    SetNewLoadingBundle();
}

bool BundleResourceLoader::IsLoading(const ResourcePtr& res) const {
    if (res->IsDone()) return false;
    return res == _loadingBundleRes || _loadingNonBundleDict.contains(res) || _loadedBundleResDict.contains(res) ||
           std::find(_waitLoadBundleQueue.begin(), _waitLoadBundleQueue.end(), res) != _waitLoadBundleQueue.end();
}

void BundleResourceLoader::SetPause(bool pause) {
    isPause = pause;
    // Pausing only stops new heads from being taken; fetches go on, and the present head can still
    // complete. Resuming works through the bundles that waited.
    if (!isPause) SetNewLoadingBundle();
}

bool BundleResourceLoader::IsInLoading() const {
    return (_binaryLoader && _binaryLoader->IsInLoading()) || (_assetAsynPreloader && _assetAsynPreloader->IsInLoading());
}

void BundleResourceLoader::EnableEngineCachingSystem(bool enable) {
    if (_binaryLoader) _binaryLoader->EnableEngineCachingSystem(enable);
}

void BundleResourceLoader::CompleteHead(bool success) {
    // The head is emptied before the cache is told, so a load requested from that call finds the
    // place free. The local pointer keeps the handle valid after the Release, which gives back the
    // reference LoadResource took.
    ResourcePtr res = std::move(_loadingBundleRes);
    _loadingBundleRes.reset();
    res->SetIsDone(true);
    res->Release();
    ResourceCache::Instance().OnResourceDone(res, success);
}

// Returns true when the preload reported before the starting call returned, so the caller advances
// the queue, and false when the report comes later and OnPreloadAsset advances it.
bool BundleResourceLoader::StartHeadPreload() {
    _preloadReported = false;
    // A copy, because OnPreloadAsset takes a reference and empties _loadingBundleRes while still
    // using it.
    ResourcePtr head = _loadingBundleRes;
    if (!_assetAsynPreloader) {
        const bool outer = _inPreloadStart;
        _inPreloadStart = true;
        OnPreloadAsset(head);
        _inPreloadStart = outer;
        return true;
    }
    const bool outer = _inPreloadStart;
    _inPreloadStart = true;
    _assetAsynPreloader->PreloadResAssetBundleAsset(head, [this](ResourcePtr r) { OnPreloadAsset(r); });
    _inPreloadStart = outer;
    return _preloadReported;
}

void BundleResourceLoader::SetNewLoadingBundle() {
    // If A, B and C are queued and B and C are fetched first, both are parked; when A ends, this
    // loop completes B and then C in one call, unless a preload has to be waited for.
    while (!isPause && !_loadingBundleRes && !_waitLoadBundleQueue.empty()) {
        _loadingBundleRes = std::move(_waitLoadBundleQueue.front());
        _waitLoadBundleQueue.pop_front();
        auto parked = _loadedBundleResDict.find(_loadingBundleRes);
        if (parked == _loadedBundleResDict.end()) return;  // its fetch's end completes it
        const bool success = parked->second;
        _loadedBundleResDict.erase(parked);
        if (success && _loadingBundleRes->NeedPreLoad) {
            // The preload's report advances the head itself when it comes later.
            if (!StartHeadPreload()) return;
            continue;
        }
        CompleteHead(success);
    }
}

void BundleResourceLoader::OnResourceBinaryLoaded(const ResourcePtr& res, bool isSuccess) {
    if (res->ResType() != ResourceType::ASSET_BUNDLE) {
        // Other types have no order to keep and complete as soon as they are fetched. The handle
        // leaves the set before the cache is told, so it can be requested again from that call.
        res->SetIsDone(true);
        res->Release();
        _loadingNonBundleDict.erase(res);
        ResourceCache::Instance().OnResourceDone(res, isSuccess);
        return;
    }
    if (res != _loadingBundleRes) {
        // Fetched ahead of its turn: the result waits here until SetNewLoadingBundle makes this
        // bundle the head.
        _loadedBundleResDict[res] = isSuccess;
        return;
    }
    // The bundle counts as done only after its preload, so a pending preload keeps the queue
    // waiting behind it.
    if (isSuccess && res->NeedPreLoad) {
        if (!StartHeadPreload()) return;
        SetNewLoadingBundle();
        return;
    }
    CompleteHead(isSuccess);
    SetNewLoadingBundle();
}

void BundleResourceLoader::OnPreloadAsset(const ResourcePtr& res) {
    _preloadReported = true;
    if (res != _loadingBundleRes) return;
    // The outcome of the preload is not looked at: the bundle itself was fetched, so it completes
    // as a success.
    _loadingBundleRes->SetIsDone(true);
    ResourcePtr head = std::move(_loadingBundleRes);
    _loadingBundleRes.reset();
    head->Release();
    ResourceCache::Instance().OnResourceDone(head, true);
    // A report from inside the starting call is finished by the loop that started it.
    if (!_inPreloadStart) SetNewLoadingBundle();
}

}  // namespace Framework
