/*
 * Exercises two ways of delivering events: EventCenter, a process-wide table from numeric ids to
 * listeners of one signature, and CommonEvent, an object whose own list mixes script and native
 * listeners. The first fixture clears the shared table around each test, and the second gives each
 * test its own Lua state. Listener records the calls it receives, and MessageOf turns an expected
 * exception into text for exact comparison. The two differ when listeners change during a call:
 * Broadcast carries on with those it started with, while Invoke throws.
 */
#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "core/common_event.h"
#include "core/event_center.h"
#include "script/lua_state.h"

using namespace Framework;

namespace {

// Handlers are built from this object's address, so it has to stay alive for as long as an event
// can still call them.
struct Listener {
    std::vector<std::string> seen;
    void OnNone() { seen.push_back("none"); }
    void OnText(std::string s) { seen.push_back(s); }
    // Its two parameters supply the Callback`2 signature that id 1 must refuse.
    void OnPair(int a, float b) { seen.push_back(std::to_string(a) + "/" + std::to_string(static_cast<int>(b))); }
};

class EventCenterTest : public ::testing::Test {
protected:
    // Cleanup spares permanent ids, so a test that marks one has to remove its listeners itself,
    // or they reach the next test.
    void SetUp() override { EventCenter::Cleanup(); }
    void TearDown() override { EventCenter::Cleanup(); }
};

template <class F>
std::string MessageOf(F&& f) {
    // The exception's type is lost here, so the tests check it separately with EXPECT_THROW. The
    // fallback text differs from every expected message, so a missing exception fails the
    // comparison.
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no exception)";
}

}  // namespace

TEST_F(EventCenterTest, SignatureAndPresenceErrorsNameTheId) {
    Listener l;
    EventCenter::Broadcast(1);  // nobody registered: nothing happens
    EventCenter::AddListener(1, Callback<std::string>(&l, &Listener::OnText));

    EXPECT_EQ(MessageOf([] { EventCenter::Broadcast<float>(1, 2.5f); }),
              "Broadcasting message \"1\" but listeners have a different signature than the broadcaster.");
    EXPECT_THROW(EventCenter::Broadcast<float>(1, 2.5f), EventCenter::BroadcastException);
    EXPECT_EQ(MessageOf([&] { EventCenter::AddListener(1, Callback<int, float>(&l, &Listener::OnPair)); }),
              "Attempting to add listener with inconsistent signature for event type 1. Current listeners have "
              "type Callback`1 and listener being added has type Callback`2");
    EXPECT_EQ(MessageOf([&] { EventCenter::RemoveListener(1, Callback<>(&l, &Listener::OnNone)); }),
              "Attempting to remove listener with inconsistent signature for event type 1. Current listeners "
              "have type Callback`1 and listener being removed has type Callback");
    EXPECT_THROW(EventCenter::AddListener(1, Callback<>(&l, &Listener::OnNone)), EventCenter::ListenerException);
    EXPECT_EQ(EventCenter::ListenerCount(1), 1);  // failed adds leave the table unchanged

    // A fresh handler for the same (object, method) removes the registered one; the id goes with it.
    EventCenter::RemoveListener(1, Callback<std::string>(&l, &Listener::OnText));
    EXPECT_FALSE(EventCenter::HasEvent(1));
    EXPECT_EQ(MessageOf([&] { EventCenter::RemoveListener(1, Callback<std::string>(&l, &Listener::OnText)); }),
              "Attempting to remove listener for type \"1\" but Messenger doesn't know about this event type.");

    // A null handler leaves an entry holding null.
    EventCenter::AddListener(2, Callback<int>());
    EXPECT_TRUE(EventCenter::HasEvent(2));
    // The int signature matches this time, but an entry holding null is reported with the same
    // message as a mismatch.
    EXPECT_EQ(MessageOf([] { EventCenter::Broadcast<int>(2, 1); }),
              "Broadcasting message \"2\" but listeners have a different signature than the broadcaster.");
    EXPECT_EQ(MessageOf([] { EventCenter::RemoveListener(2, Callback<int>()); }),
              "Attempting to remove listener with for event type \"2\" but current listener is null.");
    // The name carries only the number of parameters, so a string and a float callback both read
    // Callback`1 in the messages above.
    EXPECT_EQ(Callback<>::TypeName(), "Callback");
    EXPECT_EQ((Callback<int, int, int, int>::TypeName()), "Callback`4");
}

