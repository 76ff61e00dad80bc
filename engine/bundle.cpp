#include "engine/bundle.h"

#include "engine/application.h"
#include "engine/asset_prefab.h"
#include "engine/bundle_format.h"
#include "engine/bundle_manifest.h"
#include "engine/text/font.h"

#include <nlohmann/json.hpp>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <fstream>

namespace engine {

SELVANE_REGISTER(AssetBundle);

namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0) return false;
    in.seekg(0, std::ios::beg);
    out.resize(static_cast<size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(out.data()), size)) return false;
    return true;
}

std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::weak_ptr<AssetBundle>>& Registry() {
    static std::vector<std::weak_ptr<AssetBundle>> bundles;
    return bundles;
}

}  // namespace


struct AssetBundle::IndexEntry {
    std::string name;
    std::string lowerName;
    std::string type;
    nlohmann::json params;
};

struct AssetBundle::State {
    mutable std::mutex mutex;  // guards data and archive against background reads
    std::vector<uint8_t> data;
    zip_t* archive = nullptr;
    std::atomic<bool> unloaded{false};
    bool registered = false;
};

void AssetBundleCreateRequest::Finish(std::shared_ptr<AssetBundle> bundle) {
    bundle_ = std::move(bundle);
    Complete();
}

void AssetBundleRequest::Finish(std::vector<std::shared_ptr<Asset>> assets) {
    assets_ = std::move(assets);
    Complete();
}

AssetBundle::AssetBundle() : state_(std::make_unique<State>()) {}

AssetBundle::~AssetBundle() {
    std::lock_guard lock(state_->mutex);
    if (state_->archive) zip_discard(state_->archive);
    state_->archive = nullptr;
}

std::shared_ptr<AssetBundle> AssetBundle::Open(std::vector<uint8_t> data, std::string* error) {
    auto fail = [error](std::string why) -> std::shared_ptr<AssetBundle> {
        if (error) *error = std::move(why);
        return nullptr;
    };
    if (data.empty()) return fail("the data is empty");
    auto bundle = std::make_shared<AssetBundle>();
    State& st = *bundle->state_;
    st.data = std::move(data);
    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t* src = zip_source_buffer_create(st.data.data(), st.data.size(), 0, &zerr);
    if (!src) {
        std::string why = zip_error_strerror(&zerr);
        zip_error_fini(&zerr);
        return fail("not a bundle: " + why);
    }
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
    if (!za) {
        std::string why = zip_error_strerror(&zerr);
        zip_source_free(src);
        zip_error_fini(&zerr);
        return fail("not a bundle: " + why);
    }
    zip_error_fini(&zerr);
    st.archive = za;

    zip_stat_t zs;
    zip_int64_t indexPos = zip_name_locate(za, bundle_format::kIndexEntry, 0);
    if (indexPos < 0 || zip_stat_index(za, static_cast<zip_uint64_t>(indexPos), 0, &zs) != 0) {
        return fail("no index entry");
    }
    std::string indexText(static_cast<size_t>(zs.size), '\0');
    zip_file_t* zf = zip_fopen_index(za, static_cast<zip_uint64_t>(indexPos), 0);
    if (!zf) return fail("unreadable index entry");
    zip_int64_t got = indexText.empty() ? 0 : zip_fread(zf, indexText.data(), indexText.size());
    zip_fclose(zf);
    if (got != static_cast<zip_int64_t>(indexText.size())) return fail("unreadable index entry");

    auto doc = nlohmann::json::parse(indexText, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("assets") || !doc["assets"].is_array()) {
        return fail("malformed index entry");
    }
    for (auto& a : doc["assets"]) {
        if (!a.is_object() || !a.contains("name") || !a["name"].is_string() || !a.contains("type") ||
            !a["type"].is_string()) {
            return fail("malformed index entry");
        }
        IndexEntry e;
        e.name = a["name"].get<std::string>();
        e.lowerName = Lower(e.name);
        e.type = a["type"].get<std::string>();
        e.params = a;
        if (zip_name_locate(za, e.name.c_str(), 0) < 0) return fail("missing data for asset " + e.name);
        bundle->index_.push_back(std::move(e));
    }
    return bundle;
}

