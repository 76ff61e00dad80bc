// selvane: runs a package folder headless, as the client runs on a phone.
//
//   selvane --package DIR --data DIR [--frames N] [--screen WxH] [--editor] [--platform NAME]
//           [--32bit] [--log-console] [--screenshot FILE.png]
//   selvane --help
//
// The frame loop runs at the target frame rate until the scripts quit, N frames have run (0: no limit),
// the start-up fails, or SIGINT or SIGTERM arrives; every way out runs the quit notices (preferences
// saved, connections closed). A script that keeps the main thread after a stop signal is interrupted,
// and the process ends a few seconds later when even that does not reach it (see app/stop_signal.h).
//
// Exit status: 0 after the scripts started and the client quit cleanly; 1 when the start-up failed or
// did not finish, or the data folder, the preferences or the settings could not be written (one line
// on standard error says which, and why); 2 for bad options; 128 + the signal's number when a stop
// signal had to end the process without its quit. With --log-console the console goes to standard
// output, its colour markup shown as colours on a terminal and dropped elsewhere; the log files in the
// data folder keep every text as it is. --screenshot writes the last frame's screen as a PNG file when
// the client quits; a file that cannot be written gives status 3.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "app/startup_scene.h"
#include "app/stop_signal.h"
#include "boot/selvane_starter.h"
#include "core/clogger.h"
#include "core/game_const_parser.h"
#include "core/game_device.h"
#include "core/lua_client.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/java_bridge.h"
#include "engine/render/render_pass.h"
#include "engine/scene_manager.h"
#include "engine/scene_object.h"

#ifndef SELVANE_JAVA_CLASSPATH
#define SELVANE_JAVA_CLASSPATH ""
#endif

namespace {

namespace fs = std::filesystem;
using selvane::app::StopSignal::TakeStop;

// The platform glue of the frame loop: turns a stop signal, or a start-up that failed for good, into an
// orderly quit from inside the loop. (Java's messages reach their scene objects through the frame loop
// itself.)
class PlatformGlue : public engine::Behaviour {
    SELVANE_OBJECT(PlatformGlue, engine::Behaviour, "Selvane.App.PlatformGlue")

public:
    engine::Ref<Framework::SelvaneStarter> starter;

protected:
    void Update() override {
        if (engine::Application::isQuitting()) return;
        if (TakeStop()) {
            Framework::CLogger::ForceLog("selvane: stop signal received, quitting");
            engine::Application::Quit();
            return;
        }
        // On a phone a failed start-up waits on the start-up scene; headless nothing would ever end
        // it. A reload still under way may yet recover it.
        Framework::SelvaneStarter* s = starter.get();
        if (s && !s->startupFailure().empty() && !s->IsReloading()) {
            Framework::CLogger::ForceLog("selvane: the start-up failed at " + s->startupFailure() + ", quitting");
            engine::Application::Quit();
        }
    }
};
SELVANE_REGISTER(PlatformGlue);

struct Options {
    std::string package;
    std::string data;
    long long frames = 0;
    int width = 1920;
    int height = 1080;
    bool editor = false;
    std::string platform = "Android";
    bool is32 = false;
    bool logConsole = false;
    std::string screenshot;
};

constexpr const char* kSynopsis =
    "usage: selvane --package DIR --data DIR [--frames N] [--screen WxH] [--editor]\n"
    "               [--platform NAME] [--32bit] [--log-console] [--screenshot FILE.png]\n"
    "       selvane --help\n";
constexpr const char* kOptions =
    "  --package DIR   the package folder to run (built-in texts, bundles)\n"
    "  --data DIR      the writable data folder (created when missing): logs, preferences, settings\n"
    "  --frames N      quit after N frames; 0, the default, is no limit\n"
    "  --screen WxH    the screen size, each side 1 to 16384 (default 1920x1080)\n"
    "  --editor        run as inside the editor\n"
    "  --platform NAME the platform's name (default Android)\n"
    "  --32bit         run as a 32-bit processor\n"
    "  --log-console   print the console on standard output\n"
    "  --screenshot FILE.png  write the last frame's screen to FILE.png at quit\n"
    "Exit status: 0 after a clean run, 1 when the start-up failed or the data could not be written,\n"
    "2 for bad options, 3 when the screenshot cannot be written, 128 + N when signal N had to end the\n"
    "process.\n";

[[noreturn]] void Usage(const std::string& why) {
    std::fprintf(stderr, "selvane: %s\n%s", why.c_str(), kSynopsis);
    std::exit(2);
}

// A whole decimal number, digits only (no sign, no blanks, no trailing text), that fits.
template <class T>
bool ParseWhole(std::string_view text, T& out) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// "WxH" with both sides in 1..16384.
bool ParseScreen(std::string_view text, int& width, int& height) {
    const size_t x = text.find('x');
    if (x == std::string_view::npos) return false;
    int w = 0, h = 0;
    if (!ParseWhole(text.substr(0, x), w) || !ParseWhole(text.substr(x + 1), h)) return false;
    if (w < 1 || w > 16384 || h < 1 || h > 16384) return false;
    width = w;
    height = h;
    return true;
}

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kSynopsis, stdout);
            std::fputs(kOptions, stdout);
            std::exit(0);
        } else if (arg == "--package") {
            o.package = value();
        } else if (arg == "--data") {
            o.data = value();
        } else if (arg == "--frames") {
            if (!ParseWhole(value(), o.frames)) Usage("--frames takes a whole number of frames (0: no limit)");
        } else if (arg == "--screen") {
            if (!ParseScreen(value(), o.width, o.height))
                Usage("--screen takes WIDTHxHEIGHT, each from 1 to 16384, for example 1920x1080");
        } else if (arg == "--editor") {
            o.editor = true;
        } else if (arg == "--platform") {
            o.platform = value();
        } else if (arg == "--32bit") {
            o.is32 = true;
        } else if (arg == "--log-console") {
            o.logConsole = true;
        } else if (arg == "--screenshot") {
            o.screenshot = value();
        } else {
            Usage("unknown option " + arg);
        }
    }
    if (o.package.empty() || o.data.empty()) Usage("--package and --data are required");
    return o;
}

