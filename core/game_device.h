#pragma once
// The device-level run flags other threads read. The lifecycle part of this class (pause, resume, quit
// handling on the start-up object) arrives with the start-up code; the flags are here first because the
// TCP send thread needs them to decide whether a lost connection is still reported to the main thread.

#include <atomic>

namespace Framework {

class GameDevice {
public:
    // True from start-up to quit; read by the TCP send thread.
    static std::atomic<bool> isRunning;
    // True while the application is in the foreground.
    static std::atomic<bool> isFront;
};

}  // namespace Framework
