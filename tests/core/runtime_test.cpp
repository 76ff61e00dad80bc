// The main-thread runner, the scheduler and the component singletons, driven frame by frame.
#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/clogger.h"
#include "core/main_thread_runner.h"
#include "core/scheduler.h"
#include "core/singleton.h"
#include "core/singleton_component.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/time.h"

using namespace Framework;

namespace {

// Console errors and exceptions seen on any thread.
struct ErrorCapture {
    std::mutex mutex;
    std::vector<std::string> errors;
    engine::ConnectionId id;
    ErrorCapture() {
        id = engine::Application::logMessageReceivedThreaded().Connect(
            [this](const std::string& m, const std::string&, engine::LogType t) {
                if (t != engine::LogType::Error && t != engine::LogType::Exception) return;
                std::lock_guard<std::mutex> g(mutex);
                errors.push_back(m);
            });
    }
    ~ErrorCapture() { engine::Application::logMessageReceivedThreaded().Disconnect(id); }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> g(mutex);
        return std::exchange(errors, {});
    }
};

class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        engine::ResetForTests();
        CLogger::ResetForTests();
        SpawningSingletonComponent<MainThreadRunner>::ResetForTests();
        SpawningSingletonComponent<Scheduler>::ResetForTests();
    }
    static void Frame(float dt = 0.1f) { engine::Engine::Tick(dt); }
};

}  // namespace

// ---- Main-thread runner ----

TEST_F(RuntimeTest, RunnerKeepsQueueOrderAndRunsPlainBeforeArgumentRoutines) {
    MainThreadRunner* runner = MainThreadRunner::Instance();
    ASSERT_NE(runner, nullptr);
    std::vector<std::string> order;
    MainThreadRunner::RunOnMainThread([&](std::any p) {
        order.push_back("arg " + std::any_cast<std::string>(p));
        MainThreadRunner::RunOnMainThread([&] { order.push_back("plain queued by an argument routine"); });
    }, std::any(std::string("x")));
    MainThreadRunner::RunOnMainThread([&] {
        order.push_back("plain 1");
        MainThreadRunner::RunOnMainThread([&] { order.push_back("plain queued while draining"); });
        MainThreadRunner::RunOnMainThread([&](std::any) { order.push_back("arg queued by a plain routine"); },
                                          std::any());
    });
    MainThreadRunner::RunOnMainThread(MainThreadRunner::Routine());  // null: skipped
    MainThreadRunner::RunOnMainThread(MainThreadRunner::RoutineWithPara(), std::any(7));  // argument dropped too
    MainThreadRunner::RunOnMainThread([&] { order.push_back("plain 2"); });
    Frame();
    EXPECT_EQ(order, (std::vector<std::string>{"plain 1", "plain 2", "plain queued while draining", "arg x",
                                               "arg queued by a plain routine"}));
    EXPECT_EQ(MainThreadRunner::PendingCount(), 1);
    Frame();
    EXPECT_EQ(order.back(), "plain queued by an argument routine");
    EXPECT_EQ(MainThreadRunner::PendingCount(), 0);
}

TEST_F(RuntimeTest, RunnerLogsAThrowingRoutineAndGoesOn) {
    MainThreadRunner::Instance();
    ErrorCapture errors;
    int ran = 0;
    MainThreadRunner::RunOnMainThread([] { throw std::runtime_error("plain failed"); });
    MainThreadRunner::RunOnMainThread([&] { ++ran; });
    MainThreadRunner::RunOnMainThread([](std::any) { throw std::runtime_error("arg failed"); }, std::any());
    MainThreadRunner::RunOnMainThread([&](std::any) { ++ran; }, std::any());
    Frame();
    EXPECT_EQ(ran, 2);
    auto seen = errors.Take();
    ASSERT_EQ(seen.size(), 2u);
    // message, then the name of the code that queued the routine (this test's body)
    EXPECT_EQ(seen[0].rfind("plain failed\n", 0), 0u) << seen[0];
    EXPECT_NE(seen[0].find("RunnerLogsAThrowingRoutineAndGoesOn"), std::string::npos) << seen[0];
    EXPECT_EQ(seen[1].rfind("arg failed\n", 0), 0u) << seen[1];
    EXPECT_NE(seen[1].find("RunnerLogsAThrowingRoutineAndGoesOn"), std::string::npos) << seen[1];
}

