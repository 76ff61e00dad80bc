/*
 * Keeps one process-wide crash record, and each public call takes its mutex before touching it.
 * Enabling the handler, setting the user id and reporting also append text to a log file while
 * still holding the lock, so entries from different threads do not interleave. The mutex is not
 * recursive, so nothing run under it, Append included, may call back into a public method here.
 */
#include "engine/crash_report.h"

#include "engine/application.h"

#include <filesystem>
#include <fstream>
#include <mutex>

namespace engine {

namespace {
struct CrashState {
    std::mutex mutex;
    bool initialized = false;
    bool handlerEnabled = false;
    std::string userId;
    std::vector<CrashReportEntry> reports;
};

CrashState& State() {
    static CrashState* state = new CrashState;  // usable from any thread until the very end
    return *state;
}

// One record per line group: a header line, then the message and stack lines indented.
void Append(const std::string& line) {
    // With no data folder the text is dropped, and only the in-memory record keeps the event.
    const std::string& folder = Application::persistentDataPath();
    if (folder.empty()) return;
    std::error_code ec;
    // The error code keeps a failed creation from throwing; the stream below then fails to open
    // and the write does nothing.
    std::filesystem::create_directories(folder, ec);
    std::ofstream out(std::filesystem::path(folder) / "crash_reports.log", std::ios::binary | std::ios::app);
    out << line;
}

// Starts every line with two spaces, so report text stays distinct from header lines: "a\nb"
// becomes "  a\n  b", and empty text becomes two spaces.
std::string Indented(std::string_view text) {
    std::string out = "  ";
    for (char ch : text) {
        out += ch;
        if (ch == '\n') out += "  ";
    }
    return out;
}
}  // namespace

void CrashReport::Initialize() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.initialized = true;
}

bool CrashReport::isInitialized() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    return s.initialized;
}

void CrashReport::EnableExceptionHandler() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.handlerEnabled = true;
    Append("exception handler enabled\n");
}

bool CrashReport::exceptionHandlerEnabled() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    return s.handlerEnabled;
}

void CrashReport::SetUserId(std::string_view userId) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.userId = std::string(userId);
    Append("user id " + s.userId + "\n");
}

std::string CrashReport::userId() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    return s.userId;
}

void CrashReport::ReportException(std::string_view name, std::string_view message, std::string_view stackTrace,
                                  bool quitProgram) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.reports.push_back({std::string(name), std::string(message), std::string(stackTrace), quitProgram});
    Append("report " + std::string(name) + (quitProgram ? " (quit)" : "") + "\n" + Indented(message) + "\n" +
           Indented(stackTrace) + "\n");
}

// Returns a copy made under the lock, so the caller can walk it while other threads report.
std::vector<CrashReportEntry> CrashReport::reports() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    return s.reports;
}

// Clears memory only; lines already in the log file stay.
void CrashReport::Reset() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.initialized = false;
    s.handlerEnabled = false;
    s.userId.clear();
    s.reports.clear();
}

}  // namespace engine
