/*
 * Runs coroutine tasks on a host component and checks where in the frame they resume and how they
 * end: by finishing, by being stopped, by losing their host or by throwing. Task steps, the host's
 * frame phases and a guard's destructor all write to one list through Note, so a single comparison
 * shows how they interleave. Note goes through a global pointer, which has to point to the
 * fixture's list before anything is logged and is cleared last in the tear-down.
 */
#include "engine_fixture.h"

#include "engine/scene_object.h"
#include "engine/task.h"

#include <functional>
#include <stdexcept>

namespace {

using engine::Engine;
using engine::Object;
using engine::SceneObject;
using engine::Task;

// A global because the writers are free coroutines, lambdas and destructors that cannot reach the
// fixture.
std::vector<std::string>* gSteps = nullptr;

void Note(std::string s) { gSteps->push_back(std::move(s)); }

// Logs its late phase and the end-of-frame position relative to it.
class Host : public engine::Behaviour {
    SELVANE_OBJECT(Host, engine::Behaviour, "Test.TaskHost")

protected:
    void Update() override { Note("Update"); }
    void LatePhase() override { Note("LatePhase"); }
    void FixedStep() override { Note("FixedStep"); }
};

// Placed as a local in a coroutine, it logs when the coroutine's frame is destroyed, which shows
// that stopping a task really runs the destructors of its locals.
struct Guard {
    ~Guard() { Note("unwound"); }
};

class Tasks : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        gSteps = &steps;
        object = SceneObject::Create("Host");
        host = object->AddComponent<Host>();
    }
    void TearDown() override {
        // The base tear-down goes first, while the pointer is still set: a guard destroyed during
        // it would still call Note.
        EngineTest::TearDown();
        gSteps = nullptr;
    }
    // Frames run until `pred` holds, at most `limit`; returns the number run.
    int FramesUntil(const std::function<bool()>& pred, float dt, int limit = 100) {
        for (int i = 1; i <= limit; ++i) {
            Engine::Tick(dt);
            if (pred()) return i;
        }
        return -1;
    }

    std::vector<std::string> steps;
    SceneObject* object = nullptr;
    Host* host = nullptr;
};

Task TwoSteps() {
    Note("first");
    co_await engine::WaitNextFrame();
    Note("second");
}

TEST_F(Tasks, TheFirstStepRunsInsideStartAndTheNextAfterUpdateOfTheNextFrame) {
    auto handle = host->StartTask(TwoSteps());
    EXPECT_EQ(steps, (std::vector<std::string>{"first"}));
    EXPECT_TRUE(handle.IsRunning());
    Engine::Tick(0.01f);
    // The task resumes between the host's Update and its LatePhase, and having run off its end it
    // no longer counts as running.
    EXPECT_EQ(steps, (std::vector<std::string>{"first", "Update", "second", "LatePhase"}));
    EXPECT_FALSE(handle.IsRunning());
}

