#pragma once
// The client's directory layout and the mapping from a resource path to the file path or URL a loader
// opens, plus the small file helpers that the resource and update code shares.
//
//   FileUtils::Instance().Init();                    // start-up, once, before any resource request
//   FileUtils::SetResourceLoadMode(mode);            // the resource cache, from its Init
//   FileUtils::Instance().FullPathForFile("ui/main", ResourceType::ASSET_BUNDLE);
//       // AssetBundle mode: "jar:file://<package root>ui/main.data", or
//       // "file://<local root>ui/main.data" once the version state lists "ui/main.data" as hot-updated
//
// The roots are written on the main thread (start-up, scripts) and only read by worker threads while
// they run. Resource paths are always relative: an absolute path or one with a ".." component is refused
// before it is joined to a root.

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/singleton.h"
#include "resources/resource_load_mode.h"
#include "resources/resource_type.h"

namespace Framework {

// The kinds of engine asset a file extension stands for (see GetAssetTypeByExtension).
enum class EngineAssetType { None, SceneObject, Material, Texture2D, TextAsset, AnimatorController };

class FileUtils : public Singleton<FileUtils> {
public:
    // Roots. Set by Init (RemoteResRootPath by SetRemoteResRootPath); the scripts may reassign them and
    // every later mapping uses the new value. Empty means unset.
    static inline std::string StreamingAssetsPath;
    static inline std::string FILE_SYMBOL;
    static inline std::string OUTER_FILE_SYMBOL;
    static inline std::string PackageResRootPath;
    static inline std::string LocalResRootPath;
    static inline std::string LocalTempResRootPath;
    static inline std::string LocalTempResRootPath2;
    static inline std::string RemoteResRootPath;

    // Constants.
    static inline const std::string DirectRootPath = "Assets/GameAssets/";
    static inline const std::string AssetRootInBundle = "assets/gameassets/";
    static inline const std::string LuaBundleRootDir = "luascripts";
    static inline const std::string LuaBytesRootDir = "luabytes";
    static inline const std::string LuaBytesRootDir_32 = "luabytes/32";
    static inline const std::string LuaBytesRootDir_64 = "luabytes/64";
    static inline const std::string LuaBytesExt = ".bytes";
    static inline const std::string ASSET_BUNDLE_EXTENSION = ".data";
    static inline const std::string EXCLUDE_DEPENDENCY_TYPE = ".prefab.data";
    static inline const std::vector<std::string> Extension_Texture = {".jpg", ".png", ".tga", ".exr"};
    static inline const std::vector<std::string> Extension_Material = {".mat"};
    static inline const std::vector<std::string> Extension_SceneObject = {".fbx", ".prefab"};
    static inline const std::vector<std::string> Extension_Text = {".txt", ".xml"};
    static inline const std::string Extension_Animator = ".controller";
    static inline const std::string Extension_SkeletonData = "_skeletondata.asset";
    // The script bundles; the run-time bundle's name is agreed with the script bundle build.
    static inline const std::string RuntimeScripts_32 = "luascripts/32/runtime";
    static inline const std::string BootstrapScripts_32 = "luascripts/32/bootstrap";
    static inline const std::string RuntimeScriptsBundle_32 = RuntimeScripts_32 + ".data";
    static inline const std::string BootstrapScriptsBundle_32 = "luascripts/32/bootstrap.data";
    static inline const std::string RuntimeScripts_64 = "luascripts/64/runtime";
    static inline const std::string BootstrapScripts_64 = "luascripts/64/bootstrap";
    static inline const std::string RuntimeScriptsBundle_64 = RuntimeScripts_64 + ".data";
    static inline const std::string BootstrapScriptsBundle_64 = "luascripts/64/bootstrap.data";

    // The load mode the mapping follows: the resource cache sets it from its Init. Direct until then.
    static void SetResourceLoadMode(ResourceLoadMode mode);
    static ResourceLoadMode resourceLoadMode();

    // Sets StreamingAssetsPath, the two schemes, PackageResRootPath, LocalResRootPath and both temporary
    // roots from the platform's paths, in that order.
    void Init();
    // RemoteResRootPath = root (+ "/" when missing) + OS folder + "/".
    void SetRemoteResRootPath(const std::string& root);

    // The path or URL to open for a resource. Throws std::invalid_argument for an absolute path or one
    // that climbs out with "..", and std::logic_error in the remote mode while no remote root is set.
    std::string FullPathForFile(const std::string& resPath, int resType = ResourceType::ASSET_BUNDLE) const;
    std::string GetAssetNameInBundle(const std::string& resPath) const;
    EngineAssetType GetAssetTypeByExtension(std::string_view file) const;
    std::string GetFileExtention(std::string_view file) const;
    std::string UnifyPath(std::string path) const;

    void SetLocalNew(const std::string& resPath);
    bool IsLocalNew(const std::string& resPath) const;

    // A relative path that stays below whatever root it is joined to: not empty-rooted ("/x", "\x",
    // "C:x"), with no ".." component (either separator counts) and no NUL.
    static bool IsSafeRelativePath(std::string_view path);
    // Throws std::invalid_argument naming `what` and the path when IsSafeRelativePath is false.
    static void CheckSafeRelativePath(std::string_view path, std::string_view what);

    // Folder and file helpers. File-system failures throw std::filesystem::filesystem_error (or
    // std::system_error) unless said otherwise.
    static void CheckDirExists(const std::string& dir);
    // Creates the folder part of the path, up to its last "/"; a path without "/" does nothing.
    static void CheckDirExistsForFile(const std::string& file);
    static void DeleteDir(const std::string& dir);
    // Deletes every file below the folder one by one, then the folder. Failures are logged as engine
    // errors and the loop goes on; nothing is thrown.
    static void DeleteDirectory(const std::string& dir);
    static void DeleteFile(const std::string& file);
    // 0 for a missing file (nothing is created).
    static int64_t GetFileLength(const std::string& fullPath);
    // Creates the folder part of the path. Appending adds the bytes after the existing content; otherwise
    // the bytes go to a temporary file beside the target which then replaces it, so a write cut short
    // never leaves a half-written file under the real name.
    static void WriteFile(std::string_view text, const std::string& fullPath, bool isAppend = false);
    static void WriteFile(std::span<const uint8_t> bytes, const std::string& fullPath, bool isAppend = false);
    static void WriteFile(const std::vector<uint8_t>& bytes, const std::string& fullPath, bool isAppend = false) {
        WriteFile(std::span<const uint8_t>(bytes), fullPath, isAppend);
    }
    static void WriteFile(const char* text, const std::string& fullPath, bool isAppend = false) {
        WriteFile(std::string_view(text), fullPath, isAppend);
    }
    // Copies srcDir into destDir recursively; stops with an error at the first destination file that
    // already exists (files copied before it stay).
    static void CopyDirectory(const std::string& srcDir, const std::string& destDir);

private:
    std::set<std::string, std::less<>> _localNewFlags;  // main thread only
};

}  // namespace Framework
