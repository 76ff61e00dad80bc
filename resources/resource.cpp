/*
 * Turns loaded contents into assets, text or bytes, and decides how long a bundle's binary data
 * stays in memory. Contents arrive through SetWWWAsset or the single setters, and the getters
 * return them once IsSuccess holds. Synchronous and asynchronous asset requests choose the asset
 * the same way and both end in KeepSingleAsset, which may keep the sole asset of a bundle and
 * unload its binary. The asynchronous tasks share _asyncRequest, so they wait for each other and
 * must look at the bundle again after each wait. Destroy ends the handle's use, and contents
 * arriving later are turned away.
 */
#include "resources/resource.h"

#include <stdexcept>

#include "core/clogger.h"
#include "core/scheduler.h"
#include "resources/asset_bundle_loader.h"
#include "resources/file_utils.h"
#include "resources/resource_cache.h"

namespace Framework {

namespace {

// The scheduler's delayed binary unload waits a little longer than one frame, so that the caller of
// GetAsset can still take further assets from the bundle in the same frame.
constexpr float kDelayedUnloadInterval = 0.02f;

// Compares the type objects by address, so a type derived from AudioClip does not match, and a
// null asset gives false.
bool IsExactlyAudioClip(const std::shared_ptr<engine::Asset>& asset) {
    return asset && &asset->GetType() == &engine::AudioClip::StaticType();
}

// Clears the handle's running-request mark however the load ends (also when its task is abandoned).
struct AsyncRequestMark {
    Resource* owner;
    std::shared_ptr<engine::AssetBundleRequest>* slot;
    std::shared_ptr<engine::AssetBundleRequest> request;
    ~AsyncRequestMark() {
        // The slot is emptied only while it still holds this request, so a mark that ends late
        // cannot wipe out the request of another load.
        if (*slot == request) slot->reset();
    }
};

}  // namespace

std::shared_ptr<engine::AssetBundle> Resource::assetBundle() const {
    return BundleAbsent() ? nullptr : _assetBundle;
}

// Asks the bundle itself as well as the handle's own flag, since a bundle can also be unloaded
// without going through UnloadBinaryBytes.
bool Resource::BundleAbsent() const { return !_assetBundle || _bytesUnloaded || _assetBundle->isUnloaded(); }

bool Resource::InDirectMode() const { return ResourceCache::Instance().resLoadMode() == ResourceLoadMode::Direct; }

// This count comes from AssetBundleDependency by path and is independent of _refCount, which
// Retain and Release change.
int Resource::ReferencedCount() const { return AssetBundleDependency::Instance().GetReferencedCount(_resPath); }

// The outcome depends on the referenced count. With 2 or more nothing is kept and the bundle stays
// as it is; with 1 the asset is kept but the binary stays loaded; with 0 the asset is kept and the
// binary is unloaded, at once or through the scheduler. An audio clip is kept without unloading.
void Resource::KeepSingleAsset(const std::shared_ptr<engine::Asset>& asset, bool unloadAtOnce) {
    // Only an asset actually obtained is kept: a miss must not throw the binary away, or a later request
    // by the right name would find nothing left to load from.
    if (!asset) return;
    const int referenced = ReferencedCount();
    if (referenced > 1) return;
    _assetObject = asset;
    if (referenced != 0 || IsExactlyAudioClip(asset)) return;  // clips stream from their bundle's data
    if (unloadAtOnce) {
        UnloadBinaryBytes();
    } else if (!_isSchedulerUnloaded) {
        // Without a scheduler the flag stays false and the binary remains loaded until
        // UnloadBinaryBytes or Destroy is called.
        if (Scheduler* scheduler = Scheduler::Instance()) {
            _isSchedulerUnloaded = true;
            scheduler->AddListener(ScheduleHandler(shared_from_this(), &Resource::UnloadBinaryBytes),
                                   kDelayedUnloadInterval);
        }
    }
}

std::shared_ptr<engine::Asset> Resource::GetAsset(const std::optional<std::string>& assetName,
                                                  const engine::TypeInfo* assetType) {
    if (!IsSuccess()) return nullptr;
    if (_resType != ResourceType::ASSET_BUNDLE) return _assetObject ? _assetObject : _directObject;
    if (InDirectMode()) return _directObject;
    // Once an asset is kept it answers every later request, whatever name or type is asked for.
    // With the bundle absent and nothing kept, the result is null.
    if (BundleAbsent() || _assetObject) return _assetObject;

    const size_t count = _assetBundle->GetAssetCount();
    auto& files = FileUtils::Instance();
    std::shared_ptr<engine::Asset> result;
    if (assetName) {
        result = _assetBundle->LoadAsset(files.GetAssetNameInBundle(*assetName), assetType);
    } else {
        // With three assets and no name, the one named after the path is tried first and the first
        // asset is the fallback. With a single asset the name lookup is skipped. An empty bundle
        // gives null.
        if (count >= 2) result = _assetBundle->LoadAsset(files.GetAssetNameInBundle(_resPath), assetType);
        if (!result && count > 0) result = _assetBundle->LoadAsset(_assetBundle->GetAssetName(0), assetType);
    }
    // Only one-asset bundles qualify, because unloading the binary of a larger one would leave its
    // other assets unreachable. The unload is delayed here, while the asynchronous tasks unload at
    // once.
    if (count == 1) KeepSingleAsset(result, false);
    return result;
}

std::optional<std::vector<std::shared_ptr<engine::Asset>>> Resource::GetAllAssets() {
    if (!IsSuccess()) return std::nullopt;
    // Every other case falls through to the main asset, giving a list of one, or no list at all
    // when there is none.
    if (_resType == ResourceType::ASSET_BUNDLE && !InDirectMode() && !BundleAbsent())
        return _assetBundle->LoadAllAssets();
    auto main = GetMainAsset();
    if (!main) return std::nullopt;
    return std::vector<std::shared_ptr<engine::Asset>>{std::move(main)};
}

std::optional<std::string> Resource::GetText() const {
    if (!IsSuccess() || _resType != ResourceType::TEXT) return std::nullopt;
    // Text that was set directly wins over a direct TextAsset, even when it is an empty string.
    if (_assetString) return _assetString;
    if (auto text = std::dynamic_pointer_cast<engine::TextAsset>(_directObject)) return text->text();
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> Resource::GetBytes() const {
    if (!IsSuccess() || _resType != ResourceType::BYTES) return std::nullopt;
    if (_assetBytes) return _assetBytes;
    if (auto text = std::dynamic_pointer_cast<engine::TextAsset>(_directObject)) return text->bytes();
    return std::nullopt;
}

engine::Task Resource::GetAssetAsync(std::optional<std::string> assetName, const engine::TypeInfo* assetType,
                                     AssetCallback callback) {
    // The task is static and receives a shared pointer, so the handle stays alive while the task
    // is suspended, even if the cache drops it.
    return GetAssetAsyncTask(shared_from_this(), std::move(assetName), assetType, std::move(callback));
}

engine::Task Resource::PreloadAssetBundleAsset(ResourceCallback callback) {
    return PreloadTask(shared_from_this(), std::move(callback));
}

engine::Task Resource::LoadOneAsync(ResourcePtr self, std::string name, const engine::TypeInfo* type,
                                    std::shared_ptr<std::shared_ptr<engine::Asset>> out) {
    if (self->BundleAbsent()) co_return;
    auto request = self->_assetBundle->LoadAssetAsync(name, type);
    self->_asyncRequest = request;
    // Declared before the wait, so the slot is freed on completion as well as when the suspended
    // task is destroyed. Otherwise tasks waiting on _asyncRequest would never go on.
    AsyncRequestMark mark{self.get(), &self->_asyncRequest, request};
    co_await engine::Await(request);
    *out = request->asset();
}

engine::Task Resource::GetAssetAsyncTask(ResourcePtr self, std::optional<std::string> assetName,
                                         const engine::TypeInfo* assetType, AssetCallback callback) {
    if (!self->IsSuccess()) co_return;
    auto call = [&callback](std::shared_ptr<engine::Asset> asset) {
        if (callback) callback(std::move(asset));
    };
    if (self->_resType != ResourceType::ASSET_BUNDLE) {
        call(self->_assetObject ? self->_assetObject : self->_directObject);
        co_return;
    }
    if (self->InDirectMode()) {
        call(self->_directObject);
        co_return;
    }
    // A copy, because Destroy may clear the member list while this task is suspended inside the
    // loop.
    const std::vector<ResourcePtr> dependencies = self->_dependencies;
    for (const auto& dependency : dependencies)
        while (!dependency->IsDone()) co_await engine::WaitNextFrame{};
    while (self->_asyncRequest) co_await engine::WaitNextFrame{};
    // During the waits another task may have kept the asset and unloaded the binary, or the handle
    // may have been destroyed, so the earlier checks no longer count.
    if (self->BundleAbsent() || self->_assetObject) {
        call(self->_assetObject);
        co_return;
    }

    const std::vector<std::string> names = self->_assetBundle->GetAllAssetNames();
    auto& files = FileUtils::Instance();
    // The result cell is shared with the nested task and stays null if the bundle is gone when
    // that task starts; the callback then receives null.
    auto result = std::make_shared<std::shared_ptr<engine::Asset>>();
    if (assetName) {
        co_await LoadOneAsync(self, files.GetAssetNameInBundle(*assetName), assetType, result);
    } else {
        if (names.size() >= 2) co_await LoadOneAsync(self, files.GetAssetNameInBundle(self->_resPath), assetType, result);
        if (!*result && !names.empty()) co_await LoadOneAsync(self, names.front(), assetType, result);
    }
    if (names.size() == 1) self->KeepSingleAsset(*result, true);
    call(*result);
}

engine::Task Resource::PreloadTask(ResourcePtr self, ResourceCallback callback) {
    auto call = [&callback, &self] {
        if (callback) callback(self);
    };
    if (self->BundleAbsent() || !self->NeedPreLoad) {
        call();
        co_return;
    }
    std::vector<std::string> names = self->_assetBundle->GetAllAssetNames();
    // Preloading only pays off where KeepSingleAsset would keep the result, hence the same limits:
    // exactly one asset, at most one reference, nothing kept yet.
    if (names.size() != 1 || self->ReferencedCount() > 1 || self->_assetObject) {
        call();
        co_return;
    }
    while (self->_asyncRequest) co_await engine::WaitNextFrame{};
    // The load waited for above may already have done this work or removed the bundle.
    if (self->BundleAbsent() || self->_assetObject) {
        call();
        co_return;
    }

    self->stopWatch = std::chrono::steady_clock::now();
    auto result = std::make_shared<std::shared_ptr<engine::Asset>>();
    co_await LoadOneAsync(self, names.front(), nullptr, result);
    self->KeepSingleAsset(*result, true);
    if (CLogger::enableLog) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - self->stopWatch);
        CLogger::Log(self->_resPath + " instance: @" + std::to_string(elapsed.count()) + "ms");
    }
    call();
}

