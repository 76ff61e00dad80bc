// Stand-in for the platform's crash-report service. It records what the client hands it, in memory
// (for tests) and appended to "<persistentDataPath>/crash_reports.log".
//
//   engine::CrashReport::Initialize();
//   engine::CrashReport::EnableExceptionHandler();
//   engine::CrashReport::ReportException("LuaError", message, stack, false);
//
// Everything is recorded whether or not Initialize() has run; isInitialized() tells callers that must
// not report before the service is up. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct CrashReportEntry {
    std::string name;
    std::string message;
    std::string stackTrace;
    bool quitProgram = false;
};

class CrashReport {
public:
    static void Initialize();
    static bool isInitialized();

    static void EnableExceptionHandler();
    static bool exceptionHandlerEnabled();
    static void SetUserId(std::string_view userId);
    static std::string userId();
    static void ReportException(std::string_view name, std::string_view message, std::string_view stackTrace,
                                bool quitProgram);
    static std::vector<CrashReportEntry> reports();

    // Back to the uninitialised state with nothing recorded.
    static void Reset();
};

}  // namespace engine
