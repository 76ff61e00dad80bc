#pragma once
// The scripts' and the framework's view of the player-preference store. Every call goes straight to
// engine::Preferences; nothing is kept here.
//
//   auto& storage = Framework::LocalStorage::Instance();
//   storage.SetInt("volume", 3);
//   storage.SetObject("profile", profile);           // JSON of the one type Profile
//   std::optional<Profile> p = storage.GetObject<Profile>("profile");
//
// SetObject/GetObject store one native type as JSON through its to_json/from_json (nlohmann's
// conventions), so the stored text never chooses what type is built from it. GetObject gives nullopt
// for a missing key, and for a text that does not parse as that type, with an error line naming the key
// (the stored text itself is not logged).

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/singleton.h"

namespace Framework {

class LocalStorage : public Singleton<LocalStorage> {
public:
    LocalStorage() = default;

    std::string GetString(std::string_view key, std::string_view defValue = {}) const;
    void SetString(std::string_view key, std::string_view value);
    int GetInt(std::string_view key, int defValue = 0) const;
    void SetInt(std::string_view key, int value);
    float GetFloat(std::string_view key, float defValue = 0.0f) const;
    void SetFloat(std::string_view key, float value);
    void DeleteKey(std::string_view key);
    void DeleteAllLocalData();
    bool HasKey(std::string_view key) const;
    // Flushes the store to its file; false when it cannot be written (the store logs why).
    bool Save();

    template <class T>
    void SetObject(std::string_view key, const T& obj) {
        SetString(key, nlohmann::json(obj).dump());
    }

    template <class T>
    std::optional<T> GetObject(std::string_view key) const {
        const std::string text = GetString(key, "");
        if (text.empty()) return std::nullopt;
        try {
            return nlohmann::json::parse(text).get<T>();
        } catch (const nlohmann::json::exception& e) {
            LogBadObject(key, e.id);
            return std::nullopt;
        }
    }

private:
    static void LogBadObject(std::string_view key, int errorId);
};

}  // namespace Framework
