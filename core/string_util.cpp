/*
 * Turns text into numbers, lists and formatted strings and back, measures and cuts text by width,
 * and supplies byte and Base64 helpers for serialisation. The parsers that take an optional text
 * answer null or blank with a default and pass the rest to a strict parser that throws; the list
 * splitters catch that throw, log it and keep what was read so far. FormatString numbers its
 * items, then hands each to FormatItem, which sends numbers on to FormatNumber. Character tests
 * and widths work on UTF-16 units, so they are judged per unit and not per byte.
 */
#include "core/string_util.h"

#include "core/clogger.h"
#include "core/text_units.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <random>
#include <tuple>

namespace Framework {

namespace {

// Unicode White_Space, as the emptiness test counts it.
bool IsWhiteSpace(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Number texts allow only ASCII white space around them.
std::string_view TrimNumberSpace(std::string_view s) {
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Decimal integer with an optional sign, checked against [min, max].
int64_t ParseInteger(std::string_view source, int64_t min, int64_t max, const char* what) {
    std::string_view s = TrimNumberSpace(source);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // A lone sign or a blank text is empty by now and is refused. The messages quote source rather
    // than the trimmed s, so they show the text as it was given.
    if (s.empty()) throw std::invalid_argument(Quoted(source) + " is not " + what);
    uint64_t magnitude = 0;
    bool tooLarge = false;
    for (char c : s) {
        if (c < '0' || c > '9') throw std::invalid_argument(Quoted(source) + " is not " + what);
        // The bound leaves room for one more digit: at or under it, magnitude * 10 + 9 still fits
        // in 64 bits. Once past it the loop goes on without adding, so a stray letter further on
        // is still reported as malformed and not as out of range.
        if (magnitude > (std::numeric_limits<uint64_t>::max() - 9) / 10) tooLarge = true;
        else magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
    }
    // The size allowed under a minus sign is the distance from zero down to min, taken in unsigned
    // arithmetic because negating the lowest int64_t would overflow. For an int it is 2147483648,
    // against 2147483647 for positive texts. With min 0 it is 0, so "-0" passes and "-1" is out of
    // range.
    const uint64_t limit = negative ? 0u - static_cast<uint64_t>(min) : static_cast<uint64_t>(max);
    if (tooLarge || magnitude > limit) throw std::out_of_range(Quoted(source) + " is out of range for " + what);
    return negative ? static_cast<int64_t>(0u - magnitude) : static_cast<int64_t>(magnitude);
}

// Compares byte by byte, which suits the ASCII words it is used for here. The casts keep bytes
// above 127 from becoming negative values.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (TextUnits::ToLower(static_cast<unsigned char>(a[i])) != TextUnits::ToLower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Checks the whole grammar by hand before std::from_chars, because that call stops at the first
// character it can't use and would take "1.5abc" as 1.5. It parses the body without its sign,
// since from_chars accepts no leading plus, and puts the sign back at the end.
float ParseFloatStrict(std::string_view source) {
    std::string_view s = TrimNumberSpace(source);
    std::string_view body = s;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (EqualsNoCase(body, "Infinity"))
        return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    // Compared with s and not with body, so a signed "-NaN" goes on to the digit check and is
    // refused there.
    if (EqualsNoCase(s, "NaN")) return std::numeric_limits<float>::quiet_NaN();

    // digits [. digits] | . digits, then an optional exponent.
    size_t i = 0, intDigits = 0, fracDigits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++intDigits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++fracDigits;
    }
    // Digits may stand on either side of the point: "5." and ".5" pass, "." alone does not.
    bool ok = intDigits + fracDigits > 0;
    if (ok && i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++expDigits;
        // An exponent mark needs at least one digit after it, so "1e" and "1e+" are refused.
        ok = expDigits > 0;
    }
    if (!ok || i != body.size()) throw std::invalid_argument(Quoted(source) + " is not a float");

    float value = 0;
    const auto r = std::from_chars(body.data(), body.data() + body.size(), value);
    if (r.ec == std::errc::result_out_of_range) {
        double wide = 0;
        std::from_chars(body.data(), body.data() + body.size(), wide);
        if (std::fabs(wide) >= 1.0) throw std::out_of_range(Quoted(source) + " is out of range for a float");
        value = 0.0f; // too small for a float: reads as zero
    }
    return negative ? -value : value;
}

// std::visit picks the overload by the type held, so nil gives an empty text and callers need no
// check of their own.
std::string ValueText(const StringUtil::Value& v) {
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const { return TextUnits::DoubleText(d); }
        std::string operator()(const std::string& s) const { return s; }
    };
    return std::visit(Visitor{}, v);
}

// The separator goes before each item but the first, so a single item has none and an empty list
// gives an empty text.
template <class T, class F>
std::string Join(std::span<const T> list, std::string_view separator, F&& text) {
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) out += separator;
        out += text(list[i]);
    }
    return out;
}

