#pragma once
// Tells the scripts about pause (1), resume (4) and quit (2) through one state listener. The listener
// always receives its table first (nil when none was given), then the state code.

#include "engine/scene_object.h"
#include "script/lua_ref.h"

namespace Framework {

class GameApplicationState : public engine::Behaviour {
    SELVANE_OBJECT(GameApplicationState, engine::Behaviour, "Framework.GameApplicationState")

public:
    static constexpr int STATE_PAUSE = 1;
    static constexpr int STATE_QUIT = 2;
    static constexpr int STATE_RESUME = 4;

    static GameApplicationState* Instance() { return instance_.get(); }

    void AddStateListener(script::LuaFunction luaHandler, script::LuaTable luaTarget);
    void RemoveStateListener();
    bool HasStateListener() const { return static_cast<bool>(_stateLuaHandler); }

protected:
    void Awake() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;
    void OnDestroy() override;

private:
    void Notify(int state);

    static inline engine::Ref<GameApplicationState> instance_;
    script::LuaFunction _stateLuaHandler;
    script::LuaTable _stateLuaHandlerTarget;
};

}  // namespace Framework
