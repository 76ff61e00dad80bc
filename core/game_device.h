#pragma once
// The device-level lifecycle on the start-up object: the run and foreground flags other threads read
// (the TCP send thread reads isRunning to decide whether a lost connection is still reported), and the
// quit handling that closes every connection and saves the player preferences.

#include <atomic>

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

protected:
    void Awake() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;
    void OnDestroy() override;

private:
    static inline engine::Ref<GameDevice> instance_;
};

}  // namespace Framework
