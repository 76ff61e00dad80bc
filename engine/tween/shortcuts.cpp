// The value tweens' channels (getter/setter pairs, transforms, paths) and the Tweens makers.
#include "engine/math.h"
#include "engine/scene_object.h"
#include "engine/tween/tween.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace engine {

namespace {

using Kind = ValueTween::Channel::Kind;

// The overloads here would hide engine's vector versions from unqualified calls, so the using
// declaration after them joins both sets for the templates below.
bool Finite(float v) { return std::isfinite(v); }
bool Finite(const Color& c) { return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a); }
bool Finite(const glm::quat& q) { return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w); }
using engine::Finite;  // the vector forms

// The fraction is not clamped, so an overshooting curve passes the end: from 10 to 20 at 1.1 gives
// 21.
template <class T>
T Mix(const T& a, const T& b, float f) {
    return a + (b - a) * f;
}
Color Mix(const Color& a, const Color& b, float f) {
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
}
// As a non-template overload this wins over the generic Mix, whose straight line between two
// quaternions would keep neither unit length nor an even turning speed.
glm::quat Mix(const glm::quat& a, const glm::quat& b, float f) {
    // Spherical, along the shorter arc; fractions beyond 0..1 (overshooting curves) carry on along it.
    return glm::normalize(glm::slerp(a, b, f));
}

// Checked while the tween is being made, so the caller gets the exception. Start values are known
// only later, and Begin reports those through its return value and why.
template <class T>
void RequireFinite(const T& end) {
    if (!Finite(end)) throw std::invalid_argument("A tween's end value must be finite");
}

// From the getter's value when the tween starts to a fixed end value.
template <class T>
class LerpChannel final : public ValueTween::Channel {
public:
    LerpChannel(std::function<T()> get, std::function<void(T)> set, T end)
        : get_(std::move(get)), set_(std::move(set)), end_(end) {}

    // Reads the start here and not in the constructor, so changes made between creating and
    // starting the tween count. On failure why holds the reason.
    bool Begin(std::string& why) override {
        start_ = get_();
        if (!Finite(start_)) {
            why = "its start value is not a finite number";
            return false;
        }
        return true;
    }
    // Works from the stored start and end, not from the current value, so rounding does not pile
    // up over the steps and other writes to the value are replaced. From 2 to 6 at 0.75 it sets 5.
    void Apply(float fraction, ValueTween&, Kind) override { set_(Mix(start_, end_, fraction)); }

private:
    std::function<T()> get_;
    std::function<void(T)> set_;
    T start_{};
    T end_;
};

// The alpha of a colour that may change otherwise meanwhile: read anew at every step.
class FadeChannel final : public ValueTween::Channel {
public:
    FadeChannel(std::function<Color()> get, std::function<void(Color)> set, float end)
        : get_(std::move(get)), set_(std::move(set)), end_(end) {}

    // Only the alpha is kept from the start colour; the other channels are left to whoever else
    // changes them.
    bool Begin(std::string& why) override {
        start_ = get_().a;
        if (!Finite(start_)) {
            why = "its start alpha is not a finite number";
            return false;
        }
        return true;
    }
    void Apply(float fraction, ValueTween&, Kind) override {
        // Red, green and blue go back as just read, so another tween may change them at the same
        // time. Alpha follows the stored range: from 0.8 to 0 at 0.25 it is 0.6.
        Color c = get_();
        c.a = Mix(start_, end_, fraction);
        set_(c);
    }

private:
    std::function<Color()> get_;
    std::function<void(Color)> set_;
    float start_ = 0.0f;
    float end_;
};

// The world position along a path through waypoints, at an even speed.
class PathChannel final : public ValueTween::Channel {
public:
    PathChannel(Ref<Transform> transform, std::vector<glm::vec3> waypoints)
        : transform_(std::move(transform)), waypoints_(std::move(waypoints)) {}

