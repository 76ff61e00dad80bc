// The engine's bundle cache and its settings. Bundle web requests may name a cache entry (name and
// version hash); this cache stores nothing, so every such request downloads, and it reports the
// settings it is given.
#pragma once

#include "engine/bundle_manifest.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

struct CachedAssetBundle {
    std::string name;
    Hash128 hash;
    friend bool operator==(const CachedAssetBundle&, const CachedAssetBundle&) = default;
};

class BundleCache {
public:
    static bool ready() { return true; }

    // Keep cached bundles compressed (default true).
    static bool compressionEnabled();
    static void SetCompressionEnabled(bool enabled);

    // Seconds an unused entry is kept (default 150 days); clamped to 1 .. 150 days.
    static int expirationDelay();
    static void SetExpirationDelay(int seconds);

    // Bytes the cache may occupy (default 4 GiB); negative values count as 0.
    static int64_t maximumAvailableStorageSpace();
    static void SetMaximumAvailableStorageSpace(int64_t bytes);

    static int64_t spaceOccupied();                       // always 0: nothing is stored
    static int64_t spaceFree();                           // maximum minus occupied

    // The cache's folder: "<persistent data path>/BundleCache" unless set.
    static std::string path();
    static void SetPath(std::string folder);

    // Removes the cached version of an entry. Nothing is ever cached, so this always succeeds.
    static bool ClearCachedVersion(std::string_view name, const Hash128& hash);

    // Back to the defaults (test fixtures).
    static void ResetSettings();
};

}  // namespace engine
