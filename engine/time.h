// Game time. Read anywhere on the main thread: engine::Time::deltaTime(), Time::time(), ...
// The frame loop advances it; tests drive it with Engine::Tick(dt) and install a FakeClock for the
// real-time readings (realtimeSinceStartup, real-second waits, frame pacing):
//   auto clock = std::make_shared<engine::FakeClock>();
//   engine::Time::SetClock(clock);
//   clock->Advance(0.5);
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace engine {

// Monotonic seconds since an arbitrary origin.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double Now() = 0;
    // Blocks until Now() >= t (the frame pacing). A fake clock simply moves there.
    virtual void SleepUntil(double t) = 0;
};

class SteadyClock final : public Clock {
public:
    double Now() override;
    void SleepUntil(double t) override;
};

class FakeClock final : public Clock {
public:
    explicit FakeClock(double start = 0.0) : now_(start) {}
    double Now() override { return now_.load(); }
    void SleepUntil(double t) override {
        if (t > now_.load()) now_.store(t);
    }
    void Advance(double seconds) { now_.store(now_.load() + seconds); }
    void Set(double t) { now_.store(t); }

private:
    std::atomic<double> now_;
};

class Time {
public:
    // Scaled seconds of the current frame (fixedDeltaTime inside FixedStep and fixed-step tasks).
    static float deltaTime();
    static float unscaledDeltaTime();
    // Scaled seconds since start, at the beginning of this frame (the fixed time inside fixed steps).
    static float time();
    static float unscaledTime();
    static float fixedTime();
    static float timeScale();  // default 1
    static void SetTimeScale(float scale);  // negative or NaN throws std::invalid_argument
    static float fixedDeltaTime();  // default 0.02
    static void SetFixedDeltaTime(float seconds);  // must be > 0, else std::invalid_argument
    // Frames completed since start (0 during the first frame).
    static int64_t frameCount();
    // Seconds of the clock since the clock was installed (or since start-up).
    static float realtimeSinceStartup();
    static double realtimeSinceStartupAsDouble();
    static bool inFixedTimeStep();

    static void SetClock(std::shared_ptr<Clock> clock);
    static Clock& clock();
};

}  // namespace engine