// ---- composite formatting ----

[[noreturn]] void ThrowBadFormat(std::string_view text) {
    throw std::invalid_argument("FormatString: input text is not in a correct format: " + Quoted(text));
}

// The platform refuses argument numbers and alignments of a million or more.
constexpr int64_t kFormatLimit = 1000000;
constexpr int kMaxPrecision = 99;

// A comma goes in wherever a multiple of three digits is left. "1234567" gets one before index 1,
// with six left, and one before index 4, with three left, giving "1,234,567". The input must be
// bare digits, as a sign would be counted as one.
std::string GroupThousands(std::string_view digits) {
    std::string out;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        if (i && (n - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Fixed-point digits of |v| rounded half away from zero, from the exact binary value.
std::pair<std::string, std::string> FixedDigits(double v, int precision) {
    static constexpr int kExact = 1100; // every double's expansion ends within this many places
    // Room for up to 309 digits before the point, the point itself and kExact places after it.
    std::string buf(1500, '\0');
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(v), std::chars_format::fixed, kExact);
    buf.resize(static_cast<size_t>(r.ptr - buf.data()));
    const size_t dot = buf.find('.');
    std::string intPart = buf.substr(0, dot);
    std::string frac = buf.substr(dot + 1, static_cast<size_t>(precision));
    // One digit decides the rounding, because the digits in buf are exact and not rounded already.
    // buf holds kExact places, so this index exists for a precision of up to 99.
    const bool up = buf[dot + 1 + static_cast<size_t>(precision)] >= '5';
    if (up) {
        // The carry runs over both parts joined. For 9.96 with one place, "99" becomes "00" and
        // gains a leading 1; cutting "100" before its last digit then gives "10" and "0".
        std::string all = intPart + frac;
        int k = static_cast<int>(all.size()) - 1;
        while (k >= 0 && all[static_cast<size_t>(k)] == '9') all[static_cast<size_t>(k--)] = '0';
        if (k < 0) all.insert(all.begin(), '1');
        else ++all[static_cast<size_t>(k)];
        intPart = all.substr(0, all.size() - frac.size());
        frac = all.substr(all.size() - frac.size());
    }
    return {intPart, frac};
}

// Writes out only when it returns true. 3.0 gives 3, while 3.5, texts, booleans and nil return
// false.
bool AsInteger(const StringUtil::Value& v, int64_t& out) {
    if (const auto* i = std::get_if<int64_t>(&v)) {
        out = *i;
        return true;
    }
    if (const auto* d = std::get_if<double>(&v)) {
        // A script number holding a whole value counts as an integer.
        if (std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 9.2e18) {
            // The bound of 9.2e18 lies just under 2^63, so this cast stays within int64_t.
            out = static_cast<int64_t>(*d);
            return true;
        }
    }
    return false;
}

// The format is one letter with up to two digits of precision after it. v must hold an int64_t or
// a double, which FormatItem checks before the call. whole is the full format text and serves only
// for error messages.
std::string FormatNumber(const StringUtil::Value& v, std::string_view fmt, std::string_view whole) {
    if (fmt.empty()) return ValueText(v);
    const char kind = fmt[0];
    const std::string_view precText = fmt.substr(1);
    // -1 marks a precision that was not given, so that "F" can take two places while "F0" takes
    // none.
    int precision = -1;
    if (!precText.empty()) {
        if (precText.size() > 2) ThrowBadFormat(whole);
        precision = 0;
        for (char c : precText) {
            if (c < '0' || c > '9') throw std::invalid_argument("FormatString: format \"" + std::string(fmt) + "\" is not supported");
            precision = precision * 10 + (c - '0');
        }
        if (precision > kMaxPrecision) ThrowBadFormat(whole);
    }
    // An int64_t above 2^53 may lose digits as a double, so the branches that print integer digits
    // work from i and not from d.
    const double d = std::holds_alternative<int64_t>(v) ? static_cast<double>(std::get<int64_t>(v)) : std::get<double>(v);
    int64_t i = 0;
    const bool isInt = AsInteger(v, i);
    switch (kind) {
    case 'D': case 'd': {
        if (!isInt) throw std::invalid_argument("FormatString: format \"" + std::string(fmt) + "\" needs an integer");
        // Unsigned negation also gives the size of the lowest int64_t, which has no positive
        // counterpart.
        const uint64_t mag = i < 0 ? 0u - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
        std::string digits = std::to_string(mag);
        // The precision counts digits without the sign, so -7 with "D3" gives "-007".
        if (precision > 0 && digits.size() < static_cast<size_t>(precision))
            digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
        return (i < 0 ? "-" : "") + digits;
    }
    case 'X': case 'x': {
        if (!isInt) throw std::invalid_argument("FormatString: format \"" + std::string(fmt) + "\" needs an integer");
        char buf[32];
        // As an unsigned value, a negative number prints in 64-bit two's complement: -1 with "x"
        // gives sixteen f digits.
        const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<uint64_t>(i), 16);
        std::string digits(buf, r.ptr);
        if (kind == 'X')
            for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (precision > 0 && digits.size() < static_cast<size_t>(precision))
            digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
        return digits;
    }
    case 'F': case 'f': case 'N': case 'n': {
        if (!std::isfinite(d)) return ValueText(v);
        const int p = precision < 0 ? 2 : precision;
        std::string intPart, frac;
        // An int64_t skips FixedDigits to keep its exact digits, and its fraction is just zeros.
        if (std::holds_alternative<int64_t>(v)) {
            const uint64_t mag = i < 0 ? 0u - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
            intPart = std::to_string(mag);
            frac.assign(static_cast<size_t>(p), '0');
        } else {
            std::tie(intPart, frac) = FixedDigits(d, p);
        }
        if (kind == 'N' || kind == 'n') intPart = GroupThousands(intPart);
        // The sign is dropped when rounding leaves only zeros: -0.001 with "F2" gives "0.00". The
        // comma is in the first search set because grouping has already run.
        const bool negative = std::signbit(d) && (intPart.find_first_not_of("0,") != std::string::npos ||
                                                  frac.find_first_not_of('0') != std::string::npos);
        return (negative ? "-" : "") + intPart + (p > 0 ? "." + frac : "");
    }
    case 'G': case 'g': {
        // Without a precision, or with "G0", the value's plain text is used.
        if (precision <= 0 || !std::isfinite(d)) return ValueText(v);
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, precision);
        std::string text(buf, r.ptr);
        const size_t e = text.find('e');
        if (e != std::string::npos) {
            // to_chars writes a small e, so only the capital letter needs a change.
            if (kind == 'G') text[e] = 'E';
        }
        return text;
    }
    default:
        throw std::invalid_argument("FormatString: format \"" + std::string(fmt) + "\" is not supported");
    }
}