void Resource::UnloadBinaryBytes() {
    // Runs before the check for an earlier unload, so a pending scheduler entry is withdrawn in
    // either case. The flag shows whether an entry exists.
    if (_isSchedulerUnloaded) {
        _isSchedulerUnloaded = false;
        if (Scheduler* scheduler = Scheduler::Registered())
            scheduler->RemoveListener(ScheduleHandler(shared_from_this(), &Resource::UnloadBinaryBytes));
    }
    if (_bytesUnloaded) return;
    _bytesUnloaded = true;
    // False leaves the assets already loaded from the bundle usable, among them the kept one.
    if (_assetBundle) _assetBundle->Unload(false);
}

void Resource::SetDependencies(std::vector<ResourcePtr> list) {
    _dependencies = std::move(list);
    // Each Retain here is matched by a Release in Destroy. Null entries are allowed and skipped.
    for (const auto& dependency : _dependencies)
        if (dependency) dependency->Retain();
}

ResourcePtr Resource::GetDependencies(const std::string& depenPath) const {
    for (const auto& dependency : _dependencies)
        if (dependency && dependency->_resPath == depenPath) return dependency;
    return nullptr;
}

void Resource::Destroy() {
    if (_isDestroy) return;
    // Set before anything is released, so a repeated call returns early and SetAssetBundle refuses
    // a bundle that arrives later.
    _isDestroy = true;
    for (const auto& dependency : _dependencies)
        if (dependency) dependency->Release();
    _dependencies.clear();
    if (_assetObject) {
        // A bundle's asset goes with the bundle's unload below.
        if (_resType != ResourceType::ASSET_BUNDLE) engine::Object::DestroyImmediate(_assetObject.get());
        _assetObject.reset();
    }
    _directObject.reset();
    if (_assetBundle) {
        // True also destroys the assets loaded from the bundle, unlike the unload in
        // UnloadBinaryBytes.
        _assetBundle->Unload(true);
        _assetBundle.reset();
    }
    _assetString.reset();
    _assetBytes.reset();
    _bytesUnloaded = true;
    if (_isSchedulerUnloaded) {
        _isSchedulerUnloaded = false;
        if (Scheduler* scheduler = Scheduler::Registered())
            scheduler->RemoveListener(ScheduleHandler(shared_from_this(), &Resource::UnloadBinaryBytes));
    }
}

