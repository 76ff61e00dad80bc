#pragma once
// Base-36 texts of 64-bit integers (short ids in links and codes), lower-case digits.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Framework {

class MathUtil {
public:
    MathUtil() = delete;

    static constexpr std::string_view keys = "0123456789abcdefghijklmnopqrstuvwxyz";

    // Failures are logged and give "".
    static std::string Convert10To36(int64_t value);
    // Upper-case letters are not digits: a text holding one converts to "0". Values beyond 64 bits wrap.
    static std::string Convert36To10(const std::optional<std::string>& value);

private:
    // One builder reused by both conversions (main thread only), left empty after each call.
    static inline std::string sb;
};

} // namespace Framework
