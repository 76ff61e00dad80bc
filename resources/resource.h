#pragma once
// The shared handle of one cached resource (a bundle, bytes, a text, a texture or an audio clip), its
// completion listeners and the loaders' common interface.
//
//   auto res = ResourceCache::Instance().GetResource("ui/main", handler, ResourceType::ASSET_BUNDLE, false);
//   ... once done:  auto asset = res->GetMainAsset();
//   res->Retain();  // keep it past the handler; Release() when done, a sweep frees it afterwards
//
// Handles live in std::shared_ptr (the cache, dependents and loaders share them) but their lifetime in
// the cache is governed by the hand-kept reference count: nothing is freed when it drops, a sweep
// destroys what only the cache still holds. Main thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/delegate.h"
#include "engine/asset.h"
#include "engine/bundle.h"
#include "engine/task.h"
#include "engine/web_request.h"
#include "resources/resource_type.h"
#include "script/lua_ref.h"

namespace Framework {

class Resource;
using ResourcePtr = std::shared_ptr<Resource>;

class Resource : public std::enable_shared_from_this<Resource> {
public:
    static inline int MAX_TRY_COUNT = 3;

    using AssetCallback = std::function<void(std::shared_ptr<engine::Asset>)>;
    using ResourceCallback = std::function<void(ResourcePtr)>;

    Resource() = default;
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    const std::string& ResPath() const { return _resPath; }
    void SetResPath(std::string path) { _resPath = std::move(path); }
    int ResType() const { return _resType; }
    void SetResType(int type) { _resType = type; }
    int TryLoadCount() const { return _tryLoadCount; }
    void SetTryLoadCount(int count) { _tryLoadCount = count; }
    // Empty while there is no error.
    const std::string& ErrorText() const { return _errorText; }
    void SetErrorText(std::string text) { _errorText = std::move(text); }
    bool IsDone() const { return _isDone; }
    void SetIsDone(bool done) { _isDone = done; }
    bool IsSuccess() const { return _isDone && _errorText.empty(); }
    int RefCount() const { return _refCount; }
    bool IsDestroy() const { return _isDestroy; }
    // True for every type but ASSET_BUNDLE; for a bundle, whether its binary data has been unloaded.
    bool bytesUnloaded() const { return _resType != ResourceType::ASSET_BUNDLE || _bytesUnloaded; }
    // The loaded bundle; null once its binary data is unloaded.
    std::shared_ptr<engine::AssetBundle> assetBundle() const;
    const std::shared_ptr<engine::Asset>& AssetObject() const { return _assetObject; }
    const std::shared_ptr<engine::Asset>& DirectObject() const { return _directObject; }
    bool NeedPreLoad = false;

    void Retain() { ++_refCount; }
    void Release() {
        if (_refCount > 0) --_refCount;
    }

    // Synchronous access. Null unless done and successful. Without a name, the main asset: the asset
    // named after the path when the bundle holds several, else its first one.
    std::shared_ptr<engine::Asset> GetAsset(const std::optional<std::string>& assetName = std::nullopt,
                                            const engine::TypeInfo* assetType = nullptr);
    std::shared_ptr<engine::Asset> GetMainAsset() { return GetAsset(); }
    std::optional<std::vector<std::shared_ptr<engine::Asset>>> GetAllAssets();
    std::optional<std::string> GetText() const;
    std::optional<std::vector<uint8_t>> GetBytes() const;

    // Resumable tasks (start them on a component). The asset task calls back once with the chosen asset,
    // never when the handle is not done or failed; the preload task always calls back with the handle.
    engine::Task GetAssetAsync(std::optional<std::string> assetName, const engine::TypeInfo* assetType,
                               AssetCallback callback);
    engine::Task PreloadAssetBundleAsset(ResourceCallback callback);

    // Unloads the bundle's binary data once, keeping its loaded assets; cancels a delayed unload.
    void UnloadBinaryBytes();