std::string FormatItem(const StringUtil::Value& v, std::string_view fmt, std::string_view whole) {
    if (std::holds_alternative<int64_t>(v) || std::holds_alternative<double>(v)) return FormatNumber(v, fmt, whole);
    return ValueText(v); // texts, booleans and nil take no format
}

} // namespace

// ---- StringUtil ----

bool StringUtil::IsEmpty(const std::optional<std::string>& soruce) {
    // An empty text passes through the loop below and counts as empty too, as does one made only
    // of wide spaces such as U+3000.
    if (!soruce) return true;
    for (char16_t c : TextUnits::ToUtf16(*soruce))
        if (!IsWhiteSpace(c)) return false;
    return true;
}

std::string StringUtil::ToStringSafe(const Value& obj) { return ValueText(obj); }

// Adds 2 for each UTF-16 unit above 128 and 1 for the others, so "a" followed by U+4E2D gives 3. A
// character beyond U+FFFF takes two units and counts 4.
int StringUtil::GetLength(const std::optional<std::string>& str) {
    if (!str) return 0;
    int width = 0;
    for (char16_t c : TextUnits::ToUtf16(*str)) width += c > 128 ? 2 : 1;
    return width;
}

// Stops at the first unit from U+4E00 to U+9FA5. GetChineseCharNum counts with the same range, so
// the two must change together.
bool StringUtil::IsChinese(std::string_view text) {
    for (char16_t c : TextUnits::ToUtf16(text))
        if (c >= 0x4E00 && c <= 0x9FA5) return true;
    return false;
}

