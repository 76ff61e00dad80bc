// Class export and values crossing the boundary, driven by Lua snippets through the real binding layer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/script_fixture.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "script/class.h"
#include "script/lua_state.h"
#include "script/value_types.h"
#include "engine/engine.h"
#include "engine/scene_object.h"

using ::testing::HasSubstr;

namespace {

// A plain class held by shared_ptr.
class Counter {
public:
    Counter() = default;
    explicit Counter(int start) : count(start) {}
    // The virtual destructor makes Counter polymorphic, so the real class of a BigCounter held in
    // a shared_ptr<Counter> can be found at run time.
    virtual ~Counter() = default;

    // Returns the running total, not the amount added, so the results depend on earlier calls. The
    // three Add overloads differ in argument count or kind, which is what the binding has to go by
    // when it picks one.
    int Add(int n) { return count += n; }
    std::string Add(const std::string& s) { return label += s; }
    // The weight of 10 on a makes the argument order visible: with count at 3, Add(1, 2) gives 3 +
    // 10 + 2 = 15, while swapped arguments would give 24.
    int Add(int a, int b) { return count += a * 10 + b; }
    double Scale(double k, double offset) { return count * k + offset; }
    // Writes out only when std::stoi succeeds; on text such as "x" the exception is swallowed and
    // out keeps whatever value the caller gave it. The int& is the out parameter that the binding
    // turns into a second Lua result.
    bool TryParse(const std::string& text, int& out) {
        try {
            out = std::stoi(text);
            return true;
        } catch (...) {
            return false;
        }
    }
    void Fail(const std::string& why) { throw std::invalid_argument(why); }
    // This and the next three return their argument unchanged, so a range or type error seen by a
    // script comes from the conversion at the boundary, and a successful call shows the value
    // surviving both directions.
    int16_t Narrow(int16_t v) { return v; }
    uint8_t Byte(uint8_t v) { return v; }
    int64_t Wide(int64_t v) { return v; }
    uint64_t UWide(uint64_t v) { return v; }
    std::vector<uint8_t> Echo(const std::vector<uint8_t>& bytes) { return bytes; }
    // Yields 1 to n, and an empty list when n is zero or negative.
    std::vector<int> Range(int n) {
        std::vector<int> r;
        for (int i = 1; i <= n; ++i) r.push_back(i);
        return r;
    }
    int Sum(const std::vector<int>& xs) {
        int s = 0;
        for (int x : xs) s += x;
        return s;
    }
    // Adds a different amount to each axis, so components that were swapped or dropped on the way
    // would show in the result.
    glm::vec3 Move(const glm::vec3& v) { return v + glm::vec3(1, 2, 3); }
    glm::quat Turn(const glm::quat& q) { return q; }

    int count = 0;
    std::string label;
    // Empty until a script sets it. Calling an empty std::function throws, so Change tests it
    // first.
    std::function<void(int)> onChanged;  // a native callback field the scripts fill
    // Neither constructor touches this; it is plain static storage that the test sets and reads.
    // Being static, it keeps its value from one test to the next.
    static inline int created = 0;
    // The volatile qualifier is part of the member's type, so StaticField has to accept a pointer
    // to volatile as well as a plain one.
    static inline volatile bool running = true;
};

// Adds one method over Counter, so a successful Twice call shows that the object was pushed as
// BigCounter and not as its base.
class BigCounter : public Counter {
public:
    int Twice() { return count * 2; }
};

// An engine object the test can destroy.
class Probe : public engine::Object {
    SELVANE_OBJECT(Probe, engine::Object, "Test.Probe")
public:
    int Value() const { return value; }
    // Marks the object dead without freeing it. The memory still belongs to Probes(), so a test
    // can go on using the C++ object while scripts must see it as destroyed.
    void Kill() { MarkDead(); }
    // The non-zero default lets a test tell a real read from the zero that Eval returns for nil.
    int value = 7;
};

// Extra exists only here, so calling it on an object handed out as Probe* succeeds only if the
// binding finds the derived class.
class SubProbe : public Probe {
    SELVANE_OBJECT(SubProbe, Probe, "Test.SubProbe")
public:
    int Extra() const { return 99; }
};

// Components for the base rules: Plain and Deeper have registered types, Untyped has none of its own.
class Plain : public engine::Behaviour {
    SELVANE_OBJECT(Plain, engine::Behaviour, "Test.Plain")
public:
    int Id() const { return 5; }
};
class Deeper : public Plain {
    SELVANE_OBJECT(Deeper, Plain, "Test.Deeper")
};
// Without a SELVANE_OBJECT line it shares the type of Plain, so its type alone cannot tell the
// binding which class it is or what its base should be.
class Untyped : public Plain {
public:
    int Own() const { return 1; }
};

// Owns every probe the tests create; scripts only get raw pointers to them. Holding unique_ptr
// means that growth of the vector moves the owners and not the probes, so pointers given out
// earlier stay valid until the list is cleared.
std::vector<std::unique_ptr<Probe>>& Probes() {
    static std::vector<std::unique_ptr<Probe>> probes;
    return probes;
}

struct Rgba {
    float r, g, b, a;
};

}  // namespace

