// Script exports of the core run-time services. Only the logger is visible to the scripts; the runner,
// scheduler, events, singletons and pools are native-only.

#include <lua.hpp>

#include <optional>
#include <stdexcept>
#include <string>

#include "core/clogger.h"
#include "core/file_log_recorder.h"
#include "script/class.h"

// The recorders reach the scripts as opaque handles: FileLogRecorder has no script members.
template <>
struct script::Value<Framework::FileLogRecorder*, void> {
    static constexpr bool kObject = false;
    // Light userdata is the bare pointer: Lua neither owns nor frees the recorder, and the handle
    // stays usable only while the recorder exists.
    static void Push(lua_State* L, Framework::FileLogRecorder* recorder) {
        if (recorder) lua_pushlightuserdata(L, recorder);
        else lua_pushnil(L);
    }
    // Light userdata carries no type of its own, so this accepts any such pointer. It rejects nil,
    // even though Push writes nil for a null recorder.
    static bool Is(lua_State* L, int i) { return lua_islightuserdata(L, i); }
    static Framework::FileLogRecorder* Get(lua_State* L, int i) {
        return static_cast<Framework::FileLogRecorder*>(lua_touserdata(L, i));
    }
};

namespace {

using Framework::CLogger;
using Framework::FileLogRecorder;

// The text form of any script value, as the logger writes it: nil is "null".
std::optional<std::string> TextOf(const script::LuaRef& value) {
    lua_State* L = value.MainState();
    // No text is kept distinct from empty text: the callers turn it into a null pointer or the
    // word "null".
    if (!L || value.Type() == LUA_TNIL) return std::nullopt;
    // The branches below return without popping what they pushed, so the guard has to be in place
    // before the first push.
    script::detail::StackGuard guard(L);
    switch (value.Type()) {
        case LUA_TBOOLEAN:
            value.Push(L);
            // Booleans have their own branch because Lua's tostring would write them in lower
            // case.
            return std::string(lua_toboolean(L, -1) ? "True" : "False");
        case LUA_TSTRING:
        case LUA_TNUMBER: {
            // lua_tolstring turns a number on the stack into a string in place, so it works on a
            // pushed copy and the script's own value stays a number.
            value.Push(L);
            size_t len = 0;
            const char* s = lua_tolstring(L, -1, &len);
            return std::string(s, len);
        }
        default: {
            // Going through the global tostring honours a __tostring metamethod, and also any
            // replacement a script has installed.
            lua_getglobal(L, "tostring");
            value.Push(L);
            // The call is protected, since a metamethod may raise an error. On an error or a
            // result that is not text, the type name, such as "table", is logged instead.
            if (lua_pcall(L, 1, 1, 0) != 0 || !lua_isstring(L, -1)) return std::string(lua_typename(L, value.Type()));
            size_t len = 0;
            const char* s = lua_tolstring(L, -1, &len);
            return std::string(s, len);
        }
    }
}

// The pointer belongs to the optional and dies with it. The bindings call this on a temporary
// inside the logging call, where it lives until that call returns; storing the pointer in a
// variable first would leave it dangling.
const char* CStr(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

std::string ColorOf(const std::optional<std::string>& color) { return color.value_or(std::string()); }

void BindCore(script::LuaState& state) {
    // Messages come in as LuaRef, so scripts can log any value without converting it. LogException
    // wraps the text in a std::runtime_error, with "null" for nil. The three recorder properties
    // have a getter only and hand out the addresses of CLogger's own recorders.
    script::Class<CLogger>(state, "Framework.CLogger")
        .Static("Init", [] { CLogger::Init(); })
        .Static("Log",
                [](script::LuaRef msg, std::optional<std::string> color) {
                    CLogger::Log(CStr(TextOf(msg)), ColorOf(color));
                })
        .Static("ForceLog",
                [](script::LuaRef msg, std::optional<std::string> color) {
                    CLogger::ForceLog(CStr(TextOf(msg)), ColorOf(color));
                })
        .Static("LogWarn", [](script::LuaRef msg) { CLogger::LogWarn(CStr(TextOf(msg))); })
        .Static("LogError", [](script::LuaRef msg) { CLogger::LogError(CStr(TextOf(msg))); })
        .Static("LogException",
                [](script::LuaRef e) { CLogger::LogException(std::runtime_error(TextOf(e).value_or("null"))); })
        .Static("LogResource", [](script::LuaRef msg) { CLogger::LogResource(CStr(TextOf(msg))); })
        .Static("LogTimeStamp", [](std::string key) { CLogger::LogTimeStamp(key); })
        .Static("SetWebLogUrl", [](std::string url) { CLogger::SetWebLogUrl(url); })
        .Static("SendGeneralLogToWeb", [] { CLogger::SendGeneralLogToWeb(); })
        .Static("SendGeneralLogToWeb",
                [](std::string userId, std::string appKey) { CLogger::SendGeneralLogToWeb(userId, appKey); })
        .Static("SendTimeLogToWeb", [] { CLogger::SendTimeLogToWeb(); })
        .Static("SendResourceLogToWeb", [] { CLogger::SendResourceLogToWeb(); })
        .StaticProperty("enableLog", [] { return CLogger::enableLog.load(); },
                        [](bool v) { CLogger::enableLog = v; })
        .StaticProperty("enableWarnLog", [] { return CLogger::enableWarnLog.load(); },
                        [](bool v) { CLogger::enableWarnLog = v; })
        .StaticProperty("enableErrorLog", [] { return CLogger::enableErrorLog.load(); },
                        [](bool v) { CLogger::enableErrorLog = v; })
        .StaticProperty("isDebugBuild", [] { return CLogger::isDebugBuild.load(); },
                        [](bool v) { CLogger::isDebugBuild = v; })
        .StaticProperty("generalRecorder", [] { return &CLogger::generalRecorder(); })
        .StaticProperty("resRecorder", [] { return &CLogger::resRecorder(); })
        .StaticProperty("timeRecorder", [] { return &CLogger::timeRecorder(); });
}

// Nothing in this file calls BindCore directly: this object hands it over under the name "core"
// when the program's statics are initialised.
script::BindRegistration coreBindings("core", &BindCore);

}  // namespace

