#pragma once
// The script host: the one script state of the client, on the start-up object. Init opens the native
// script libraries, binds the exported classes, starts the per-frame looper and runs the start script,
// whose top-level code starts the game. After every scene load the global "OnLevelWasLoaded" is called
// with the scene's build index; when the host goes (quit, reload) the global "OnApplicationQuit" runs
// and the state is disposed.
//
//   auto* host = startObject->AddComponent<Framework::LuaClient>();
//   host->Init({"/data/Scripts/Lua"}, "bootstrap/starter_lua.lua", "zh");
//
// At quit the state stays open until the end of the frame, so that every other component's quit
// notice may still call its scripts; a call into a disposed state is refused and logged by the caller.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene_object.h"
#include "engine/signal.h"
#include "script/looper.h"
#include "script/lua_state.h"

namespace Framework {

class LuaClient : public engine::Behaviour {
    SELVANE_OBJECT(LuaClient, engine::Behaviour, "Framework.LuaClient")

public:
    LuaClient();
    ~LuaClient() override;

    static LuaClient* Instance() { return instance_.get(); }
    // The running host's state; throws std::logic_error when there is no host or no state.
    static script::LuaState& GetMainState();

    bool openLuaSocket = false;
    bool beZbStart = false;

    // Runs the whole start of the script state; a failing start script throws script::ScriptError.
    void Init(const std::vector<std::string>& searchFolders, const std::string& startFile,
              const std::string& languageDir);
    // Calls "OnApplicationQuit" (once) and disposes the state; does nothing once the state is gone.
    void Destroy();

    script::LuaState* luaState() const { return luaState_.get(); }
    const std::string& startMainLuaFilePath() const { return startMainLuaFilePath_; }
    bool HasLevelLoadedHandler() const { return static_cast<bool>(levelLoaded_); }

    // The scene-loaded notice: "OnLevelWasLoaded"(level).
    void OnLevelLoaded(int level);

    // The libraries the host opens, in order; a null entry is warned about and skipped.
    static std::vector<script::LuaState::NativeLibrary> NativeLibraries();

    // Adds work to every later host destroy, run with the other managers' listener clean-up: the
    // managers of the subsystems above this one (the start-up layer adds the socket manager's) drop
    // the script listeners they hold, which belong to the state going away.
    static void AddListenerCleanup(std::function<void()> cleanup);
    // Adds work run on every new script state right after its creation, before any script runs in it
    // (the executable makes the state's scripts interruptible by its stop signal). Undone, if needed,
    // by a listener clean-up, which runs before the state is disposed.
    static void AddStateStartHook(std::function<void(script::LuaState&)> hook);

protected:
    void Awake() override;
    void OnApplicationQuit() override;
    void OnDestroy() override;

    virtual void InitLoader(const std::string& languageDir);
    virtual void OpenLibs();
    virtual void Bind();
    virtual void LoadLuaFiles();
    virtual void StartMain();
    virtual void OnLoadFinished();

private:
    void StartLooper();
    void CallQuitNotice();
    void ClearStartupListeners();
    static std::vector<std::function<void()>>& ListenerCleanups();
    static std::vector<std::function<void(script::LuaState&)>>& StateStartHooks();
    engine::Task DisposeAtEndOfFrame();

    static inline engine::Ref<LuaClient> instance_;
    std::unique_ptr<script::LuaState> luaState_;
    engine::Ref<script::LuaLooper> loop_;
    script::LuaFunction levelLoaded_;
    std::string startMainLuaFilePath_;
    engine::ConnectionId sceneLoadedId_ = 0;
    bool quitNoticeSent_ = false;
};

}  // namespace Framework
