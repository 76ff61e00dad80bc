/*
 * Serves script bytes from plain files or from script bundles. ReadFile picks the source by two
 * switches; the bundle route turns the requested name into a flat key, looks it up in luaByteMap
 * and, on a miss, has LoadBundleScripts fill the map from the whole bundle before it looks once
 * more. KeyOf and LoadBundleScripts build their keys separately and must keep the same form, or a
 * loaded script is not found.
 */
#include "boot/lua_res_loader.h"

#include <string_view>

#include "core/clogger.h"
#include "resources/file_utils.h"

namespace Framework {

namespace {

bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::shared_ptr<LuaResLoader> LuaResLoader::Create() {
    auto loader = std::make_shared<LuaResLoader>();
    loader->beZip = false;
    Install(loader);
    return loader;
}

std::string LuaResLoader::RuntimeBundleName() {
    const std::string& path = FileUtils::RuntimeScripts_64;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The prefix only has to match the leading characters; the name returned is the whole first
// folder, or the whole file name when it has no slash. "framework/net/socket" gives "framework",
// while "net/socket" matches no prefix and falls to the run-time bundle.
std::string LuaResLoader::BundleNameOf(const std::string& fileName) {
    for (std::string_view prefix : {"bootstrap", "framework", "logic"}) {
        if (StartsWith(fileName, prefix)) {
            const size_t slash = fileName.find('/');
            return slash == std::string::npos ? fileName : fileName.substr(0, slash);
        }
    }
    return RuntimeBundleName();
}

// "framework/net/socket" and "framework/net/socket.lua" both become
// "framework###socket.lua.bytes".
std::string LuaResLoader::KeyOf(const std::string& fileName) {
    const size_t slash = fileName.rfind('/');
    std::string file = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    if (!EndsWith(file, ".lua")) file += ".lua";
    return BundleNameOf(fileName) + "###" + file + ".bytes";
}

void LuaResLoader::AddSearchBundle(const std::string& name, std::shared_ptr<engine::AssetBundle> bundle) {
    // Scripts cached from an earlier bundle of this name must not shadow the new bundle's copies.
    const std::string prefix = name + "###";
    // The separator is part of the prefix, so replacing "logic" leaves keys of a bundle called
    // "logic2" alone. erase returns the next valid iterator, which is why only the other branch
    // advances.
    for (auto it = luaByteMap.begin(); it != luaByteMap.end();) {
        if (StartsWith(it->first, prefix)) it = luaByteMap.erase(it);
        else ++it;
    }
    LuaFileUtils::AddSearchBundle(name, std::move(bundle));
}

void LuaResLoader::DisposeCaches() { luaByteMap.clear(); }

void LuaResLoader::LoadBundleScripts(const std::string& bundleName) {
    auto it = zipMap_.find(bundleName);
    // An unloaded bundle is not read again, so a script it lacked stays a plain miss until
    // AddSearchBundle registers a new bundle under that name.
    if (it == zipMap_.end() || !it->second || it->second->isUnloaded()) return;
    const std::shared_ptr<engine::AssetBundle> bundle = it->second;
    for (const std::string& assetName : bundle->GetAllAssetNames()) {
        auto text = std::dynamic_pointer_cast<engine::TextAsset>(
            bundle->LoadAsset(assetName, &engine::TextAsset::StaticType()));
        // Assets that are not text are passed over and do not stop the loading.
        if (!text) continue;
        // Keyed by the file name: bundles name their assets by file name ("starter_lua.lua") or by their
        // project path ("assets/gameassets/bootstrap/starter_lua.lua", the bundle builder's default).
        const size_t slash = assetName.rfind('/');
        const std::string fileName = slash == std::string::npos ? assetName : assetName.substr(slash + 1);
        std::string key = bundleName + "###" + fileName + ".bytes";
        if (luaByteMap.count(key)) {
            // Keys drop folders, so two scripts with one file name cannot both live in a bundle.
            CLogger::LogError("LuaResLoader: the script bundle \"" + bundleName + "\" holds \"" + fileName +
                              "\" twice (\"" + assetName + "\"); its loading stops there");
            break;
        }
        luaByteMap.emplace(std::move(key), text->bytes());
    }
    // Reached after a duplicate as well: the scripts cached up to there stay usable. The map owns
    // its byte vectors, so later reads do not need the bundle.
    bundle->Unload(true);
}

std::optional<std::vector<uint8_t>> LuaResLoader::ReadFileFromBundle(const std::string& fileName) {
    const std::string key = KeyOf(fileName);
    auto found = luaByteMap.find(key);
    if (found == luaByteMap.end()) {
        LoadBundleScripts(BundleNameOf(fileName));
        found = luaByteMap.find(key);
        if (found == luaByteMap.end()) return std::nullopt;
    }
    // Hands out a copy, so callers may change the bytes without touching the cache.
    return found->second;
}

std::optional<std::vector<uint8_t>> LuaResLoader::ReadFile(const std::string& fileName) {
    // With this switch on, beZip is not consulted: a missing file goes straight to the bundles.
    if (beUseOutText) {
        auto path = FindFile(fileName);
        if (path && !path->empty() && FileExists(*path)) return ReadWholeFile(*path);
        return ReadFileFromBundle(fileName);
    }
    if (beZip) return ReadFileFromBundle(fileName);
    return LuaFileUtils::ReadFile(fileName);
}

std::string LuaResLoader::FindFileError(const std::string& fileName) {
    if (IsAbsolute(fileName)) return fileName;
    const std::string name = StripLua(fileName);
    std::string text = LuaFileUtils::FindFileError(fileName);
    if (beZip) text += "\n\tno file in bundle : " + name + ".lua'";
    return text;
}

}  // namespace Framework
