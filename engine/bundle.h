// Bundles: zip files of assets with an index entry (engine/bundle_format.h).
//
//   auto bundle = engine::AssetBundle::LoadFromFile(path);      // null when missing or unreadable
//   auto names = bundle->GetAllAssetNames();
//   auto tex = std::dynamic_pointer_cast<engine::Texture2D>(bundle->LoadAsset(names[0]));
//   auto req = bundle->LoadAssetAsync(names[0]);                 // completes in PollMainThread
//   bundle->Unload(false);   // drop the bundle's data, keep what was loaded from it
//
// Every call is on the main thread. Loading an asset twice gives the same object until the bundle is
// unloaded or the asset is swept by UnloadUnusedAssets. Failures are reported by null results and an
// error line on the console, never by exceptions.
#pragma once

#include "engine/asset.h"
#include "engine/asset_async.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

class AssetBundle;

class AssetBundleCreateRequest : public AsyncOperation {
public:
    // Null until done, and when the data could not be opened as a bundle.
    const std::shared_ptr<AssetBundle>& assetBundle() const { return bundle_; }

private:
    friend class AssetBundle;
    void Finish(std::shared_ptr<AssetBundle> bundle);
    std::shared_ptr<AssetBundle> bundle_;
};

class AssetBundleRequest : public AsyncOperation {
public:
    // The requested asset (the first of allAssets for a load of all); null until done or when none.
    std::shared_ptr<Asset> asset() const { return assets_.empty() ? nullptr : assets_.front(); }
    const std::vector<std::shared_ptr<Asset>>& allAssets() const { return assets_; }

private:
    friend class AssetBundle;
    void Finish(std::vector<std::shared_ptr<Asset>> assets);
    std::vector<std::shared_ptr<Asset>> assets_;
};

class AssetBundle : public Object, public std::enable_shared_from_this<AssetBundle> {
    SELVANE_OBJECT(AssetBundle, Object, "Engine.AssetBundle")
public:
    AssetBundle();
    ~AssetBundle() override;

    static std::shared_ptr<AssetBundle> LoadFromFile(const std::string& path);
    static std::shared_ptr<AssetBundle> LoadFromMemory(std::vector<uint8_t> data);
    static std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(const std::string& path);
    static std::shared_ptr<AssetBundleCreateRequest> LoadFromMemoryAsync(std::vector<uint8_t> data);

    // Opens bundle data on any thread without registering it as loaded; `error` receives the reason
    // of a failure. Register() on the main thread makes it one of the loaded bundles.
    static std::shared_ptr<AssetBundle> Open(std::vector<uint8_t> data, std::string* error = nullptr);
    void Register();

    // Bundles loaded and not unloaded.
    static std::vector<std::shared_ptr<AssetBundle>> GetAllLoadedAssetBundles();

    // Asset names in index order; empty once unloaded.
    std::vector<std::string> GetAllAssetNames() const;
    // The number of assets (0 once unloaded), and the name of the one at `index` in index order, without
    // copying the list.
    size_t GetAssetCount() const;
    const std::string& GetAssetName(size_t index) const;
    // Names compare without regard to ASCII case.
    bool Contains(std::string_view name) const;

    // The asset of that name, of `type` (or a type derived from it) when one is given; null when there
    // is none or the bundle is unloaded. A sprite also answers a request for its texture.
    std::shared_ptr<Asset> LoadAsset(std::string_view name, const TypeInfo* type = nullptr);
    std::vector<std::shared_ptr<Asset>> LoadAllAssets(const TypeInfo* type = nullptr);
    std::shared_ptr<AssetBundleRequest> LoadAssetAsync(std::string_view name, const TypeInfo* type = nullptr);
    std::shared_ptr<AssetBundleRequest> LoadAllAssetsAsync(const TypeInfo* type = nullptr);

    // Releases the bundle's data. With `unloadAllLoadedObjects` every asset loaded from it is destroyed
    // as well (DestroyImmediate); without, they live on as long as someone holds them. A second call
    // does nothing. The bundle reads as dead afterwards.
    void Unload(bool unloadAllLoadedObjects);
    bool isUnloaded() const;

protected:
    // Destroying a bundle object unloads it, keeping what was loaded from it.
    void DestroyNow() override { Unload(false); }

private:
    struct IndexEntry;
    struct State;

    const IndexEntry* Find(std::string_view name) const;
    // Main thread: the cached asset of an entry, or null.
    std::shared_ptr<Asset> Cached(const IndexEntry& entry) const;
    // Any thread: reads and decodes an entry (null when unloaded or unreadable).
    std::shared_ptr<Asset> Decode(const IndexEntry& entry) const;
    // Main thread: keeps a decoded asset unless one is cached already; gives the one to hand out.
    std::shared_ptr<Asset> Adopt(const IndexEntry& entry, std::shared_ptr<Asset> decoded);
    static std::shared_ptr<Asset> Select(const std::shared_ptr<Asset>& asset, const TypeInfo* type);

    friend std::shared_ptr<AsyncOperation> UnloadUnusedAssets();

    std::unique_ptr<State> state_;
    std::vector<IndexEntry> index_;
    std::unordered_map<size_t, std::shared_ptr<Asset>> loaded_;  // index position -> asset
};

// Main thread: drops, at the next poll, every asset of a loaded bundle that nobody but the bundle holds
// any more. Assets of unloaded bundles go when their last holder lets go.
std::shared_ptr<AsyncOperation> UnloadUnusedAssets();

}  // namespace engine
