// The scripts' per-frame work and resumable tasks.
//
// LuaLooper is a component the host adds next to itself and hands the state:
//   auto* looper = hostObject->AddComponent<script::LuaLooper>();
//   looper->SetState(&state);
// Every frame it first frees references dropped on other threads (LuaState::ReleasePending), then calls
// the scripts' subscribers:
//   Looper.Update:Add(fn[, self])        fn([self,] deltaTime, unscaledDeltaTime) every Update
//   Looper.LatePhase:Add(fn[, self])     the same in the late phase
//   Looper.FixedStep:Add(fn[, self])     fn([self,] fixedDeltaTime) on every fixed step
//   Looper.Update:Remove(fn[, self])
// A subscriber added or removed during a phase takes effect from the next one; a failing subscriber is
// logged through the state's log and the others still run.
//
// Script tasks are Lua coroutines resumed by the engine on a runner component:
//   script::RegisterTaskHelpers(state, hostComponent);
//   -- in Lua:
//   local co = Task.Start(function(a)  -- runs at once up to its first wait
//       Task.WaitSeconds(0.5)           -- game time
//       Task.WaitFrames(2)
//       Task.WaitFixedStep()
//       Task.WaitFrameEnd()
//       Task.Yield()                    -- next frame
//   end, 1)
//   Task.Stop(co)
// A task ends when its function returns, fails (logged), is stopped, or its runner is destroyed.
#pragma once

#include <memory>

#include "engine/scene_object.h"
#include "script/lua_ref.h"
#include "script/lua_state.h"

namespace script {

class LuaLooper : public engine::Behaviour {
    SELVANE_OBJECT(LuaLooper, engine::Behaviour, "Selvane.LuaLooper")

public:
    // Binds the looper to a state (null unbinds). The looper keeps no pointer to the LuaState itself,
    // so a state disposed first only silences it.
    void SetState(LuaState* state);

protected:
    void Update() override;
    void LatePhase() override;
    void FixedStep() override;
    void OnDestroy() override;

private:
    void Dispatch(const LuaFunction& phase, bool fixed);

    std::shared_ptr<detail::StateCore> core_;
    LuaFunction update_;
    LuaFunction latePhase_;
    LuaFunction fixedStep_;
};

// Installs the global Task table in `state`, with `runner` hosting the tasks.
void RegisterTaskHelpers(LuaState& state, engine::Component* runner);

}  // namespace script
