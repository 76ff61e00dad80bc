// Script exports of the start-up, the lifecycle components, the script host and script components.
// The engine's own classes (scene objects, transforms, time, ...) are exported by script/bindings_engine.cpp.
#include <string>

#include "core/game_application_state.h"
#include "core/game_device.h"
#include "core/handheld_util.h"
#include "core/lua_client.h"
#include "core/lua_component_container.h"
#include "core/memory_warning.h"
#include "core/os_def.h"
#include "engine/scene_object.h"
#include "script/class.h"

namespace {

using namespace Framework;
using engine::SceneObject;

// Builds the text for LuaUtil.GetTraceBack. Each step can find its source absent, and those cases
// return an empty string, so a caller in the middle of reporting an error does not have to handle
// a second one for a missing host.
std::string TraceBack() {
    LuaClient* host = LuaClient::Instance();
    // Without a host the state is null as well, which lets the next line cover both cases with one
    // test.
    script::LuaState* state = host ? host->luaState() : nullptr;
    // The null test must precede IsDisposed, and both must precede the lookup, which needs a live
    // state.
    if (!state || state->IsDisposed()) return {};
    // The lookup can come back empty, for instance when a script has cleared debug.traceback, so
    // the function is tested before it is called.
    script::LuaFunction traceback = state->GetFunction("debug.traceback", false);
    // With no message argument, the standard debug.traceback returns just the stack listing,
    // beginning with "stack traceback:".
    return traceback ? traceback.Call<std::string>() : std::string();
}

// Registers the boot-side classes on one state. Components name engine::Behaviour as their base,
// while pure helper groups are static classes without instances.
void BindBoot(script::LuaState& state) {
    // RunOS and isEditor carry a setter, so a script can override them; the platform names and
    // is64Cpu are getters only.
    script::StaticClass(state, "Framework.OSDef")
        .StaticProperty("Win32", [] { return OSDef::Win32; })
        .StaticProperty("Mac", [] { return OSDef::Mac; })
        .StaticProperty("WebPlayer", [] { return OSDef::WebPlayer; })
        .StaticProperty("Android", [] { return OSDef::Android; })
        .StaticProperty("IOS", [] { return OSDef::IOS; })
        .StaticProperty("RunOS", [] { return OSDef::RunOS(); }, [](std::string os) { OSDef::SetRunOS(std::move(os)); })
        .StaticProperty("isEditor", [] { return OSDef::isEditor(); }, [](bool e) { OSDef::SetIsEditor(e); })
        .StaticProperty("is64Cpu", [] { return OSDef::is64Cpu(); });

    script::StaticClass(state, "Framework.HandheldUtil").Static("Vibrate", [] { HandheldUtil::Vibrate(); });

    // The script name LuaUtil has no native class behind it in this binding: its one function is
    // the local TraceBack above.
    script::StaticClass(state, "Framework.LuaUtil").Static("GetTraceBack", &TraceBack);

    // Both AddListener forms end in the same native call, the short one with an empty table for
    // self. RemoveListener takes no argument, so a script cannot say which listener it means.
    script::StaticClass(state, "Framework.MemoryWarning")
        .Static("AddListener", [](script::LuaFunction f, script::LuaTable self) { MemoryWarning::AddListener(std::move(f), std::move(self)); })
        .Static("AddListener", [](script::LuaFunction f) { MemoryWarning::AddListener(std::move(f), {}); })
        .Static("RemoveListener", [] { MemoryWarning::RemoveListener(); });

    // The two flags are atomics, which cannot be copied, so they are exported through load and
    // assignment and not as plain fields. Each read gives a snapshot that may already be out of
    // date when the script tests it.
    script::Class<GameDevice>(state, "Framework.GameDevice")
        .Base<engine::Behaviour>()
        .StaticProperty("Instance", [] { return GameDevice::Instance(); })
        .StaticProperty("isRunning", [] { return GameDevice::isRunning.load(); }, [](bool v) { GameDevice::isRunning = v; })
        .StaticProperty("isFront", [] { return GameDevice::isFront.load(); }, [](bool v) { GameDevice::isFront = v; })
        .Static("GetPhoneOSLanguage", &GameDevice::GetPhoneOSLanguage);

    // The function-only overload passes an empty table, so the native AddStateListener has a
    // single form to support.
    script::Class<GameApplicationState>(state, "Framework.GameApplicationState")
        .Base<engine::Behaviour>()
        .StaticProperty("Instance", [] { return GameApplicationState::Instance(); })
        .Method("AddStateListener", [](GameApplicationState& s, script::LuaFunction f, script::LuaTable t) {
            s.AddStateListener(std::move(f), std::move(t));
        })
        .Method("AddStateListener", [](GameApplicationState& s, script::LuaFunction f) { s.AddStateListener(std::move(f), {}); })
        .Method("RemoveStateListener", &GameApplicationState::RemoveStateListener);

    // Scripts get the host component itself, but this binding does not export its Lua state.
    script::Class<LuaClient>(state, "Framework.LuaClient")
        .Base<engine::Behaviour>()
        .StaticProperty("Instance", [] { return LuaClient::Instance(); });

    // What AddEntry returns: the registered entry, read by its name and instance. Once it is detached
    // (RemoveEntry, the container's destruction) the name reads empty and the instance nil.
    script::Class<LuaComponentEntry>(state, "Framework.LuaComponentEntry")
        .Property("compName", [](LuaComponentEntry& e) { return e.compName; })
        .Property("compTarget", [](LuaComponentEntry& e) { return e.compTarget; });

    // One generic body serves both container classes, so their script interfaces cannot drift
    // apart. The tag argument carries only a type: for the first call below, C is
    // LuaComponentContainer. A member added here must exist in both classes, or the file no longer
    // compiles.
    auto bindContainer = [&](auto tag, const char* fullName) {
        using C = typename decltype(tag)::type;
        // C is a dependent type, so Base with its explicit template argument needs the template
        // keyword. Get is registered twice, and the number of arguments selects between C::Get(o)
        // and C::Get(o, cls).
        script::Class<C>(state, fullName)
            .template Base<engine::Behaviour>()
            .Static("Get", [](SceneObject* o) { return C::Get(o); })
            .Static("Get", [](SceneObject* o, script::LuaTable cls) { return C::Get(o, cls); })
            .Static("Add", [](SceneObject* o, script::LuaTable cls) { return C::Add(o, cls); })
            .Static("Remove", [](SceneObject* o, script::LuaTable cls) { C::Remove(o, cls); })
            .Property("compNames", [](C& c) { return c.compNames(); })
            .Property("IsAwakeInvoked", &C::IsAwakeInvoked, &C::SetIsAwakeInvoked)
            .Method("GetLuaComponent", [](C& c, script::LuaTable cls) { return c.GetLuaComponent(cls); })
            .Method("GetLuaComponentName", [](C& c, script::LuaTable cls) { return c.GetLuaComponentName(cls); })
            .Method("AddEntry", [](C& c, std::string name, script::LuaTable target) { return c.AddEntry(name, target); })
            .Method("RemoveEntry", [](C& c, std::string name) { c.RemoveEntry(name); });
    };
    bindContainer(std::type_identity<LuaComponentContainer>{}, "Framework.LuaComponentContainer");
    // A separate script class with the same member names, so script code written for one container
    // can work with the other.
    bindContainer(std::type_identity<SimpleLuaComponentContainer>{}, "Framework.SimpleLuaComponentContainer");

    // Both entries point straight at data members, so a script assignment runs no setter code of
    // the component.
    script::Class<LuaScriptExecutor>(state, "Framework.LuaScriptExecutor")
        .Base<engine::Behaviour>()
        .Field("name", &LuaScriptExecutor::name)
        .Field("param", &LuaScriptExecutor::param);
}

// Hands BindBoot over as a pointer during static initialisation, so the function must not be
// expected to have run before the registry calls it with a state.
script::BindRegistration bootBindings("core.boot", &BindBoot);

}  // namespace
