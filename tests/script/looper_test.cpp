// Per-frame script calls and script tasks, driven frame by frame through the engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/time.h"
#include "script/looper.h"

namespace {

// Runs script callbacks and tasks by ticking the engine by hand and reading what they recorded.
// SetUp puts two components on one host: a looper that is given the Lua state, and a plain
// behaviour that the task helpers use as their runner. Scripts call mark to append to the Lua
// table "trace", which Trace joins with spaces, while errors raised in callbacks and tasks arrive
// in logs. Each Tick is one frame, so the tests can state what must have happened after every
// frame.
class LooperTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::ResetForTests();
        state = std::make_unique<script::LuaState>();
        state->SetLogHandler([this](script::LogLevel, const std::string& t) { logs.push_back(t); });
        host = engine::SceneObject::Create("Host");
        looper = host->AddComponent<script::LuaLooper>();
        looper->SetState(state.get());
        runner = host->AddComponent<engine::Behaviour>();
        script::RegisterTaskHelpers(*state, runner);
        state->DoString("trace = {}; function mark(s) trace[#trace + 1] = s end");
    }
    void TearDown() override {
        // The looper was given a raw pointer to the state, so the engine is shut down before the
        // state is destroyed.
        engine::Engine::Shutdown();
        state.reset();
        engine::ResetForTests();
    }
    std::string Trace() {
        state->DoString("function __trace() return table.concat(trace, ' ') end");
        return state->Call<std::string>("__trace");
    }

    std::unique_ptr<script::LuaState> state;
    std::vector<std::string> logs;
    engine::SceneObject* host = nullptr;
    script::LuaLooper* looper = nullptr;
    engine::Behaviour* runner = nullptr;
};

TEST_F(LooperTest, SubscribersGetTheFramesTimeAndFailuresDoNotStopOthers) {
    engine::Engine::Tick(0.001f);  // the looper starts (fixed steps reach started components only)
    state->DoString(R"(
        obj = { name = "o" }
        function obj.onUpdate(self, dt) mark(self.name .. string.format("%.2f", dt)) end
        Looper.Update:Add(function() error("broken") end)
        Looper.Update:Add(obj.onUpdate, obj)
        Looper.LatePhase:Add(function(dt) mark("late") end)
        Looper.FixedStep:Add(function(dt) mark(string.format("fixed%.2f", dt)) end)
    )");
    // The erroring subscriber was added to Update before obj.onUpdate, so "o0.25" shows that the
    // calls go on after a failure. "o0.25 late" as one piece also shows LatePhase following Update
    // in the same frame.
    engine::Engine::Tick(0.25f);  // fixed steps of 0.02 s come first in the frame
    std::string trace = Trace();
    EXPECT_THAT(trace, ::testing::HasSubstr("o0.25 late"));
    EXPECT_THAT(trace, ::testing::StartsWith("fixed0.02"));
    ASSERT_FALSE(logs.empty());
    EXPECT_THAT(logs.front(), ::testing::HasSubstr("broken"));

    // Remove is given the same function and self that were passed to Add. With the trace emptied
    // and FixedStep cleared, the late subscriber is the one left that marks anything.
    state->DoString("trace = {}; Looper.Update:Remove(obj.onUpdate, obj); Looper.FixedStep:Clear()");
    engine::Engine::Tick(0.01f);
    EXPECT_EQ(Trace(), "late");
}

TEST_F(LooperTest, TasksRunTheirFirstStepAtOnceAndResumeOnTheirWaits) {
    state->DoString(R"(
        co = Task.Start(function(a)
            mark("start" .. a)
            Task.Yield();            mark("yield")
            Task.WaitFrames(2);      mark("frames")
            Task.WaitSeconds(0.5);   mark("seconds")
            Task.WaitFixedStep();  mark("fixed")
            Task.WaitFrameEnd();   mark("eof")
        end, 1)
    )");
    // No Tick has run yet: Task.Start itself ran the body up to its first wait and passed on the
    // extra argument 1.
    EXPECT_EQ(Trace(), "start1");
    // Frame by frame; the trace after each frame.
    std::vector<std::string> expected = {
        "start1 yield",                       // frame 1: next frame
        "start1 yield",                       // frame 2: first of two frames
        "start1 yield frames",                // frame 3
        "start1 yield frames",                // 0.2 s of 0.5
        "start1 yield frames",                // 0.4 s
        "start1 yield frames seconds",        // 0.6 s
        "start1 yield frames seconds fixed eof",  // a fixed step, then the end of that frame
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        // Three short frames cover the waits counted in frames. The 0.5 s wait begins in frame 3,
        // so frames of 0.2 s bring it to 0.2, 0.4 and 0.6, and it ends in frame 6. That frame's
        // fixed steps have already run by then, so the fixed-step wait ends in frame 7.
        engine::Engine::Tick(i < 3 ? 0.01f : 0.2f);
        EXPECT_EQ(Trace(), expected[i]) << "frame " << i + 1;
    }
    EXPECT_TRUE(logs.empty());
}

TEST_F(LooperTest, StoppedOrFailingTasksEndAndWaitsOutsideATaskAreErrors) {
    state->DoString(R"(
        stopped = Task.Start(function() while true do Task.Yield(); mark("tick") end end)
        Task.Start(function() Task.Yield(); error("task broke") end)
    )");
    engine::Engine::Tick(0.01f);
    EXPECT_EQ(Trace(), "tick");
    state->DoString("Task.Stop(stopped)");
    engine::Engine::Tick(0.01f);
    engine::Engine::Tick(0.01f);
    EXPECT_EQ(Trace(), "tick");
    // One entry after three frames: the failed task is not resumed to fail again, and stopping the
    // other one logs nothing.
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_THAT(logs[0], ::testing::HasSubstr("task broke"));
    EXPECT_THROW(state->DoString("Task.WaitSeconds(1)"), script::ScriptError);
}

TEST_F(LooperTest, TasksEndWithTheirRunnerAndReferencesDroppedElsewhereAreFreedByTheLooper) {
    state->DoString("Task.Start(function() while true do Task.Yield(); mark('tick') end end)");
    engine::Object::DestroyImmediate(runner);
    engine::Engine::Tick(0.01f);
    EXPECT_EQ(Trace(), "");

    // The weak-keyed table probe shows whether the function is still alive without keeping it
    // alive. Once g is nil, the reference held by C++ is all that keeps it.
    state->DoString("probe = setmetatable({}, {__mode = 'k'}); local f = function() end; probe[f] = true; g = f");
    script::LuaFunction ref = state->GetFunction("g");
    state->DoString("g = nil");
    // The reference is dropped on another thread, which must not touch the Lua state. The join
    // makes sure the release is queued before the next Tick.
    std::thread([r = std::move(ref)]() mutable { r.Reset(); }).join();
    engine::Engine::Tick(0.01f);  // the looper frees the queue first thing
    state->DoString("collectgarbage(); collectgarbage(); alive = next(probe) ~= nil");
    // A missing global would also read as false below, so the type is checked first.
    EXPECT_EQ(state->GetGlobal("alive").Type(), LUA_TBOOLEAN);
    lua_getglobal(state->L(), "alive");
    EXPECT_FALSE(lua_toboolean(state->L(), -1));
    lua_pop(state->L(), 1);
}

}  // namespace