    // Puts the current position in front of the waypoints and measures the distance to each point.
    // From (0,0,0) through (3,0,0) and (3,4,0), along_ becomes 0, 3, 7. Index 0 is thus the
    // starting point and index 1 the first given waypoint.
    bool Begin(std::string& why) override {
        Transform* t = transform_.get();
        if (!t) {
            why = "its transform is gone";
            return false;
        }
        // Emptied first, so that a repeated Begin builds a new path instead of lengthening the old
        // one.
        points_.clear();
        points_.push_back(t->position());
        points_.insert(points_.end(), waypoints_.begin(), waypoints_.end());
        // Only the start needs this test; MovePath has already checked the waypoints.
        if (!Finite(points_.front())) {
            why = "its start position is not finite";
            return false;
        }
        along_.assign(1, 0.0);
        for (size_t i = 1; i < points_.size(); ++i)
            along_.push_back(along_.back() + static_cast<double>(glm::length(points_[i] - points_[i - 1])));
        return true;
    }

    // Moves the transform to its place on the path, then reports the points passed since the last
    // step, forwards or backwards. A transform that is gone gets neither a move nor reports.
    void Apply(float fraction, ValueTween& tween, Kind kind) override {
        Transform* t = transform_.get();
        if (!t) return;
        const double length = along_.back();
        // Unlike the other channels this one clamps, so an overshooting curve waits at an end of
        // the path instead of leaving it.
        double f = fraction < 0.0f ? 0.0 : (fraction > 1.0f ? 1.0 : static_cast<double>(fraction));
        const double s = f * length;
        // Set before the reports, so whatever reacts to a waypoint finds the transform at its new
        // position.
        t->SetPosition(PointAt(s));
        // A silent step moves without reporting and drops the memory of the last distance, so the
        // next step that is not silent starts as a fresh one.
        if (kind == Kind::Silent) {
            hasLast_ = false;
            return;
        }
        // Minus infinity lets a first step report the starting point at distance 0 as well, along
        // with every point up to s.
        const double last = kind == Kind::Fresh || !hasLast_ ? -std::numeric_limits<double>::infinity() : last_;
        // Recorded before the reports, so the state is already up to date while ReachedWaypoint
        // runs.
        last_ = s;
        hasLast_ = true;
        // Every waypoint passed since the last step, in the order met.
        if (s >= last) {
            // The tween is asked again before each point, so once a report leaves it inactive the
            // remaining points are skipped.
            for (size_t i = 0; i < along_.size() && tween.IsActive(); ++i) {
                // The old distance is excluded and the new one included, so a point landed on
                // exactly is not reported again by the next forward step. With points at 0, 3, 7,
                // a step from 2 to 7 reports 1 and then 2.
                if (along_[i] > last && along_[i] <= s) tween.ReachedWaypoint(static_cast<int>(i));
            }
        } else {
            // Counts down with the test before the decrement, because an unsigned index cannot go
            // below 0. Going back from 7 to 2 reports only point 1, as the point at 7 was where
            // the step began.
            for (size_t i = along_.size(); i-- > 0 && tween.IsActive();) {
                if (along_[i] < last && along_[i] >= s) tween.ReachedWaypoint(static_cast<int>(i));
            }
        }
    }

private:
    // Finds the first segment that reaches distance s and blends within it. With distances 0, 3, 7
    // and s = 5 the second segment is half done, giving (3,2,0) in the example of Begin. Measuring
    // by distance keeps the speed even whatever the spacing of the waypoints.
    glm::vec3 PointAt(double s) const {
        for (size_t i = 1; i < points_.size(); ++i) {
            if (s <= along_[i]) {
                const double span = along_[i] - along_[i - 1];
                // Two equal neighbouring points make a span of 0; taking the end of the segment
                // avoids dividing by it.
                const float u = span > 0.0 ? static_cast<float>((s - along_[i - 1]) / span) : 1.0f;
                return points_[i - 1] + (points_[i] - points_[i - 1]) * u;
            }
        }
        return points_.back();
    }

