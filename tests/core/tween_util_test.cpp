// Script callbacks on tweens and sequences (TweenUtil) and the trigger parameters, driven by Lua through
// the production bindings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/trigger_param.h"
#include "core/tween_util.h"
#include "engine/application.h"
#include "engine/asset_prefab.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/time.h"
#include "engine/tween/tween.h"
#include "script/class.h"
#include "script/lua_state.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Scripts call Recorder-made callbacks that append to the Lua table log; a test steps frames with
// Frames or Tick and then compares what Log returns. Native exceptions go to a separate list, so a
// failing callback shows up there and not in the log.
class TweenUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::ResetForTests();
        engine::Time::SetClock(std::make_shared<engine::FakeClock>());
        // Message and stack are joined into one string, so a single substring search finds text
        // from either. Other log types are ignored.
        hook = engine::Application::logMessageReceived().Connect(
            [this](const std::string& m, const std::string& stack, engine::LogType t) {
                if (t == engine::LogType::Exception) exceptions.push_back(m + "\n" + stack);
            });
        state = std::make_unique<script::LuaState>();
        // The bindings must be in place before the chunk below runs, because it already creates an
        // object through Engine. Describe counts its arguments with select('#'), so a trailing nil
        // is logged as "nil" and not lost.
        script::BindAll(*state);
        // The calls land in `log` as "label(arg, arg, ...)", self shown as "self", nil as "nil".
        state->DoString(R"lua(
            log = {}
            self = {}
            function Identity(x) return x end
            function Describe(...)
                local parts = {}
                for i = 1, select('#', ...) do
                    local v = select(i, ...)
                    parts[#parts + 1] = v == self and "self" or tostring(v)
                end
                return table.concat(parts, ", ")
            end
            function Recorder(label)
                return function(...) log[#log + 1] = label .. "(" .. Describe(...) .. ")" end
            end
            o = Engine.SceneObject.Create("Target")
            function NewTween(seconds) return Engine.Tweens.ScaleLocal(o.transform, 2, seconds or 1):SetEase(Engine.Ease.Linear) end
        )lua");
    }
    // The Lua state closes first, while the engine objects its scripts refer to are still there.
    void TearDown() override {
        state.reset();
        engine::ResetForTests();
    }
    // Drains the log: each call returns only what was recorded since the previous one. The strings
    // cross over one at a time through the global __s.
    std::vector<std::string> Log() {
        std::vector<std::string> out;
        state->DoString("__n = #log");
        int n = Get<int>("__n");
        for (int i = 1; i <= n; ++i) {
            state->DoString("__s = log[" + std::to_string(i) + "]");
            out.push_back(Get<std::string>("__s"));
        }
        // Recorder looks up the global log when it is called, so callbacks attached earlier write
        // into this new table.
        state->DoString("log = {}");
        return out;
    }
    // Reads a Lua global as T by passing it through the script's Identity function, since Call
    // does the conversion to a C++ type.
    template <class T>
    T Get(const char* name) {
        return state->Call<T>("Identity", state->GetGlobal(name));
    }
    // Gives the script error's message, or an empty string when the code ran, so a HasSubstr check
    // with real text also fails if nothing was thrown.
    std::string ErrorOf(const std::string& code) {
        try {
            state->DoString(code);
            return "";
        } catch (const script::ScriptError& e) {
            return e.message();
        }
    }
    static void Frames(int n, float dt) {
        for (int i = 0; i < n; ++i) engine::Engine::Tick(dt);
    }

    std::unique_ptr<script::LuaState> state;
    std::vector<std::string> exceptions;
    engine::ConnectionId hook = 0;
};

TEST_F(TweenUtilTest, SelfComesFirstWhenGivenAndTheParameterIsAlwaysPassed) {
    struct Case {
        const char* attach;  // a Lua statement on the tween t
        const char* call;    // what the completion receives
    };
    // A nil or absent self is dropped from the arguments, while an absent parameter still arrives
    // as nil. Hence "f(p)" for a nil self, but "f(self, nil)" for a self without a parameter.
    const Case cases[] = {
        {"t:OnComplete(Recorder('f'), self, 7)", "f(self, 7)"},
        {"t:OnComplete(Recorder('f'))", "f(nil)"},
        {"t:OnComplete(Recorder('f'), nil, 'p')", "f(p)"},
        {"t:OnComplete(Recorder('f'), self)", "f(self, nil)"},
        {"TweenUtil.OnComplete(t, Recorder('f'), self, 7)", "f(self, 7)"},
        {"Framework.TweenUtil.OnComplete(t, Recorder('f'))", "f(nil)"},
    };
    // Every case gets its own half-second tween, which one frame of 0.5 completes. Log empties the
    // table, so a case sees only its own call.
    for (const Case& c : cases) {
        state->DoString(std::string("t = NewTween(0.5) ") + c.attach);
        Frames(1, 0.5f);
        EXPECT_THAT(Log(), ElementsAre(c.call)) << c.attach;
    }
}

