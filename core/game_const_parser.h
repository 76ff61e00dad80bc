#pragma once
// The game settings: "key=value;" pairs shipped as the built-in text "IgnorePreferences/GameConst" and
// kept as a persisted copy "<persistent data>/GameConst.txt", which wins once it exists. The first use
// loads them; changes stay in memory until Save.
//
//   auto& settings = Framework::GameConstParser::Instance();
//   bool fromText = settings.gameLuaFromText();
//   settings.SetString("languageType", "en");
//   settings.Save();
//
// The format has no escaping, so a key or value containing ";" or "=" is refused with a warning (it
// would not survive the next load). A persisted file that exists but cannot be read is never
// overwritten: the run uses the built-in text and Save refuses with an error. GetInt and GetBool throw
// std::invalid_argument for a value that is not an integer / a boolean; the three properties, which
// the start-up reads, warn and give their default instead. Main thread only.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/singleton.h"

namespace Framework {

class GameConstParser : public Singleton<GameConstParser> {
public:
    static inline const std::string gameConstPath = "IgnorePreferences/GameConst";

    GameConstParser();

    // "<persistent data path>/GameConst.txt", fixed when the settings are loaded.
    static const std::string& localFilePath();

    std::string GetString(std::string_view key, std::string_view defValue) const;
    // False (with a warning, nothing stored) when the key or the value contains ";" or "=".
    bool SetString(std::string_view key, std::string_view value);
    int GetInt(std::string_view key, int defValue) const;
    bool SetInt(std::string_view key, int value);
    bool GetBool(std::string_view key, bool defValue) const;
    bool SetBool(std::string_view key, bool value);

    int gameConfigUrlType() const;
    void gameConfigUrlType(int value);
    bool gameOpenHotUpdate() const;
    void gameOpenHotUpdate(bool value);
    bool gameLuaFromText() const;
    void gameLuaFromText(bool value);

    // Writes ToString() to localFilePath (inside the editor to the built-in text's source file) through
    // a temporary file of its own, flushed to the disk, and a rename. False, with an error line, when it
    // cannot.
    bool Save();
    // Why the latest write of the settings file (the first run's copy or a Save) failed or was
    // refused; empty when it succeeded or none was tried. The settings in memory are then not on disk.
    const std::string& writeFailure() const { return writeFailure_; }
    std::string ToString() const;

    // Loads the settings again as on first use (the persistent data path may have changed). For tests.
    void ResetForTests();

private:
    void Load();
    void Parse(std::string_view text);
    const std::string* Find(std::string_view key) const;
    // The typed readers of the properties: an unparsable value is the default, with a warning.
    int TolerantInt(std::string_view key, int defValue) const;
    bool TolerantBool(std::string_view key, bool defValue) const;

    // Insertion order is the order Save writes.
    std::vector<std::pair<std::string, std::string>> setting_;
    // Set when the persisted file exists but could not be read: Save must not replace it.
    bool persistedUnreadable_ = false;
    std::string writeFailure_;
};

}  // namespace Framework

namespace Kirn {

// The scripts' view of four settings.
class CSGameUtils {
public:
    static int GetGameConfigUrlType();
    static std::string GetCurLanguage();
    static void SetCurLanguage(std::string_view languageType, bool isSave);
    static bool GetLanguageIsAll();
    static bool GetIsSDKLogin();
};

}  // namespace Kirn