    Ref<Transform> transform_;
    std::vector<glm::vec3> waypoints_;
    std::vector<glm::vec3> points_;
    // Same length as points_ and never decreasing, which the search in PointAt relies on.
    std::vector<double> along_;  // distance along the path at each point
    // Means something only while hasLast_ is true.
    double last_ = 0.0;
    bool hasLast_ = false;
};

template <class T>
Tweens::TweenPtr MakeLerp(std::function<T()> get, std::function<void(T)> set, T end, float duration, const Object* target) {
    // An empty std::function would otherwise throw only when first called, far from the code that
    // made the tween.
    if (!get || !set) throw std::invalid_argument("A value tween needs a getter and a setter");
    RequireFinite(end);
    return ValueTween::Create(std::make_unique<LerpChannel<T>>(std::move(get), std::move(set), end), duration, target);
}

// Refuses null as well as an object no longer alive, and returns the pointer so that the check can
// sit inside an initializer.
Transform* RequireTransform(Transform* t) {
    if (!t || !t->IsAlive()) throw std::invalid_argument("A transform tween needs a live transform");
    return t;
}

// A value of a transform through its getter and setter; the transform is the tween's target.
template <class T, class Get, class Set>
Tweens::TweenPtr OnTransform(Transform* transform, T end, float duration, Get get, Set set) {
    // The callbacks hold this reference rather than the raw pointer, because the transform may be
    // destroyed while the tween still exists. The getter then gives a default T and the setter
    // does nothing.
    Ref<Transform> ref(RequireTransform(transform));
    RequireFinite(end);
    return MakeLerp<T>([ref, get]() -> T { return ref ? get(*ref) : T{}; },
                       [ref, set](T v) {
                           if (Transform* t = ref.get()) set(*t, v);
                       },
                       end, duration, transform);
}

// The same scheme as OnTransform, with the reference typed as RectTransform so that the callbacks
// can reach the anchored position.
template <class T, class Get, class Set>
Tweens::TweenPtr OnRect(RectTransform* rect, T end, float duration, Get get, Set set) {
    if (!rect || !rect->IsAlive()) throw std::invalid_argument("A rectangle tween needs a live RectTransform");
    Ref<RectTransform> ref(rect);
    RequireFinite(end);
    return MakeLerp<T>([ref, get]() -> T { return ref ? get(*ref) : T{}; },
                       [ref, set](T v) {
                           if (RectTransform* r = ref.get()) set(*r, v);
                       },
                       end, duration, rect);
}

}  // namespace

Tweens::TweenPtr Tweens::Float(std::function<float()> get, std::function<void(float)> set, float end, float duration,
                               const Object* target) {
    return MakeLerp<float>(std::move(get), std::move(set), end, duration, target);
}

Tweens::TweenPtr Tweens::Vector2(std::function<glm::vec2()> get, std::function<void(glm::vec2)> set, glm::vec2 end,
                                 float duration, const Object* target) {
    return MakeLerp<glm::vec2>(std::move(get), std::move(set), end, duration, target);
}

Tweens::TweenPtr Tweens::Vector3(std::function<glm::vec3()> get, std::function<void(glm::vec3)> set, glm::vec3 end,
                                 float duration, const Object* target) {
    return MakeLerp<glm::vec3>(std::move(get), std::move(set), end, duration, target);
}

Tweens::TweenPtr Tweens::Colour(std::function<Color()> get, std::function<void(Color)> set, Color end, float duration,
                                const Object* target) {
    return MakeLerp<Color>(std::move(get), std::move(set), end, duration, target);
}

Tweens::TweenPtr Tweens::Fade(std::function<Color()> get, std::function<void(Color)> set, float alpha, float duration,
                              const Object* target) {
    // Repeats the checks of MakeLerp, since a fade builds its own channel and does not pass
    // through there.
    if (!get || !set) throw std::invalid_argument("A fade needs a getter and a setter");
    RequireFinite(alpha);
    return ValueTween::Create(std::make_unique<FadeChannel>(std::move(get), std::move(set), alpha), duration, target);
}