// A specialization of script::Value cannot be declared inside the unnamed namespace, which is why
// that namespace closes above and reopens below. It must also come before BindTestClasses, where
// the Tint lambda first needs the conversion for Rgba.
template <>
struct script::Value<Rgba> : script::ColorValue<Rgba> {};

namespace {

void BindTestClasses(script::LuaState& state) {
    script::Class<Counter>(state, "Test.Counter")
        .Constructor<>()
        .Constructor<int>()
        .Method("Add", static_cast<int (Counter::*)(int)>(&Counter::Add))
        .Method("Add", static_cast<std::string (Counter::*)(const std::string&)>(&Counter::Add))
        .Method("Add", static_cast<int (Counter::*)(int, int)>(&Counter::Add))
        .Method("Scale", &Counter::Scale, script::Defaults(1.0, 0.5))
        .Method("TryParse", &Counter::TryParse)
        .Method("Fail", &Counter::Fail)
        .Method("Narrow", &Counter::Narrow)
        .Method("Byte", &Counter::Byte)
        .Method("Wide", &Counter::Wide)
        .Method("UWide", &Counter::UWide)
        .Method("Echo", &Counter::Echo)
        .Method("Range", &Counter::Range)
        .Method("Sum", &Counter::Sum)
        .Method("Move", &Counter::Move)
        .Method("Turn", &Counter::Turn)
        .Method("Tint", [](Counter&, Rgba c) { return Rgba{c.r * 0.5f, c.g, c.b, c.a}; })
        .Method("SetOnChanged", [](Counter& c, std::function<void(int)> f) { c.onChanged = std::move(f); })
        .Method("Change", [](Counter& c, int v) {
            // With no callback set the call does nothing. An error raised by a script callback is
            // not caught here; it passes through this lambda back to the calling script.
            if (c.onChanged) c.onChanged(v);
        })
        .StaticField("created", &Counter::created)
        .StaticField("running", &Counter::running)
        .StaticProperty("twiceCreated", [] { return Counter::created * 2; })
        .Field("count", &Counter::count)
        .Property("label", [](Counter& c) { return c.label; })
        .Static("Make", [](int n) { return std::make_shared<Counter>(n); });
    // Declared before its base's members change nothing: inheritance is folded in whenever either commits.
    script::Class<BigCounter>(state, "Test.BigCounter").Base<Counter>().Constructor<>().Method("Twice", &BigCounter::Twice);

    // No constructor is exported, so scripts get probes from Spawn and SpawnSub, which leave
    // ownership with Probes(). Same takes raw pointers so that a test can see when a dead object
    // arrives as null.
    script::Class<Probe>(state, "Test.Probe")
        .Method("Value", &Probe::Value)
        .Property("value", [](Probe& p) { return p.value; }, [](Probe& p, int v) { p.value = v; })
        .Static("Same", [](Probe* a, Probe* b) { return a == b; })
        .Static("Spawn", [] {
            Probes().push_back(std::make_unique<Probe>());
            return Probes().back().get();
        })
        .Static("SpawnSub", []() -> Probe* {
            // The object is a SubProbe but leaves as Probe*, so its static type says nothing about
            // the derived class; the push has to find that out from the object.
            Probes().push_back(std::make_unique<SubProbe>());
            return Probes().back().get();
        });
    script::Class<SubProbe>(state, "Test.SubProbe").Base<Probe>().Method("Extra", &SubProbe::Extra);

    // The two Util classes share a short name but multiply by 2 and by 3, so a result shows which
    // one was called.
    script::StaticClass(state, "Test.Util").Static("Twice", [](int v) { return v * 2; });
    script::StaticClass(state, "Other.Util").Static("Twice", [](int v) { return v * 3; });
}

class BindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        state.SetLogHandler([this](script::LogLevel, const std::string& t) { logs.push_back(t); });
        BindTestClasses(state);
    }
    // Runs before the fixture's members are destroyed, so the probes go while the Lua state still
    // exists. It also keeps the static list from carrying probes over into the next test.
    void TearDown() override { Probes().clear(); }

    // Runs `code` and returns the error message ("" when it succeeded).
    std::string ErrorOf(const std::string& code) {
        try {
            state.DoString(code);
            return "";
        } catch (const script::ScriptError& e) {
            return e.message();
        }
    }
    // Evaluates an expression by assigning it to the global __result, so only the first of several
    // results is kept. A nil result becomes T{}, which makes nil look like false, 0 or an empty
    // string; a test that cares about nil has to compare with nil inside the expression. A script
    // error leaves as ScriptError.
    template <class T>
    T Eval(const std::string& expr) {
        state.DoString("__result = " + expr);
        return state.GetGlobal("__result").Type() == LUA_TNIL ? T{} : ReadResult<T>();
    }
    template <class T>
    T ReadResult() {
        lua_State* L = state.L();
        lua_getglobal(L, "__result");
        // The value is converted into a C++ object before the pop, while the stack slot still
        // keeps the Lua value alive. The pop then leaves the stack balanced.
        T v = script::Value<T>::Get(L, -1);
        lua_pop(L, 1);
        return v;
    }

    script::LuaState state;
    std::vector<std::string> logs;
};

