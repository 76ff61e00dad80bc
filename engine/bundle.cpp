/*
 * Opens a zip container, reads its index and hands out its assets, decoded on demand. A bundle
 * passes through Open, which shares no state and may run on any thread, and then Register, which
 * lists it. An asset goes through Find, Decode, Adopt and Select; in the async variants Decode
 * runs on the background worker and Adopt in a main-thread completion. index_ is fixed after Open,
 * and positions in it are the keys of loaded_ and the handles that queued jobs carry. The raw data
 * has its own lock, since Unload may free it while a job reads.
 */
#include "engine/bundle.h"

#include "engine/application.h"
#include "engine/asset_prefab.h"
#include "engine/bundle_format.h"
#include "engine/bundle_manifest.h"
#include "engine/text/font.h"

#include "engine/bundle_reader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <unordered_map>

namespace engine {

SELVANE_REGISTER(AssetBundle);

namespace {

// Folds A to Z only; other bytes stay as they are, so case is ignored just for ASCII letters.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// `lower` is already lower case.
bool EqualsLowered(std::string_view lower, std::string_view name) {
    if (lower.size() != name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}
// Weak, so being listed does not keep a bundle alive. Hold RegistryMutex while using the list.
std::vector<std::weak_ptr<AssetBundle>>& Registry() {
    static std::vector<std::weak_ptr<AssetBundle>> bundles;
    return bundles;
}

}  // namespace


// An entry is identified by its position in index_, which Cached and Adopt work out from its
// address. Pass references to the elements, not copies, and leave the order alone once Open has
// filled it.
struct AssetBundle::IndexEntry {
    std::string name;
    std::string lowerName;
    std::string type;
    nlohmann::json params;  // the index fields of a sprite; empty for other types
    bundle_reader::ZipEntry zip;
};

struct AssetBundle::State {
    mutable std::mutex mutex;  // guards data against background reads
    std::vector<uint8_t> data;
    std::atomic<bool> unloaded{false};
    bool registered = false;
};

// The result is stored before Complete() so that callbacks can read it. The first call wins: a job
// that posts its completion and then throws ends up here twice, and the second call is ignored.
void AssetBundleCreateRequest::Finish(std::shared_ptr<AssetBundle> bundle) {
    if (isDone()) return;
    bundle_ = std::move(bundle);
    Complete();
}

void AssetBundleRequest::Finish(std::vector<std::shared_ptr<Asset>> assets) {
    if (isDone()) return;
    assets_ = std::move(assets);
    Complete();
}

AssetBundle::AssetBundle() : state_(std::make_unique<State>()) {}

AssetBundle::~AssetBundle() = default;

// Takes over the bytes and checks the whole index, so one bad entry refuses the bundle. It logs
// nothing and registers nothing; the loaders do that, on the main thread for the async ones.
std::shared_ptr<AssetBundle> AssetBundle::Open(std::vector<uint8_t> data, std::string* error) {
    auto fail = [error](std::string why) -> std::shared_ptr<AssetBundle> {
        if (error) *error = std::move(why);
        return nullptr;
    };
    if (data.empty()) return fail("the data is empty");
    auto bundle = std::make_shared<AssetBundle>();
    State& st = *bundle->state_;
    st.data = std::move(data);
    std::vector<bundle_reader::ZipEntry> entries;
    std::string why;
    if (!bundle_reader::ReadZipDirectory(st.data, entries, &why)) return fail("not a bundle: " + why);

    // The first entry of a name counts. Small bundles are searched in place.
    std::unordered_map<std::string_view, size_t> byName;
    if (entries.size() > 16) {
        byName.reserve(entries.size());
        // emplace keeps the first of two equal names, as the scan does. The keys view the names
        // inside `entries`, so that vector must stay untouched while the map is in use.
        for (size_t i = 0; i < entries.size(); ++i) byName.emplace(entries[i].name, i);
    }
    auto locate = [&](std::string_view name) -> const bundle_reader::ZipEntry* {
        if (entries.size() > 16) {
            auto it = byName.find(name);
            return it == byName.end() ? nullptr : &entries[it->second];
        }
        for (auto& e : entries) {
            if (e.name == name) return &e;
        }
        return nullptr;
    };

    const bundle_reader::ZipEntry* indexEntry = locate(bundle_format::kIndexEntry);
    if (!indexEntry) return fail("no index entry");
    std::vector<uint8_t> indexText;
    if (!bundle_reader::ReadZipEntry(st.data, *indexEntry, indexText, &why)) return fail("unreadable index entry: " + why);

    auto doc = nlohmann::json::parse(indexText.begin(), indexText.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return fail("malformed index entry");
    auto assets = doc.find("assets");
    if (assets == doc.end() || !assets->is_array()) return fail("malformed index entry");
    bundle->index_.reserve(assets->size());
    for (auto& a : *assets) {
        if (!a.is_object()) return fail("malformed index entry");
        auto name = a.find("name");
        auto type = a.find("type");
        if (name == a.end() || !name->is_string() || type == a.end() || !type->is_string()) {
            return fail("malformed index entry");
        }
        IndexEntry e;
        e.name = name->get<std::string>();
        // Must match the archive's name exactly, case included, unlike the lookup in Find. A
        // missing entry is caught now; damaged data shows up when Decode reads it.
        const bundle_reader::ZipEntry* zip = locate(e.name);
        if (!zip) return fail("missing data for asset " + e.name);
        e.zip = *zip;
        e.lowerName = Lower(e.name);
        e.type = type->get<std::string>();
        // `name` and `type` point into `a`, so this move has to come after both texts have been
        // copied out.
        if (e.type == bundle_format::kTypeSprite) e.params = std::move(a);
        bundle->index_.push_back(std::move(e));
    }
    return bundle;
}

// Needs a bundle owned by a shared_ptr for weak_from_this. A second call, or one after Unload,
// does nothing.
void AssetBundle::Register() {
    if (state_->registered || isUnloaded()) return;
    state_->registered = true;
    std::lock_guard lock(RegistryMutex());
    auto& reg = Registry();
    // Bundles gone without an unload leave expired slots; they are dropped whenever the list doubles,
    // so registering stays cheap however many bundles are loaded.
    static size_t pruneAt = 64;
    if (reg.size() >= pruneAt) {
        std::erase_if(reg, [](auto& w) { return w.expired(); });
        // With 64 slots of which 40 are live, the sweep leaves 40 and sets the next one at 80;
        // with 10 live it stays at 64.
        pruneAt = std::max<size_t>(64, reg.size() * 2);
    }
    reg.push_back(weak_from_this());
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path) {
    std::vector<uint8_t> data;
    std::string error;
    if (bundle_reader::ReadFile(path, data, &error) != bundle_reader::FileRead::Done) {
        Debug::LogError("Unable to open bundle file [" + path + "]: " + error);
        return nullptr;
    }
    auto bundle = Open(std::move(data), &error);
    if (!bundle) {
        Debug::LogError("Unable to read bundle file [" + path + "]: " + error);
        return nullptr;
    }
    bundle->Register();
    return bundle;
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemory(std::vector<uint8_t> data) {
    std::string error;
    auto bundle = Open(std::move(data), &error);
    if (!bundle) {
        Debug::LogError("Unable to read bundle data: " + error);
        return nullptr;
    }
    bundle->Register();
    return bundle;
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromFileAsync(const std::string& path) {
    auto request = std::make_shared<AssetBundleCreateRequest>();
    PlatformServices::RunInParallel(
        [request, path](std::stop_token) {
            std::vector<uint8_t> data;
            std::shared_ptr<AssetBundle> bundle;
            std::string error;
            if (bundle_reader::ReadFile(path, data, &error) != bundle_reader::FileRead::Done) {
                error = "Unable to open bundle file [" + path + "]: " + error;
            } else if (!(bundle = Open(std::move(data), &error))) {
                error = "Unable to read bundle file [" + path + "]: " + error;
            }
            PlatformServices::PostToMainThread([request, bundle, error] {
                if (!bundle) Debug::LogError(error);
                // Registered ahead of Finish, so a callback already finds the bundle in
                // GetAllLoadedAssetBundles.
                if (bundle) bundle->Register();
                request->Finish(bundle);
            });
        },
        [request, path](const std::string& what) {
            Debug::LogError("Unable to read bundle file [" + path + "]: " + what);
            request->Finish(nullptr);
        });
    return request;
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromMemoryAsync(std::vector<uint8_t> data) {
    auto request = std::make_shared<AssetBundleCreateRequest>();
    // std::function needs a copyable job; sharing the vector lets the job be copied without
    // copying the bytes. The job runs once, so it may move them out.
    auto shared = std::make_shared<std::vector<uint8_t>>(std::move(data));
    PlatformServices::RunInParallel(
        [request, shared](std::stop_token) {
            std::string error;
            auto bundle = Open(std::move(*shared), &error);
            PlatformServices::PostToMainThread([request, bundle, error] {
                if (!bundle) Debug::LogError("Unable to read bundle data: " + error);
                if (bundle) bundle->Register();
                request->Finish(bundle);
            });
        },
        [request](const std::string& what) {
            Debug::LogError("Unable to read bundle data: " + what);
            request->Finish(nullptr);
        });
    return request;
}

std::vector<std::shared_ptr<AssetBundle>> AssetBundle::GetAllLoadedAssetBundles() {
    std::vector<std::shared_ptr<AssetBundle>> out;
    std::lock_guard lock(RegistryMutex());
    for (auto& w : Registry()) {
        if (auto b = w.lock(); b && !b->isUnloaded()) out.push_back(std::move(b));
    }
    return out;
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
    std::vector<std::string> names;
    if (isUnloaded()) return names;
    names.reserve(index_.size());
    for (auto& e : index_) names.push_back(e.name);
    return names;
}

size_t AssetBundle::GetAssetCount() const { return isUnloaded() ? 0 : index_.size(); }

// Works after Unload too, since index_ is kept; a position past the end throws std::out_of_range.
const std::string& AssetBundle::GetAssetName(size_t index) const { return index_.at(index).name; }

bool AssetBundle::Contains(std::string_view name) const { return !isUnloaded() && Find(name) != nullptr; }

// A linear scan. If "Icon" and "icon" are both present, the one listed first answers to either
// name, and the other is reached through the load-all calls. Callers check the unloaded state
// themselves.
const AssetBundle::IndexEntry* AssetBundle::Find(std::string_view name) const {
    for (auto& e : index_) {
        if (EqualsLowered(e.lowerName, name)) return &e;
    }
    return nullptr;
}

std::shared_ptr<Asset> AssetBundle::Cached(const IndexEntry& entry) const {
    auto it = loaded_.find(static_cast<size_t>(&entry - index_.data()));
    // A destroyed asset counts as not loaded, so the next load decodes it afresh and Adopt
    // overwrites the slot.
    if (it == loaded_.end() || !it->second->IsAlive()) return nullptr;
    return it->second;
}

// Does not touch loaded_, which lets it run on the background worker. The lock is held while the
// bytes are unpacked and released before they are decoded, so Unload does not wait for the
// decoding. An unknown type or a failed decode gives null, which Adopt reports.
std::shared_ptr<Asset> AssetBundle::Decode(const IndexEntry& entry) const {
    std::vector<uint8_t> bytes;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->data.empty()) return nullptr;
        // A checksum mismatch or data that does not decompress to its size gives no asset.
        if (!bundle_reader::ReadZipEntry(state_->data, entry.zip, bytes)) return nullptr;
    }
    namespace f = bundle_format;
    std::shared_ptr<Asset> asset;
    if (entry.type == f::kTypeText) {
        asset = std::make_shared<TextAsset>(entry.name, std::move(bytes));
    } else if (entry.type == f::kTypeTexture) {
        asset = Texture2D::Decode(bytes, entry.name);
    } else if (entry.type == f::kTypeSprite) {
        auto tex = Texture2D::Decode(bytes, entry.name);
        if (tex) {
            const auto& p = entry.params;
            // Each element falls back on its own: "pivot": [0] has size 1, so index 0 gives 0 and
            // index 1 gives 0.5. Without a "rect" the sprite covers the whole texture.
            auto num = [&p](const char* key, size_t i, float fallback) {
                if (!p.contains(key) || !p[key].is_array() || p[key].size() <= i || !p[key][i].is_number()) {
                    return fallback;
                }
                return p[key][i].get<float>();
            };
            Rect rect{num("rect", 0, 0.0f), num("rect", 1, 0.0f), num("rect", 2, static_cast<float>(tex->width())),
                      num("rect", 3, static_cast<float>(tex->height()))};
            glm::vec2 pivot{num("pivot", 0, 0.5f), num("pivot", 1, 0.5f)};
            glm::vec4 border{num("border", 0, 0.0f), num("border", 1, 0.0f), num("border", 2, 0.0f),
                             num("border", 3, 0.0f)};
            float ppu = p.contains("pixelsPerUnit") && p["pixelsPerUnit"].is_number() ? p["pixelsPerUnit"].get<float>()
                                                                                      : 100.0f;
            // Values that Sprite::Create refuses with invalid_argument become a failed load; other
            // exceptions go on to the caller, or to the job's failure handler.
            try {
                asset = Sprite::Create(tex, rect, pivot, ppu, border);
            } catch (const std::invalid_argument&) {
                asset = nullptr;
            }
        }
    } else if (entry.type == f::kTypeAudioClip) {
        asset = AudioClip::DecodeWav(bytes, entry.name);
    } else if (entry.type == f::kTypeFont) {
        const auto& p = entry.params;
        // A face index that is not a small whole number is refused by the font as a bad index.
        int face = 0;
        if (p.contains("faceIndex")) {
            const auto& v = p["faceIndex"];
            face = v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= 0xFFFF ? v.get<int>() : -1;
        }
        asset = Font::FromBytes(std::move(bytes), entry.name, face);
    } else if (entry.type == f::kTypeManifest) {
        auto manifest = BundleManifest::FromJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (manifest) manifest->SetName(entry.name);
        asset = manifest;
    } else if (entry.type == f::kTypePrefab) {
        asset = DecodePrefabAsset(entry.name, bytes);
    }
    return asset;
}

// Fills loaded_, on the main thread for async loads. Two requests for one asset may both decode
// it; the first result to arrive is kept and the second request gets that same object. After an
// unload the result is returned without being kept.
std::shared_ptr<Asset> AssetBundle::Adopt(const IndexEntry& entry, std::shared_ptr<Asset> decoded) {
    if (auto cached = Cached(entry)) return cached;
    if (!decoded) {
        Debug::LogError("Unable to load asset [" + entry.name + "] of type " + entry.type + " from its bundle");
        return nullptr;
    }
    if (isUnloaded()) return decoded;
    loaded_[static_cast<size_t>(&entry - index_.data())] = decoded;
    return decoded;
}

// Without a type everything passes. Asked for a texture, a sprite hands over its own; any other
// mismatch gives null, though the asset stays loaded.
std::shared_ptr<Asset> AssetBundle::Select(const std::shared_ptr<Asset>& asset, const TypeInfo* type) {
    if (!asset || !type || asset->GetType().IsA(*type)) return asset;
    if (auto sprite = std::dynamic_pointer_cast<Sprite>(asset); sprite && sprite->texture() &&
                                                                 sprite->texture()->GetType().IsA(*type)) {
        return sprite->texture();
    }
    return nullptr;
}

std::shared_ptr<Asset> AssetBundle::LoadAsset(std::string_view name, const TypeInfo* type) {
    if (isUnloaded()) return nullptr;
    const IndexEntry* entry = Find(name);
    if (!entry) return nullptr;
    auto asset = Cached(*entry);
    if (!asset) asset = Adopt(*entry, Decode(*entry));
    return Select(asset, type);
}

std::vector<std::shared_ptr<Asset>> AssetBundle::LoadAllAssets(const TypeInfo* type) {
    std::vector<std::shared_ptr<Asset>> out;
    if (isUnloaded()) return out;
    for (auto& entry : index_) {
        auto asset = Cached(entry);
        if (!asset) asset = Adopt(entry, Decode(entry));
        if (auto picked = Select(asset, type)) out.push_back(std::move(picked));
    }
    return out;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(std::string_view name, const TypeInfo* type) {
    auto request = std::make_shared<AssetBundleRequest>();
    const IndexEntry* entry = isUnloaded() ? nullptr : Find(name);
    if (!entry) {
        // Posted instead of finished here, so the caller can connect its callbacks first. It does
        // not pass through the worker, so it may finish ahead of earlier loads.
        PlatformServices::PostToMainThread([request] { request->Finish({}); });
        return request;
    }
    // The job and its completion hold the bundle, so index_ stays valid even if the caller lets go
    // of it.
    auto self = shared_from_this();
    size_t pos = static_cast<size_t>(entry - index_.data());
    PlatformServices::RunInBackground(
        [self, request, pos, type](std::stop_token) {
            auto decoded = self->Decode(self->index_[pos]);
            PlatformServices::PostToMainThread([self, request, pos, type, decoded] {
                std::vector<std::shared_ptr<Asset>> out;
                // A load that ends after the bundle was unloaded gives nothing.
                if (!self->isUnloaded()) {
                    if (auto picked = Select(self->Adopt(self->index_[pos], decoded), type)) out.push_back(picked);
                } else if (decoded) {
                    Object::DestroyImmediate(decoded.get());
                }
                request->Finish(std::move(out));
            });
        },
        [self, request, pos](const std::string& what) {
            Debug::LogError("Unable to load asset [" + self->index_[pos].name + "] from its bundle: " + what);
            request->Finish({});
        });
    return request;
}

// One job decodes every entry and one completion adopts them, so an exception from one entry ends
// the whole request with an empty list. An entry that merely gives null is left out.
std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAllAssetsAsync(const TypeInfo* type) {
    auto request = std::make_shared<AssetBundleRequest>();
    if (isUnloaded()) {
        PlatformServices::PostToMainThread([request] { request->Finish({}); });
        return request;
    }
    auto self = shared_from_this();
    PlatformServices::RunInBackground(
        [self, request, type](std::stop_token) {
            auto decoded = std::make_shared<std::vector<std::shared_ptr<Asset>>>();
            // Null results are kept too, so position i here is position i in index_ when the
            // completion pairs them.
            for (auto& entry : self->index_) decoded->push_back(self->Decode(entry));
            PlatformServices::PostToMainThread([self, request, type, decoded] {
                std::vector<std::shared_ptr<Asset>> out;
                for (size_t i = 0; i < self->index_.size(); ++i) {
                    auto& d = (*decoded)[i];
                    if (self->isUnloaded()) {
                        if (d) Object::DestroyImmediate(d.get());
                        continue;
                    }
                    if (auto picked = Select(self->Adopt(self->index_[i], d), type)) out.push_back(std::move(picked));
                }
                request->Finish(std::move(out));
            });
        },
        [request](const std::string& what) {
            Debug::LogError("Unable to load the assets of a bundle: " + what);
            request->Finish({});
        });
    return request;
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    // exchange lets just the first call through: Unload(true) after Unload(false) does not destroy
    // the assets that the first call let go.
    if (state_->unloaded.exchange(true)) return;
    // Moved out first, so loaded_ is already empty if destroying an asset leads back into this
    // bundle.
    auto loaded = std::move(loaded_);
    loaded_.clear();
    if (unloadAllLoadedObjects) {
        for (auto& [pos, asset] : loaded) Object::DestroyImmediate(asset.get());
    }
    {
        // Waits for a Decode that is unpacking. The swap gives the memory back, which clear()
        // would not have to, and an empty buffer makes later Decode calls return null. index_
        // stays, because queued jobs still use their positions.
        std::lock_guard lock(state_->mutex);
        std::vector<uint8_t>().swap(state_->data);
    }
    MarkDead();
    std::lock_guard lock(RegistryMutex());
    std::erase_if(Registry(), [this](auto& w) {
        auto b = w.lock();
        return !b || b.get() == this;
    });
}

bool AssetBundle::isUnloaded() const { return state_->unloaded.load(); }

namespace {
class SweepOperation : public AsyncOperation {
public:
    void Finish() { Complete(); }
};
}  // namespace

// The sweep runs in the next poll, not in the call. A use count of 1 means that loaded_ holds the
// last reference. A sprite whose texture alone is in use is dropped too, and the texture lives on
// with its holder; loading the sprite again decodes a new one.
std::shared_ptr<AsyncOperation> UnloadUnusedAssets() {
    auto op = std::make_shared<SweepOperation>();
    PlatformServices::PostToMainThread([op] {
        for (auto& bundle : AssetBundle::GetAllLoadedAssetBundles()) {
            std::erase_if(bundle->loaded_, [](auto& kv) { return kv.second.use_count() == 1; });
        }
        op->Finish();
    });
    return op;
}

}  // namespace engine
