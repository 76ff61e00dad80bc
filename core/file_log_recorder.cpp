/*
 * Writes log lines to a file that is opened once per recorder and can be read back through the
 * same stream. The constructors call Open, which first puts an existing log aside and then
 * truncates it, or appends to it if that failed. The Log methods turn null into text and pass
 * through WriteLine, which stamps and flushes each line. When supportMTR is on, writing and
 * reading take the same lock, since both move the position of the shared stream; when it is off,
 * callers must keep to one thread at a time.
 */
#include "core/file_log_recorder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "engine/application.h"

namespace Framework {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kNull = "null";
std::string_view OrNull(const char* s) { return s ? std::string_view(s) : kNull; }
// A default-constructed view has a null data pointer and becomes "null", while an empty string
// literal has a valid pointer and stays empty.
std::string_view OrNull(std::string_view s) { return s.data() ? s : kNull; }

// Puts the last run's log at prevPath without ever losing it: a copy through a temporary of its own,
// renamed over the older copy, so a failed copy (a full disk) leaves the older copy as it was; failing
// that, a rename of the log itself, which needs no space. False when the log is still the only copy.
bool MoveLastRunAside(const std::string& logPath, const std::string& prevPath) {
    std::string temp = prevPath + ".XXXXXX";
    // Replaces the X characters in temp with a unique suffix and creates the file. The temporary
    // sits beside prevPath, so the later rename stays within one folder. The descriptor is closed
    // at once because the copy works by path.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        std::error_code ec;
        // Overwriting is required, as mkostemp has already created the target.
        fs::copy_file(logPath, temp, fs::copy_options::overwrite_existing, ec);
        if (!ec) fs::rename(temp, prevPath, ec);
        if (!ec) return true;
        std::error_code ignored;
        fs::remove(temp, ignored);
    }
    std::error_code ec;
    fs::rename(logPath, prevPath, ec);
    return !ec;
}
}  // namespace

FileLogRecorder::FileLogRecorder(std::string fileName) : _fileName(std::move(fileName)) { Open(LogFolder()); }

FileLogRecorder::FileLogRecorder(std::string fileName, std::string folder) : _fileName(std::move(fileName)) {
    Open(folder);
}

FileLogRecorder::~FileLogRecorder() = default;

std::string FileLogRecorder::LogFolder() {
    const std::string& platform = engine::Application::platformName();
    if (platform == "Win32" || platform == "Mac") return engine::Application::dataPath() + "/..";
    return engine::Application::persistentDataPath();
}

// "logs/game.log" gives "logs/game-prev.log", and a path without the extension just gets the
// suffix. The size test comes first because the subtraction would wrap around for a path shorter
// than four characters.
std::string FileLogRecorder::PrevPathOf(const std::string& logPath) {
    constexpr std::string_view ext = ".log";
    if (logPath.size() >= ext.size() && logPath.compare(logPath.size() - ext.size(), ext.size(), ext) == 0)
        return logPath.substr(0, logPath.size() - ext.size()) + "-prev.log";
    return logPath + "-prev.log";
}

void FileLogRecorder::Open(const std::string& folder) {
    // With an empty folder the slash is left out; otherwise the path would point to the root
    // directory.
    _logFilePath = folder.empty() ? _fileName + ".log" : folder + "/" + _fileName + ".log";
    _prevLogFilePath.clear();
    std::error_code ec;
    bool keepLastRun = false;
    if (fs::exists(_logFilePath, ec)) {
        _prevLogFilePath = PrevPathOf(_logFilePath);
        // When the last run's lines could not be put aside, this run's lines follow them in the same file.
        keepLastRun = !MoveLastRunAside(_logFilePath, _prevLogFilePath);
    }
    // Either trunc or app is needed for the file to be created when it is absent, as after the
    // fallback rename; in and out alone require an existing file. Binary mode keeps CR LF as
    // written.
    auto file = std::make_unique<std::fstream>(
        _logFilePath, std::ios::in | std::ios::out | std::ios::binary | (keepLastRun ? std::ios::app : std::ios::trunc));
    // On failure _file stays null, which makes WriteLine and GetContent return early.
    if (file->is_open()) _file = std::move(file);
}