// Empty when a file can be created, written, flushed to the disk and removed in the folder; else why not.
std::string WriteProbe(const fs::path& folder) {
    std::string path = (folder / ".selvane-write-check-XXXXXX").string();
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    // A few kilobytes, so that a full disk shows here rather than in a lost save at quit.
    static const char block[4096] = {};
    std::string failure;
    size_t done = 0;
    while (failure.empty() && done < sizeof block) {
        const ssize_t n = ::write(fd, block + done, sizeof block - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failure = std::strerror(errno);
        else done += static_cast<size_t>(n);
    }
    if (failure.empty() && ::fsync(fd) != 0) failure = std::strerror(errno);
    if (::close(fd) != 0 && failure.empty()) failure = std::strerror(errno);
    ::unlink(path.c_str());
    return failure;
}

// The console on standard output, from any thread, one message at a time.
void PrintConsole() {
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    static std::mutex* printing = new std::mutex;  // never destroyed: threads may log while the process exits
    engine::Application::logMessageReceivedThreaded().Connect(
        [terminal](const std::string& message, const std::string& stack, engine::LogType type) {
            std::string text = std::string("[") + engine::LogTypeName(type) + "] " +
                               Framework::CLogger::ConsoleText(message, terminal) + "\n";
            if (!stack.empty() && stack != message) text += Framework::CLogger::ConsoleText(stack, terminal) + "\n";
            std::lock_guard lock(*printing);
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        });
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = Parse(argc, argv);
    std::error_code ec;
    const fs::path package = fs::absolute(options.package, ec);
    if (ec || !fs::is_directory(package)) Usage("no package folder at " + options.package);
    fs::create_directories(options.data, ec);
    if (ec) Usage("cannot use " + options.data + " as the data folder: " + ec.message());
    const fs::path data = fs::absolute(options.data, ec);
    if (ec || !fs::is_directory(data)) Usage("cannot use " + options.data + " as the data folder: not a folder");
    if (const std::string why = WriteProbe(data); !why.empty()) {
        std::fprintf(stderr, "selvane: the data folder %s cannot be written: %s\n", data.c_str(), why.c_str());
        return 1;
    }

    namespace stop = selvane::app::StopSignal;
    // Before any other thread starts: they all inherit the blocked stop signals.
    stop::Install();

    engine::Debug::SetPrintEnabled(false);
    if (options.logConsole) PrintConsole();
    engine::Application::SetDataPath(package.lexically_normal().string());
    engine::Application::SetPersistentDataPath(data.lexically_normal().string());
    engine::Application::SetPlatformName(options.platform);
    engine::Application::SetIsEditor(options.editor);
    engine::Application::Set64Bit(!options.is32);
    engine::Screen::SetResolution(options.width, options.height);

    if (engine::JavaBridge::Available()) {
        // The client's own classes, then the package's (the game's SDK glue ships with its package).
        std::string classPath = SELVANE_JAVA_CLASSPATH;
        const fs::path packageClasses = package / "java";
        if (fs::is_directory(packageClasses, ec)) classPath += (classPath.empty() ? "" : ":") + packageClasses.string();
        if (!classPath.empty()) engine::JavaBridge::Configure(classPath);
    }

    // A stop signal interrupts the scripts of the running host's state; the state leaves before it closes.
    Framework::LuaClient::AddStateStartHook([](script::LuaState& state) { stop::SetScriptState(state.L()); });
    Framework::LuaClient::AddListenerCleanup([] { stop::SetScriptState(nullptr); });

    engine::Ref<Framework::SelvaneStarter> starter;
    engine::SceneManager::RegisterScene(0, "Launch", [&starter](engine::Scene&) {
        starter = engine::Ref<Framework::SelvaneStarter>(selvane::app::BuildStartupScene());
        engine::SceneObject::Create("SelvaneApp")->AddComponent<PlatformGlue>()->starter = starter;
    });
    engine::SceneManager::LoadScene(0);

    const int64_t ran = engine::Engine::Run(options.frames);
    // A frame limit, or a signal between frames, ends the loop without a quit: run the quit notices now.
    TakeStop();
    if (!engine::Application::isQuitting()) engine::Application::Quit();

    // What the run leaves behind, read before the scene goes.
    std::string failure;
    if (Framework::SelvaneStarter* s = starter.get()) {
        if (!s->startupFailure().empty()) {
            failure = "start-up failed at " + s->startupFailure() +
                      (s->startupFailureCause().empty() ? "" : ": " + s->startupFailureCause());
        } else if (!s->HasStarted()) {
            failure = "start-up did not finish within " + std::to_string(ran) + " frames: still at " + s->startupStep();
        }
    } else {
        failure = "start-up failed at building the start-up scene";
    }
    // GameDevice keeps its instance after a quit that could not save the preferences (or whose
    // connection shutdown failed).
    const bool preferencesLost = Framework::GameDevice::Instance() != nullptr;
    const std::string settingsLost =
        Framework::GameConstParser::Exists() ? Framework::GameConstParser::Instance().writeFailure() : std::string();
    std::string screenshotError;
    const bool screenshotFailed =
        !options.screenshot.empty() && !engine::ScreenBuffer::SavePng(options.screenshot, &screenshotError);
    stop::SetScriptState(nullptr);
    engine::Engine::Shutdown();
    engine::JavaBridge::Shutdown();
    stop::Shutdown();

    const fs::path logs = data / "selvane.log";
    const std::string see = fs::exists(logs, ec) ? "; see " + logs.string() : std::string();
    int status = 0;
    if (!failure.empty()) {
        std::fprintf(stderr, "selvane: %s%s\n", failure.c_str(), see.c_str());
        status = 1;
    }
    if (preferencesLost) {
        std::fprintf(stderr, "selvane: the quit did not finish cleanly: the preferences could not be saved in %s, or the connections not closed%s\n",
                     data.c_str(), see.c_str());
        status = 1;
    }
    if (!settingsLost.empty()) {
        std::fprintf(stderr, "selvane: the settings could not be saved: %s\n", settingsLost.c_str());
        status = 1;
    }
    if (screenshotFailed) {
        std::fprintf(stderr, "selvane: cannot write the screenshot: %s\n", screenshotError.c_str());
        if (status == 0) status = 3;
    }
    if (status == 0) std::fprintf(stderr, "selvane: quit after %lld frames; logs in %s\n", static_cast<long long>(ran), logs.c_str());
    return status;
}