TEST_F(BindingTest, OverloadsAreChosenByCountAndKinds) {
    state.DoString(R"(
        c = Test.Counter.New(1)
        a = c:Add(2)          -- (int)
        b = c:Add("x")        -- (string)
        d = c:Add(1, 2)       -- (int, int)
    )");
    // The total starts at 1 and Add(2) makes it 3. The string overload touches only label, so
    // Add(1, 2) then continues from 3 and gives 3 + 10 + 2 = 15.
    EXPECT_EQ(Eval<int>("a"), 3);
    EXPECT_EQ(Eval<std::string>("b"), "x");
    EXPECT_EQ(Eval<int>("d"), 15);
    // One boolean matches the argument count of two overloads but the kind of neither, so both
    // count and kind must be checked before a call is made.
    EXPECT_THAT(ErrorOf("c:Add(true)"), HasSubstr("no overload of 'Counter:Add' takes (boolean)"));
    EXPECT_EQ(Eval<int>("Test.Counter.New():Add(4)"), 4);  // constructor overloads
}

TEST_F(BindingTest, DefaultArgumentsFillOmittedOrNilTrailingParameters) {
    state.DoString("c = Test.Counter.New(2)");
    // With count at 2 the four calls give 2 * 3 + 1 = 7, 2 * 3 + 0.5 = 6.5, 2 * 1 + 0.5 = 2.5 and
    // 2 * 1 + 2 = 4. In the last one nil stands for the omitted k while the offset after it is
    // still taken from the script.
    EXPECT_DOUBLE_EQ(Eval<double>("c:Scale(3, 1)"), 7.0);
    EXPECT_DOUBLE_EQ(Eval<double>("c:Scale(3)"), 6.5);
    EXPECT_DOUBLE_EQ(Eval<double>("c:Scale()"), 2.5);
    EXPECT_DOUBLE_EQ(Eval<double>("c:Scale(nil, 2)"), 4.0);
}

TEST_F(BindingTest, OutParametersComeBackAsExtraResults) {
    state.DoString(R"(
        c = Test.Counter.New()
        ok, n = c:TryParse("42")
        bad, m = c:TryParse("x")
    )");
    EXPECT_TRUE(Eval<bool>("ok"));
    EXPECT_EQ(Eval<int>("n"), 42);
    EXPECT_FALSE(Eval<bool>("bad"));
    // TryParse never assigned out for "x", so this 0 does not come from the method itself.
    EXPECT_EQ(Eval<int>("m"), 0);
}

TEST_F(BindingTest, IntegerParametersAreChecked) {
    state.DoString("c = Test.Counter.New()");
    // The limits are tried on both sides where it matters: -32768 is the lowest int16 and passes,
    // 32768 is one above the highest and fails. The string '3' is refused although Lua could turn
    // it into a number. The last case uses a dot in place of a colon, so 5 lands in the place of
    // self.
    struct Case {
        const char* call;
        const char* error;  // empty: succeeds
    } cases[] = {
        {"c:Narrow(-32768)", ""},
        {"c:Narrow(32768)", "bad argument #1 to 'Counter:Narrow' (number 32768 out of range for int16)"},
        {"c:Byte(255)", ""},
        {"c:Byte(-1)", "out of range for uint8"},
        {"c:Byte(1.5)", "bad argument #1 to 'Counter:Byte' (number 1.5 has no integer representation)"},
        {"c:Narrow('3')", "number expected, got string"},
        {"c:Wide(2^53)", ""},
        {"c:Wide(2^63)", "out of range for int64"},
        {"c.Narrow(5, 1)", "calling 'Counter:Narrow' on bad self (Test.Counter expected, got number)"},
    };
    for (const Case& c : cases) {
        std::string err = ErrorOf(c.call);
        // An empty expected text means that the call must succeed, so that case compares the whole
        // message with the empty string.
        if (*c.error) EXPECT_THAT(err, HasSubstr(c.error)) << c.call;
        else EXPECT_EQ(err, "") << c.call;
    }
    // In Lua the power binds tighter than the minus, so this is -(2^53), the lower end of the
    // range that comes back as a plain number.
    EXPECT_EQ(Eval<double>("c:Wide(-2^53)"), -9007199254740992.0);
}

