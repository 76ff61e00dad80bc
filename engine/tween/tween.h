// The value-tween facility: values moved from where they are to where they should be over a duration,
// through a getter and a setter, stepped once per frame on the main thread.
//
//   // A button shrinks to 95% in 0.08 s, from whatever scale it has now.
//   std::shared_ptr<engine::ValueTween> t = engine::Tweens::ScaleLocal(button->transform(), 0.95f, 0.08f);
//   t->SetEase(engine::Ease::Linear).SetId(button->sceneObject());
//   t->OnComplete([] { ... });
//   engine::Tweens::KillById(button->sceneObject());          // every tween with that id, not completed
//
//   // A float through a getter and a setter; the tween ends untouched once `owner` is destroyed.
//   engine::Tweens::Float([ratio] { return *ratio; }, [ratio](float v) { *ratio = v; }, 1.0f, 0.5f, owner);
//
//   // A timeline: move, pause, then a callback.
//   auto seq = engine::Tweens::Sequence();
//   seq->Append(engine::Tweens::MoveLocal(t, {0, 1, 0}, 0.5f)).AppendInterval(0.2f).AppendCallback(done);
//
// Stepping. Every frame, after Update and the tasks resumed after it and before LatePhase, each playing
// tween advances by the frame's deltaTime (game time: scaled, still at time scale 0) or, when set to
// real time, by its unscaledDeltaTime (the time scale ignored). A tween made during a frame first
// advances in the next frame. Tests step frames with Engine::Tick(dt).
//
// Lifetime. A tween lives from its making until it completes or is killed ("ends"); the facility holds
// it meanwhile, and a std::shared_ptr handle keeps the object readable afterwards (every control call
// on an ended tween does nothing). When a tween ends, its callbacks are released. A tween's target is
// the engine object it writes to (the shortcuts set it); once the target is destroyed the tween ends at
// its next step or control call without touching it: no setter call, no completion, only its kill
// callback. Engine::Shutdown drops every tween without calling anything.
//
// A tween's time: an optional delay (once, before the first cycle), then `loops` cycles of `duration`
// seconds each (Restart: each cycle from the start; Yoyo: every second cycle backward), or cycles for
// ever. In each cycle the ease maps the progress to the fraction of the way from the start value
// (read from the getter when the delay has passed) to the end value.
//
// Callbacks, one of each kind per tween (setting one replaces it), in the order they run within a
// step: start (the first time the delay has passed), play (then, and on every Play after a Pause),
// the timeline callbacks of a sequence as its playhead reaches them, update (every step that moved the
// tween), step complete (the end of each cycle), complete (the end of the last cycle), kill (whenever
// the tween ends: after completing, when killed, when its target went). pause and rewind run inside
// Pause and Rewind; waypoint change when a path tween reaches a waypoint (its index). An exception
// escaping a callback is logged as an Exception console message and the tween goes on; one escaping a
// getter or setter is logged and ends the tween.
//
// Refused values. A NaN or infinite duration, delay, position or end value throws
// std::invalid_argument when the tween is made or set; negative durations, delays and positions count
// as 0. A start value that is not finite (read when the tween starts) ends the tween with a console
// warning, before the setter is ever called. A step or jump fires at most kMaxCyclesPerMove loop ends;
// cycles beyond that pass without callbacks, so a very short cycle cannot stall a frame.
//
// Sequences own the tweens added to them and drive them by the sequence's own time: a child's delay and
// loops make up its span on the timeline; control calls on a child are ignored (control the
// sequence); kills by id or target reach only tweens outside sequences. A child whose target is gone
// stops writing while the sequence goes on. A sequence's layout is fixed once it begins.
//
// Main thread only.
#pragma once

#include "engine/color.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/tween/ease.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Transform;
class RectTransform;
class Tween;

namespace detail {
// The frame loop's step of every playing tween (see "Stepping").
void StepTweens();
// Ends every tween silently (no callbacks): Engine::Shutdown.
void ClearTweens();
}  // namespace detail

enum class LoopType : int { Restart = 0, Yoyo = 1 };

inline constexpr int64_t kMaxCyclesPerMove = 1000;

