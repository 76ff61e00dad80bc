/*
 * Keeps the game settings as an ordered list of text pairs, filled from the persisted file or else
 * from the built-in text, and writes them back on request. Load picks the source and Parse fills
 * the list; the typed getters convert the stored text on each call, and the setters turn values
 * back into text through SetString. Load also records whether the persisted file was unreadable,
 * which Save consults before writing. CSGameUtils at the end is a thin static layer over the
 * shared instance.
 */
#include "core/game_const_parser.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "core/clogger.h"
#include "engine/file_io.h"
#include "engine/application.h"

namespace Framework {

namespace {

// The function-local static is built on first use, so it does not depend on the order of static
// initialisation. It is empty until Load assigns it.
std::string& LocalFilePathStorage() {
    static std::string path;
    return path;
}

// The built-in text's source file inside the package, what the editor edits.
std::string BuiltinSourcePath() {
    return engine::Application::dataPath() + "/Resources/" + GameConstParser::gameConstPath + ".txt";
}

std::string ReadWholeFile(const std::string& path) {
    std::error_code ec;
    // Opening a directory as a stream succeeds on some platforms, so it is ruled out before the
    // open. Every failure here is thrown, which lets Load tell an unreadable file from an empty
    // one.
    if (std::filesystem::is_directory(path, ec)) throw std::runtime_error(path + " is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read error shows only after the iterators have drained the stream; without this test a
    // truncated text would pass as complete.
    if (in.bad()) throw std::runtime_error("cannot read " + path);
    return text;
}

bool HasSeparator(std::string_view text) { return text.find_first_of(";=") != std::string_view::npos; }

// The whole text must be one integer that fits an int: "+5" gives 5, while "12abc" stops at "a"
// and throws, as do an empty text and "99999999999". from_chars accepts a minus sign but no plus,
// hence the skip below.
int ParseIntValue(std::string_view key, const std::string& value) {
    int v = 0;
    const char* first = value.data();
    const char* last = value.data() + value.size();
    if (!value.empty() && *first == '+') ++first;  // a leading plus sign is a valid decimal integer
    auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || end != last || first == last)
        throw std::invalid_argument("GameConst value of " + std::string(key) + " is not an integer: " + value);
    return v;
}

// Only a is folded, and only its ASCII letters, so b must be given in lower case. That lets the
// "True" written by SetBool match "true".
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] + 32) : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

bool ParseBoolValue(std::string_view key, const std::string& value) {
    if (EqualsIgnoreCase(value, "true")) return true;
    if (EqualsIgnoreCase(value, "false")) return false;
    throw std::invalid_argument("GameConst value of " + std::string(key) + " is not a boolean: " + value);
}

}  // namespace

GameConstParser::GameConstParser() { Load(); }

const std::string& GameConstParser::localFilePath() { return LocalFilePathStorage(); }

void GameConstParser::ResetForTests() { Load(); }

// May run again on a live object, so the path, both failure records and the list are reset before
// a source is chosen.
void GameConstParser::Load() {
    LocalFilePathStorage() = engine::Application::persistentDataPath() + "/GameConst.txt";
    const std::string& path = LocalFilePathStorage();
    persistedUnreadable_ = false;
    writeFailure_.clear();
    setting_.clear();

    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        try {
            // The persisted file is used alone: a key found only in the built-in text is not
            // merged in, and its getter gives the caller's default.
            Parse(ReadWholeFile(path));
            return;
        } catch (const std::exception& e) {
            CLogger::LogError(std::string("GameConstParser read failed: ") + e.what());
            // Go on with the shipped settings for this run, and keep the file as it is: it may hold the
            // player's choices, and a later read may succeed.
            persistedUnreadable_ = true;
            Parse(engine::BuiltinAssets::LoadText(gameConstPath).value_or(std::string()));
            return;
        }
    }

    const std::optional<std::string> asset = engine::BuiltinAssets::LoadText(gameConstPath);
    // With no built-in text the settings are empty and no file is written, so a later run can
    // still make its copy once the text exists.
    if (!asset) {
        Parse({});
        return;
    }
    // The editor makes no persisted copy, because that copy would win over the built-in source
    // file that Save writes there.
    if (!engine::Application::isEditor()) {
        try {
            engine::ReplaceFile(path, *asset);
        } catch (const std::exception& e) {
            // A failed copy is recorded but does not stop the load; the settings are still parsed
            // below.
            writeFailure_ = e.what();
            CLogger::LogError(std::string("GameConstParser write failed: ") + e.what());
        }
    }
    Parse(*asset);
}

// Splits at ";" and drops items that do not hold exactly one "=". For example "a=1;b;c=2=3;a=4"
// leaves only a=4. Nothing is trimmed, so spaces and line breaks become part of the key or value,
// and "a=" stores an empty value.
void GameConstParser::Parse(std::string_view text) {
    setting_.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(';', pos);
        // The last item needs no closing ";". Here pos then becomes size + 1, which ends the loop.
        if (end == std::string_view::npos) end = text.size();
        const std::string_view item = text.substr(pos, end - pos);
        pos = end + 1;
        if (item.empty()) continue;
        const size_t eq = item.find('=');
        if (eq == std::string_view::npos || item.find('=', eq + 1) != std::string_view::npos) continue;
        // A repeated key: the later item wins, as a later SetString would.
        const std::string_view key = item.substr(0, eq);
        const std::string_view value = item.substr(eq + 1);
        bool replaced = false;
        for (auto& [k, v] : setting_) {
            if (k == key) {
                v.assign(value);
                replaced = true;
                break;
            }
        }
        if (!replaced) setting_.emplace_back(std::string(key), std::string(value));
    }
}