int StringUtil::GetChineseCharNum(const std::optional<std::string>& str) {
    if (!str) return 0;
    int n = 0;
    for (char16_t c : TextUnits::ToUtf16(*str))
        if (c >= 0x4E00 && c <= 0x9FA5) ++n;
    return n;
}

std::optional<std::string> StringUtil::removeNonBmpUnicode(const std::optional<std::string>& str) {
    if (!str) return std::nullopt;
    std::u16string units = TextUnits::ToUtf16(*str);
    // UTF-16 writes a character beyond U+FFFF as two surrogates, so dropping both halves removes
    // the character whole and leaves the others alone.
    std::erase_if(units, TextUnits::IsSurrogate);
    return TextUnits::ToUtf8(units);
}

std::optional<std::string> StringUtil::ChangeFirstLetterToUpper(const std::optional<std::string>& strChange) {
    // Null and empty come back as they are; units[0] below needs at least one unit.
    if (!strChange || strChange->empty()) return strChange;
    std::u16string units = TextUnits::ToUtf16(*strChange);
    units[0] = TextUnits::ToUpper(units[0]);
    return TextUnits::ToUtf8(units);
}

int StringUtil::GetFirstInt(std::string_view str) {
    const size_t start = str.find_first_of("0123456789");
    // -1 means no digit was found. It can't be confused with a parsed number, because a minus sign
    // is not taken in: "a-12b" gives 12.
    if (start == std::string_view::npos) return -1;
    size_t end = start;
    while (end < str.size() && str[end] >= '0' && str[end] <= '9') ++end;
    // A run of digits too large for an int throws std::out_of_range here.
    return static_cast<int>(ParseInteger(str.substr(start, end - start), std::numeric_limits<int>::min(),
                                         std::numeric_limits<int>::max(), "an int"));
}

