// The tween exports as the scripts see them (script::BindAll), driven by Lua through the real layer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/time.h"
#include "engine/tween/tween.h"
#include "script/class.h"
#include "script/lua_state.h"
#include "tests/script_fixture.h"

using ::testing::HasSubstr;

namespace {

// Runs Lua chunks against the bound tween functions and reads the results back as text through
// Eval. A case starts with a reset engine, then a fake clock, then the bindings. The chunks keep
// their tweens and objects in Lua globals, so later chunks and Eval calls can still reach them
// after Frames has moved the engine on by whole ticks.
class TweenBindingsTest : public ScriptEngineTest {
protected:
    void SetUp() override {
        ScriptEngineTest::SetUp();
        engine::Time::SetClock(std::make_shared<engine::FakeClock>());
        script::BindAll(*state);
    }
    static void Frames(int n, float dt) {
        for (int i = 0; i < n; ++i) engine::Engine::Tick(dt);
    }
};

TEST_F(TweenBindingsTest, ShortcutsChainTheirSettingsAndCanBeKilled) {
    state->DoString(R"(
        o = Engine.SceneObject.Create("Button")
        t = Engine.Tweens.ScaleLocal(o.transform, 0.5, 1.0)
        same = t:SetEase(Engine.Ease.Linear):SetLoops(2, Engine.LoopType.Yoyo):SetDelay(0):SetId(o) == t
    )");
    // The setters hand back the tween they were called on, so the end of the chain equals t.
    EXPECT_EQ(Eval("same"), "true");
    // The duration is that of one loop; the two loops do not make it 2.
    EXPECT_EQ(Eval("t.duration"), "1");
    EXPECT_EQ(Eval("t.loops"), "2");
    Frames(1, 0.5f);
    // Linear from 1 to 0.5: half of the second gives 1 - 0.5 * 0.5 = 0.75.
    EXPECT_EQ(Eval("o.transform.localScale.x"), "0.75");
    Frames(1, 0.5f);
    EXPECT_EQ(Eval("t.completedLoops"), "1");
    // KillById returns how many tweens it ended; here the id is the scene object itself.
    EXPECT_EQ(Eval("Engine.Tweens.KillById(o)"), "1");
    EXPECT_EQ(Eval("t:IsActive()"), "false");
    Frames(1, 0.5f);
    EXPECT_EQ(Eval("o.transform.localScale.x"), "0.5");  // left where it was killed

    // A text id; kill completing; kill by target.
    state->SetGlobal("r", engine::Ref<engine::RectTransform>(engine::SceneObject::CreateWithRect("Rect")->rectTransform()));
    state->DoString(R"(
        a = Engine.Tweens.MoveAnchoredX(r, 100, 1):SetId("slide")
        b = Engine.Tweens.MoveLocal(o.transform, Vector3.New(0, 4, 0), 1)
        killed = Engine.Tweens.KillById("slide", true)
        byTarget = Engine.Tweens.KillTarget(o.transform)
    )");
    EXPECT_EQ(Eval("killed"), "1");
    // The second argument of KillById completes the tween first, so x is at its end value though
    // no frame ran.
    EXPECT_EQ(Eval("r.anchoredPosition.x"), "100");
    // Only b is counted, because t, on the same transform, was killed above.
    EXPECT_EQ(Eval("byTarget"), "1");
    EXPECT_EQ(Eval("b:IsActive()"), "false");
}

TEST_F(TweenBindingsTest, SequencesPathsAndTheHandleKinds) {
    state->DoString(R"(
        o = Engine.SceneObject.Create("Walker")
        path = Engine.Tweens.MovePath(o.transform, {Vector3.New(2, 0, 0), Vector3.New(2, 2, 0)}, 2):SetEase(Engine.Ease.Linear)
        spin = Engine.Tweens.RotateLocal(o.transform, Vector3.New(0, 90, 0), 1)
        seq = Engine.Tweens.Sequence()
        seq:Append(path):AppendInterval(1):Alongside(spin)
    )");
    EXPECT_THAT(Eval("path"), HasSubstr("Engine.ValueTween"));
    EXPECT_THAT(Eval("seq"), HasSubstr("Engine.TweenSequence"));
    // 2 seconds of path and 1 of interval; the one-second spin runs beside them and adds nothing.
    EXPECT_EQ(Eval("seq.duration"), "3");
    Frames(2, 0.5f);
    // After 1 of 2 seconds the walker is at the first point, since both legs are 2 long.
    EXPECT_EQ(Eval("o.transform.position.x"), "2");
    EXPECT_EQ(Eval("path:IsPlaying()"), "true");
    Frames(4, 0.5f);
    EXPECT_EQ(Eval("o.transform.position.y"), "2");
    EXPECT_EQ(Eval("seq:IsActive()"), "false");
    // Rounded to a whole number, because the text compare would fail on a small float error in the
    // angle.
    EXPECT_EQ(Eval("math.floor(o.transform.localEulerAngles.y + 0.5)"), "90");
}

TEST_F(TweenBindingsTest, RefusedValuesAreScriptErrors) {
    state->DoString("o = Engine.SceneObject.Create('O')");
    // In Lua 0/0 is NaN and 1/0 is infinity, and neither raises an error by itself.
    EXPECT_THAT(ErrorOf("Engine.Tweens.MoveLocal(o.transform, Vector3.New(0, 0, 0), 0/0)"),
                HasSubstr("A tween's duration must be a finite number of seconds"));
    EXPECT_THAT(ErrorOf("Engine.Tweens.ScaleLocal(o.transform, 1/0, 1)"), HasSubstr("end value must be finite"));
    EXPECT_THAT(ErrorOf("Engine.Tweens.MoveLocal(nil, Vector3.New(0, 0, 0), 1)"), HasSubstr("needs a live transform"));
    // t is assigned before SetDelay fails, so the tween stays alive for the checks below.
    EXPECT_THAT(ErrorOf("t = Engine.Tweens.ScaleLocal(o.transform, 2, 1) t:SetDelay(0/0)"), HasSubstr("finite"));
    // This frame starts t; from then on its loops are fixed and no sequence can take it.
    Frames(1, 0.1f);
    EXPECT_THAT(ErrorOf("t:SetLoops(3)"), HasSubstr("has already begun"));
    EXPECT_THAT(ErrorOf("s = Engine.Tweens.Sequence() s:Append(t)"), HasSubstr("already begun"));
}

}  // namespace
