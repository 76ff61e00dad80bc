/*
 * Drives Lua from the engine's frame callbacks, as subscriber events and as coroutines that wait.
 * Each half runs an embedded Lua chunk that builds a global table. For events, SetState pins the
 * chunk's three entry functions and the engine callbacks call them through Dispatch. For tasks,
 * Task.Start runs a coroutine to its first yield through Step, then Drive awaits what was yielded
 * and resumes it until it ends. A registry userdata shared by Start and Stop maps coroutines to
 * engine handles. Calls made from the engine check that the state core is still open before
 * touching Lua.
 */
#include "script/looper.h"

#include <cstring>
#include <new>
#include <unordered_map>

#include "engine/task.h"
#include "engine/time.h"

namespace script {

SELVANE_REGISTER(LuaLooper);

namespace {

// The script side of the looper: subscriber lists with snapshot iteration, one protected call each.
const char* const kLooperScript = R"lua(
local Looper = Looper or {}
_G.Looper = Looper
local report = ...
local xpcall, traceback = xpcall, debug.traceback

local Event = {}
Event.__index = Event
local function NewEvent(name)
  return setmetatable({name = name, list = {}, snapshot = {}}, Event)
end
function Event:Add(fn, self_)
  if type(fn) ~= "function" then error("Looper." .. self.name .. ":Add expects a function", 2) end
  local list = {}
  for i = 1, #self.list do list[i] = self.list[i] end
  list[#list + 1] = {fn = fn, obj = self_}
  self.list = list
end
function Event:Remove(fn, self_)
  local list = {}
  local removed = false
  for i = 1, #self.list do
    local e = self.list[i]
    if not removed and e.fn == fn and e.obj == self_ then removed = true else list[#list + 1] = e end
  end
  self.list = list
  return removed
end
function Event:Clear() self.list = {} end
function Event:Count() return #self.list end
local function dispatch(event, a, b)
  local list = event.list  -- lists are replaced, never changed in place: this is the phase's snapshot
  for i = 1, #list do
    local e = list[i]
    local ok, err
    if e.obj ~= nil then ok, err = xpcall(e.fn, traceback, e.obj, a, b)
    else ok, err = xpcall(e.fn, traceback, a, b) end
    if not ok then report("Looper." .. event.name .. ": " .. tostring(err)) end
  end
end

Looper.Update = Looper.Update or NewEvent("Update")
Looper.LatePhase = Looper.LatePhase or NewEvent("LatePhase")
Looper.FixedStep = Looper.FixedStep or NewEvent("FixedStep")
Looper.__update = function(dt, udt) dispatch(Looper.Update, dt, udt) end
Looper.__latephase = function(dt, udt) dispatch(Looper.LatePhase, dt, udt) end
Looper.__fixedstep = function(dt) dispatch(Looper.FixedStep, dt) end
)lua";

// Reaches the looper chunk as its report argument; dispatch calls it for a failed subscriber. The
// explicit length keeps zero bytes inside the message, and a value without a string form is logged
// as a question mark.
int ReportLooperError(lua_State* L) {
    LuaState* state = LuaState::From(L);
    size_t n = 0;
    const char* text = lua_tolstring(L, 1, &n);
    try {
        if (state) state->Log(LogLevel::Error, std::string(text ? text : "?", text ? n : 1));
    } catch (const std::exception&) {
        // Logging must not turn into a script error.
    }
    return 0;
}

// Stacks the traceback handler, the chunk and one argument, the layout ProtectedCall expects. The
// chunk reuses an existing Looper table and its events, so binding a second time keeps the
// subscribers and replaces just the entry functions.
void InstallLooperScript(LuaState& state) {
    lua_State* L = state.L();
    detail::StackGuard guard(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, state.core()->tracebackRef);
    if (luaL_loadbuffer(L, kLooperScript, std::strlen(kLooperScript), "=selvane.looper") != 0) {
        throw ScriptError(lua_tostring(L, -1));
    }
    lua_pushcfunction(L, &ReportLooperError);
    detail::ProtectedCall(*state.core(), L, 1, 0);
}

}  // namespace

// Unbinds first and sets core_ only once the chunk has run, so if installation throws, the looper
// stays unbound and Dispatch does nothing.
void LuaLooper::SetState(LuaState* state) {
    update_.Reset();
    latePhase_.Reset();
    fixedStep_.Reset();
    core_.reset();
    if (!state || state->IsDisposed()) return;
    InstallLooperScript(*state);
    core_ = state->core();
    update_ = state->GetFunction("Looper.__update");
    latePhase_ = state->GetFunction("Looper.__latephase");
    fixedStep_ = state->GetFunction("Looper.__fixedstep");
}

// Subscriber errors are already caught one by one inside the Lua dispatch, so the catch here sees
// only what escapes it, such as an error raised while reporting. An entry function that was not
// found is a null reference and is skipped.
void LuaLooper::Dispatch(const LuaFunction& phase, bool fixed) {
    if (!core_ || core_->closed || !phase) return;
    try {
        if (fixed) phase.Call(engine::Time::fixedDeltaTime());
        else phase.Call(engine::Time::deltaTime(), engine::Time::unscaledDeltaTime());
    } catch (const ScriptError& e) {
        if (core_->owner) core_->owner->Log(LogLevel::Error, e.ToString());
    }
}

void LuaLooper::Update() {
    if (core_) core_->ReleasePending();
    Dispatch(update_, false);
}

void LuaLooper::LatePhase() { Dispatch(latePhase_, false); }

void LuaLooper::FixedStep() { Dispatch(fixedStep_, true); }

void LuaLooper::OnDestroy() { SetState(nullptr); }

// ---- script tasks ----

namespace {

// The numbers are the first value the Task functions yield and must match kTaskScript:
// Task.WaitSeconds(0.5) yields 1 and 0.5, which Step reads as Seconds with value 0.5.
enum class WaitKind { Yield = 0, Seconds = 1, Frames = 2, FixedStep = 3, EndOfFrame = 4 };

const char* const kTaskScript = R"lua(
local Task = Task or {}
_G.Task = Task
local yield, running, type, error = coroutine.yield, coroutine.running, type, error
local tasks = setmetatable({}, {__mode = "k"})  -- coroutines started by Task.Start
Task.__tasks = tasks
local function check(name)
  local co = running()
  if not co or not tasks[co] then error("Task." .. name .. " called outside a task", 3) end
end
function Task.Yield() check("Yield"); yield(0, 0) end
function Task.WaitSeconds(s)
  check("WaitSeconds")
  if type(s) ~= "number" then error("Task.WaitSeconds expects a number of seconds", 2) end
  yield(1, s)
end
function Task.WaitFrames(n)
  check("WaitFrames")
  if type(n) ~= "number" then error("Task.WaitFrames expects a number of frames", 2) end
  yield(2, n)
end
function Task.WaitFixedStep() check("WaitFixedStep"); yield(3, 0) end
function Task.WaitFrameEnd() check("WaitFrameEnd"); yield(4, 0) end
)lua";

// Built in place inside a Lua userdata, so Lua owns the memory and TaskRegistryGc runs the
// destructor. The coroutine address can serve as key because Drive holds a reference that keeps
// the coroutine from being collected while its task lives.
struct TaskRegistry {
    std::weak_ptr<detail::StateCore> core;
    engine::Ref<engine::Component> runner;
    std::unordered_map<const void*, engine::TaskHandle> running;  // by coroutine
};

// The registry object lives in the state as a userdata (freed with it).
TaskRegistry* RegistryOf(lua_State* L) {
    return static_cast<TaskRegistry*>(lua_touserdata(L, lua_upvalueindex(1)));
}

void LogTaskError(const std::weak_ptr<detail::StateCore>& weak, const std::string& text) {
    auto core = weak.lock();
    if (core && core->owner && !core->closed) core->owner->Log(LogLevel::Error, text);
}

// Resumes `co` with the values on its stack (nargs of them). Returns true and the wait when it yielded,
// false when it finished or failed (failure logged).
bool Step(const std::weak_ptr<detail::StateCore>& weak, lua_State* co, int nargs, WaitKind& kind, double& value) {
    int status = lua_resume(co, nargs);
    if (status == LUA_YIELD) {
        // The kind is second from the top and its value on top: after yield(2, 3), n is 2, k is 2
        // and value is 3. A kind that is missing, not a number or outside 0 to 4 becomes Yield.
        int n = lua_gettop(co);
        int k = n >= 2 && lua_type(co, n - 1) == LUA_TNUMBER ? static_cast<int>(lua_tonumber(co, n - 1)) : 0;
        // A bare coroutine.yield() inside a task waits one frame, like Task.Yield().
        kind = k >= 0 && k <= 4 ? static_cast<WaitKind>(k) : WaitKind::Yield;
        value = n >= 2 ? lua_tonumber(co, n) : 0.0;
        // The yielded values must go, or they would be passed back as results by the next resume,
        // which is made with zero arguments.
        lua_settop(co, 0);
        return true;
    }
    if (status != 0) {
        const char* msg = lua_tostring(co, -1);
        std::string text = std::string("task failed: ") + (msg ? msg : "(error object is not a string)");
        // A failed coroutine keeps its call stack, so the traceback can still be taken from it.
        // The message was copied first because the traceback is pushed on the same stack.
        luaL_traceback(co, co, nullptr, 0);
        if (const char* tb = lua_tostring(co, -1)) text += std::string("\n") + tb;
        LogTaskError(weak, text);
    }
    return false;
}

// Each round waits, then resumes once; Step overwrites kind and value for the next round. coRef is
// not read, but as a parameter it lives in the task's frame and pins the coroutine that the raw co
// pointer refers to.
engine::Task Drive(std::weak_ptr<detail::StateCore> weak, LuaRef coRef, lua_State* co, WaitKind kind, double value,
                   TaskRegistry* registry) {
    const void* key = co;
    for (;;) {
        switch (kind) {
            case WaitKind::Seconds: co_await engine::WaitSeconds(static_cast<float>(value)); break;
            case WaitKind::Frames: {
                // Fractions are cut and the minimum is one frame: 2.9 waits 2 frames, 0 or -3
                // waits 1.
                int frames = value < 1 ? 1 : static_cast<int>(value);
                for (int i = 0; i < frames; ++i) co_await engine::WaitNextFrame();
                break;
            }
            case WaitKind::FixedStep: co_await engine::WaitFixedStep(); break;
            case WaitKind::EndOfFrame: co_await engine::WaitFrameEnd(); break;
            case WaitKind::Yield: co_await engine::WaitNextFrame(); break;
        }
        auto core = weak.lock();
        // The state may have been closed during the wait. Then co and registry point into freed
        // memory, so the task leaves without touching either.
        if (!core || core->closed) co_return;
        // This break leaves the for loop, unlike those in the switch above.
        if (!Step(weak, co, 0, kind, value)) break;
    }
    // Finished: forget the handle (the registry belongs to a state that is still open here).
    registry->running.erase(key);
    (void)coRef;
}

// For Task.Start(f, 1) the stack is f, 1, then the new coroutine at index 3, with nargs 1. The
// coroutine is marked before its first step because the Task functions refuse to run in an
// unmarked one. One that finishes or fails in that step gets no engine task, but is still
// returned.
int TaskStart(lua_State* L) {
    TaskRegistry* registry = RegistryOf(L);
    luaL_checktype(L, 1, LUA_TFUNCTION);
    int nargs = lua_gettop(L) - 1;
    lua_State* co = lua_newthread(L);
    int coIndex = lua_gettop(L);
    // Mark it as ours: Task.__tasks[co] = true.
    lua_getglobal(L, "Task");
    lua_getfield(L, -1, "__tasks");
    lua_pushvalue(L, coIndex);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 2);
    // Copies are moved, not the originals, so coIndex stays valid for the reference and the return
    // value below.
    for (int i = 1; i <= nargs + 1; ++i) lua_pushvalue(L, i);
    lua_xmove(L, co, nargs + 1);

