/*
 * Forwards calls to the engine's crash-report service, adding only the split of a script error
 * text into message and stack.
 */
#include "core/crash_report_bridge.h"

#include "engine/crash_report.h"

namespace Framework {

void CrashReportBridge::EnableExceptionHandler() { engine::CrashReport::EnableExceptionHandler(); }

void CrashReportBridge::SetUserId(std::string_view userId) { engine::CrashReport::SetUserId(userId); }

void CrashReportBridge::ReportLuaErrorInfo(std::string_view name, std::string_view message,
                                           std::string_view stackTrace, bool quitProgram) {
    engine::CrashReport::ReportException(name, message, stackTrace, quitProgram);
}

// Null stops here because building a std::string_view from a null pointer is undefined behaviour.
void CrashReportBridge::ReportLuaError(const char* luaStacktrace) {
    if (!luaStacktrace) return;
    ReportLuaError(std::string_view(luaStacktrace));
}

void CrashReportBridge::ReportLuaError(std::string_view text) {
    if (!text.data() || !engine::CrashReport::isInitialized()) return;
    std::string_view message;
    // Without a line break the message stays empty and the whole text is the stack. "a\nb" gives
    // "a" and "b"; "a\n" gives "a" and the whole text.
    std::string_view stack = text;
    size_t newline = text.find('\n');
    if (newline != std::string_view::npos && newline > 0) {
        message = text.substr(0, newline);
        if (newline + 1 < text.size()) stack = text.substr(newline + 1);
    }
    ReportLuaErrorInfo("LuaError", message, stack, false);
}

}  // namespace Framework
