/*
 * Turns decimal numbers into Chinese numerals and Chinese text into pinyin initials. The int and
 * float forms of ConvertTo first become decimal text, so parsing and reading happen in one place:
 * the text form reads the integer part in groups of four digits, joins them from the lowest up
 * with 万 and 亿, and appends the fraction. Initials come from encoding the text to code page 936
 * and finding the letter whose code range holds each two-byte code. Nothing is kept between calls.
 */
#include "core/chinese_numerals.h"

#include "core/text_units.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iconv.h>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace Framework {

namespace {

// The search resumes after the inserted text, so a replacement is not scanned again. With an empty
// from the loop would not end.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
    for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
        s.replace(pos, from.size(), to);
}

// Empty counts as no number, which is how ConvertTo rejects ".5", "5." and "-".
bool IsDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A float rounded to 7 significant digits, written out in plain decimal without trailing zeros.
std::string FloatToDecimalText(float f) {
    if (!std::isfinite(f)) throw std::invalid_argument("a non-finite float has no Chinese numeral");
    if (f == 0.0f) return "0";
    char buf[32];
    // Precision 6 gives seven digits in all: 1234.5f becomes 1.234500e+03. to_chars writes no
    // terminator, so the text ends at res.ptr.
    const auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific, 6);
    std::string sci(buf, res.ptr);
    const size_t e = sci.find('e');
    const int exp = std::stoi(sci.substr(e + 1));
    std::string mant = sci.substr(0, e);
    const bool neg = mant[0] == '-';
    if (neg) mant.erase(0, 1);
    std::string digits;
    for (char c : mant)
        if (c != '.') digits += c; // 7 digits d.dddddd
    // The decimal point sits after digit (exp + 1).
    std::string intPart, fracPart;
    // 0.05f has exponent -2, so point is -1 and one zero goes before the digits: 0.05. 12345678f
    // rounds to 1.234568e+07, so point is 8 and one zero pads the seven digits: 12345680. 1234.5f
    // has point 4 and splits into 1234 and 500, trimmed to 5.
    const int point = exp + 1;
    if (point <= 0) {
        intPart = "0";
        fracPart = std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (point >= static_cast<int>(digits.size())) {
        intPart = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
    } else {
        intPart = digits.substr(0, static_cast<size_t>(point));
        fracPart = digits.substr(static_cast<size_t>(point));
    }
    while (!fracPart.empty() && fracPart.back() == '0') fracPart.pop_back();
    std::string text = neg ? "-" : "";
    text += intPart;
    if (!fracPart.empty()) text += "." + fracPart;
    return text;
}

// Lower bounds of the two-byte GB2312 codes per initial letter A..Z, then the end of the last range.
// Letters I, U and V start where the next letter starts: no character has them as its initial.
constexpr std::array<int, 27> kInitialBounds = {
    45217, 45253, 45761, 46318, 46826, 47010, 47297, 47614, 48119, 48119, 49062, 49324, 49896, 50371,
    50614, 50622, 50906, 51387, 51446, 52218, 52698, 52698, 52698, 52980, 53689, 54481, 55290};

// Unicode letter or number categories for U+0080..U+00FF (a lone trailing byte read as a character).
bool IsLatin1LetterOrNumber(unsigned char b) {
    if (b < 0x80) return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    return b == 0xAA || b == 0xB5 || b == 0xBA || (b >= 0xC0 && b != 0xD7 && b != 0xF7) || b == 0xB2 ||
           b == 0xB3 || b == 0xB9 || (b >= 0xBC && b <= 0xBE);
}

