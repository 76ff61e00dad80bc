/*
 * Holds at most one script function and its optional table, and keeps a connection to the engine's
 * low-memory signal from the first AddListener until RemoveListener drops both.
 */
#include "core/memory_warning.h"

#include "core/clogger.h"
#include "engine/application.h"

namespace Framework {

void MemoryWarning::AddListener(script::LuaFunction fun, script::LuaTable funSelf) {
    if (!fun) return;
    if (subscription_ == 0) subscription_ = engine::Application::lowMemory().Connect([] { OnLowMemory(); });
    callback = std::move(fun);
    self = std::move(funSelf);
}

void MemoryWarning::RemoveListener() {
    if (callback && subscription_ != 0) {
        engine::Application::lowMemory().Disconnect(subscription_);
        subscription_ = 0;
    }
    callback.Reset();
    self.Reset();
}

void MemoryWarning::OnLowMemory() {
    if (!callback) return;
    // A script error is caught here so that it does not unwind into the signal's caller.
    try {
        if (self) callback.Call(self);
        else callback.Call();
    } catch (const script::ScriptError& e) {
        CLogger::LogError("MemoryWarning: the low-memory listener failed: " + e.ToString());
    }
}

}  // namespace Framework