    void SetDependencies(std::vector<ResourcePtr> list);
    const std::vector<ResourcePtr>& GetDependencies() const { return _dependencies; }
    ResourcePtr GetDependencies(const std::string& depenPath) const;

    // Releases dependencies and contents; a second call does nothing. Done and error state stay.
    void Destroy();

    // On a destroyed handle the bundle is unloaded at once and not kept; when the handle is still
    // loading, its load then ends as a failure.
    void SetAssetBundle(std::shared_ptr<engine::AssetBundle> bundle);
    void SetBytes(std::optional<std::vector<uint8_t>> bytes) { _assetBytes = std::move(bytes); }
    void SetText(std::optional<std::string> text) { _assetString = std::move(text); }
    void SetTexture(std::shared_ptr<engine::Texture2D> texture) { _assetObject = std::move(texture); }
    void SetAudioClip(std::shared_ptr<engine::AudioClip> clip) { _assetObject = std::move(clip); }
    void SetDirectAsset(std::shared_ptr<engine::Asset> asset) { _directObject = std::move(asset); }
    // Stores the response of a finished request by the handle's type; other type codes store nothing.
    // A request whose download kind does not fit the type (a texture download for bytes, ...) is
    // rejected with std::invalid_argument and nothing is stored. A texture or audio clip that cannot be
    // decoded sets the error text. A destroyed handle stores nothing (see SetAssetBundle).
    void SetWWWAsset(engine::WebRequest& request);

    // Whether an asynchronous asset load of this handle is running.
    bool HasAsyncRequest() const { return _asyncRequest != nullptr; }
    bool IsSchedulerUnloaded() const { return _isSchedulerUnloaded; }

private:
    static engine::Task GetAssetAsyncTask(ResourcePtr self, std::optional<std::string> assetName,
                                          const engine::TypeInfo* assetType, AssetCallback callback);
    static engine::Task PreloadTask(ResourcePtr self, ResourceCallback callback);
    static engine::Task LoadOneAsync(ResourcePtr self, std::string name, const engine::TypeInfo* type,
                                     std::shared_ptr<std::shared_ptr<engine::Asset>> out);
    bool BundleAbsent() const;
    void RefuseContentsAfterDestroy();
    bool InDirectMode() const;
    int ReferencedCount() const;
    // The one-asset rule after an asset was obtained from a one-asset bundle.
    void KeepSingleAsset(const std::shared_ptr<engine::Asset>& asset, bool unloadAtOnce);

    std::string _resPath;
    int _resType = ResourceType::ASSET_BUNDLE;
    int _tryLoadCount = 0;
    std::string _errorText;
    bool _isDone = false;
    int _refCount = 0;
    bool _bytesUnloaded = false;
    bool _isSchedulerUnloaded = false;
    std::shared_ptr<engine::AssetBundleRequest> _asyncRequest;
    std::optional<std::string> _assetString;
    std::optional<std::vector<uint8_t>> _assetBytes;
    std::shared_ptr<engine::Asset> _assetObject;
    std::shared_ptr<engine::AssetBundle> _assetBundle;
    std::shared_ptr<engine::Asset> _directObject;
    std::vector<ResourcePtr> _dependencies;
    bool _isDestroy = false;
    std::chrono::steady_clock::time_point stopWatch;
};

// One registered completion handler: a native handler, a script function (with an optional table
// passed first), or both.
struct ResourceListener {
    using CompleteHandler = Delegate<ResourcePtr>;
    CompleteHandler completeHandler;
    script::LuaFunction luaHandler;
    script::LuaTable luaHandlerTarget;
};

// The resource cache's view of the active loader.
class IResourceLoader {
public:
    virtual ~IResourceLoader() = default;
    virtual void LoadResource(const ResourcePtr& res) = 0;
    virtual bool IsLoading(const ResourcePtr& res) const = 0;
    virtual void RemoveResource(const ResourcePtr& res) = 0;
    virtual void SetPause(bool isPause) = 0;
    virtual bool IsInLoading() const = 0;
};

}  // namespace Framework
