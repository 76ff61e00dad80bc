/*
 * Checks the string, base 36 and packed-number helpers, mostly through tables of inputs and
 * expected results. Two ways of failing are told apart: strict calls throw, with the exception
 * type showing whether the text was malformed or out of range, while lenient ones log an error and
 * return a fallback. ErrorLog listens to the application's log signal, so it has to be created
 * just before the calls whose lines are counted. Color and its EnumInfo specialization give the
 * enum parser a type to work on.
 */
#include "core/complex_value.h"
#include "core/math_util.h"
#include "core/string_util.h"

#include "engine/application.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Framework;
using Value = StringUtil::Value;

namespace {

// Collects the error lines logged while it lives.
class ErrorLog {
public:
    ErrorLog() {
        // The signal can fire on whichever thread logs, so the handler and Lines() share the
        // mutex.
        id_ = engine::Application::logMessageReceivedThreaded().Connect(
            [this](const std::string& msg, const std::string&, engine::LogType type) {
                // Other log types are dropped so that the tests can count exact numbers of errors.
                if (type != engine::LogType::Error) return;
                std::lock_guard lock(mutex_);
                lines_.push_back(msg);
            });
    }
    // The handler holds this, so it must be disconnected before the members go away.
    ~ErrorLog() { engine::Application::logMessageReceivedThreaded().Disconnect(id_); }
    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    engine::ConnectionId id_ = 0;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

enum class Color { Red = 0, Green = 1, Blue = 2 };

} // namespace

// ParseEnum takes the name for its error text and the valid range from here. The specialization
// must come before the first use with Color, and IsDefined must grow with the enum.
template <>
struct Framework::EnumInfo<Color> {
    static constexpr std::string_view Name = "Color";
    static bool IsDefined(int v) { return v >= 0 && v <= 2; }
};

TEST(StringUtilTest, WidthsCountUtf16Units) {
    // Units up to U+0080 count one and higher ones two, which is why the two-byte texts for U+0080
    // and U+0081 differ. The emoji row is 1 + 2 + 2 = 5.
    const std::vector<std::pair<std::optional<std::string>, int>> lengths = {
        {"ab", 2}, {"中文", 4}, {"\xC2\x80", 1}, {"\xC2\x81", 2}, {"", 0}, {std::nullopt, 0},
        {"a\xF0\x9F\x98\x80", 5}, // an emoji is two units above 128
    };
    for (const auto& [s, n] : lengths) EXPECT_EQ(StringUtil::GetLength(s), n) << s.value_or("<nil>");

    struct Cut {
        std::string text;
        int len;
        std::string result;
    };
    // The character that crosses the limit is kept whole: in "a中" with limit 2, the letter gives
    // width 1 and the next character brings it to 3, yet both stay.
    const std::vector<Cut> cuts = {
        {"abcdef", 3, "abc"}, {"a中", 2, "a中"}, {"abc", 1, "abc"}, {"ab中cd", 3, "ab中"}, {"ab", 5, "ab"},
        {"中文字", 4, "中文"}, {"a\xF0\x9F\x98\x80" "b", 2, "a\xF0\x9F\x98\x80"}, // the pair stays whole
    };
    for (const Cut& c : cuts) EXPECT_EQ(StringHelper::SubByCharLen(c.text, c.len), c.result) << c.text << " " << c.len;
}

TEST(StringUtilTest, TextTests) {
    // Blank covers nil, empty text, ASCII white space and the Unicode spaces U+3000 and U+00A0.
    for (const std::optional<std::string>& s : {std::optional<std::string>{}, std::optional<std::string>{""},
                                                std::optional<std::string>{" \t\r\n"},
                                                std::optional<std::string>{"\xE3\x80\x80\xC2\xA0"}})
        EXPECT_TRUE(StringUtil::IsEmpty(s));
    EXPECT_FALSE(StringUtil::IsEmpty(" a "));

    // One character in the range is enough; the Latin letters around it do not matter.
    EXPECT_TRUE(StringUtil::IsChinese("abc中"));
    EXPECT_FALSE(StringUtil::IsChinese("abc\xE3\x80\x80")); // U+3000 is not in the range
    EXPECT_EQ(StringUtil::GetChineseCharNum("a中文b"), 2);
    EXPECT_EQ(StringUtil::GetChineseCharNum(std::nullopt), 0);

    EXPECT_EQ(StringUtil::removeNonBmpUnicode("a\xF0\x9F\x98\x80" "b"), "ab");
    // Nil stays nil instead of turning into empty text, and the capitalizing helper below does the
    // same.
    EXPECT_EQ(StringUtil::removeNonBmpUnicode(std::nullopt), std::nullopt);

    EXPECT_EQ(StringUtil::ChangeFirstLetterToUpper(""), "");
    EXPECT_EQ(StringUtil::ChangeFirstLetterToUpper(std::nullopt), std::nullopt);
    EXPECT_EQ(StringUtil::ChangeFirstLetterToUpper("abc"), "Abc");
    EXPECT_EQ(StringUtil::ChangeFirstLetterToUpper("\xC3\xA9t\xC3\xA9"), "\xC3\x89t\xC3\xA9"); // é -> É
    EXPECT_EQ(StringUtil::ChangeFirstLetterToUpper("中a"), "中a");

    // The first run of digits is taken without its sign, so "-12" yields 12 and -1 can stand for
    // no digits found.
    EXPECT_EQ(StringUtil::GetFirstInt("ab-12cd34"), 12);
    EXPECT_EQ(StringUtil::GetFirstInt("abc"), -1);
    EXPECT_EQ(StringUtil::GetFirstInt("x007"), 7);
    EXPECT_THROW(StringUtil::GetFirstInt("x99999999999"), std::out_of_range);

    EXPECT_EQ(StringUtil::ToStringSafe(Value{}), "");
    EXPECT_EQ(StringUtil::ToStringSafe(Value{true}), "True");
    EXPECT_EQ(StringUtil::ToStringSafe(Value{2.5}), "2.5");
    EXPECT_EQ(StringUtil::ToStringSafe("text"), "text");
    // 7000 packs a whole 7 with no decimal part, so it prints as a plain number.
    const ComplexValue cv(7000);
    EXPECT_EQ(StringUtil::ToStringSafe(&cv), "7");
    EXPECT_EQ(StringUtil::ToStringSafe(static_cast<const ComplexValue*>(nullptr)), "");
}

TEST(StringUtilTest, ParseRules) {
    // Blanks around a number are trimmed and wholly blank text gives the fallback, 0 by default; a
    // blank inside, as in "1 2", is an error.
    EXPECT_EQ(StringUtil::ParseInt(" -12 "), -12);
    EXPECT_EQ(StringUtil::ParseInt("+7"), 7);
    EXPECT_EQ(StringUtil::ParseInt(std::nullopt), 0);
    EXPECT_EQ(StringUtil::ParseInt("  ", 5), 5);
    // The minimum has no positive counterpart in int, so the sign has to be part of the range
    // check.
    EXPECT_EQ(StringUtil::ParseInt("-2147483648"), std::numeric_limits<int>::min());
    for (const char* bad : {"1.5", "abc", "1 2", "-", "0x10"})
        EXPECT_THROW(StringUtil::ParseInt(std::string(bad)), std::invalid_argument) << bad;
    // Well-formed text that does not fit raises out_of_range, unlike the malformed texts above.
    EXPECT_THROW(StringUtil::ParseInt("2147483648"), std::out_of_range);

    EXPECT_FLOAT_EQ(StringUtil::ParseFloat("1.5"), 1.5f);
    EXPECT_FLOAT_EQ(StringUtil::ParseFloat(" -2e3 "), -2000.0f);
    EXPECT_FLOAT_EQ(StringUtil::ParseFloat(".25"), 0.25f);
    EXPECT_FLOAT_EQ(StringUtil::ParseFloat("", 3.5f), 3.5f);
    // A comma is not a decimal point, an exponent needs digits, and a lone point has none.
    for (const char* bad : {"1,5", "abc", "1e", "."})
        EXPECT_THROW(StringUtil::ParseFloat(std::string(bad)), std::invalid_argument) << bad;

    EXPECT_EQ(StringUtil::ParseUint("4294967295"), 4294967295u);
    // A negative number is well formed but out of range, so it is not reported as malformed.
    EXPECT_THROW(StringUtil::ParseUint("-1"), std::out_of_range);
    EXPECT_EQ(StringUtil::ParseByte("255"), 255);
    EXPECT_EQ(StringUtil::ParseByte(" "), 0);
    EXPECT_THROW(StringUtil::ParseByte("256"), std::out_of_range);

    EXPECT_EQ(StringUtil::ParseEnum<Color>("1"), Color::Green);
    EXPECT_EQ(StringUtil::ParseEnum<Color>(" ", Color::Blue), Color::Blue);
    // Only numeric text of a defined value is accepted, so the name "Green" fails. Empty text
    // fails too, because no fallback is passed.
    for (const char* bad : {"7", "Green", ""}) {
        try {
            StringUtil::ParseEnum<Color>(std::string(bad));
            // Reached only when nothing was thrown; without it a silent return would pass.
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), std::string("unknown Color ") + bad);
        }
    }
}

