#pragma once
// Chinese numerals for numbers, and pinyin initials of Chinese texts (for search and sort keys).
// Pure functions of their input; safe on any thread.

#include <array>
#include <string>
#include <string_view>

namespace Framework {

class NumberConvertToChinese {
public:
    NumberConvertToChinese() = default;

    // Only the digits 0..9 are read; the unit names belong to the table for completeness.
    static constexpr std::array<std::string_view, 15> ChnNum = {
        "零", "一", "二", "三", "四", "五", "六", "七", "八", "九", "十", "百", "千", "万", "亿"};
    // Place names inside a group of four digits.
    static constexpr std::array<std::string_view, 4> Union = {"", "十", "百", "千"};

    static std::string ConvertTo(int num);
    // The float is first rounded to at most 7 significant digits.
    static std::string ConvertTo(float num);
    // An exact decimal number written as text: optional "-", digits, optionally "." and digits. Its
    // scale's zeros count as written ("2.50"). An integer part beyond 64 bits throws std::out_of_range,
    // any other malformed text std::invalid_argument.
    static std::string ConvertTo(std::string_view decimalText);

    static std::string GetThousandPart(int n);
    static std::string GetDotPart(std::string_view digits);
};

class PinyinConverter {
public:
    PinyinConverter() = delete;

    // Upper-case pinyin initials of the Chinese characters, with ASCII letters and digits kept in text
    // order and everything else dropped. Any failure is rethrown as an error "错误:" nesting the cause.
    static std::string HZToPYSimple(std::string_view chineseStr);
    // The initial of a two-byte GB2312 code, or 0 when the code has none (symbols, rare characters).
    static char HZToCode(int code);
};

} // namespace Framework
