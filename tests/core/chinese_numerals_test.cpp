/*
 * Checks the wording of numbers in Chinese and the reduction of Chinese text to pinyin initials,
 * using tables of inputs and expected results. ConvertTo is called with int, decimal text and
 * float, and the explicit string_view selects the text overload. Each table row streams its input,
 * so a failure names the row.
 */
#include "core/chinese_numerals.h"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Framework;

TEST(NumberConvertToChineseTest, IntegersInGroupsOfFourDigits) {
    // 100010000 splits into 1, 0001 and 0000: the empty last group is silent and the short middle
    // one gains a 零, giving 一亿零一万. A leading ten drops its 一 only without a sign, so 15 is 十五 but
    // -15 is 负一十五.
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "零"}, {10, "十"}, {15, "十五"}, {19, "十九"}, {20, "二十"}, {110, "一百一十"}, {105, "一百零五"},
        {1010, "一千零一十"}, {1001, "一千零一"}, {2000, "二千"}, {10000, "一万"}, {10001, "一万零一"},
        {11000, "一万一千"}, {100000, "十万"}, {100000000, "一亿"}, {100010000, "一亿零一万"},
        {120000000, "一亿二千万"}, {100002000, "一亿二千"}, {-10, "负一十"}, {-15, "负一十五"},
        {2147483647, "二十一亿四千七百四十八万三千六百四十七"},
        {-2147483648, "负二十一亿四千七百四十八万三千六百四十八"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(NumberConvertToChinese::ConvertTo(n), text) << n;
}

TEST(NumberConvertToChineseTest, DecimalsAndLargeNumbers) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2.50", "二点五"}, {"0.5", "零点五"}, {"7.00", "七"}, {"-3.5", "负三点五"}, {"-0.0", "零"},
        {"0.05", "零点零五"}, {"10.10", "十点一"},
        {"100000000000", "一千亿"},
        {"1000000000000", "一万亿"},
        {"9223372036854775807", "九百二十二亿三千三百七十二万零三百六十八亿五千四百七十七万五千八百零七"},
        {"10000000000000000", "一亿亿"},
    };
    // Trailing zeros are not read, so 2.50 ends at 五 and 7.00 loses its point as well.
    for (const auto& [d, text] : cases) EXPECT_EQ(NumberConvertToChinese::ConvertTo(std::string_view(d)), text) << d;

    EXPECT_EQ(NumberConvertToChinese::ConvertTo(-3.5f), "负三点五");
    EXPECT_EQ(NumberConvertToChinese::ConvertTo(0.1f), "零点一");         // seven significant digits
    EXPECT_EQ(NumberConvertToChinese::ConvertTo(2.0f), "二");
    // The nearest float is 16777216, which seven significant digits round to 16777220.
    EXPECT_EQ(NumberConvertToChinese::ConvertTo(16777217.0f), "一千六百七十七万七千二百二十"); // 16777220

    // Well-formed text one above the largest signed 64-bit value is out of range, while malformed
    // text is an invalid argument.
    EXPECT_THROW(NumberConvertToChinese::ConvertTo(std::string_view("9223372036854775808")), std::out_of_range);
    for (const char* bad : {"", "-", "1.", "1.x", "a1", "1e5", "1.2.3"})
        EXPECT_THROW(NumberConvertToChinese::ConvertTo(std::string_view(bad)), std::invalid_argument) << bad;
}

TEST(PinyinConverterTest, InitialsThroughTheGb2312Encoder) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"中国", "ZG"}, {"北京", "BJ"}, {"张三a1", "ZSA1"}, {"你好，世界", "NHSJ"}, {"", ""},
        {"阿", "A"},     // first code of the A range
        {"座", "Z"},     // last level-one character
        {"亍", ""},      // level-two character: beyond the table
        {"x-y_z 9", "XYZ9"},
        {"\xF0\x9F\x98\x80王", "W"}, // not encodable: dropped, the rest still read
    };
    for (const auto& [text, initials] : cases) EXPECT_EQ(PinyinConverter::HZToPYSimple(text), initials) << text;

    // The code is the two GB2312 bytes as one number, high byte first.
    EXPECT_EQ(PinyinConverter::HZToCode(0xB0A1), 'A');
    EXPECT_EQ(PinyinConverter::HZToCode(0xBBF7), 'J'); // I has an empty range
    EXPECT_EQ(PinyinConverter::HZToCode(0xCDDA), 'W'); // so have U and V
    EXPECT_EQ(PinyinConverter::HZToCode(0xD7F9), 'Z');
    EXPECT_EQ(PinyinConverter::HZToCode(0xD7FA), 0);
    EXPECT_EQ(PinyinConverter::HZToCode(0xB0A0), 0);
}