// The form of a result depends on its size, not on the form of the argument: 5LL comes back as the
// number 5, while 2^53 + 2, passed as a number, comes back boxed. Signedness follows the native
// type, so an unsigned literal given to Wide returns as a signed int64_t.
TEST_F(BindingTest, SixtyFourBitIntegersCrossExactly) {
    // Exact values as numbers up to 2^53, as LuaJIT's boxed 64-bit integers beyond, both ways.
    state.DoString(R"(
        local ffi = require "ffi"
        c = Test.Counter.New()
        local cases = {
            {c.Wide, 2^53, "number", 2^53},
            {c.Wide, -2^53, "number", -2^53},
            {c.Wide, 5LL, "number", 5},
            {c.Wide, 2^53 + 2, "cdata", 9007199254740994LL},
            {c.Wide, -9007199254740993LL, "cdata", -9007199254740993LL},
            {c.Wide, 0x7fffffffffffffffLL, "cdata", 0x7fffffffffffffffLL},
            {c.Wide, ffi.new("int64_t", -2^62), "cdata", -4611686018427387904LL},
            {c.Wide, 9007199254740993ULL, "cdata", 9007199254740993LL},
            {c.UWide, 0xFFFFFFFFFFFFFFFFULL, "cdata", 0xFFFFFFFFFFFFFFFFULL},
            {c.UWide, 0x7fffffffffffffffLL, "cdata", 0x7fffffffffffffffULL},
            {c.UWide, 2^63, "cdata", 0x8000000000000000ULL},
        }
        for i, t in ipairs(cases) do
            local r = t[1](c, t[2])
            assert(type(r) == t[3] and r == t[4], "case " .. i .. ": " .. type(r) .. " " .. tostring(r))
            -- a boxed result is signed or unsigned as its native type
            if t[3] == "cdata" then
                assert(ffi.istype(t[1] == c.Wide and "int64_t" or "uint64_t", r), "case " .. i .. " type")
            end
        end
    )");
    // 0x8000000000000000 is 2^63, one more than int64 can hold. The last two are refused for their
    // kind and not their size: a boxed int32_t is not taken as a 64-bit integer, and Narrow takes
    // no boxed value even though 1 would fit.
    struct Case {
        const char* call;
        const char* error;
    } cases[] = {
        {"c:Wide(0x8000000000000000ULL)", "bad argument #1 to 'Counter:Wide' (integer 9223372036854775808 out of range for int64)"},
        {"c:UWide(-1LL)", "(integer -1 out of range for uint64)"},
        {"c:Wide(require('ffi').new('int32_t', 1))", "number expected, got cdata"},
        {"c:Narrow(1LL)", "number expected, got cdata"},
    };
    for (const Case& c : cases) EXPECT_THAT(ErrorOf(c.call), HasSubstr(c.error)) << c.call;
}

TEST_F(BindingTest, NativeExceptionBecomesLuaErrorWithItsMessage) {
    // c.Fail is just the function, so pcall has to be given c again as self.
    state.DoString(R"(
        c = Test.Counter.New()
        ok, err = pcall(c.Fail, c, "disk full")
        after = c:Add(1)  -- the state is usable afterwards
    )");
    EXPECT_FALSE(Eval<bool>("ok"));
    EXPECT_THAT(Eval<std::string>("err"), HasSubstr("disk full"));
    EXPECT_EQ(Eval<int>("after"), 1);
}

TEST_F(BindingTest, LuaErrorReachesNativeCallerAsScriptErrorWithTraceback) {
    // Taken before the failing calls so that the check at the end can show that neither left
    // anything on the stack.
    const int top = lua_gettop(state.L());
    // The leading "=" in the chunk name tells Lua to show the rest as it stands in messages and
    // tracebacks. Inner() is called as a statement and not returned, so it is no tail call and
    // Outer keeps its own frame.
    state.DoString(R"(
        function Inner() error("boom") end
        function Outer() Inner() end
    )", "=game.lua");
    try {
        state.Call("Outer");
        FAIL() << "no ScriptError";
    } catch (const script::ScriptError& e) {
        EXPECT_THAT(e.message(), HasSubstr("boom"));
        EXPECT_THAT(e.traceback(), HasSubstr("stack traceback"));
        EXPECT_THAT(e.traceback(), HasSubstr("Inner"));
    }
    // A native exception inside a script called from native code arrives with its message too.
    state.DoString("function CallsFail() Test.Counter.New():Fail('bad input') end");
    try {
        state.Call("CallsFail");
        FAIL() << "no ScriptError";
    } catch (const script::ScriptError& e) {
        EXPECT_THAT(e.message(), HasSubstr("bad input"));
    }
    EXPECT_EQ(lua_gettop(state.L()), top);  // failed calls leave the stack as they found it
}

