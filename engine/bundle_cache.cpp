/*
 * Keeps the cache settings in one process-wide struct and answers the storage queries without
 * storing any bundle. The getters and setters of the settings take one shared mutex and getters
 * return copies, so calls may come from different threads. Numeric setters bring a value into
 * range before it is stored.
 */
#include "engine/bundle_cache.h"

#include "engine/application.h"

#include <algorithm>
#include <mutex>

namespace engine {

namespace {
constexpr int kMaxExpiration = 150 * 24 * 60 * 60;
constexpr int64_t kDefaultStorage = int64_t{4} * 1024 * 1024 * 1024;

struct Settings {
    bool compression = true;
    int expiration = kMaxExpiration;
    int64_t storage = kDefaultStorage;
    std::string path;
};

// Built on first use, so the settings also work during another file's static initialisation. The
// mutex is not recursive: code holding it must not call a getter that locks it again.
std::mutex& SettingsMutex() {
    static std::mutex m;
    return m;
}
Settings& Current() {
    static Settings s;
    return s;
}
}  // namespace

bool BundleCache::compressionEnabled() {
    std::lock_guard lock(SettingsMutex());
    return Current().compression;
}
void BundleCache::SetCompressionEnabled(bool enabled) {
    std::lock_guard lock(SettingsMutex());
    Current().compression = enabled;
}

int BundleCache::expirationDelay() {
    std::lock_guard lock(SettingsMutex());
    return Current().expiration;
}
void BundleCache::SetExpirationDelay(int seconds) {
    std::lock_guard lock(SettingsMutex());
    Current().expiration = std::clamp(seconds, 1, kMaxExpiration);
}

int64_t BundleCache::maximumAvailableStorageSpace() {
    std::lock_guard lock(SettingsMutex());
    return Current().storage;
}
void BundleCache::SetMaximumAvailableStorageSpace(int64_t bytes) {
    std::lock_guard lock(SettingsMutex());
    Current().storage = std::max<int64_t>(bytes, 0);
}

int64_t BundleCache::spaceOccupied() { return 0; }
int64_t BundleCache::spaceFree() { return maximumAvailableStorageSpace() - spaceOccupied(); }

std::string BundleCache::path() {
    {
        std::lock_guard lock(SettingsMutex());
        if (!Current().path.empty()) return Current().path;
    }
    // The lock ended with the inner block, so the application is asked for its folder without it.
    // An empty stored path selects this default.
    return Application::persistentDataPath() + "/BundleCache";
}
void BundleCache::SetPath(std::string folder) {
    std::lock_guard lock(SettingsMutex());
    Current().path = std::move(folder);
}

bool BundleCache::ClearCachedVersion(std::string_view, const Hash128&) { return true; }

void BundleCache::ResetSettings() {
    std::lock_guard lock(SettingsMutex());
    Current() = Settings{};
}

}  // namespace engine