class Tween : public std::enable_shared_from_this<Tween> {
public:
    using Callback = std::function<void()>;
    using WaypointCallback = std::function<void(int)>;

    virtual ~Tween();
    Tween(const Tween&) = delete;
    Tween& operator=(const Tween&) = delete;

    // ---- Settings (chainable). Delay and loops shape the tween's time: they throw std::logic_error once
    // the tween has begun or belongs to a sequence. The others may change at any time.
    Tween& SetDelay(float seconds);
    // loops < 0: for ever; 0 and 1: once. A zero-duration tween plays one cycle whatever its loops.
    Tween& SetLoops(int loops, LoopType type = LoopType::Restart);
    Tween& SetEase(Ease ease);
    // Real time: advances by the frame's unscaled time, whatever the time scale.
    Tween& SetRealTime(bool realTime = true);
    // An id to find and kill tweens by: an engine object (by identity) or a text. Null or "" clears it.
    Tween& SetId(const Object* id);
    Tween& SetId(std::string id);
    // The object the tween writes to; null clears it (the shortcuts set it).
    Tween& SetTarget(const Object* target);

    float delay() const { return static_cast<float>(delay_); }
    float duration() const { return static_cast<float>(duration_); }  // one cycle
    int loops() const { return loops_; }                               // -1: for ever
    LoopType loopType() const { return loopType_; }
    Ease ease() const { return ease_; }
    bool realTime() const { return realTime_; }
    // Delay plus every cycle: infinity for a tween that loops for ever.
    double TotalDuration() const;
    // Seconds of the tween's own time so far, delay included.
    double elapsed() const { return position_; }
    int64_t completedLoops() const { return completedLoops_; }
    Object* target() const { return target_.get(); }
    bool HasTarget(const Object* object) const;
    bool HasId(const Object* id) const;
    bool HasId(std::string_view id) const;

    // ---- Callbacks (see the header comment). An empty function clears the slot; on an ended tween
    // nothing is kept.
    Tween& OnStart(Callback f);
    Tween& OnPlay(Callback f);
    Tween& OnPause(Callback f);
    Tween& OnUpdate(Callback f);
    Tween& OnStepComplete(Callback f);
    Tween& OnComplete(Callback f);
    Tween& OnKill(Callback f);
    Tween& OnRewind(Callback f);
    Tween& OnWaypointChange(WaypointCallback f);

    // ---- Control. All of them do nothing on an ended tween and on a tween inside a sequence.
    bool IsActive() const { return active_; }
    // Active and not paused (a sequence's tweens play while their sequence does).
    bool IsPlaying() const { return active_ && playing_; }
    // The last cycle's end has been reached (and not left again).
    bool IsComplete() const { return completed_; }
    bool IsInSequence() const { return inSequence_; }
    void Pause();
    void Play();
    // Back to the beginning (the start values written back when it had started), paused.
    void Rewind();
    // Jumps to the end (for a tween that loops for ever: the end of its current cycle), with the
    // callbacks met on the way, then completes and ends.
    void Complete();
    // Ends the tween where it is, or after completing it.
    void Kill(bool complete = false);

protected:
    Tween(double duration, Ease ease);

    // Where the timeline of one cycle is being rendered: positions in seconds of the cycle after the ease
    // (0..duration for curves that do not overshoot), and the eased fraction at `to`.
    struct Span {
        double from = 0.0;
        double to = 0.0;
        float fraction = 0.0f;
        // A newly entered cycle (the first, or any of a Restart loop): what lies exactly at `from` is
        // reached too.
        bool fresh = false;
        // Back before the start: write the start values, no notices.
        bool beforeStart = false;
    };
    // Reads what the tween starts from; false ends the tween (`why` says why).
    virtual bool Begin(std::string& why) = 0;
    virtual void Render(const Span& span) = 0;
    // After the kill callback of an ending tween (sequences end their tweens).
    virtual void Ended() {}
    // Whether cycles between the first and the last of one move matter (a sequence's timeline).
    virtual bool HasTimeline() const { return false; }
    virtual void DropSilently();