TEST_F(BindingTest, ByteStringsKeepZeros) {
    state.DoString("c = Test.Counter.New(); s = c:Echo('a\\0b\\0\\0c')");
    std::string s = Eval<std::string>("s");
    // The explicit length of 6 is needed because building a std::string from the literal alone
    // would stop at the first zero byte.
    EXPECT_EQ(s, std::string("a\0b\0\0c", 6));
    // Native bytes to a script function and back.
    state.DoString("function Len(b) return #b, b end");
    // Has zeros at the start and in the middle, so a length found by searching for a terminator
    // would not be 4. Len also returns the bytes, but Call<int> asks for the first result only.
    std::vector<uint8_t> bytes = {0, 1, 0, 255};
    EXPECT_EQ(state.GetFunction("Len").Call<int>(bytes), 4);
}

TEST_F(BindingTest, PushedObjectsKeepTheirIdentity) {
    auto counter = std::make_shared<Counter>();
    // The same object is pushed twice in each pair, the second time for the probe through an
    // engine::Ref. Raw equality skips metamethods, so it holds only if both globals are one
    // userdata.
    state.SetGlobal("a", counter);
    state.SetGlobal("b", counter);
    Probes().push_back(std::make_unique<Probe>());
    Probe* probe = Probes().back().get();
    state.SetGlobal("p", probe);
    state.SetGlobal("q", engine::Ref<Probe>(probe));
    EXPECT_TRUE(Eval<bool>("rawequal(a, b)"));
    EXPECT_TRUE(Eval<bool>("rawequal(p, q)"));
    EXPECT_TRUE(Eval<bool>("Test.Probe.Same(p, q)"));
    // Still the same after a full collection with no script reference left in between.
    state.DoString("p, q = nil, nil; collectgarbage(); collectgarbage()");
    // The earlier userdata may have been collected by now, so this push must give a working object
    // and not a stale entry for the same address.
    state.SetGlobal("p", probe);
    EXPECT_EQ(Eval<int>("p:Value()"), 7);
    // Scripts hold a share of plain objects.
    std::weak_ptr<Counter> weak = counter;
    // Drops the last native share, so from here only the script side can keep the Counter alive.
    // The weak_ptr watches it without holding it.
    counter.reset();
    EXPECT_FALSE(weak.expired());
    // Lua runs a userdata's finalizer in one collection and frees its memory in a later one, hence
    // two full collections. Both globals must be cleared first, as either would keep the shared
    // userdata reachable.
    state.DoString("a, b = nil, nil; collectgarbage(); collectgarbage()");
    EXPECT_TRUE(weak.expired());
}

TEST_F(BindingTest, DestroyedObjectGivesClearErrorAndReadsAsNull) {
    state.DoString("p = Test.Probe.Spawn(); p.value = 3");
    EXPECT_EQ(Probes().back()->value, 3);
    EXPECT_FALSE(Eval<bool>("IsNull(p)"));
    // The probe stays in Probes(), so this changes only its dead mark. From here IsNull is true
    // for p although p is still a userdata, and both methods and properties raise an error.
    Probes().back()->Kill();
    EXPECT_TRUE(Eval<bool>("IsNull(p)"));
    EXPECT_TRUE(Eval<bool>("IsNull(nil)"));
    EXPECT_THAT(ErrorOf("p:Value()"), HasSubstr("attempt to use a destroyed Probe"));
    EXPECT_THAT(ErrorOf("local v = p.value"), HasSubstr("attempt to use a destroyed Probe"));
    // A raw pointer parameter receives null for a destroyed object.
    EXPECT_TRUE(Eval<bool>("Test.Probe.Same(p, nil)"));
}

TEST_F(BindingTest, DerivedClassesInheritAndObjectsArePushedAsTheirMostDerivedClass) {
    state.DoString("s = Test.Probe.SpawnSub(); b = Test.BigCounter.New(); b:Add(4)");
    // Extra gives 99 and the inherited Value gives 7, so 106 needs both the derived class and its
    // base to be reachable from one object.
    EXPECT_EQ(Eval<int>("s:Extra() + s:Value()"), 106);
    EXPECT_EQ(Eval<int>("b:Twice()"), 8);
    EXPECT_EQ(Eval<int>("b.count"), 4);
    // A BigCounter handed out as Counter still is a BigCounter.
    std::shared_ptr<Counter> asBase = std::make_shared<BigCounter>();
    state.SetGlobal("c", asBase);
    // A fresh BigCounter has count 0, so the value proves little; the point is that the call to
    // Twice does not raise an error.
    EXPECT_EQ(Eval<int>("c:Twice()"), 0);
}

TEST_F(BindingTest, FieldsPropertiesAndMemberErrors) {
    state.DoString("c = Test.Counter.New(5); c.count = 9");
    EXPECT_EQ(Eval<int>("c.count"), 9);
    EXPECT_THAT(ErrorOf("c.label = 'x'"), HasSubstr("property 'label' of Test.Counter is read-only"));
    // Writing an unknown name raises an error while reading one gives nil, so a misspelt
    // assignment is caught but a misspelt read is not.
    EXPECT_THAT(ErrorOf("c.nothing = 1"), HasSubstr("has no such field or property"));
    EXPECT_TRUE(Eval<bool>("c.nothing == nil"));
}

