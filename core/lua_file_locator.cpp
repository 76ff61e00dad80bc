/*
 * Turns a script name into the bytes of its file. ReadFile resolves the name with FindFile, which
 * tries the search patterns in order, first with the plain name and then with the language folder
 * inserted, and loads the first hit. With beZip set, ReadFile goes to the ReadFileFromBundle hook
 * instead and the patterns are not consulted. FindFileError fills in the same patterns to describe
 * a failed lookup.
 */
#include "core/lua_file_locator.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/clogger.h"
#include "engine/application.h"

namespace Framework {

namespace {

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the suffix.
bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}


// Both slash styles and drive paths count on every platform: "/a" and "C:/a" are absolute, while
// "C:a" is not, as a slash must follow the colon.
bool IsAbsolutePath(const std::string& path) {
    if (path.empty()) return false;
    if (path[0] == '/' || path[0] == '\\') return true;
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
           (path[2] == '/' || path[2] == '\\');
}

std::string StripLuaExtension(const std::string& name) { return EndsWith(name, ".lua") ? name.substr(0, name.size() - 4) : name; }

// Each '?' becomes the name: "/game/Lua/?.lua" with "ui/login" gives "/game/Lua/ui/login.lua". A
// pattern without '?' comes back unchanged.
std::string Substitute(const std::string& pattern, const std::string& name) {
    std::string out;
    out.reserve(pattern.size() + name.size());
    for (char c : pattern) {
        if (c == '?') out += name;
        else out += c;
    }
    return out;
}

bool IsRegularFile(const std::string& path) {
    // The error_code overload makes an unreadable or malformed path count as "no file" instead of
    // throwing.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

bool LuaFileUtils::IsAbsolute(const std::string& path) { return IsAbsolutePath(path); }
bool LuaFileUtils::FileExists(const std::string& path) { return IsRegularFile(path); }
std::string LuaFileUtils::StripLua(const std::string& name) { return StripLuaExtension(name); }

std::string LuaConst::luaResDir() { return engine::Application::persistentDataPath() + "/" + osDir + "/Lua"; }
std::string LuaConst::zbsDir() { return luaResDir() + "/mobdebug/"; }

std::string LuaConst::GetFullPath(const std::string& assetPath) {
    const std::string& data = engine::Application::dataPath();
    // A data path shorter than AssetsLen gives an empty root; without the test the unsigned
    // subtraction would wrap.
    const std::string root = data.size() >= static_cast<size_t>(AssetsLen) ? data.substr(0, data.size() - AssetsLen) : "";
    return root + "/" + assetPath;
}

// ---------------------------------------------------------------------------------------------------

const std::shared_ptr<LuaFileUtils>& LuaFileUtils::InstancePtr() {
    // The reference is to the installed pointer itself, so a caller that needs the locator beyond
    // a Dispose must take its own copy.
    if (!instance) instance = std::make_shared<LuaFileUtils>();
    return instance;
}

void LuaFileUtils::Dispose() {
    // A locator that is not the installed one keeps its patterns and bundles.
    if (instance.get() != this) return;
    // The installed pointer may be the last owner: keep this object alive to the end of the call.
    std::shared_ptr<LuaFileUtils> keep = std::move(instance);
    searchPaths_.clear();
    for (auto& [name, bundle] : zipMap_) {
        if (bundle && !bundle->isUnloaded()) bundle->Unload(true);
    }
    zipMap_.clear();
    // The hook runs last, when the patterns and bundles are gone and the installed pointer has
    // been cleared.
    DisposeCaches();
}

bool LuaFileUtils::AddSearchPath(const std::string& path, bool front) {
    // Patterns are compared as exact text. A duplicate keeps its old place even when front is set.
    if (std::find(searchPaths_.begin(), searchPaths_.end(), path) != searchPaths_.end()) return false;
    if (front) searchPaths_.insert(searchPaths_.begin(), path);
    else searchPaths_.push_back(path);
    return true;
}

void LuaFileUtils::RemoveSearchPath(const std::string& path) {
    searchPaths_.erase(std::remove(searchPaths_.begin(), searchPaths_.end(), path), searchPaths_.end());
}

void LuaFileUtils::AddSearchBundle(const std::string& name, std::shared_ptr<engine::AssetBundle> bundle) {
    zipMap_[name] = std::move(bundle);
}

std::optional<std::string> LuaFileUtils::FindBySearchPaths(const std::string& fileName) const {
    for (const std::string& pattern : searchPaths_) {
        std::string path = Substitute(pattern, fileName);
        if (FileExists(path)) return path;
    }
    return std::nullopt;
}

std::optional<std::string> LuaFileUtils::FindFile(const std::string& fileName) const {
    // This result is present but empty, which differs from nullopt; ReadFile therefore tests for
    // both.
    if (fileName.empty()) return std::string();
    // An absolute path is not checked for existence here; a missing file shows up when
    // ReadWholeFile fails to open it.
    if (IsAbsolute(fileName)) return EndsWith(fileName, ".lua") ? fileName : fileName + ".lua";
    // The extension is cut before substitution, so "ui/login" and "ui/login.lua" resolve alike.
    const std::string name = StripLua(fileName);
    if (auto found = FindBySearchPaths(name)) return found;
    if (!curLanguageDir) return std::nullopt;
    // logic/ui/login with the language folder zh becomes logic/ui/zh/login.
    const size_t slash = name.rfind('/');
    // A name without a slash gets the folder in front: "login" with zh becomes "zh/login".
    const std::string localized = slash == std::string::npos
                                      ? *curLanguageDir + "/" + name
                                      : name.substr(0, slash + 1) + *curLanguageDir + "/" + name.substr(slash + 1);
    return FindBySearchPaths(localized);
}

std::optional<std::vector<uint8_t>> LuaFileUtils::ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // An empty file gives an empty vector, not nullopt, so callers can tell it from a file that
    // did not open.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<std::vector<uint8_t>> LuaFileUtils::ReadFile(const std::string& fileName) {
    // The base hook finds nothing, so bundle reading takes a subclass that overrides it.
    if (beZip) return ReadFileFromBundle(fileName);
    auto path = FindFile(fileName);
    if (!path || path->empty()) return std::nullopt;
    return ReadWholeFile(*path);
}

std::string LuaFileUtils::FindFileError(const std::string& fileName) {
    if (IsAbsolute(fileName)) return fileName;
    const std::string name = StripLua(fileName);
    std::string text;
    for (const std::string& pattern : searchPaths_) text += "\n\tno file '" + Substitute(pattern, name) + "'";
    return text;
}

}  // namespace Framework
