#include "resources/asset_async_loader.h"

#include <exception>

#include "core/clogger.h"
#include "resources/resource_cache.h"

namespace Framework {

SELVANE_REGISTER(AssetAsyncLoader);

void AssetAsyncLoaderInfo::Clear() {
    if (res) res->Release();
    res.reset();
    resourceCallback = nullptr;
    assetCallback = nullptr;
    assetName.reset();
    assetType = nullptr;
    isPreload = false;
}

bool AssetAsyncLoader::InBundleMode() const {
    return ResourceCache::Instance().resLoadMode() != ResourceLoadMode::Direct;
}

void AssetAsyncLoader::PreloadResAssetBundleAsset(const ResourcePtr& res, ResourceCallback callback) {
    if (InBundleMode()) {
        if (!res->AssetObject() && !res->DirectObject()) {
            auto info = std::make_shared<AssetAsyncLoaderInfo>();
            res->Retain();
            info->res = res;
            info->resourceCallback = std::move(callback);
            info->isPreload = true;
            _allNeedAsyncAssetInfos.push_back(std::move(info));
            StartAsyncLoaderAsset();
            return;
        }
        if (callback) callback(res);
        return;
    }
    if (callback) callback(res);
}

void AssetAsyncLoader::GetAssetAsync(const ResourcePtr& res, AssetCallback callback,
                                     std::optional<std::string> assetName, const engine::TypeInfo* assetType) {
    if (!InBundleMode()) {
        if (callback) callback(res, res->GetAsset(assetName, assetType));
        return;
    }
    if (res->AssetObject() || res->DirectObject()) {
        if (callback) callback(res, res->AssetObject() ? res->AssetObject() : res->DirectObject());
        return;
    }
    auto info = std::make_shared<AssetAsyncLoaderInfo>();
    res->Retain();
    info->res = res;
    info->assetCallback = std::move(callback);
    // The name travels with the entry, so a named request loads the asset it asked for.
    info->assetName = std::move(assetName);
    info->assetType = assetType;
    _allNeedAsyncAssetInfos.push_back(std::move(info));
    StartAsyncLoaderAsset();
}

void AssetAsyncLoader::Clear() {
    auto queued = std::move(_allNeedAsyncAssetInfos);
    _allNeedAsyncAssetInfos.clear();
    for (auto& info : queued) info->Clear();
}

void AssetAsyncLoader::StartAsyncLoaderAsset() {
    if (loadingCount >= MAX_LOADING_COUNT || _allNeedAsyncAssetInfos.empty()) return;
    auto info = std::move(_allNeedAsyncAssetInfos.front());
    _allNeedAsyncAssetInfos.pop_front();
    ++loadingCount;
    engine::Ref<AssetAsyncLoader> self(this);
    if (info->isPreload) {
        StartTask(info->res->PreloadAssetBundleAsset([self, info](ResourcePtr) {
            if (self) self->OnAsyncLoaderAssetSuccess(info, nullptr);
        }));
    } else if (!info->res->IsSuccess()) {
        // The asset task would end without calling back; report nothing found so the slot frees.
        OnAsyncLoaderAssetSuccess(info, nullptr);
    } else {
        StartTask(info->res->GetAssetAsync(info->assetName, info->assetType,
                                           [self, info](std::shared_ptr<engine::Asset> asset) {
                                               if (self) self->OnAsyncLoaderAssetSuccess(info, std::move(asset));
                                           }));
    }
}

void AssetAsyncLoader::OnAsyncLoaderAssetSuccess(const std::shared_ptr<AssetAsyncLoaderInfo>& info,
                                                 std::shared_ptr<engine::Asset> assetObj) {
    // The entry is cleared and its slot freed even when its callback throws, so the load count and the
    // handle's reference stay right. The next entry starts only afterwards, outside any destructor: its
    // callback may run within that call and throw too. The first error then goes on to the task that
    // ran the load.
    std::exception_ptr error;
    try {
        if (info->isPreload) {
            if (info->resourceCallback) info->resourceCallback(info->res);
        } else if (info->assetCallback) {
            info->assetCallback(info->res, std::move(assetObj));
        }
    } catch (...) {
        error = std::current_exception();
    }
    info->Clear();
    --loadingCount;
    if (!error) {
        StartAsyncLoaderAsset();
        return;
    }
    try {
        StartAsyncLoaderAsset();
    } catch (const std::exception& e) {
        // Only one error can go on; this entry's came first, the next one's is logged.
        CLogger::LogError(std::string("AssetAsyncLoader: the callback of the next asset load failed: ") + e.what());
    } catch (...) {
        CLogger::LogError("AssetAsyncLoader: the callback of the next asset load failed");
    }
    std::rethrow_exception(error);
}

}  // namespace Framework
