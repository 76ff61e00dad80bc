/*
 * Holds the game's time in one shared state that the Time getters read and the detail functions
 * advance. A frame starts with TimeBeginFrame, which moves the scaled and unscaled totals on.
 * TimeBeginFixedStep is then called until it returns false, with TimeEndFixedStep after each step
 * it grants, and TimeEndFrame closes the frame. The real-time readings come straight from the
 * installed clock and do not depend on these totals. Nothing here locks the state.
 */
#include "engine/time.h"

#include "engine/internal.h"

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

namespace engine {

double SteadyClock::Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void SteadyClock::SleepUntil(double t) {
    // A target already past gives no wait, so a late frame goes on at once.
    double wait = t - Now();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
}

namespace {
struct TimeState {
    // The totals are doubles because a small frame step added to a large float would be partly
    // rounded away; the getters narrow only the result.
    double time = 0.0;
    double unscaledTime = 0.0;
    double fixedTime = 0.0;
    float deltaTime = 0.0f;
    float unscaledDeltaTime = 0.0f;
    float timeScale = 1.0f;
    float fixedDeltaTime = 0.02f;
    int64_t frameCount = 0;
    bool inFixed = false;
    std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>();
    double clockOrigin = 0.0;
    double lastTickClock = 0.0;
};

TimeState& State() {
    // Built on the first use of any Time function, so real time counts from that moment until
    // SetClock moves the origin.
    static TimeState state = [] {
        TimeState s;
        s.clockOrigin = s.clock->Now();
        s.lastTickClock = s.clockOrigin;
        return s;
    }();
    return state;
}
}  // namespace

float Time::deltaTime() {
    auto& s = State();
    return s.inFixed ? s.fixedDeltaTime : s.deltaTime;
}
float Time::unscaledDeltaTime() { return State().unscaledDeltaTime; }
float Time::time() {
    auto& s = State();
    return static_cast<float>(s.inFixed ? s.fixedTime : s.time);
}
float Time::unscaledTime() { return static_cast<float>(State().unscaledTime); }
float Time::fixedTime() { return static_cast<float>(State().fixedTime); }
float Time::timeScale() { return State().timeScale; }
void Time::SetTimeScale(float scale) {
    // Written as a negated comparison so that NaN fails too. A scale of 0 is allowed: scaled time
    // stands still while unscaled time runs on.
    if (!(scale >= 0.0f) || std::isinf(scale)) throw std::invalid_argument("Time scale must be a finite value of 0 or more");
    State().timeScale = scale;
}
float Time::fixedDeltaTime() { return State().fixedDeltaTime; }
void Time::SetFixedDeltaTime(float seconds) {
    // Zero must be refused: TimeBeginFixedStep would then grant steps without end, as fixedTime
    // would never move past time.
    if (!(seconds > 0.0f) || std::isinf(seconds)) throw std::invalid_argument("Fixed delta time must be a finite value above 0");
    State().fixedDeltaTime = seconds;
}
int64_t Time::frameCount() { return State().frameCount; }
float Time::realtimeSinceStartup() { return static_cast<float>(realtimeSinceStartupAsDouble()); }
double Time::realtimeSinceStartupAsDouble() {
    auto& s = State();
    return s.clock->Now() - s.clockOrigin;
}
bool Time::inFixedTimeStep() { return State().inFixed; }

void Time::SetClock(std::shared_ptr<Clock> clock) {
    if (!clock) throw std::invalid_argument("Time::SetClock needs a clock");
    auto& s = State();
    s.clock = std::move(clock);
    // Two clocks can have unrelated origins, so both marks are taken again from the new one. The
    // frame totals and the frame count carry on.
    s.clockOrigin = s.clock->Now();
    s.lastTickClock = s.clockOrigin;
}
Clock& Time::clock() { return *State().clock; }

namespace detail {

void TimeReset() {
    auto& s = State();
    s = TimeState{};
    // Real-time readings stay at 0 after a reset until this clock is moved or another is
    // installed.
    s.clock = std::make_shared<FakeClock>(0.0);
    s.clockOrigin = 0.0;
    s.lastTickClock = 0.0;
}

// Only reads: the mark moves in TimeBeginFrame, so repeated calls within a frame measure from the
// same point. A clock set backwards gives 0.
double TimeSinceLastTick() {
    auto& s = State();
    double now = s.clock->Now();
    double dt = now - s.lastTickClock;
    return dt > 0 ? dt : 0.0;
}

void TimeBeginFrame(float unscaledDt) {
    auto& s = State();
    if (!(unscaledDt > 0.0f) || std::isinf(unscaledDt)) unscaledDt = 0.0f;
    s.lastTickClock = s.clock->Now();
    s.unscaledDeltaTime = unscaledDt;
    // The scale is applied once here, so a change made later in the frame shows in deltaTime from
    // the next frame on.
    s.deltaTime = unscaledDt * s.timeScale;
    s.unscaledTime += unscaledDt;
    s.time += s.deltaTime;
}

// Lets fixed time catch up with scaled time one step per call and leaves the rest for later
// frames. With time at 0.05 and steps of 0.02, two calls return true and the third false, keeping
// 0.01 over.
bool TimeBeginFixedStep() {
    auto& s = State();
    // A small tolerance so that frames adding up to a step exactly (5 x 0.004) are not a step short.
    if (s.fixedTime + s.fixedDeltaTime > s.time + 1e-7) return false;
    s.fixedTime += s.fixedDeltaTime;
    s.inFixed = true;
    return true;
}

// Until this runs, deltaTime and time keep answering with the fixed values.
void TimeEndFixedStep() { State().inFixed = false; }

void TimeEndFrame() { ++State().frameCount; }

}  // namespace detail
}  // namespace engine