std::string StringUtil::FormatString(std::string_view str, std::span<const Value> args) {
    // Number every "{" in order, so that "{}" items take the arguments one after another.
    std::string s;
    s.reserve(str.size() + 8);
    int count = 0;
    for (char c : str) {
        s += c;
        // The number goes right behind the brace, so "{}-{:D3}" becomes "{0}-{1:D3}" and the loop
        // below sees only numbered items.
        if (c == '{') s += std::to_string(count++);
    }

    std::string out;
    const size_t n = s.size();
    auto isDigit = [&](size_t k) { return k < n && s[k] >= '0' && s[k] <= '9'; };
    auto skipSpaces = [&](size_t& k) {
        while (k < n && s[k] == ' ') ++k;
    };
    size_t i = 0;
    while (i < n) {
        const char c = s[i];
        // Outside an item a closing brace must be doubled, and "}}" writes a single one.
        if (c == '}') {
            if (i + 1 < n && s[i + 1] == '}') {
                out += '}';
                i += 2;
                continue;
            }
            ThrowBadFormat(str);
        }
        if (c != '{') {
            out += c;
            ++i;
            continue;
        }
        ++i;
        if (!isDigit(i)) ThrowBadFormat(str);
        int64_t index = 0;
        while (isDigit(i)) {
            index = index * 10 + (s[i++] - '0');
            // Tested after each digit, so a long run of digits is refused well before index could
            // overflow.
            if (index >= kFormatLimit) ThrowBadFormat(str);
        }
        skipSpaces(i);
        int64_t width = 0;
        bool leftAlign = false;
        if (i < n && s[i] == ',') {
            ++i;
            skipSpaces(i);
            // A minus moves the padding to the right: for "ab", "{,-5}" gives the text and then
            // three spaces, "{,5}" three spaces and then the text.
            if (i < n && s[i] == '-') {
                leftAlign = true;
                ++i;
            }
            if (!isDigit(i)) ThrowBadFormat(str);
            while (isDigit(i)) {
                width = width * 10 + (s[i++] - '0');
                if (width >= kFormatLimit) ThrowBadFormat(str);
            }
            skipSpaces(i);
        }
        std::string_view fmt;
        if (i < n && s[i] == ':') {
            const size_t start = ++i;
            while (i < n && s[i] != '}') {
                if (s[i] == '{') ThrowBadFormat(str);
                ++i;
            }
            // fmt points into s, so s must not change while the loop runs.
            fmt = std::string_view(s).substr(start, i - start);
        }
        if (i >= n || s[i] != '}') ThrowBadFormat(str);
        ++i;
        // Tested once the item has been read to its end, so a malformed item is reported as such
        // even if its argument is absent too. Arguments without an item are ignored.
        if (static_cast<size_t>(index) >= args.size())
            throw std::out_of_range("FormatString: argument " + std::to_string(index) + " of " + Quoted(str) +
                                    " is past the " + std::to_string(args.size()) + " given");
        std::string item = FormatItem(args[static_cast<size_t>(index)], fmt, str);
        // The width counts UTF-16 units, not bytes. An item longer than the width is kept whole.
        const size_t len = TextUnits::Utf16Length(item);
        if (static_cast<size_t>(width) > len) {
            const std::string pad(static_cast<size_t>(width) - len, ' ');
            item = leftAlign ? item + pad : pad + item;
        }
        out += item;
    }
    return out;
}

std::string StringUtil::GenerateString(int codeCount) {
    if (codeCount <= 0) return "";
    // Local time in 100-nanosecond ticks since 0001-01-01.
    const auto now = std::chrono::system_clock::now();
    const std::time_t tt = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&tt, &local);
    const int64_t unixTicks = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() / 100;
    // Adds the ticks from 0001-01-01 to 1970-01-01 and then the zone offset, at 10,000,000 ticks a
    // second.
    const int64_t t = unixTicks + 621355968000000000LL + static_cast<int64_t>(local.tm_gmtoff) * 10000000LL;
    const uint32_t seed = static_cast<uint32_t>(static_cast<uint64_t>(t) >> 1) | static_cast<uint32_t>(t);

    // The generator is local to the call, so concurrent calls share no state through it.
    std::mt19937 gen(seed);
    std::string out;
    out.reserve(static_cast<size_t>(codeCount));
    for (int k = 0; k < codeCount; ++k) {
        const uint32_t n = gen() >> 1; // a non-negative int
        out += (n % 2 == 0) ? static_cast<char>('0' + n % 10) : static_cast<char>('A' + n % 26);
    }
    return out;
}

// Malformed text throws std::invalid_argument and a number outside int throws std::out_of_range,
// so the cast never loses digits.
int StringUtil::ParseIntStrict(std::string_view source) {
    return static_cast<int>(
        ParseInteger(source, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), "an int"));
}

int StringUtil::ParseInt(const std::optional<std::string>& source) { return ParseInt(source, 0); }

// The default stands in only for null or blank text; "12a" still throws.
int StringUtil::ParseInt(const std::optional<std::string>& source, int defaultValue) {
    // IsEmpty knows the Unicode spaces while the strict parser trims only ASCII ones, so a lone
    // U+3000 gives the default but one next to digits throws.
    if (IsEmpty(source)) return defaultValue;
    return ParseIntStrict(*source);
}

float StringUtil::ParseFloat(const std::optional<std::string>& source) { return ParseFloat(source, 0.0f); }