TEST_F(RuntimeTest, RunnerHandsOffFromManyThreadsInEachThreadsOrder) {
    MainThreadRunner::Instance();
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::vector<int>> seen(kThreads);
    {
        std::vector<std::jthread> producers;
        for (int t = 0; t < kThreads; ++t) {
            producers.emplace_back([t, &seen] {
                for (int i = 0; i < kEach; ++i) {
                    if (i % 2 == 0) {
                        MainThreadRunner::RunOnMainThread([t, i, &seen] { seen[t].push_back(i); });
                    } else {
                        MainThreadRunner::RunOnMainThread(
                            [t, &seen](std::any p) { seen[t].push_back(std::any_cast<int>(p)); }, std::any(i));
                    }
                }
            });
        }
    }
    Frame();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(kEach));
        // All plain routines of a step come before the argument routines; within each queue, in order.
        for (int i = 0; i < kEach / 2; ++i) {
            EXPECT_EQ(seen[t][i], 2 * i);
            EXPECT_EQ(seen[t][kEach / 2 + i], 2 * i + 1);
        }
    }
}

TEST_F(RuntimeTest, RunnerWaitsCountFrameEnds) {
    MainThreadRunner* runner = MainThreadRunner::Instance();
    std::vector<std::string> order;
    runner->WaitFramesAndExecute(0, [&] { order.push_back("zero"); });
    runner->WaitFramesAndExecute(-3, [&] { order.push_back("negative"); });
    EXPECT_EQ(order, (std::vector<std::string>{"zero", "negative"}));  // before returning
    runner->WaitOneFrame([&] { order.push_back("one"); });
    runner->WaitFramesAndExecute(2, [&] { order.push_back("two"); });
    runner->WaitAndExecute(0.25f, [&] { order.push_back("quarter second"); });
    Frame(0.1f);
    EXPECT_EQ(order.size(), 3u);
    EXPECT_EQ(order.back(), "one");
    Frame(0.1f);
    EXPECT_EQ(order.back(), "two");
    Frame(0.1f);
    Frame(0.1f);
    EXPECT_EQ(order.back(), "quarter second");
    EXPECT_EQ(order.size(), 5u);
}