// The platform's code page 936 encoder. A character it cannot encode becomes "?", as a replacement
// fallback would write it, so the rest of the text still gets its initials.
std::string EncodeCp936(std::string_view utf8) {
    iconv_t cd = iconv_open("CP936", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::system_error(errno, std::generic_category(), "iconv_open(CP936)");
    std::string out;
    std::string in(utf8);
    char* inp = in.data();
    size_t inLeft = in.size();
    char buf[256];
    // Each round starts with a fresh buffer, and iconv moves inp and inLeft past what it consumed,
    // so a full buffer (E2BIG) just means another round.
    while (inLeft > 0) {
        char* outp = buf;
        size_t outLeft = sizeof buf;
        const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
        out.append(buf, static_cast<size_t>(outp - buf));
        if (r != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        if (errno == EILSEQ || errno == EINVAL) {
            // Skip one whole UTF-8 sequence when it is one, else the single bad byte.
            const auto b = static_cast<unsigned char>(*inp);
            // The lead byte gives the expected length, but only real continuation bytes are
            // skipped, so a truncated character does not swallow the text after it.
            size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            size_t k = 1;
            while (k < len && k < inLeft && (static_cast<unsigned char>(inp[k]) & 0xC0) == 0x80) ++k;
            inp += k;
            inLeft -= k;
            out += '?';
            continue;
        }
        const int err = errno;
        iconv_close(cd);
        throw std::system_error(err, std::generic_category(), "iconv(CP936)");
    }
    iconv_close(cd);
    return out;
}

} // namespace

std::string NumberConvertToChinese::ConvertTo(int num) { return ConvertTo(std::to_string(num)); }

std::string NumberConvertToChinese::ConvertTo(float num) { return ConvertTo(FloatToDecimalText(num)); }

std::string NumberConvertToChinese::ConvertTo(std::string_view decimalText) {
    std::string_view body = decimalText;
    const bool minus = !body.empty() && body[0] == '-';
    if (minus) body.remove_prefix(1);
    const size_t dot = body.find('.');
    const std::string_view intDigits = body.substr(0, dot);
    const std::string_view fracDigits = dot == std::string_view::npos ? std::string_view{} : body.substr(dot + 1);
    if (!IsDigits(intDigits) || (dot != std::string_view::npos && !IsDigits(fracDigits)))
        throw std::invalid_argument("not a decimal number: \"" + std::string(decimalText) + "\"");

    int64_t number = 0;
    const auto parsed = std::from_chars(intDigits.data(), intDigits.data() + intDigits.size(), number);
    if (parsed.ec == std::errc::result_out_of_range)
        throw std::out_of_range("integer part beyond 64 bits: \"" + std::string(decimalText) + "\"");

    // The sign needs a digit other than zero: "-0.00" reads as 零, without 负.
    bool nonZero = false;
    for (char c : body) nonZero = nonZero || (c >= '1' && c <= '9');
    const std::string sign = minus && nonZero ? "负" : "";

    int digitCount = 1;
    for (int64_t v = number; v >= 10; v /= 10) ++digitCount;
    // Rounds up to whole groups: 5 digits give (5 + 3) / 4 = 2. An int64_t has at most 19 digits,
    // hence 5 groups.
    const int groups = (digitCount + 3) / 4;

    auto group = [number](int i) {
        int64_t v = number;
        for (int k = 0; k < i; ++k) v /= 10000;
        return static_cast<int>(v % 10000);
    };

    // Each higher group goes in front of the text so far. For 100000005 the groups are 5, 0 and 1:
    // 五 becomes 零万零五, then the empty 零万 is removed and 一亿 is put in front, giving 一亿零五.
    std::string result = GetThousandPart(group(0));
    std::string prev = result;
    for (int i = 1; i < groups; ++i) {
        if (i == 1 && result == "零") result.clear();
        if (i == 2 || i == 4) ReplaceAll(result, "零万", "");
        // Here the unit must survive although its group is zero: 1000000000000 reads 一万亿, so only
        // the 零 goes.
        if (i == 3) ReplaceAll(result, "零亿", "亿");
        // A lower group without 千 leaves its thousands place empty, and a 零 marks the gap: 10005
        // is 一万零五. A lower group of zeros gets none.
        const std::string sep = (prev.find("千") == std::string::npos && prev != "零") ? "零" : "";
        const std::string_view unit = (i == 1 || i == 3) ? "万" : "亿";
        std::string part = GetThousandPart(group(i));
        result = part + std::string(unit) + sep + result;
        prev = std::move(part);
    }

    const std::string dotPart = dot == std::string_view::npos ? "" : GetDotPart(fracDigits);
    std::string text = sign + result + dotPart;
    // 一十五 reads as 十五.
    const std::string_view yiShi = "一十";
    // The start of the whole text is tested, so 150000 also turns from 一十五万 into 十五万.
    if (text.size() > std::string_view("一").size() && text.starts_with(yiShi))
        text.erase(0, std::string_view("一").size());
    return text;
}

// Reads the group from its lowest digit up. The loop ends once n is 0, so leading zeros are not
// met and zero itself needs its own return.
std::string NumberConvertToChinese::GetThousandPart(int n) {
    if (n < 0 || n > 9999) throw std::out_of_range("a group of four digits is 0..9999: " + std::to_string(n));
    if (n == 0) return std::string(ChnNum[0]);
    std::string text;
    // True while the last digit read was a zero. It keeps trailing zeros silent and folds a run
    // into one 零: 1005 grows from 五 to 零五 to 一千零五, while 1500 gives 一千五百.
    bool zeroPending = false;
    for (int place = 0; n > 0; ++place, n /= 10) {
        const int d = n % 10;
        if (place == 0) {
            if (d != 0) text = ChnNum[static_cast<size_t>(d)];
            else zeroPending = true;
        } else if (d != 0) {
            text = std::string(ChnNum[static_cast<size_t>(d)]) + std::string(Union[static_cast<size_t>(place)]) + text;
            zeroPending = false;
        } else {
            if (!zeroPending) text = std::string(ChnNum[0]) + text;
            zeroPending = true;
        }
    }
    return text;
}

// Reads digit by digit without place names: "05" gives 点零五. Trailing 零 are dropped, so "50" gives
// 点五 and "00" an empty string.
std::string NumberConvertToChinese::GetDotPart(std::string_view digits) {
    std::string text = "点";
    for (char c : digits) {
        if (c < '0' || c > '9')
            throw std::invalid_argument("fraction digits must be 0..9: \"" + std::string(digits) + "\"");
        text += ChnNum[static_cast<size_t>(c - '0')];
    }
    const std::string_view zero = ChnNum[0];
    while (text.ends_with(zero)) text.erase(text.size() - zero.size());
    return text == "点" ? "" : text;
}

char PinyinConverter::HZToCode(int code) {
    for (int i = 0; i < 26; ++i)
        if (kInitialBounds[static_cast<size_t>(i)] <= code && code < kInitialBounds[static_cast<size_t>(i) + 1])
            return static_cast<char>('A' + i);
    return 0;
}

std::string PinyinConverter::HZToPYSimple(std::string_view chineseStr) {
    try {
        const std::string bytes = EncodeCp936(chineseStr);
        std::u16string collected;
        for (size_t i = 0; i < bytes.size();) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            // A pair is stepped over whole even when it has no initial, since its second byte
            // could otherwise be taken for a letter. 中 is D6 D0, so 214 * 256 + 208 = 54992, which
            // lies in the range of Z.
            if (b >= 0x80 && i + 1 < bytes.size()) {
                const int code = b * 256 + static_cast<unsigned char>(bytes[i + 1]);
                if (const char initial = HZToCode(code)) collected += static_cast<char16_t>(initial);
                i += 2;
                continue;
            }
            if (IsLatin1LetterOrNumber(b)) collected += static_cast<char16_t>(b);
            ++i;
        }
        for (char16_t& c : collected) c = TextUnits::ToUpper(c);
        return TextUnits::ToUtf8(collected);
    } catch (...) {
        std::throw_with_nested(std::runtime_error("错误:"));
    }
}

} // namespace Framework
