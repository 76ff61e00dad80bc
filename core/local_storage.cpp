/*
 * Passes each read and write on to the engine's preference store under the caller's key,
 * unchanged, so values are shared with other code that uses the same keys there. The header's
 * object templates go through GetString and SetString as JSON text, and come back here to report a
 * failed read.
 */
#include "core/local_storage.h"

#include "core/clogger.h"
#include "engine/preferences.h"

namespace Framework {

std::string LocalStorage::GetString(std::string_view key, std::string_view defValue) const {
    return engine::Preferences::GetString(key, defValue);
}
void LocalStorage::SetString(std::string_view key, std::string_view value) { engine::Preferences::SetString(key, value); }
int LocalStorage::GetInt(std::string_view key, int defValue) const { return engine::Preferences::GetInt(key, defValue); }
void LocalStorage::SetInt(std::string_view key, int value) { engine::Preferences::SetInt(key, value); }
float LocalStorage::GetFloat(std::string_view key, float defValue) const {
    return engine::Preferences::GetFloat(key, defValue);
}
void LocalStorage::SetFloat(std::string_view key, float value) { engine::Preferences::SetFloat(key, value); }
void LocalStorage::DeleteKey(std::string_view key) { engine::Preferences::DeleteKey(key); }
// No prefix marks the keys written through this class, so this clears the whole store, including
// what other code put there.
void LocalStorage::DeleteAllLocalData() { engine::Preferences::DeleteAll(); }
bool LocalStorage::HasKey(std::string_view key) const { return engine::Preferences::HasKey(key); }
bool LocalStorage::Save() { return engine::Preferences::Save(); }

// Called by GetObject after it catches a JSON exception, with that exception's id; GetObject then
// returns nullopt and leaves the stored text in place.
void LocalStorage::LogBadObject(std::string_view key, int errorId) {
    // nlohmann's messages quote the input; the stored text may be private, so only its key and the
    // kind of failure are logged.
    CLogger::LogError("LocalStorage GetObject: the value of " + std::string(key) +
                      " is not a valid object of the expected type (JSON error " + std::to_string(errorId) + ")");
}

}  // namespace Framework