// Keys match exactly, including case. The pointer leads into setting_, so it must not be kept
// across a change to the list.
const std::string* GameConstParser::Find(std::string_view key) const {
    for (const auto& [k, v] : setting_)
        if (k == key) return &v;
    return nullptr;
}

std::string GameConstParser::GetString(std::string_view key, std::string_view defValue) const {
    const std::string* v = Find(key);
    // A key stored with an empty value returns that empty text, not the default; GetInt and
    // GetBool do treat it as missing.
    return v ? *v : std::string(defValue);
}

bool GameConstParser::SetString(std::string_view key, std::string_view value) {
    if (HasSeparator(key) || HasSeparator(value)) {
        CLogger::LogWarn("GameConstParser refused the setting " + std::string(key) +
                         ": a key or value must not contain ';' or '='");
        return false;
    }
    // An existing key is changed in place and so keeps its position in the saved text; a new one
    // goes to the end.
    for (auto& [k, v] : setting_) {
        if (k == key) {
            v.assign(value);
            return true;
        }
    }
    setting_.emplace_back(std::string(key), std::string(value));
    return true;
}

int GameConstParser::GetInt(std::string_view key, int defValue) const {
    const std::string value = GetString(key, "");
    if (value.empty()) return defValue;
    return ParseIntValue(key, value);
}

bool GameConstParser::SetInt(std::string_view key, int value) { return SetString(key, std::to_string(value)); }

bool GameConstParser::GetBool(std::string_view key, bool defValue) const {
    const std::string value = GetString(key, "");
    if (value.empty()) return defValue;
    return ParseBoolValue(key, value);
}

bool GameConstParser::SetBool(std::string_view key, bool value) { return SetString(key, value ? "True" : "False"); }

// The bad text stays in setting_, so each call warns again until the key is set or the settings
// are reloaded.
int GameConstParser::TolerantInt(std::string_view key, int defValue) const {
    try {
        return GetInt(key, defValue);
    } catch (const std::invalid_argument& e) {
        CLogger::LogWarn(std::string(e.what()) + "; using " + std::to_string(defValue));
        return defValue;
    }
}

bool GameConstParser::TolerantBool(std::string_view key, bool defValue) const {
    try {
        return GetBool(key, defValue);
    } catch (const std::invalid_argument& e) {
        CLogger::LogWarn(std::string(e.what()) + "; using " + (defValue ? "True" : "False"));
        return defValue;
    }
}

int GameConstParser::gameConfigUrlType() const { return TolerantInt("gameConfigUrlType", 0); }
// The property setters can ignore the result: their fixed keys and the texts made from an int or
// bool contain no separator, so SetString cannot refuse them.
void GameConstParser::gameConfigUrlType(int value) { SetInt("gameConfigUrlType", value); }
bool GameConstParser::gameOpenHotUpdate() const { return TolerantBool("gameOpenHotUpdate", true); }
void GameConstParser::gameOpenHotUpdate(bool value) { SetBool("gameOpenHotUpdate", value); }
bool GameConstParser::gameLuaFromText() const { return TolerantBool("gameLuaFromText", false); }
void GameConstParser::gameLuaFromText(bool value) { SetBool("gameLuaFromText", value); }

std::string GameConstParser::ToString() const {
    std::string text;
    // Each pair is closed with ";", for example "a=1;b=2;", which Parse reads back to the same
    // list.
    for (const auto& [k, v] : setting_) text.append(k).append("=").append(v).append(";");
    return text;
}

bool GameConstParser::Save() {
    const bool editor = engine::Application::isEditor();
    // Only a later Load that can read the file lifts this refusal. The editor is exempt because it
    // writes the built-in source file, not the persisted one.
    if (!editor && persistedUnreadable_) {
        writeFailure_ = localFilePath() + " could not be read at start and is kept as it is";
        CLogger::LogError("GameConstParser save refused: " + writeFailure_);
        return false;
    }
    try {
        engine::ReplaceFile(editor ? BuiltinSourcePath() : localFilePath(), ToString());
        writeFailure_.clear();
        return true;
    } catch (const std::exception& e) {
        writeFailure_ = e.what();
        CLogger::LogError(std::string("GameConstParser save failed: ") + e.what());
        return false;
    }
}

}  // namespace Framework

namespace Kirn {

using Framework::GameConstParser;

namespace {
// The start-up reads these before anything could repair the file: a bad value is the default, with
// a warning, never a stop.
bool TolerantBool(std::string_view key, bool defValue) {
    // The parser's own TolerantBool is private, so these flags go through the public GetBool and
    // catch its exception here.
    try {
        return GameConstParser::Instance().GetBool(key, defValue);
    } catch (const std::invalid_argument& e) {
        Framework::CLogger::LogWarn(std::string(e.what()) + "; using " + (defValue ? "True" : "False"));
        return defValue;
    }
}
}  // namespace

int CSGameUtils::GetGameConfigUrlType() { return GameConstParser::Instance().gameConfigUrlType(); }

std::string CSGameUtils::GetCurLanguage() { return GameConstParser::Instance().GetString("languageType", "zh"); }

void CSGameUtils::SetCurLanguage(std::string_view languageType, bool isSave) {
    auto& settings = GameConstParser::Instance();
    // A refused language skips the save. Otherwise Save writes all settings, including earlier
    // unsaved changes; its failure is not returned here but stays in writeFailure.
    if (settings.SetString("languageType", languageType) && isSave) settings.Save();
}

bool CSGameUtils::GetLanguageIsAll() { return TolerantBool("isAll", false); }

bool CSGameUtils::GetIsSDKLogin() { return TolerantBool("enableSdkLogin", true); }

}  // namespace Kirn

