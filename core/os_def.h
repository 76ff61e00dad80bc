#pragma once
// Platform names and the facts the start-up branches on. RunOS and isEditor are taken from the platform
// layer (engine::Application) when the start-up begins, or when first read before it; from then on they
// are OSDef's own values. The scripts may overwrite them, and what they write is what the start-up's
// native readers see (the script bundle pair follows RunOS), but it never reaches the platform layer:
// the engine's editor flag (where the settings are saved) and its platform name (the folder layout)
// stay what the platform said. Main thread only.

#include <string>

#include "engine/application.h"

namespace Framework {

class OSDef {
public:
    OSDef() = delete;

    static inline const std::string Win32 = "Win32";
    static inline const std::string Mac = "Mac";
    static inline const std::string WebPlayer = "WebPlayer";
    static inline const std::string Android = "Android";
    static inline const std::string IOS = "IOS";

    // The platform the client runs on ("Android" unless the platform layer says otherwise).
    static const std::string& RunOS() {
        SeedOnce();
        return runOS_;
    }
    static void SetRunOS(std::string name) {
        SeedOnce();
        runOS_ = std::move(name);
    }
    static bool isEditor() {
        SeedOnce();
        return isEditor_;
    }
    static void SetIsEditor(bool editor) {
        SeedOnce();
        isEditor_ = editor;
    }
    // True when a native pointer is 8 bytes wide on the device.
    static bool is64Cpu() { return engine::Application::is64Bit(); }

    // Takes RunOS and isEditor from the platform layer, dropping what was written before; the start-up
    // calls it first thing (so a fresh start in the same process sees the platform's current values).
    static void SeedFromPlatform() {
        runOS_ = engine::Application::platformName();
        isEditor_ = engine::Application::isEditor();
        seeded_ = true;
    }

private:
    static void SeedOnce() {
        if (!seeded_) SeedFromPlatform();
    }

    static inline std::string runOS_;
    static inline bool isEditor_ = false;
    static inline bool seeded_ = false;
};

}  // namespace Framework
