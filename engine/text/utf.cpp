/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. DecodeOne reads the UTF-8 side
 * and CodePointAt the UTF-16 side; both turn bad input into U+FFFD, so the writing code only meets
 * code points that can be encoded. Utf16Length runs the same decoder as AppendUtf16, which keeps
 * its count in step with the real conversion on ill-formed input too. The boundary functions look
 * only at the two units around an index, and Prefix cuts with their help.
 */
#include "engine/text/utf.h"

#include <algorithm>

namespace engine::text {

namespace {

// Decodes one code point at p[i] and moves i past it. Ill-formed input gives U+FFFD and consumes the
// maximal prefix of a well-formed sequence (at least one byte), so that a byte which could start the
// next character is never swallowed.
char32_t DecodeOne(const unsigned char* p, size_t n, size_t& i) {
    const unsigned char b = p[i];
    if (b < 0x80) {
        ++i;
        return b;
    }
    int len = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of values below
    // 0x80.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;        // no overlong forms
        else if (b == 0xED) hi = 0x9F;   // no encoded surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        else if (b == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
    } else {
        ++i;  // a continuation byte or a lead that no well-formed sequence has
        return kReplacementCharacter;
    }
    size_t k = 1;
    // Each continuation byte adds six bits: E4 B8 AD starts with 0x4, grows to 0x138 and ends as
    // 0x4E2D. A byte out of range stops the loop uncounted, so E2 82 41 gives one U+FFFD for two
    // bytes and 41 is then read as 'A'.
    for (; k < static_cast<size_t>(len); ++k) {
        if (i + k >= n) break;
        const unsigned char c = p[i + k];
        const unsigned char l = k == 1 ? lo : 0x80;
        const unsigned char h = k == 1 ? hi : 0xBF;
        if (c < l || c > h) break;
        cp = (cp << 6) | (c & 0x3F);
    }
    i += k;
    return k == static_cast<size_t>(len) ? cp : kReplacementCharacter;
}

// Expects a value up to U+10FFFF that is no surrogate, which CodePointAt ensures. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void PutUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

void AppendUtf16(std::u16string& out, std::string_view utf8) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    // The byte count is an upper bound for the added units: one unit takes at least one byte, and
    // a surrogate pair takes four.
    out.reserve(out.size() + n);
    size_t i = 0;
    while (i < n) {
        const char32_t cp = DecodeOne(p, n, i);
        if (cp >= 0x10000) {
            // U+1F600 leaves v = 0xF600, whose upper ten bits give D83D and lower ten DE00.
            const char32_t v = cp - 0x10000;
            out += static_cast<char16_t>(0xD800 + (v >> 10));
            out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
}

std::u16string ToUtf16(std::string_view utf8) {
    std::u16string out;
    AppendUtf16(out, utf8);
    return out;
}

size_t Utf16Length(std::string_view utf8) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t units = 0, i = 0;
    while (i < n) units += DecodeOne(p, n, i) >= 0x10000 ? 2 : 1;
    return units;
}

void AppendUtf8(std::string& out, std::u16string_view utf16) {
    // Only a lower bound: a unit outside ASCII can need up to three bytes, so the string may still
    // grow.
    out.reserve(out.size() + utf16.size());
    for (size_t i = 0; i < utf16.size();) {
        size_t units = 1;
        PutUtf8(out, CodePointAt(utf16, i, &units));
        i += units;
    }
}

std::string ToUtf8(std::u16string_view utf16) {
    std::string out;
    AppendUtf8(out, utf16);
    return out;
}

char32_t CodePointAt(std::u16string_view text, size_t index, size_t* units) {
    const char16_t c = text[index];
    size_t used = 1;
    char32_t cp = c;
    if (IsHighSurrogate(c) && index + 1 < text.size() && IsLowSurrogate(text[index + 1])) {
        // The reverse of the split in AppendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (static_cast<char32_t>(text[index + 1]) - 0xDC00);
        used = 2;
    } else if (IsSurrogate(c)) {
        cp = kReplacementCharacter;
    }
    if (units) *units = used;
    return cp;
}

bool IsBoundary(std::u16string_view text, size_t index) {
    // Both ends count as boundaries, and this test also keeps the two reads below inside the text.
    if (index == 0 || index >= text.size()) return true;
    return !(IsHighSurrogate(text[index - 1]) && IsLowSurrogate(text[index]));
}

size_t FloorBoundary(std::u16string_view text, size_t index) {
    index = std::min(index, text.size());
    // One step back is enough, since the unit before a split is a high surrogate and so cannot be
    // the second half of another pair.
    return IsBoundary(text, index) ? index : index - 1;
}

size_t CeilBoundary(std::u16string_view text, size_t index) {
    index = std::min(index, text.size());
    // The step forward stays within the text, because IsBoundary is false only for an index below
    // the size.
    return IsBoundary(text, index) ? index : index + 1;
}

// The result is a view into the same characters, so it must not outlive them. With a pair at the
// front and units = 1 it is empty.
std::u16string_view Prefix(std::u16string_view text, size_t units) { return text.substr(0, FloorBoundary(text, units)); }

}  // namespace engine::text