TEST_F(BindingTest, StaticFieldsAndPropertiesLiveOnTheClassTable) {
    // Set here because the static may hold a value from an earlier test. The script adds 1 to make
    // 4, and twiceCreated is worked out on each read, giving 8.
    Counter::created = 3;
    state.DoString("Test.Counter.created = Test.Counter.created + 1; Test.Counter.running = false");
    EXPECT_EQ(Counter::created, 4);
    EXPECT_FALSE(Counter::running);
    EXPECT_EQ(Eval<int>("Test.Counter.twiceCreated"), 8);
    // Put back by hand because the static outlives this test and a later one would otherwise find
    // it false.
    Counter::running = true;
    // A read-only one is refused (a plain field would hide it for good); other names extend the class.
    EXPECT_THAT(ErrorOf("Test.Counter.twiceCreated = 1"),
                HasSubstr("static property 'twiceCreated' of Test.Counter is read-only"));
    EXPECT_EQ(Eval<int>("Test.Counter.twiceCreated"), 8);
    state.DoString("function Test.Counter.Helper() return 3 end");
    EXPECT_EQ(Eval<int>("Test.Counter.Helper()"), 3);
}

TEST_F(BindingTest, ScriptFunctionsFillNativeCallbackParameters) {
    state.DoString(R"(
        c = Test.Counter.New()
        seen = 0
        c:SetOnChanged(function(v) seen = v end)
        c:Change(5)
        broken = Test.Counter.New()
        broken:SetOnChanged(function(v) error("listener failed") end)
    )");
    EXPECT_EQ(Eval<int>("seen"), 5);
    // The script error inside the native callback surfaces in the script that triggered it.
    EXPECT_THAT(ErrorOf("broken:Change(1)"), HasSubstr("listener failed"));
}

TEST_F(BindingTest, NamespacesAndShortNames) {
    EXPECT_TRUE(Eval<bool>("rawequal(Counter, Test.Counter)"));
    // Test.Util gives 2 * 2 = 4 and Other.Util gives 2 * 3 = 6, so 10 shows that each full name
    // reaches its own function.
    EXPECT_EQ(Eval<int>("Test.Util.Twice(2) + Other.Util.Twice(2)"), 10);
    // Two classes named Util: neither takes the short name.
    EXPECT_TRUE(Eval<bool>("Util == nil"));
}

TEST_F(BindingTest, ValueTypesConvertToTablesWithTheirMetatables) {
    state.DoString(R"(
        c = Test.Counter.New()
        v = c:Move(Vector3.New(1, 1, 1))
        moved = v == Vector3.New(2, 3, 4) and getmetatable(v) == Vector3
        w = c:Move({x = 0, y = 0, z = 0}) + Vector3.New(1, 0, 0)
        q = c:Turn(Quaternion.New(0, 0, 0, 1))
        tint = c:Tint(Color.New(1, 0.5, 0.25, 1))
    )");
    EXPECT_TRUE(Eval<bool>("moved"));
    // A plain table with x, y and z is accepted as a vector: Move turns zero into (1, 2, 3).
    // Adding (1, 0, 0) gives (2, 2, 3), and the addition itself needs the result to carry the
    // Vector3 metatable.
    EXPECT_EQ(Eval<glm::vec3>("w"), glm::vec3(2, 2, 3));
    // The component order differs: the script constructor takes w last, while glm::quat takes it
    // first. Both lines name the identity rotation.
    EXPECT_EQ(Eval<glm::quat>("q"), glm::quat(1, 0, 0, 0));
    EXPECT_TRUE(Eval<bool>("getmetatable(tint) == Color and tint.r == 0.5 and tint.g == 0.5"));
}

TEST_F(BindingTest, ListsAreOneBasedTables) {
    state.DoString("c = Test.Counter.New(); r = c:Range(3)");
    // Range(3) is {1, 2, 3}, so the sum is 3 + 1 * 100 + 3 * 10 = 133. A zero-based table would
    // have a different length and different elements at 1 and 3.
    EXPECT_EQ(Eval<int>("#r + r[1] * 100 + r[3] * 10"), 133);
    EXPECT_EQ(Eval<int>("c:Sum({4, 5, 6})"), 15);
    EXPECT_THAT(ErrorOf("c:Sum({1, 'x'})"), HasSubstr("element 2: number expected, got string"));
}

TEST_F(BindingTest, EnumsAreTablesOfConstants) {
    enum class ResourceType { ASSET_BUNDLE = 0, BYTES = 1, TEXT = 2 };
    state.ExportEnum<ResourceType>("Framework.ResourceType", {{"ASSET_BUNDLE", ResourceType::ASSET_BUNDLE},
                                                              {"BYTES", ResourceType::BYTES},
                                                              {"TEXT", ResourceType::TEXT}});
    EXPECT_EQ(Eval<int>("Framework.ResourceType.TEXT * 10 + Framework.ResourceType.BYTES"), 21);
}

