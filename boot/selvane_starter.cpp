#include "boot/selvane_starter.h"

#include <exception>

#include "core/clogger.h"
#include "core/game_application_state.h"
#include "core/game_const_parser.h"
#include "core/game_device.h"
#include "core/lua_client.h"
#include "boot/lua_res_loader.h"
#include "core/main_thread_runner.h"
#include "core/native_mgr.h"
#include "core/os_def.h"
#include "core/scene_object_util.h"
#include "engine/application.h"
#include "media/media_managers.h"
#include "net/socket_mgr.h"
#include "resources/file_utils.h"
#include "resources/http_connnection.h"
#include "resources/resource_cache.h"
#include "resources/unzip_thread.h"
#include "resources/version_mgr.h"

#ifndef SELVANE_DEV_SCRIPT_FILES
#define SELVANE_DEV_SCRIPT_FILES 0
#endif

namespace Framework {

SELVANE_REGISTER(SelvaneStarter);

namespace {

const char* ModeName(ResourceLoadMode mode) {
    switch (mode) {
        case ResourceLoadMode::Direct: return "Direct";
        case ResourceLoadMode::AssetBundle: return "AssetBundle";
        case ResourceLoadMode::RemoteAssetBundle: return "RemoteAssetBundle";
    }
    return "AssetBundle";
}

const char* BoolText(bool b) { return b ? "True" : "False"; }

std::string LastSegment(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void InstallBundleSink() {
    ResourceCache::LuaBundleSink = [](const std::string& name, const std::shared_ptr<engine::AssetBundle>& bundle) {
        LuaFileUtils::Instance()->AddSearchBundle(name, bundle);
    };
}

LuaResLoader* CurrentLoader() { return dynamic_cast<LuaResLoader*>(LuaFileUtils::Installed()); }

}  // namespace

bool SelvaneStarter::AllowsScriptFiles() { return SELVANE_DEV_SCRIPT_FILES != 0; }

void SelvaneStarter::Fail(const std::string& step, const std::string& detail) {
    // The latest failure is the one that holds the start-up now.
    failure_ = step;
    failureCause_ = detail.substr(0, detail.find('\n'));
    CLogger::LogError("SelvaneStarter start-up failed at " + step + (detail.empty() ? "" : ": " + detail));
}

void SelvaneStarter::Start() {
    step_ = "framework set-up";
    CLogger::ForceLog("SelvaneStarter Start", "#00ff00");
    try {
        SetUp();
    } catch (const std::exception& e) {
        Fail("framework set-up", e.what());
    }
}

void SelvaneStarter::SetUp() {
    OSDef::SeedFromPlatform();
    engine::Screen::SetSleepTimeout(engine::SleepTimeout::NeverSleep);
    engine::Application::SetTargetFrameRate(TargetFrameRate);
    FileUtils::Instance().Init();
    CLogger::Init();

    engine::SceneObject* go = sceneObject();
    SceneObjectUtil::AddComponentOnce<GameDevice>(go);
    SceneObjectUtil::AddComponentOnce<GameApplicationState>(go);
    SceneObjectUtil::AddComponentOnce<SnapshotTaker>(go);
    SceneObjectUtil::AddComponentOnce<AudioMgr>(go);
    SceneObjectUtil::AddComponentOnce<OuterAudioMgr>(go);
    SceneObjectUtil::AddComponentOnce<HttpConnnection>(go);
    SceneObjectUtil::AddComponentOnce<MainThreadRunner>(go);
    SceneObjectUtil::AddComponentOnce<SocketMgr>(go);
    SceneObjectUtil::AddComponentOnce<NativeMgr>(go);

    std::shared_ptr<LuaResLoader> loader = LuaResLoader::Create();
    InstallBundleSink();
    ResourceCache& cache = ResourceCache::Instance();

    const std::optional<std::string> modeText = engine::BuiltinAssets::LoadText(ResourceLoadModeParser::kBuiltinTextName);
    if (!modeText) {
        // Without the text the package is a plain release: bundles only, no script files.
        cache.Init(go, ResourceLoadMode::AssetBundle, false);
        cache.SetIsLuaBundle(true);
        loader->beZip = true;
    } else {
        ResourceLoadModeParser parser;
        parser.Parse(modeText);
        const bool editor = engine::Application::isEditor();
        ResourceLoadMode mode = static_cast<ResourceLoadMode>(parser.resLoadMode());
        if (!editor && mode == ResourceLoadMode::Direct) mode = ResourceLoadMode::AssetBundle;
        cache.Init(go, mode, false);
        const bool bundles = !editor || (mode != ResourceLoadMode::Direct && parser.isLuaBundle());
        cache.SetIsLuaBundle(bundles);
        loader->beZip = bundles;
        loader->beUseOutText = GameConstParser::Instance().gameLuaFromText() && !editor && AllowsScriptFiles();
        CLogger::ForceLog("SelvaneStarter Start", "#00ff00");
    }

    CLogger::ForceLog(std::string("ResourceCache.Instance.resLoadMode=") + ModeName(cache.resLoadMode()), "#ffffff");
    CLogger::ForceLog(std::string("ResourceCache.Instance.isLuaBundle=") + BoolText(cache.isLuaBundle()), "#ffffff");

    if (cache.resLoadMode() == ResourceLoadMode::AssetBundle) {
        VersionMgr& versions = VersionMgr::Instance();
        // A patch set cut short while it was applied leaves old and new files mixed: drop the hot-updated
        // files before the version state reads them, so the check fetches and applies the set again.
        UnzipThread::RecoverInterruptedApply();
        versions.LoadLocalVersionCode();
        versions.LoadLocalCacheVersionData();
    }
    LoadLuaClient(cache.isLuaBundle());
}

void SelvaneStarter::LoadLuaClient(bool isLuaBundle) {
    ResourceCache& cache = ResourceCache::Instance();
    cache.SetIsLuaBundle(isLuaBundle);
    LuaFileUtils::Instance()->beZip = isLuaBundle;
    InstallBundleSink();
    if (!isLuaBundle) {
        StartLua();
        return;
    }
    const bool pair32 = OSDef::RunOS() == OSDef::Android && !OSDef::is64Cpu();
    const std::string& runtime = pair32 ? FileUtils::RuntimeScripts_32 : FileUtils::RuntimeScripts_64;
    const std::string& bootstrap = pair32 ? FileUtils::BootstrapScripts_32 : FileUtils::BootstrapScripts_64;
    if (!reloading_) step_ = "loading the script bundles " + runtime + " and " + bootstrap;
    cache.GetResource(runtime, ResourceCache::CompleteHandler(this, &SelvaneStarter::OnRuntimeBundleLoaded),
                      ResourceType::ASSET_BUNDLE, false);
    cache.GetResource(bootstrap, ResourceCache::CompleteHandler(this, &SelvaneStarter::OnBootstrapBundleLoaded),
                      ResourceType::ASSET_BUNDLE, false);
}

bool SelvaneStarter::TakeBundle(ResourcePtr& field, const ResourcePtr& res, const char* handlerName) {
    CLogger::ForceLog(std::string("SelvaneStarter ") + handlerName + ":resPath=" + (res ? res->ResPath() : "") +
                          ",isSuccess=" + BoolText(res && res->IsSuccess()),
                      "#ffffff");
    if (!res || !res->IsSuccess()) {
        reloading_ = false;  // the start-up goes no further: a later reload may try again
        Fail("loading the script bundle " + (res ? res->ResPath() : std::string("?")), res ? res->ErrorText() : "");
        return false;
    }
    if (field == res) return true;  // the same completion twice: it is held once
    if (field) field->Release();
    field = res;
    field->Retain();
    if (LuaFileUtils* locator = LuaFileUtils::Installed()) locator->AddSearchBundle(LastSegment(res->ResPath()), res->assetBundle());
    return true;
}

void SelvaneStarter::OnRuntimeBundleLoaded(ResourcePtr res) {
    if (!TakeBundle(_runtimeRes, res, "OnRuntimeBundleLoaded")) return;
    if (_runtimeRes && _bootstrapRes && !LuaClient::Instance()) StartLua();
}

void SelvaneStarter::OnBootstrapBundleLoaded(ResourcePtr res) {
    if (!TakeBundle(_bootstrapRes, res, "OnBootstrapBundleLoaded")) return;
    if (_runtimeRes && _bootstrapRes && !LuaClient::Instance()) StartLua();
}

void SelvaneStarter::StartLua() {
    CLogger::ForceLog("SelvaneStarter StartLua", "#ffffff");
    // A reload lasts until here: before it a second one would dispose the locator the new host is
    // about to read its scripts from. From here on (the start script included) a request is honoured.
    reloading_ = false;
    step_ = "StartLua";
    try {
        std::vector<std::string> folders;
        LuaResLoader* loader = CurrentLoader();
        if (loader && loader->beUseOutText) folders.push_back(FileUtils::LocalResRootPath + "Scripts/Lua");
        if (!ResourceCache::Instance().isLuaBundle()) {
            folders.push_back(LuaConst::GetFullPath(LuaConst::bindingLuaDir));
            folders.push_back(LuaConst::GetFullPath(LuaConst::frameworkLuaDir));
            folders.push_back(LuaConst::GetFullPath(LuaConst::luaDir));
        }
        auto* host = sceneObject()->AddComponent<LuaClient>();
        const std::string language = Kirn::CSGameUtils::GetLanguageIsAll() ? "all" : Kirn::CSGameUtils::GetCurLanguage();
        host->Init(folders, StartLuaFile, language);
    } catch (const script::ScriptError& e) {
        Fail("StartLua", e.ToString());
        return;
    } catch (const std::exception& e) {
        Fail("StartLua", e.what());
        return;
    }
    // The scripts run: whatever failed before (a start script that failed and asked for the reload
    // that led here) no longer holds. A reload the start script asked for is still to come.
    failure_.clear();
    failureCause_.clear();
    started_ = true;
    step_ = reloading_ ? "reloading the script host" : "";
}

void SelvaneStarter::ReloadLuaClient() {
    if (reloading_) {
        CLogger::ForceLog("SelvaneStarter ReloadLuaClient: a reload is already running; this request is ignored", "#ffffff");
        return;
    }
    reloading_ = true;
    step_ = "reloading the script host";
    StartTask(HandleReloadLuaClient());
}

engine::Task SelvaneStarter::HandleReloadLuaClient() {
    // Once the bundles are requested the reload is ended by StartLua or by a failed bundle, not here;
    // a task that stops or throws before that point ends it at once.
    struct Unfinished {
        bool& flag;
        bool handedOver = false;
        ~Unfinished() {
            if (!handedOver) flag = false;
        }
    } unfinished{reloading_};
    const bool isLuaBundle = ResourceCache::Instance().isLuaBundle();
    if (LuaClient* host = LuaClient::Instance()) engine::Object::Destroy(host);
    // The host goes with the pending destroys, after the end-of-frame step: the second frame end is the
    // first one after it is gone.
    co_await engine::WaitFrameEnd();
    co_await engine::WaitFrameEnd();
    if (_runtimeRes) _runtimeRes->Release();
    if (_bootstrapRes) _bootstrapRes->Release();
    _runtimeRes.reset();
    _bootstrapRes.reset();
    if (LuaFileUtils* locator = LuaFileUtils::Installed()) locator->Dispose();
    ResourceCache::Instance().DestroyUnusedResources();
    LuaResLoader::Create();  // script files are off after a reload: the bundles alone
    LoadLuaClient(isLuaBundle);
    unfinished.handedOver = true;
}

}  // namespace Framework
