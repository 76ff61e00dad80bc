#pragma once
// One plain-text log file. Creating a recorder moves the previous run's file aside ("name-prev.log")
// and starts the file anew; every line is "[TAG：" date-time "]" text CR LF in UTF-8, flushed at once.
// File problems never throw: they lose the affected lines, never the previous run's: when its file
// cannot be moved aside, this run's lines are added after it.

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace Framework {

class FileLogRecorder {
public:
    // The file lives in the log folder of this platform (see LogFolder); with no folder set, in the
    // working directory.
    explicit FileLogRecorder(std::string fileName);
    // The file is folder + "/" + fileName + ".log".
    FileLogRecorder(std::string fileName, std::string folder);
    ~FileLogRecorder();
    FileLogRecorder(const FileLogRecorder&) = delete;
    FileLogRecorder& operator=(const FileLogRecorder&) = delete;

    // The engine's data folder + "/.." on the desktop platforms, the persistent data folder elsewhere.
    static std::string LogFolder();
    // path with its trailing ".log" replaced by "-prev.log" (only the file name's extension changes).
    static std::string PrevPathOf(const std::string& logPath);

    const std::string& LogFilePath() const { return _logFilePath; }
    const std::string& prevLogFilePath() const { return _prevLogFilePath; }
    const std::string& fileName() const { return _fileName; }

    bool supportMTR() const { return _supportMTR.load(std::memory_order_acquire); }
    void setSupportMTR(bool value) { _supportMTR.store(value, std::memory_order_release); }

    // A null message is written as "null".
    void Log(std::string_view msg);
    void Log(const char* msg);
    void LogWarn(std::string_view msg);
    void LogWarn(const char* msg);
    void LogError(std::string_view msg);
    void LogError(const char* msg);

    // The whole current file; empty when the file could not be opened.
    std::string GetContent();
    // The separator line and the whole previous-run copy; "NULL" when there is none.
    std::string GetPrevContent();

    // "Y-M-D h:m:s" of the local time, without zero padding.
    static std::string DateTimeNowFormat();
    static std::string DateTimeFormat(int year, int month, int day, int hour, int minute, int second);

    static constexpr std::string_view PREV_SEPARATOR =
        "==================================PREV===================================\r\n";

private:
    void Open(const std::string& folder);
    void WriteLine(std::string_view tag, std::string_view msg);
    static std::string ReadAll(std::fstream& stream);

    std::unique_ptr<std::fstream> _file;
    std::string _logFilePath;
    std::string _fileName;
    std::atomic<bool> _supportMTR{false};
    std::unique_ptr<std::fstream> _prevfile;
    std::string _prevLogFilePath;
    std::mutex _lock;
};

}  // namespace Framework