    void Fire(const Callback& slot, const char* kind);
    void FireWaypoint(int index);
    // Moves the tween to `position` seconds of its own time (below its delay: back before the start).
    void MoveTo(double position);
    void End();
    void Register();  // into the facility's list of tweens stepped each frame

    double duration_ = 0.0;
    bool stepped_ = false;  // moved at least once
    bool inSequence_ = false;

private:
    friend void detail::StepTweens();
    friend void detail::ClearTweens();
    friend class TweenSequence;

    void Forward(double from, double to);
    void Backward(double from, double to);
    bool RenderSafely(const Span& span);
    Span SpanAt(int64_t cycle, double fromInCycle, double toInCycle, bool fresh) const;
    int64_t CycleAt(double local) const;
    double Snapped(double position) const;
    double LocalOf(double position) const;
    void RequireTimingChangeable(const char* what) const;

    double delay_ = 0.0;
    int loops_ = 1;
    LoopType loopType_ = LoopType::Restart;
    Ease ease_;
    bool realTime_ = false;
    Ref<Object> target_;
    bool hasTarget_ = false;
    Ref<Object> idObject_;
    std::string idText_;

    double position_ = 0.0;
    bool active_ = true;
    bool playing_ = true;
    bool started_ = false;   // its start values were read
    bool running_ = false;   // rendered at or after its start (not back before it)
    bool completed_ = false;
    int64_t enteredCycle_ = -1;
    int64_t completedLoops_ = 0;
    int64_t createdFrame_ = 0;
    int64_t moves_ = 0;

    Callback onStart_, onPlay_, onPause_, onUpdate_, onStepComplete_, onComplete_, onKill_, onRewind_;
    WaypointCallback onWaypointChange_;
};

// A tween of one value (a number, a vector, a colour, a rotation, a position along a path): the
// "tweener" of the scripts. Made by the Tweens factories.
class ValueTween final : public Tween {
public:
    // How the tween reads and writes its value.
    class Channel {
    public:
        enum class Kind { Continue, Fresh, Silent };
        virtual ~Channel() = default;
        // Reads the start value; false when the tween cannot start (with the reason).
        virtual bool Begin(std::string& why) = 0;
        // Writes the value at `fraction` of the way (eased; below 0 or above 1 for overshooting curves).
        // Fresh: a cycle starts over from its beginning; Silent: back before the start, no notices.
        virtual void Apply(float fraction, ValueTween& tween, Kind kind) = 0;
    };

    static std::shared_ptr<ValueTween> Create(std::unique_ptr<Channel> channel, float duration,
                                              const Object* target = nullptr);

    // For channels: reports that a path tween reached waypoint `index`.
    void ReachedWaypoint(int index) { FireWaypoint(index); }

    ValueTween(std::unique_ptr<Channel> channel, double duration);  // use Create

private:
    bool Begin(std::string& why) override;
    void Render(const Span& span) override;

    std::unique_ptr<Channel> channel_;
};

// A timeline of tweens and callbacks, itself a tween (delay, loops, ease of its timeline, default
// Linear). Tweens are added before the sequence begins; a tween added must be active, outside any
// sequence, not yet begun and of finite length, else std::invalid_argument; adding to a sequence that
// has begun or is itself inside a sequence throws std::logic_error.
class TweenSequence final : public Tween {
public:
    static std::shared_ptr<TweenSequence> Create();

    // At the end of the timeline.
    TweenSequence& Append(const std::shared_ptr<Tween>& tween);
    // At the same position as the tween added last (at 0 when none was).
    TweenSequence& Alongside(const std::shared_ptr<Tween>& tween);
    TweenSequence& Insert(float position, const std::shared_ptr<Tween>& tween);
    // Lengthens the timeline by `seconds` of nothing.
    TweenSequence& AppendInterval(float seconds);
    // Callbacks on the timeline: run when the playhead reaches them, in either direction (a Yoyo
    // sequence meets them on the way back too). Several at one position run prepended ones first (the
    // latest prepended first), then the others in the order added.
    TweenSequence& AppendCallback(Callback f);
    TweenSequence& PrependCallback(Callback f);
    TweenSequence& InsertCallback(float position, Callback f);

    size_t tweenCount() const { return children_.size(); }
    size_t callbackCount() const { return callbacks_.size(); }

