// The script state: loading through the locator, native libraries, references and callbacks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "script/delegate.h"
#include "script/lua_state.h"

using ::testing::EndsWith;
using ::testing::HasSubstr;

namespace {

// Runs a chunk and returns the message of its ScriptError, or an empty string if it succeeds.
// Other exception types pass through and fail the test.
std::string ErrorOf(script::LuaState& state, const std::string& code) {
    try {
        state.DoString(code);
        return "";
    } catch (const script::ScriptError& e) {
        return e.message();
    }
}

// Scripts from memory, the way bundles serve them.
class MapLocator : public script::FileLocator {
public:
    std::map<std::string, std::string> files;
    // Names in the order they were requested, misses included, so a test can check exactly what
    // the state asked for.
    std::vector<std::string> asked;
    // The name is looked up as it arrives, with no extension added or folder tried, so the keys in
    // files must match the requested form exactly.
    std::optional<std::vector<uint8_t>> ReadFile(const std::string& name) override {
        asked.push_back(name);
        auto it = files.find(name);
        if (it == files.end()) return std::nullopt;
        return std::vector<uint8_t>(it->second.begin(), it->second.end());
    }
    std::string FindFileError(const std::string& name) override { return "\n\tno file in bundle : " + name + ".lua'"; }
    // Folders mean nothing to a map, so this reports success and changes nothing.
    bool AddSearchPath(const std::string&, bool) override { return true; }
    void RemoveSearchPath(const std::string&) override {}
};

TEST(LuaStateTest, RelativeSearchFolderIsRefusedWithItsText) {
    script::LuaState state;
    try {
        state.AddSearchPath("Scripts/Lua");
        // FAIL returns from the test, so it marks the case where no exception was thrown.
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Scripts/Lua is not a full path");
    }
}

TEST(LuaStateTest, ScriptsLoadFromSearchFoldersAndMissingOnesEndWithTheLocatorsText) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's folders.
    fs::path dir = fs::temp_directory_path() / ("selvane_script_" + std::to_string(::getpid()));
    fs::create_directories(dir / "logic");
    // Each temporary stream is destroyed at the end of its statement, which flushes and closes the
    // file before a script reads it.
    std::ofstream(dir / "logic" / "util.lua") << "return { answer = 42 }";
    std::ofstream(dir / "main.lua") << "util = require('logic.util')";

    script::LuaState state;
    state.AddSearchPath(dir.string() + "/");
    state.DoFile("main.lua");
    lua_State* L = state.L();
    // A second require must give back the very same table, not the result of running the file
    // again.
    state.DoString("answer = util.answer; again = rawequal(util, require('logic.util'))");
    EXPECT_EQ(state.GetTable("util").Get<int>("answer"), 42);
    lua_getglobal(L, "again");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);

    // The folder was added with a trailing slash, yet the expected path has a single separator
    // before the file name.
    std::string noFile = "\n\tno file '" + (dir / "nowhere.lua").string() + "'";
    try {
        state.DoFile("nowhere.lua");
        FAIL();
    } catch (const script::ScriptError& e) {
        EXPECT_EQ(e.message(), "cannot open nowhere.lua" + noFile);
    }
    // Only the end is compared, since require puts its own text and the attempts of other
    // searchers first.
    EXPECT_THAT(ErrorOf(state, "require('nowhere')"), EndsWith(noFile));
    fs::remove_all(dir);
}

