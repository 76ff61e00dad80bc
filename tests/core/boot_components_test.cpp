// Script components through the real binding layer: the attach rules, class matching, activation,
// removal, and passes nested inside other passes. Each case is Lua that records calls in `log`.
#include "tests/core/boot_fixture.h"

#include "core/lua_component_container.h"
#include "engine/scene_object.h"
#include "script/class.h"

namespace {

// `class` gives each class all five lifecycle methods, which log its own name, so a derived
// instance logs as D and not as Base. A case replaces a method or sets it to nil to change what is
// logged. `note` looks up the global `log` at each call, so `log = {}` drops the entries of the
// setup steps.
const char* kPrelude = R"lua(
  log = {}
  function note(s) log[#log + 1] = s end
  function class(name, super)
    local cls = {__cname = name, super = super}
    cls.__index = cls
    if super then setmetatable(cls, {__index = super}) end
    function cls.New(container) return setmetatable({container = container}, cls) end
    for _, f in ipairs({"Awake", "OnEnable", "Update", "OnDisable", "OnDestroy"}) do
      cls[f] = function(self) note(name .. "." .. f) end
    end
    return cls
  end
  C = Framework.LuaComponentContainer
  go = Engine.SceneObject.Create("holder")
)lua";

struct Case {
    const char* name;
    const char* lua;       // run after the prelude
    // Zero suits cases whose calls all happen inside the script itself. Engine.Object.Destroy
    // takes effect only when a frame runs, so the destroy case needs one.
    int frames;            // frames ticked afterwards (destroys and Update passes happen there)
    const char* expected;  // table.concat(log, " ") at the end
    const char* warning = nullptr;  // a console line the case must have written
};

// In the nested case, A.OnDisable activates the object again: the inner pass enables A and B, then
// the outer pass goes on and disables B, hence A.OnDisable, A.OnEnable, B.OnEnable, B.OnDisable.
// In the Update case, B is removed before its turn in the first frame, and in the second frame the
// repeated removal finds nothing, so only A.Update is added.
const Case kCases[] = {
    {"add calls Awake then OnEnable; a second add returns the instance and calls nothing",
     "A = class('A'); local a = C.Add(go, A); note(tostring(C.Add(go, A) == a))",
     0, "A.Awake A.OnEnable true"},
    {"a base class finds and removes a derived instance",
     "Base = class('Base'); D = class('D', Base); local d = C.Add(go, D); log = {}\n"
     "note(tostring(C.Get(go, Base) == d)); C.Remove(go, Base); note(tostring(C.Get(go, D)))",
     0, "true D.OnDisable D.OnDestroy nil"},
    {"a class that matches nothing has no name, even with base classes around",
     "Base = class('Base'); D = class('D', Base); C.Add(go, D); log = {}\n"
     "note(tostring(C.Get(go):GetLuaComponentName(class('Other'))))",
     0, "nil"},
    {"inactive object: attached without Awake, woken on first activation",
     "go:SetActive(false); A = class('A'); C.Add(go, A); note('added'); go:SetActive(true)",
     0, "added A.Awake A.OnEnable"},
    {"removing from an inactive object destroys without disabling",
     "A = class('A'); C.Add(go, A); go:SetActive(false); log = {}; C.Get(go):RemoveEntry('A')",
     0, "A.OnDestroy"},
    {"two classes with one __cname: the second instance is returned but never attached",
     "A1 = class('Same'); A2 = class('Same'); C.Add(go, A1); log = {}\n"
     "local second = C.Add(go, A2); note(tostring(second ~= nil)); note(#C.Get(go).compNames)",
     0, "true 1"},
    {"AddEntry returns the new entry, nil for a name already attached",
     "local c = C.Get(go); local t = {}; local e = c:AddEntry('E', t)\n"
     "note(e.compName); note(tostring(e.compTarget == t)); note(tostring(c:AddEntry('E', {})))",
     0, "E true nil"},
    {"no New, or a New without a table: nothing attached",
     "note(tostring(C.Add(go, {__cname = 'X'}))); note(tostring(C.Add(go, {__cname = 'Y', New = function() return 1 end})))\n"
     "note(#C.Get(go).compNames)",
     0, "nil nil 0"},
    {"a pass nested in another keeps the outer pass whole",
     "A = class('A'); B = class('B')\n"
     "function A:OnDisable() note('A.OnDisable'); go:SetActive(true) end\n"
     "C.Add(go, A); C.Add(go, B); log = {}; go:SetActive(false)",
     0, "A.OnDisable A.OnEnable B.OnEnable B.OnDisable"},
    {"a component removed during Update is not updated in that pass",
     "A = class('A'); B = class('B')\n"
     "function A:Update() note('A.Update'); C.Remove(go, B) end\n"
     "C.Add(go, A); C.Add(go, B); log = {}",
     2, "A.Update B.OnDisable B.OnDestroy A.Update"},
    {"the destroy pass refuses new entries and removals, and reaches every entry",
     "A = class('A'); B = class('B'); A.Update = nil; B.Update = nil\n"
     "function A:OnDestroy() note('A.OnDestroy'); note(tostring(C.Add(go, class('Late')))); C.Remove(go, B) end\n"
     "C.Add(go, A); C.Add(go, B); log = {}; Engine.Object.Destroy(go)",
     1, "A.OnDisable B.OnDisable A.OnDestroy nil B.OnDestroy"},
    {"an entry added during the container's Awake pass is enabled once, by the enable pass",
     "go:SetActive(false); P = class('Panel'); K = class('Child')\n"
     "function P:Awake() note('Panel.Awake'); C.Add(go, K) end\n"
     "C.Add(go, P); go:SetActive(true)",
     0, "Panel.Awake Child.Awake Panel.OnEnable Child.OnEnable"},
    {"trigger contacts of the object's colliders reach the script with the other collider",
     "A = class('A'); A.Update = nil\n"
     "function A:OnTriggerEnter(c) note('enter ' .. c.sceneObject.name); c.transform.position = Vector3.New(5, 0, 0) end\n"
     "function A:OnTriggerExit(c) note('exit ' .. c.sceneObject.name) end\n"
     "C.Add(go, A); go:AddComponent('Engine.SphereCollider').isTrigger = true\n"
     "Engine.SceneObject.Create('unit'):AddComponent('Engine.BoxCollider'); log = {}",
     3, "enter unit exit unit"},
    {"a cyclic super chain is searched no further: another class still attaches",
     "X = class('X'); Y = class('Y', X); X.super = Y; C.Add(go, Y); log = {}\n"
     "C.Add(go, class('Z')); note(#C.Get(go).compNames)",
     0, "Z.Awake Z.OnEnable 2", "loops or runs deeper than"},
    {"a super chain that never ends is searched no further",
     "local function endless() return setmetatable({}, {__index = function(_, k)\n"
     "  if k == 'super' then return endless() elseif k == '__cname' then return 'E' end end}) end\n"
     "local c = C.Get(go); c:AddEntry('E', endless()); note(tostring(C.Get(go, class('Other'))))",
     0, "nil", "loops or runs deeper than"},
};

class BootComponents : public BootTest {};

TEST_F(BootComponents, EdgeCases) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // All cases share one test body, so each has to begin with a restarted engine and a state
        // of its own; the trace above adds the case name to any failure.
        Restart();
        script::LuaState state;
        script::BindAll(state);
        try {
            // Lua shows a chunk name that starts with '=' as it stands, so an error message tells
            // whether the prelude or the case failed.
            state.DoString(kPrelude, "=prelude");
            state.DoString(c.lua, "=case");
            Frames(c.frames);
            // table.concat accepts numbers as well as strings, which lets cases log counts such as
            // #compNames directly.
            EXPECT_EQ(state.Call<std::string>("table.concat", state.GetTable("log"), std::string(" ")), c.expected);
            if (c.warning) {
                EXPECT_TRUE(Logged(c.warning));
            }
        } catch (const script::ScriptError& e) {
            // Recorded without leaving the loop, so a script error in one case does not hide the
            // results of the others.
            ADD_FAILURE() << e.ToString();
        }
        // Placed after the catch so that it runs after a script error too. `state` is destroyed at
        // the end of this loop pass, so the reset must come first.
        engine::ResetForTests();  // the objects go before their state
    }
}

