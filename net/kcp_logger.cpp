/*
 * Builds one coloured text line per call and passes it to the client logger. Both Log overloads
 * first ask IsLogEnabled; the byte overload turns its bytes into text and hands that to the text
 * overload, which adds the stamp and tag. LogError goes straight to the client logger, past the
 * level test.
 */
#include "net/kcp_logger.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "core/clogger.h"

namespace Framework {

namespace {

std::string_view ColorOf(int32_t level) {
    switch (level) {
    case KcpLogger::Info: return "#FFC0CB";
    case KcpLogger::Statistics: return "#74ABE0";
    case KcpLogger::Verbose: return "#F3DBA9";
    default: return {};
    }
}

std::string TimeStamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Taken from the same clock reading as the seconds, so both parts of the stamp agree; the
    // remainder keeps it within 0 to 999.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d %03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    return text;
}

} // namespace

bool KcpLogger::IsLogEnabled(int32_t level) {
    return ikcp_level > Disable && CLogger::enableLog.load() && level <= ikcp_level;
}

void KcpLogger::Log(std::string_view tag, std::string_view content, int32_t level) {
    if (!IsLogEnabled(level)) return;
    std::string line = "[" + TimeStamp() + "][";
    line.append(tag);
    line += "] ";
    line.append(content);
    CLogger::Log(std::string_view(line), ColorOf(level));
}

void KcpLogger::Log(std::string_view tag, std::span<const uint8_t> bytes, int32_t level) {
    if (!IsLogEnabled(level)) return;
    std::string content;
    // A byte needs at most three digits and a space, so 1 and 255 become "1 255 ".
    content.reserve(bytes.size() * 4);
    for (uint8_t b : bytes) {
        content += std::to_string(b);
        content += ' ';
    }
    Log(tag, std::string_view(content), level);
}

void KcpLogger::LogError(std::string_view content) { CLogger::LogError(content); }

} // namespace Framework