// Threads still posting while the application ends lose their work; nothing touches the freed runner.
TEST_F(RuntimeTest, RunnerDropsWorkAfterItsDestruction) {
    MainThreadRunner* runner = MainThreadRunner::Instance();
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
    auto ran = std::make_shared<std::atomic<int>>(0);
    std::jthread producer([&, ran] {
        while (!stop) {
            MainThreadRunner::RunOnMainThread([ran] { ++*ran; });
            ++posted;
            // Paced: the per-frame drain also runs what arrives while it drains, so a producer faster
            // than the drain (a loaded machine, a sanitizer build) would keep Frame() from returning.
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    while (posted < 100) std::this_thread::yield();
    Frame();
    engine::Object::DestroyImmediate(runner->sceneObject());
    EXPECT_FALSE(MainThreadRunner::Exists());
    int before = posted;
    while (posted < before + 100) std::this_thread::yield();
    stop = true;
    producer.join();
    EXPECT_EQ(MainThreadRunner::PendingCount(), 0);
    int afterDestroy = *ran;
    Frame();
    EXPECT_EQ(*ran, afterDestroy);
}

// ---- Scheduler ----

namespace {

struct Ticker : engine::Behaviour {
    SELVANE_OBJECT(Ticker, engine::Behaviour, "Tests.Ticker")
public:
    int fired = 0;
    void OnTick() { ++fired; }
};

struct Probe {
    int fired = 0;
    std::function<void()> onFire;
    void OnTick() {
        ++fired;
        if (onFire) onFire();
    }
    void Other() {}
};

}  // namespace

TEST_F(RuntimeTest, SchedulerIntervalsAreStrictAndDropTheRemainder) {
    Scheduler* s = Scheduler::Instance();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sceneObject()->name(), "Singleton Framework.Scheduler");
    EXPECT_EQ(Scheduler::Instance(), s);
    EXPECT_EQ(ObjectPool<SchedulerEntry>::Instance().GetCapacity(), Scheduler::MAX_POOL_ENTRY);

    Probe half, third, every;
    s->AddListener(MakeHandler(&half, &Probe::OnTick), 1.0f);
    s->AddListener(MakeHandler(&third, &Probe::OnTick), 1.0f);
    s->AddListener(MakeHandler(&every, &Probe::OnTick), 0.0f);
    // 0.5 s frames: not after exactly 1.0 s, but in the third frame, then the count restarts.
    std::vector<int> fired;
    for (int i = 0; i < 6; ++i) {
        s->Tick(0.5f);
        fired.push_back(half.fired);
    }
    EXPECT_EQ(fired, (std::vector<int>{0, 0, 1, 1, 1, 2}));
    EXPECT_EQ(every.fired, 6);
    s->Tick(0.0f);  // time scale 0: nothing fires, even an interval of 0
    EXPECT_EQ(every.fired, 6);
    s->Tick(100.0f);  // at most once per tick however large the step
    EXPECT_EQ(every.fired, 7);
    EXPECT_EQ(third.fired, 3);

    // Re-adding a registered handler keeps its accumulated time.
    Probe p;
    s->AddListener(MakeHandler(&p, &Probe::OnTick), 1.0f);
    s->Tick(0.6f);
    s->AddListener(MakeHandler(&p, &Probe::OnTick), 5.0f);
    s->Tick(0.6f);
    EXPECT_EQ(p.fired, 1);
    EXPECT_EQ(s->ListenerCount(), 4);
    s->RemoveListener(MakeHandler(&p, &Probe::Other));  // same target, other method: not the same handler
    EXPECT_EQ(s->ListenerCount(), 4);
}

TEST_F(RuntimeTest, SchedulerDefersChangesMadeDuringATick) {
    Scheduler* s = Scheduler::Instance();
    Probe self, added, removedLater, ghost, twice;
    auto h = [](Probe& p) { return MakeHandler(&p, &Probe::OnTick); };
    struct Seen {
        bool addedPending = false, removedPending = true, ghostAfterRemoveAdd = false, twiceAfterAddRemove = true;
    } seen;

    self.onFire = [&] {
        s->RemoveListener(h(self));  // removes itself
        s->AddListener(h(added), 0.0f);
        seen.addedPending = s->HasListener(h(added));
        s->RemoveListener(h(removedLater));
        seen.removedPending = s->HasListener(h(removedLater));
        // A handler that is not registered: remove, then add twice. It must end up registered once.
        s->RemoveListener(h(ghost));
        s->AddListener(h(ghost), 0.0f);
        s->AddListener(h(ghost), 0.0f);
        seen.ghostAfterRemoveAdd = s->HasListener(h(ghost));
        // Add, then remove: not registered at the end.
        s->AddListener(h(twice), 0.0f);
        s->RemoveListener(h(twice));
        seen.twiceAfterAddRemove = s->HasListener(h(twice));
    };
    s->AddListener(h(self), 0.0f);
    s->AddListener(h(removedLater), 0.0f);
    s->Tick(0.1f);
    EXPECT_TRUE(seen.addedPending);
    EXPECT_FALSE(seen.removedPending);
    EXPECT_TRUE(seen.ghostAfterRemoveAdd);
    EXPECT_FALSE(seen.twiceAfterAddRemove);
    EXPECT_EQ(self.fired, 1);
    EXPECT_EQ(added.fired, 0);         // joins at the end of the tick
    EXPECT_EQ(removedLater.fired, 1);  // removal pending: still called in this tick
    EXPECT_EQ(s->ListenerCount(), 2);  // added, ghost

    s->Tick(0.1f);
    EXPECT_EQ(self.fired, 1);
    EXPECT_EQ(added.fired, 1);
    EXPECT_EQ(ghost.fired, 1);
    EXPECT_EQ(removedLater.fired, 1);
    EXPECT_EQ(twice.fired, 0);

    // Remove then add the same registered handler in one tick: registered again with a fresh count.
    Probe slow;
    s->AddListener(h(slow), 1.0f);
    s->Tick(0.8f);
    Probe driver;
    driver.onFire = [&] {
        s->RemoveListener(h(slow));
        s->AddListener(h(slow), 1.0f);
        s->RemoveListener(h(driver));
    };
    s->AddListener(h(driver), 0.0f);
    s->Tick(0.1f);  // slow: 0.9 s, then replaced by a fresh entry
    s->Tick(0.5f);  // 0.5 s on the fresh entry: no fire (the old entry would have fired)
    EXPECT_EQ(slow.fired, 0);
    EXPECT_TRUE(s->HasListener(h(slow)));
}

TEST_F(RuntimeTest, SchedulerSurvivesAThrowingHandler) {
    Scheduler* s = Scheduler::Instance();
    ErrorCapture errors;
    Probe bad, later, joined;
    bad.onFire = [&] {
        s->AddListener(MakeHandler(&joined, &Probe::OnTick), 0.0f);
        throw std::runtime_error("handler broke");
    };
    s->AddListener(MakeHandler(&bad, &Probe::OnTick), 0.0f);
    s->AddListener(MakeHandler(&later, &Probe::OnTick), 0.0f);
    s->Tick(0.1f);
    EXPECT_EQ(later.fired, 0);  // the tick ended at the broken handler
    EXPECT_FALSE(s->IsDispatching());
    EXPECT_TRUE(s->HasListener(MakeHandler(&joined, &Probe::OnTick)));  // its pending change was applied
    auto seen = errors.Take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("handler broke"), std::string::npos);

    // Changes outside a tick apply at once again; the next tick reaches everyone.
    s->RemoveListener(MakeHandler(&bad, &Probe::OnTick));
    s->Tick(0.1f);
    EXPECT_EQ(later.fired, 1);
    EXPECT_EQ(joined.fired, 1);
    EXPECT_EQ(s->ListenerCount(), 2);
}

TEST_F(RuntimeTest, SchedulerTickEndsWhenAHandlerDestroysTheSchedulersObject) {
    Scheduler* s = Scheduler::Instance();
    Probe destroyer, later;
    destroyer.onFire = [&] { engine::Object::DestroyImmediate(s->sceneObject()); };
    s->AddListener(MakeHandler(&destroyer, &Probe::OnTick), 0.0f);
    s->AddListener(MakeHandler(&later, &Probe::OnTick), 0.0f);
    s->Tick(0.1f);  // the handler's own entry and the list outlive the component until the tick ends
    EXPECT_EQ(destroyer.fired, 1);
    EXPECT_EQ(later.fired, 0) << "nothing is called once the scheduler is gone";
    Scheduler* fresh = Scheduler::Instance();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->ListenerCount(), 0);
}

