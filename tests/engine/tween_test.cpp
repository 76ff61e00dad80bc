// The value-tween facility on the fake clock: curves, loops, delays, kills, targets, time scales,
// refused values, sequences and paths.
#include "engine_fixture.h"

#include "engine/scene_object.h"
#include "engine/tween/tween.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using engine::Ease;
using engine::Engine;
using engine::LoopType;
using engine::Ref;
using engine::SceneObject;
using engine::Tween;
using engine::Tweens;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Gives each test one float to animate, a count of the writes to it and an ordered log of callback
// names. Tests compare the log as a whole, so a callback that is missing, repeated or out of order
// fails them.
class TweenTest : public EngineTest {
protected:
    // A float tween of `value` to `end`, recording what it does into `events`.
    std::shared_ptr<engine::ValueTween> Track(float end, float duration, const engine::Object* target = nullptr) {
        // Writes are counted in the setter because a tween may write the value already there,
        // which the value alone would not reveal. The optional target is separate from what the
        // setter touches: it only ties the tween's life to an object.
        auto t = Tweens::Float([this] { return value; }, [this](float v) { value = v; ++writes; }, end, duration, target);
        t->OnStart([this] { events.push_back("start"); })
            .OnPlay([this] { events.push_back("play"); })
            .OnPause([this] { events.push_back("pause"); })
            .OnUpdate([this] { events.push_back("update"); })
            .OnStepComplete([this] { events.push_back("step"); })
            .OnComplete([this] { events.push_back("complete"); })
            .OnKill([this] { events.push_back("kill"); })
            .OnRewind([this] { events.push_back("rewind"); });
        return t;
    }
    static void Frames(int n, float dt) {
        for (int i = 0; i < n; ++i) Engine::Tick(dt);
    }

    float value = 0.0f;
    int writes = 0;
    std::vector<std::string> events;
};

TEST(EaseTest, CurvesAtTheirEndsAndInBetween) {
    const double pi = 3.14159265358979323846;
    struct Case {
        Ease ease;
        float t;
        double expected;
    };
    // Worked from the usual formulas: OutQuad at 0.25 is 1 - 0.75 * 0.75 = 0.4375, InExpo at 0.5
    // is 2 to the power -5 = 0.03125, and InBounce mirrors OutBounce, 1 - 0.765625 = 0.234375.
    const Case cases[] = {
        {Ease::Linear, 0.25f, 0.25},
        {Ease::InSine, 0.5f, 1.0 - std::cos(pi / 4)},
        {Ease::OutSine, 0.5f, std::sin(pi / 4)},
        {Ease::InOutSine, 0.5f, 0.5},
        {Ease::InQuad, 0.5f, 0.25},
        {Ease::OutQuad, 0.5f, 0.75},
        {Ease::OutQuad, 0.25f, 0.4375},
        {Ease::InOutQuad, 0.25f, 0.125},
        {Ease::InOutQuad, 0.75f, 0.875},
        {Ease::InCubic, 0.5f, 0.125},
        {Ease::OutCubic, 0.5f, 0.875},
        {Ease::InOutCubic, 0.25f, 0.0625},
        {Ease::InQuart, 0.5f, 0.0625},
        {Ease::OutQuint, 0.5f, 1.0 - 0.03125},
        {Ease::InExpo, 0.5f, 0.03125},
        {Ease::OutExpo, 0.5f, 0.96875},
        {Ease::InCirc, 0.5f, 1.0 - std::sqrt(0.75)},
        {Ease::OutCirc, 0.5f, std::sqrt(0.75)},
        {Ease::InBack, 0.5f, -0.0876975},   // dips below the start
        {Ease::OutBack, 0.5f, 1.0876975},   // overshoots the end
        {Ease::OutElastic, 0.5f, 1.015625},
        {Ease::OutBounce, 0.5f, 0.765625},
        {Ease::InBounce, 0.5f, 0.234375},
        {Ease::InOutBounce, 0.5f, 0.5},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(engine::EaseValue(c.ease, c.t), c.expected, 1e-5) << engine::EaseName(c.ease) << " at " << c.t;
    }
    // Every curve starts exactly at 0 and ends exactly at 1; progress outside 0..1 (or NaN) is clamped.
    for (int e = static_cast<int>(Ease::Linear); e <= static_cast<int>(Ease::InOutBounce); ++e) {
        // The loop walks the enum by number from Linear to InOutBounce, so a curve is covered only
        // if its value lies between those two, and a gap in the numbering would be passed in as an
        // ease. The comparisons are exact because a finished tween must land on its end value, not
        // close to it.
        const auto ease = static_cast<Ease>(e);
        EXPECT_EQ(engine::EaseValue(ease, 0.0f), 0.0f) << engine::EaseName(ease);
        EXPECT_EQ(engine::EaseValue(ease, 1.0f), 1.0f) << engine::EaseName(ease);
        EXPECT_EQ(engine::EaseValue(ease, -3.0f), 0.0f) << engine::EaseName(ease);
        EXPECT_EQ(engine::EaseValue(ease, 7.0f), 1.0f) << engine::EaseName(ease);
        EXPECT_EQ(engine::EaseValue(ease, std::nanf("")), 0.0f) << engine::EaseName(ease);
        EXPECT_STRNE(engine::EaseName(ease), "");
    }
}

