#pragma once
// An event owned by one object, with one argument of type T. Listeners are script functions (with or
// without a self table) or native callbacks, called in registration order. Main thread only.
//
//   CommonEvent<std::string> musicStopped;
//   musicStopped.AddListener(fn, self);                             // calls fn(self, name)
//   musicStopped.AddListener(MakeHandler(this, &Hud::OnStopped));   // native, held weakly for engine objects
//   musicStopped.Invoke("battle");
//
// The list must not change while Invoke walks it: a listener that adds or removes listeners of the same
// event makes Invoke throw std::logic_error with the collection-modified text after that listener returns.

#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/delegate.h"
#include "script/lua_ref.h"

namespace Framework {

inline constexpr const char* kCollectionModified = "Collection was modified; enumeration operation may not execute.";

template <class T>
class CommonEventData {
public:
    using NativeCallback = Delegate<T>;

    void setCallback(script::LuaTable target, script::LuaFunction function) {
        luaCallbackTarget = std::move(target);
        luaCallbackFunction = std::move(function);
    }
    void setCallback(script::LuaFunction function) { luaCallbackFunction = std::move(function); }
    void setCallback(NativeCallback cb) { callback = std::move(cb); }

    bool isMe(const script::LuaTable& target, const script::LuaFunction& function) const {
        return luaCallbackTarget == target && luaCallbackFunction == function;
    }
    bool isMe(const script::LuaFunction& function) const { return luaCallbackFunction == function; }
    bool isMe(const NativeCallback& cb) const { return callback == cb; }

    // The script function first (with the self table before the argument when there is one), then the
    // native callback. A script error comes back as script::ScriptError.
    void invoke(const T& param) const {
        if (luaCallbackFunction) script::LuaCallback(luaCallbackFunction, luaCallbackTarget).Call(param);
        if (callback) callback(param);
    }

    script::LuaTable luaCallbackTarget;
    script::LuaFunction luaCallbackFunction;
    NativeCallback callback;
};

template <class T>
class CommonEvent {
public:
    using NativeCallback = Delegate<T>;

    // Unless a listener with this table and this function exists.
    void AddListener(const script::LuaTable& target, const script::LuaFunction& function) {
        if (Contains(target, function)) return;
        CommonEventData<T> data;
        data.setCallback(target, function);
        Append(std::move(data));
    }
    // Unless any listener has this function, whatever its table.
    void AddListener(const script::LuaFunction& function) {
        if (Contains(function)) return;
        CommonEventData<T> data;
        data.setCallback(function);
        Append(std::move(data));
    }
    // Unless a listener with an equal native callback exists.
    void AddListener(const NativeCallback& cb) {
        if (Contains(cb)) return;
        CommonEventData<T> data;
        data.setCallback(cb);
        Append(std::move(data));
    }

    void RemoveListener(const script::LuaTable& target, const script::LuaFunction& function) {
        RemoveFirst([&](const CommonEventData<T>& d) { return d.isMe(target, function); });
    }
    void RemoveListener(const script::LuaFunction& function) {
        RemoveFirst([&](const CommonEventData<T>& d) { return d.isMe(function); });
    }
    void RemoveListener(const NativeCallback& cb) {
        RemoveFirst([&](const CommonEventData<T>& d) { return d.isMe(cb); });
    }

    bool Contains(const script::LuaTable& target, const script::LuaFunction& function) const {
        for (const auto& d : _listeners)
            if (d.isMe(target, function)) return true;
        return false;
    }
    bool Contains(const script::LuaFunction& function) const {
        for (const auto& d : _listeners)
            if (d.isMe(function)) return true;
        return false;
    }
    bool Contains(const NativeCallback& cb) const {
        for (const auto& d : _listeners)
            if (d.isMe(cb)) return true;
        return false;
    }

    void RemoveAll() {
        if (!_listeners.empty()) ++_version;
        _listeners.clear();
    }

    int Count() const { return static_cast<int>(_listeners.size()); }

    // Calls every listener in order. A listener's exception ends the walk and reaches the caller.
    void Invoke(const T& param) {
        const std::size_t version = _version;
        for (std::size_t i = 0; i < _listeners.size(); ++i) {
            CommonEventData<T> data = _listeners[i];  // the listener may drop itself from the list
            data.invoke(param);
            if (_version != version) throw std::logic_error(kCollectionModified);
        }
    }

private:
    void Append(CommonEventData<T> data) {
        _listeners.push_back(std::move(data));
        ++_version;
    }
    template <class Match>
    void RemoveFirst(Match match) {
        for (std::size_t i = 0; i < _listeners.size(); ++i) {
            if (match(_listeners[i])) {
                _listeners.erase(_listeners.begin() + static_cast<std::ptrdiff_t>(i));
                ++_version;
                return;
            }
        }
    }

    std::vector<CommonEventData<T>> _listeners;
    std::size_t _version = 0;
};

}  // namespace Framework