TEST(StringUtilTest, SplitAndJoin) {
    EXPECT_EQ(StringUtil::SplitToStrings("a,,b"), (std::vector<std::string>{"a", "", "b"}));
    // The separator is matched as a whole, so the single colon stays in the second item.
    EXPECT_EQ(StringUtil::SplitToStrings("a::b:c", "::"), (std::vector<std::string>{"a", "b:c"}));
    // Empty text yields no items, not one empty item.
    EXPECT_TRUE(StringUtil::SplitToStrings("").empty());
    EXPECT_TRUE(StringUtil::SplitToStrings(std::nullopt).empty());
    EXPECT_EQ(StringUtil::SplitToInts(" 7 ,-2"), (std::vector<int>{7, -2}));
    EXPECT_TRUE(StringUtil::SplitToFloats(" ").empty());

    // Created after the calls above, so the indexes below count only the next three.
    ErrorLog log;
    EXPECT_EQ(StringUtil::SplitToInts(" "), std::vector<int>{0});
    // Conversion stops at the first bad item, but the result keeps its full length: the 3 after
    // "x" is never converted and stays 0.
    EXPECT_EQ(StringUtil::SplitToInts("1,x,3"), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(StringUtil::SplitToFloats("1.5;a;3", ";"), (std::vector<float>{1.5f, 0, 0}));
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].rfind("string \"1,x,3\" can't split to int[] with separator ','\n", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("\"x\""), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].rfind("string \"1.5;a;3\" can't split to float[] with separator ';'\n", 0), 0u) << lines[2];

    const std::vector<int> ints = {1, 2, 3};
    EXPECT_EQ(StringUtil::ConvertToString(std::span<const int>(ints), ";"), "1;2;3");
    EXPECT_EQ(StringUtil::ConvertToString(std::span<const int>()), "");
    // Floats are written with seven significant digits, so 16777216 becomes 1.677722E+07.
    const std::vector<float> floats = {1.5f, 2.0f, 0.1f, 16777216.0f, -0.00001f};
    const std::string floatText = StringUtil::ConvertToString(std::span<const float>(floats));
    EXPECT_EQ(floatText, "1.5,2,0.1,1.677722E+07,-1E-05");
    const std::vector<float> back = StringUtil::SplitToFloats(floatText);
    ASSERT_EQ(back.size(), floats.size());
    // 1.677722E+07 reads back as 16777220, two float steps from the original and within the four
    // that EXPECT_FLOAT_EQ allows.
    for (size_t i = 0; i < floats.size(); ++i) EXPECT_FLOAT_EQ(back[i], floats[i]);
    // These doubles pin where the exponent form starts: 1e14 and 0.0001 are written out, 1e15 and
    // 0.00001 are not. The nil in front leaves only its separator.
    const std::vector<Value> values = {Value{},     Value{false},  Value{int64_t{7}}, Value{2.5}, Value{1e15},
                                       Value{1e14}, Value{0.0001}, Value{0.00001},    Value{"x"}};
    EXPECT_EQ(StringUtil::ConvertToString(std::span<const Value>(values)),
              ",False,7,2.5,1E+15,100000000000000,0.0001,1E-05,x");
}

