#pragma once
// A stored script callback: a script function with an optional self table, passed first when present.
// A script error is raised to the caller as script::ScriptError, as is a call after the script state
// was disposed (the reference then refuses the call).

#include <utility>

#include "script/lua_ref.h"

namespace Framework {

class LuaHandlerEntry {
public:
    LuaHandlerEntry() = default;
    LuaHandlerEntry(script::LuaFunction handler, script::LuaTable handlerTarget = {})
        : handler(std::move(handler)), handlerTarget(std::move(handlerTarget)) {}

    script::LuaFunction handler;
    script::LuaTable handlerTarget;

    // handler(handlerTarget, args...) with a table, else handler(args...); up to five arguments.
    template <class... A>
    void Call(A&&... args) const {
        static_assert(sizeof...(A) <= 5, "a script callback takes at most five arguments");
        script::LuaCallback(handler, handlerTarget).Call(std::forward<A>(args)...);
    }
};

}  // namespace Framework