TEST(LuaStateTest, ReplacedLocatorServesRequireAndDoFile) {
    script::LuaState state;
    auto locator = std::make_shared<MapLocator>();
    // DoFile passes its name on unchanged, while require turns the dots of framework.core into
    // slashes and adds no extension. That is why one key ends in .lua and the other does not.
    locator->files["bootstrap/starter_lua.lua"] = "started = require('framework.core').name";
    locator->files["framework/core"] = "return { name = 'core' }";
    state.SetFileLocator(locator);
    state.DoFile("bootstrap/starter_lua.lua");
    EXPECT_EQ(state.GetGlobal("started").Type(), LUA_TSTRING);
    // Exactly two requests, in this order: the starter script, then the module it requires while
    // running.
    EXPECT_THAT(locator->asked, ::testing::ElementsAre("bootstrap/starter_lua.lua", "framework/core"));
    EXPECT_THAT(ErrorOf(state, "require('logic.missing')"), EndsWith("\n\tno file in bundle : logic/missing.lua'"));
    // A script with a syntax error names the script.
    locator->files["broken"] = "x = = 1";
    EXPECT_THAT(ErrorOf(state, "require('broken')"), HasSubstr("broken:1:"));
}

TEST(LuaStateTest, NativeLibrariesAreAvailable) {
    script::LuaState state;
    // The results are globals so that the C++ side can read them after the chunk ends. The lpeg
    // pattern takes one or more digits and stops at the "a", giving "123"; the bit check relies on
    // 6 and 3 sharing just the bit worth 2.
    state.DoString(R"(
        local cjson = require("cjson")
        local safe = require("cjson.safe")
        local lpeg = require("lpeg")
        json = cjson.encode({1, 2, 3})
        bad = safe.decode("{") == nil
        digits = lpeg.match(lpeg.C(lpeg.R("09")^1), "123abc")
        jit_ok = type(jit.version) == "string" and bit.band(6, 3) == 2 and type(ffi or require("ffi")) == "table"
    )");
    lua_State* L = state.L();
    lua_getglobal(L, "json");
    EXPECT_STREQ(lua_tostring(L, -1), "[1,2,3]");
    lua_getglobal(L, "bad");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_getglobal(L, "digits");
    EXPECT_STREQ(lua_tostring(L, -1), "123");
    lua_getglobal(L, "jit_ok");
    EXPECT_TRUE(lua_toboolean(L, -1));
    // Balances the four lua_getglobal calls above.
    lua_pop(L, 4);

    // Opened now, by entry function, into the loaded-modules table.
    state.OpenLibrary("answer", [](lua_State* l) {
        lua_pushnumber(l, 42);
        return 1;
    });
    script::LuaRef loaded = state.GetLoaded("answer");
    EXPECT_EQ(loaded.Type(), LUA_TNUMBER);
    state.SetLoaded("answer", {});
    EXPECT_TRUE(state.GetLoaded("answer").IsNull());
    // Preloaded: opened by the first require. A failing entry surfaces as ScriptError.
    state.OpenLibraries({{"lazy", [](lua_State* l) {
                             lua_pushstring(l, "lazy");
                             return 1;
                         }}},
                        script::LibraryMode::Preload);
    // Preloading only registers the entry function; nothing is loaded until the require below runs
    // it.
    EXPECT_TRUE(state.GetLoaded("lazy").IsNull());
    state.DoString("assert(require('lazy') == 'lazy')");
    EXPECT_THROW(state.OpenLibrary("bad", [](lua_State* l) { return luaL_error(l, "cannot open"); }),
                 script::ScriptError);
}

// A failed lookup gives an empty function and a log line, whereas calling by a missing name
// throws.
TEST(LuaStateTest, MissingGlobalFunctionIsLoggedAndCallingItThrows) {
    script::LuaState state;
    std::vector<std::string> logs;
    state.SetLogHandler([&](script::LogLevel, const std::string& t) { logs.push_back(t); });
    state.DoString("Game = { Net = { Ping = function(a, b) return a + b end } }");
    EXPECT_EQ(state.Call<int>("Game.Net.Ping", 2, 3), 5);
    EXPECT_FALSE(state.GetFunction("Game.Net.Pong"));
    // Checked before the next missing name is used, so the list holds just the one line from
    // GetFunction.
    EXPECT_THAT(logs, ::testing::ElementsAre(HasSubstr("Game.Net.Pong")));
    // Here the path already breaks at Game.Missing, a nil in the middle, and that too must end in
    // a ScriptError.
    EXPECT_THROW(state.Call("Game.Missing.Fn"), script::ScriptError);
    // A host that resets the stack loses nothing but speed.
    lua_settop(state.L(), 0);
    EXPECT_EQ(state.Call<int>("Game.Net.Ping", 1, 1), 2);
    EXPECT_THROW(state.DoString("error('x')"), script::ScriptError);
    // The failed chunk must leave neither its error value nor a handler on the stack.
    EXPECT_EQ(lua_gettop(state.L()), 0);
}

