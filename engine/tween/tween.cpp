/*
 * Advances tweens through their own time and turns each move into value writes and callbacks.
 * StepTweens gives every playing tween outside a sequence a new position once per frame through
 * MoveTo, which reads the start values on first arrival and passes the move to Forward or
 * Backward. Those cut it into spans inside one cycle for the virtual Render: a value tween writes
 * through its channel, while a sequence moves its children through the same MoveTo. User code
 * called on the way may end or move the tween again, so active_ and moves_ are checked after such
 * calls.
 */
#include "engine/tween/tween.h"

#include "engine/application.h"
#include "engine/internal.h"
#include "engine/time.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace engine {

namespace {

// Ordinary comparisons work with this value: no finite position is clamped to it or reaches it, so
// a tween that loops for ever never completes by arriving.
constexpr double kForever = std::numeric_limits<double>::infinity();

// The list holds strong references, so a tween whose maker dropped the handle keeps running until
// StepTweens removes it after it ends or joins a sequence.
std::vector<std::shared_ptr<Tween>>& Registry() {
    static auto* list = new std::vector<std::shared_ptr<Tween>>;  // outlives every tween handle
    return *list;
}

// Durations, delays and positions: NaN and the infinities are refused, negatives count as 0.
double CheckedTime(float seconds, const char* what) {
    // Must come before the sign test below, where NaN and minus infinity would both turn into 0
    // unnoticed.
    if (!std::isfinite(seconds)) throw std::invalid_argument(std::string(what) + " must be a finite number of seconds");
    return seconds > 0.0f ? static_cast<double>(seconds) : 0.0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Tween

Tween::Tween(double duration, Ease ease) : ease_(ease) {
    duration_ = duration;
    // StepTweens skips a tween made in the current frame, so it is not advanced by a delta that
    // passed before it existed.
    createdFrame_ = detail::FrameIndex();
}

Tween::~Tween() = default;

// Needs an owning shared_ptr, so the factories call it after make_shared; a constructor could not.
void Tween::Register() { Registry().push_back(shared_from_this()); }

// A delay of 0.5 with three cycles of 2 seconds gives 6.5. The zero-duration test comes first, so
// such a tween has a finite length even when set to loop for ever.
double Tween::TotalDuration() const {
    if (duration_ <= 0.0) return delay_;
    if (loops_ < 0) return kForever;
    return delay_ + duration_ * static_cast<double>(loops_);
}

// The position and loop counters are measured against this timing, and a sequence reads a child's
// length only once, when adopting it. A later change would put both out of step.
void Tween::RequireTimingChangeable(const char* what) const {
    if (inSequence_) throw std::logic_error(std::string(what) + ": the tween belongs to a sequence");
    if (stepped_ || started_) throw std::logic_error(std::string(what) + ": the tween has already begun");
}

Tween& Tween::SetDelay(float seconds) {
    double d = CheckedTime(seconds, "A tween's delay");
    RequireTimingChangeable("SetDelay");
    delay_ = d;
    return *this;
}

Tween& Tween::SetLoops(int loops, LoopType type) {
    RequireTimingChangeable("SetLoops");
    // Any negative count becomes -1 and 0 becomes 1, so the rest of the code only has to tell
    // "negative" from "at least one".
    loops_ = loops < 0 ? -1 : std::max(loops, 1);
    loopType_ = type == LoopType::Yoyo ? LoopType::Yoyo : LoopType::Restart;
    return *this;
}

Tween& Tween::SetEase(Ease ease) {
    ease_ = ease;
    return *this;
}

Tween& Tween::SetRealTime(bool realTime) {
    realTime_ = realTime;
    return *this;
}

Tween& Tween::SetId(const Object* id) {
    idObject_ = Ref<Object>(const_cast<Object*>(id));
    // An id is either an object or a text, so setting one form clears the other.
    idText_.clear();
    return *this;
}

Tween& Tween::SetId(std::string id) {
    idObject_ = nullptr;
    idText_ = std::move(id);
    return *this;
}

Tween& Tween::SetTarget(const Object* target) {
    target_ = Ref<Object>(const_cast<Object*>(target));
    // Kept apart from the reference because an empty reference alone cannot tell "never had a
    // target" from "the target was destroyed"; MoveTo ends the tween only in the second case.
    hasTarget_ = target != nullptr;
    return *this;
}

bool Tween::HasTarget(const Object* object) const {
    return object && hasTarget_ && target_.RawHandle() == object->Handle();
}

bool Tween::HasId(const Object* id) const { return id && idObject_.RawHandle() == id->Handle(); }

bool Tween::HasId(std::string_view id) const { return !id.empty() && idText_ == id; }

// End has already released the slots of an ended tween and will not run again, so a function
// stored later would keep its captures alive as long as the handle. The active_ test drops it
// instead.
#define SELVANE_TWEEN_CALLBACK(Name, member) \
    Tween& Tween::Name(Callback f) {         \
        if (active_) member = std::move(f);  \
        return *this;                        \
    }
SELVANE_TWEEN_CALLBACK(OnStart, onStart_)
SELVANE_TWEEN_CALLBACK(OnPlay, onPlay_)
SELVANE_TWEEN_CALLBACK(OnPause, onPause_)
SELVANE_TWEEN_CALLBACK(OnUpdate, onUpdate_)
SELVANE_TWEEN_CALLBACK(OnStepComplete, onStepComplete_)
SELVANE_TWEEN_CALLBACK(OnComplete, onComplete_)
SELVANE_TWEEN_CALLBACK(OnKill, onKill_)
SELVANE_TWEEN_CALLBACK(OnRewind, onRewind_)
#undef SELVANE_TWEEN_CALLBACK

Tween& Tween::OnWaypointChange(WaypointCallback f) {
    if (active_) onWaypointChange_ = std::move(f);
    return *this;
}

// Exceptions stop here, so a failing callback cannot cut short the move in progress or the frame's
// loop over the other tweens.
void Tween::Fire(const Callback& slot, const char* kind) {
    if (!slot) return;
    Callback callback = slot;  // the callback may replace its own slot, or end the tween and release it
    try {
        callback();
    } catch (const std::exception& e) {
        Debug::LogException(e, std::string("  in the ") + kind + " callback of a tween");
    } catch (...) {
        Debug::LogException("unknown exception", std::string("unknown exception\n  in the ") + kind + " callback of a tween");
    }
}

void Tween::FireWaypoint(int index) {
    if (!onWaypointChange_) return;
    WaypointCallback callback = onWaypointChange_;
    try {
        callback(index);
    } catch (const std::exception& e) {
        Debug::LogException(e, "  in the waypoint change callback of a tween");
    } catch (...) {
        Debug::LogException("unknown exception", "unknown exception\n  in the waypoint change callback of a tween");
    }
}

// active_ is cleared before the kill callback, so a Kill or End made from inside it returns at
// once and the callback runs only once. The tween stays in the facility's list until the sweep in
// StepTweens.
void Tween::End() {
    if (!active_) return;
    active_ = false;
    playing_ = false;
    std::shared_ptr<Tween> keep = shared_from_this();  // a kill callback may drop the last handle
    Fire(onKill_, "kill");
    // A sequence ends its children here, so their kill callbacks run after its own.
    Ended();
    // Nothing runs any more: what the callbacks hold (script functions and tables) is let go now.
    onStart_ = onPlay_ = onPause_ = onUpdate_ = onStepComplete_ = onComplete_ = onKill_ = onRewind_ = nullptr;
    onWaypointChange_ = nullptr;
}

void Tween::DropSilently() {
    active_ = false;
    playing_ = false;
    onStart_ = onPlay_ = onPause_ = onUpdate_ = onStepComplete_ = onComplete_ = onKill_ = onRewind_ = nullptr;
    onWaypointChange_ = nullptr;
}

// The result is whether the tween is still active, not whether the render threw: it is also false
// when a callback run during the render ended the tween. Callers must stop on false.
bool Tween::RenderSafely(const Span& span) {
    try {
        Render(span);
    } catch (const std::exception& e) {
        Debug::LogException(e, "  in the setter of a tween (the tween ends)");
        End();
    } catch (...) {
        Debug::LogException("unknown exception", "unknown exception\n  in the setter of a tween (the tween ends)");
        End();
    }
    return active_;
}

// Finds the cycle holding a time counted from the end of the delay. With a duration of 2, 4.5 lies
// in cycle 2. The duration must be above 0, which the callers ensure.
int64_t Tween::CycleAt(double local) const {
    const double d = duration_;
    double k = std::floor(local / d);
    // The products below are the ones the cycle bounds are computed with, so a position that sits exactly
    // on a bound lands in the cycle that starts there.
    if ((k + 1.0) * d <= local) k += 1.0;
    if (k > 0.0 && k * d > local) k -= 1.0;
    if (k < 0.0) k = 0.0;
    // The very end belongs to the last cycle: with three loops of 2 seconds, 6 gives k = 3, which
    // becomes cycle 2.
    if (loops_ >= 0 && k >= static_cast<double>(loops_)) return loops_ - 1;
    // Converting a double beyond the int64_t range is undefined, so the index is capped below that
    // limit.
    if (k > 9.0e18) return static_cast<int64_t>(9.0e18);
    return static_cast<int64_t>(k);
}

Tween::Span Tween::SpanAt(int64_t cycle, double fromInCycle, double toInCycle, bool fresh) const {
    const double d = duration_;
    const bool backward = loopType_ == LoopType::Yoyo && (cycle % 2) == 1;
    if (backward) {
        fromInCycle = d - fromInCycle;
        toInCycle = d - toInCycle;
    }
    Span span;
    span.fresh = fresh;
    span.fraction = EaseValue(ease_, static_cast<float>(toInCycle / d));
    if (ease_ == Ease::Linear) {
        // Timeline positions stay exact doubles: callbacks are met on the frame their position is passed.
        span.from = fromInCycle;
        span.to = toInCycle;
    } else {
        span.from = static_cast<double>(EaseValue(ease_, static_cast<float>(fromInCycle / d))) * d;
        span.to = static_cast<double>(span.fraction) * d;
    }
    return span;
}

// Each change of position goes through here: frame steps, Rewind, Complete and a sequence driving
// its children. The position includes the delay and may lie outside the tween's span.
void Tween::MoveTo(double to) {
    if (!active_) return;
    if (hasTarget_ && !target_) {  // the object it writes to is gone: end without touching it
        End();
        return;
    }
    // Set even while still in the delay, so the timing is fixed from the first step and not only
    // once the start values are read.
    stepped_ = true;
    const double total = TotalDuration();
    if (to > total) to = total;
    to = Snapped(to);
    // Each move takes a new number. A caller that finds moves_ changed after a callback knows that
    // a nested move has replaced its own.
    const int64_t move = ++moves_;
    // The negated comparison also catches NaN, which then stores position 0.
    if (!(to >= delay_)) {  // back before the start (or still in the delay)
        position_ = to > 0.0 ? to : 0.0;
        // Only a tween that had passed its delay has something to undo. started_ stays set, so
        // going forward again neither reads the getter nor runs the start callback a second time.
        if (running_) {
            running_ = false;
            enteredCycle_ = -1;
            completedLoops_ = 0;
            completed_ = false;
            Span span;
            span.beforeStart = true;
            if (!RenderSafely(span)) return;
            Fire(onUpdate_, "update");
        }
        return;
    }
    // Time spent in the delay is not played: with a delay of 0.5, a step from 0.4 to 0.6 plays
    // from 0.5 to 0.6.
    const double from = running_ ? position_ : delay_;
    // No update callback runs when nothing moved, for example at time scale 0. A first arrival
    // exactly at the delay still renders, because running_ is false then.
    if (running_ && to == position_) return;
    position_ = to;
    if (!started_) {
        started_ = true;
        std::string why;
        bool ok = false;
        try {
            ok = Begin(why);
        } catch (const std::exception& e) {
            Debug::LogException(e, "  in the getter of a tween (the tween ends)");
            End();
            return;
        }
        if (!ok) {
            Debug::LogWarning("A tween ended before it started: " + why);
            End();
            return;
        }
        Fire(onStart_, "start");
        if (!active_) return;
        // Children of a sequence report no play, just as Pause and Play ignore them.
        if (!inSequence_) {
            Fire(onPlay_, "play");
            if (!active_) return;
        }
    }
    running_ = true;
    if (moves_ != move) return;  // a start callback moved it already
    if (to >= from) Forward(from, to);
    else Backward(from, to);
}

double Tween::Snapped(double to) const {
    // Frame times are floats: 5 x 0.02f falls a hair short of 0.1, which must still reach the bound.
    constexpr double kTolerance = 1e-6;
    if (to < delay_ && delay_ - to < kTolerance) return delay_;
    if (duration_ > 0.0 && to > delay_) {
        const double k = std::nearbyint((to - delay_) / duration_);
        const double bound = delay_ + k * duration_;
        // With no delay and a duration of 0.1, a position of 0.0999999 gives k = 1 and snaps to
        // 0.1. A bound past the end is refused, since the position was already clamped to the
        // total.
        if (std::fabs(to - bound) < kTolerance && bound <= TotalDuration()) return bound;
    }
    return to;
}

// Converts the tween's own time to time since the delay: 2.5 with a delay of 0.5 gives 2. Anything
// inside the delay counts as 0.
double Tween::LocalOf(double position) const {
    double local = position - delay_;
    if (duration_ > 0.0) {
        // Bounds as the products the cycles are computed with, whatever the delay's rounding did.
        const double k = std::nearbyint(local / duration_);
        if (std::fabs(local - k * duration_) < 1e-6) local = k * duration_;
    }
    return local > 0.0 ? local : 0.0;
}

// Renders one span per cycle crossed, then fires update once, the step completes, and last the
// complete. For a value tween of three 1-second Restart loops moved from 0.5 to 2.25, cycles 0 and
// 1 are skipped and counted, one span from 0 to 0.25 is rendered in cycle 2, and two step
// completes follow.
void Tween::Forward(double a, double b) {
    const int64_t move = moves_;
    auto interrupted = [&] { return !active_ || moves_ != move; };  // ended or moved by a callback
    const double d = duration_;
    int64_t stepEnds = 0;
    if (d <= 0.0) {
        // One instant cycle, whatever the loops.
        Span span;
        span.fraction = 1.0f;
        span.fresh = enteredCycle_ < 0;
        enteredCycle_ = 0;
        if (!RenderSafely(span) || interrupted()) return;
        if (completedLoops_ == 0) {
            completedLoops_ = 1;
            stepEnds = 1;
        }
    } else {
        const int64_t loops = loops_ < 0 ? std::numeric_limits<int64_t>::max() : loops_;
        double la = LocalOf(a);
        const double lb = LocalOf(b);
        int64_t c = CycleAt(la);
        // The cycle that `lb` ends: a position exactly on a bound ends the cycle before it.
        int64_t last = CycleAt(lb);
        // With a duration of 1, arriving at exactly 2 gives cycle 2, lowered to 1, so the value
        // rests at the end of cycle 1 instead of jumping to the start of the next.
        if (last > 0 && static_cast<double>(last) * d >= lb) --last;
        // Cycles passed over whole: a value tween shows only where it ends; a timeline keeps its callbacks
        // for the last kMaxCyclesPerMove cycles.
        const int64_t keep = HasTimeline() ? kMaxCyclesPerMove : 0;
        if (last - c > keep) {
            const int64_t skipTo = last - keep;
            // Loops already counted by an earlier move are left out, so their step complete is not
            // fired twice.
            const int64_t firstUncounted = std::max(c, completedLoops_);
            if (skipTo > firstUncounted) stepEnds += skipTo - firstUncounted;
            completedLoops_ = std::max(completedLoops_, skipTo);
            c = skipTo;
            la = static_cast<double>(c) * d;
        }
        for (;;) {
            const double cycleStart = static_cast<double>(c) * d;
            const double cycleEnd = static_cast<double>(c + 1) * d;
            const double segmentEnd = std::min(lb, cycleEnd);
            // A later Yoyo cycle begins at the point where the one before it ended. Marking it
            // fresh would run a timeline callback at that point twice.
            const bool fresh = la <= cycleStart && c > enteredCycle_ && (loopType_ == LoopType::Restart || c == 0);
            if (c > enteredCycle_) enteredCycle_ = c;
            // A cycle's own bounds are exactly 0 and d, whatever the rounding of c * d.
            const double u0 = la <= cycleStart ? 0.0 : la - cycleStart;
            const double u1 = segmentEnd >= cycleEnd ? d : segmentEnd - cycleStart;
            // After a nested move the state is already newer than this one, so going on would
            // overwrite it with an older position.
            if (!RenderSafely(SpanAt(c, u0, u1, fresh)) || interrupted()) return;
            if (segmentEnd >= cycleEnd && completedLoops_ <= c) {
                completedLoops_ = c + 1;
                ++stepEnds;
            }
            if (segmentEnd >= lb || c + 1 >= loops) break;
            ++c;
            la = cycleEnd;
        }
    }
    Fire(onUpdate_, "update");
    if (interrupted()) return;
    // These run after all rendering, so completedLoops() already shows the final count in each of
    // them. That count includes every loop, even those beyond the limit on callbacks.
    for (int64_t i = 0; i < std::min(stepEnds, kMaxCyclesPerMove); ++i) {
        Fire(onStepComplete_, "step complete");
        if (interrupted()) return;
    }
    // completed_ keeps the complete callback from repeating. A child of a sequence stays active
    // after completing, because the sequence may run back over it or loop.
    if (!completed_ && b >= TotalDuration()) {
        completed_ = true;
        Fire(onComplete_, "complete");
        if (interrupted()) return;
        if (!inSequence_) End();
    }
}

void Tween::Backward(double a, double b) {
    // Only a sequence's tweens run backward (a Yoyo sequence on its way back, a Restart one starting a
    // cycle over). The callbacks met on the way are those of the cycle the move ends in.
    completed_ = false;
    const double d = duration_;
    if (d <= 0.0) {
        Span span;
        span.fraction = 1.0f;
        if (!RenderSafely(span)) return;
    } else {
        const double la = LocalOf(a);
        const double lb = LocalOf(b);
        const int64_t c = CycleAt(lb);
        const double cycleStart = static_cast<double>(c) * d;
        // With a duration of 1, going from 2.5 back to 0.25 changes cycle, so the span both starts
        // and ends at 0.25: the children are placed there and no timeline callback is passed.
        const double from = CycleAt(la) == c ? la - cycleStart : lb - cycleStart;
        if (!RenderSafely(SpanAt(c, from, lb - cycleStart, false))) return;
        // Moving forward again from exactly a cycle's start enters that cycle afresh.
        enteredCycle_ = lb <= cycleStart ? c - 1 : c;
        // Cycles from the landing point on count as not completed, so playing them again fires
        // their step completes again.
        completedLoops_ = c;
    }
    Fire(onUpdate_, "update");
}

void Tween::Pause() {
    if (!active_ || inSequence_ || !playing_) return;
    playing_ = false;
    Fire(onPause_, "pause");
}

void Tween::Play() {
    if (!active_ || inSequence_ || playing_) return;
    playing_ = true;
    Fire(onPlay_, "play");
}

void Tween::Rewind() {
    if (!active_ || inSequence_) return;
    // The delay is never negative, so -1 always lies before the start. If the tween was running,
    // its update callback runs in here, before the rewind callback.
    MoveTo(-1.0);
    if (!active_) return;
    // MoveTo left 0 here, but its update callback may have moved the tween again.
    position_ = 0.0;
    playing_ = false;
    Fire(onRewind_, "rewind");
}

void Tween::Complete() {
    if (!active_ || inSequence_) return;
    const double total = TotalDuration();
    if (std::isfinite(total)) {
        MoveTo(total);  // completes and ends on arrival
        // A callback that moved the tween during the jump leaves it active, so it is ended here.
        if (active_) End();
        return;
    }
    // Looping for ever: to the end of the cycle it is in, then complete.
    int64_t c = 0;
    if (running_) {
        const double local = LocalOf(position_);
        c = CycleAt(local);
        // With a duration of 1, position 3.4 is in cycle 3 and goes on to 4. Exactly 3 is taken as
        // the end of cycle 2, so the target is 3 and nothing further is played.
        if (c > 0 && static_cast<double>(c) * duration_ >= local) --c;
    }
    MoveTo(delay_ + static_cast<double>(c + 1) * duration_);
    if (!active_) return;
    completed_ = true;
    Fire(onComplete_, "complete");
    End();
}

void Tween::Kill(bool complete) {
    if (!active_ || inSequence_) return;
    if (complete) Complete();
    // Does nothing after a successful Complete, which has already ended the tween.
    End();
}

// ---------------------------------------------------------------------------------------------------
// ValueTween

ValueTween::ValueTween(std::unique_ptr<Channel> channel, double duration)
    : Tween(duration, kDefaultEase), channel_(std::move(channel)) {}

// The arguments are checked before the tween is built and registered, so a refused call leaves
// nothing in the facility's list.
std::shared_ptr<ValueTween> ValueTween::Create(std::unique_ptr<Channel> channel, float duration, const Object* target) {
    if (!channel) throw std::invalid_argument("A value tween needs a channel");
    double d = CheckedTime(duration, "A tween's duration");
    auto tween = std::make_shared<ValueTween>(std::move(channel), d);
    tween->SetTarget(target);
    tween->Register();
    return tween;
}

bool ValueTween::Begin(std::string& why) { return channel_->Begin(why); }

// Only the eased fraction matters for a value; the span's positions serve sequences. Before the
// start the fraction is a plain 0, not passed through the ease.
void ValueTween::Render(const Span& span) {
    if (span.beforeStart) {
        channel_->Apply(0.0f, *this, Channel::Kind::Silent);
        return;
    }
    channel_->Apply(span.fraction, *this, span.fresh ? Channel::Kind::Fresh : Channel::Kind::Continue);
}

// ---------------------------------------------------------------------------------------------------
// TweenSequence

TweenSequence::TweenSequence() : Tween(0.0, Ease::Linear) {}

std::shared_ptr<TweenSequence> TweenSequence::Create() {
    auto sequence = std::make_shared<TweenSequence>();
    sequence->Register();
    return sequence;
}

// A sequence has no start value of its own. Each child reads its own when the playhead passes its
// delay, so it picks up what earlier children have written.
bool TweenSequence::Begin(std::string&) { return true; }

void TweenSequence::RequireChangeable() const {
    if (!IsActive()) throw std::logic_error("This sequence has ended");
    if (inSequence_) throw std::logic_error("A sequence inside another sequence cannot change");
    if (stepped_) throw std::logic_error("A sequence cannot change once it has begun");
}

void TweenSequence::Adopt(const std::shared_ptr<Tween>& tween, double start) {
    RequireChangeable();
    if (!tween) throw std::invalid_argument("A sequence needs a tween to add");
    if (tween.get() == this) throw std::invalid_argument("A sequence cannot contain itself");
    if (!tween->IsActive()) throw std::invalid_argument("This tween has ended and cannot join a sequence");
    if (tween->inSequence_) throw std::invalid_argument("This tween already belongs to a sequence");
    if (tween->stepped_) throw std::invalid_argument("This tween has already begun and cannot join a sequence");
    const double length = tween->TotalDuration();
    if (!std::isfinite(length)) throw std::invalid_argument("A tween that loops for ever cannot join a sequence");
    tween->inSequence_ = true;  // the facility stops stepping it on its own
    children_.push_back({tween, start});
    lastStart_ = start;
    duration_ = std::max(duration_, start + length);
}

TweenSequence& TweenSequence::Append(const std::shared_ptr<Tween>& tween) {
    Adopt(tween, duration_);
    return *this;
}

// Only adopting a tween moves lastStart_. After appending a 1-second tween to an empty sequence
// and then an interval, the next tween added here starts at 0.
TweenSequence& TweenSequence::Alongside(const std::shared_ptr<Tween>& tween) {
    Adopt(tween, lastStart_);
    return *this;
}

TweenSequence& TweenSequence::Insert(float position, const std::shared_ptr<Tween>& tween) {
    double at = CheckedTime(position, "A position in a sequence");
    Adopt(tween, at);
    return *this;
}

TweenSequence& TweenSequence::AppendInterval(float seconds) {
    double d = CheckedTime(seconds, "An interval");
    RequireChangeable();
    duration_ += d;
    return *this;
}

void TweenSequence::AddCallback(double position, int64_t order, Callback f) {
    RequireChangeable();
    if (!f) return;
    TimedCallback entry{position, order, std::move(f)};
    // Keeps the list sorted by position, then order. Render depends on this, since it stops at the
    // first callback beyond its span.
    auto at = std::upper_bound(callbacks_.begin(), callbacks_.end(), entry, [](const TimedCallback& x, const TimedCallback& y) {
        return x.position < y.position || (x.position == y.position && x.order < y.order);
    });
    callbacks_.insert(at, std::move(entry));
    duration_ = std::max(duration_, position);
}

TweenSequence& TweenSequence::AppendCallback(Callback f) {
    AddCallback(duration_, ++nextOrder_, std::move(f));
    return *this;
}

TweenSequence& TweenSequence::PrependCallback(Callback f) {
    // Each prepended callback gets a lower order than the last, and all are below the positive
    // orders of the other callbacks. They are placed at 0 without shifting the rest of the
    // timeline.
    AddCallback(0.0, --prependOrder_ - (int64_t{1} << 40), std::move(f));
    return *this;
}

TweenSequence& TweenSequence::InsertCallback(float position, Callback f) {
    double at = CheckedTime(position, "A position in a sequence");
    AddCallback(at, ++nextOrder_, std::move(f));
    return *this;
}

void TweenSequence::RenderChildren(double position) {
    for (size_t i = 0; i < children_.size(); ++i) {
        std::shared_ptr<Tween> child = children_[i].tween;
        // For a child starting at 2, a playhead at 1.5 gives -0.5, which takes it back before its
        // start. A playhead past its end is clamped by the child itself.
        child->MoveTo(position - children_[i].start);  // before its start when negative
        if (!IsActive()) return;
    }
}

// Children are brought to each callback's position before it runs, so it sees their values at that
// moment and not at the end of the step.
void TweenSequence::Render(const Span& span) {
    if (span.beforeStart) {
        // Later tweens first, so that the earliest one's start values are what remains.
        for (size_t i = children_.size(); i-- > 0;) {
            std::shared_ptr<Tween> child = children_[i].tween;
            child->MoveTo(-1.0);
            if (!IsActive()) return;
        }
        return;
    }
    if (span.to >= span.from) {
        for (size_t i = 0; i < callbacks_.size(); ++i) {
            const double p = callbacks_[i].position;
            // The span excludes its start unless fresh and includes its end, so consecutive steps
            // meet a callback once: one at 1 runs in the step from 0.5 to 1 and not in the step
            // from 1 to 1.5.
            if (p < span.from || (p == span.from && !span.fresh)) continue;
            if (p > span.to) break;
            RenderChildren(p);
            if (!IsActive()) return;
            Callback callback = callbacks_[i].callback;
            Fire(callback, "sequence");
            if (!IsActive()) return;
        }
    } else {
        for (size_t i = callbacks_.size(); i-- > 0;) {
            if (i >= callbacks_.size()) continue;
            const double p = callbacks_[i].position;
            // Mirrors the forward rule: a callback at the very end of a Yoyo timeline runs on
            // arrival and is not repeated when the way back begins there.
            if (p > span.from || (p == span.from && !span.fresh)) continue;
            if (p < span.to) break;
            RenderChildren(p);
            if (!IsActive()) return;
            Callback callback = callbacks_[i].callback;
            Fire(callback, "sequence");
            if (!IsActive()) return;
        }
    }
    // Covers the stretch after the last callback, or the whole step when none was met.
    RenderChildren(span.to);
}

void TweenSequence::Ended() {
    std::vector<Child> children = children_;
    // End is called directly, because Kill ignores a tween that is inside a sequence.
    for (Child& child : children) child.tween->End();
    callbacks_.clear();
}

// Children leave the facility's list once adopted, so the shutdown call has to reach them through
// their sequence.
void TweenSequence::DropSilently() {
    Tween::DropSilently();
    for (Child& child : children_) child.tween->DropSilently();
    callbacks_.clear();
}

// ---------------------------------------------------------------------------------------------------
// The facility's list

namespace detail {

void StepTweens() {
    auto& list = Registry();
    if (list.empty()) return;
    const int64_t frame = FrameIndex();
    const double gameDt = Time::deltaTime();
    const double realDt = Time::unscaledDeltaTime();
    const size_t n = list.size();  // tweens made meanwhile wait for the next frame anyway
    // Callbacks may add tweens, which can reallocate the list, or clear it. Hence the index, the
    // second bound and the copied handle.
    for (size_t i = 0; i < n && i < list.size(); ++i) {
        std::shared_ptr<Tween> t = list[i];
        if (!t->active_ || t->inSequence_ || !t->playing_ || t->createdFrame_ >= frame) continue;
        t->MoveTo(t->position_ + (t->realTime_ ? realDt : gameDt));
    }
    // Removal waits until after the loop so that no index shifts while stepping. Adopted tweens
    // leave too, as their sequence holds and drives them from then on.
    std::erase_if(list, [](const std::shared_ptr<Tween>& t) { return !t->active_ || t->inSequence_; });
}

void ClearTweens() {
    std::vector<std::shared_ptr<Tween>> list;
    // Emptying the list first means that whatever the released callbacks destroy cannot alter the
    // list being walked.
    list.swap(Registry());
    for (auto& t : list) t->DropSilently();
}

}  // namespace detail

namespace {
// Returns its own handles, so the callbacks run by KillAll may change the facility's list without
// disturbing the kill loop.
template <class Match>
std::vector<std::shared_ptr<Tween>> Collect(Match&& match) {
    std::vector<std::shared_ptr<Tween>> out;
    for (const auto& t : Registry()) {
        if (t->IsActive() && !t->IsInSequence() && match(*t)) out.push_back(t);
    }
    return out;
}

int KillAll(const std::vector<std::shared_ptr<Tween>>& tweens, bool complete) {
    int n = 0;
    for (const auto& t : tweens) {
        if (!t->IsActive()) continue;  // ended by an earlier one's callbacks
        t->Kill(complete);
        ++n;
    }
    return n;
}
}  // namespace

std::vector<std::shared_ptr<Tween>> Tweens::WithId(const Object* id) {
    if (!id) return {};
    return Collect([id](const Tween& t) { return t.HasId(id); });
}

std::vector<std::shared_ptr<Tween>> Tweens::WithId(std::string_view id) {
    if (id.empty()) return {};
    return Collect([id](const Tween& t) { return t.HasId(id); });
}

std::vector<std::shared_ptr<Tween>> Tweens::WithTarget(const Object* target) {
    if (!target) return {};
    return Collect([target](const Tween& t) { return t.HasTarget(target); });
}

int Tweens::KillById(const Object* id, bool complete) { return KillAll(WithId(id), complete); }
int Tweens::KillById(std::string_view id, bool complete) { return KillAll(WithId(id), complete); }
int Tweens::KillTarget(const Object* target, bool complete) { return KillAll(WithTarget(target), complete); }

int Tweens::ActiveCount() {
    // The list's own size would be too high, since ended and adopted tweens stay in it until the
    // next sweep.
    return static_cast<int>(Collect([](const Tween&) { return true; }).size());
}

std::shared_ptr<TweenSequence> Tweens::Sequence() { return TweenSequence::Create(); }

}  // namespace engine
