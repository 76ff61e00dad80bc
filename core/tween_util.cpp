/*
 * Turns script functions into tween callbacks. The public members check the tween or sequence and
 * the function, move the function, table and parameter into one shared record, and hand the engine
 * a small lambda that holds it. When the engine fires the lambda, the record calls into Lua
 * through CallScript, which rethrows script errors with their traceback in the message. No state
 * is kept here: a record lives as long as the lambdas holding it.
 */
#include "core/tween_util.h"

#include <stdexcept>
#include <utility>

namespace Framework {

namespace {

using Record = std::shared_ptr<const TweenCallbackRecord>;

// The facility logs what escapes a callback by its message: the script's traceback goes with it.
template <class... A>
void CallScript(const TweenCallbackRecord& r, A... args) {
    try {
        // The extra arguments go before the parameter: waypoint 2 with a self table reaches the
        // script as luaHandler(luaTarget, 2, param), while the plain form expands to nothing
        // there.
        script::LuaCallback(r.luaHandler, r.luaTarget).Call(args..., r.param);
    } catch (const script::ScriptError& e) {
        throw std::runtime_error(e.ToString());
    }
}

Record MakeRecord(script::LuaFunction handler, script::LuaTable target, script::LuaRef param) {
    return std::make_shared<const TweenCallbackRecord>(
        TweenCallbackRecord{std::move(handler), std::move(target), std::move(param)});
}

using Slot = engine::Tween& (engine::Tween::*)(engine::Tween::Callback);

TweenUtil::TweenPtr Attach(TweenUtil::TweenPtr tween, Slot slot, script::LuaFunction handler, script::LuaTable target,
                           script::LuaRef param) {
    // The null test must come first, since IsActive is called through the pointer. If a check
    // fails the tween goes back as it came, so a null tween passes down a call chain as null.
    if (!tween || !handler || !tween->IsActive()) return tween;
    Record record = MakeRecord(std::move(handler), std::move(target), std::move(param));
    ((*tween).*slot)([record] { record->Call(); });
    return tween;
}

// Shares the steps of appending and prepending. `add` is a plain function pointer, so only lambdas
// without captures fit; InsertCallback has to carry a position and therefore repeats the steps
// itself.
TweenUtil::SequencePtr AddToTimeline(TweenUtil::SequencePtr sequence, script::LuaFunction handler,
                                     script::LuaTable target, script::LuaRef param,
                                     void (*add)(engine::TweenSequence&, engine::Tween::Callback)) {
    if (!sequence || !handler || !sequence->IsActive()) return sequence;
    Record record = MakeRecord(std::move(handler), std::move(target), std::move(param));
    add(*sequence, [record] { record->Call(); });
    return sequence;
}

} // namespace

void TweenCallbackRecord::Call() const { CallScript(*this); }

void TweenCallbackRecord::Call(int waypointIndex) const { CallScript(*this, waypointIndex); }

// Name is both the member defined here and the engine::Tween member it forwards to, so the two
// must be spelled alike and the engine's must match Slot.
#define SELVANE_TWEEN_UTIL_MEMBER(Name)                                                                      \
    TweenUtil::TweenPtr TweenUtil::Name(TweenPtr tween, script::LuaFunction luaHandler, script::LuaTable luaTarget, \
                                        script::LuaRef param) {                                              \
        return Attach(std::move(tween), &engine::Tween::Name, std::move(luaHandler), std::move(luaTarget),   \
                      std::move(param));                                                                     \
    }
SELVANE_TWEEN_UTIL_MEMBER(OnComplete)
SELVANE_TWEEN_UTIL_MEMBER(OnKill)
SELVANE_TWEEN_UTIL_MEMBER(OnPause)
SELVANE_TWEEN_UTIL_MEMBER(OnPlay)
SELVANE_TWEEN_UTIL_MEMBER(OnRewind)
SELVANE_TWEEN_UTIL_MEMBER(OnStart)
SELVANE_TWEEN_UTIL_MEMBER(OnStepComplete)
SELVANE_TWEEN_UTIL_MEMBER(OnUpdate)
#undef SELVANE_TWEEN_UTIL_MEMBER

TweenUtil::TweenPtr TweenUtil::OnWaypointChange(TweenPtr tween, script::LuaFunction luaHandler,
                                                script::LuaTable luaTarget, script::LuaRef param) {
    if (!tween || !luaHandler || !tween->IsActive()) return tween;
    Record record = MakeRecord(std::move(luaHandler), std::move(luaTarget), std::move(param));
    // This lambda takes an index, unlike the one built in Attach, so the steps are repeated here;
    // the argument selects the waypoint overload of Call.
    tween->OnWaypointChange([record](int index) { record->Call(index); });
    return tween;
}

TweenUtil::SequencePtr TweenUtil::InsertCallback(SequencePtr sequence, float atPosition, script::LuaFunction luaHandler,
                                                 script::LuaTable luaTarget, script::LuaRef param) {
    if (!sequence || !luaHandler || !sequence->IsActive()) return sequence;
    Record record = MakeRecord(std::move(luaHandler), std::move(luaTarget), std::move(param));
    sequence->InsertCallback(atPosition, [record] { record->Call(); });
    return sequence;
}

TweenUtil::SequencePtr TweenUtil::AppendCallback(SequencePtr sequence, script::LuaFunction luaHandler,
                                                 script::LuaTable luaTarget, script::LuaRef param) {
    return AddToTimeline(std::move(sequence), std::move(luaHandler), std::move(luaTarget), std::move(param),
                         [](engine::TweenSequence& s, engine::Tween::Callback f) { s.AppendCallback(std::move(f)); });
}

TweenUtil::SequencePtr TweenUtil::PrependCallback(SequencePtr sequence, script::LuaFunction luaHandler,
                                                  script::LuaTable luaTarget, script::LuaRef param) {
    return AddToTimeline(std::move(sequence), std::move(luaHandler), std::move(luaTarget), std::move(param),
                         [](engine::TweenSequence& s, engine::Tween::Callback f) { s.PrependCallback(std::move(f)); });
}

} // namespace Framework