TEST_F(Tasks, EachAwaitableResumesWhenItsConditionHolds) {
    struct Case {
        const char* name;
        std::function<Task(bool&)> make;
        std::function<void()> between;  // runs before every frame
        int frames;                     // frames until the task resumed
    };
    bool flag = false;
    int frame = 0;
    // The counts follow from 0.02 s a frame. A wait of 0.05 s is not over after two frames (0.04)
    // but is after three (0.06); at half speed a frame adds 0.01, so it takes five. The nested
    // wait of 0.1 s also takes five.
    const Case cases[] = {
        {"next frame", [](bool& d) -> Task { co_await engine::WaitNextFrame(); d = true; }, nullptr, 1},
        {"game seconds at 0.02 s a frame", [](bool& d) -> Task { co_await engine::WaitSeconds(0.05f); d = true; },
         nullptr, 3},
        {"game seconds run at half speed",
         [](bool& d) -> Task {
             // Set in the task's first step, which runs inside StartTask, so the slower rate
             // already holds for the first frame counted.
             engine::Time::SetTimeScale(0.5f);
             co_await engine::WaitSeconds(0.05f);
             d = true;
         },
         nullptr, 5},
        {"zero seconds still wait for the next frame",
         [](bool& d) -> Task { co_await engine::WaitSeconds(0.0f); d = true; }, nullptr, 1},
        {"real seconds follow the clock, not the frames",
         [](bool& d) -> Task { co_await engine::WaitRealSeconds(0.25f); d = true; },
         [&] {
             // The jump of 0.3 s comes just before the fourth frame and exceeds the 0.25 s
             // awaited. The frames alone, at 0.02 s each, would not get there in four.
             if (++frame == 4) clock->Advance(0.3);
         },
         4},
        {"a predicate is checked every frame",
         [&](bool& d) -> Task {
             // A coroutine lambda keeps its captures in the closure object and not in the
             // coroutine's frame. This closure is stored in the table of cases, which outlives the
             // task, so the flag can still be reached after a suspension.
             co_await engine::WaitUntil([&] { return flag; });
             d = true;
         },
         [&] {
             if (++frame == 6) flag = true;
         },
         6},
        {"awaiting another task waits for its end",
         [](bool& d) -> Task {
             co_await [](float s) -> Task { co_await engine::WaitSeconds(s); }(0.1f);
             d = true;
         },
         nullptr, 5},
        {"a task that ends in its first step is not waited for",
         [](bool& d) -> Task {
             co_await []() -> Task { co_return; }();
             d = true;
         },
         nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::ResetForTests();
        // Each case gets a clock of its own and a new host after the reset, so time used up by an
        // earlier case does not count towards a wait.
        clock = std::make_shared<engine::FakeClock>();
        engine::Time::SetClock(clock);
        auto* h = SceneObject::Create("H")->AddComponent<Host>();
        // The lambdas in the table share these two variables by reference, so they have to be set
        // back for each case.
        flag = false;
        frame = 0;
        bool done = false;
        steps.clear();
        h->StartTask(c.make(done));
        // Zero means the task finished inside StartTask, before a single frame ran.
        if (c.frames == 0) {
            EXPECT_TRUE(done);
            continue;
        }
        EXPECT_FALSE(done);
        int ran = 0;
        // The cap of 50 turns a task that does not resume into a failed comparison instead of an
        // endless loop.
        while (!done && ran < 50) {
            // Runs before the tick, so a change made for frame n is already visible to that
            // frame's checks.
            if (c.between) c.between();
            Engine::Tick(0.02f);
            ++ran;
        }
        EXPECT_EQ(ran, c.frames);
    }
}

TEST_F(Tasks, EndOfFrameComesAfterTheLatePhaseAndBeforePendingDestroys) {
    auto* victim = SceneObject::Create("Victim");
    engine::Ref<SceneObject> victimRef(victim);
    // The reference is passed as a parameter, not captured: the closure is a temporary that is
    // gone after this statement, while parameters are copied into the coroutine's frame.
    host->StartTask([](engine::Ref<SceneObject> v) -> Task {
        Object::Destroy(v.get());
        co_await engine::WaitFrameEnd();
        Note(v ? "end of frame, victim alive" : "end of frame, victim gone");
        // Awaited from within the end of a frame, this waits for the end of the next one instead
        // of resuming at once.
        co_await engine::WaitFrameEnd();
        Note("next end of frame");
    }(victimRef));
    // Two frames of 0.005 s stay below one fixed step, so no FixedStep entry gets in among the
    // expected ones.
    Engine::Tick(0.005f);
    EXPECT_FALSE(victimRef);
    Engine::Tick(0.005f);
    EXPECT_EQ(steps, (std::vector<std::string>{"Update", "LatePhase", "end of frame, victim alive", "Update",
                                               "LatePhase", "next end of frame"}));
}

TEST_F(Tasks, AFixedStepWaitResumesRightAfterTheNextFixedUpdate) {
    Engine::Tick(0.01f);  // Host starts
    steps.clear();
    host->StartTask([]() -> Task {
        co_await engine::WaitFixedStep();
        Note("after fixed step");
    }());
    Engine::Tick(0.01f);  // game time 0.02: one step
    // Fixed steps come before Update, and the waiting task continues directly after its step,
    // still ahead of Update.
    EXPECT_EQ(steps, (std::vector<std::string>{"FixedStep", "after fixed step", "Update", "LatePhase"}));
}

TEST_F(Tasks, StoppingEndsATaskAndUnwindsItsLocals) {
    auto forever = []() -> Task {
        Guard g;
        for (;;) co_await engine::WaitNextFrame();
    };
    // Stopped through its handle.
    auto h1 = host->StartTask(forever());
    // The task is suspended at this point, so Stop destroys its frame at once and the guard has
    // logged before the next line.
    h1.Stop();
    EXPECT_FALSE(h1.IsRunning());
    EXPECT_EQ(steps, (std::vector<std::string>{"unwound"}));
    steps.clear();

    // Stopped from inside its own step: it ends when the step suspends.
    engine::TaskHandle self;
    self = host->StartTask([](engine::TaskHandle* me) -> Task {
        Guard g;
        co_await engine::WaitNextFrame();
        // The handle is read only after the first await. StartTask runs the first step before it
        // returns, so until then the variable it points to has not been assigned.
        me->Stop();
        Note("still in the step");
        co_await engine::WaitNextFrame();
        Note("never");
    }(&self));
    Engine::Tick(0.01f);
    EXPECT_FALSE(self.IsRunning());
    EXPECT_EQ(steps, (std::vector<std::string>{"Update", "still in the step", "unwound", "LatePhase"}));
    steps.clear();

    // Stopped by destroying the host, also the task awaiting another one.
    auto outer = host->StartTask([](auto inner) -> Task { co_await inner(); }(forever));
    EXPECT_TRUE(outer.IsRunning());
    Object::DestroyImmediate(object);
    EXPECT_FALSE(outer.IsRunning());
    // One entry, from the inner task's guard: the outer task's frame owns the task it awaits, and
    // ending the one ends the other.
    EXPECT_EQ(steps, (std::vector<std::string>{"unwound"}));
    Engine::Tick(0.01f);
}

TEST_F(Tasks, AnExceptionEndsTheTaskAndIsLogged) {
    auto h = host->StartTask([]() -> Task {
        co_await engine::WaitNextFrame();
        throw std::runtime_error("task failed");
    }());
    Engine::Tick(0.01f);
    EXPECT_FALSE(h.IsRunning());
    ASSERT_EQ(CountOf(engine::LogType::Exception), 1);
    // The log entry carries the exception's own text as its message, and its stack names the host
    // object in quotes.
    EXPECT_EQ(console.back().message, "task failed");
    EXPECT_NE(console.back().stack.find("\"Host\""), std::string::npos);
    Engine::Tick(0.01f);  // the engine keeps running
}

TEST_F(Tasks, StartingNeedsALiveHost) {
    EXPECT_THROW(engine::StartTask(nullptr, TwoSteps()), std::invalid_argument);
    engine::Ref<Host> ref(host);
    Object::DestroyImmediate(object);
    EXPECT_FALSE(ref);
    // Nothing was logged, not even "first": creating the coroutine runs none of its body, and the
    // refused start does not either.
    EXPECT_TRUE(steps.empty());
}

}  // namespace
