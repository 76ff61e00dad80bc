/*
 * Stores int, float and string values under text keys in memory and reads or writes them as a text
 * file with one entry per line. The file is read once, on the first use of any key; setters and
 * deletions change just the map until Save writes all of it out. Each access calls Load first, so
 * values from the file cannot later overwrite newer ones. The state is shared by the whole process
 * and has no lock.
 */
#include "engine/preferences.h"

#include "engine/application.h"
#include "engine/file_io.h"
#include "engine/internal.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>
#include <variant>

namespace engine {

namespace {
using Value = std::variant<int, float, std::string>;

struct PrefsState {
    // The transparent comparator lets a string_view be looked up without building a std::string.
    std::map<std::string, Value, std::less<>> values;
    bool loaded = false;
};

PrefsState& State() {
    static PrefsState state;
    return state;
}

constexpr std::string_view kHeader = "SelvanePrefs 1";

// Keys and values are written as single tokens: backslash, space and line breaks are escaped.
std::string Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
            case '\\': out += "\\\\"; break;
            case ' ': out += "\\s"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += ch;
        }
    }
    return out;
}

// Reverses Escape. A lone backslash at the end or an unknown escape gives false, with out then
// holding just the part decoded so far.
bool Unescape(std::string_view text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (ch != '\\') {
            out += ch;
            continue;
        }
        if (++i >= text.size()) return false;
        switch (text[i]) {
            case '\\': out += '\\'; break;
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            default: return false;
        }
    }
    return true;
}

bool ParseLine(std::string_view line, std::string& key, Value& value) {
    // "<kind> <key> <value>", kind one of i, f, s; the value token may be empty for strings.
    if (line.size() < 3 || line[1] != ' ') return false;
    char kind = line[0];
    std::string_view rest = line.substr(2);
    // Escaping leaves no spaces inside a key, so the first one ends it. The line "i best\sscore
    // 42" gives the key "best score" and the int 42.
    size_t space = rest.find(' ');
    if (space == std::string_view::npos) return false;
    if (!Unescape(rest.substr(0, space), key)) return false;
    std::string_view token = rest.substr(space + 1);
    if (token.find(' ') != std::string_view::npos) return false;
    const char* first = token.data();
    const char* last = token.data() + token.size();
    switch (kind) {
        case 'i': {
            int v = 0;
            auto [p, ec] = std::from_chars(first, last, v);
            // The whole token must be used up, so "12x" is refused, and so is a number too large
            // for an int.
            if (ec != std::errc() || p != last || token.empty()) return false;
            value = v;
            return true;
        }
        case 'f': {
            float v = 0;
            auto [p, ec] = std::from_chars(first, last, v);
            if (ec != std::errc() || p != last || token.empty()) return false;
            value = v;
            return true;
        }
        case 's': {
            std::string v;
            if (!Unescape(token, v)) return false;
            value = std::move(v);
            return true;
        }
        default: return false;
    }
}

void Load() {
    auto& s = State();
    if (s.loaded) return;
    // Set before reading, so a missing or corrupt file is tried and reported once rather than at
    // each access.
    s.loaded = true;
    s.values.clear();
    std::string path = Preferences::FilePath();
    if (path.empty()) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;  // nothing saved yet
    std::string line;
    // Entries are collected apart from the live map, so a bad line halfway through leaves no
    // partial set behind.
    std::map<std::string, Value, std::less<>> read;
    // Binary mode keeps carriage returns, so a file with CRLF line endings does not match the
    // header.
    bool ok = static_cast<bool>(std::getline(in, line)) && line == kHeader;
    while (ok && std::getline(in, line)) {
        if (line.empty()) continue;
        std::string key;
        Value value;
        if (!ParseLine(line, key, value)) {
            ok = false;
            break;
        }
        // If a key occurs twice, the later line wins.
        read[std::move(key)] = std::move(value);
    }
    if (!ok || in.bad()) {
        Debug::LogWarning("Preferences file \"" + path + "\" is corrupt; starting with no saved preferences");
        return;
    }
    s.values = std::move(read);
}

