#pragma once
// The resource cache: one shared Resource per path, loaded by the active loader, completed on the main
// thread, with bundle dependencies requested before their dependent.
//
//   auto& cache = ResourceCache::Instance();
//   cache.Init(startupObject, ResourceLoadMode::AssetBundle, false);      // once, at start-up
//   cache.GetResource("ui/main", [](ResourcePtr r) { ... }, ResourceType::ASSET_BUNDLE, true);
//   cache.DestroyUnusedResources();   // sweep what only the cache still holds
//
// A handler registered for a handle that is still loading runs when it completes, guarded (a failure is
// logged and the next handler runs); a handler for a finished handle runs inside GetResource, unguarded.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/singleton.h"
#include "engine/scene_object.h"
#include "resources/resource.h"
#include "resources/resource_load_mode.h"

namespace Framework {

class AssetAsyncLoader;
class BundleResourceLoader;

// The built-in load-mode settings text: "key=value;" items. The pairs are shared by every parser.
class ResourceLoadModeParser {
public:
    static inline const std::string kBuiltinTextName = "IgnorePreferences/ResourceLoadMode";
    // Optional key that gives the remote resource root for the remote mode, so that the start-up's
    // first bundle requests already have one.
    static inline const std::string kRemoteRootKey = "remoteResRootPath";

    void Parse(const std::optional<std::string>& content);
    std::string ToString() const;

    int resLoadMode() const;
    void SetResLoadMode(int mode);
    bool isLuaBundle() const;
    void SetIsLuaBundle(bool value);
    std::optional<std::string> Get(const std::string& key) const;

    static std::map<std::string, std::string>& Pairs();
};

class ResourceCache : public Singleton<ResourceCache> {
public:
    using CompleteHandler = ResourceListener::CompleteHandler;

    ResourceCache();
    ~ResourceCache();

    // Creates the loaders on hangGO, once: a second call is refused with an error log and changes nothing.
    void Init(engine::SceneObject* hangGO, ResourceLoadMode loadMode, bool supportEngineCachingSystem);

    // A cache hit costs one look-up and allocates nothing. A path of nullopt is refused with std::invalid_argument (and an error line); nothing is cached.
    ResourcePtr GetResource(std::optional<std::string_view> resPath, const CompleteHandler& onComplete,
                            const script::LuaFunction& luaHandler, const script::LuaTable& luaHandlerTarget,
                            int resType = ResourceType::ASSET_BUNDLE, bool needPreloadAsset = false);
    ResourcePtr GetResource(std::optional<std::string_view> resPath, const CompleteHandler& onComplete,
                            int resType = ResourceType::ASSET_BUNDLE, bool needPreloadAsset = false) {
        return GetResource(resPath, onComplete, {}, {}, resType, needPreloadAsset);
    }
    ResourcePtr GetResource(std::optional<std::string_view> resPath, const script::LuaFunction& luaHandler,
                            const script::LuaTable& luaHandlerTarget, int resType = ResourceType::ASSET_BUNDLE,
                            bool needPreloadAsset = false) {
        return GetResource(resPath, CompleteHandler(), luaHandler, luaHandlerTarget, resType, needPreloadAsset);
    }
    ResourcePtr GetResourceNoLoadIfNotExists(const std::string& resPath) const;

    void RemoveListener(const std::string& resPath, const CompleteHandler& onComplete);
    void RemoveListener(const std::string& resPath, const script::LuaFunction& luaHandler,
                        const script::LuaTable& luaTarget);

    void OnResourceDone(const ResourcePtr& res, bool isSuccess);
    void DestroyResource(const ResourcePtr& res);
    void DestroyResource(const std::string& resPath);
    void DestroyUnusedResources();

    void LoadMainManifest(const std::string& path, const script::LuaFunction& luaHandler = {},
                          const script::LuaTable& luaTarget = {});
    void AddLuaBundle(const std::string& bundleName, const std::shared_ptr<engine::AssetBundle>& ab);

    // The script file locator takes script bundles and keeps the flag that scripts come from bundles;
    // the script host installs the sink and reads the flag.
    static inline std::function<void(const std::string&, const std::shared_ptr<engine::AssetBundle>&)> LuaBundleSink;
    bool isLuaBundle() const { return isLuaBundleFlag; }
    void SetIsLuaBundle(bool value) { isLuaBundleFlag = value; }