TEST_F(EventCenterTest, BroadcastUsesTheListenersPresentAtItsStart) {
    std::vector<std::string> order;
    // Declared empty because first captures it by reference. It is filled in below, before any
    // broadcast, so first removes the real handler.
    Callback<int> second;
    Callback<int> late([&](int) { order.push_back("late"); });
    Callback<int> first([&](int v) {
        order.push_back("first " + std::to_string(v));
        EventCenter::RemoveListener(3, second);  // still called in this broadcast
        EventCenter::AddListener(3, late);       // first called in the next one
    });
    second = Callback<int>([&](int) { order.push_back("second"); });
    EventCenter::AddListener(3, first);
    EventCenter::AddListener(3, second);
    EventCenter::Broadcast<int>(3, 1);
    EXPECT_EQ(order, (std::vector<std::string>{"first 1", "second"}));
    order.clear();
    // The table now holds first and late. With first gone, the next broadcast reaches late alone
    // and nothing adds it again.
    EventCenter::RemoveListener(3, first);
    EventCenter::Broadcast<int>(3, 2);
    EXPECT_EQ(order, (std::vector<std::string>{"late"}));

    // The same handler added twice is called twice, and one removal takes the last copy only.
    Listener l;
    EventCenter::AddListener(8, Callback<>(&l, &Listener::OnNone));
    EventCenter::AddListener(8, Callback<>(&l, &Listener::OnNone));
    EventCenter::Broadcast(8);
    EventCenter::RemoveListener(8, Callback<>(&l, &Listener::OnNone));
    EventCenter::Broadcast(8);
    // Two calls come from the first broadcast and one from the second.
    EXPECT_EQ(l.seen.size(), 3u);
}

TEST_F(EventCenterTest, PermanentIdsSurviveCleanupAndEventsCarryParams) {
    Listener l;
    EventCenter::AddListener(5, Callback<>(&l, &Listener::OnNone));
    EventCenter::AddListener(6, Callback<>(&l, &Listener::OnNone));
    EventCenter::MarkAsPermanent(5);
    EventCenter::Cleanup();
    EXPECT_TRUE(EventCenter::HasEvent(5));
    EXPECT_FALSE(EventCenter::HasEvent(6));
    // The permanent mark protects only against Cleanup. Removing the last listener still drops the
    // id.
    EventCenter::RemoveListener(5, Callback<>(&l, &Listener::OnNone));
    EXPECT_FALSE(EventCenter::HasEvent(5));

    int got = 0;
    Event evt(7);
    evt.AddParam("progress", 10);
    evt.AddParam("progress", 42);  // replaces
    // The listener receives a pointer to evt itself and reads the parameter from it. any_cast
    // needs the exact stored type, here int, and throws for any other.
    EventCenter::AddListener(7, Callback<Event*>([&](Event* e) { got = std::any_cast<int>(e->GetParam("progress")); }));
    EventCenter::SendEvent(&evt);
    EXPECT_EQ(got, 42);
    EXPECT_EQ(evt.GetParamCount(), 1);
    EXPECT_FALSE(evt.GetParam("missing").has_value());
    EXPECT_THROW(EventCenter::SendEvent(nullptr), std::invalid_argument);
}

