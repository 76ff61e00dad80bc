/*
 * Carries calls from native code to static Java methods, and Java's messages back to one script
 * handler. Outgoing calls go through engine::JavaBridge; the value-returning ones hand the
 * bridge's answer to Resolve, which returns the value, returns the fallback or throws. Incoming
 * text enters through the message handler that Awake registers and leaves through the function and
 * table that SetCallback stores. Messages that arrive before a function is stored are dropped, not
 * queued, so SetCallback has to run before the first message that matters.
 */
#include "core/native_mgr.h"

#include <stdexcept>
#include <utility>

#include "core/clogger.h"
#include "engine/java_bridge.h"
#include "script/error.h"

namespace Framework {

namespace {

std::string Where(std::string_view clazz, std::string_view method) {
    return "[clazz]:" + std::string(clazz) + ", [method]:" + std::string(method);
}

// What every call does with the bridge's answer: with a Java VM a failure is the caller's error;
// without one it is a logged failure and the fallback value.
template <class T, class F>
T Resolve(const engine::JavaResult<T>& r, std::string_view op, std::string_view clazz, std::string_view method,
          F&& fallback) {
    if (r.ok) return r.value;
    // Asked only after a failure: the bridge's state decides how a failure is reported, not
    // whether the call is made.
    if (!engine::JavaBridge::IsConfigured()) {
        CLogger::LogError("NativeMgr " + std::string(op) + " failed -> " + Where(clazz, method) + ": " + r.error);
        // The fallback is a callable, so the default is built or moved only on this path, and at
        // most once per call.
        return fallback();
    }
    throw std::runtime_error("NativeMgr " + std::string(op) + " -> " + Where(clazz, method) + ": " + r.error);
}

}  // namespace

void NativeMgr::Awake() {
    SingletonComponent<NativeMgr>::Awake();
    // Java's messages reach the start-up object as DeliverMessage("HandleNative", text).
    RegisterMessageHandler("HandleNative", [this](const std::string& message) { HandleNative(message); });
}

// Drops the script references before the base class's teardown; a message arriving after that
// finds no handler and is ignored by HandleNative.
void NativeMgr::OnDestroy() {
    luaHandler.Reset();
    luaHandlerTarget.Reset();
    SingletonComponent<NativeMgr>::OnDestroy();
}

// Replaces function and table together, so a handler is never called with the previous one's
// table. An empty function switches delivery off.
void NativeMgr::SetCallback(script::LuaFunction handler, script::LuaTable handlerTarget) {
    luaHandler = std::move(handler);
    luaHandlerTarget = std::move(handlerTarget);
}

void NativeMgr::HandleNative(const std::string& message) {
    if (!luaHandler) return;
    // Only script::ScriptError is caught; another exception type passes on to whoever delivered
    // the message.
    try {
        script::LuaCallback(luaHandler, luaHandlerTarget).Call(message);
    } catch (const script::ScriptError& e) {
        CLogger::LogError("NativeMgr HandleNative: the script handler failed: " + e.ToString());
    }
}

// There is no value to fall back to, so this repeats Resolve's rule by hand: return on success,
// log and return without a Java VM, throw with one.
void NativeMgr::CallStatic(std::string_view clazz, std::string_view method, std::string_view param) {
    // Logged before the call, so the class and method are on record even when the call then
    // throws.
    if (CLogger::isDebugBuild.load()) {
        // The parameter is left out: it may carry account or payment data.
        CLogger::Log("NativeMgr CallStatic by Editor -> " + Where(clazz, method));
    }
    const auto r = engine::JavaBridge::CallVoid(clazz, method, param);
    if (r.ok) return;
    if (!engine::JavaBridge::IsConfigured()) {
        CLogger::LogError("NativeMgr CallStatic failed -> " + Where(clazz, method) + ": " + r.error);
        return;
    }
    throw std::runtime_error("NativeMgr CallStatic -> " + Where(clazz, method) + ": " + r.error);
}

std::string NativeMgr::CallStaticString(std::string_view clazz, std::string_view method, std::string_view param) {
    return Resolve(engine::JavaBridge::CallString(clazz, method, param), "CallStaticString", clazz, method,
                   [] { return std::string(); });
}
std::string NativeMgr::CallStaticStringDefault(std::string_view clazz, std::string_view method, std::string_view param,
                                               std::string defaultValue) {
    // The lambda captures defaultValue by reference and moves it out, which works because Resolve
    // runs it before this function returns.
    return Resolve(engine::JavaBridge::CallString(clazz, method, param), "CallStaticStringDefault", clazz, method,
                   [&] { return std::move(defaultValue); });
}
int32_t NativeMgr::CallStaticInt(std::string_view clazz, std::string_view method, std::string_view param) {
    return Resolve(engine::JavaBridge::CallInt(clazz, method, param), "CallStaticInt", clazz, method,
                   [] { return int32_t{0}; });
}
int32_t NativeMgr::CallStaticIntDefault(std::string_view clazz, std::string_view method, std::string_view param,
                                        int32_t defaultValue) {
    // For example, with defaultValue 5 a Java answer of 0 gives 0, a failure without a Java VM
    // gives 5, and a failure with one throws.
    return Resolve(engine::JavaBridge::CallInt(clazz, method, param), "CallStaticIntDefault", clazz, method,
                   [&] { return defaultValue; });
}
bool NativeMgr::CallStaticBool(std::string_view clazz, std::string_view method, std::string_view param) {
    return Resolve(engine::JavaBridge::CallBool(clazz, method, param), "CallStaticBool", clazz, method,
                   [] { return false; });
}
bool NativeMgr::CallStaticBoolDefault(std::string_view clazz, std::string_view method, std::string_view param,
                                      bool defaultValue) {
    return Resolve(engine::JavaBridge::CallBool(clazz, method, param), "CallStaticBoolDefault", clazz, method,
                   [&] { return defaultValue; });
}
int64_t NativeMgr::CallStaticLong(std::string_view clazz, std::string_view method, std::string_view param) {
    return Resolve(engine::JavaBridge::CallLong(clazz, method, param), "CallStaticLong", clazz, method,
                   [] { return int64_t{0}; });
}
int64_t NativeMgr::CallStaticLongDefault(std::string_view clazz, std::string_view method, std::string_view param,
                                         int64_t defaultValue) {
    return Resolve(engine::JavaBridge::CallLong(clazz, method, param), "CallStaticLongDefault", clazz, method,
                   [&] { return defaultValue; });
}
float NativeMgr::CallStaticFloat(std::string_view clazz, std::string_view method, std::string_view param) {
    return Resolve(engine::JavaBridge::CallFloat(clazz, method, param), "CallStaticFloat", clazz, method,
                   [] { return 0.0f; });
}
float NativeMgr::CallStaticFloatDefault(std::string_view clazz, std::string_view method, std::string_view param,
                                        float defaultValue) {
    return Resolve(engine::JavaBridge::CallFloat(clazz, method, param), "CallStaticFloatDefault", clazz, method,
                   [&] { return defaultValue; });
}

}  // namespace Framework

SELVANE_REGISTER(Framework::NativeMgr);