TEST_F(BootComponents, EntriesOfADisposedStateAreDroppedOnce) {
    auto state = std::make_unique<script::LuaState>();
    script::BindAll(*state);
    state->DoString(std::string(kPrelude) + "A = class('A'); C.Add(go, A)");
    auto* container = engine::SceneObject::Find("holder")->GetComponent<Framework::LuaComponentContainer>();
    // Here the order is reversed on purpose: the state goes while the scene object and its
    // container live on, still holding an entry that came from it.
    state->Dispose();
    Frames(3);
    // Three frames have run, so a container that kept the entry and reported it in each frame
    // would be counted more than once.
    EXPECT_EQ(CountLogged("belonged to a disposed script state"), 1);
    EXPECT_TRUE(container->compNames().empty());
    // The list of names and the list of entries are checked separately, as both must be emptied
    // together.
    EXPECT_TRUE(container->_entries().empty());
}

TEST_F(BootComponents, ExecutorWarnsAboutAMissingClassAndRemovesItself) {
    auto* go = engine::SceneObject::Create("placed");
    auto* executor = go->AddComponent<Framework::LuaScriptExecutor>();
    // The name is set after the component has been added, and the warning below still carries it,
    // so the class is looked up later than AddComponent.
    executor->name = "NoSuchClass";
    // The executor is expected to be destroyed during the frames, so its end is observed through a
    // Ref, which then tests false; the plain pointer could not show that.
    engine::Ref<Framework::LuaScriptExecutor> ref(executor);
    Frames(2);
    EXPECT_FALSE(ref);
    EXPECT_TRUE(Logged("there is not a lua class NoSuchClass"));
}

}  // namespace
