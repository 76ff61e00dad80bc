#pragma once
// The thin bridge to the crash-report service.

#include <string>
#include <string_view>

namespace Framework {

class CrashReportBridge {
public:
    CrashReportBridge() = delete;

    static void EnableExceptionHandler();
    static void SetUserId(std::string_view userId);
    static void ReportLuaErrorInfo(std::string_view name, std::string_view message, std::string_view stackTrace,
                                   bool quitProgram);
    // Reports a script error text as "LuaError": its first line is the message and the rest the stack
    // (the whole text when nothing follows the first line, or when the text starts with a line break).
    // Nothing happens for a null text or before the service is initialised; the client keeps running.
    static void ReportLuaError(const char* luaStacktrace);
    static void ReportLuaError(std::string_view luaStacktrace);
};

}  // namespace Framework