TEST_F(TweenUtilTest, AttachingReplacesAMissingFunctionKeepsAndEveryMemberChains) {
    // The second function takes the place of the first, and the two nil attachments leave it
    // there. Passing nil as the tween returns nil and raises no error.
    state->DoString(R"(
        t = NewTween(0.5)
        chained = t:OnComplete(Recorder('first')) == t
        t:OnComplete(Recorder('second'))
        kept = t:OnComplete(nil) == t and TweenUtil.OnComplete(t, nil, self, 1) == t
        staticChain = TweenUtil.OnKill(TweenUtil.OnStart(t, Recorder('start')), Recorder('kill')) == t
        noTween = TweenUtil.OnComplete(nil, Recorder('never')) == nil
    )");
    EXPECT_TRUE(Get<bool>("chained"));
    EXPECT_TRUE(Get<bool>("kept"));
    EXPECT_TRUE(Get<bool>("staticChain"));
    EXPECT_TRUE(Get<bool>("noTween"));
    // One frame covers the whole half second, so start, completion and kill all come in it, in
    // that order.
    Frames(1, 0.5f);
    EXPECT_THAT(Log(), ElementsAre("start(nil)", "second(nil)", "kill(nil)"));
}

TEST_F(TweenUtilTest, EachKindRunsAtItsMoment) {
    // Two loops of 0.5 s make the tween 1 s long. Each callback's parameter is its own name
    // without "On", so a callback wired to the wrong kind would show a mismatched pair.
    state->DoString(R"(
        t = NewTween(0.5):SetLoops(2)
        for _, kind in ipairs({'OnStart', 'OnPlay', 'OnPause', 'OnUpdate', 'OnStepComplete', 'OnComplete', 'OnKill',
                               'OnRewind'}) do
            t[kind](t, Recorder(kind), self, kind:sub(3))
        end
    )");
    Frames(1, 0.25f);
    state->DoString("t:Pause() t:Play()");
    Frames(1, 0.25f);
    // No frame passes here, so the OnUpdate logged just before OnRewind comes from Rewind itself.
    // OnPlay is reported again afterwards, OnStart is not.
    state->DoString("t:Rewind() t:Play()");
    // Four frames of 0.25 s play both loops from the beginning: a step completes on the second and
    // the fourth, and the fourth also completes and kills the tween.
    Frames(4, 0.25f);
    EXPECT_THAT(Log(), ElementsAre("OnStart(self, Start)", "OnPlay(self, Play)", "OnUpdate(self, Update)",
                                   "OnPause(self, Pause)", "OnPlay(self, Play)", "OnUpdate(self, Update)",
                                   "OnStepComplete(self, StepComplete)", "OnUpdate(self, Update)",
                                   "OnRewind(self, Rewind)", "OnPlay(self, Play)", "OnUpdate(self, Update)",
                                   "OnUpdate(self, Update)", "OnStepComplete(self, StepComplete)",
                                   "OnUpdate(self, Update)", "OnUpdate(self, Update)",
                                   "OnStepComplete(self, StepComplete)", "OnComplete(self, Complete)",
                                   "OnKill(self, Kill)"));
}

TEST_F(TweenUtilTest, WaypointChangesPassTheIndexBeforeTheParameter) {
    state->DoString(R"(
        p = Engine.Tweens.MovePath(o.transform, {Vector3.New(1, 0, 0), Vector3.New(1, 1, 0)}, 2):SetEase(Engine.Ease.Linear)
        p:OnWaypointChange(Recorder('w'), self, 'x')
        q = Engine.Tweens.MovePath(Engine.SceneObject.Create('Q').transform, {Vector3.New(0, 3, 0)}, 1)
        q:OnWaypointChange(Recorder('q'))
    )");
    // Index 0 is reported in the first frame, and the last index equals the number of waypoints: p
    // reaches 1 at 1 s and 2 at 2 s, q ends with 1 at 1 s.
    Frames(4, 0.5f);
    EXPECT_THAT(Log(), ElementsAre("w(self, 0, x)", "q(0, nil)", "w(self, 1, x)", "q(1, nil)", "w(self, 2, x)"));
}