    bool failed = false;
    try {
        if (!registry->runner) throw std::logic_error("Task.Start: the task runner is destroyed");
        WaitKind kind = WaitKind::Yield;
        double value = 0;
        // The first step runs inside Start.
        if (Step(registry->core, co, nargs, kind, value)) {
            LuaRef coRef = LuaRef::FromStack(L, coIndex);
            engine::TaskHandle handle =
                engine::StartTask(registry->runner.get(), Drive(registry->core, coRef, co, kind, value, registry));
            // A task that has already ended has done its erase, so recording it now would leave an
            // entry that Drive never removes.
            if (handle.IsRunning()) registry->running[co] = handle;
        }
    } catch (const std::exception& e) {
        lua_pushstring(L, e.what());
        failed = true;
    }
    // Raised outside the try block because lua_error does not return; by now the exception and the
    // locals of the block are destroyed.
    if (failed) return lua_error(L);
    lua_pushvalue(L, coIndex);
    return 1;
}

// Anything but a coroutine with a recorded task is ignored, so stopping a finished task does
// nothing. The handle is copied out because erasing the entry invalidates the iterator.
int TaskStop(lua_State* L) {
    TaskRegistry* registry = RegistryOf(L);
    if (lua_type(L, 1) != LUA_TTHREAD) return 0;
    const void* key = lua_tothread(L, 1);
    auto it = registry->running.find(key);
    if (it == registry->running.end()) return 0;
    engine::TaskHandle handle = it->second;
    registry->running.erase(it);
    handle.Stop();
    return 0;
}

// Runs when Lua collects the registry, at the latest when the state closes. Stopping the tasks
// first keeps Drive from resuming later with a pointer to this freed memory.
int TaskRegistryGc(lua_State* L) {
    auto* registry = static_cast<TaskRegistry*>(lua_touserdata(L, 1));
    for (auto& [key, handle] : registry->running) handle.Stop();
    registry->~TaskRegistry();
    return 0;
}

}  // namespace