TEST_F(RuntimeTest, SchedulerRunsPerFrameOnGameTimeAndForgetsDestroyedTargets) {
    Scheduler* s = Scheduler::Instance();
    auto* go = engine::SceneObject::Create("ticking");
    Ticker* t = go->AddComponent<Ticker>();
    s->AddListener(MakeHandler(t, &Ticker::OnTick), 0.15f);
    Frame(0.1f);
    Frame(0.1f);
    EXPECT_EQ(t->fired, 1);
    engine::Time::SetTimeScale(0.0f);
    Frame(0.1f);
    Frame(0.1f);
    EXPECT_EQ(t->fired, 1);
    engine::Time::SetTimeScale(1.0f);

    engine::Object::DestroyImmediate(go);
    Frame(0.2f);  // the stored handler does not call into the destroyed component
    EXPECT_EQ(s->ListenerCount(), 0);
    EXPECT_THROW(s->AddListener(ScheduleHandler(), 1.0f), std::invalid_argument);
}

// ---- Singletons ----

namespace {

struct Manager : SingletonComponent<Manager> {
    SELVANE_OBJECT(Manager, SingletonComponent<Manager>, "Framework.TestManager")
};

struct Counter {
    Counter() { ++constructed; }
    static inline std::atomic<int> constructed{0};
};

}  // namespace