// f1 and f2 come from separate lookups of one function and must be equal; f and g have the same
// empty body but are distinct functions.
TEST(LuaRefTest, ReferencesCompareByTheValueTheyReferTo) {
    script::LuaState state;
    state.DoString("f = function() end; g = function() end; t = {}");
    script::LuaFunction f1 = state.GetFunction("f");
    script::LuaFunction f2 = state.GetFunction("f");
    script::LuaFunction g = state.GetFunction("g");
    EXPECT_TRUE(f1 == f2);
    EXPECT_FALSE(f1 == g);
    script::LuaFunction copy = f1;
    EXPECT_TRUE(copy == f2);
    EXPECT_FALSE(f1 == script::LuaFunction());
    EXPECT_TRUE(script::LuaFunction() == script::LuaFunction());
    // A table is not a function.
    lua_getglobal(state.L(), "t");
    // A value of the wrong type gives an empty function and stays on the stack, so the pop below
    // is still needed.
    EXPECT_FALSE(script::LuaFunction::FromStack(state.L(), -1));
    lua_pop(state.L(), 1);
}

// Whether the function stored as the only key of weak table `probe` is still alive after collection.
bool ProbeAlive(script::LuaState& state) {
    // Only the boolean is stored. Keeping the key itself in a global would hold the function alive
    // and spoil the next check.
    state.DoString("collectgarbage(); collectgarbage(); alive = next(probe) ~= nil");
    lua_getglobal(state.L(), "alive");
    bool alive = lua_toboolean(state.L(), -1);
    lua_pop(state.L(), 1);
    return alive;
}

TEST(LuaRefTest, ReferenceDroppedOnAnotherThreadIsReleasedAtTheNextReleasePending) {
    script::LuaState state;
    // The weak key does not hold the function, and the local ends with the chunk. Once g is
    // cleared, the C++ reference is all that keeps it alive.
    state.DoString("probe = setmetatable({}, {__mode = 'k'}); local f = function() end; probe[f] = true; g = f");
    script::LuaFunction ref = state.GetFunction("g");
    state.DoString("g = nil");
    EXPECT_TRUE(ProbeAlive(state));

    // The reference is moved into the thread, so no copy stays behind here. Joining before the
    // next check means the drop has happened by then and the two threads do not use the state at
    // once.
    std::thread([r = std::move(ref)]() mutable { r.Reset(); }).join();
    EXPECT_TRUE(ProbeAlive(state));  // queued, not yet released
    state.ReleasePending();
    EXPECT_FALSE(ProbeAlive(state));

    // Dropped on the main thread: released at once.
    state.DoString("local f = function() end; probe[f] = true; g = f");
    script::LuaFunction mainRef = state.GetFunction("g");
    state.DoString("g = nil");
    mainRef.Reset();
    // No ReleasePending call comes before this check, which is what shows the immediate release.
    EXPECT_FALSE(ProbeAlive(state));
}

TEST(LuaRefTest, ReferencesOutliveTheState) {
    // Declared outside the block so that it is still there after the state has been destroyed.
    script::LuaFunction kept;
    {
        script::LuaState state;
        state.DoString("function f() return 1 end");
        kept = state.GetFunction("f");
    }
    EXPECT_EQ(kept.MainState(), nullptr);
    EXPECT_THROW(kept.Call(), script::ScriptError);
    // Resetting must also work now, with no state left to release the reference in.
    kept.Reset();
}