std::string FileLogRecorder::DateTimeNowFormat() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    // Fills a local buffer, unlike localtime, whose shared result another thread could overwrite.
    // Years count from 1900 and months from 0, hence the corrections below.
    localtime_r(&now, &tm);
    return DateTimeFormat(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Numbers are not padded: 2000, 1, 2, 3, 4, 5 gives "2000-1-2 3:4:5", so these stamps do not sort
// as text.
std::string FileLogRecorder::DateTimeFormat(int year, int month, int day, int hour, int minute, int second) {
    std::string out;
    out.append(std::to_string(year)).append("-").append(std::to_string(month)).append("-");
    out.append(std::to_string(day)).append(" ").append(std::to_string(hour)).append(":");
    out.append(std::to_string(minute)).append(":").append(std::to_string(second));
    return out;
}

void FileLogRecorder::WriteLine(std::string_view tag, std::string_view msg) {
    if (!_file) return;
    std::string line;
    std::string when = DateTimeNowFormat();
    // The 3 covers "]", CR and LF.
    line.reserve(tag.size() + when.size() + msg.size() + 3);
    line.append(tag).append(when).append("]").append(msg).append("\r\n");
    auto write = [&] {
        try {
            // An earlier failed write leaves error flags set that would make the stream refuse
            // later lines; clearing them gives each line a fresh attempt.
            _file->clear();
            _file->write(line.data(), static_cast<std::streamsize>(line.size()));
            _file->flush();
        } catch (...) {
        }
    };
    // The line is already built here, so the lock covers only the file access.
    if (supportMTR()) {
        std::lock_guard<std::mutex> guard(_lock);
        write();
    } else {
        write();
    }
}

// The three escaped bytes are the full-width colon in UTF-8; WriteLine adds the closing bracket
// after the time.
void FileLogRecorder::Log(std::string_view msg) { WriteLine("[INFO\xEF\xBC\x9A", OrNull(msg)); }
void FileLogRecorder::Log(const char* msg) { Log(OrNull(msg)); }
void FileLogRecorder::LogWarn(std::string_view msg) { WriteLine("[WARN\xEF\xBC\x9A", OrNull(msg)); }
void FileLogRecorder::LogWarn(const char* msg) { LogWarn(OrNull(msg)); }
void FileLogRecorder::LogError(std::string_view msg) { WriteLine("[ERROR\xEF\xBC\x9A", OrNull(msg)); }
void FileLogRecorder::LogError(const char* msg) { LogError(OrNull(msg)); }

// Callers hold the lock when supportMTR is on. An exception on the way is swallowed and yields
// whatever was read so far, possibly nothing.
std::string FileLogRecorder::ReadAll(std::fstream& stream) {
    std::string text;
    try {
        stream.clear();
        stream.seekg(0, std::ios::beg);
        std::ostringstream out;
        out << stream.rdbuf();
        text = out.str();
        stream.clear();
        // A file stream has one position for reading and writing and needs a seek when switching
        // between them. Returning to the end makes the next log line follow the existing ones.
        stream.seekg(0, std::ios::end);
        stream.seekp(0, std::ios::end);
    } catch (...) {
        stream.clear();
    }
    return text;
}

std::string FileLogRecorder::GetContent() {
    if (!_file) return {};
    if (supportMTR()) {
        std::lock_guard<std::mutex> guard(_lock);
        return ReadAll(*_file);
    }
    return ReadAll(*_file);
}

std::string FileLogRecorder::GetPrevContent() {
    std::error_code ec;
    if (_prevLogFilePath.empty() || !fs::exists(_prevLogFilePath, ec)) return "NULL";
    // Opens the previous file on first use and keeps it for later calls. It runs under the lock
    // because it may set _prevfile.
    auto read = [&]() -> std::string {
        if (!_prevfile) {
            auto file = std::make_unique<std::fstream>(_prevLogFilePath, std::ios::in | std::ios::binary);
            if (!file->is_open()) return "NULL";
            _prevfile = std::move(file);
        }
        return std::string(PREV_SEPARATOR) + ReadAll(*_prevfile);
    };
    if (supportMTR()) {
        std::lock_guard<std::mutex> guard(_lock);
        return read();
    }
    return read();
}

}  // namespace Framework
