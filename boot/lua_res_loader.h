#pragma once
// The start-up's script locator: besides script files it reads the script bundles, each whole into
// memory on its first miss, looked up by a flat key ("bootstrap###starter_lua.lua.bytes") made of the
// bundle's name and the script's file name (an asset's folders are dropped).
//
//   auto loader = Framework::LuaResLoader::Create();        // installs itself as the locator
//   loader->beZip = true;
//   loader->AddSearchBundle("bootstrap", bundle);
//   state.SetFileLocator(Framework::LuaFileUtils::InstancePtr());
//
// Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/lua_file_locator.h"

namespace Framework {

class LuaResLoader : public LuaFileUtils {
public:
    // A new loader, installed as the locator, with beZip and beUseOutText off.
    static std::shared_ptr<LuaResLoader> Create();

    // When on, a script found as a file through the search patterns wins over its bundle copy.
    bool beUseOutText = false;

    std::optional<std::vector<uint8_t>> ReadFile(const std::string& fileName) override;
    std::string FindFileError(const std::string& fileName) override;
    void AddSearchBundle(const std::string& name, std::shared_ptr<engine::AssetBundle> bundle) override;

    // The bundle a script belongs to and its key inside that bundle.
    static std::string BundleNameOf(const std::string& fileName);
    static std::string KeyOf(const std::string& fileName);
    // The run-time script bundle's name: the last segment of its resource path.
    static std::string RuntimeBundleName();

    size_t CachedScriptCount() const { return luaByteMap.size(); }

protected:
    std::optional<std::vector<uint8_t>> ReadFileFromBundle(const std::string& fileName) override;
    void DisposeCaches() override;

private:
    void LoadBundleScripts(const std::string& bundleName);

    std::unordered_map<std::string, std::vector<uint8_t>> luaByteMap;
};

}  // namespace Framework
