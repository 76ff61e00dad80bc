// Script exports of the tween callbacks and the trigger parameters. The TweenUtil members are reachable
// both as Framework.TweenUtil.Member(tween, ...) and as methods of the tweens themselves, with one, two
// or three arguments after the tween (function; function and self; function, self and parameter):
//
//   tween:OnComplete(self.OnShown, self, index):SetEase(Engine.Ease.Linear)
//   sequence:InsertCallback(0.5, function(p) print(p) end, nil, "half")
//
// RandomUtil and GaussianRandom are native only.

#include <memory>
#include <string>
#include <utility>

#include "core/trigger_param.h"
#include "core/tween_util.h"
#include "script/class.h"

namespace {

using engine::Tween;
using engine::TweenSequence;
using Framework::TweenUtil;
using script::Defaults;
using script::LuaFunction;
using script::LuaRef;
using script::LuaTable;

using TweenMember = TweenUtil::TweenPtr (*)(TweenUtil::TweenPtr, LuaFunction, LuaTable, LuaRef);
using SequenceMember = TweenUtil::SequencePtr (*)(TweenUtil::SequencePtr, LuaFunction, LuaTable, LuaRef);

// Registers each callback function twice, as a static of TweenUtil and as a method of the tween,
// with both routes ending in the same native function.
void BindTweenUtil(script::LuaState& state) {
    // The pair type fixes one exact signature for the whole table. A function with a different
    // parameter list cannot be added here and needs a registration of its own, as InsertCallback
    // has.
    const std::pair<const char*, TweenMember> tweenMembers[] = {
        {"OnComplete", &TweenUtil::OnComplete}, {"OnKill", &TweenUtil::OnKill},
        {"OnPause", &TweenUtil::OnPause},       {"OnPlay", &TweenUtil::OnPlay},
        {"OnRewind", &TweenUtil::OnRewind},     {"OnStart", &TweenUtil::OnStart},
        {"OnStepComplete", &TweenUtil::OnStepComplete}, {"OnUpdate", &TweenUtil::OnUpdate},
        {"OnWaypointChange", &TweenUtil::OnWaypointChange},
    };
    const std::pair<const char*, SequenceMember> sequenceMembers[] = {
        {"AppendCallback", &TweenUtil::AppendCallback},
        {"PrependCallback", &TweenUtil::PrependCallback},
    };

    auto util = script::StaticClass(state, "Framework.TweenUtil");
    auto tween = script::Class<Tween>(state, "Engine.Tween");
    auto sequence = script::Class<TweenSequence>(state, "Engine.TweenSequence");
    for (const auto& [name, member] : tweenMembers) {
        // The defaults fill the last two parameters, so f alone arrives as f, an empty table and
        // an empty reference.
        util.Static(name, member, Defaults(LuaTable(), LuaRef()));
        tween.Method(
            name,
            [member = member](Tween& t, LuaFunction f, LuaTable self, LuaRef param) {
                // The native function wants shared ownership, while the method receives a plain
                // reference. shared_from_this joins the existing owners and throws
                // std::bad_weak_ptr if no shared_ptr owns the tween. Returning the result is what
                // lets script calls be chained.
                return member(t.shared_from_this(), std::move(f), std::move(self), std::move(param));
            },
            Defaults(LuaTable(), LuaRef()));
    }
    for (const auto& [name, member] : sequenceMembers) {
        util.Static(name, member, Defaults(LuaTable(), LuaRef()));
        sequence.Method(
            name,
            [member = member](TweenSequence& s, LuaFunction f, LuaTable self, LuaRef param) {
                // shared_from_this gives a pointer typed for the base class. The static cast is
                // sound because s is already a TweenSequence, and the result shares the same
                // ownership count.
                auto me = std::static_pointer_cast<TweenSequence>(s.shared_from_this());
                return member(std::move(me), std::move(f), std::move(self), std::move(param));
            },
            Defaults(LuaTable(), LuaRef()));
    }
    // The time sits between the sequence and the function, so this signature does not fit
    // SequenceMember and is bound outside the loop.
    util.Static("InsertCallback", &TweenUtil::InsertCallback, Defaults(LuaTable(), LuaRef()));
    sequence.Method(
        "InsertCallback",
        [](TweenSequence& s, float at, LuaFunction f, LuaTable self, LuaRef param) {
            // Needs the same cast back to the sequence type as the loop above.
            auto me = std::static_pointer_cast<TweenSequence>(s.shared_from_this());
            return TweenUtil::InsertCallback(std::move(me), at, std::move(f), std::move(self), std::move(param));
        },
        Defaults(LuaTable(), LuaRef()));
}

// Both parameters are bound as data members, so scripts read and write the object's own values.
void BindTriggerParam(script::LuaState& state) {
    script::Class<Framework::TriggerParam>(state, "Framework.TriggerParam")
        .Field("numberParam", &Framework::TriggerParam::numberParam)
        .Field("stringParam", &Framework::TriggerParam::stringParam);
}

void BindTweenAndTrigger(script::LuaState& state) {
    BindTweenUtil(state);
    BindTriggerParam(state);
}

// The static object only passes on the name and the pointer; binding happens when
// BindTweenAndTrigger is called with a state.
script::BindRegistration tweenBindings("core.tween", &BindTweenAndTrigger);

}  // namespace
