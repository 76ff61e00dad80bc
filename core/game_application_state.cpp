/*
 * Forwards the engine's pause, resume and quit callbacks to a single script listener through
 * Notify, which does nothing while no listener is set. Awake publishes the component as the shared
 * instance, and quit or destruction withdraws it.
 */
#include "core/game_application_state.h"

#include "core/clogger.h"

namespace Framework {

SELVANE_REGISTER(GameApplicationState);

void GameApplicationState::Awake() { instance_ = engine::Ref<GameApplicationState>(this); }

void GameApplicationState::AddStateListener(script::LuaFunction luaHandler, script::LuaTable luaTarget) {
    _stateLuaHandler = std::move(luaHandler);
    _stateLuaHandlerTarget = std::move(luaTarget);
}

void GameApplicationState::RemoveStateListener() {
    _stateLuaHandler.Reset();
    _stateLuaHandlerTarget.Reset();
}

void GameApplicationState::Notify(int state) {
    if (!_stateLuaHandler) return;
    try {
        // The table goes first even when there is none: the scripts read (self, state) positionally.
        _stateLuaHandler.Call(_stateLuaHandlerTarget, state);
    } catch (const script::ScriptError& e) {
        // A script error ends here, so OnApplicationQuit still goes on to clear instance_.
        CLogger::LogError("GameApplicationState: the state listener failed for state " + std::to_string(state) +
                          ": " + e.ToString());
    }
}

void GameApplicationState::OnApplicationPause(bool paused) { Notify(paused ? STATE_PAUSE : STATE_RESUME); }

void GameApplicationState::OnApplicationQuit() {
    Notify(STATE_QUIT);
    // Clears the reference only while it is this object's, since a later Awake may have replaced
    // it.
    if (instance_.get() == this) instance_ = nullptr;
}

void GameApplicationState::OnDestroy() {
    if (instance_.get() == this) instance_ = nullptr;
}

}  // namespace Framework