void AssetBundle::Register() {
    if (state_->registered || isUnloaded()) return;
    state_->registered = true;
    std::lock_guard lock(RegistryMutex());
    auto& reg = Registry();
    std::erase_if(reg, [](auto& w) { return w.expired(); });
    reg.push_back(weak_from_this());
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path) {
    std::vector<uint8_t> data;
    if (!ReadWholeFile(path, data)) {
        Debug::LogError("Unable to open bundle file [" + path + "]");
        return nullptr;
    }
    std::string error;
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
    PlatformServices::RunInBackground([request, path](std::stop_token) {
        std::vector<uint8_t> data;
        std::shared_ptr<AssetBundle> bundle;
        std::string error;
        if (!ReadWholeFile(path, data)) {
            error = "Unable to open bundle file [" + path + "]";
        } else if (!(bundle = Open(std::move(data), &error))) {
            error = "Unable to read bundle file [" + path + "]: " + error;
        }
        PlatformServices::PostToMainThread([request, bundle, error] {
            if (!bundle) Debug::LogError(error);
            if (bundle) bundle->Register();
            request->Finish(bundle);
        });
    });
    return request;
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromMemoryAsync(std::vector<uint8_t> data) {
    auto request = std::make_shared<AssetBundleCreateRequest>();
    auto shared = std::make_shared<std::vector<uint8_t>>(std::move(data));
    PlatformServices::RunInBackground([request, shared](std::stop_token) {
        std::string error;
        auto bundle = Open(std::move(*shared), &error);
        PlatformServices::PostToMainThread([request, bundle, error] {
            if (!bundle) Debug::LogError("Unable to read bundle data: " + error);
            if (bundle) bundle->Register();
            request->Finish(bundle);
        });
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

bool AssetBundle::Contains(std::string_view name) const { return !isUnloaded() && Find(name) != nullptr; }

const AssetBundle::IndexEntry* AssetBundle::Find(std::string_view name) const {
    std::string lower = Lower(name);
    for (auto& e : index_) {
        if (e.lowerName == lower) return &e;
    }
    return nullptr;
}

std::shared_ptr<Asset> AssetBundle::Cached(const IndexEntry& entry) const {
    auto it = loaded_.find(static_cast<size_t>(&entry - index_.data()));
    if (it == loaded_.end() || !it->second->IsAlive()) return nullptr;
    return it->second;
}

std::shared_ptr<Asset> AssetBundle::Decode(const IndexEntry& entry) const {
    std::vector<uint8_t> bytes;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->archive) return nullptr;
        zip_int64_t pos = zip_name_locate(state_->archive, entry.name.c_str(), 0);
        zip_stat_t zs;
        if (pos < 0 || zip_stat_index(state_->archive, static_cast<zip_uint64_t>(pos), 0, &zs) != 0) return nullptr;
        bytes.resize(static_cast<size_t>(zs.size));
        zip_file_t* zf = zip_fopen_index(state_->archive, static_cast<zip_uint64_t>(pos), 0);
        if (!zf) return nullptr;
        zip_int64_t got = bytes.empty() ? 0 : zip_fread(zf, bytes.data(), bytes.size());
        // Closing reports a checksum mismatch of what was read.
        int closed = zip_fclose(zf);
        if (got != static_cast<zip_int64_t>(bytes.size()) || closed != 0) return nullptr;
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
        PlatformServices::PostToMainThread([request] { request->Finish({}); });
        return request;
    }
    auto self = shared_from_this();
    size_t pos = static_cast<size_t>(entry - index_.data());
    PlatformServices::RunInBackground([self, request, pos, type](std::stop_token) {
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
    });
    return request;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAllAssetsAsync(const TypeInfo* type) {
    auto request = std::make_shared<AssetBundleRequest>();
    if (isUnloaded()) {
        PlatformServices::PostToMainThread([request] { request->Finish({}); });
        return request;
    }
    auto self = shared_from_this();
    PlatformServices::RunInBackground([self, request, type](std::stop_token) {
        auto decoded = std::make_shared<std::vector<std::shared_ptr<Asset>>>();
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
    });
    return request;
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    if (state_->unloaded.exchange(true)) return;
    auto loaded = std::move(loaded_);
    loaded_.clear();
    if (unloadAllLoadedObjects) {
        for (auto& [pos, asset] : loaded) Object::DestroyImmediate(asset.get());
    }
    {
        std::lock_guard lock(state_->mutex);
        if (state_->archive) zip_discard(state_->archive);
        state_->archive = nullptr;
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