TEST(LuaCallbackTest, SelfTableIsPassedFirstOnlyWhenPresent) {
    script::LuaState state;
    // describe joins its arguments as text, showing a table by its name. Counting with select("#")
    // includes nils, so a self wrongly passed as nil would appear as "nil".
    state.DoString(R"(
        obj = { name = "obj" }
        function describe(...)
            local parts = {}
            for i = 1, select("#", ...) do
                local v = select(i, ...)
                parts[#parts + 1] = type(v) == "table" and v.name or tostring(v)
            end
            return table.concat(parts, ",")
        end
    )");
    script::LuaFunction fn = state.GetFunction("describe");
    script::LuaTable self = state.GetTable("obj");
    EXPECT_EQ((script::LuaCallback(fn).Call<std::string>()), "");
    EXPECT_EQ((script::LuaCallback(fn).Call<std::string>(1, "a", true, 2.5, std::string("e"))), "1,a,true,2.5,e");
    EXPECT_EQ((script::LuaCallback(fn, self).Call<std::string>(1, 2)), "obj,1,2");
    // Equality covers both the function and the self table: a fresh lookup of the same function
    // matches, and leaving out self does not.
    EXPECT_TRUE(script::LuaCallback(fn, self) == script::LuaCallback(state.GetFunction("describe"), self));
    EXPECT_FALSE(script::LuaCallback(fn, self) == script::LuaCallback(fn));
}

TEST(DelegateTest, ScriptBackedCallbacksRunAndAreRemovedByFunctionOrByEntry) {
    script::LuaState state;
    state.DoString(R"(
        log = {}
        a = function(v) log[#log + 1] = "a" .. v end
        b = function(self, v) log[#log + 1] = self.tag .. v end
        holder = { tag = "b" }
    )");
    script::LuaFunction a = state.GetFunction("a");
    script::LuaFunction b = state.GetFunction("b");
    script::LuaTable holder = state.GetTable("holder");
    std::vector<std::function<void(int)>> list;
    list.push_back(script::MakeDelegate<void(int)>(a));
    // A copy is kept so that this entry can later be removed by the delegate itself instead of by
    // its function.
    auto bEntry = script::MakeDelegate<void(int)>(b, holder);
    list.push_back(bEntry);
    // Static, because a lambda that converts to a plain function pointer cannot capture a local
    // variable.
    static int nativeCalls = 0;
    void (*native)(int) = [](int) { ++nativeCalls; };
    list.push_back(native);
    for (auto& f : list) f(1);
    state.DoString("function joined() return table.concat(log, ',') end");
    EXPECT_EQ(state.Call<std::string>("joined"), "a1,b1");
    EXPECT_EQ(nativeCalls, 1);

    EXPECT_TRUE(script::RemoveDelegate(list, bEntry));
    // The entry made from b was removed on the line above, so searching by function finds nothing.
    EXPECT_FALSE(script::RemoveDelegate(list, b));
    EXPECT_TRUE(script::RemoveDelegate(list, a));
    // std::function has no comparison with another std::function, so this checks that a native
    // entry is still matched when wrapped anew from the same pointer.
    EXPECT_TRUE(script::RemoveDelegate(list, std::function<void(int)>(native)));
    EXPECT_TRUE(list.empty());

    // A script error inside a delegate reaches the native caller.
    state.DoString("function bad() error('nope') end");
    auto failing = script::MakeDelegate<void()>(state.GetFunction("bad"));
    EXPECT_THROW(failing(), script::ScriptError);
    // Results convert to the native signature.
    state.DoString("function sum(x, y) return x + y end");
    // The int in the signature makes the delegate convert the script's result, so 2 and 3 give a
    // native 5.
    EXPECT_EQ(script::MakeDelegate<int(int, int)>(state.GetFunction("sum"))(2, 3), 5);
}

}  // namespace
