#pragma once
// UTF-8 <-> UTF-16 for engine text. Engine text is std::u16string: the game counts, cuts and indexes
// texts by 16-bit code units, so a character outside the Basic Multilingual Plane is two units (a
// surrogate pair).
//
//   std::u16string u = engine::text::ToUtf16("a\xE4\xB8\xAD");   // u"a中" (2 units)
//   std::string s = engine::text::ToUtf8(u);
//   size_t n = engine::text::FloorBoundary(u, 1);                 // never inside a pair
//
// Decoding never fails: each maximal ill-formed subsequence of the UTF-8 input (a stray continuation
// byte, a truncated sequence, an overlong form, an encoded surrogate, a value above U+10FFFF) becomes
// one U+FFFD. Encoding never produces broken UTF-8: an unpaired surrogate becomes U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace engine::text {

inline constexpr char16_t kReplacementCharacter = u'\uFFFD';

std::u16string ToUtf16(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);
// Appends instead of returning a new string (for callers that reuse a buffer).
void AppendUtf16(std::u16string& out, std::string_view utf8);
void AppendUtf8(std::string& out, std::u16string_view utf16);

// The number of code units ToUtf16 gives for the text, without building it.
size_t Utf16Length(std::string_view utf8);

inline constexpr bool IsSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }
inline constexpr bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline constexpr bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// True when `index` (0..size) does not fall between the two halves of a surrogate pair.
bool IsBoundary(std::u16string_view text, size_t index);
// The nearest boundary at or before `index` (clamped to the text's size), and at or after it.
size_t FloorBoundary(std::u16string_view text, size_t index);
size_t CeilBoundary(std::u16string_view text, size_t index);
// At most `units` leading units, one fewer when the cut would split a pair.
std::u16string_view Prefix(std::u16string_view text, size_t units);

// The code point that starts at `index` and the number of units it takes (1 or 2). An unpaired
// surrogate reads as U+FFFD, one unit. `index` must be below the text's size.
char32_t CodePointAt(std::u16string_view text, size_t index, size_t* units = nullptr);

}  // namespace engine::text
