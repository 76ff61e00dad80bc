/*
 * Routes log calls to the engine console and to three recorders, and uploads recorded text on
 * request. Info and warnings go to the console and the general recorder directly. Errors go to the
 * console only, and the hook connected by Init brings them back to the general recorder, so Init
 * must run before errors can be recorded. Resource and time entries skip the console. The switches
 * are atomics, while one mutex guards the setup state and the upload address.
 */
#include "core/clogger.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <typeinfo>

#include "core/file_log_recorder.h"
#include "engine/web_request.h"
#include "core/md5_hash.h"
#include "script/error.h"

namespace Framework {

std::atomic<bool> CLogger::enableLog{true};
std::atomic<bool> CLogger::enableWarnLog{true};
std::atomic<bool> CLogger::enableErrorLog{true};
std::atomic<bool> CLogger::isDebugBuild{false};

namespace {

constexpr std::string_view kNull = "null";

struct LoggerState {
    std::atomic<bool> isInit{false};
    std::mutex mutex;  // guards Init, the hook connection and webLogUrl
    std::string webLogUrl;
    engine::ConnectionId hook = 0;
    bool hooked = false;
    std::terminate_handler previousTerminate = nullptr;
    bool terminateInstalled = false;
    // The stopwatch of LogTimeStamp: not running until Init.
    std::atomic<bool> watchRunning{false};
    std::atomic<int64_t> watchStartNs{0};
};

LoggerState& State() {
    // Immortal, so that threads logging during process exit never touch freed state.
    static LoggerState* state = new LoggerState;
    return *state;
}

// Log and ForceLog: no message (null or empty) still leaves a line.
std::string_view MessageOrNull(std::string_view s) { return s.empty() ? kNull : s; }
// Only a null view becomes "null"; an empty text with a valid pointer stays empty, unlike in
// MessageOrNull.
std::string_view OrNull(std::string_view s) { return s.data() ? s : kNull; }
// Building a string_view from a null pointer is undefined, so the const char* overloads come
// through here first.
std::string_view OrNull(const char* s) { return s ? std::string_view(s) : kNull; }

bool IsBlank(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f') return false;
    return true;
}

void ToConsoleInfo(std::string_view msg, std::string_view color) {
    if (!color.empty() && !IsBlank(color)) {
        std::string text;
        // 16 is the exact length of the markup: 7 characters up to the equals sign, 1 to end the
        // opening tag and 8 for the closing tag.
        text.reserve(msg.size() + color.size() + 16);
        text.append("<color=").append(color).append(">").append(msg).append("</color>");
        engine::Debug::Log(text);
    } else {
        engine::Debug::Log(msg);
    }
}

// Records the exception, then passes control to the handler that was in place before Init. A
// terminate handler must not return, so abort follows if there was none or it came back.
void OnTerminate() {
    CLogger::_OnUncaughtExceptionHandler(std::current_exception());
    std::terminate_handler previous = State().previousTerminate;
    if (previous) previous();
    std::abort();
}

CLogger::FormPoster& Poster() {
    static CLogger::FormPoster poster;
    return poster;
}

void Upload(std::string url, engine::WebForm form) {
    const CLogger::FormPoster& poster = Poster();
    if (!poster || !poster(std::move(url), std::move(form)))
        CLogger::LogWarn("CLogger: log upload needs the HTTP component (HttpConnnection), which is missing");
}

}  // namespace

void CLogger::Init() {
    LoggerState& st = State();
    std::lock_guard<std::mutex> guard(st.mutex);
    if (st.isInit.load()) return;
    isDebugBuild = engine::Debug::isDebugBuild() || engine::Application::isEditor();
    // Must come before the hook is connected, since callbacks may then arrive from several threads
    // at once.
    generalRecorder().setSupportMTR(true);
    // Outside debug builds and the editor only errors stay on; enableErrorLog is left as it is.
    if (!isDebugBuild) {
        enableLog = false;
        enableWarnLog = false;
    }
    // The start is stored before the running flag, so a thread that sees the flag set also sees a
    // valid start.
    st.watchStartNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
    st.watchRunning = true;
    // The threaded hook sees every console message exactly once, on the thread that logged it, so errors
    // from worker threads reach the file too; the recorder's lock is on from here.
    st.hook = engine::Application::logMessageReceivedThreaded().Connect(&CLogger::_OnLogCallbackHandler);
    st.hooked = true;
    // Installed once per process, even across ResetForTests. A second set_terminate would return
    // OnTerminate itself as the previous handler, which would then call itself without end.
    if (!st.terminateInstalled) {
        st.previousTerminate = std::set_terminate(&OnTerminate);
        st.terminateInstalled = true;
    }
    st.isInit = true;
}

bool CLogger::IsInit() {
    generalRecorder();
    return State().isInit.load();
}

// Undoes Init so that it can run again. The terminate handler, the form poster and the recorder
// objects stay in place.
void CLogger::ResetForTests() {
    LoggerState& st = State();
    std::lock_guard<std::mutex> guard(st.mutex);
    if (st.hooked) engine::Application::logMessageReceivedThreaded().Disconnect(st.hook);
    st.hooked = false;
    st.isInit = false;
    st.watchRunning = false;
    st.webLogUrl.clear();
    enableLog = true;
    enableWarnLog = true;
    enableErrorLog = true;
    isDebugBuild = false;
    generalRecorder().setSupportMTR(false);
}

// Created on first use and never deleted, so it stays usable during process exit. Log methods call
// it before testing their switch, which creates it even when logging is off.
FileLogRecorder& CLogger::generalRecorder() {
    static FileLogRecorder* recorder = new FileLogRecorder("selvane");
    return *recorder;
}

FileLogRecorder& CLogger::resRecorder() {
    static FileLogRecorder* recorder = new FileLogRecorder("resource");
    return *recorder;
}

FileLogRecorder& CLogger::timeRecorder() {
    static FileLogRecorder* recorder = new FileLogRecorder("time");
    return *recorder;
}

void CLogger::Log(std::string_view msg, std::string_view color) {
    generalRecorder();
    if (!enableLog) return;
    ForceLog(msg, color);
}

void CLogger::Log(const char* msg, std::string_view color) { Log(OrNull(msg), color); }

// Ignores enableLog. The recorder is written here because the hook passes on only errors and
// exceptions; it gets the message without colour markup.
void CLogger::ForceLog(std::string_view msg, std::string_view color) {
    msg = MessageOrNull(msg);
    ToConsoleInfo(msg, color);
    generalRecorder().Log(msg);
}

void CLogger::ForceLog(const char* msg, std::string_view color) { ForceLog(OrNull(msg), color); }

void CLogger::LogWarn(std::string_view msg) {
    generalRecorder();
    if (!enableWarnLog) return;
    msg = OrNull(msg);
    engine::Debug::LogWarning(msg);
    generalRecorder().LogWarn(msg);
}

void CLogger::LogWarn(const char* msg) { LogWarn(OrNull(msg)); }

void CLogger::LogError(std::string_view msg) {
    generalRecorder();
    if (!enableErrorLog) return;
    // The file line comes from the console hook, with the console's stack text.
    engine::Debug::LogError(OrNull(msg));
}

void CLogger::LogError(const char* msg) { LogError(OrNull(msg)); }

void CLogger::LogException(const std::exception& e) {
    generalRecorder();
    if (!enableErrorLog) return;
    // A script error brings its traceback; native exceptions carry none of their own.
    std::string text;
    if (auto* se = dynamic_cast<const script::ScriptError*>(&e)) {
        text.append(se->message()).append("\n").append(se->traceback());
    } else {
        text.append(e.what()).append("\n");
    }
    engine::Debug::LogError(text);
}

void CLogger::LogResource(std::string_view msg) {
    generalRecorder();
    if (!enableLog) return;
    resRecorder().Log(OrNull(msg));
}

void CLogger::LogResource(const char* msg) { LogResource(OrNull(msg)); }

// Notes the whole milliseconds since Init, or 0 while the stopwatch is not running. With 12900000
// ns passed, the division gives 12.
void CLogger::LogTimeStamp(std::string_view key) {
    generalRecorder();
    if (!enableLog) return;
    LoggerState& st = State();
    int64_t elapsedMs = 0;
    if (st.watchRunning.load()) {
        int64_t nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
        elapsedMs = (nowNs - st.watchStartNs.load()) / 1000000;
    }
    std::string line(OrNull(key));
    line.append("[elapsedMs=").append(std::to_string(elapsedMs)).append("]");
    timeRecorder().Log(line);
}

// An empty address switches uploads off: the Send methods then return before building a form.
void CLogger::SetWebLogUrl(std::string_view url) {
    generalRecorder();
    LoggerState& st = State();
    std::lock_guard<std::mutex> guard(st.mutex);
    st.webLogUrl = std::string(url);
}

std::string CLogger::GetWebLogUrl() {
    generalRecorder();
    LoggerState& st = State();
    std::lock_guard<std::mutex> guard(st.mutex);
    return st.webLogUrl;
}

// The mutex does not cover the poster, so set it before other threads can upload.
void CLogger::SetFormPoster(FormPoster poster) { Poster() = std::move(poster); }

// Unlike the time and resource uploads, this works with enableLog off, so errors recorded outside
// debug builds can still be sent.
void CLogger::SendGeneralLogToWeb() {
    std::string url = GetWebLogUrl();
    if (url.empty()) return;
    engine::WebForm form;
    form.AddField("log", generalRecorder().GetContent());
    Upload(std::move(url), std::move(form));
}

void CLogger::SendGeneralLogToWeb(std::string_view userId, std::string_view appKey) {
    std::string url = GetWebLogUrl();
    if (url.empty()) return;
    std::string content = generalRecorder().GetContent();
    engine::WebForm form;
    form.AddField("userId", std::string(userId));
    // The key goes into the form only as part of this MD5: user "42" with key "k" gives the hash
    // of "42#k".
    form.AddField("sign", MD5Hash::Get(std::string(userId) + "#" + std::string(appKey)));
    form.AddBinaryData("file", std::vector<uint8_t>(content.begin(), content.end()));
    Upload(std::move(url), std::move(form));
}

void CLogger::SendTimeLogToWeb() {
    if (!enableLog) return;
    std::string url = GetWebLogUrl();
    if (url.empty()) return;
    engine::WebForm form;
    form.AddField("time", timeRecorder().GetContent());
    Upload(std::move(url), std::move(form));
}

void CLogger::SendResourceLogToWeb() {
    if (!enableLog) return;
    std::string url = GetWebLogUrl();
    if (url.empty()) return;
    engine::WebForm form;
    form.AddField("resource", resRecorder().GetContent());
    Upload(std::move(url), std::move(form));
}

namespace {

struct Rgb {
    int r, g, b;
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The colour of a tag's value; nullopt when it names no colour (the tag is still markup).
std::optional<Rgb> ParseColour(std::string_view value) {
    // Takes # with 6 or 8 hex digits. "#ff8000" gives 15 * 16 + 15 = 255, 8 * 16 + 0 = 128 and 0.
    // A seventh and eighth digit must be valid hex but do not affect the result.
    if (!value.empty() && value[0] == '#' && (value.size() == 7 || value.size() == 9)) {
        int v[8] = {};
        for (size_t i = 1; i < value.size(); ++i) {
            v[i - 1] = HexDigit(value[i]);
            if (v[i - 1] < 0) return std::nullopt;
        }
        return Rgb{v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]};
    }
    static constexpr std::pair<std::string_view, Rgb> kNames[] = {
        {"aqua", {0, 255, 255}},     {"black", {0, 0, 0}},         {"blue", {0, 0, 255}},
        {"brown", {165, 42, 42}},    {"cyan", {0, 255, 255}},      {"darkblue", {0, 0, 160}},
        {"fuchsia", {255, 0, 255}},  {"green", {0, 128, 0}},       {"grey", {128, 128, 128}},
        {"lightblue", {173, 216, 230}}, {"lime", {0, 255, 0}},     {"magenta", {255, 0, 255}},
        {"maroon", {128, 0, 0}},     {"navy", {0, 0, 128}},        {"olive", {128, 128, 0}},
        {"orange", {255, 165, 0}},   {"purple", {128, 0, 128}},    {"red", {255, 0, 0}},
        {"silver", {192, 192, 192}}, {"teal", {0, 128, 128}},      {"white", {255, 255, 255}},
        {"yellow", {255, 255, 0}},
    };
    for (const auto& [name, rgb] : kNames)
        if (name == value) return rgb;
    return std::nullopt;
}

// The escape that selects a colour (nothing selects the terminal's own text colour).
std::string ColourEscape(const std::optional<Rgb>& c) {
    // White and black also give the default colour, since either would vanish on a background of
    // its own shade.
    if (!c || (c->r == 255 && c->g == 255 && c->b == 255) || (c->r == 0 && c->g == 0 && c->b == 0)) return "\x1b[39m";
    return "\x1b[38;2;" + std::to_string(c->r) + ";" + std::to_string(c->g) + ";" + std::to_string(c->b) + "m";
}

}  // namespace

// Removes colour tags and, for a terminal, writes escapes in their place. If red encloses a, a
// nested blue b, and c, the output is red, a, blue, b, red again, c, then the default colour;
// without a terminal it is plain abc.
std::string CLogger::ConsoleText(std::string_view message, bool terminal) {
    constexpr std::string_view kOpen = "<color=";
    constexpr std::string_view kClose = "</color>";
    std::string out;
    out.reserve(message.size() + 16);
    std::vector<std::optional<Rgb>> open;  // the colours of the tags still open, innermost last
    size_t i = 0;
    while (i < message.size()) {
        if (message.compare(i, kOpen.size(), kOpen) == 0) {
            const size_t end = message.find('>', i + kOpen.size());
            const size_t nextTag = message.find('<', i + 1);
            // An opening tag must end before the next "<" begins. Otherwise it is copied as text,
            // as is a closing tag while none is open.
            if (end != std::string_view::npos && (nextTag == std::string_view::npos || nextTag > end)) {
                // An unknown colour is pushed too, as nullopt, so that its closing tag removes its
                // own entry and not the outer colour.
                open.push_back(ParseColour(message.substr(i + kOpen.size(), end - i - kOpen.size())));
                if (terminal) out += ColourEscape(open.back());
                i = end + 1;
                continue;
            }
        } else if (!open.empty() && message.compare(i, kClose.size(), kClose) == 0) {
            open.pop_back();
            if (terminal) out += ColourEscape(open.empty() ? std::nullopt : open.back());
            i += kClose.size();
            continue;
        }
        out += message[i++];
    }
    // A tag left open must not tint what the console prints next.
    if (terminal && !open.empty()) out += "\x1b[39m";
    return out;
}

void CLogger::_OnLogCallbackHandler(const std::string& message, const std::string& stackTrace,
                                    engine::LogType type) {
    // Info and warnings from the log methods are already in the recorder; letting them pass would
    // record them twice.
    if (type != engine::LogType::Error && type != engine::LogType::Exception) return;
    std::string line;
    line.reserve(message.size() + stackTrace.size() + 1);
    line.append(message).append("\n").append(stackTrace);
    // Writes to the recorder directly: an error sent to the console here would call this hook
    // again.
    generalRecorder().LogError(line);
}

void CLogger::_OnUncaughtExceptionHandler(std::exception_ptr error) {
    // The pointer is null when terminate was called without an active exception.
    if (!error || !enableErrorLog) return;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // Nothing may escape from here, because a throw out of a terminate handler would call
        // terminate again.
        try {
            // typeid compares the exact type: a plain std::exception is recorded, while a derived
            // one such as std::runtime_error returns here.
            if (typeid(e) != typeid(std::exception)) return;
            std::string line(e.what());
            line.append("\n");
            generalRecorder().LogError(line);
        } catch (...) {
        }
    } catch (...) {
    }
}

}  // namespace Framework
