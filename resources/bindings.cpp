// Script exports of the resources subsystem: the resource handle and cache, the load mode and type
// codes, the path layout, the MD5 helpers and the version state.

#include <lua.hpp>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/main_thread_runner.h"
#include "resources/asset_async_loader.h"
#include "resources/file_utils.h"
#include "core/md5_hash.h"
#include "resources/resource.h"
#include "resources/resource_cache.h"
#include "resources/version_mgr.h"
#include "script/class.h"
#include "script/shared_asset.h"

namespace {

using Framework::BaseVersionData;
using Framework::DownloadFileInfo;
using Framework::FileUtils;
using Framework::MD5Hash;
using Framework::Resource;
using Framework::ResourceCache;
using Framework::ResourceLoadMode;
using Framework::ResourcePtr;
using Framework::ResourceType;
using Framework::ResponseProjectManifestData;
using Framework::ResponseVersionManifestData;
using Framework::VersionMgr;
using script::LuaFunction;
using script::LuaTable;

// Scripts name an engine asset type by its registered full name ("Engine.Texture2D"); nil for any.
const engine::TypeInfo* TypeByName(const std::optional<std::string>& name) {
    // An empty name is treated like nil. The null result means "no type filter" to
    // Resource::GetAsset and GetAssetAsync, so it is a valid answer here and not an error.
    if (!name || name->empty()) return nullptr;
    // The lookup goes through the engine's type registry by full name, so a type can be used from
    // scripts only once it is registered there.
    const engine::TypeInfo* type = engine::TypeInfo::Find(*name);
    // An unknown name has to throw. Returning null would read as "any type", and a misspelt name
    // would then quietly widen the request instead of failing.
    if (!type) throw std::invalid_argument("unknown engine type \"" + *name + "\"");
    return type;
}

// The component that runs the handles' resumable tasks.
engine::Component& TaskHost() {
    // The host is borrowed from the resource cache on each call and is not kept here, so a loader
    // that the cache replaces is picked up by the next call.
    Framework::AssetAsyncLoader* host = ResourceCache::Instance().assetAsyncLoader();
    // Both callers write TaskHost().StartTask(r.Something(...)). Since C++17 the object before the
    // dot is evaluated before the arguments, so this throw comes before the resource's task has
    // been created, and the script sees the error at its own call.
    if (!host) throw std::logic_error("the resource cache is not initialised");
    return *host;
}

// Gives the component that runs the three manifest fetches bound in BindVersion. It is separate
// from TaskHost, so these fetches do not depend on the resource cache having a loader. A missing
// runner throws in the calling script before a fetch task is created, by the same evaluation order
// as in TaskHost.
engine::Component& Runner() {
    Framework::MainThreadRunner* runner = Framework::MainThreadRunner::Instance();
    if (!runner) throw std::logic_error("the main-thread runner is not available");
    return *runner;
}

// Turns the bare pointer a script passes into shared ownership. shared_from_this joins the
// ownership the bundle already has; building a new shared_ptr from the pointer would create a
// second owner and delete the bundle twice. Null goes through as a null shared_ptr, so
// SetAssetBundle and AddLuaBundle receive a nil bundle as null.
std::shared_ptr<engine::AssetBundle> SharedBundle(engine::AssetBundle* bundle) {
    return bundle ? bundle->shared_from_this() : nullptr;
}

// Makes a list of plain pointers for the script side, in the same order and of the same length; a
// null entry stays null. The list owns nothing, so it does not extend the life of an asset: that
// stays with whoever holds the shared pointers.
std::vector<engine::Object*> Raw(const std::vector<std::shared_ptr<engine::Asset>>& assets) {
    std::vector<engine::Object*> out;
    out.reserve(assets.size());
    for (const auto& a : assets) out.push_back(a.get());
    return out;
}

void BindResourceTypes(script::LuaState& state) {
    state.ExportEnum<ResourceLoadMode>("Framework.ResourceLoadMode",
                                       {{"Direct", ResourceLoadMode::Direct},
                                        {"AssetBundle", ResourceLoadMode::AssetBundle},
                                        {"RemoteAssetBundle", ResourceLoadMode::RemoteAssetBundle}});
    // Each code has a getter and no setter, so scripts can read the codes but are given no way to
    // reassign them.
    script::StaticClass(state, "Framework.ResourceType")
        .StaticProperty("ASSET_BUNDLE", [] { return ResourceType::ASSET_BUNDLE; })
        .StaticProperty("BYTES", [] { return ResourceType::BYTES; })
        .StaticProperty("TEXT", [] { return ResourceType::TEXT; })
        .StaticProperty("TEXTURE", [] { return ResourceType::TEXTURE; })
        .StaticProperty("AUDIO_CLIP", [] { return ResourceType::AUDIO_CLIP; });
}

// Wraps the native handle for scripts. Shared pointers go out as plain engine::Object pointers,
// and objects coming in are turned back into shared pointers before they are stored. Optional
// values stand for nil in both directions. A property bound without a second function has no
// setter here, as with IsSuccess and RefCount, which scripts can only read.
void BindResource(script::LuaState& state) {
    // MAX_TRY_COUNT is bound by the address of the static member, so it is one value for the whole
    // class: a script that changes it changes it for every resource. GetDependencies is registered
    // twice under one name, once without arguments and once with a path. SetDependencies turns nil
    // into an empty list.
    script::Class<Resource>(state, "Framework.Resource")
        .StaticField("MAX_TRY_COUNT", &Resource::MAX_TRY_COUNT)
        .Property("ResPath", [](Resource& r) { return r.ResPath(); }, [](Resource& r, std::string v) { r.SetResPath(std::move(v)); })
        .Property("ResType", &Resource::ResType, &Resource::SetResType)
        .Property("TryLoadCount", &Resource::TryLoadCount, &Resource::SetTryLoadCount)
        .Property("ErrorText", [](Resource& r) -> std::optional<std::string> {
                      // Scripts see "no error" as nil, while the native side stores an empty
                      // string. The setter does the reverse with value_or, so writing nil stores
                      // "" and reads back as nil; writing "" also reads back as nil.
                      if (r.ErrorText().empty()) return std::nullopt;
                      return r.ErrorText();
                  },
                  [](Resource& r, std::optional<std::string> v) { r.SetErrorText(v.value_or(std::string())); })
        .Property("IsDone", &Resource::IsDone, &Resource::SetIsDone)
        .Property("IsSuccess", &Resource::IsSuccess)
        .Property("RefCount", &Resource::RefCount)
        .Property("IsDestroy", &Resource::IsDestroy)
        .Property("bytesUnloaded", &Resource::bytesUnloaded)
        .Property("assetBundle", [](Resource& r) -> engine::Object* { return r.assetBundle().get(); })
        .Property("AssetObject", [](Resource& r) -> engine::Object* { return r.AssetObject().get(); })
        .Property("DirectObject", [](Resource& r) -> engine::Object* { return r.DirectObject().get(); })
        .Property("NeedPreLoad", [](Resource& r) { return r.NeedPreLoad; }, [](Resource& r, bool v) { r.NeedPreLoad = v; })
        .Method("Retain", &Resource::Retain)
        .Method("Release", &Resource::Release)
        .Method("GetAsset",
                [](Resource& r, std::optional<std::string> name, std::optional<std::string> type) -> engine::Object* {
                    // With both arguments left out this becomes GetAsset(nullopt, nullptr). The
                    // type name is resolved first, so an unknown one throws before the resource is
                    // asked. The shared pointer returned is a temporary, and the script gets only
                    // the plain pointer, which does not keep the asset alive.
                    return r.GetAsset(name, TypeByName(type)).get();
                },
                script::Defaults(std::optional<std::string>(), std::optional<std::string>()))
        .Method("GetMainAsset", [](Resource& r) -> engine::Object* { return r.GetMainAsset().get(); })
        .Method("GetAllAssets", [](Resource& r) -> std::optional<std::vector<engine::Object*>> {
            // Two outcomes must stay apart: no value becomes nil, while a list without entries
            // becomes an empty list. The local `all` also keeps the shared pointers alive while
            // Raw reads them.
            auto all = r.GetAllAssets();
            if (!all) return std::nullopt;
            return Raw(*all);
        })
        .Method("GetText", &Resource::GetText)
        .Method("GetBytes", &Resource::GetBytes)
        .Method("GetAssetAsync",
                [](Resource& r, std::optional<std::string> name, std::optional<std::string> type,
                   std::function<void(engine::Object*)> callback) {
                    // The asset reaches the script only through the callback, as the method itself
                    // returns nothing. The callback is copied into the inner lambda because the
                    // task may resume after this binding has returned and its parameters are gone.
                    // An unknown type name still throws straight to the caller, since TypeByName
                    // runs while the arguments are being built.
                    TaskHost().StartTask(r.GetAssetAsync(name, TypeByName(type),
                                                         [callback](std::shared_ptr<engine::Asset> asset) {
                                                             // Calling an empty std::function throws, so the test
                                                             // lets a script leave the callback nil. The
                                                             // parameter `asset` holds the object for the length
                                                             // of the call, and a null asset arrives as a null
                                                             // pointer.
                                                             if (callback) callback(asset.get());
                                                         }));
                })
        .Method("PreloadAssetBundleAsset",
                [](Resource& r, std::function<void(ResourcePtr)> callback) {
                    // The callback is handed over whole and receives the resource handle, not an
                    // asset; the script then asks the handle for what it needs.
                    TaskHost().StartTask(r.PreloadAssetBundleAsset(std::move(callback)));
                })
        .Method("UnloadBinaryBytes", &Resource::UnloadBinaryBytes)
        .Method("SetDependencies",
                [](Resource& r, std::optional<std::vector<ResourcePtr>> list) { r.SetDependencies(list.value_or(std::vector<ResourcePtr>())); })
        .Method("GetDependencies", [](Resource& r) { return r.GetDependencies(); })
        .Method("GetDependencies", [](Resource& r, std::string path) { return r.GetDependencies(path); })
        .Method("Destroy", &Resource::Destroy)
        .Method("SetAssetBundle", [](Resource& r, engine::AssetBundle* bundle) { r.SetAssetBundle(SharedBundle(bundle)); })
        .Method("SetBytes", [](Resource& r, std::vector<uint8_t> bytes) { r.SetBytes(std::move(bytes)); })
        .Method("SetText", [](Resource& r, std::string text) { r.SetText(std::move(text)); })
        .Method("SetTexture", [](Resource& r, engine::Object* texture) {
            // The script passes a general engine object, and SharedAsset has to yield a shared
            // pointer of the type that the setter stores. The text names the script call it is
            // working for. SetAudioClip and SetDirectAsset follow the same pattern with their own
            // types.
            r.SetTexture(script::SharedAsset<engine::Texture2D>(texture, "Resource.SetTexture"));
        })
        .Method("SetAudioClip", [](Resource& r, engine::Object* clip) {
            r.SetAudioClip(script::SharedAsset<engine::AudioClip>(clip, "Resource.SetAudioClip"));
        })
        .Method("SetDirectAsset", [](Resource& r, engine::Object* asset) {
            r.SetDirectAsset(script::SharedAsset<engine::Asset>(asset, "Resource.SetDirectAsset"));
        })
        .Method("SetWWWAsset", [](Resource& r, std::shared_ptr<engine::WebRequest> request) {
            // SetWWWAsset takes a reference, so a nil request has to be stopped here, before it is
            // dereferenced.
            if (!request) throw std::invalid_argument("Resource.SetWWWAsset: no request");
            r.SetWWWAsset(*request);
        });
}

// Exports the single cache object together with its loading, listener and engine caching settings.
// The lambdas mostly adapt arguments: they choose one overload, turn script values into native
// ones or make room for defaults.
void BindResourceCache(script::LuaState& state) {
    // Defaults fill the trailing parameters: GetResource(path, handler) runs with an empty target
    // table, type ASSET_BUNDLE and preload false. DestroyResource exists in two forms, one for a
    // handle and one for a path. The expiration delay is offered in seconds, minutes, hours and
    // days, each through its own getter and setter pair.
    script::Class<ResourceCache>(state, "Framework.ResourceCache")
        .StaticProperty("Instance", [] { return &ResourceCache::Instance(); })
        .Method("Init", [](ResourceCache& c, engine::SceneObject* hangGO, ResourceLoadMode mode, bool caching) {
            // Scripts should call this before the asynchronous methods of Resource, because
            // TaskHost takes its component from this cache and throws while there is none.
            c.Init(hangGO, mode, caching);
        })
        .Method("GetResource",
                [](ResourceCache& c, std::optional<std::string> path, LuaFunction handler, LuaTable target, int type,
                   bool preload) { return c.GetResource(path, handler, target, type, preload); },
                script::Defaults(LuaTable(), ResourceType::ASSET_BUNDLE, false))
        .Method("GetResourceNoLoadIfNotExists", &ResourceCache::GetResourceNoLoadIfNotExists)
        .Method("RemoveListener",
                [](ResourceCache& c, std::string path, LuaFunction handler, LuaTable target) {
                    // The target defaults to an empty table, the same default as in GetResource,
                    // so a listener added without a target can be named here without one as well.
                    // Keep the two defaults alike.
                    c.RemoveListener(path, handler, target);
                },
                script::Defaults(LuaTable()))
        .Method("OnResourceDone", [](ResourceCache& c, ResourcePtr res, bool ok) { c.OnResourceDone(res, ok); })
        .Method("DestroyResource", [](ResourceCache& c, ResourcePtr res) { c.DestroyResource(res); })
        .Method("DestroyResource", [](ResourceCache& c, std::string path) { c.DestroyResource(path); })
        .Method("DestroyUnusedResources", &ResourceCache::DestroyUnusedResources)
        .Method("LoadMainManifest",
                [](ResourceCache& c, std::string path, LuaFunction handler, LuaTable target) {
                    c.LoadMainManifest(path, handler, target);
                },
                script::Defaults(LuaFunction(), LuaTable()))
        .Method("AddLuaBundle", [](ResourceCache& c, std::string name, engine::AssetBundle* bundle) {
            // The cache takes shared ownership, so the plain pointer from the script goes through
            // SharedBundle first.
            c.AddLuaBundle(name, SharedBundle(bundle));
        })
        .Property("isLuaBundle", &ResourceCache::isLuaBundle, &ResourceCache::SetIsLuaBundle)
        .Property("resLoadMode", &ResourceCache::resLoadMode)
        .Property("IsPauseLoaderOnGC", &ResourceCache::IsPauseLoaderOnGC, &ResourceCache::SetIsPauseLoaderOnGC)
        .Method("SetLoadABThreadNum", &ResourceCache::SetLoadABThreadNum)
        .Method("EnableEngineCachingSystem", &ResourceCache::EnableEngineCachingSystem)
        .Method("EnableEngineCachingCompression", &ResourceCache::EnableEngineCachingCompression)
        .Property("EngineCachingExpirationDelayInSecs", &ResourceCache::EngineCachingExpirationDelayInSecs,
                  &ResourceCache::SetEngineCachingExpirationDelayInSecs)
        .Property("EngineCachingExpirationDelayInMinutes", &ResourceCache::EngineCachingExpirationDelayInMinutes,
                  &ResourceCache::SetEngineCachingExpirationDelayInMinutes)
        .Property("EngineCachingExpirationDelayInHours", &ResourceCache::EngineCachingExpirationDelayInHours,
                  &ResourceCache::SetEngineCachingExpirationDelayInHours)
        .Property("EngineCachingExpirationDelayInDays", &ResourceCache::EngineCachingExpirationDelayInDays,
                  &ResourceCache::SetEngineCachingExpirationDelayInDays)
        .Property("EngineCachingMaximumStorageSpaceInMb", &ResourceCache::EngineCachingMaximumStorageSpaceInMb,
                  &ResourceCache::SetEngineCachingMaximumStorageSpaceInMb)
        .Property("EngineCachingUnusedSpaceInMb", &ResourceCache::EngineCachingUnusedSpaceInMb)
        .Property("EngineCachingUsedSpaceInMb", &ResourceCache::EngineCachingUsedSpaceInMb)
        .Property("EngineCachingSpacePath", &ResourceCache::EngineCachingSpacePath)
        .Method("Dump", &ResourceCache::Dump, script::Defaults(std::optional<std::string>()))
        .Method("DumpWithPattern", &ResourceCache::DumpWithPattern, script::Defaults(std::optional<std::string>()));
}

// The leading dot makes this a link in the Class chain, so it works only inside such an
// expression. The member name serves as the script name too: SELVANE_ROOT(FILE_SYMBOL) becomes
// .StaticField("FILE_SYMBOL", &FileUtils::FILE_SYMBOL). Binding the address means a script's
// assignment reaches the native static itself, and native code sees the new value.
#define SELVANE_ROOT(name) .StaticField(#name, &FileUtils::name)
// Binds a getter in place of an address: SELVANE_CONST(LuaBytesExt) becomes
// .StaticProperty("LuaBytesExt", ...) with a lambda that returns the member. The lambda needs no
// capture, because the member belongs to the class and not to an object.
#define SELVANE_CONST(name) .StaticProperty(#name, [] { return FileUtils::name; })

// Exports the path layout and the file helpers. Path questions go through the Instance object with
// Method, while the directory and file operations are Static and need no object. Both macros are
// undefined right after this function, so they cannot be used further down.
void BindFileUtils(script::LuaState& state) {
    state.ExportEnum<Framework::EngineAssetType>("Framework.EngineAssetType",
                                                 {{"None", Framework::EngineAssetType::None},
                                                  {"SceneObject", Framework::EngineAssetType::SceneObject},
                                                  {"Material", Framework::EngineAssetType::Material},
                                                  {"Texture2D", Framework::EngineAssetType::Texture2D},
                                                  {"TextAsset", Framework::EngineAssetType::TextAsset},
                                                  {"AnimatorController", Framework::EngineAssetType::AnimatorController}});
    // WriteFile passes a string_view built from the std::string, which carries its length, so data
    // with zero bytes in it is not cut short at the first one. It replaces or appends according to
    // `append`, which is false when left out.
    script::Class<FileUtils>(state, "Framework.FileUtils")
        .StaticProperty("Instance", [] { return &FileUtils::Instance(); })
        // The eight roots can be reassigned by the scripts; the constants are read-only.
        SELVANE_ROOT(StreamingAssetsPath) SELVANE_ROOT(FILE_SYMBOL) SELVANE_ROOT(OUTER_FILE_SYMBOL)
        SELVANE_ROOT(PackageResRootPath) SELVANE_ROOT(LocalResRootPath) SELVANE_ROOT(LocalTempResRootPath)
        SELVANE_ROOT(LocalTempResRootPath2) SELVANE_ROOT(RemoteResRootPath)
        SELVANE_CONST(DirectRootPath) SELVANE_CONST(AssetRootInBundle) SELVANE_CONST(LuaBundleRootDir)
        SELVANE_CONST(LuaBytesRootDir) SELVANE_CONST(LuaBytesRootDir_32) SELVANE_CONST(LuaBytesRootDir_64)
        SELVANE_CONST(LuaBytesExt) SELVANE_CONST(ASSET_BUNDLE_EXTENSION) SELVANE_CONST(EXCLUDE_DEPENDENCY_TYPE)
        SELVANE_CONST(Extension_Texture) SELVANE_CONST(Extension_Material) SELVANE_CONST(Extension_SceneObject)
        SELVANE_CONST(Extension_Text) SELVANE_CONST(Extension_Animator) SELVANE_CONST(Extension_SkeletonData)
        SELVANE_CONST(RuntimeScripts_32) SELVANE_CONST(BootstrapScripts_32) SELVANE_CONST(RuntimeScriptsBundle_32)
        SELVANE_CONST(BootstrapScriptsBundle_32) SELVANE_CONST(RuntimeScripts_64) SELVANE_CONST(BootstrapScripts_64)
        SELVANE_CONST(RuntimeScriptsBundle_64) SELVANE_CONST(BootstrapScriptsBundle_64)
        .Method("Init", &FileUtils::Init)
        .Method("SetRemoteResRootPath", &FileUtils::SetRemoteResRootPath)
        .Method("FullPathForFile", &FileUtils::FullPathForFile, script::Defaults(ResourceType::ASSET_BUNDLE))
        .Method("GetAssetNameInBundle", &FileUtils::GetAssetNameInBundle)
        .Method("GetAssetTypeByExtension", [](FileUtils& f, std::string file) { return f.GetAssetTypeByExtension(file); })
        .Method("GetFileExtention", [](FileUtils& f, std::string file) { return f.GetFileExtention(file); })
        .Method("UnifyPath", &FileUtils::UnifyPath)
        .Method("SetLocalNew", &FileUtils::SetLocalNew)
        .Method("IsLocalNew", &FileUtils::IsLocalNew)
        .Static("CheckDirExists", &FileUtils::CheckDirExists)
        .Static("CheckDirExistsForFile", &FileUtils::CheckDirExistsForFile)
        .Static("DeleteDir", &FileUtils::DeleteDir)
        .Static("DeleteDirectory", &FileUtils::DeleteDirectory)
        .Static("DeleteFile", &FileUtils::DeleteFile)
        .Static("GetFileLength", &FileUtils::GetFileLength)
        // Lua strings carry both texts and bytes: one form writes either.
        .Static("WriteFile",
                [](std::string data, std::string path, bool append) { FileUtils::WriteFile(std::string_view(data), path, append); },
                script::Defaults(false))
        .Static("CopyDirectory", &FileUtils::CopyDirectory);
}

#undef SELVANE_ROOT
#undef SELVANE_CONST

// The helpers are static functions, so the script class is a plain group of names without
// instances.
void BindMD5(script::LuaState& state) {
    // Get and Verify take the data as a Lua string and pass it on as a view with its full length,
    // so binary data is hashed as well as text. StringToBitConverter accepts nil for the text and
    // uses an interval of 2 when none is given.
    script::StaticClass(state, "Framework.MD5Hash")
        .Static("Get", [](std::string data) { return MD5Hash::Get(std::string_view(data)); })
        .Static("GetFileMD5_lowercase", &MD5Hash::GetFileMD5_lowercase)
        .Static("GetFileMD5", &MD5Hash::GetFileMD5)
        .Static("Verify", [](std::string data, std::string hash) { return MD5Hash::Verify(std::string_view(data), hash); })
        .Static("StringToBitConverter",
                [](std::optional<std::string> md5, int interval) { return MD5Hash::StringToBitConverter(md5, interval); },
                script::Defaults(2));
}

// Exports the plain data classes first and then the manager whose properties and callbacks hand
// out pointers to them. The objects remain owned by the native side.
void BindVersion(script::LuaState& state) {
    // Version accepts nil, which is passed on to SetVersion as an empty optional. Major, Minor and
    // Revision have no setters here.
    script::Class<BaseVersionData>(state, "Framework.BaseVersionData")
        .Property("Version", [](BaseVersionData& v) { return v.Version(); },
                  [](BaseVersionData& v, std::optional<std::string> text) { v.SetVersion(std::move(text)); })
        .Property("Major", &BaseVersionData::Major)
        .Property("Minor", &BaseVersionData::Minor)
        .Property("Revision", &BaseVersionData::Revision);
    // These are member pointers, so access goes straight to the struct with no check in between.
    // Scripts get such entries from ResponseProjectManifestData.GetAsset, which points at the
    // manifest's own entry and not at a copy.
    script::Class<DownloadFileInfo>(state, "Framework.DownloadFileInfo")
        .Field("path", &DownloadFileInfo::path)
        .Field("md5", &DownloadFileInfo::md5)
        .Field("size", &DownloadFileInfo::size)
        .Field("ver", &DownloadFileInfo::ver);
    script::Class<ResponseVersionManifestData>(state, "Framework.ResponseVersionManifestData")
        .Field("version", &ResponseVersionManifestData::version)
        .Field("zoneId", &ResponseVersionManifestData::zoneId)
        .Field("review", &ResponseVersionManifestData::review)
        .Field("loginUrl", &ResponseVersionManifestData::loginUrl)
        .Field("force", &ResponseVersionManifestData::force);
    // The asset list is not exported as a table. Scripts walk it with assetCount and GetAsset,
    // which avoids converting the whole list when only some entries are wanted.
    script::Class<ResponseProjectManifestData>(state, "Framework.ResponseProjectManifestData")
        .Field("appUrl", &ResponseProjectManifestData::appUrl)
        .Field("packageUrl", &ResponseProjectManifestData::packageUrl)
        .Field("packageUrl_backup", &ResponseProjectManifestData::packageUrl_backup)
        .Field("remoteManifestUrl", &ResponseProjectManifestData::remoteManifestUrl)
        .Field("remoteVersionUrl", &ResponseProjectManifestData::remoteVersionUrl)
        .Field("searchPaths", &ResponseProjectManifestData::searchPaths)
        .Field("version", &ResponseProjectManifestData::version)
        .Field("versionName", &ResponseProjectManifestData::versionName)
        .Property("assetCount", [](ResponseProjectManifestData& m) { return static_cast<int>(m.assets.size()); })
        .Method("GetAsset", [](ResponseProjectManifestData& m, int index) -> DownloadFileInfo* {
            // The index starts at 0, unlike the usual Lua count from 1. With three assets, 0, 1
            // and 2 are accepted, while -1 and 3 throw; with no assets every index throws. The
            // negative test is needed because the cast to size_t below would turn -1 into a huge
            // number.
            if (index < 0 || index >= static_cast<int>(m.assets.size()))
                throw std::out_of_range("ResponseProjectManifestData.GetAsset: index " + std::to_string(index));
            // The result points into the vector, so it holds only as long as the manifest exists
            // and its list is not rebuilt or resized. Scripts should fetch the entry again after
            // the manifest has been reloaded.
            return &m.assets[static_cast<size_t>(index)];
        });

    using FailFn = std::function<void(std::string)>;
    using ManifestFn = std::function<void(ResponseVersionManifestData*)>;
    // The manager returns const pointers for the version codes and the manifest, while the
    // exported classes work with non-const ones, hence the casts. A cast changes neither ownership
    // nor a null value.
    script::Class<VersionMgr>(state, "Framework.VersionMgr")
        .StaticProperty("Instance", [] { return &VersionMgr::Instance(); })
        .Property("localVersion", &VersionMgr::localVersion)
        .Property("localVersionName", &VersionMgr::localVersionName)
        .Property("remoteVerCode", [](VersionMgr& m) { return const_cast<BaseVersionData*>(m.remoteVerCode()); })
        .Property("localCacheVerCode", [](VersionMgr& m) { return const_cast<BaseVersionData*>(m.localCacheVerCode()); })
        .Property("projectManifestInfo", [](VersionMgr& m) {
            return const_cast<ResponseProjectManifestData*>(m.projectManifestInfo());
        })
        .Property("IsClientNew", &VersionMgr::IsClientNew)
        .Property("IsPackageNew", &VersionMgr::IsPackageNew)
        .Property("IsNeedHotUpdate", &VersionMgr::IsNeedHotUpdate)
        .Property("IsUpdateBootstrapScripts", &VersionMgr::IsUpdateBootstrapScripts, &VersionMgr::SetIsUpdateBootstrapScripts)
        .Property("IsReloadLuaClient", &VersionMgr::IsReloadLuaClient, &VersionMgr::SetIsReloadLuaClient)
        .Method("LoadLocalVersionCode", &VersionMgr::LoadLocalVersionCode)
        .Method("LoadLocalCacheVersionData", &VersionMgr::LoadLocalCacheVersionData)
        .Method("SaveLocalCacheVersionData", &VersionMgr::SaveLocalCacheVersionData)
        .Method("IsLocalCacheFile", [](VersionMgr& m, std::string file) { return m.IsLocalCacheFile(file); })
        .Method("UpdateLocalCacheData", [](VersionMgr& m, std::string file) { m.UpdateLocalCacheData(file); })
        .Method("UpdateLocalVersionData", &VersionMgr::UpdateLocalVersionData)
        .Method("DeleteAllLocal", &VersionMgr::DeleteAllLocal)
        // The manifest fetches run on the main-thread runner, as their native callers start them.
        .Method("LoadRemoteVersionCode", [](VersionMgr& m, std::string url, FailFn onFail, ManifestFn onDone) {
            // The two script callbacks are copied into wrapper lambdas, since the fetch may finish
            // after this binding has returned. Each wrapper tests its callback first, so a script
            // may pass nil for either one.
            Runner().StartTask(m.LoadRemoteVersionCode(
                url, [onFail](const std::string& e) { if (onFail) onFail(e); },
                [onDone](const ResponseVersionManifestData& d) {
                    // The native callback gets a const reference and the script one takes a plain
                    // pointer, so the address is passed on. The code here makes no copy, so a
                    // script should take what it needs from the manifest during the callback.
                    if (onDone) onDone(const_cast<ResponseVersionManifestData*>(&d));
                }));
        })
        .Method("RequestRemoteVersionCode", [](VersionMgr& m, std::string url, FailFn onFail, ManifestFn onDone) {
            // Uses the same wrappers as LoadRemoteVersionCode and differs only in the manager's
            // task that it starts. A change to how callbacks are adapted belongs in both.
            Runner().StartTask(m.RequestRemoteVersionCode(
                url, [onFail](const std::string& e) { if (onFail) onFail(e); },
                [onDone](const ResponseVersionManifestData& d) {
                    if (onDone) onDone(const_cast<ResponseVersionManifestData*>(&d));
                }));
        })
        .Method("RequestVersionUpdateInfo", [](VersionMgr& m, std::string url, FailFn onFail, std::function<void()> onDone) {
            // Here the success callback has no argument: it only signals that the request is done.
            // The failure callback still receives the error text.
            Runner().StartTask(m.RequestVersionUpdateInfo(
                url, [onFail](const std::string& e) { if (onFail) onFail(e); },
                [onDone] { if (onDone) onDone(); }));
        });
}

// Gathers the subsystem's exports behind one function. A new Bind function has to be called from
// here, because only this one is handed to the registration below.
void BindResources(script::LuaState& state) {
    BindResourceTypes(state);
    BindResource(state);
    BindResourceCache(state);
    BindFileUtils(state);
    BindMD5(state);
    BindVersion(state);
}

// A namespace-scope object, so its constructor runs during static initialisation and passes on the
// name "resources" with the address of BindResources. Nothing else in this file calls that
// function, so without this object none of the exports above would be registered.
script::BindRegistration resourcesBindings("resources", &BindResources);

}  // namespace

