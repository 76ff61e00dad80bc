#pragma once
// Where the text of a script comes from: script files found through search patterns (with a
// language-folder fall-back), or script bundles registered by name (the start-up's loader,
// boot/lua_res_loader.h, reads them).
//
//   Framework::LuaFileUtils::Instance()->AddSearchPath("/game/Scripts/Lua", false);
//   state.SetFileLocator(Framework::LuaFileUtils::InstancePtr());
//
// Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/bundle.h"
#include "script/lua_state.h"

namespace Framework {

// The script folders and switches.
class LuaConst {
public:
    LuaConst() = delete;

    static inline const std::string luaDir = "Assets/Scripts/Lua";
    static inline const std::string frameworkLuaDir = "Assets/selvane-framework/Scripts/Lua";
    // The binding layer's own script folder.
    static inline const std::string bindingLuaDir = "Assets/selvane-framework/Binding/Lua";
    static constexpr int AssetsLen = 6;  // "Assets"
    static inline const std::string osDir = "Android";
    static inline bool openLuaSocket = false;
    static inline bool openLuaDebugger = false;

    static std::string luaResDir();  // persistent data + "/" + osDir + "/Lua"
    static std::string zbsDir();     // luaResDir + "/mobdebug/"
    // The engine's data path without its last AssetsLen characters, "/", then assetPath.
    static std::string GetFullPath(const std::string& assetPath);
};

class LuaFileUtils : public script::FileLocator {
public:
    LuaFileUtils() = default;
    ~LuaFileUtils() override = default;

    // The installed locator; a plain LuaFileUtils is created and installed when there is none.
    static LuaFileUtils* Instance() { return InstancePtr().get(); }
    static const std::shared_ptr<LuaFileUtils>& InstancePtr();
    // The installed locator, or null; never creates one.
    static LuaFileUtils* Installed() { return instance.get(); }

    bool beZip = false;
    std::optional<std::string> curLanguageDir;

    const std::vector<std::string>& searchPaths() const { return searchPaths_; }
    const std::map<std::string, std::shared_ptr<engine::AssetBundle>>& zipMap() const { return zipMap_; }

    // Forgets the search patterns and unloads every registered bundle (when this is the installed one).
    void Dispose();
    std::optional<std::vector<uint8_t>> ReadFile(const std::string& fileName) override;
    std::string FindFileError(const std::string& fileName) override;

    bool AddSearchPath(const std::string& path, bool front) override;
    void RemoveSearchPath(const std::string& path) override;
    // Registers a script bundle under a name, replacing an earlier one of that name.
    virtual void AddSearchBundle(const std::string& name, std::shared_ptr<engine::AssetBundle> bundle);

    // An empty name gives an empty text; an absolute one is returned (with ".lua"); otherwise the first
    // existing file through the patterns, then the same with the language folder, else nullopt.
    std::optional<std::string> FindFile(const std::string& fileName) const;
    std::optional<std::string> FindBySearchPaths(const std::string& fileName) const;
    void SetCurLanguageDir(std::optional<std::string> dir) { curLanguageDir = std::move(dir); }

    // For test fixtures: uninstalls whatever locator is installed.
    static void ResetForTests() { instance.reset(); }

protected:
    static void Install(std::shared_ptr<LuaFileUtils> locator) { instance = std::move(locator); }
    virtual std::optional<std::vector<uint8_t>> ReadFileFromBundle(const std::string&) { return std::nullopt; }
    // What a subclass caches, dropped by Dispose.
    virtual void DisposeCaches() {}
    static std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path);
    static bool IsAbsolute(const std::string& path);
    static bool FileExists(const std::string& path);
    static std::string StripLua(const std::string& name);

    std::vector<std::string> searchPaths_;
    std::map<std::string, std::shared_ptr<engine::AssetBundle>> zipMap_;

private:
    static inline std::shared_ptr<LuaFileUtils> instance;
};



}  // namespace Framework