// The chunk must run first, since it creates the Task table that Start and Stop are then added to.
// Both closures carry the registry as upvalue 1, where RegistryOf looks for it.
void RegisterTaskHelpers(LuaState& state, engine::Component* runner) {
    if (!runner) throw std::invalid_argument("RegisterTaskHelpers: null runner");
    lua_State* L = state.L();
    detail::StackGuard guard(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, state.core()->tracebackRef);
    if (luaL_loadbuffer(L, kTaskScript, std::strlen(kTaskScript), "=selvane.task") != 0) {
        throw ScriptError(lua_tostring(L, -1));
    }
    detail::ProtectedCall(*state.core(), L, 0, 0);

    void* mem = lua_newuserdata(L, sizeof(TaskRegistry));
    auto* registry = new (mem) TaskRegistry();
    registry->core = state.core();
    registry->runner = engine::Ref<engine::Component>(runner);
    // The finalizer is attached only after the registry is constructed, so the collector can never
    // destroy raw memory.
    lua_newtable(L);
    lua_pushcfunction(L, &TaskRegistryGc);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    int reg = lua_gettop(L);
    // Keep the registry alive as long as the state (a registry slot), reachable by the closures.
    lua_pushvalue(L, reg);
    lua_setfield(L, LUA_REGISTRYINDEX, "selvane.tasks");

    lua_getglobal(L, "Task");
    lua_pushvalue(L, reg);
    lua_pushcclosure(L, &TaskStart, 1);
    lua_setfield(L, -2, "Start");
    lua_pushvalue(L, reg);
    lua_pushcclosure(L, &TaskStop, 1);
    lua_setfield(L, -2, "Stop");
}

}  // namespace script
