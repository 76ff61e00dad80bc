// The player-preference store: int, float and string values by key.
//
//   engine::Preferences::SetInt("volume", 3);
//   int v = engine::Preferences::GetInt("volume", 10);
//   engine::Preferences::Save();
//
// Values live in memory and reach the file "<persistentDataPath>/Preferences.txt" on Save(), written to
// a temporary name and renamed over the old file. The file is read on first use (and again after
// Reload()). A corrupt file loads as empty, with a console warning. A key holds one kind of value;
// reading it as another kind gives the default. Main thread only.
#pragma once

#include <string>
#include <string_view>

namespace engine {

class Preferences {
public:
    static void SetInt(std::string_view key, int value);
    static int GetInt(std::string_view key, int defaultValue = 0);
    static void SetFloat(std::string_view key, float value);
    static float GetFloat(std::string_view key, float defaultValue = 0.0f);
    static void SetString(std::string_view key, std::string_view value);
    static std::string GetString(std::string_view key, std::string_view defaultValue = {});
    static bool HasKey(std::string_view key);
    static void DeleteKey(std::string_view key);
    static void DeleteAll();
    // Writes the file; returns false (with a console error) when it cannot be written.
    static bool Save();

    // Forgets the values in memory; the next use reads the file again.
    static void Reload();
    // The file in use.
    static std::string FilePath();
};

}  // namespace engine