TEST(StringUtilTest, FormatStringNumbersItsItems) {
    struct Case {
        std::string text;
        std::vector<Value> args;
        std::string result;
    };
    // Each item gets its position written in front of its own text, so an explicit number works
    // only in the first item, where the added 0 changes nothing. A positive width pads on the left
    // and a negative one on the right, counting characters, so three Chinese characters fill a
    // width of 3. 1.005 prints as 1.00 because the stored double lies just below it, while 0.25 is
    // an exact half and rounds up.
    const std::vector<Case> cases = {
        {"a{}b{}", {Value{7.0}, Value{8.0}}, "a7b8"},
        {"{1}", {Value{"zero"}, Value{"one"}}, "one"},           // becomes {01}
        {"[{,5}|{,-5}]", {Value{"ab"}, Value{"cd"}}, "[   ab|cd   ]"},
        {"[{,3}]", {Value{"中文字"}}, "[中文字]"},
        {"{:D3}/{:X}/{:x4}", {Value{5.0}, Value{int64_t{255}}, Value{int64_t{255}}}, "005/FF/00ff"},
        {"{:F2}|{:F1}|{:F0}", {Value{1.005}, Value{0.25}, Value{-2.5}}, "1.00|0.3|-3"}, // exact value, halves away
        {"{:N0}|{:N2}", {Value{int64_t{1234567}}, Value{-1234.5}}, "1,234,567|-1,234.50"},
        {"{}|{}|{}", {Value{true}, Value{}, Value{0.1}}, "True||0.1"},
        {"a}}b", {}, "a}b"},
        {"{:D2}", {Value{"text ignores formats"}}, "text ignores formats"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringUtil::FormatString(c.text, c.args), c.result) << c.text;

    const std::vector<Value> one = {Value{1.0}};
    for (const char* bad : {"a{{b", "}", "{", "{:Q}", "{,1000000}", "{x}", "{,}"})
        EXPECT_THROW(StringUtil::FormatString(bad, one), std::invalid_argument) << bad;
    // D needs a whole number: the 5.0 in the table passes although it is a double, 1.5 does not.
    EXPECT_THROW(StringUtil::FormatString("{:D}", std::vector<Value>{Value{1.5}}), std::invalid_argument);
    // Past the end: no argument, and a repeated {0} that becomes {10}.
    EXPECT_THROW(StringUtil::FormatString("{}", {}), std::out_of_range);
    EXPECT_THROW(StringUtil::FormatString("{0}{0}", one), std::out_of_range);
}

TEST(StringUtilTest, GenerateStringDrawsDigitsAndCapitals) {
    EXPECT_EQ(StringUtil::GenerateString(0), "");
    EXPECT_EQ(StringUtil::GenerateString(-3), "");
    const std::string code = StringUtil::GenerateString(6);
    ASSERT_EQ(code.size(), 6u);
    // The text is random, so only its length and alphabet can be checked.
    for (char c : code) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) << code;
}

