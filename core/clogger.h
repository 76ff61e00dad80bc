#pragma once
// The one logger of the client: console output (with an optional colour tag) plus three plain-text log
// files in the persistent data folder: "selvane" (general), "resource" and "time". Every member is static
// and may be called from any thread.
//
//   CLogger::Log("connected", "green");   // console (tinted) + INFO line, when enableLog
//   CLogger::LogWarn("socket closed");     // console warning + WARN line, when enableWarnLog
//   CLogger::LogError("bad packet");       // console error; the ERROR line comes through the console hook
//   CLogger::LogException(e);              // the same, with the message and (for script errors) traceback
//
// A null message (nullptr, or a default std::string_view) is written as "null"; Log and ForceLog also
// write "null" for an empty message. The file line never carries the colour tag.

#include <atomic>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "engine/application.h"
#include "engine/web_request.h"

namespace Framework {

class FileLogRecorder;

class CLogger {
public:
    CLogger() = delete;

    // Switches; read on many threads, so atomics.
    static std::atomic<bool> enableLog;
    static std::atomic<bool> enableWarnLog;
    static std::atomic<bool> enableErrorLog;
    static std::atomic<bool> isDebugBuild;

    // Once per run: sets isDebugBuild (development build or editor), turns info and warnings off in a
    // release build, takes the general recorder's lock from here on, starts the time-stamp clock and
    // installs the console hook and the uncaught-exception hook.
    static void Init();
    static bool IsInit();

    static void Log(std::string_view msg, std::string_view color = {});
    static void Log(const char* msg, std::string_view color = {});
    static void ForceLog(std::string_view msg, std::string_view color = {});
    static void ForceLog(const char* msg, std::string_view color = {});
    static void LogWarn(std::string_view msg);
    static void LogWarn(const char* msg);
    static void LogError(std::string_view msg);
    static void LogError(const char* msg);
    static void LogException(const std::exception& e);
    static void LogResource(std::string_view msg);
    static void LogResource(const char* msg);
    // INFO line key + "[elapsedMs=N]" to the time log; N counts whole milliseconds since Init (0 before).
    static void LogTimeStamp(std::string_view key);

    // Uploads of a whole log file as an HTTP form POST to the URL set here, through the poster the
    // start-up layer installs (the HTTP request component). The poster answers false when it cannot
    // post; then, as without a poster, the upload logs a warning.
    static void SetWebLogUrl(std::string_view url);
    using FormPoster = std::function<bool(std::string url, engine::WebForm form)>;
    static void SetFormPoster(FormPoster poster);
    static std::string GetWebLogUrl();
    static void SendGeneralLogToWeb();
    static void SendGeneralLogToWeb(std::string_view userId, std::string_view appKey);
    static void SendTimeLogToWeb();
    static void SendResourceLogToWeb();

    // The general recorder exists from the first use of CLogger; the other two from their first use.
    static FileLogRecorder& generalRecorder();
    static FileLogRecorder& resRecorder();
    static FileLogRecorder& timeRecorder();

    // The console hook installed by Init: copies console errors and exceptions, from any thread, into
    // the general log, once each.
    static void _OnLogCallbackHandler(const std::string& message, const std::string& stackTrace,
                                      engine::LogType type);
    // The uncaught-exception hook installed by Init (run from the terminate handler): writes an ERROR
    // line only for an exception whose type is exactly std::exception.
    static void _OnUncaughtExceptionHandler(std::exception_ptr error);

    // A console message as a console shows it: every "<color=X>" ... "</color>" pair of the colour
    // markup becomes the colour X in ANSI escapes when `terminal`, and is dropped otherwise. X is
    // "#RRGGBB", "#RRGGBBAA" or a colour name ("red", "green", ...); pure white and pure black are the
    // terminal's own text colour, so that no line vanishes on a light or dark background. Text that is
    // not a well-formed tag, and a "</color>" with nothing open, stay as they are.
    static std::string ConsoleText(std::string_view message, bool terminal);

    // Puts the switches back to their start values and removes the hooks, so that Init runs again.
    // The recorders stay. For test fixtures.
    static void ResetForTests();
};

}  // namespace Framework
