/*
 * Keeps the process-wide state of the console, the application and the screen in three accessor
 * functions, with most static methods as thin reads and writes of it. A logged message runs
 * through Debug::Post: it is printed, given to the threaded hook, then given to the main hook or,
 * off the main thread, queued until FlushPendingLogMessages drains it. The console's queue,
 * printing and thread id are locked or atomic, while application and screen values have no lock.
 * Platform notices store their flag before they broadcast it.
 */
#include "engine/application.h"

#include "engine/internal.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

namespace engine {

const char* LogTypeName(LogType type) {
    switch (type) {
        case LogType::Error: return "Error";
        case LogType::Assert: return "Assert";
        case LogType::Warning: return "Warning";
        case LogType::Log: return "Log";
        case LogType::Exception: return "Exception";
    }
    // Reached only by a value outside the enum, such as a number cast to LogType.
    return "Log";
}

namespace {

#ifdef NDEBUG
constexpr bool kDefaultDebugBuild = false;
#else
constexpr bool kDefaultDebugBuild = true;
#endif

// Owns its texts, because the views given to Post may be gone by the time the main thread delivers
// the message.
struct PendingMessage {
    std::string message;
    std::string stackTrace;
    LogType type;
};

// Each mutex guards one thing, and no code here takes one while holding another. Hooks are called
// with none of them held, so a hook may itself log; keep both rules when adding a lock.
struct ConsoleState {
    LogSignal mainHook;
    LogSignal threadedHook;
    std::mutex pendingMutex;
    std::deque<PendingMessage> pending;
    std::mutex printMutex;
    std::atomic<bool> printEnabled{true};
    std::mutex mainThreadMutex;
    std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<bool> debugBuild{kDefaultDebugBuild};
};

ConsoleState& Console() {
    // Never destroyed: threads may still log while the program exits.
    static ConsoleState* state = new ConsoleState;
    return *state;
}
// Created while the program loads, so the loading thread (the main thread) is the main thread even if
// a worker happens to log first.
[[maybe_unused]] const bool consoleCreated = (Console(), true);

// A throwing hook must not take the logging caller down; it is reported on stderr only, since
// logging it through the console could loop.
void InvokeHook(const LogSignal& hook, const std::string& message, const std::string& stack, LogType type) {
    try {
        hook.Invoke(message, stack, type);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[Exception] console hook failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "[Exception] console hook failed\n");
    }
}

struct AppState {
    std::string persistentDataPath;
    std::string dataPath;
    std::string platformName = "Android";
    bool isEditor = false;
    bool is64Bit = sizeof(void*) == 8;
    int targetFrameRate = -1;
    int vSyncCount = 0;
    int systemLanguage = 10;
    bool isPlaying = true;
    bool quitting = false;
    bool focused = true;
    bool paused = false;
    Signal<> lowMemory;
};

AppState& App() {
    static AppState* state = new AppState;
    return *state;
}

struct ScreenState {
    int width = 1920;
    int height = 1080;
    float dpi = 0.0f;
    // Must agree with the width and height above, since the default safe area is the whole screen.
    Rect safeArea{0, 0, 1920, 1080};
    int sleepTimeout = SleepTimeout::SystemSetting;
};

ScreenState& ScreenData() {
    static ScreenState state;
    return state;
}

}  // namespace

void Debug::Post(LogType type, std::string_view message, std::string_view stackTrace) {
    auto& c = Console();
    std::string msg(message);
    std::string stack(stackTrace);
    // Hooks thus get a stack text for every exception with a message. The print below compares the
    // two texts so that the same line does not appear twice.
    if (type == LogType::Exception && stack.empty()) stack = msg;

    if (c.printEnabled.load(std::memory_order_relaxed)) {
        // Held over both prints, so that another thread's message cannot land between a message
        // and its stack.
        std::lock_guard lock(c.printMutex);
        std::fprintf(stderr, "[%s] %s\n", LogTypeName(type), msg.c_str());
        if (!stack.empty() && stack != msg) std::fprintf(stderr, "%s\n", stack.c_str());
    }

    InvokeHook(c.threadedHook, msg, stack, type);

    if (Application::IsMainThread()) {
        // Older queued messages go first: if a worker queued A and the main thread now logs B, the
        // main hook sees A, then B.
        Application::FlushPendingLogMessages();
        InvokeHook(c.mainHook, msg, stack, type);
    } else {
        std::lock_guard lock(c.pendingMutex);
        // The texts may be moved only here, after the print and the threaded hook have used them.
        c.pending.push_back({std::move(msg), std::move(stack), type});
    }
}