// Engine objects: a fresh engine and a state per case.
using EngineClassTest = ScriptEngineTest;

TEST_F(EngineClassTest, ClassesWithoutADeclaredBaseTakeTheNearestExportedAncestorOfTheirType) {
    // Whatever the order of the declarations, Deeper ends up under Plain and Plain under Engine.Behaviour.
    struct Order {
        const char* what;
        std::vector<std::function<void(script::LuaState&)>> steps;
    };
    // Each declaration is wrapped in a lambda of the same signature so that the table below can
    // run the steps in different orders.
    auto engineClasses = [](script::LuaState& s) { script::BindEngine(s); };
    auto plain = [](script::LuaState& s) { script::Class<Plain>(s, "Test.Plain").Method("Id", &Plain::Id); };
    auto deeper = [](script::LuaState& s) { script::Class<Deeper>(s, "Test.Deeper"); };
    const std::vector<Order> orders = {
        {"engine, Plain, Deeper", {engineClasses, plain, deeper}},
        {"Deeper, Plain, engine", {deeper, plain, engineClasses}},
        {"Deeper, engine, Plain", {deeper, engineClasses, plain}},
    };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.what);
        // Each order needs an empty state, since classes left over from the last round would hide
        // a dependence on the order. This takes the place of the state the fixture made.
        state = std::make_unique<script::LuaState>();
        for (const auto& step : order.steps) step(*state);
        engine::SceneObject* o = engine::SceneObject::Create("O");
        Deeper* d = o->AddComponent<Deeper>();
        // Handed out through a base pointer, as the generic fetches do.
        state->SetGlobal("d", static_cast<engine::Component*>(d));
        EXPECT_EQ(Eval("getmetatable(d).__name"), "Test.Deeper");
        EXPECT_EQ(Eval("d:Id()"), "5");
        // Deeper declares no members at all, so Id must come from Plain and enabled from the
        // engine's own classes, two levels of inheritance found without a Base call.
        EXPECT_EQ(Eval("d.enabled"), "true");
        state->DoString("d.enabled = false");
        EXPECT_FALSE(d->enabled());
        // A parameter of a base class accepts it.
        EXPECT_EQ(Eval("rawequal(d.sceneObject:GetComponent('Test.Deeper'), d)"), "true");
        // The engine is shared by all the orders, so the object is removed before the next round
        // creates its own.
        engine::Object::DestroyImmediate(o);
    }
}

TEST_F(EngineClassTest, AClassWithoutATypeOfItsOwnMustNameItsBase) {
    script::BindEngine(*state);
    script::Class<Plain>(*state, "Test.Plain").Method("Id", &Plain::Id);
    // The nearest exported type is Plain's own, which Untyped shares, so the base cannot be worked
    // out and the declaration is refused. The same name is then declared with an explicit base,
    // which shows that the refused attempt does not block it.
    EXPECT_THROW(script::Class<Untyped>(*state, "Test.Untyped").Method("Own", &Untyped::Own), std::logic_error);
    script::Class<Untyped>(*state, "Test.Untyped").Base<Plain>().Method("Own", &Untyped::Own);
    engine::SceneObject* o = engine::SceneObject::Create("O");
    Untyped* u = o->AddComponent<Untyped>();
    state->SetGlobal("u", u);
    EXPECT_EQ(Eval("u:Own() + u:Id()"), "6");
    // Found again by its (shared) type, it is still the same userdata of the more exact class.
    EXPECT_EQ(Eval("rawequal(u.sceneObject:GetComponent('Test.Plain'), u)"), "true");
    EXPECT_EQ(Eval("getmetatable(u).__name"), "Test.Untyped");
}

TEST_F(EngineClassTest, AGeneralViewOfAnObjectBecomesExactOnceItsClassIsExported) {
    script::BindEngine(*state);
    engine::SceneObject* o = engine::SceneObject::Create("O");
    Plain* p = o->AddComponent<Plain>();
    state->SetGlobal("early", static_cast<engine::Component*>(p));
    // Test.Plain is not exported yet, so the object shows as its nearest exported ancestor.
    EXPECT_EQ(Eval("getmetatable(early).__name"), "Engine.Behaviour");
    script::Class<Plain>(*state, "Test.Plain").Method("Id", &Plain::Id);
    state->SetGlobal("late", static_cast<engine::Component*>(p));
    // One userdata, now of the exact class, for the new holder and the earlier one alike.
    EXPECT_EQ(Eval("rawequal(early, late)"), "true");
    EXPECT_EQ(Eval("getmetatable(early).__name .. ':' .. early:Id()"), "Test.Plain:5");
    EXPECT_EQ(Eval("early.enabled"), "true");
}

