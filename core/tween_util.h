#pragma once
// Script callbacks on the tweens and tween sequences of the value-tween facility (engine/tween/tween.h).
//
//   TweenUtil::OnComplete(tween, fn, self, param);   // fn(self, param) when the tween completes
//   TweenUtil::OnComplete(tween, fn);                // fn(nil)
//   TweenUtil::InsertCallback(sequence, 0.5f, fn);   // fn(nil) when the sequence reaches 0.5 s
//
// Every member returns the tween or sequence it was given, so that calls chain. A missing script function
// attaches nothing (an earlier callback of that kind stays); so does a tween that has ended, since it
// calls nothing any more. The On members set the tween's one callback of that kind, replacing the one
// before; the sequence members add to its timeline (a sequence that has begun refuses them with
// std::logic_error). Each callback is a record holding the function, the optional self table and the
// optional parameter; the tween holds the record until it ends, which keeps the function and the table
// alive as long. A script error inside a callback is logged by the facility with its traceback, and the
// tween goes on. Main thread only.

#include <memory>

#include "engine/tween/tween.h"
#include "script/lua_ref.h"

namespace Framework {

// One attached callback. Called as luaHandler(luaTarget, param) with a self table, else
// luaHandler(param); `param` is always passed, nil when none was given. The waypoint form passes the
// waypoint index before `param`.
struct TweenCallbackRecord {
    script::LuaFunction luaHandler;
    script::LuaTable luaTarget;
    script::LuaRef param;

    void Call() const;
    void Call(int waypointIndex) const;
};

class TweenUtil {
public:
    using TweenPtr = std::shared_ptr<engine::Tween>;
    using SequencePtr = std::shared_ptr<engine::TweenSequence>;

    static TweenPtr OnComplete(TweenPtr tween, script::LuaFunction luaHandler, script::LuaTable luaTarget = {},
                               script::LuaRef param = {});
    static TweenPtr OnKill(TweenPtr tween, script::LuaFunction luaHandler, script::LuaTable luaTarget = {},
                           script::LuaRef param = {});
    static TweenPtr OnPause(TweenPtr tween, script::LuaFunction luaHandler, script::LuaTable luaTarget = {},
                            script::LuaRef param = {});
    static TweenPtr OnPlay(TweenPtr tween, script::LuaFunction luaHandler, script::LuaTable luaTarget = {},
                           script::LuaRef param = {});
    static TweenPtr OnRewind(TweenPtr tween, script::LuaFunction luaHandler, script::LuaTable luaTarget = {},
                             script::LuaRef param = {});
    static TweenPtr OnStart(TweenPtr tween, script::LuaFunction luaHandler, script::LuaTable luaTarget = {},
                            script::LuaRef param = {});
    static TweenPtr OnStepComplete(TweenPtr tween, script::LuaFunction luaHandler, script::LuaTable luaTarget = {},
                                   script::LuaRef param = {});
    static TweenPtr OnUpdate(TweenPtr tween, script::LuaFunction luaHandler, script::LuaTable luaTarget = {},
                             script::LuaRef param = {});
    static TweenPtr OnWaypointChange(TweenPtr tween, script::LuaFunction luaHandler, script::LuaTable luaTarget = {},
                                     script::LuaRef param = {});

    static SequencePtr InsertCallback(SequencePtr sequence, float atPosition, script::LuaFunction luaHandler,
                                      script::LuaTable luaTarget = {}, script::LuaRef param = {});
    static SequencePtr AppendCallback(SequencePtr sequence, script::LuaFunction luaHandler,
                                      script::LuaTable luaTarget = {}, script::LuaRef param = {});
    static SequencePtr PrependCallback(SequencePtr sequence, script::LuaFunction luaHandler,
                                       script::LuaTable luaTarget = {}, script::LuaRef param = {});
};

} // namespace Framework
