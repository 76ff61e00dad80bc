// selvane: runs a package folder headless, as the client runs on a phone.
//
//   selvane --package DIR --data DIR [--frames N] [--screen WxH] [--editor] [--platform NAME]
//           [--32bit] [--log-console] [--screenshot FILE.png]
//
// The frame loop runs at the target frame rate until the scripts quit, N frames have run, or SIGINT or
// SIGTERM arrives; every way out runs the quit notices (preferences saved, connections closed).
// --screenshot writes the last frame's screen as a PNG file when the client quits. Exit status 0
// after a clean run, 1 when the start-up failed (the log names the step), 2 for bad options, 3 when
// the screenshot cannot be written.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/startup_scene.h"
#include "core/clogger.h"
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

volatile sig_atomic_t stopRequested = 0;
void OnSignal(int) { stopRequested = 1; }

// The platform glue of the frame loop: turns a stop signal into an orderly quit from inside the loop.
// (Java's messages reach their scene objects through the frame loop itself.)
class PlatformGlue : public engine::Behaviour {
    SELVANE_OBJECT(PlatformGlue, engine::Behaviour, "Selvane.App.PlatformGlue")

protected:
    void Update() override {
        if (stopRequested && !engine::Application::isQuitting()) {
            Framework::CLogger::ForceLog("selvane: stop signal received, quitting");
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

[[noreturn]] void Usage(const char* why) {
    if (why) std::fprintf(stderr, "selvane: %s\n", why);
    std::fprintf(stderr,
                 "usage: selvane --package DIR --data DIR [--frames N] [--screen WxH] [--editor]\n"
                 "               [--platform NAME] [--32bit] [--log-console] [--screenshot FILE.png]\n");
    std::exit(2);
}

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage((arg + " needs a value").c_str());
            return argv[++i];
        };
        if (arg == "--package") o.package = value();
        else if (arg == "--data") o.data = value();
        else if (arg == "--frames") {
            const std::string v = value();
            char* end = nullptr;
            o.frames = std::strtoll(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || o.frames < 0) Usage("--frames takes a whole number of frames");
        } else if (arg == "--screen") {
            const std::string v = value();
            if (std::sscanf(v.c_str(), "%dx%d", &o.width, &o.height) != 2 || o.width <= 0 || o.height <= 0)
                Usage("--screen takes WIDTHxHEIGHT, for example 1920x1080");
        } else if (arg == "--editor") o.editor = true;
        else if (arg == "--platform") o.platform = value();
        else if (arg == "--32bit") o.is32 = true;
        else if (arg == "--log-console") o.logConsole = true;
        else if (arg == "--screenshot") o.screenshot = value();
        else if (arg == "--help" || arg == "-h") Usage(nullptr);
        else Usage(("unknown option " + arg).c_str());
    }
    if (o.package.empty() || o.data.empty()) Usage("--package and --data are required");
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = Parse(argc, argv);
    std::error_code ec;
    const std::filesystem::path package = std::filesystem::absolute(options.package, ec);
    if (ec || !std::filesystem::is_directory(package)) Usage(("no package folder at " + options.package).c_str());
    std::filesystem::create_directories(options.data, ec);
    const std::filesystem::path data = std::filesystem::absolute(options.data, ec);
    if (ec || !std::filesystem::is_directory(data)) Usage(("cannot use " + options.data + " as the data folder").c_str());

    engine::Debug::SetPrintEnabled(options.logConsole);
    engine::Application::SetDataPath(package.lexically_normal().string());
    engine::Application::SetPersistentDataPath(data.lexically_normal().string());
    engine::Application::SetPlatformName(options.platform);
    engine::Application::SetIsEditor(options.editor);
    engine::Application::Set64Bit(!options.is32);
    engine::Screen::SetResolution(options.width, options.height);

    if (engine::JavaBridge::Available()) {
        // The client's own classes, then the package's (the game's SDK glue ships with its package).
        std::string classPath = SELVANE_JAVA_CLASSPATH;
        const std::filesystem::path packageClasses = package / "java";
        if (std::filesystem::is_directory(packageClasses, ec))
            classPath += (classPath.empty() ? "" : ":") + packageClasses.string();
        if (!classPath.empty()) engine::JavaBridge::Configure(classPath);
    }

    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    engine::SceneManager::RegisterScene(0, "Launch", [](engine::Scene&) {
        selvane::app::BuildStartupScene();
        engine::SceneObject::Create("SelvaneApp")->AddComponent<PlatformGlue>();
    });
    engine::SceneManager::LoadScene(0);
    engine::SceneObject* starterObject = engine::SceneObject::Find("SelvaneStarter");
    engine::Ref<Framework::SelvaneStarter> starter(
        starterObject ? starterObject->GetComponent<Framework::SelvaneStarter>() : nullptr);

    const int64_t ran = engine::Engine::Run(options.frames);
    // A frame limit or a signal between frames ends the loop without a quit: run the quit notices now.
    if (!engine::Application::isQuitting()) engine::Application::Quit();
    std::string failure = starter ? starter->startupFailure() : std::string("building the start-up scene");
    std::string screenshotError;
    const bool screenshotFailed =
        !options.screenshot.empty() && !engine::ScreenBuffer::SavePng(options.screenshot, &screenshotError);
    engine::Engine::Shutdown();
    engine::JavaBridge::Shutdown();

    const std::string logs = (data / "selvane.log").string();
    if (!failure.empty()) {
        std::fprintf(stderr, "selvane: start-up failed at %s after %lld frames; see %s\n", failure.c_str(),
                     static_cast<long long>(ran), logs.c_str());
        return 1;
    }
    if (screenshotFailed) {
        std::fprintf(stderr, "selvane: cannot write the screenshot: %s\n", screenshotError.c_str());
        return 3;
    }
    std::fprintf(stderr, "selvane: quit after %lld frames; logs in %s\n", static_cast<long long>(ran), logs.c_str());
    return 0;
}