TEST_F(BindingTest, TheApiDescriptionListsEveryDeclarationWithItsKind) {
    enum class Mode { Slow = 2, Fast = 1 };
    state.ExportEnum<Mode>("Test.Mode", {{"Slow", Mode::Slow}, {"Fast", Mode::Fast}});
    script::ApiDescription api = script::DescribeApi(state);
    // Returns a pointer into api.classes, or null for an unknown name. It captures api by
    // reference, so after api is assigned again it searches the new list.
    auto find = [&](const std::string& name) -> const script::ApiClass* {
        for (const auto& c : api.classes)
            if (c.fullName == name) return &c;
        return nullptr;
    };
    std::vector<std::string> names;
    for (const auto& c : api.classes) names.push_back(c.fullName);
    EXPECT_EQ(names, (std::vector<std::string>{"Other.Util", "Test.BigCounter", "Test.Counter", "Test.Probe",
                                               "Test.SubProbe", "Test.Util"}));
    const script::ApiClass* counter = find("Test.Counter");
    ASSERT_NE(counter, nullptr);
    EXPECT_TRUE(counter->shortName);
    EXPECT_EQ(counter->base, "");
    // Turns each member into one line of text: callables show their overload count, as in "Add
    // method x3", and the others show whether they can be written, as in "label property ro".
    auto describe = [](const script::ApiClass& c) {
        std::vector<std::string> out;
        for (const auto& m : c.members) {
            out.push_back(m.name + " " + script::MemberKindName(m.kind) +
                          (m.kind == script::MemberKind::Method || m.kind == script::MemberKind::StaticFunction
                               ? " x" + std::to_string(m.overloads)
                               : (m.writable ? " rw" : " ro")));
        }
        return out;
    };
    const std::vector<std::string> counterMembers = describe(*counter);
    // New counts two overloads because each Constructor call adds one. Only some members are
    // listed, so adding others to Counter does not break this check.
    for (const char* expected : {"Add method x3", "Scale method x1", "New static function x2", "Make static function x1",
                                 "count field rw", "label property ro", "created static field rw",
                                 "twiceCreated static property ro"}) {
        EXPECT_NE(std::find(counterMembers.begin(), counterMembers.end(), expected), counterMembers.end()) << expected;
    }
    EXPECT_TRUE(std::is_sorted(counter->members.begin(), counter->members.end(),
                               [](const auto& a, const auto& b) { return a.name < b.name; }));
    // Here the whole list is compared. Upper case sorts before lower case, so the method Value
    // comes ahead of the property value.
    EXPECT_EQ(describe(*find("Test.Probe")),
              (std::vector<std::string>{"Same static function x1", "Spawn static function x1",
                                        "SpawnSub static function x1", "Value method x1", "value property rw"}));
    EXPECT_EQ(find("Test.BigCounter")->base, "Test.Counter");
    EXPECT_EQ(find("Test.SubProbe")->base, "Test.Probe");
    EXPECT_TRUE(find("Test.Util")->staticOnly);
    EXPECT_FALSE(find("Test.Util")->shortName);  // two classes are named Util
    ASSERT_EQ(api.enums.size(), 1u);
    EXPECT_EQ(api.enums[0].fullName, "Test.Mode");
    EXPECT_EQ(api.enums[0].constants, (std::vector<std::pair<std::string, double>>{{"Fast", 1}, {"Slow", 2}}));

    // Declaring a class again replaces what it redeclares and keeps the rest.
    script::Class<Counter>(state, "Test.Counter").Method("Add", static_cast<int (Counter::*)(int)>(&Counter::Add));
    // This replaces the class list, so the pointer in counter must not be used after it; the class
    // is looked up again instead.
    api = script::DescribeApi(state);
    const std::vector<std::string> again = describe(*find("Test.Counter"));
    EXPECT_NE(std::find(again.begin(), again.end(), "Add method x1"), again.end());
    EXPECT_NE(std::find(again.begin(), again.end(), "Scale method x1"), again.end());
}

TEST_F(BindingTest, BindAllRunsEveryRegisteredBinding) {
    // Static, so the lambda below can set it without a capture and it stays valid for as long as
    // the registration does.
    static bool ran = false;
    static script::BindRegistration registration("test", [](script::LuaState& s) {
        ran = true;
        script::StaticClass(s, "Test.Registered").Static("Answer", [] { return 42; });
    });
    // A separate state without the fixture's classes, so what it contains comes from BindAll and
    // not from SetUp.
    script::LuaState fresh;
    script::BindAll(fresh);
    EXPECT_TRUE(ran);
    EXPECT_EQ(fresh.Call<int>("Test.Registered.Answer"), 42);
}

}  // namespace

// Stands outside the unnamed namespace, whose names are still visible in the rest of the file.
// Untyped has no type of its own to register.
SELVANE_REGISTER(Plain);
SELVANE_REGISTER(Deeper);
