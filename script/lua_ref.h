// References from native code to script values: LuaRef (any value), LuaFunction, LuaTable, and LuaCallback
// (a function with an optional self table, the shape every stored script callback has).
//
// A reference pins its value in the state's registry. Copies share one registry slot; the slot is freed when
// the last copy goes. Dropping the last copy on the state's main thread frees it at once; dropping it on any
// other thread queues it, and LuaState::ReleasePending() frees the queue on the main thread (the per-frame
// LuaLooper calls it first thing every frame, and Dispose frees everything). Two references compare equal
// when they refer to the same Lua value (raw equality), however they were obtained. Comparing, pushing and
// calling are main-thread operations; copying and dropping are safe on any thread.
//
//   script::LuaCallback onDone(fn, self);          // fn: LuaFunction, self: LuaTable (may be null)
//   onDone.Call(resultCode, std::string("ok"));    // calls fn(self, resultCode, "ok"), or fn(resultCode, "ok")
//   int n = fn.Call<int>(1, 2);                    // one result, converted; a script error throws ScriptError
#pragma once

#include <lua.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "script/error.h"

namespace script {

class LuaState;

// Conversion traits between native values and the Lua stack; specialised in script/values.h.
template <class T, class Enable = void>
struct Value;

namespace detail {

// The part of a state that references share. It outlives the LuaState when references are still held,
// so a reference dropped after Dispose (or on another thread during it) never touches a closed state.
struct StateCore {
    lua_State* L = nullptr;  // main thread of the state; null once closed
    LuaState* owner = nullptr;
    std::thread::id mainThread;
    int tracebackRef = LUA_NOREF;  // message handler used by every protected call
    lua_CFunction tracebackFn = nullptr;  // the same handler; the state leaves one at index 1 of its stack
    std::string lastTraceback;     // traceback captured by the handler for the error being raised

    std::mutex mutex;              // guards `closed` for other threads and `pending`
    bool closed = false;
    std::vector<int> pending;      // registry slots dropped off the main thread

    void Release(int ref);
    void ReleasePending();
};

// Runs the function and `nargs` arguments on top of L in protected mode. The message handler (the
// registry's `tracebackRef`) must sit just below the function. On failure the stack is cut back to below
// the handler and a ScriptError with message and traceback is thrown.
void ProtectedCall(StateCore& core, lua_State* L, int nargs, int nresults);
// The state's shared core; throws std::logic_error for a state not made by LuaState.
const std::shared_ptr<StateCore>& CoreOf(lua_State* L);
// After a failed lua_pcall: takes the error and the traceback, cuts the stack to `base`, throws ScriptError.
[[noreturn]] void ThrowCallError(StateCore& core, lua_State* L, int base);

// Restores the stack top on scope exit (pushes that throw, conversion failures).
struct StackGuard {
    lua_State* L;
    int top;
    explicit StackGuard(lua_State* l) : L(l), top(lua_gettop(l)) {}
    ~StackGuard() { lua_settop(L, top); }
    StackGuard(const StackGuard&) = delete;
    StackGuard& operator=(const StackGuard&) = delete;
};

}  // namespace detail

class LuaRef {
public:
    LuaRef() = default;
    // References the value at `index` of L (any thread of the state). nil gives a null reference.
    static LuaRef FromStack(lua_State* L, int index);

    bool IsNull() const { return !cell_; }
    explicit operator bool() const { return cell_ != nullptr; }
    void Reset() { cell_.reset(); }

    // Pushes the value (nil for a null reference) on L, which must belong to the same state.
    void Push(lua_State* L) const;
    // Lua type of the value (LUA_TNIL for a null reference or a closed state).
    int Type() const;
    // The state's main lua_State, or null (null reference, closed state).
    lua_State* MainState() const;
    // The shared state core (null for a null reference).
    detail::StateCore* core() const { return cell_ ? cell_->core.get() : nullptr; }
    // Pushes without checks: the reference is not null and its state is open.
    void PushUnchecked(lua_State* L) const { lua_rawgeti(L, LUA_REGISTRYINDEX, cell_->ref); }

    friend bool operator==(const LuaRef& a, const LuaRef& b);

protected:
    struct Cell {
        std::shared_ptr<detail::StateCore> core;
        int ref = LUA_NOREF;
        ~Cell();
    };
    std::shared_ptr<Cell> cell_;
};

class LuaTable;

class LuaFunction : public LuaRef {
public:
    LuaFunction() = default;
    // Null unless the value at `index` is a function.
    static LuaFunction FromStack(lua_State* L, int index);

