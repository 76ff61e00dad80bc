/*
 * Converts 64-bit integers to base-36 text and back, with a character's position in keys as its
 * digit value. Both directions compute on an unsigned magnitude, handle the sign separately and
 * assemble their text in the shared sb.
 */
#include "core/math_util.h"

#include "core/clogger.h"

#include <algorithm>
#include <stdexcept>

namespace Framework {

std::string MathUtil::Convert10To36(int64_t value) {
    try {
        if (value == 0) return "0";
        // The magnitude in unsigned arithmetic, so that INT64_MIN has one.
        uint64_t magnitude = value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        sb.clear();
        // Digits come out lowest first, hence the reversal: 71 gives 'z' (35), then '1', and "z1"
        // becomes "1z". The sign is appended last so that it ends up in front.
        while (magnitude != 0) {
            sb += keys[magnitude % 36];
            magnitude /= 36;
        }
        if (value < 0) sb += '-';
        std::reverse(sb.begin(), sb.end());
        std::string result = sb;
        sb.clear();
        return result;
    } catch (const std::exception& e) {
        sb.clear();
        CLogger::LogError("Convert10To36 convert failed value=" + std::to_string(value) + " StackTrace: " + e.what());
        return "";
    }
}

std::string MathUtil::Convert36To10(const std::optional<std::string>& value) {
    try {
        if (!value) throw std::invalid_argument("the value is missing");
        const std::string& text = *value;
        if (text.empty()) throw std::invalid_argument("the value is empty");
        const size_t first = text[0] == '-' ? 1 : 0;
        // 36^k and the sum wrap at 64 bits instead of overflowing.
        uint64_t result = 0, power = 1;
        // Runs from the last digit to the first: "1z" adds 35 * 1, then 1 * 36, giving 71.
        for (size_t i = text.size(); i-- > first;) {
            const size_t n = keys.find(text[i]);
            // A foreign character gives "0" without a log entry, unlike a missing or empty text.
            if (n == std::string_view::npos) return "0";
            if (n != 0) result += static_cast<uint64_t>(n) * power;
            power *= 36;
        }
        if (first == 1) result = 0u - result;
        sb.clear();
        sb += std::to_string(static_cast<int64_t>(result));
        std::string out = sb;
        sb.clear();
        return out;
    } catch (const std::exception& e) {
        sb.clear();
        CLogger::LogError("Convert36To10 convert failed value=" + value.value_or("") + " StackTrace: " + e.what());
        return "";
    }
}

} // namespace Framework
