// The delegate factory: native callbacks (std::function of the native signature) backed by a script
// function with an optional self table, and removal of script-backed entries from native callback lists.
//
//   std::vector<std::function<void(int)>> onChanged;                   // a native callback list
//   onChanged.push_back(script::MakeDelegate<void(int)>(fn, self));     // calls fn(self, value)
//   script::RemoveDelegate(onChanged, fn);                              // first entry backed by fn
//
// A bound function whose parameter is a std::function receives such a delegate when the script passes a
// function. A script error inside a delegate reaches the native caller as ScriptError. An entry removed
// while it runs stays valid until it returns (the call holds its own share of the callback).
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "script/lua_ref.h"

namespace script {

template <class Sig>
class ScriptDelegate;

template <class R, class... A>
class ScriptDelegate<R(A...)> {
public:
    explicit ScriptDelegate(LuaCallback callback) : callback_(std::make_shared<const LuaCallback>(std::move(callback))) {}

    R operator()(A... args) const {
        std::shared_ptr<const LuaCallback> keep = callback_;  // `this` may be erased by the call
        return keep->template Call<R>(std::forward<A>(args)...);
    }
    const LuaCallback& callback() const { return *callback_; }

private:
    std::shared_ptr<const LuaCallback> callback_;
};

template <class Sig>
std::function<Sig> MakeDelegate(LuaFunction function, LuaTable self = {}) {
    if (!function) return {};
    return ScriptDelegate<Sig>(LuaCallback(std::move(function), std::move(self)));
}

// The script callback behind a native callback, or null when it is not script-backed.
template <class Sig>
const LuaCallback* ScriptCallbackOf(const std::function<Sig>& f) {
    const auto* d = f.template target<ScriptDelegate<Sig>>();
    return d ? &d->callback() : nullptr;
}

// Removes the first entry backed by `function` (whatever its self table). Returns whether one was removed.
template <class Sig>
bool RemoveDelegate(std::vector<std::function<Sig>>& list, const LuaFunction& function) {
    auto it = std::find_if(list.begin(), list.end(), [&](const std::function<Sig>& f) {
        const LuaCallback* cb = ScriptCallbackOf(f);
        return cb && cb->function() == function;
    });
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

// Removes `other`: a script-backed one by its function and self table; a native one when it is the same
// plain function pointer (other native callables cannot be compared and are not removed).
template <class Sig>
bool RemoveDelegate(std::vector<std::function<Sig>>& list, const std::function<Sig>& other) {
    const LuaCallback* wanted = ScriptCallbackOf(other);
    auto* wantedFn = other.template target<Sig*>();
    auto it = std::find_if(list.begin(), list.end(), [&](const std::function<Sig>& f) {
        if (wanted) {
            const LuaCallback* cb = ScriptCallbackOf(f);
            return cb && *cb == *wanted;
        }
        auto* fn = f.template target<Sig*>();
        return wantedFn && fn && *fn == *wantedFn;
    });
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

template <class R, class... A>
std::function<R(A...)> Value<std::function<R(A...)>>::Get(lua_State* L, int i) {
    if (!lua_isfunction(L, i) && !lua_isnoneornil(L, i)) detail::ThrowKind(L, i, "function");
    return MakeDelegate<R(A...)>(LuaFunction::FromStack(L, i));
}

template <class R, class... A>
void Value<std::function<R(A...)>>::Push(lua_State* L, const std::function<R(A...)>& f) {
    // Only script-backed callbacks go back to the scripts, as the function they came from.
    const LuaCallback* cb = ScriptCallbackOf(f);
    if (cb) cb->function().Push(L);
    else lua_pushnil(L);
}

}  // namespace script
