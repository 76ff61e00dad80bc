#pragma once
// The bundle modes' pipeline: the dependency table from the main manifest, the file fetch queue (at most
// MAX_CONCUR_COUNT fetches at once) and the loader that completes bundles strictly in the order it
// accepted them, parking bundles whose fetch ends early.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/singleton.h"
#include "engine/bundle_manifest.h"
#include "engine/scene_object.h"
#include "resources/resource.h"

namespace Framework {

class AssetAsyncLoader;

class AssetBundleDependency : public Singleton<AssetBundleDependency> {
public:
    // Builds the table from the manifest bundle's handle. A failed handle leaves the table as it was; a
    // rebuild starts from empty counts and lets go of the previous manifest handle. Throws
    // std::runtime_error when the bundle holds no manifest (the table is then empty).
    void InitMainManifest(const ResourcePtr& res);
    const std::shared_ptr<engine::BundleManifest>& MainManifest() const { return mainManifest; }

    std::string GetAssetBundleNameByAssetPath(std::string_view assetPath) const;
    // Resource paths (the trailing ".data" removed) of the bundle's direct dependencies, without the
    // ".prefab.data" ones; nullopt while no manifest is loaded.
    std::optional<std::vector<std::string>> GetDirectDependencies(std::string_view assetBundleName) const;
    std::optional<std::vector<std::string>> GetAllDependencies(std::string_view assetBundleName) const;
    int GetReferencedCount(std::string_view assetBundlePath) const;
    bool GetAssetBundleHash128(std::string_view assetBundleName, engine::Hash128& hash) const;
    // Throws std::logic_error while no manifest is loaded.
    std::string GetAssetBundleHash(std::string_view assetBundleName) const;

    const ResourcePtr& MainManifestRes() const { return mainManifestRes; }
    void ResetForTests();

private:
    std::map<std::string, int, std::less<>> assetBundleReferencedCounts;
    std::shared_ptr<engine::BundleManifest> mainManifest;
    ResourcePtr mainManifestRes;
};

class BundleBinaryLoader : public engine::Component {
    SELVANE_OBJECT(BundleBinaryLoader, engine::Component, "Framework.BundleBinaryLoader")
public:
    static inline int MAX_CONCUR_COUNT = 5;
    // Requests per bundle fetch, and the wait after a bundle whose content could not be opened.
    static constexpr int kBundleTries = 5;
    static constexpr float kDecompressRetryDelay = 1.0f;

    void RequestAsset(const ResourcePtr& res);
    bool IsInLoading() const { return _concurCount > 0; }
    bool HasIdleLoader() const { return _concurCount < MAX_CONCUR_COUNT; }
    void EnableEngineCachingSystem(bool enable) { _supportEngineCachingSystem = enable; }
    bool EngineCachingSystemEnabled() const { return _supportEngineCachingSystem; }
    void SetResAssetLoadedCallback(std::function<void(const ResourcePtr&, bool)> callback) {
        _onResAssetLoaded = std::move(callback);
    }
    int ConcurCount() const { return _concurCount; }

private:
    void LoadNext();
    engine::Task LoadAsync(ResourcePtr res);
    engine::Task LoadWWWAsync(ResourcePtr res);
    void OnLoadBegin() { ++_concurCount; }
    void OnLoadDone(const ResourcePtr& res, bool isSuccess);

    std::deque<ResourcePtr> _waitLoadQueue;
    int _concurCount = 0;
    bool _supportEngineCachingSystem = false;
    std::function<void(const ResourcePtr&, bool)> _onResAssetLoaded;
};

class BundleResourceLoader : public IResourceLoader {
public:
    // Adds the fetch queue to `host`; `preloader` is the asset loader shared with the cache.
    BundleResourceLoader(engine::SceneObject* host, AssetAsyncLoader* preloader, bool supportEngineCachingSystem);

    void LoadResource(const ResourcePtr& res) override;
    bool IsLoading(const ResourcePtr& res) const override;
    void RemoveResource(const ResourcePtr&) override {}
    void SetPause(bool pause) override;
    bool IsInLoading() const override;

    bool IsPause() const { return isPause; }
    void EnableEngineCachingSystem(bool enable);
    void OnResourceBinaryLoaded(const ResourcePtr& res, bool isSuccess);
    void OnPreloadAsset(const ResourcePtr& res);
    void SetNewLoadingBundle();

    BundleBinaryLoader* binaryLoader() const { return _binaryLoader.get(); }

private:
    void CompleteHead(bool success);
    // Starts the head's preload; true when it reported at once.
    bool StartHeadPreload();

    ResourcePtr _loadingBundleRes;
    std::deque<ResourcePtr> _waitLoadBundleQueue;
    std::set<ResourcePtr> _loadingNonBundleDict;
    std::map<ResourcePtr, bool> _loadedBundleResDict;
    engine::Ref<BundleBinaryLoader> _binaryLoader;
    engine::Ref<AssetAsyncLoader> _assetAsynPreloader;
    bool isPause = false;
    bool _preloadReported = false;
    bool _inPreloadStart = false;
};

}  // namespace Framework