template <class T>
const T* Lookup(std::string_view key) {
    Load();
    auto& values = State().values;
    auto it = values.find(key);
    // Gives null both for an absent key and for one stored with another type, so GetFloat on a key
    // set by SetInt returns the default. The pointer refers into the map and holds until that
    // entry is replaced or removed.
    return it == values.end() ? nullptr : std::get_if<T>(&it->second);
}

void Store(std::string_view key, Value value) {
    Load();
    auto& values = State().values;
    auto it = values.find(key);
    if (it == values.end()) {
        values.emplace(std::string(key), std::move(value));
    } else {
        // Replaces the type along with the value: a key holds one value, whichever setter wrote it
        // last.
        it->second = std::move(value);
    }
}
}  // namespace

void Preferences::SetInt(std::string_view key, int value) { Store(key, value); }
int Preferences::GetInt(std::string_view key, int defaultValue) {
    const int* v = Lookup<int>(key);
    return v ? *v : defaultValue;
}
void Preferences::SetFloat(std::string_view key, float value) { Store(key, value); }
float Preferences::GetFloat(std::string_view key, float defaultValue) {
    const float* v = Lookup<float>(key);
    return v ? *v : defaultValue;
}
void Preferences::SetString(std::string_view key, std::string_view value) { Store(key, std::string(value)); }
std::string Preferences::GetString(std::string_view key, std::string_view defaultValue) {
    const std::string* v = Lookup<std::string>(key);
    return v ? *v : std::string(defaultValue);
}
// True for a value of whichever type, even where a getter of another type would return its
// default.
bool Preferences::HasKey(std::string_view key) {
    Load();
    return State().values.find(key) != State().values.end();
}
void Preferences::DeleteKey(std::string_view key) {
    Load();
    auto& values = State().values;
    auto it = values.find(key);
    if (it != values.end()) values.erase(it);
}
void Preferences::DeleteAll() {
    // Without this, the next access would load the file and bring the deleted values back.
    Load();
    State().values.clear();
}

bool Preferences::Save() {
    namespace fs = std::filesystem;
    // Saving before the first access would otherwise replace the file with an empty set.
    Load();
    std::string path = FilePath();
    if (path.empty()) {
        Debug::LogError("Preferences cannot be saved: no persistent data path is set");
        return false;
    }
    std::ostringstream out;
    out << kHeader << '\n';
    // The map is sorted, so the same preferences give the same text whatever order they were set
    // in.
    for (auto& [key, value] : State().values) {
        std::string k = Escape(key);
        if (auto* i = std::get_if<int>(&value)) {
            out << "i " << k << ' ' << *i << '\n';
        } else if (auto* f = std::get_if<float>(&value)) {
            char buf[64];
            // Writes the shortest text that reads back as exactly the same float, and ignores the
            // locale, so the decimal sign is a point everywhere.
            auto [p, ec] = std::to_chars(buf, buf + sizeof buf, *f);
            out << "f " << k << ' ' << std::string_view(buf, static_cast<size_t>(p - buf)) << '\n';
        } else {
            out << "s " << k << ' ' << Escape(std::get<std::string>(value)) << '\n';
        }
    }
    try {
        // The text is complete before the file is touched; a failure here leaves the values in
        // memory, and Save can be called again.
        ReplaceFile(path, out.str());
    } catch (const std::system_error& e) {
        Debug::LogError("Preferences cannot be saved to \"" + path + "\": " + e.what());
        return false;
    }
    return true;
}

// Drops changes that were not saved. The file is not read here but at the next access, since
// loaded is false again.
void Preferences::Reload() { State() = PrefsState{}; }

std::string Preferences::FilePath() {
    const std::string& folder = Application::persistentDataPath();
    // An empty path tells Load to start with no values and Save to fail.
    if (folder.empty()) return {};
    return (std::filesystem::path(folder) / "Preferences.txt").string();
}

namespace detail {
void ResetPreferences() { State() = PrefsState{}; }
}  // namespace detail

}  // namespace engine