void Resource::RefuseContentsAfterDestroy() {
    // A load that ends after its handle was destroyed brought nothing the handle may keep; its users
    // learn that it failed rather than find a successful handle without contents.
    if (!_isDone && _errorText.empty()) _errorText = "the resource was destroyed before its load ended";
}

void Resource::SetAssetBundle(std::shared_ptr<engine::AssetBundle> bundle) {
    if (_isDestroy) {
        if (bundle) {
            bundle->Unload(true);
            RefuseContentsAfterDestroy();
        }
        return;
    }
    _assetBundle = std::move(bundle);
    // A new bundle makes the handle usable again after an earlier unload; a null one leaves the
    // flag alone.
    if (_assetBundle) _bytesUnloaded = false;
}

void Resource::SetWWWAsset(engine::WebRequest& request) {
    using engine::DownloadKind;
    const DownloadKind kind = request.downloadKind();
    // Bundles pass this check even on a destroyed handle, because SetAssetBundle still has to
    // unload them.
    if (_isDestroy && _resType != ResourceType::ASSET_BUNDLE) {
        RefuseContentsAfterDestroy();
        return;
    }
    // A plain request decodes whatever the type needs; a typed download must be of the type's kind.
    auto require = [&](DownloadKind wanted) {
        // A Buffer download suits every type, so a texture handle accepts Buffer or Texture, while
        // a bytes handle given a Texture download throws. The check precedes each setter, so a
        // refused request leaves the contents unchanged.
        if (kind != DownloadKind::Buffer && kind != wanted)
            throw std::invalid_argument("Resource::SetWWWAsset: the download of \"" + request.url() +
                                        "\" does not fit the resource type " + std::to_string(_resType));
    };
    switch (_resType) {
        case ResourceType::ASSET_BUNDLE:
            require(DownloadKind::AssetBundle);
            SetAssetBundle(request.assetBundle());
            break;
        case ResourceType::BYTES:
            require(DownloadKind::Buffer);
            SetBytes(request.bytes());
            break;
        case ResourceType::TEXT:
            require(DownloadKind::Buffer);
            SetText(request.text());
            break;
        case ResourceType::TEXTURE:
            require(DownloadKind::Texture);
            SetTexture(request.texture());
            // Data that arrived but is no image is a failure, not a success without an object.
            if (!_assetObject) SetErrorText("the texture cannot be decoded");
            break;
        case ResourceType::AUDIO_CLIP:
            require(DownloadKind::AudioClip);
            SetAudioClip(request.audioClip());
            if (!_assetObject) SetErrorText("the audio clip cannot be decoded");
            break;
        default:
            break;
    }
}

}  // namespace Framework
