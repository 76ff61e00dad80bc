// Delayed and repeating calls of a component's methods by name, in game time.
#include "engine_fixture.h"

#include "engine/scene_object.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using engine::Engine;
using engine::Ref;
using engine::SceneObject;
using ::testing::ElementsAre;

namespace {

class Caller : public engine::Behaviour {
    SELVANE_OBJECT(Caller, engine::Behaviour, "Test.Caller")
public:
    std::vector<std::string>* log = nullptr;
    std::function<void(Caller&)> onBeep;
    std::function<void(Caller&)> onDestroy;

    void Register(const std::string& name) {
        RegisterCallableMethod(name, [this, name] {
            log->push_back(this->name() + "." + name + "@" + std::to_string(engine::Time::frameCount()));
            if (name == "beep" && onBeep) onBeep(*this);
        });
    }

protected:
    void OnDestroy() override {
        if (onDestroy) onDestroy(*this);
    }
};

class DelayedCallTest : public EngineTest {
protected:
    Caller* Make(const std::string& name, std::initializer_list<const char*> methods = {"a", "b", "c", "beep"}) {
        auto* c = SceneObject::Create(name)->AddComponent<Caller>();
        c->log = &log;
        for (const char* m : methods) c->Register(m);
        return c;
    }
    static void Frames(int n, float dt = 0.25f) {
        for (int i = 0; i < n; ++i) Engine::Tick(dt);
    }
    std::vector<std::string> log;  // "object.method@frame" (frames counted from 0)
};

TEST_F(DelayedCallTest, CallsRunInTheOrderTheyFallDue) {
    Caller* x = Make("x");
    Caller* y = Make("y");
    x->CallLater("b", 0.5f);
    y->CallLater("a", 0.25f);
    x->CallLater("c", 0.5f);  // same time as x.b, scheduled after it
    y->CallLater("b", -3.0f);  // a negative time counts as 0: the next frame
    EXPECT_TRUE(x->IsCallPending("b"));
    EXPECT_FALSE(x->IsCallPending("a"));
    Frames(3);
    EXPECT_THAT(log, ElementsAre("y.b@0", "y.a@0", "x.b@1", "x.c@1"));
    EXPECT_FALSE(x->IsAnyCallPending());
    EXPECT_FALSE(y->IsAnyCallPending());
}

TEST_F(DelayedCallTest, RepeatingCallsKeepTheirCadenceAndCatchUp) {
    Caller* x = Make("x");
    x->CallRepeating("a", 0.25f, 0.5f);  // due at 0.25, 0.75, 1.25, ...
    Frames(4);                           // to 1.0
    EXPECT_THAT(log, ElementsAre("x.a@0", "x.a@2"));
    log.clear();
    Engine::Tick(1.0f);  // to 2.0: due at 1.25 and 1.75, both run in this frame
    EXPECT_THAT(log, ElementsAre("x.a@4", "x.a@4"));
    EXPECT_TRUE(x->IsCallPending("a"));
    x->CancelCalls("a");
    Frames(4);
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(DelayedCallTest, CancellingByNameByComponentAndFromInsideACall) {
    Caller* x = Make("x");
    Caller* y = Make("y");
    x->CallLater("a", 0.25f);
    x->CallLater("a", 0.5f);
    x->CallLater("b", 0.25f);
    y->CallLater("a", 0.25f);
    x->CancelCalls("a");  // both of x's, not y's
    EXPECT_FALSE(x->IsCallPending("a"));
    EXPECT_TRUE(x->IsCallPending("b"));
    Frames(2);
    EXPECT_THAT(log, ElementsAre("x.b@0", "y.a@0"));

    log.clear();
    x->CallLater("a", 0.25f);
    x->CallRepeating("b", 0.25f, 0.25f);
    x->CancelAllCalls();
    EXPECT_FALSE(x->IsAnyCallPending());
    Frames(2);
    EXPECT_TRUE(log.empty());

    // A repeating call that cancels itself, and one frame's catch-up that stops with it.
    int beeps = 0;
    x->onBeep = [&](Caller& c) {
        if (++beeps == 2) c.CancelCalls("beep");
    };
    x->CallRepeating("beep", 0.0f, 0.1f);
    Engine::Tick(1.0f);
    EXPECT_EQ(beeps, 2);
    EXPECT_FALSE(x->IsCallPending("beep"));
}

TEST_F(DelayedCallTest, CallsGoOnWhileDisabledOrInactiveAndEndWithTheComponent) {
    Caller* x = Make("x");
    x->SetEnabled(false);
    x->CallLater("a", 0.25f);
    Caller* y = Make("y");
    y->sceneObject()->SetActive(false);
    // A call that wakes its own object up again.
    y->onBeep = [](Caller& c) { c.sceneObject()->SetActive(true); };
    y->CallLater("beep", 0.25f);
    Frames(1);
    EXPECT_THAT(log, ElementsAre("x.a@0", "y.beep@0"));
    EXPECT_TRUE(y->sceneObject()->activeSelf());

    // Destroyed at the end of a frame: the calls due after it never run.
    log.clear();
    Ref<Caller> gone(Make("gone"));
    gone->CallLater("a", 0.5f);
    gone->CallRepeating("b", 0.5f, 0.25f);  // first due in the frame after the destroy
    engine::Object::Destroy(gone->sceneObject());
    Frames(3);
    EXPECT_FALSE(gone);
    EXPECT_TRUE(log.empty());

    // Destroyed by a call due in the same frame before its own.
    Caller* killer = Make("killer");
    Ref<Caller> victim(Make("victim"));
    killer->onBeep = [&](Caller&) { engine::Object::DestroyImmediate(victim.get()); };
    killer->CallLater("beep", 0.25f);
    victim->CallLater("a", 0.25f);
    Frames(1);
    EXPECT_THAT(log, ElementsAre("killer.beep@4"));
    EXPECT_FALSE(victim);

    // Scheduling on a component being destroyed (from its own OnDestroy) does nothing.
    Caller* late = Make("late");
    late->onDestroy = [](Caller& c) {
        c.CallLater("a", 0.0f);
        EXPECT_FALSE(c.IsAnyCallPending());
    };
    engine::Object::DestroyImmediate(late);
    Frames(1);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(DelayedCallTest, ACallMadeDuringAFrameIsFirstDueInTheNextOne) {
    Caller* x = Make("x");
    x->onBeep = [](Caller& c) { c.CallLater("a", 0.0f); };
    x->CallLater("beep", 0.0f);
    Frames(2);
    EXPECT_THAT(log, ElementsAre("x.beep@0", "x.a@1"));
}

TEST_F(DelayedCallTest, GameTimeStandsStillAtTimeScaleZero) {
    Caller* x = Make("x");
    x->CallLater("a", 0.25f);
    engine::Time::SetTimeScale(0.0f);
    Frames(4);
    EXPECT_TRUE(log.empty());
    engine::Time::SetTimeScale(1.0f);
    Frames(1);
    EXPECT_THAT(log, ElementsAre("x.a@4"));
}

TEST_F(DelayedCallTest, RefusedCallsAndFailingMethods) {
    Caller* x = Make("x", {"a"});
    EXPECT_THROW(x->CallLater("missing", 1.0f), std::invalid_argument);
    EXPECT_THROW(x->CallLater("a", std::nanf("")), std::invalid_argument);
    EXPECT_THROW(x->CallLater("a", std::numeric_limits<float>::infinity()), std::invalid_argument);
    EXPECT_THROW(x->CallRepeating("a", 0.0f, 0.0f), std::invalid_argument);
    EXPECT_THROW(x->CallRepeating("a", 0.0f, -1.0f), std::invalid_argument);
    EXPECT_THROW(x->CallRepeating("a", 0.0f, std::numeric_limits<float>::infinity()), std::invalid_argument);
    EXPECT_THROW(x->RegisterCallableMethod("b", nullptr), std::invalid_argument);
    EXPECT_FALSE(x->IsAnyCallPending());

    // A method that throws is logged; its repeating call goes on.
    int runs = 0;
    x->RegisterCallableMethod("fail", [&] {
        ++runs;
        throw std::runtime_error("broken call");
    });
    x->CallRepeating("fail", 0.25f, 0.25f);
    Frames(2);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(CountOf(engine::LogType::Exception), 2);
    EXPECT_THAT(console.back().stack, ::testing::HasSubstr("the delayed call of fail"));
}

}  // namespace