void Debug::Log(std::string_view m, std::string_view s) { Post(LogType::Log, m, s); }
void Debug::LogWarning(std::string_view m, std::string_view s) { Post(LogType::Warning, m, s); }
void Debug::LogError(std::string_view m, std::string_view s) { Post(LogType::Error, m, s); }
void Debug::LogAssertion(std::string_view m, std::string_view s) { Post(LogType::Assert, m, s); }
void Debug::LogException(std::string_view m, std::string_view s) { Post(LogType::Exception, m, s); }
// The message stays e.what() alone, and the context becomes a further line of the stack text:
// "disk full" with context "while saving" gives the stack "disk full", newline, "while saving".
void Debug::LogException(const std::exception& e, std::string_view context) {
    std::string stack(e.what());
    if (!context.empty()) {
        stack += "\n";
        stack += context;
    }
    Post(LogType::Exception, e.what(), stack);
}
void Debug::SetPrintEnabled(bool enabled) { Console().printEnabled.store(enabled); }
bool Debug::printEnabled() { return Console().printEnabled.load(); }
bool Debug::isDebugBuild() { return Console().debugBuild.load(); }
void Debug::SetIsDebugBuild(bool debug) { Console().debugBuild.store(debug); }

// The reference is to the stored string itself, so a later SetPersistentDataPath changes what its
// holder sees; copy it to keep the old path.
const std::string& Application::persistentDataPath() { return App().persistentDataPath; }
void Application::SetPersistentDataPath(std::string path) { App().persistentDataPath = std::move(path); }
const std::string& Application::dataPath() { return App().dataPath; }
void Application::SetDataPath(std::string path) { App().dataPath = std::move(path); }
const std::string& Application::platformName() { return App().platformName; }
void Application::SetPlatformName(std::string name) { App().platformName = std::move(name); }
bool Application::isEditor() { return App().isEditor; }
void Application::SetIsEditor(bool editor) { App().isEditor = editor; }
bool Application::is64Bit() { return App().is64Bit; }
void Application::Set64Bit(bool is64) { App().is64Bit = is64; }
int Application::systemLanguage() { return App().systemLanguage; }
void Application::SetSystemLanguage(int language) { App().systemLanguage = language; }
int Application::targetFrameRate() { return App().targetFrameRate; }
void Application::SetTargetFrameRate(int fps) { App().targetFrameRate = fps; }
int Application::vSyncCount() { return App().vSyncCount; }
// For example, -3 is stored as 0 and 7 as 4.
void Application::SetVSyncCount(int count) { App().vSyncCount = count < 0 ? 0 : (count > 4 ? 4 : count); }
bool Application::isPlaying() { return App().isPlaying; }
bool Application::isQuitting() { return App().quitting; }
bool Application::isFocused() { return App().focused; }
bool Application::isPaused() { return App().paused; }

void Application::Quit() {
    auto& a = App();
    if (a.quitting) return;
    // Set before the broadcast, so that a quit handler calling Quit again returns at once instead
    // of starting a second broadcast, and isQuitting() is already true for it.
    a.quitting = true;
    detail::Lifecycle::BroadcastQuit();
}

void Application::NotifyPause(bool paused) {
    // Stored first, so a handler asking isPaused() gets the new value. Nothing compares it with
    // the old one: a repeated notice is broadcast again.
    App().paused = paused;
    detail::Lifecycle::BroadcastPause(paused);
}

void Application::NotifyFocus(bool focused) {
    App().focused = focused;
    detail::Lifecycle::BroadcastFocus(focused);
}

void Application::NotifyLowMemory() {
    try {
        App().lowMemory.Invoke();
    } catch (const std::exception& e) {
        Debug::LogException(e, "in a low-memory handler");
    }
}
Signal<>& Application::lowMemory() { return App().lowMemory; }

LogSignal& Application::logMessageReceived() { return Console().mainHook; }
LogSignal& Application::logMessageReceivedThreaded() { return Console().threadedHook; }

