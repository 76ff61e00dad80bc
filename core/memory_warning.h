#pragma once
// Forwards the platform's low-memory notice to one script listener. Main thread only.

#include <cstdint>

#include "script/lua_ref.h"

namespace Framework {

class MemoryWarning {
public:
    MemoryWarning() = delete;

    // A null function is ignored. The first listener subscribes to the notice; later calls replace the
    // function and table without subscribing again.
    static void AddListener(script::LuaFunction fun, script::LuaTable funSelf);
    static void RemoveListener();
    static bool IsSubscribed() { return subscription_ != 0; }

    // Called on the notice: fun(self) with a table, else fun().
    static void OnLowMemory();

private:
    static inline script::LuaFunction callback;
    static inline script::LuaTable self;
    static inline uint64_t subscription_ = 0;
};

}  // namespace Framework
