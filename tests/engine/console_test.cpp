/*
 * Checks how log messages travel from the thread that logs them to two hooks. The threaded hook
 * runs on the logging thread itself, while the main hook and the fixture's console list receive a
 * worker's messages later, on the main thread. The tests therefore join their workers first, then
 * run a frame and compare what arrived.
 */
#include "engine_fixture.h"

#include <atomic>
#include <thread>

namespace {

using engine::Application;
using engine::LogType;

TEST_F(EngineTest, MessagesFromAnotherThreadReachTheMainHookOnceOnTheMainThread) {
    std::mutex m;
    std::vector<std::thread::id> threadedCallers;
    Application::logMessageReceivedThreaded().Connect([&](const std::string&, const std::string&, LogType) {
        std::lock_guard lock(m);
        threadedCallers.push_back(std::this_thread::get_id());
    });
    std::vector<std::thread::id> mainCallers;
    Application::logMessageReceived().Connect(
        [&](const std::string&, const std::string&, LogType) { mainCallers.push_back(std::this_thread::get_id()); });

    std::thread::id workerId;
    {
        // The jthread joins at the closing brace of this block, so workerId and threadedCallers
        // are complete afterwards and can be read without the lock.
        std::jthread worker([&] {
            workerId = std::this_thread::get_id();
            engine::Debug::LogError("from worker");
            engine::Debug::LogException("worker failed", "worker stack");
        });
    }
    ASSERT_EQ(threadedCallers.size(), 2u);
    EXPECT_EQ(threadedCallers[0], workerId);
    EXPECT_TRUE(console.empty());  // queued until the next frame

    engine::Debug::Log("on main");  // delivered at once, after the queued ones
    engine::Engine::Tick(0.01f);
    Application::FlushPendingLogMessages();
    ASSERT_EQ(console.size(), 3u);
    EXPECT_EQ(console[0].message, "from worker");
    EXPECT_EQ(console[0].type, LogType::Error);
    EXPECT_EQ(console[1].message, "worker failed");
    EXPECT_EQ(console[1].stack, "worker stack");
    EXPECT_EQ(console[1].type, LogType::Exception);
    EXPECT_EQ(console[2].message, "on main");
    for (auto id : mainCallers) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(EngineTest, ManyThreadsLoggingLoseNothingAndDuplicateNothing) {
    // Thread t logs the numbers from t * 200 to t * 200 + 199, so thread 2 logs 400 to 599 and no
    // number out of the 800 is sent twice.
    constexpr int kThreads = 4, kEach = 200;
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < kEach; ++i) engine::Debug::LogWarning(std::to_string(t * kEach + i));
            });
        }
        // The main thread keeps running frames meanwhile.
        for (int i = 0; i < 20; ++i) engine::Engine::Tick(0.01f);
    }
    engine::Engine::Tick(0.01f);
    std::vector<int> seen(kThreads * kEach, 0);
    // Messages of different threads may interleave in any order, so they are counted by number
    // instead of compared by position; a count of 0 means lost, 2 means delivered twice.
    for (auto& m : console) ++seen[static_cast<size_t>(std::stoi(m.message))];
    for (int n : seen) ASSERT_EQ(n, 1);
}

TEST_F(EngineTest, AnExceptionWithoutStackTextCarriesItsMessageAsStack) {
    engine::Debug::LogException("bad thing");
    engine::Debug::LogAssertion("assumption broken");
    ASSERT_EQ(console.size(), 2u);
    EXPECT_EQ(console[0].stack, "bad thing");
    EXPECT_EQ(console[1].type, LogType::Assert);
    EXPECT_STREQ(engine::LogTypeName(LogType::Assert), "Assert");
}

}  // namespace
