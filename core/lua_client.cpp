/*
 * Builds the client's script state, starts the scripts in it and takes it all down again in a
 * fixed order. Init creates the state and then adds logging, file lookup, libraries and class
 * bindings, so that the start script finds them ready. luaState_ is the shared centre: while it is
 * empty no scripts run, and the quit notice, the teardown and GetMainState all test it. Quit and
 * destruction both lead to Destroy, which gives the scripts their last call while the state is
 * still reachable, then cuts its holders loose and disposes it.
 */
#include "core/lua_client.h"

#include <cstdio>
#include <stdexcept>

#include "core/clogger.h"
#include "core/crash_report_bridge.h"
#include "core/game_application_state.h"
#include "core/game_lang_setter.h"
#include "core/lua_file_locator.h"
#include "core/memory_warning.h"
#include "core/native_mgr.h"
#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "script/class.h"

extern "C" {
int luaopen_pb(lua_State* L);
int luaopen_protobuf_c(lua_State* L);
int luaopen_struct(lua_State* L);
int luaopen_lpeg(lua_State* L);
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
}

namespace Framework {

SELVANE_REGISTER(LuaClient);

namespace {

// "nprintError": the scripts' error printer. Joins its arguments with four spaces, writes the text as
// an error and hands it to the crash-report service; the run goes on.
int PrintError(lua_State* L) {
    const int n = lua_gettop(L);
    std::string text;
    for (int i = 1; i <= n; ++i) {
        if (i > 1) text += "    ";
        switch (lua_type(L, i)) {
            case LUA_TNIL: text += "nil"; break;
            case LUA_TBOOLEAN: text += lua_toboolean(L, i) ? "true" : "false"; break;
            case LUA_TNUMBER:
            case LUA_TSTRING: {
                size_t len = 0;
                lua_pushvalue(L, i);  // lua_tolstring converts numbers in place: work on a copy
                const char* s = lua_tolstring(L, -1, &len);
                // The length is passed along because a Lua string may hold zero bytes, at which a
                // plain C-string append would stop.
                text.append(s, len);
                lua_pop(L, 1);
                break;
            }
            default: {
                // Tables, functions and other objects are shown by type name and address, for
                // example a table at 1A2B as "table:0x1A2B". No __tostring is called, so
                // formatting an argument runs no script code.
                const void* p = lua_topointer(L, i);
                if (!p) {
                    text += "nil";
                } else {
                    char buf[32];
                    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
                    text += std::string(luaL_typename(L, i)) + ":0x" + buf;
                }
            }
        }
    }
    if (script::LuaState* state = script::LuaState::From(L)) state->Log(script::LogLevel::Error, text);
    else CLogger::LogError(text);
    CrashReportBridge::ReportLuaError(std::string_view(text));
    return 0;
}

}  // namespace

LuaClient::LuaClient() = default;
LuaClient::~LuaClient() = default;

script::LuaState& LuaClient::GetMainState() {
    LuaClient* host = Instance();
    if (!host || !host->luaState_ || host->luaState_->IsDisposed())
        throw std::logic_error("LuaClient::GetMainState: no script host is running");
    return *host->luaState_;
}

// A later host's Awake takes the place of an earlier one, which is why Destroy clears instance_
// only when it still points to the host being destroyed.
void LuaClient::Awake() { instance_ = engine::Ref<LuaClient>(this); }

std::vector<script::LuaState::NativeLibrary> LuaClient::NativeLibraries() {
    return {{"pb", &luaopen_pb}, {"protobuf.c", &luaopen_protobuf_c}, {"struct", &luaopen_struct},
            {"lpeg", &luaopen_lpeg}, {"cjson", &luaopen_cjson}, {"cjson.safe", &luaopen_cjson_safe}};
}

void LuaClient::Init(const std::vector<std::string>& searchFolders, const std::string& startFile,
                     const std::string& languageDir) {
    luaState_ = std::make_unique<script::LuaState>();
    // Hooks run before the log handler, the locator and the libraries are in place, so a hook can
    // count on nothing but the bare state.
    for (const auto& hook : StateStartHooks()) hook(*luaState_);
    luaState_->SetLogHandler([](script::LogLevel level, const std::string& text) {
        switch (level) {
            case script::LogLevel::Info: CLogger::Log(text); break;
            case script::LogLevel::Warning: CLogger::LogWarn(text); break;
            case script::LogLevel::Error: CLogger::LogError(text); break;
        }
    });
    // Every script, the start script and every require, is read through the installed locator.
    luaState_->SetFileLocator(LuaFileUtils::InstancePtr());
    for (const std::string& folder : searchFolders) luaState_->AddSearchPath(folder);
    startMainLuaFilePath_ = startFile;
    InitLoader(languageDir);
    OpenLibs();
    {
        lua_State* L = luaState_->L();
        lua_pushcfunction(L, &PrintError);
        lua_setglobal(L, "nprintError");
    }
    Bind();
    LoadLuaFiles();
    // Connected after the scripts have started: a scene load signalled while the start script runs
    // is not forwarded, and a start script that throws leaves no connection behind. The lambda
    // tests its Ref because the host may be gone when the signal fires.
    sceneLoadedId_ = engine::SceneManager::sceneLoaded().Connect(
        [ref = engine::Ref<LuaClient>(this)](engine::Scene&, int buildIndex) {
            if (LuaClient* self = ref.get()) self->OnLevelLoaded(buildIndex);
        });
}

void LuaClient::InitLoader(const std::string& languageDir) {
    LuaFileUtils::Instance()->SetCurLanguageDir(languageDir);
}

void LuaClient::OpenLibs() {
    for (const auto& lib : NativeLibraries()) {
        if (!lib.entry) {
            CLogger::LogWarn("LuaClient: the native library entry for \"" + lib.name + "\" is not linked");
            continue;
        }
        luaState_->OpenLibrary(lib.name, lib.entry, script::LibraryMode::Loaded);
    }
}

void LuaClient::Bind() {
    script::BindAll(*luaState_);
    script::RegisterTaskHelpers(*luaState_, this);
}

void LuaClient::LoadLuaFiles() { OnLoadFinished(); }

void LuaClient::OnLoadFinished() {
    StartLooper();
    StartMain();
}

void LuaClient::StartLooper() {
    engine::SceneObject* object = sceneObject();
    if (!object) return;
    auto* looper = object->AddComponent<script::LuaLooper>();
    // The looper gets a plain pointer while luaState_ keeps the ownership, so Destroy has to clear
    // it before the state is freed.
    looper->SetState(luaState_.get());
    loop_ = engine::Ref<script::LuaLooper>(looper);
}

void LuaClient::StartMain() {
    luaState_->DoFile(startMainLuaFilePath_);
    // Looked up only after the start script has run, because that script is what can define the
    // global. With an empty result OnLevelLoaded does nothing.
    levelLoaded_ = luaState_->GetFunction("OnLevelWasLoaded");
}

void LuaClient::OnLevelLoaded(int level) {
    if (levelLoaded_) {
        try {
            levelLoaded_.Call(level);
        } catch (const script::ScriptError& e) {
            CLogger::LogError("LuaClient: OnLevelWasLoaded failed: " + e.ToString());
        }
    }
}

void LuaClient::CallQuitNotice() {
    if (quitNoticeSent_ || !luaState_ || luaState_->IsDisposed()) return;
    // Marked before the call: a quit handler that leads back here, for instance through Destroy,
    // finds the flag set and is not called twice.
    quitNoticeSent_ = true;
    script::LuaFunction quit = luaState_->GetFunction("OnApplicationQuit", false);
    if (!quit) return;
    try {
        quit.Call();
    } catch (const script::ScriptError& e) {
        CLogger::LogError("LuaClient: OnApplicationQuit failed: " + e.ToString());
    }
}

std::vector<std::function<void()>>& LuaClient::ListenerCleanups() {
    // Built on first use, so a registration made during the static initialisation of another
    // source file already finds a live list.
    static std::vector<std::function<void()>> cleanups;
    return cleanups;
}

void LuaClient::ClearStartupListeners() {
    // The managers on the start-up object outlive the host: their script listeners belong to the state
    // going away and would only be refused from here on.
    if (GameApplicationState* appState = GameApplicationState::Instance()) appState->RemoveStateListener();
    MemoryWarning::RemoveListener();
    if (NativeMgr* native = NativeMgr::Instance()) native->SetCallback({}, {});
    if (GameLangSetter* lang = GameLangSetter::Existing()) lang->ClearCallBacks();
    // Registered clean-ups run in the order they were added and stay in the list for the next
    // host's teardown.
    for (const auto& cleanup : ListenerCleanups()) cleanup();
}

void LuaClient::AddListenerCleanup(std::function<void()> cleanup) { ListenerCleanups().push_back(std::move(cleanup)); }

std::vector<std::function<void(script::LuaState&)>>& LuaClient::StateStartHooks() {
    static std::vector<std::function<void(script::LuaState&)>> hooks;
    return hooks;
}

void LuaClient::AddStateStartHook(std::function<void(script::LuaState&)> hook) {
    StateStartHooks().push_back(std::move(hook));
}

void LuaClient::Destroy() {
    if (!luaState_) return;
    if (sceneLoadedId_ != 0) {
        engine::SceneManager::sceneLoaded().Disconnect(sceneLoadedId_);
        sceneLoadedId_ = 0;
    }
    CallQuitNotice();
    // From the move on the host counts as stopped: luaState() gives null, GetMainState throws and
    // a nested Destroy returns at once. The local pointer keeps the state alive until the
    // references and listeners into it are dropped.
    std::unique_ptr<script::LuaState> state = std::move(luaState_);
    levelLoaded_.Reset();
    ClearStartupListeners();
    if (script::LuaLooper* looper = loop_.get()) {
        looper->SetState(nullptr);
        engine::Object::Destroy(looper);
    }
    loop_ = nullptr;
    state->Dispose();
    if (instance_.get() == this) instance_ = nullptr;
}

engine::Task LuaClient::DisposeAtEndOfFrame() {
    co_await engine::WaitFrameEnd();
    Destroy();
}

void LuaClient::OnApplicationQuit() {
    CallQuitNotice();
    // Other components' quit notices of this same quit may still call their scripts: the state goes at
    // the end of the frame, or when the host is destroyed if that comes first.
    if (luaState_ && engine::Engine::InFrame()) StartTask(DisposeAtEndOfFrame());
}

void LuaClient::OnDestroy() { Destroy(); }

}  // namespace Framework
