#pragma once
// The one bridge to the Java layer: static Java methods by class and method name with one string
// argument, and the script handler of the messages Java sends to "SelvaneStarter"/"HandleNative".
//
//   auto* native = Framework::NativeMgr::Instance();
//   std::string json = native->CallStaticString("com.morvect.wrap.TalvexWrap", "getDevJson", "{}");
//
// With a Java VM a failed call (a Java exception, a missing class or method) throws std::runtime_error
// naming the class and the method; a script call ends with a script error. Without a Java VM (a
// platform without the Java layer, or none configured) a call is logged as failed and returns: the
// plain forms their type's default, the ...Default forms their defaultValue. Nothing logged here ever
// contains a call's parameter. Main thread only.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/singleton_component.h"
#include "script/lua_ref.h"

namespace Framework {

class NativeMgr : public SingletonComponent<NativeMgr> {
    SELVANE_OBJECT(NativeMgr, SingletonComponent<NativeMgr>, "Framework.NativeMgr")

public:
    script::LuaFunction luaHandler;
    script::LuaTable luaHandlerTarget;

    void SetCallback(script::LuaFunction handler, script::LuaTable handlerTarget);
    // A message from Java: handler(target, message) with a target table, else handler(message);
    // dropped without a handler. A failing handler is logged.
    void HandleNative(const std::string& message);

    void CallStatic(std::string_view clazz, std::string_view method, std::string_view param);
    std::string CallStaticString(std::string_view clazz, std::string_view method, std::string_view param);
    std::string CallStaticStringDefault(std::string_view clazz, std::string_view method, std::string_view param,
                                        std::string defaultValue);
    int32_t CallStaticInt(std::string_view clazz, std::string_view method, std::string_view param);
    int32_t CallStaticIntDefault(std::string_view clazz, std::string_view method, std::string_view param,
                                 int32_t defaultValue);
    bool CallStaticBool(std::string_view clazz, std::string_view method, std::string_view param);
    bool CallStaticBoolDefault(std::string_view clazz, std::string_view method, std::string_view param,
                               bool defaultValue);
    int64_t CallStaticLong(std::string_view clazz, std::string_view method, std::string_view param);
    int64_t CallStaticLongDefault(std::string_view clazz, std::string_view method, std::string_view param,
                                  int64_t defaultValue);
    float CallStaticFloat(std::string_view clazz, std::string_view method, std::string_view param);
    float CallStaticFloatDefault(std::string_view clazz, std::string_view method, std::string_view param,
                                 float defaultValue);

protected:
    void Awake() override;
    void OnDestroy() override;
};

}  // namespace Framework
