#pragma once
// Device vibration. The headless platform has no vibrator: a call is counted so that callers can be
// checked, and nothing else happens.

#include <atomic>

namespace Framework {

class HandheldUtil {
public:
    HandheldUtil() = delete;

    static void Vibrate() { vibrations_.fetch_add(1, std::memory_order_relaxed); }
    static int vibrationCount() { return vibrations_.load(std::memory_order_relaxed); }

private:
    static inline std::atomic<int> vibrations_{0};
};

}  // namespace Framework
