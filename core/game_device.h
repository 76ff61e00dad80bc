#pragma once
// The device-level lifecycle on the start-up object: the run and foreground flags other threads read
// (the TCP send thread reads isRunning to decide whether a lost connection is still reported), and the
// quit handling that closes every connection and saves the player preferences. The subsystems above
// this one hand their quit work in as quit steps (the start-up layer adds closing the connections), so
// this class needs none of them.

#include <atomic>
#include <functional>
#include <string>

#include "engine/scene_object.h"

namespace Framework {

class GameDevice : public engine::Behaviour {
    SELVANE_OBJECT(GameDevice, engine::Behaviour, "Framework.GameDevice")

public:
    // True from start-up to quit; read by the TCP send thread.
    static std::atomic<bool> isRunning;
    // True while the application is in the foreground.
    static std::atomic<bool> isFront;

    // The component created by the start-up; null before it and after a clean quit.
    static GameDevice* Instance() { return instance_.get(); }
    // The device's language as the platform's language number.
    static int GetPhoneOSLanguage();

    // Adds work to every later quit, run before the preferences are saved, in the order added. Each
    // step is guarded on its own: one that throws is logged as "GameDevice quit: <what> failed: ..."
    // and the quit goes on. Registered once per process, before the first quit.
    static void AddQuitStep(std::string what, std::function<void()> step);

protected:
    void Awake() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;
    void OnDestroy() override;

private:
    static inline engine::Ref<GameDevice> instance_;
};

}  // namespace Framework
