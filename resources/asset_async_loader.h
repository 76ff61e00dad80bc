#pragma once
// The queue of asynchronous asset loads from loaded bundles: preloads of one-asset bundles before their
// completion, and asset requests of the cache. At most MAX_LOADING_COUNT loads run at once, started in
// queue order; each queued entry holds a reference on its handle until its callback has run. The
// component also hosts the cache's sweep.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/scene_object.h"
#include "resources/resource.h"

namespace Framework {

struct AssetAsyncLoaderInfo {
    ResourcePtr res;
    std::function<void(ResourcePtr)> resourceCallback;
    std::function<void(ResourcePtr, std::shared_ptr<engine::Asset>)> assetCallback;
    std::optional<std::string> assetName;
    const engine::TypeInfo* assetType = nullptr;
    bool isPreload = false;

    // Releases the handle and empties every field.
    void Clear();
};

class AssetAsyncLoader : public engine::Component {
    SELVANE_OBJECT(AssetAsyncLoader, engine::Component, "Framework.AssetAsyncLoader")
public:
    static inline int MAX_LOADING_COUNT = 3;

    using ResourceCallback = std::function<void(ResourcePtr)>;
    using AssetCallback = std::function<void(ResourcePtr, std::shared_ptr<engine::Asset>)>;

    void PreloadResAssetBundleAsset(const ResourcePtr& res, ResourceCallback callback);
    void GetAssetAsync(const ResourcePtr& res, AssetCallback callback,
                       std::optional<std::string> assetName = std::nullopt,
                       const engine::TypeInfo* assetType = nullptr);
    bool IsInLoading() const { return loadingCount > 0; }
    // Drops every queued entry (releasing its handle); running loads go on.
    void Clear();

    int LoadingCount() const { return loadingCount; }
    size_t QueuedCount() const { return _allNeedAsyncAssetInfos.size(); }

private:
    void StartAsyncLoaderAsset();
    void OnAsyncLoaderAssetSuccess(const std::shared_ptr<AssetAsyncLoaderInfo>& info,
                                   std::shared_ptr<engine::Asset> assetObj);
    bool InBundleMode() const;

    std::deque<std::shared_ptr<AssetAsyncLoaderInfo>> _allNeedAsyncAssetInfos;
    int loadingCount = 0;
};

}  // namespace Framework