    // Calls the function protected; R is void or the type of its first result.
    template <class R = void, class... A>
    R Call(A&&... args) const;
};

class LuaTable : public LuaRef {
public:
    LuaTable() = default;
    // Null unless the value at `index` is a table.
    static LuaTable FromStack(lua_State* L, int index);

    // Field access without metamethods (rawget/rawset); missing fields convert from nil.
    template <class T>
    T Get(std::string_view key) const;
    template <class T>
    void Set(std::string_view key, T&& value) const;
    LuaFunction GetFunction(std::string_view key) const;
};

// A script function with an optional self table; the self table, when present, is passed first.
class LuaCallback {
public:
    LuaCallback() = default;
    LuaCallback(LuaFunction function, LuaTable self = {}) : function_(std::move(function)), self_(std::move(self)) {}

    const LuaFunction& function() const { return function_; }
    const LuaTable& self() const { return self_; }
    explicit operator bool() const { return static_cast<bool>(function_); }

    // Calls self? function(self, args...) : function(args...), protected; a script error throws ScriptError.
    template <class R = void, class... A>
    R Call(A&&... args) const;

    friend bool operator==(const LuaCallback& a, const LuaCallback& b) {
        return a.function_ == b.function_ && a.self_ == b.self_;
    }

private:
    LuaFunction function_;
    LuaTable self_;
};

namespace detail {
template <class R>
R TakeResult(lua_State* L, int base);

template <class R, class... A>
R CallRef(const LuaRef* self, const LuaRef& function, A&&... args);
}  // namespace detail

}  // namespace script

#include "script/values.h"

namespace script {
namespace detail {

template <class R>
R TakeResult(lua_State* L, int base) {
    StackGuard guard(L);
    guard.top = base;
    try {
        return Value<std::remove_cvref_t<R>>::Get(L, base + 1);
    } catch (const std::exception& e) {
        throw ScriptError(std::string("bad result (") + e.what() + ")");
    }
}

template <class R, class... A>
R CallRef(const LuaRef* self, const LuaRef& function, A&&... args) {
    StateCore* core = function.core();
    if (!core || core->closed) throw ScriptError("attempt to call a null script function");
    lua_State* L = core->L;
    const int base = lua_gettop(L);
    // The handler the state keeps at the bottom of its stack saves a push and a removal per call; when
    // that slot is gone (someone reset the stack) or belongs to a running C function, push one.
    int handler = 1;
    bool pushedHandler = false;
    int n = static_cast<int>(sizeof...(A));
    try {
        if (base < 1 || lua_tocfunction(L, 1) != core->tracebackFn) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, core->tracebackRef);
            handler = base + 1;
            pushedHandler = true;
        }
        function.PushUnchecked(L);
        if (self && *self) {
            self->Push(L);
            ++n;
        }
        (Value<std::remove_cvref_t<A>>::Push(L, std::forward<A>(args)), ...);
    } catch (...) {
        lua_settop(L, base);  // an argument that cannot be pushed (unexported class)
        throw;
    }
    if (lua_pcall(L, n, std::is_void_v<R> ? 0 : 1, handler) != 0) ThrowCallError(*core, L, base);
    if constexpr (std::is_void_v<R>) {
        lua_settop(L, base);
    } else {
        if (pushedHandler) lua_remove(L, base + 1);  // the pushed handler, under the result
        return TakeResult<R>(L, base);
    }
}

}  // namespace detail

template <class R, class... A>
R LuaFunction::Call(A&&... args) const {
    return detail::CallRef<R>(nullptr, *this, std::forward<A>(args)...);
}

template <class R, class... A>
R LuaCallback::Call(A&&... args) const {
    return detail::CallRef<R>(&self_, function_, std::forward<A>(args)...);
}

template <class T>
T LuaTable::Get(std::string_view key) const {
    lua_State* L = MainState();
    if (!L) throw std::logic_error("LuaTable::Get on a null table");
    detail::StackGuard guard(L);
    Push(L);
    lua_pushlstring(L, key.data(), key.size());
    lua_rawget(L, -2);
    return Value<std::remove_cvref_t<T>>::Get(L, -1);
}

template <class T>
void LuaTable::Set(std::string_view key, T&& value) const {
    lua_State* L = MainState();
    if (!L) throw std::logic_error("LuaTable::Set on a null table");
    detail::StackGuard guard(L);
    Push(L);
    lua_pushlstring(L, key.data(), key.size());
    Value<std::remove_cvref_t<T>>::Push(L, std::forward<T>(value));
    lua_rawset(L, -3);
}

}  // namespace script