namespace {

class CommonEventTest : public ::testing::Test {
protected:
    // Evaluates a chunk that returns one value and references it.
    template <class R>
    R Eval(const std::string& code) {
        // Wrapping the code in a function that is called at once lets it hold several statements
        // before its return.
        lua.DoString("_evaluated = (function() " + code + " end)()");
        // The comma expression pushes the value and then yields -1, so FromStack reads the slot
        // just filled. The pop that follows keeps the stack level, and ref stays usable after it.
        R ref = R::FromStack(lua.L(), (lua.GetGlobal("_evaluated").Push(lua.L()), -1));
        lua_pop(lua.L(), 1);
        return ref;
    }
    std::string Global(const char* name) {
        lua_State* L = lua.L();
        lua_getglobal(L, name);
        // The text is copied before the pop because Lua may free a string that is no longer on the
        // stack. Numbers also pass lua_isstring, and other types read as "nil".
        std::string s = lua_isstring(L, -1) ? lua_tostring(L, -1) : "nil";
        lua_pop(L, 1);
        return s;
    }
    // As a fixture member the state outlives the function and table references that are local to a
    // test body.
    script::LuaState lua;
};

}  // namespace

TEST_F(CommonEventTest, ScriptListenersAddOnceAndGetSelfFirst) {
    // The function logs its first two arguments as "a:b;", using the name field when the first is
    // a table. For a plain string the field lookup finds nil, so the string itself is logged.
    auto fn = Eval<script::LuaFunction>(
        "calls = '' return function(a, b) calls = calls .. tostring(a and (a.name or a)) .. ':' .. tostring(b) .. ';' end");
    auto self = Eval<script::LuaTable>("return { name = 'hud' }");

    CommonEvent<std::string> evt;
    evt.AddListener(fn);
    evt.AddListener(fn);
    EXPECT_EQ(evt.Count(), 1);
    evt.RemoveAll();

    evt.AddListener(self, fn);
    evt.AddListener(fn);  // any listener with the function counts
    EXPECT_EQ(evt.Count(), 1);
    evt.RemoveAll();

    evt.AddListener(fn);
    // The order of adding matters: a bare function is refused if any listener already uses it, but
    // a pair is refused only for the same pair.
    evt.AddListener(self, fn);  // a table-and-function pair is its own listener
    EXPECT_EQ(evt.Count(), 2);
    evt.Invoke("stop");
    // The bare listener gets "stop" as its first argument and nothing as its second; the pair gets
    // the table first and "stop" second.
    EXPECT_EQ(Global("calls"), "stop:nil;hud:stop;");

    evt.RemoveListener(fn);  // the first listener with this function, whatever its table
    EXPECT_TRUE(evt.Contains(self, fn));
    // An empty table asks for the bare function, which was the first listener and so the one
    // removed.
    EXPECT_FALSE(evt.Contains(script::LuaTable(), fn));
}

TEST_F(CommonEventTest, NativeListenersAndListChangesDuringInvoke) {
    Listener l;
    CommonEvent<std::string> evt;
    evt.AddListener(MakeHandler(&l, &Listener::OnText));
    // Each MakeHandler call builds a new handler, yet the second is refused because object and
    // method are equal.
    evt.AddListener(MakeHandler(&l, &Listener::OnText));
    EXPECT_EQ(evt.Count(), 1);
    evt.Invoke("a");
    EXPECT_EQ(l.seen, (std::vector<std::string>{"a"}));

    Delegate<std::string> remover([&](std::string) { evt.RemoveListener(MakeHandler(&l, &Listener::OnText)); });
    // Added after OnText, so "b" is recorded before the remover changes the list under the running
    // Invoke. The removal itself stands, which leaves the remover as the only listener.
    evt.AddListener(remover);
    try {
        evt.Invoke("b");
        // Unlike FAIL, this records the failure without leaving the test, so the checks below
        // still run.
        ADD_FAILURE() << "no collection-modified error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Collection was modified; enumeration operation may not execute.");
    }
    EXPECT_EQ(l.seen, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(evt.Count(), 1);

    // A listener whose script function fails stops the walk and the error reaches the caller.
    auto bad = Eval<script::LuaFunction>("return function() error('boom') end");
    evt.RemoveAll();
    evt.AddListener(bad);
    evt.AddListener(MakeHandler(&l, &Listener::OnText));
    EXPECT_THROW(evt.Invoke("c"), script::ScriptError);
    // The failing script function stands first in the list, so "c" never reaches OnText and the
    // count stays at two.
    EXPECT_EQ(l.seen.size(), 2u);
}