TEST_F(TweenUtilTest, SequenceCallbacksRunWhereTheyStandOnTheTimeline) {
    // The timeline is 2 s long: a 1 s tween and a 1 s interval. The appended callback stands at 2
    // s, and the prepended one at 0 without shifting the others, so 'half' stays at 0.5 s.
    state->DoString(R"(
        s = Engine.Tweens.Sequence()
        s:Append(NewTween(1)):AppendInterval(1)
        same = s:InsertCallback(0.5, Recorder('half'), self, 'h') == s
        s:AppendCallback(Recorder('end'), nil, 'e')
        s:PrependCallback(Recorder('start'))
        TweenUtil.InsertCallback(s, 1.5, Recorder('late'))
        TweenUtil.AppendCallback(s, nil)   -- attaches nothing
        s:OnComplete(Recorder('done'))
    )");
    EXPECT_TRUE(Get<bool>("same"));
    // The log is drained after each frame, which ties every callback to its frame: 0.5, 1.0, 1.5
    // and 2.0 s.
    std::vector<std::vector<std::string>> perFrame;
    for (int i = 0; i < 4; ++i) {
        engine::Engine::Tick(0.5f);
        perFrame.push_back(Log());
    }
    EXPECT_THAT(perFrame, ElementsAre(ElementsAre("start(nil)", "half(self, h)"), ElementsAre(), ElementsAre("late(nil)"),
                                      ElementsAre("end(e)", "done(nil)")));
    // A sequence that has begun keeps its timeline.
    state->DoString("s2 = Engine.Tweens.Sequence():AppendInterval(5)");
    Frames(1, 0.1f);
    EXPECT_THAT(ErrorOf("s2:AppendCallback(Recorder('x'))"), HasSubstr("once it has begun"));
    // 0/0 is NaN in Lua. This sequence has begun too, so getting the "finite" message shows that
    // the position is checked before the state of the sequence.
    EXPECT_THAT(ErrorOf("s2:InsertCallback(0/0, Recorder('x'))"), HasSubstr("finite"));
}

TEST_F(TweenUtilTest, AScriptErrorInACallbackIsLoggedWithItsTracebackAndTheTweenGoesOn) {
    state->DoString(R"(
        t = NewTween(1)
        t:OnUpdate(function() error('update failed') end)
        t:OnComplete(Recorder('done'))
    )");
    // The update callback fails in both frames, giving two logged exceptions, and the tween still
    // reaches its end at 1 s.
    Frames(2, 0.5f);
    ASSERT_EQ(exceptions.size(), 2u);
    EXPECT_THAT(exceptions[0], HasSubstr("update failed"));
    EXPECT_THAT(exceptions[0], HasSubstr("stack traceback"));
    EXPECT_THAT(exceptions[0], HasSubstr("in the update callback of a tween"));
    EXPECT_THAT(Log(), ElementsAre("done(nil)"));
}

TEST_F(TweenUtilTest, TheRecordsLetTheirFunctionsAndTablesGoWhenTheTweenEnds) {
    // The table's values are weak, and the locals go out of scope with the block, so afterwards
    // only the callback records can keep fn, owner and loop alive.
    state->DoString(R"(
        weak = setmetatable({}, {__mode = 'v'})
        do
            local owner = {}
            local fn = function() end
            weak.owner, weak.fn = owner, fn
            t = NewTween(1)
            t:OnComplete(fn, owner, {})
            -- A callback that holds its own tween: a cycle through the registry until the tween ends.
            local loop = NewTween(1)
            loop:OnKill(function() return loop end)
            weak.loop = loop
        end
        collectgarbage() collectgarbage()
    )");
    state->DoString("alive = weak.fn ~= nil and weak.owner ~= nil and weak.loop ~= nil");
    EXPECT_TRUE(Get<bool>("alive"));
    // Killing both tweens must drop the records. The second collection frees what was still held
    // by objects finalized in the first.
    state->DoString("t:Kill() weak.loop:Kill() collectgarbage() collectgarbage() gone = weak.fn == nil and weak.owner == nil and weak.loop == nil");
    EXPECT_TRUE(Get<bool>("gone"));
}

TEST_F(TweenUtilTest, TriggerParamCarriesItsTemplateValuesToTheScripts) {
    auto prefab = engine::PrefabAsset::FromJson(
        R"({"name": "Trap", "components": [{"type": "Framework.TriggerParam",
            "fields": {"numberParam": 2.5, "stringParam": "fire"}}]})");
    ASSERT_TRUE(prefab);
    // The script gets only a reference; the local prefab keeps the asset alive during the test.
    state->SetGlobal("trap", engine::Ref<engine::PrefabAsset>(prefab.get()));
    state->DoString(R"(
        local copy = Engine.SceneObject.Instantiate(trap)
        p = copy:GetComponent("Framework.TriggerParam")
        before = p.numberParam .. " " .. p.stringParam
        p.numberParam = -1
        p.stringParam = "ice"
    )");
    EXPECT_EQ(Get<std::string>("before"), "2.5 fire");
    // The instance is found by the template's name with "(Clone)" added. The script's writes must
    // show in this native component, which proves that both sides use the same object.
    auto* copy = engine::SceneObject::Find("Trap(Clone)");
    ASSERT_NE(copy, nullptr);
    auto* p = copy->GetComponent<Framework::TriggerParam>();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->numberParam, -1.0f);
    EXPECT_EQ(p->stringParam, "ice");
}

}  // namespace