TEST(StringUtilTest, SerializeRoundTripsAndRefusesOtherTypes) {
    using Table = std::map<std::string, std::vector<int>>;
    // The empty key and empty list exercise zero lengths, and -2 a negative element.
    const Table table = {{"a", {1, -2}}, {"", {}}};
    const std::optional<std::string> text = StringUtil::Serialize(&table);
    ASSERT_TRUE(text);
    EXPECT_EQ(StringUtil::Desrialize<Table>(text), table);
    EXPECT_EQ(StringUtil::Serialize(static_cast<const int*>(nullptr)), std::nullopt);
    EXPECT_EQ(StringUtil::Desrialize<int>(""), std::nullopt);

    ErrorLog log;
    // The text remembers what was serialized, so reading a map as a string is refused. By default
    // that logs and returns nil; passing false makes the same failure throw.
    EXPECT_EQ(StringUtil::Desrialize<std::string>(text), std::nullopt);
    EXPECT_EQ(StringUtil::Desrialize<int>("not base64!"), std::nullopt);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Deserialize fail, reason: ", 0), 0u) << lines[0];
    EXPECT_THROW(StringUtil::Desrialize<std::string>(text, false), std::invalid_argument);
    // Truncated payload.
    const int64_t big = 1234567890123;
    std::string truncated = *StringUtil::Serialize(&big);
    // Four characters are one base64 group, so the shortened text still has whole groups and lacks
    // only payload bytes.
    truncated.resize(truncated.size() - 4);
    EXPECT_THROW(StringUtil::Desrialize<int64_t>(truncated, false), std::invalid_argument);
}

