// The application, its console, the screen and the package's built-in texts.
//
//   engine::Debug::Log("hello");                       // any thread
//   auto id = engine::Application::logMessageReceived().Connect(
//       [](const std::string& msg, const std::string& stack, engine::LogType type) { ... });
//   engine::Application::SetPersistentDataPath("/tmp/x");
//   engine::Application::Quit();
//
// The console has two hooks. logMessageReceivedThreaded() is called at once on the thread that logged.
// logMessageReceived() is called on the main thread only: a message logged on the main thread reaches it
// immediately; a message logged on another thread is queued and delivered exactly once at the start of
// the next frame (or by FlushPendingLogMessages()). Every message is also printed to stderr with its type
// as a prefix ("[Warning] ..."), unless printing is muted (tests mute it).
#pragma once

#include "engine/math.h"
#include "engine/signal.h"

#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace engine {

enum class LogType { Error, Assert, Warning, Log, Exception };

// "Error", "Assert", "Warning", "Log", "Exception".
const char* LogTypeName(LogType type);

using LogSignal = Signal<const std::string& /*message*/, const std::string& /*stackTrace*/, LogType>;

class Debug {
public:
    static void Log(std::string_view message, std::string_view stackTrace = {});
    static void LogWarning(std::string_view message, std::string_view stackTrace = {});
    static void LogError(std::string_view message, std::string_view stackTrace = {});
    static void LogAssertion(std::string_view message, std::string_view stackTrace = {});
    // An exception message. With no stack text the message itself stands as the stack text.
    static void LogException(std::string_view message, std::string_view stackTrace = {});
    static void LogException(const std::exception& e, std::string_view context = {});
    static void Post(LogType type, std::string_view message, std::string_view stackTrace = {});

    // A development build (default: a build without NDEBUG); settable by the app's options and tests.
    static bool isDebugBuild();
    static void SetIsDebugBuild(bool debug);

    // Printing to stderr (on by default). The hooks are called either way.
    static void SetPrintEnabled(bool enabled);
    static bool printEnabled();
};

class Application {
public:
    static const std::string& persistentDataPath();
    static void SetPersistentDataPath(std::string path);
    // The package (data) folder: built-in texts, bundles shipped with the client.
    static const std::string& dataPath();
    static void SetDataPath(std::string path);

    static const std::string& platformName();  // default "Android"
    static void SetPlatformName(std::string name);
    static bool isEditor();  // default false
    static void SetIsEditor(bool editor);
    static bool is64Bit();  // default: the pointer size of this build
    static void Set64Bit(bool is64);

    // The device's language as the platform's language number (default 10, English).
    static int systemLanguage();
    static void SetSystemLanguage(int language);

    // Frames per second that Engine::Run paces to; 0 or less means 30.
    static int targetFrameRate();
    static void SetTargetFrameRate(int fps);
    // Vertical blanks of the display each frame waits for: 0 (none, default) to 4; other values are
    // clamped. The headless screen has no blanks, so here it is a setting kept for the platform glue and
    // does not change how Engine::Run paces.
    static int vSyncCount();
    static void SetVSyncCount(int count);

    static bool isPlaying();
    static bool isQuitting();
    static bool isFocused();
    static bool isPaused();

    // Sends OnApplicationQuit once to every component that has woken (on an object active in the
    // hierarchy) and sets the quitting flag; Engine::Run stops after the current frame. Later calls do
    // nothing.
    static void Quit();

    // Platform notices (called by the app's platform glue or by tests). Each is delivered to every live
    // component (awoken, on an object active in the hierarchy). A throwing handler is logged.
    static void NotifyPause(bool paused);
    static void NotifyFocus(bool focused);
    static void NotifyLowMemory();
    static Signal<>& lowMemory();

    // The console hooks (see the top of this file).
    static LogSignal& logMessageReceived();
    static LogSignal& logMessageReceivedThreaded();
    // Delivers messages queued from other threads to logMessageReceived. Main thread only.
    static void FlushPendingLogMessages();

    // The main thread is the thread that loaded the engine, or the last caller of this.
    static void SetMainThreadToCurrent();
    static bool IsMainThread();
};

// sleepTimeout values.
struct SleepTimeout {
    static constexpr int NeverSleep = -1;
    static constexpr int SystemSetting = -2;
};

class Screen {
public:
    static int width();    // default 1920
    static int height();   // default 1080
    static float dpi();    // default 0 (unknown)
    static Rect safeArea();  // default the whole screen
    static int sleepTimeout();  // default SleepTimeout::SystemSetting

    static void SetResolution(int width, int height);  // also resets the safe area to the whole screen
    static void SetDpi(float dpi);
    static void SetSafeArea(const Rect& area);
    static void SetSleepTimeout(int timeout);
};

// Texts shipped inside the package: "<dataPath>/Resources/<name>.txt". A missing file, or a name that is
// absolute or climbs out with "..", gives std::nullopt.
class BuiltinAssets {
public:
    static std::optional<std::string> LoadText(std::string_view name);
};

}  // namespace engine