    ResourceLoadMode resLoadMode() const { return _resLoadMode; }
    bool IsPauseLoaderOnGC() const { return isPauseLoaderOnGC; }
    void SetIsPauseLoaderOnGC(bool value) { isPauseLoaderOnGC = value; }
    void SetLoadABThreadNum(int loadAbThreadNum, int readAbContentThreadNum);
    void EnableEngineCachingSystem(bool enable);
    void EnableEngineCachingCompression(bool enable);

    int EngineCachingExpirationDelayInSecs() const;
    void SetEngineCachingExpirationDelayInSecs(int value);
    int EngineCachingExpirationDelayInMinutes() const { return EngineCachingExpirationDelayInSecs() / 60; }
    void SetEngineCachingExpirationDelayInMinutes(int value) { SetEngineCachingExpirationDelayInSecs(ToSeconds(value, 60)); }
    int EngineCachingExpirationDelayInHours() const { return EngineCachingExpirationDelayInSecs() / 3600; }
    void SetEngineCachingExpirationDelayInHours(int value) { SetEngineCachingExpirationDelayInSecs(ToSeconds(value, 3600)); }
    int EngineCachingExpirationDelayInDays() const { return EngineCachingExpirationDelayInSecs() / 86400; }
    void SetEngineCachingExpirationDelayInDays(int value) { SetEngineCachingExpirationDelayInSecs(ToSeconds(value, 86400)); }
    int EngineCachingMaximumStorageSpaceInMb() const;
    void SetEngineCachingMaximumStorageSpaceInMb(int value);
    int EngineCachingUnusedSpaceInMb() const;
    int EngineCachingUsedSpaceInMb() const;
    std::string EngineCachingSpacePath() const;

    void Dump(const std::optional<std::string>& sceneName);
    void DumpWithPattern(const std::optional<std::string>& pattern);

    // For tests and diagnostics.
    size_t CachedCount() const { return _resources.size(); }
    IResourceLoader* loader() const { return _resLoader; }
    AssetAsyncLoader* assetAsyncLoader() const;
    // The last sweep's figures: handles destroyed and passes run.
    int LastSweepDestroyed() const { return _lastSweepDestroyed; }
    int LastSweepPasses() const { return _lastSweepPasses; }
    // Back to the state before Init: forgets every handle and loader (test fixtures; the loaders'
    // components go with their scene object).
    void ResetForTests();

private:
    // value * unit in 64 bits, clamped to the int the setting stores (scripts may pass any int).
    static int ToSeconds(int value, int unit) {
        const int64_t seconds = static_cast<int64_t>(value) * unit;
        return static_cast<int>(std::clamp<int64_t>(seconds, std::numeric_limits<int>::min(),
                                                    std::numeric_limits<int>::max()));
    }

    void AddListener(const ResourcePtr& res, const CompleteHandler& onComplete, const script::LuaFunction& luaHandler,
                     const script::LuaTable& luaHandlerTarget);
    static void CallListener(const ResourceListener& listener, const ResourcePtr& res);
    engine::Task SweepTask();
    // Finished handles held only by the cache and by each other as dependencies (cycles, and what
    // only they hold).
    std::vector<ResourcePtr> UnusedGroup() const;
    bool LoaderAlive() const;
    void DumpLines(const std::string& header, const std::optional<std::string>& filter);

    std::map<std::string, ResourcePtr, std::less<>> _resources;
    // Keyed by the handle itself, so a handle with listeners waiting cannot go and leave them to a new
    // handle at the same address.
    std::unordered_map<ResourcePtr, std::vector<ResourceListener>> _completeHandlers;
    engine::Ref<AssetAsyncLoader> _assetAsyncLoader;
    IResourceLoader* _resLoader = nullptr;
    ResourceLoadMode _resLoadMode = ResourceLoadMode::AssetBundle;
    bool isPauseLoaderOnGC = true;
    std::vector<ResourcePtr> _destroyTmpList;

    std::unique_ptr<BundleResourceLoader> _bundleLoader;
    engine::Ref<engine::Component> _loaderComponent;  // the Direct loader, when that is the active one
    bool isLuaBundleFlag = false;
    int _lastSweepDestroyed = 0;
    int _lastSweepPasses = 0;
};

}  // namespace Framework
