// The main bundle manifest: every bundle of a build, its direct and all dependencies and a 128-bit
// hash of its content. It is itself an asset, the one asset of the manifest bundle.
#pragma once

#include "engine/asset.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct Hash128 {
    uint64_t high = 0;
    uint64_t low = 0;

    bool isValid() const { return high != 0 || low != 0; }
    // 32 lowercase hexadecimal digits, high half first.
    std::string ToString() const;
    // The inverse of ToString (either case); std::nullopt for anything else.
    static std::optional<Hash128> Parse(std::string_view text);
    friend bool operator==(const Hash128&, const Hash128&) = default;
};

class BundleManifest : public Asset {
    SELVANE_OBJECT(BundleManifest, Asset, "Engine.BundleManifest")
public:
    struct Entry {
        std::string name;
        std::vector<std::string> dependencies;
        std::vector<std::string> allDependencies;
        Hash128 hash;
    };

    BundleManifest() = default;
    explicit BundleManifest(std::vector<Entry> entries);

    // From the manifest's JSON form (engine/bundle_format.h); null when it does not parse.
    static std::shared_ptr<BundleManifest> FromJson(std::string_view json);
    std::string ToJson() const;

    // Bundle names in manifest order.
    std::vector<std::string> GetAllAssetBundles() const;
    // Names compare exactly (ordinal). An unknown bundle has no dependencies and a zero hash.
    std::vector<std::string> GetDirectDependencies(std::string_view bundleName) const;
    std::vector<std::string> GetAllDependencies(std::string_view bundleName) const;
    Hash128 GetAssetBundleHash(std::string_view bundleName) const;

protected:
    void ReleasePayload() override;

private:
    const Entry* FindEntry(std::string_view name) const;

    std::vector<Entry> entries_;
    std::map<std::string, size_t, std::less<>> byName_;
};

}  // namespace engine
