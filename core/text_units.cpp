/*
 * Maps the case of single UTF-16 units and writes floats and doubles as text. The case functions
 * handle ASCII by arithmetic, leave surrogates alone and look up the rest in one shared locale.
 * The number functions deal with NaN and the infinities first, then use to_chars, whose output
 * doesn't depend on the locale.
 */
#include "core/text_units.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cwctype>
#include <locale.h>

namespace Framework::TextUnits {

namespace {

// The platform's Unicode character classes come with the C.UTF-8 locale; without it only ASCII maps.
locale_t UnicodeCtype() {
    // Created once, on first use, and kept for the life of the process. If both names fail, the
    // null is kept too, so callers must test it before passing it to the _l functions.
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

} // namespace

bool IsUpper(char16_t c) {
    if (c < 0x80) return c >= u'A' && c <= u'Z';
    if (IsSurrogate(c)) return false;
    const locale_t loc = UnicodeCtype();
    return loc && iswupper_l(static_cast<wint_t>(c), loc);
}

char16_t ToLower(char16_t c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    if (IsSurrogate(c)) return c;
    const locale_t loc = UnicodeCtype();
    if (!loc) return c;
    const wint_t r = towlower_l(static_cast<wint_t>(c), loc);
    // A mapping above 0xFFFF would need two units, so the unit stays as it was.
    return r <= 0xFFFF ? static_cast<char16_t>(r) : c;
}

char16_t ToUpper(char16_t c) {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    if (IsSurrogate(c)) return c;
    const locale_t loc = UnicodeCtype();
    if (!loc) return c;
    const wint_t r = towupper_l(static_cast<wint_t>(c), loc);
    return r <= 0xFFFF ? static_cast<char16_t>(r) : c;
}

namespace {

std::string NonFiniteText(double d) {
    if (std::isnan(d)) return "NaN";
    return d > 0 ? "Infinity" : "-Infinity";
}

// "1e+07" -> "1E+07": the platform writes an upper-case exponent (to_chars already writes at least
// two exponent digits, as the platform does).
std::string PlatformExponent(std::string s) {
    // Finite number texts hold at most one 'e', so replacing the first is enough.
    const size_t e = s.find('e');
    if (e != std::string::npos) s[e] = 'E';
    return s;
}

} // namespace

std::string FloatText(float f) {
    if (!std::isfinite(f)) return NonFiniteText(f);
    char buf[64];
    // General form drops trailing zeros: 2.0f gives "2", and 16777216 rounds to "1.677722e+07".
    const auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::general, 7);
    return PlatformExponent(std::string(buf, r.ptr));
}

std::string DoubleText(double d) {
    if (!std::isfinite(d)) return NonFiniteText(d);
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    const std::string sci(buf, r.ptr);
    const size_t e = sci.find('e');
    // The exponent of the scientific text picks the form: 1234.5 gives "1.2345e+03", so exp is 3
    // and the fixed form "1234.5" is returned, while 0.00001 has exp -5 and becomes "1E-05".
    const int exp = std::stoi(sci.substr(e + 1));
    if (exp >= 15 || exp < -4) return PlatformExponent(sci);
    const auto f = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    return std::string(buf, f.ptr);
}

} // namespace Framework::TextUnits
