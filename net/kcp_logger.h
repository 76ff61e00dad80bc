#pragma once
// Log lines of the KCP layer: a level of their own on top of the client logger, a time stamp, a tag and a
// colour per level. The level is fixed at Info, so Statistics and Verbose lines are never written; callers
// test IsLogEnabled before building a costly line.

#include <cstdint>
#include <span>
#include <string_view>

namespace Framework {

class KcpLogger {
public:
    KcpLogger() = delete;

    enum Level : int32_t { Disable = 0, Info = 1, Statistics = 2, Verbose = 3 };

    // The current level; nothing changes it.
    static constexpr int32_t ikcp_level = Info;

    static bool IsLogEnabled(int32_t level);
    // "[HH:mm:ss mmm][tag] content" through the client logger, coloured by level.
    static void Log(std::string_view tag, std::string_view content, int32_t level);
    // The content is every byte in decimal, each followed by one space.
    static void Log(std::string_view tag, std::span<const uint8_t> bytes, int32_t level);
    static void LogError(std::string_view content);
};

} // namespace Framework
