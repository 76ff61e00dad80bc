#pragma once
// Platform names and the facts the start-up branches on. The values live in the platform layer
// (engine::Application), so the client executable's options and the tests set them in one place.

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
    static const std::string& RunOS() { return engine::Application::platformName(); }
    static void SetRunOS(std::string name) { engine::Application::SetPlatformName(std::move(name)); }
    static bool isEditor() { return engine::Application::isEditor(); }
    static void SetIsEditor(bool editor) { engine::Application::SetIsEditor(editor); }
    // True when a native pointer is 8 bytes wide on the device.
    static bool is64Cpu() { return engine::Application::is64Bit(); }
};

}  // namespace Framework