void Application::FlushPendingLogMessages() {
    auto& c = Console();
    // On another thread the call does nothing and the queue stays as it is.
    if (!IsMainThread()) return;
    // One message at a time, so that a hook logging from here (or another thread adding meanwhile)
    // keeps the order and every message is delivered exactly once.
    for (;;) {
        PendingMessage m;
        {
            // The lock ends with this block, before the hook runs; a hook that logs comes back to
            // this queue and would otherwise block on the mutex its own thread holds.
            std::lock_guard lock(c.pendingMutex);
            if (c.pending.empty()) return;
            m = std::move(c.pending.front());
            c.pending.pop_front();
        }
        // The message has already left the queue, so nested calls cannot deliver it again. With A
        // and B queued, a hook that logs C while handling A causes a nested flush: B is delivered,
        // then C, and this loop then finds the queue empty.
        InvokeHook(c.mainHook, m.message, m.stackTrace, m.type);
    }
}

void Application::SetMainThreadToCurrent() {
    auto& c = Console();
    // Workers read the id through IsMainThread whenever they log, so the write needs the same
    // lock.
    std::lock_guard lock(c.mainThreadMutex);
    c.mainThread = std::this_thread::get_id();
}

bool Application::IsMainThread() {
    auto& c = Console();
    std::lock_guard lock(c.mainThreadMutex);
    return c.mainThread == std::this_thread::get_id();
}

int Screen::width() { return ScreenData().width; }
int Screen::height() { return ScreenData().height; }
float Screen::dpi() { return ScreenData().dpi; }
Rect Screen::safeArea() { return ScreenData().safeArea; }
int Screen::sleepTimeout() { return ScreenData().sleepTimeout; }
void Screen::SetResolution(int width, int height) {
    // Checked before anything is written, so a refused size leaves the old resolution and safe
    // area in place.
    if (width <= 0 || height <= 0) throw std::invalid_argument("Screen resolution must be positive");
    auto& s = ScreenData();
    s.width = width;
    s.height = height;
    // Replaces any earlier safe area, so SetSafeArea has to be called after SetResolution, not
    // before.
    s.safeArea = Rect{0, 0, static_cast<float>(width), static_cast<float>(height)};
}
void Screen::SetDpi(float dpi) { ScreenData().dpi = dpi; }
void Screen::SetSafeArea(const Rect& area) { ScreenData().safeArea = area; }
void Screen::SetSleepTimeout(int timeout) { ScreenData().sleepTimeout = timeout; }

// Maps "ui/help" to "Resources/ui/help.txt" under the data path. The name is checked part by part
// before the file system is touched.
std::optional<std::string> BuiltinAssets::LoadText(std::string_view name) {
    namespace fs = std::filesystem;
    if (name.empty()) return std::nullopt;
    fs::path relative{std::string(name) + ".txt"};
    // Joining a rooted path with operator/ can discard the folder on its left. The root name is
    // tested separately because on Windows "C:x" has one without being absolute.
    if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) return std::nullopt;
    for (const auto& part : relative) {
        // Refuses even a name that would end up inside the folder, such as "a/../b".
        if (part == "..") return std::nullopt;
    }
    fs::path full = fs::path(Application::dataPath()) / "Resources" / relative;
    std::ifstream in(full, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    // An empty file gives an empty text, which is different from std::nullopt.
    return text;
}

namespace detail {
// Hooks are disconnected and the queue emptied, so no listener or message carries over.
// Application values are set one by one and must be kept in step with AppState's initialisers,
// whereas the screen is replaced by a fresh ScreenState.
void ResetApplication() {
    auto& c = Console();
    c.mainHook.DisconnectAll();
    c.threadedHook.DisconnectAll();
    {
        std::lock_guard lock(c.pendingMutex);
        c.pending.clear();
    }
    // Unlike at program start, printing is off after a reset; a caller that wants output must turn
    // it on again.
    c.printEnabled.store(false);
    // The thread that resets becomes the main thread, so its messages then reach the main hook
    // directly.
    Application::SetMainThreadToCurrent();
    auto& a = App();
    a.lowMemory.DisconnectAll();
    a.persistentDataPath.clear();
    a.dataPath.clear();
    a.platformName = "Android";
    a.isEditor = false;
    a.is64Bit = sizeof(void*) == 8;
    a.targetFrameRate = -1;
    a.vSyncCount = 0;
    a.systemLanguage = 10;
    c.debugBuild.store(kDefaultDebugBuild);
    a.isPlaying = true;
    a.quitting = false;
    a.focused = true;
    a.paused = false;
    ScreenData() = ScreenState{};
}
}  // namespace detail

}  // namespace engine
