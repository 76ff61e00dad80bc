// The frame loop.
//
//   engine::Engine::Tick(1.0f / 30);   // one frame (tests)
//   engine::Engine::Run();             // frames paced to Application::targetFrameRate until Quit()
//
// One frame runs, in order: delivery of console messages queued by other threads; scene loads
// requested since the last frame; finished background work and Java messages; the input step (the
// touches and the mouse are sampled and the current event system delivers this frame's pointer
// events, engine/input/); fixed steps for the accumulated game time (FixedStep, then tasks
// waiting for a fixed step, per step); the physics contact pass when a fixed step ran
// (engine/physics/collider.h); Start for components that have not started; Update; tasks
// waiting for the next frame, for seconds or for a condition; delayed calls (Component::CallLater);
// tweens (engine/tween/tween.h); LatePhase; the UI rebuild phase (canvas placement, layout in
// engine/ui/layout_rebuild.h, then the graphics and the canvases' drawing, engine/ui/graphic.h);
// cameras render; tasks waiting for the end of the frame; pending destroys; then the frame counter
// moves on.
// A component added during a frame is first called in the next one. An exception escaping a
// component's callback is logged as an Exception console message and the phase goes on.
#pragma once

#include <cstdint>
#include <functional>

namespace engine {

class Engine {
public:
    // One frame with `unscaledDt` seconds of real time behind it (negative or NaN counts as 0).
    static void Tick(float unscaledDt);
    // One frame timed by the clock since the previous frame.
    static void Tick();
    // Frames paced to the target frame rate until Application::Quit() or until `maxFrames` frames
    // have run (0: no limit). Returns the number of frames run. The scene is left as it is: the app
    // calls Shutdown() when it is done.
    static int64_t Run(int64_t maxFrames = 0);
    // True while Tick is running.
    static bool InFrame();

    // Destroys every scene and object (with their disable and destroy calls), stops all tasks and drops
    // every tween (without calling its callbacks).
    static void Shutdown();
};

// Puts all static engine state back to its start-up value: destroys all scenes and objects,
// stops tasks, clears pending destroys and scene registrations, resets time (with a new FakeClock at 0),
// application flags and paths, screen, console hooks and queued messages (printing muted), preferences,
// the crash-report stand-in, and input (a fresh scripted source, the shared drag threshold). The
// calling thread becomes the main thread. For test fixtures.
void ResetForTests();

}  // namespace engine