    TweenSequence();  // use Create

private:
    struct Child {
        std::shared_ptr<Tween> tween;
        double start;
    };
    struct TimedCallback {
        double position;
        int64_t order;
        Callback callback;
    };

    bool Begin(std::string& why) override;
    void Render(const Span& span) override;
    void Ended() override;
    bool HasTimeline() const override { return true; }
    void DropSilently() override;

    void Adopt(const std::shared_ptr<Tween>& tween, double start);
    void AddCallback(double position, int64_t order, Callback f);
    void RequireChangeable() const;
    void RenderChildren(double position);

    std::vector<Child> children_;
    std::vector<TimedCallback> callbacks_;  // by position, then order
    double lastStart_ = 0.0;
    int64_t nextOrder_ = 0;
    int64_t prependOrder_ = 0;
};

// The facility: makers of value tweens and sequences, the shortcuts, and the look-ups by id and target.
// Makers throw std::invalid_argument for a null or destroyed transform, a missing getter or setter, and
// refused values (see the header comment).
class Tweens {
public:
    using TweenPtr = std::shared_ptr<ValueTween>;

    // A value through a getter and a setter, from the getter's value when the tween starts to `end`.
    // `target` is the object the setter writes to, if any (the tween ends untouched once it is gone).
    static TweenPtr Float(std::function<float()> get, std::function<void(float)> set, float end, float duration,
                          const Object* target = nullptr);
    static TweenPtr Vector2(std::function<glm::vec2()> get, std::function<void(glm::vec2)> set, glm::vec2 end,
                            float duration, const Object* target = nullptr);
    static TweenPtr Vector3(std::function<glm::vec3()> get, std::function<void(glm::vec3)> set, glm::vec3 end,
                            float duration, const Object* target = nullptr);
    static TweenPtr Colour(std::function<Color()> get, std::function<void(Color)> set, Color end, float duration,
                           const Object* target = nullptr);
    // The alpha of a colour alone (the colour read anew at every step, its alpha replaced).
    static TweenPtr Fade(std::function<Color()> get, std::function<void(Color)> set, float alpha, float duration,
                         const Object* target = nullptr);

    // Shortcuts on transforms (each targets the transform).
    static TweenPtr MoveLocal(Transform* transform, glm::vec3 to, float duration);
    static TweenPtr Move(Transform* transform, glm::vec3 to, float duration);  // world position
    static TweenPtr MoveAnchored(RectTransform* rect, glm::vec2 to, float duration);
    static TweenPtr MoveAnchoredX(RectTransform* rect, float x, float duration);
    static TweenPtr MoveAnchoredY(RectTransform* rect, float y, float duration);
    static TweenPtr ScaleLocal(Transform* transform, float uniform, float duration);
    static TweenPtr ScaleLocal(Transform* transform, glm::vec3 to, float duration);
    // The local rotation along the shortest way (spherical interpolation).
    static TweenPtr RotateLocal(Transform* transform, glm::quat to, float duration);
    static TweenPtr RotateLocal(Transform* transform, glm::vec3 eulerDegrees, float duration);
    // The world position through `waypoints` in order, from where the transform is when the tween
    // starts, at an even speed along the path (the ease maps the share of its length). Waypoint 0 is that
    // starting point; the waypoint change callback reports each waypoint reached (0 at every fresh start).
    static TweenPtr MovePath(Transform* transform, std::vector<glm::vec3> waypoints, float duration);

    static std::shared_ptr<TweenSequence> Sequence();

    // The tweens outside sequences with that id or target, in the order they were made.
    static std::vector<std::shared_ptr<Tween>> WithId(const Object* id);
    static std::vector<std::shared_ptr<Tween>> WithId(std::string_view id);
    static std::vector<std::shared_ptr<Tween>> WithTarget(const Object* target);
    // Kills them (each completed first when asked); returns how many.
    static int KillById(const Object* id, bool complete = false);
    static int KillById(std::string_view id, bool complete = false);
    static int KillTarget(const Object* target, bool complete = false);
    // Active tweens outside sequences.
    static int ActiveCount();
};

}  // namespace engine
