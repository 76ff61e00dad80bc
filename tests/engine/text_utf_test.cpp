/*
 * Checks conversion between UTF-8 and UTF-16 and the helpers that keep a cut from landing inside a
 * surrogate pair. Decoding runs from a table in which the length function must agree with the
 * converter, so a caller can size a buffer without converting. Malformed input in either direction
 * turns into U+FFFD and is not refused. The boundary helpers are all tried on one short string
 * holding a single pair.
 */
#include "engine/text/utf.h"

#include <gtest/gtest.h>

namespace {

namespace text = engine::text;

TEST(TextUtf, DecodesWellFormedAndReplacesEachBadSequenceOnce) {
    struct Case {
        const char* what;
        std::string utf8;
        std::u16string utf16;
    };
    // A cut-off prefix that could still have become valid counts as one error: E4 B8 gives one
    // U+FFFD. A byte that cannot follow its lead starts a new error, so E0 80 AF gives three,
    // since E0 must be followed by A0 to BF.
    const std::vector<Case> cases = {
        {"ascii", "Hi!", u"Hi!"},
        {"two and three bytes", "\xC3\xA9\xE4\xB8\xAD", u"\u00E9\u4E2D"},
        {"four bytes become a pair", "\xF0\x90\x90\x80", u"\xD801\xDC00"},
        {"embedded zero", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"stray continuation", "a\x80" "b", u"a\uFFFDb"},
        {"truncated at the end", "\xE4\xB8", u"\uFFFD"},
        {"truncated before ascii", "\xE4\xB8" "a", u"\uFFFDa"},
        {"truncated four-byte", "\xF0\x9F\x98", u"\uFFFD"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid lead bytes", "\xFF\xFE", u"\uFFFD\uFFFD"},
        {"lead then a new lead", "\xE4\xC3\xA9", u"\uFFFD\u00E9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::ToUtf16(c.utf8), c.utf16) << c.what;
        EXPECT_EQ(text::Utf16Length(c.utf8), c.utf16.size()) << c.what;
    }
}

TEST(TextUtf, EncodesPairsAndReplacesLoneSurrogates) {
    EXPECT_EQ(text::ToUtf8(u"a\u4E2D\xD801\xDC00"), "a\xE4\xB8\xAD\xF0\x90\x90\x80");
    EXPECT_EQ(text::ToUtf8(std::u16string(u"\xD801")), "\xEF\xBF\xBD");          // high at the end
    EXPECT_EQ(text::ToUtf8(std::u16string(u"\xDC00" u"a")), "\xEF\xBF\xBD" "a");  // low alone
    EXPECT_EQ(text::ToUtf8(std::u16string(u"\xD801" u"a")), "\xEF\xBF\xBD" "a");  // high without its low
    const std::string round = "x\xE4\xB8\xAD\xF0\x9F\x98\x80y";
    EXPECT_EQ(text::ToUtf8(text::ToUtf16(round)), round);
}

TEST(TextUtf, CutsNeverSplitAPair) {
    const std::u16string s = u"a\xD801\xDC00" u"b";  // a, U+10400 (two units), b
    struct Case {
        size_t index, floor, ceil;
        bool boundary;
    };
    // Index 2 falls between the halves, so it moves down to 1 or up to 3. Index 9 is past the four
    // units and clamps to 4, which counts as a boundary.
    const std::vector<Case> cases = {
        {0, 0, 0, true}, {1, 1, 1, true}, {2, 1, 3, false}, {3, 3, 3, true}, {4, 4, 4, true}, {9, 4, 4, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::IsBoundary(s, c.index), c.boundary) << c.index;
        EXPECT_EQ(text::FloorBoundary(s, c.index), c.floor) << c.index;
        EXPECT_EQ(text::CeilBoundary(s, c.index), c.ceil) << c.index;
    }
    EXPECT_EQ(text::Prefix(s, 2), u"a");
    EXPECT_EQ(text::Prefix(s, 3), u"a\xD801\xDC00");
    size_t units = 0;
    EXPECT_EQ(text::CodePointAt(s, 1, &units), U'\U00010400');
    EXPECT_EQ(units, 2u);
    EXPECT_EQ(text::CodePointAt(s, 2, &units), U'\uFFFD');  // the low half alone
    EXPECT_EQ(units, 1u);
}

}  // namespace