float StringUtil::ParseFloat(const std::optional<std::string>& source, float defaultValue) {
    if (IsEmpty(source)) return defaultValue;
    return ParseFloatStrict(*source);
}

unsigned int StringUtil::ParseUint(const std::optional<std::string>& source) {
    if (IsEmpty(source)) return 0;
    // The lower bound of 0 makes "-1" throw instead of wrapping round to a large value.
    return static_cast<unsigned int>(ParseInteger(*source, 0, std::numeric_limits<unsigned int>::max(), "an unsigned int"));
}

uint8_t StringUtil::ParseByte(const std::optional<std::string>& source) {
    if (IsEmpty(source)) return 0;
    return static_cast<uint8_t>(ParseInteger(*source, 0, 255, "a byte"));
}

void StringUtil::ThrowUnknownEnum(std::string_view typeName, std::string_view source) {
    throw std::invalid_argument("unknown " + std::string(typeName) + " " + std::string(source));
}

std::vector<std::string> StringUtil::SplitToStrings(const std::optional<std::string>& fullStr,
                                                    std::string_view separator) {
    std::vector<std::string> pieces;
    if (!fullStr || fullStr->empty()) return pieces;
    const std::string_view s = *fullStr;
    // An empty separator would be found at each start without moving on, so the loop below would
    // not end.
    if (separator.empty()) return {std::string(s)};
    size_t start = 0;
    // Neighbouring and trailing separators give empty pieces: "a,,b," splits into "a", "", "b" and
    // "".
    for (size_t pos = s.find(separator); pos != std::string_view::npos; pos = s.find(separator, start)) {
        pieces.emplace_back(s.substr(start, pos - start));
        start = pos + separator.size();
    }
    pieces.emplace_back(s.substr(start));
    return pieces;
}

std::vector<int> StringUtil::SplitToInts(const std::optional<std::string>& intsStr, std::string_view separator) {
    const std::vector<std::string> pieces = SplitToStrings(intsStr, separator);
    // Filled with zeros up front, so there is one value per piece even when parsing stops early:
    // "1,x,3" gives 1, 0, 0. An empty piece fails in the same way as "x".
    std::vector<int> values(pieces.size(), 0);
    for (size_t k = 0; k < pieces.size(); ++k) {
        try {
            values[k] = ParseIntStrict(pieces[k]);
        } catch (const std::exception& e) {
            // Reading *intsStr is valid here, since a null text yields no pieces and the loop
            // never runs.
            CLogger::LogError("string \"" + *intsStr + "\" can't split to int[] with separator '" +
                              std::string(separator) + "'\n" + e.what());
            break;
        }
    }
    return values;
}

std::vector<float> StringUtil::SplitToFloats(const std::optional<std::string>& floatsStr, std::string_view separator) {
    // Blank text gives an empty list and no log entry. After this check a bad piece ends the loop
    // and leaves zeros, as in SplitToInts.
    if (IsEmpty(floatsStr)) return {};
    const std::vector<std::string> pieces = SplitToStrings(floatsStr, separator);
    std::vector<float> values(pieces.size(), 0.0f);
    for (size_t k = 0; k < pieces.size(); ++k) {
        try {
            values[k] = ParseFloatStrict(pieces[k]);
        } catch (const std::exception& e) {
            CLogger::LogError("string \"" + *floatsStr + "\" can't split to float[] with separator '" +
                              std::string(separator) + "'\n" + e.what());
            break;
        }
    }
    return values;
}

std::string StringUtil::ConvertToString(std::span<const int> list, std::string_view separator) {
    return Join(list, separator, [](int v) { return std::to_string(v); });
}

std::string StringUtil::ConvertToString(std::span<const float> list, std::string_view separator) {
    return Join(list, separator, [](float v) { return TextUnits::FloatText(v); });
}

std::string StringUtil::ConvertToString(std::span<const std::string> list, std::string_view separator) {
    return Join(list, separator, [](const std::string& v) { return v; });
}

std::string StringUtil::ConvertToString(std::span<const Value> list, std::string_view separator) {
    return Join(list, separator, [](const Value& v) { return ValueText(v); });
}

// ---- StringHelper ----