TEST_F(RuntimeTest, DuplicateSingletonComponentsFailWithTheirTexts) {
    ErrorCapture errors;
    EXPECT_EQ(Manager::Instance(), nullptr);  // never creates one
    auto* a = engine::SceneObject::Create("a")->AddComponent<Manager>();
    EXPECT_EQ(Manager::Instance(), a);
    engine::SceneObject::Create("b")->AddComponent<Manager>();
    MainThreadRunner* runner = MainThreadRunner::Instance();
    EXPECT_EQ(runner->sceneObject()->name(), "Singleton Framework.MainThreadRunner");
    runner->sceneObject()->AddComponent<MainThreadRunner>();
    EXPECT_EQ(Manager::Instance(), a);  // the first one stays registered
    EXPECT_EQ(MainThreadRunner::Instance(), runner);
    auto seen = errors.Take();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0].find("Cannot have two instances of a SingletonComponent : Framework.TestManager."),
              std::string::npos)
        << seen[0];
    EXPECT_NE(seen[1].find("Cannot have two instance of a Component Singleton : Framework.MainThreadRunner."),
              std::string::npos)
        << seen[1];

    engine::Object::DestroyImmediate(a->sceneObject());
    EXPECT_EQ(Manager::Instance(), nullptr);
    EXPECT_FALSE(Manager::Exists());
}

TEST_F(RuntimeTest, SpawningSingletonPlacedByHandQuitsAndThreads) {
    // A component placed on an object before first use registers itself; nothing is spawned.
    auto* host = engine::SceneObject::Create("SelvaneStarter");
    auto* placed = host->AddComponent<MainThreadRunner>();
    EXPECT_EQ(MainThreadRunner::Instance(), placed);

    // Off the main thread, Instance only reads the registration and never creates an object.
    Scheduler* fromWorker = reinterpret_cast<Scheduler*>(1);
    MainThreadRunner* runnerFromWorker = nullptr;
    std::jthread([&] {
        fromWorker = Scheduler::Instance();
        runnerFromWorker = MainThreadRunner::Instance();
    }).join();
    EXPECT_EQ(fromWorker, nullptr);
    EXPECT_EQ(runnerFromWorker, placed);
    EXPECT_EQ(engine::SceneObject::Find("Singleton Framework.Scheduler"), nullptr);

    // Once quitting: the registered one is still returned, and nothing new is spawned.
    engine::Application::Quit();
    EXPECT_EQ(MainThreadRunner::Instance(), placed);
    EXPECT_EQ(Scheduler::Instance(), nullptr);
    EXPECT_TRUE(SpawningSingletonComponent<MainThreadRunner>::ApplicationQuitting());
}

TEST(SingletonTest, CreatedOnceUnderConcurrentFirstUse) {
    std::vector<Counter*> seen(8);
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = &Singleton<Counter>::Instance(); });
    }
    EXPECT_EQ(Counter::constructed.load(), 1);
    for (Counter* c : seen) EXPECT_EQ(c, seen[0]);
    EXPECT_TRUE(Singleton<Counter>::Exists());
}
