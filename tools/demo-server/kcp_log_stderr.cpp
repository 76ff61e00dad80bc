// The KCP log lines of the stand-alone demo server: Info lines and errors to stderr, nothing else (the
// server has no client logger).
#include <cstdio>
#include <string>

#include "net/kcp_logger.h"

namespace Framework {

bool KcpLogger::IsLogEnabled(int32_t level) { return level > Disable && level <= ikcp_level; }

void KcpLogger::Log(std::string_view tag, std::string_view content, int32_t level) {
    if (!IsLogEnabled(level)) return;
    std::fprintf(stderr, "[%.*s] %.*s\n", int(tag.size()), tag.data(), int(content.size()), content.data());
}

void KcpLogger::Log(std::string_view tag, std::span<const uint8_t> bytes, int32_t level) {
    if (!IsLogEnabled(level)) return;
    std::string content;
    for (uint8_t b : bytes) content += std::to_string(b) + ' ';
    Log(tag, content, level);
}

void KcpLogger::LogError(std::string_view content) {
    std::fprintf(stderr, "%.*s\n", int(content.size()), content.data());
}

}  // namespace Framework