TEST_F(TweenTest, AFloatFollowsTheDefaultEaseAndEndsOnItsLastValue) {
    auto t = Track(10.0f, 1.0f);
    EXPECT_EQ(t->ease(), engine::kDefaultEase);
    EXPECT_EQ(writes, 0);  // nothing before the first frame
    std::vector<float> seen;
    for (int i = 0; i < 5; ++i) {
        Engine::Tick(0.25f);
        seen.push_back(value);
    }
    // Ten times 1 - (1 - t) squared: at 0.25 that is 10 * (1 - 0.5625) = 4.375. The fifth frame
    // comes after the end and leaves the value alone.
    EXPECT_THAT(seen, ElementsAre(4.375f, 7.5f, 9.375f, 10.0f, 10.0f));
    // The last frame still reports its update, and only then the end of the cycle, the completion
    // and the kill. A tween that completes leaves the active set by itself, yet the pointer held
    // here can still be asked whether it completed.
    EXPECT_THAT(events, ElementsAre("start", "play", "update", "update", "update", "update", "step", "complete", "kill"));
    EXPECT_FALSE(t->IsActive());
    EXPECT_TRUE(t->IsComplete());
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

TEST_F(TweenTest, LoopsRestartYoyoAndForEver) {
    struct Case {
        const char* name;
        int loops;
        LoopType type;
        std::vector<float> values;  // after each frame of 0.5 s (linear, 0 to 10 over 1 s)
        std::vector<int> stepEnds;  // loop ends so far
        int completeAfter;          // frames until complete (0: never)
    };
    // With an even number of Yoyo cycles the value ends at the start, with an odd number at the
    // end. The row with three cycles has a seventh frame after completion, in which neither the
    // value nor the counts may change.
    const Case cases[] = {
        {"once", 1, LoopType::Restart, {5, 10}, {0, 1}, 2},
        {"restart twice", 2, LoopType::Restart, {5, 10, 5, 10}, {0, 1, 1, 2}, 4},
        {"yoyo twice", 2, LoopType::Yoyo, {5, 10, 5, 0}, {0, 1, 1, 2}, 4},
        {"yoyo three times", 3, LoopType::Yoyo, {5, 10, 5, 0, 5, 10, 10}, {0, 1, 1, 2, 2, 3, 3}, 6},
        {"restart for ever", -1, LoopType::Restart, {5, 10, 5, 10, 5, 10}, {0, 1, 1, 2, 2, 3}, 0},
        {"yoyo for ever", -1, LoopType::Yoyo, {5, 10, 5, 0, 5, 10}, {0, 1, 1, 2, 2, 3}, 0},
    };
    for (const Case& c : cases) {
        // The endless cases never finish on their own, and every case animates the same float, so
        // a tween left over from an earlier row would fight with the new one.
        engine::ResetForTests();
        value = 0.0f;
        int stepEnds = 0, completes = 0;
        auto t = Tweens::Float([this] { return value; }, [this](float v) { value = v; }, 10.0f, 1.0f);
        t->SetEase(Ease::Linear).SetLoops(c.loops, c.type);
        t->OnStepComplete([&] { ++stepEnds; }).OnComplete([&] { ++completes; });
        for (size_t i = 0; i < c.values.size(); ++i) {
            Engine::Tick(0.5f);
            EXPECT_FLOAT_EQ(value, c.values[i]) << c.name << " after frame " << i + 1;
            EXPECT_EQ(stepEnds, c.stepEnds[i]) << c.name << " after frame " << i + 1;
            // The expected count is 1 from the completing frame onward, so a second completion in
            // a later frame would fail as well.
            EXPECT_EQ(completes, c.completeAfter > 0 && static_cast<int>(i) + 1 >= c.completeAfter ? 1 : 0)
                << c.name << " after frame " << i + 1;
        }
        EXPECT_EQ(t->IsActive(), c.completeAfter == 0) << c.name;
    }
}

TEST_F(TweenTest, TheDelayPassesFirstAndTheStartValueIsReadWhenItHas) {
    auto t = Track(10.0f, 1.0f);
    t->SetEase(Ease::Linear).SetDelay(0.5f);
    // A refused delay must leave the earlier one in force: the start below still comes after 0.5
    // s.
    EXPECT_THROW(t->SetEase(Ease::Linear).SetDelay(std::numeric_limits<float>::infinity()), std::invalid_argument);
    Engine::Tick(0.25f);
    EXPECT_TRUE(events.empty());
    // No callback has run yet, but time has already been counted against the delay, and that is
    // enough to lock the timing settings.
    EXPECT_THROW(t->SetDelay(1.0f), std::logic_error);  // it has begun
    EXPECT_THROW(t->SetLoops(2), std::logic_error);
    value = 2.0f;  // changed during the delay: the tween starts from here
    // This frame uses up the delay exactly and leaves no time for movement. The tween still starts
    // and writes once, at progress 0, so the value stays at 2.
    Engine::Tick(0.25f);
    EXPECT_THAT(events, ElementsAre("start", "play", "update"));
    EXPECT_FLOAT_EQ(value, 2.0f);
    // The end value is absolute, so the way runs from 2 to 10 and its middle is 6.
    Engine::Tick(0.5f);
    EXPECT_FLOAT_EQ(value, 6.0f);
    Engine::Tick(0.5f);
    EXPECT_FLOAT_EQ(value, 10.0f);
    EXPECT_FALSE(t->IsActive());
}

TEST_F(TweenTest, FrameTimesThatFallAHairShortStillReachTheEnd) {
    auto t = Track(1.0f, 0.1f);
    t->SetDelay(0.1f).SetEase(Ease::Linear);
    Frames(5, 0.02f);  // 5 x 0.02f is a little less than 0.1f
    EXPECT_THAT(events, ElementsAre("start", "play", "update"));
    // A strict comparison of summed frame times with the delay and the duration would need one
    // more frame at each of them. Five frames finishing the delay and five more finishing the
    // tween show that a tiny shortfall counts as arrived.
    Frames(5, 0.02f);
    EXPECT_FLOAT_EQ(value, 1.0f);
    EXPECT_FALSE(t->IsActive());
}

TEST_F(TweenTest, KillWithAndWithoutCompleting) {
    struct Case {
        const char* name;
        int loops;
        LoopType type;
        bool complete;
        float value;  // after the kill
        std::vector<std::string> events;
    };
    // Each case is killed half way through its first cycle, at value 5. Completing writes the
    // final value in a single update, however many cycles are left, but still reports each
    // remaining cycle end: two steps for the Yoyo.
    const Case cases[] = {
        {"kill", 1, LoopType::Restart, false, 5.0f, {"kill"}},
        {"kill completing", 1, LoopType::Restart, true, 10.0f, {"update", "step", "complete", "kill"}},
        // Completing a Yoyo with an even number of cycles ends where it began.
        {"yoyo completing", 2, LoopType::Yoyo, true, 0.0f, {"update", "step", "step", "complete", "kill"}},
        // Looping for ever: to the end of the cycle it is in.
        {"for ever completing", -1, LoopType::Restart, true, 10.0f, {"update", "step", "complete", "kill"}},
    };
    for (const Case& c : cases) {
        engine::ResetForTests();
        value = 0.0f;
        auto t = Track(10.0f, 1.0f);
        t->SetEase(Ease::Linear).SetLoops(c.loops, c.type);
        Engine::Tick(0.5f);
        // Drops the start, play and update of the first frame, so that the log holds only what
        // Kill itself causes. Kill acts at once, with no further frame needed.
        events.clear();
        t->Kill(c.complete);
        EXPECT_FLOAT_EQ(value, c.value) << c.name;
        EXPECT_EQ(events, c.events) << c.name;
        EXPECT_FALSE(t->IsActive()) << c.name;
        // An ended tween answers control calls with nothing and keeps no callbacks.
        events.clear();
        t->Kill(true);
        t->Play();
        t->Rewind();
        // Registered after the end, this callback must never run, even though Kill(true) was
        // called on the ended tween and more frames follow.
        t->OnComplete([this] { events.push_back("late"); });
        Frames(3, 0.5f);
        EXPECT_TRUE(events.empty()) << c.name;
        EXPECT_FLOAT_EQ(value, c.value) << c.name;
    }
}

TEST_F(TweenTest, PausePlayAndRewind) {
    auto t = Track(10.0f, 1.0f);
    t->SetEase(Ease::Linear);
    Engine::Tick(0.25f);
    events.clear();
    t->Pause();
    t->Pause();  // already paused: no second notice
    Frames(2, 0.25f);
    EXPECT_FLOAT_EQ(value, 2.5f);
    EXPECT_FALSE(t->IsPlaying());
    t->Play();
    Engine::Tick(0.25f);
    EXPECT_FLOAT_EQ(value, 5.0f);
    // Rewind acts at once and also pauses, which is why the next frame moves nothing until Play is
    // called.
    t->Rewind();
    EXPECT_FLOAT_EQ(value, 0.0f);  // the start value written back
    EXPECT_FALSE(t->IsPlaying());
    Engine::Tick(0.25f);
    EXPECT_FLOAT_EQ(value, 0.0f);
    t->Play();
    // The elapsed time went back to zero with the value, so the full second is needed again: four
    // frames of 0.25 s.
    Frames(4, 0.25f);
    EXPECT_FLOAT_EQ(value, 10.0f);
    // No second start: it started once.
    EXPECT_THAT(events, ElementsAre("pause", "play", "update", "update", "rewind", "play", "update", "update", "update",
                                    "update", "step", "complete", "kill"));
}

TEST_F(TweenTest, ATweenWhoseTargetIsDestroyedEndsWithoutTouchingIt) {
    SceneObject* holder = SceneObject::Create("Holder");
    auto t = Track(10.0f, 1.0f, holder);
    Engine::Tick(0.25f);
    const int before = writes;
    // Destroying the target does not call into the tween. The log is cleared afterwards, so the
    // kill found in it comes from the next frame, when the tween notices that its target is gone
    // and ends without a write.
    engine::Object::DestroyImmediate(holder);
    events.clear();
    Engine::Tick(0.25f);
    EXPECT_EQ(writes, before);
    EXPECT_THAT(events, ElementsAre("kill"));
    EXPECT_FALSE(t->IsActive());

    // The transform shortcuts target their transform; a destroy at the end of a frame ends them next step.
    SceneObject* mover = SceneObject::Create("Mover");
    // A Ref tests false once its object is destroyed, so it can tell when the transform has gone
    // without touching it.
    Ref<engine::Transform> moved(mover->transform());
    auto move = Tweens::MoveLocal(mover->transform(), {4, 0, 0}, 1.0f);
    EXPECT_TRUE(move->HasTarget(mover->transform()));
    Engine::Tick(0.25f);
    // Destroy only takes effect at the end of the frame, so the tween still runs during the next
    // tick. It is the tick after that which finds the target missing and ends the tween, without
    // counting it as complete.
    engine::Object::Destroy(mover);
    Engine::Tick(0.25f);  // destroyed at the end of this frame, after the tweens
    EXPECT_FALSE(moved);
    Engine::Tick(0.25f);
    EXPECT_FALSE(move->IsActive());
    EXPECT_FALSE(move->IsComplete());

    // Complete on a tween whose target is gone: it ends, nothing written, no completion.
    SceneObject* other = SceneObject::Create("Other");
    auto pending = Track(3.0f, 1.0f, other);
    engine::Object::DestroyImmediate(other);
    events.clear();
    pending->Complete();
    EXPECT_THAT(events, ElementsAre("kill"));
    EXPECT_FALSE(pending->IsComplete());
}

TEST_F(TweenTest, GameTimeStandsStillAtTimeScaleZeroAndRealTimeDoesNot) {
    float game = 0.0f, real = 0.0f;
    auto g = Tweens::Float([&] { return game; }, [&](float v) { game = v; }, 1.0f, 1.0f);
    auto r = Tweens::Float([&] { return real; }, [&](float v) { real = v; }, 1.0f, 1.0f);
    g->SetEase(Ease::Linear);
    r->SetEase(Ease::Linear).SetRealTime();
    engine::Time::SetTimeScale(0.0f);
    Frames(2, 0.25f);
    EXPECT_FLOAT_EQ(game, 0.0f);
    EXPECT_FLOAT_EQ(real, 0.5f);
    // One frame of 0.25 s at scale 2 moves the game-time tween by 0.5, while the real-time one
    // goes from 0.5 to 0.75.
    engine::Time::SetTimeScale(2.0f);
    Engine::Tick(0.25f);
    EXPECT_FLOAT_EQ(game, 0.5f);
    EXPECT_FLOAT_EQ(real, 0.75f);
}

TEST_F(TweenTest, RefusedAndUnusableValues) {
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    auto get = [this] { return value; };
    auto set = [this](float v) { value = v; };
    EXPECT_THROW(Tweens::Float(get, set, 1.0f, nan), std::invalid_argument);
    EXPECT_THROW(Tweens::Float(get, set, 1.0f, inf), std::invalid_argument);
    EXPECT_THROW(Tweens::Float(get, set, nan, 1.0f), std::invalid_argument);
    EXPECT_THROW(Tweens::Vector3([] { return glm::vec3(0); }, [](glm::vec3) {}, {0, inf, 0}, 1.0f), std::invalid_argument);
    EXPECT_THROW(Tweens::Float(nullptr, set, 1.0f, 1.0f), std::invalid_argument);
    EXPECT_THROW(Tweens::MoveLocal(nullptr, {0, 0, 0}, 1.0f), std::invalid_argument);
    EXPECT_THROW(Tweens::MovePath(SceneObject::Create("P")->transform(), {}, 1.0f), std::invalid_argument);
    // The sequence is the one valid object made so far. The count of 1 below proves that a factory
    // call which throws leaves no half-made tween behind in the active set.
    auto seq = Tweens::Sequence();
    EXPECT_THROW(seq->InsertCallback(nan, [] {}), std::invalid_argument);
    EXPECT_THROW(seq->AppendInterval(inf), std::invalid_argument);
    EXPECT_EQ(Tweens::ActiveCount(), 1);  // only the sequence was made

    // A negative duration counts as 0: the tween completes at its first step.
    auto instant = Track(4.0f, -2.0f);
    Engine::Tick(0.1f);
    EXPECT_FLOAT_EQ(value, 4.0f);
    EXPECT_FALSE(instant->IsActive());

    // A start value that is not a number ends the tween before the setter is ever called.
    value = nan;
    writes = 0;
    events.clear();
    auto broken = Track(4.0f, 1.0f);
    const int warnings = CountOf(engine::LogType::Warning);
    Engine::Tick(0.1f);
    EXPECT_EQ(writes, 0);
    EXPECT_THAT(events, ElementsAre("kill"));
    EXPECT_EQ(CountOf(engine::LogType::Warning), warnings + 1);
    EXPECT_FALSE(broken->IsActive());
}

TEST_F(TweenTest, ExceptionsFromCallbacksAreLoggedAndFromSettersEndTheTween) {
    auto t = Tweens::Float([this] { return value; }, [this](float v) { value = v; }, 1.0f, 1.0f);
    // A failing callback is logged and the tween carries on, so two frames give two exceptions. A
    // failing setter is different: the tween cannot do its work, so it ends.
    t->OnUpdate([] { throw std::runtime_error("update broke"); });
    Frames(2, 0.25f);
    EXPECT_EQ(CountOf(engine::LogType::Exception), 2);
    EXPECT_TRUE(t->IsActive());  // it goes on

    bool killed = false;
    auto bad = Tweens::Float([] { return 0.0f; }, [](float) { throw std::runtime_error("setter broke"); }, 1.0f, 1.0f);
    bad->OnKill([&] { killed = true; });
    // The first tween is still running and logs its own exception in this same frame. The setter's
    // message has to come after it to be the last one in the console.
    Engine::Tick(0.25f);
    EXPECT_FALSE(bad->IsActive());
    EXPECT_TRUE(killed);
    EXPECT_THAT(console.back().message, ::testing::HasSubstr("setter broke"));
}

// A component that makes its tween from inside Update, so that the tween comes into being in the
// middle of a frame. It keeps the tween so that the test can see it was made.
class TweenMaker : public engine::Behaviour {
    SELVANE_OBJECT(TweenMaker, engine::Behaviour, "Test.TweenMaker")
public:
    float value = 0.0f;
    std::shared_ptr<engine::ValueTween> made;

protected:
    void Update() override {
        // Without this check each frame would make another tween of the same value.
        if (!made) {
            made = Tweens::Float([this] { return value; }, [this](float v) { value = v; }, 1.0f, 1.0f);
            made->SetEase(Ease::Linear);
        }
    }
};

TEST_F(TweenTest, ATweenMadeDuringAFrameFirstMovesInTheNextOne) {
    auto* maker = SceneObject::Create("Maker")->AddComponent<TweenMaker>();
    Engine::Tick(0.25f);  // Update makes it; the tweens step after Update, but not this one yet
    ASSERT_TRUE(maker->made);
    EXPECT_FLOAT_EQ(maker->value, 0.0f);
    Engine::Tick(0.25f);
    // The tween gets the whole of this frame and nothing of the one it was made in: 0.25 and not
    // 0.5.
    EXPECT_FLOAT_EQ(maker->value, 0.25f);
}

TEST_F(TweenTest, CallbacksThatKillCompleteOrRewindTheirOwnTween) {
    // Killed from its own update: no completion.
    auto a = Track(10.0f, 0.5f);
    // Setting a callback replaces the one set before, so the fixture's "update" entry is missing
    // from the log. The frame is long enough to finish the tween, yet a kill from within it must
    // stop the step and completion that would have followed.
    a->OnUpdate([&] { a->Kill(); });
    Engine::Tick(0.5f);
    EXPECT_THAT(events, ElementsAre("start", "play", "kill"));
    events.clear();

    // Completed from its start callback: the step ends there.
    value = 0.0f;
    auto b = Track(10.0f, 1.0f);
    // Replaces the fixture's "start" entry. Complete runs to the very end inside the start
    // callback, so when control returns the tween has ended: no "play" follows, and the rest of
    // the frame must not move the value back from 10.
    b->OnStart([&] { b->Complete(); });
    Engine::Tick(0.25f);
    EXPECT_FLOAT_EQ(value, 10.0f);
    EXPECT_THAT(events, ElementsAre("update", "step", "complete", "kill"));
    events.clear();

    // Rewound from its update at the last step: it does not complete on the way out.
    value = 0.0f;
    auto c = Track(10.0f, 0.5f);
    c->SetEase(Ease::Linear).OnUpdate([&] {
        // Rewinding resets the elapsed time and pauses while the step that called this is still
        // under way. That step has to notice the change, or it would go on to report a completion
        // for a tween standing at its start.
        if (c->elapsed() >= 0.5) c->Rewind();
    });
    Engine::Tick(0.5f);
    EXPECT_FLOAT_EQ(value, 0.0f);
    EXPECT_TRUE(c->IsActive());
    EXPECT_FALSE(c->IsPlaying());
    EXPECT_FALSE(c->IsComplete());
    EXPECT_THAT(events, ElementsAre("start", "play", "rewind"));
}

TEST_F(TweenTest, FindAndKillByIdAndByTarget) {
    SceneObject* button = SceneObject::Create("Button");
    SceneObject* label = SceneObject::Create("Label");
    std::vector<std::string> completed;
    auto make = [&](const char* name) {
        auto t = Tweens::Float([] { return 0.0f; }, [](float) {}, 1.0f, 1.0f);
        // The name is captured by value because the callback runs long after make has returned,
        // while the list is captured by reference so that all four tweens share it.
        t->OnComplete([&completed, name] { completed.push_back(name); });
        return t;
    };
    auto a = make("a");
    a->SetId(button);
    auto b = make("b");
    b->SetId("panel");
    auto c = make("c");
    c->SetId(button);
    auto d = make("d");
    d->SetTarget(label->transform());
    EXPECT_EQ(Tweens::WithId(button).size(), 2u);
    EXPECT_EQ(Tweens::WithId("panel").size(), 1u);
    EXPECT_EQ(Tweens::WithId(label).size(), 0u);
    EXPECT_EQ(Tweens::WithTarget(label->transform()).size(), 1u);

    // An id may be an object or a string, and several tweens can share one. The result is the
    // number of tweens ended, and true completes each one before it is killed.
    EXPECT_EQ(Tweens::KillById(button, true), 2);
    EXPECT_THAT(completed, ElementsAre("a", "c"));  // in the order made, each completed first
    // Ended tweens are no longer found by their id, so a second kill counts none.
    EXPECT_EQ(Tweens::KillById(button), 0);
    // Without the second argument the tween is dropped where it stands, so b ends but is not
    // complete and adds nothing to the list.
    EXPECT_EQ(Tweens::KillById("panel"), 1);
    EXPECT_TRUE(b->IsActive() == false && !b->IsComplete());
    EXPECT_EQ(Tweens::KillTarget(label->transform()), 1);
    EXPECT_EQ(Tweens::ActiveCount(), 0);
    // Ids clear with null and "".
    auto e = make("e");
    e->SetId(button);
    e->SetId(nullptr);
    EXPECT_EQ(Tweens::KillById(button), 0);
}

TEST_F(TweenTest, TransformShortcuts) {
    SceneObject* o = SceneObject::Create("O");
    SceneObject* ui = SceneObject::CreateWithRect("UI");
    engine::Transform* t = o->transform();
    engine::RectTransform* r = ui->rectTransform();
    r->SetAnchoredPosition({10, 20});
    t->SetLocalScale({2, 2, 2});
    // The last two animate the same anchored position side by side. Each must write only its own
    // axis, or the later one would undo the earlier. Half way, x is between 10 and 30 at 20, and y
    // between 20 and 0 at 10.
    std::vector<std::shared_ptr<engine::ValueTween>> all = {
        Tweens::MoveLocal(t, {4, 0, 0}, 1.0f),
        Tweens::ScaleLocal(t, 1.0f, 1.0f),
        Tweens::RotateLocal(t, glm::vec3(0, 0, 90), 1.0f),
        Tweens::MoveAnchoredX(r, 30, 1.0f),
        Tweens::MoveAnchoredY(r, 0, 1.0f),
    };
    for (auto& tween : all) tween->SetEase(Ease::Linear);
    Engine::Tick(0.5f);
    EXPECT_TRUE(engine::ApproxEqual(t->localPosition(), glm::vec3(2, 0, 0)));
    EXPECT_TRUE(engine::ApproxEqual(t->localScale(), glm::vec3(1.5f)));
    EXPECT_NEAR(t->localEulerAngles().z, 45.0f, 1e-3);
    EXPECT_TRUE(engine::ApproxEqual(r->anchoredPosition(), glm::vec2(20, 10)));
    Engine::Tick(0.5f);
    EXPECT_NEAR(t->localEulerAngles().z, 90.0f, 1e-3);
    EXPECT_TRUE(engine::ApproxEqual(r->anchoredPosition(), glm::vec2(30, 0)));

    // World position under a moved parent; the anchored position as a whole.
    SceneObject* parent = SceneObject::Create("Parent");
    parent->transform()->SetPosition({100, 0, 0});
    SceneObject* child = SceneObject::Create("Child", parent->transform());
    // Start and end are world positions: the child begins at 100 through its parent, so half way
    // to 110 is 105 in the world and only 5 locally.
    Tweens::Move(child->transform(), {110, 0, 0}, 1.0f)->SetEase(Ease::Linear);
    Tweens::MoveAnchored(r, {0, 0}, 1.0f)->SetEase(Ease::Linear);
    Engine::Tick(0.5f);
    EXPECT_TRUE(engine::ApproxEqual(child->transform()->position(), glm::vec3(105, 0, 0)));
    EXPECT_TRUE(engine::ApproxEqual(child->transform()->localPosition(), glm::vec3(5, 0, 0)));
    EXPECT_TRUE(engine::ApproxEqual(r->anchoredPosition(), glm::vec2(15, 0)));
}

TEST_F(TweenTest, ColourAndFade) {
    engine::Color colour{1, 0, 0, 1};
    auto get = [&] { return colour; };
    auto set = [&](engine::Color c) { colour = c; };
    Tweens::Colour(get, set, {0, 0, 1, 1}, 1.0f)->SetEase(Ease::Linear);
    Engine::Tick(0.5f);
    EXPECT_EQ(colour, (engine::Color{0.5f, 0, 0.5f, 1}));
    Engine::Tick(0.5f);
    // A fade changes the alpha alone, over a colour something else may change meanwhile.
    Tweens::Fade(get, set, 0.0f, 1.0f)->SetEase(Ease::Linear);
    Engine::Tick(0.5f);
    EXPECT_EQ(colour, (engine::Color{0, 0, 1, 0.5f}));
    // Changed in the middle of the fade. It survives because each step takes the current colour
    // and replaces the alpha alone, instead of writing back a whole colour remembered from the
    // start.
    colour.g = 1;
    Engine::Tick(0.5f);
    EXPECT_EQ(colour, (engine::Color{0, 1, 1, 0}));
}

TEST_F(TweenTest, APathReportsEachWaypointReached) {
    SceneObject* o = SceneObject::Create("Walker");
    std::vector<int> reached;
    // The starting position is not in the list but counts as waypoint 0, so the two given points
    // are numbers 1 and 2. Both legs have length 1, so at linear ease over 2 s each frame of 0.5 s
    // covers half a leg. The two Yoyo cycles together take eight frames.
    auto path = Tweens::MovePath(o->transform(), {{1, 0, 0}, {1, 1, 0}}, 2.0f);
    path->SetEase(Ease::Linear).SetLoops(2, LoopType::Yoyo).OnWaypointChange([&](int i) { reached.push_back(i); });
    std::vector<glm::vec3> positions;
    for (int i = 0; i < 8; ++i) {
        Engine::Tick(0.5f);
        positions.push_back(o->transform()->position());
    }
    const std::vector<glm::vec3> expected = {{0.5f, 0, 0}, {1, 0, 0},    {1, 0.5f, 0}, {1, 1, 0},
                                             {1, 0.5f, 0}, {1, 0, 0},    {0.5f, 0, 0}, {0, 0, 0}};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(engine::ApproxEqual(positions[i], expected[i])) << "frame " << i + 1;
    // Out and back: the start at the first step, each corner as it is reached, the start again.
    EXPECT_THAT(reached, ElementsAre(0, 1, 2, 1, 0));
}

TEST_F(TweenTest, ASequencePlaysItsTweensAndCallbacksOnItsTimeline) {
    float a = 0.0f, b = 0.0f;
    std::vector<std::string> log;
    auto ta = Tweens::Float([&] { return a; }, [&](float v) { a = v; }, 1.0f, 1.0f);
    auto tb = Tweens::Float([&] { return b; }, [&](float v) { b = v; }, 1.0f, 1.0f);
    ta->SetEase(Ease::Linear).OnComplete([&] { log.push_back("a done"); });
    tb->SetEase(Ease::Linear).SetDelay(0.5f).OnStart([&] { log.push_back("b start"); });
    auto seq = Tweens::Sequence();
    // Appending places an item at the current end and extends it: the first tween takes 0 to 1,
    // the second with its delay 1 to 2.5, and the interval runs to 3. The inserted callback sits
    // at a fixed time and moves nothing. Of two prepended callbacks the later one runs first.
    seq->Append(ta)
        .Append(tb)  // at 1, its delay makes it move from 1.5 to 2.5
        .AppendInterval(0.5f)
        .InsertCallback(0.5f, [&] { log.push_back("half a: " + std::to_string(a)); })
        .AppendCallback([&] { log.push_back("end"); })  // at 3
        .PrependCallback([&] { log.push_back("first"); })
        .PrependCallback([&] { log.push_back("very first"); });
    seq->OnComplete([&] { log.push_back("sequence done"); });
    EXPECT_FLOAT_EQ(seq->duration(), 3.0f);
    EXPECT_EQ(Tweens::ActiveCount(), 1);  // its tweens are driven by it alone
    ta->Pause();                          // ignored: the sequence drives it
    std::vector<std::pair<float, float>> values;
    for (int i = 0; i < 6; ++i) {
        Engine::Tick(0.5f);
        values.push_back({a, b});
        log.push_back("frame");
    }
    EXPECT_THAT(values, ElementsAre(std::pair(0.5f, 0.0f), std::pair(1.0f, 0.0f), std::pair(1.0f, 0.0f),
                                    std::pair(1.0f, 0.5f), std::pair(1.0f, 1.0f), std::pair(1.0f, 1.0f)));
    // The "frame" entries show which tick each callback ran in. In the first tick the callback at
    // 0.5 already reads 0.5, so the tween is moved before the callback at the same time runs. The
    // second tween starts in the third tick, when the timeline reaches 1.5. In the last tick the
    // appended callback runs before the sequence reports its own completion.
    EXPECT_THAT(log, ElementsAre("very first", "first", "half a: 0.500000", "frame", "a done", "frame", "b start",
                                 "frame", "frame", "frame", "end", "sequence done", "frame"));
    EXPECT_FALSE(seq->IsActive());
    EXPECT_FALSE(ta->IsActive());  // ended with their sequence
    EXPECT_FALSE(tb->IsActive());
}

TEST_F(TweenTest, ASequenceLoopsRestartingAndYoyo) {
    struct Case {
        const char* name;
        LoopType type;
        std::vector<float> values;  // after each frame of 0.5 s
        std::vector<std::string> log;
    };
    // The timeline is 1 s long, as callbacks take no time, so four frames of 0.5 s play both
    // cycles. Restart passes both callbacks twice. Yoyo meets "1" at the turn and "0" again on
    // arriving back.
    const Case cases[] = {
        // Each cycle starts the timeline over: its tweens back at their start, the callbacks again.
        {"restart", LoopType::Restart, {0.5f, 1.0f, 0.5f, 1.0f}, {"0", "1", "0", "1"}},
        // On the way back the callbacks come in reverse order; the turn point fires once.
        {"yoyo", LoopType::Yoyo, {0.5f, 1.0f, 0.5f, 0.0f}, {"0", "1", "0"}},
    };
    for (const Case& c : cases) {
        engine::ResetForTests();
        float v = 0.0f;
        std::vector<std::string> log;
        auto t = Tweens::Float([&] { return v; }, [&](float x) { v = x; }, 1.0f, 1.0f);
        t->SetEase(Ease::Linear);
        auto seq = Tweens::Sequence();
        seq->Append(t).PrependCallback([&] { log.push_back("0"); }).AppendCallback([&] { log.push_back("1"); });
        seq->SetLoops(2, c.type);
        std::vector<float> values;
        for (size_t i = 0; i < c.values.size(); ++i) {
            Engine::Tick(0.5f);
            values.push_back(v);
        }
        EXPECT_EQ(values, c.values) << c.name;
        EXPECT_EQ(log, c.log) << c.name;
        EXPECT_FALSE(seq->IsActive()) << c.name;
    }
}

// The exception type tells what was wrong: invalid_argument when the tween handed over cannot be
// placed, logic_error when the object being changed is already fixed, because it has begun or
// belongs to a sequence.
TEST_F(TweenTest, WhatASequenceRefuses) {
    auto get = [] { return 0.0f; };
    auto set = [](float) {};
    auto seq = Tweens::Sequence();
    auto forever = Tweens::Float(get, set, 1.0f, 1.0f);
    // A tween without an end has no length, so nothing could be placed after it on the timeline.
    forever->SetLoops(-1);
    EXPECT_THROW(seq->Append(forever), std::invalid_argument);
    EXPECT_THROW(seq->Append(nullptr), std::invalid_argument);
    EXPECT_THROW(seq->Append(seq), std::invalid_argument);
    auto t = Tweens::Float(get, set, 1.0f, 1.0f);
    seq->Append(t);
    EXPECT_THROW(seq->Alongside(t), std::invalid_argument);  // already in a sequence
    // The sequence has already reserved a slot from the delay and duration, so a later change
    // would no longer match its timeline.
    EXPECT_THROW(t->SetDelay(1.0f), std::logic_error);
    auto outer = Tweens::Sequence();
    outer->Append(seq);
    EXPECT_THROW(seq->AppendInterval(1.0f), std::logic_error);  // inside another sequence now
    auto begun = Tweens::Float(get, set, 1.0f, 1.0f);
    // This frame starts both the outer sequence and the loose tween. From here the first can take
    // no more items, and the second can no longer be placed in a sequence, neither while it runs
    // nor once it has been killed.
    Engine::Tick(0.1f);
    EXPECT_THROW(outer->Append(Tweens::Float(get, set, 1.0f, 1.0f)), std::logic_error);  // it has begun
    auto other = Tweens::Sequence();
    EXPECT_THROW(other->Append(begun), std::invalid_argument);
    begun->Kill();
    EXPECT_THROW(other->Append(begun), std::invalid_argument);
}

TEST_F(TweenTest, AVeryShortCycleCannotStallAFrame) {
    int stepEnds = 0;
    // At 1e-9 s per cycle, a frame of one second would mean a billion rounds of callbacks. The
    // number handled in one move is capped, and here the cap must be hit exactly.
    auto t = Tweens::Float([] { return 0.0f; }, [](float) {}, 1.0f, 1e-9f);
    t->SetLoops(-1).OnStepComplete([&] { ++stepEnds; });
    Engine::Tick(1.0f);  // a billion cycles
    EXPECT_EQ(stepEnds, engine::kMaxCyclesPerMove);
    auto seq = Tweens::Sequence();
    int calls = 0;
    seq->AppendInterval(1e-9f).AppendCallback([&] { ++calls; });
    seq->SetLoops(-1);
    Engine::Tick(1.0f);
    EXPECT_GE(calls, 1);
    EXPECT_LE(calls, engine::kMaxCyclesPerMove + 1);
    auto finite = Tweens::Float([] { return 0.0f; }, [](float) {}, 1.0f, 1e-9f);
    // Two billion still fits in an int. Complete has to end the tween within this one call,
    // whatever number of cycles remains.
    finite->SetLoops(2000000000);
    finite->Complete();
    EXPECT_FALSE(finite->IsActive());
}

TEST_F(TweenTest, ShutdownDropsEveryTweenWithoutCallingAnything) {
    auto t = Track(1.0f, 1.0f);
    auto seq = Tweens::Sequence();
    seq->AppendInterval(1.0f).AppendCallback([this] { events.push_back("sequence"); });
    Engine::Tick(0.1f);
    // Clears what the first frame logged. Unlike a kill, the shutdown runs no callbacks, not even
    // the kill one. The pointers held here outlast the engine and have to report that their tweens
    // are no longer active.
    events.clear();
    Engine::Shutdown();
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(t->IsActive());
    EXPECT_FALSE(seq->IsActive());
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

}  // namespace
