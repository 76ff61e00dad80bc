// Binding cost: a bound instance-method call from Lua and a native-to-script callback, each beside a
// hand-written equivalent on the same object in the same run. Figures are per call: the method calls
// run 1000 to a Lua loop and report a thousandth of its time.
#include <benchmark/benchmark.h>

#include <chrono>

#include <lua.hpp>

#include "script/class.h"
#include "script/lua_state.h"

namespace {

// Long enough to spread the cost of entering run and reading the clock twice. RunLoop passes it as
// the loop count and divides by it, so the two uses must stay equal.
constexpr int kCalls = 1000;

class Adder {
public:
    double Add(double a, double b) { return a + b + bias; }
    double bias = 0.0;
};

// The hand-written binding: a userdata holding the pointer, a metatable with the method.
int RawAdd(lua_State* L) {
    // Raises a Lua error unless the userdata carries this metatable, so the baseline pays for a
    // type check too.
    Adder* adder = *static_cast<Adder**>(luaL_checkudata(L, 1, "bench.RawAdder"));
    double a = luaL_checknumber(L, 2);
    double b = luaL_checknumber(L, 3);
    lua_pushnumber(L, adder->Add(a, b));
    return 1;
}

// Both globals reach the same Adder. The raw userdata only borrows the pointer, which the adder
// member keeps alive; members are destroyed in reverse order, so run is released before state.
struct MethodFixture {
    script::LuaState state;
    std::shared_ptr<Adder> adder = std::make_shared<Adder>();
    script::LuaFunction run;

    MethodFixture() {
        script::Class<Adder>(state, "Bench.Adder").Method("Add", &Adder::Add);
        state.SetGlobal("bound", adder);
        lua_State* L = state.L();
        *static_cast<Adder**>(lua_newuserdata(L, sizeof(Adder*))) = adder.get();
        luaL_newmetatable(L, "bench.RawAdder");
        // The stack is now userdata, metatable, method table. The first setfield puts RawAdd in
        // the method table, the second pops that table into the metatable as __index, and
        // setglobal finally pops the userdata.
        lua_newtable(L);
        lua_pushcfunction(L, &RawAdd);
        lua_setfield(L, -2, "Add");
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
        lua_setglobal(L, "raw");
        state.DoString(R"(
            function run(obj, n)
                local s = 0
                for i = 1, n do s = obj:Add(s, 1) end
                return s
            end
        )");
        run = state.GetFunction("run");
    }
};

void RunLoop(benchmark::State& st, const char* object) {
    MethodFixture f;
    script::LuaRef obj = f.state.GetGlobal(object);
    for (auto _ : st) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(f.run.Call<double>(obj, kCalls));
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        // A loop of 1000 calls that takes 50 microseconds is reported as 50 nanoseconds.
        st.SetIterationTime(elapsed.count() / kCalls);
    }
}

void BM_binding_method_call(benchmark::State& st) { RunLoop(st, "bound"); }
// The count is fixed because the reported time is a thousandth of the real one: a count chosen to
// fill a minimum time would run about 1000 times too long.
BENCHMARK(BM_binding_method_call)->UseManualTime()->Iterations(3000);

void BM_binding_method_call_Baseline(benchmark::State& st) { RunLoop(st, "raw"); }
BENCHMARK(BM_binding_method_call_Baseline)->UseManualTime()->Iterations(3000);

struct CallbackFixture {
    script::LuaState state;
    script::LuaFunction fn;
    CallbackFixture() {
        state.DoString("total = 0; function onEvent(a, b) total = total + a + b end");
        fn = state.GetFunction("onEvent");
    }
};

void BM_binding_callback(benchmark::State& st) {
    CallbackFixture f;
    script::LuaCallback cb(f.fn);
    int i = 0;
    for (auto _ : st) cb.Call(++i, 2.5);
}
BENCHMARK(BM_binding_callback);

void BM_binding_callback_Baseline(benchmark::State& st) {
    CallbackFixture f;
    lua_State* L = f.state.L();
    lua_getglobal(L, "onEvent");
    // luaL_ref pops the function and returns an integer key, so the loop skips the lookup by
    // global name.
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    int i = 0;
    for (auto _ : st) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushnumber(L, ++i);
        lua_pushnumber(L, 2.5);
        // Success leaves nothing on the stack; a failure leaves one error value, popped so the
        // stack cannot grow over the iterations.
        if (lua_pcall(L, 2, 0, 0) != 0) lua_pop(L, 1);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
}
BENCHMARK(BM_binding_callback_Baseline);

}  // namespace

BENCHMARK_MAIN();