// The end is in the parent's space, so the object still follows its parent while it moves.
Tweens::TweenPtr Tweens::MoveLocal(Transform* transform, glm::vec3 to, float duration) {
    return OnTransform(transform, to, duration, [](Transform& t) { return t.localPosition(); },
                       [](Transform& t, glm::vec3 v) { t.SetLocalPosition(v); });
}

// Both reading and writing use the world position, so each step places the object on the world
// line even if its parent moves.
Tweens::TweenPtr Tweens::Move(Transform* transform, glm::vec3 to, float duration) {
    return OnTransform(transform, to, duration, [](Transform& t) { return t.position(); },
                       [](Transform& t, glm::vec3 v) { t.SetPosition(v); });
}

Tweens::TweenPtr Tweens::MoveAnchored(RectTransform* rect, glm::vec2 to, float duration) {
    return OnRect(rect, to, duration, [](RectTransform& r) { return r.anchoredPosition(); },
                  [](RectTransform& r, glm::vec2 v) { r.SetAnchoredPosition(v); });
}

Tweens::TweenPtr Tweens::MoveAnchoredX(RectTransform* rect, float x, float duration) {
    // The setter reads y again at each step and writes it back, so this can run beside
    // MoveAnchoredY on the same rectangle without either undoing the other.
    return OnRect(rect, x, duration, [](RectTransform& r) { return r.anchoredPosition().x; },
                  [](RectTransform& r, float v) { r.SetAnchoredPosition({v, r.anchoredPosition().y}); });
}

Tweens::TweenPtr Tweens::MoveAnchoredY(RectTransform* rect, float y, float duration) {
    return OnRect(rect, y, duration, [](RectTransform& r) { return r.anchoredPosition().y; },
                  [](RectTransform& r, float v) { r.SetAnchoredPosition({r.anchoredPosition().x, v}); });
}

Tweens::TweenPtr Tweens::ScaleLocal(Transform* transform, float uniform, float duration) {
    return ScaleLocal(transform, glm::vec3(uniform), duration);
}

Tweens::TweenPtr Tweens::ScaleLocal(Transform* transform, glm::vec3 to, float duration) {
    return OnTransform(transform, to, duration, [](Transform& t) { return t.localScale(); },
                       [](Transform& t, glm::vec3 v) { t.SetLocalScale(v); });
}

// The end may have any non-zero length: it is scaled to unit length here, since slerp expects unit
// quaternions.
Tweens::TweenPtr Tweens::RotateLocal(Transform* transform, glm::quat to, float duration) {
    RequireFinite(to);
    const float n = glm::length(to);
    // Dividing by a zero length would put NaN into the end value.
    if (!(n > 0.0f)) throw std::invalid_argument("A rotation tween needs a non-zero rotation");
    return OnTransform(transform, to / n, duration, [](Transform& t) { return t.localRotation(); },
                       [](Transform& t, glm::quat q) { t.SetLocalRotation(q); });
}

// The angles become one orientation, so the number of turns is lost and the shorter way is taken.
// From no rotation, 270 degrees about one axis is reached by turning 90 degrees the other way.
Tweens::TweenPtr Tweens::RotateLocal(Transform* transform, glm::vec3 eulerDegrees, float duration) {
    RequireFinite(eulerDegrees);
    return RotateLocal(transform, QuatFromEuler(eulerDegrees), duration);
}

// The waypoints are world positions and need not contain the start, which Begin adds. One waypoint
// is enough, as it makes a single segment with the start.
Tweens::TweenPtr Tweens::MovePath(Transform* transform, std::vector<glm::vec3> waypoints, float duration) {
    Ref<Transform> ref(RequireTransform(transform));
    if (waypoints.empty()) throw std::invalid_argument("A path tween needs at least one waypoint");
    for (const glm::vec3& p : waypoints) RequireFinite(p);
    return ValueTween::Create(std::make_unique<PathChannel>(std::move(ref), std::move(waypoints)), duration, transform);
}

}  // namespace engine