TEST(MathUtilTest, Base36BothWays) {
    // Digits above 9 are lowercase letters: -71 is -(1 * 36 + 35), hence "-1z". The minimum has a
    // magnitude one above the maximum, so it cannot simply be negated in int64_t.
    const std::vector<std::pair<int64_t, std::string>> to36 = {
        {0, "0"}, {35, "z"}, {36, "10"}, {-71, "-1z"},
        {std::numeric_limits<int64_t>::max(), "1y2p0ij32e8e7"},
        {std::numeric_limits<int64_t>::min(), "-1y2p0ij32e8e8"},
    };
    for (const auto& [v, text] : to36) {
        EXPECT_EQ(MathUtil::Convert10To36(v), text) << v;
        EXPECT_EQ(MathUtil::Convert36To10(text), std::to_string(v)) << text;
    }
    // Uppercase letters, a lone sign and a sign after the digits all give "0" without an
    // exception, while leading zeros are harmless.
    const std::vector<std::pair<std::string, std::string>> to10 = {
        {"1Z", "0"}, {"-", "0"}, {"1-", "0"}, {"0010", "36"},
        {"1y2p0ij32e8e8", "-9223372036854775808"}, // one past the maximum wraps
    };
    for (const auto& [text, v] : to10) EXPECT_EQ(MathUtil::Convert36To10(text), v) << text;

    ErrorLog log;
    EXPECT_EQ(MathUtil::Convert36To10(""), "");
    EXPECT_EQ(MathUtil::Convert36To10(std::nullopt), "");
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Convert36To10 convert failed value= StackTrace: ", 0), 0u) << lines[0];
}

TEST(ComplexValueTest, PacksIntegersAndPercentages) {
    // 5050 splits into 5050 / 1000 = 5 and the remainder 50 / 100 = 0.5. With a decimal part
    // present, the text shows only that part, as a percentage.
    const ComplexValue v(5050);
    EXPECT_EQ(v.IntegerValue(), 5);
    EXPECT_FLOAT_EQ(v.DecimalValue(), 0.5f);
    EXPECT_TRUE(v.IsPercentage());
    EXPECT_EQ(v.ToString(), "50%");
    EXPECT_EQ(ComplexValue(7000).ToString(), "7");
    EXPECT_FALSE(ComplexValue(7000).IsPercentage());

    // Packing must restore the exact int although the decimal part is a float. 2147482999 keeps a
    // remainder of 999, stored as 9.99, which must not carry into the integer part.
    for (int n : {0, 1, -1, 999, 1000, 5050, -5050, 123456789, 2147483647, -2147483647 - 1, 2147482999})
        EXPECT_EQ(ComplexValue(n).ToInt(), n) << n;

    // 950 holds 0 and 9.5. Doubling gives 19, and 19 * 100 = 1900 would spill over the 1000 that
    // starts the integer part.
    try {
        (ComplexValue(950) * 2.0f).ToInt();
        FAIL() << "expected the overflow error";
    } catch (const std::overflow_error& e) {
        EXPECT_STREQ(e.what(), "the percent=19 convert to int will cause overflow !!!");
    }

    // Sums keep the larger divisors; equality ignores divisors.
    const ComplexValue sum = ComplexValue(2030) + ComplexValue(1, 10, 10);
    // 2030 is 2 and 0.3; 1 with divisors 10 and 10 is 0 and 0.1. The parts add separately to 2 and
    // 0.4.
    EXPECT_EQ(sum.integerValue, 2);
    EXPECT_FLOAT_EQ(sum.decimalValue, 0.4f);
    EXPECT_EQ(sum.integerDivisor, 1000);
    EXPECT_EQ(sum.decimalDivisor, 100);
    EXPECT_EQ(ComplexValue(2000), ComplexValue(2, 1, 1));
    EXPECT_EQ((-ComplexValue(5050)).ToInt(), -5050);
    EXPECT_EQ((ComplexValue(9000) / 2.0f).ToInt(), 4000); // 4.5 truncates to 4
    EXPECT_EQ((2.0f * ComplexValue(3000)).ToInt(), 6000);

    EXPECT_THROW(ComplexValue(1, 0, 100), std::invalid_argument);
    EXPECT_THROW(ComplexValue(5000) / 0.0f, std::overflow_error);
    // A default value has no usable divisors, so converting it throws until Reset supplies them.
    ComplexValue zero;
    EXPECT_THROW(zero.ToInt(), std::domain_error);
    zero.Reset(1250);
    EXPECT_EQ(zero.integerDivisor, 1000);
    EXPECT_EQ(zero.ToInt(), 1250);
}