std::string StringHelper::SubByCharLen(std::string_view str, int len) {
    const std::u16string units = TextUnits::ToUtf16(str);
    int width = 0;
    for (size_t k = 0; k < units.size(); ++k) {
        // This must stay the same width rule as in GetLength, or lengths measured there would not
        // match the cuts made here.
        width += units[k] > 128 ? 2 : 1;
        // The unit that reaches len is kept, so the result can be wider than len: with len 4,
        // "abc" and a wide character come to 5 and all four stay.
        if (width >= len) {
            if (k == 0) return std::string(str);
            // Never end between the two halves of a pair: keep the partner of a high surrogate.
            const size_t end = engine::text::CeilBoundary(units, k + 1);
            return TextUnits::ToUtf8(std::u16string_view(units).substr(0, end));
        }
    }
    return std::string(str);
}

// ---- serialisation helpers ----

namespace StringUtilDetail {

// Copies memory as it stands, so numbers land in the machine's own byte order and must be read
// back with the same types in the same order.
void WriteBytes(std::string& out, const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }

// Takes n bytes off the front of in, so successive calls read field after field. The length is
// tested before the copy, so a short input throws with in and the target untouched.
void ReadBytes(std::string_view& in, void* p, size_t n) {
    if (in.size() < n) throw std::invalid_argument("truncated serialized data");
    std::memcpy(p, in.data(), n);
    in.remove_prefix(n);
}

// Writes seven bits per byte, lowest first, with the top bit set while more follow: 300 gives
// 0xAC, 0x02. The do loop makes zero take one byte, which ReadSize needs in order to find an end.
void WriteSize(std::string& out, uint64_t n) {
    do {
        const auto byte = static_cast<unsigned char>(n & 0x7F);
        n >>= 7;
        out += static_cast<char>(n ? (byte | 0x80) : byte);
    } while (n);
}

uint64_t ReadSize(std::string_view& in) {
    uint64_t n = 0;
    // The shift runs from 0 to 63, so at most ten bytes are read; if the tenth still has its top
    // bit set, the throw below follows.
    for (int shift = 0; shift < 64; shift += 7) {
        if (in.empty()) throw std::invalid_argument("truncated serialized data");
        const auto byte = static_cast<unsigned char>(in[0]);
        in.remove_prefix(1);
        n |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80)) return n;
    }
    throw std::invalid_argument("bad size in serialized data");
}

// A character's index is its six-bit value in both directions, so reordering the table would make
// stored texts decode to other bytes.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts to unsigned char matter: a negative char would spread its sign bits over the
        // rest of v.
        const uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    // One byte left gives two characters and "==", two give three characters and "=", so the
    // length stays the multiple of four that Base64Decode asks for.
    if (i < bytes.size()) {
        uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string Base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) throw std::invalid_argument("not a Base64 text");
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t v = 0;
        int pad = 0;
        for (size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            int d;
            // Padding is accepted only in the last two places of the final group. Elsewhere "="
            // goes to the lookup, is not in the table and throws.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                d = 0;
                ++pad;
            } else {
                // strchr also matches the terminating zero, which would give index 64, so a zero
                // character is ruled out first. The pad test below refuses a character after
                // padding, as in "AB=C".
                const char* p = c ? std::strchr(kBase64, c) : nullptr;
                if (!p || pad) throw std::invalid_argument("not a Base64 text");
                d = static_cast<int>(p - kBase64);
            }
            v = (v << 6) | static_cast<uint32_t>(d);
        }
        out += static_cast<char>(v >> 16);
        // Each padding character takes one byte away: "TWE=" has one and decodes to the two bytes
        // "Ma".
        if (pad < 2) out += static_cast<char>((v >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(v & 0xFF);
    }
    return out;
}

void LogSerializeWarning(std::string_view msg) {
    // Warnings depend on this flag, while LogDeserializeError passes its message on regardless of
    // it.
    if (CLogger::enableWarnLog) CLogger::LogWarn(msg);
}

void LogDeserializeError(std::string_view msg) { CLogger::LogError(msg); }

} // namespace StringUtilDetail

} // namespace Framework
