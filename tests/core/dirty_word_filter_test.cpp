#include "core/dirty_word_filter.h"

#include "engine/asset.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Framework;

namespace {

std::optional<std::string> Masked(DirtyWordFilter& f, const std::string& text) {
    bool matched = true;
    std::optional<std::string> result = "untouched";
    f.Filter(text, matched, result);
    EXPECT_EQ(matched, result.has_value()) << text;
    return result;
}

} // namespace

TEST(DirtyWordFilterTest, MasksMatchesAcrossNormalisationAndSkips) {
    struct Case {
        std::vector<std::string> keywords;
        std::string text;
        std::optional<std::string> masked; // none: no match
    };
    const std::vector<Case> cases = {
        {{"abc"}, "xAbc", "x***"},
        {{"abc"}, "a-b-c", "*****"},          // one character between keyword characters
        {{"abc"}, "a12b34c!", "*******!"},     // two between, the most allowed
        {{"abc"}, "a123bc", std::nullopt},     // three between: too far
        {{"ab", "abc"}, "abcd", "***d"},       // the longest keyword on the path wins
        {{"ab", "abcd"}, "abcx", "**cx"},
        {{"Abc"}, "Abc ABC abc", std::nullopt}, // keywords are stored unnormalised
        {{"ab"}, "\xEF\xBC\xA1\xEF\xBC\xA2!", "**!"},        // full-width A B
        {{"a b"}, "a\xE3\x80\x80" "b", "***"},               // ideographic space
        {{"abc", "cd"}, "abcd", "***d"},       // a long match is skipped over as a whole
        {{"a", "bc"}, "abc", "***"},           // a one-unit match resumes at the next unit
        {{"abc", "ad"}, "abd", std::nullopt},  // no backtracking to the other keyword
        {{"坏人"}, "你是坏人吗", "你是**吗"},
        {{"ab"}, "a\xF0\x9F\x98\x80" "b", "****"}, // an emoji is two units, both masked
        {{"abc"}, "", std::nullopt},
        {{"xyz"}, "plain text", std::nullopt},
    };
    for (const Case& c : cases) {
        DirtyWordFilter f;
        for (const auto& k : c.keywords) f.AddKey(k);
        EXPECT_EQ(Masked(f, c.text), c.masked) << c.text;
        EXPECT_EQ(f.CheckWithoutFilter(c.text), c.masked.has_value()) << c.text;
    }
}

TEST(DirtyWordFilterTest, MatchReportsPositionsInCodeUnits) {
    TrieTree tree;
    tree.AddKeyword(u"abc");
    tree.AddKeyword(u"d");
    tree.AddKeyword(u"");
    const TrieMatchResult& r = tree.Match(u"\u4E2Da.b.c\u4E2Dd");
    ASSERT_TRUE(r.IsMatch());
    EXPECT_EQ(r.GetMatchedStartIndices(), (std::vector<int>{1, 7}));
    EXPECT_EQ(r.GetMatchedLengths(), (std::vector<int>{5, 1}));
    EXPECT_FALSE(tree.Match(u"zzz").IsMatch()); // every Match starts from a cleared result

    tree.AddKeyword(u"pq");
    EXPECT_FALSE(tree.Match(u"p1234q").IsMatch());
    tree.fullMode = true;
    EXPECT_EQ(tree.Match(u"p1234q").GetMatchedLengths(), std::vector<int>{6});
    tree.fullMode = false;
    tree.MaxSkipNum = 1;
    EXPECT_FALSE(tree.Match(u"p.q").IsMatch());
}

TEST(DirtyWordFilterTest, SurrogatesAreRemovedOnlyBeforeTheCheck) {
    DirtyWordFilter f;
    f.AddKey("ab");
    const std::string split = "a\xF0\x9F\x98\x80\xF0\x9F\x98\x81" "b"; // four units between
    EXPECT_TRUE(f.CheckWithoutFilter(split));
    EXPECT_EQ(Masked(f, split), std::nullopt);

    EXPECT_FALSE(f.CheckWithoutFilter(std::nullopt));
    bool matched = true;
    std::optional<std::string> result = "x";
    f.Filter(std::nullopt, matched, result);
    EXPECT_FALSE(matched);
    EXPECT_FALSE(result.has_value());
}

TEST(DirtyWordFilterTest, ContentLinesAndReplacementChar) {
    DirtyWordFilter f;
    f.AddContent("abc\r\n\r\nxyz\rq r\n");
    f.ReplacementChar = u'#';
    EXPECT_EQ(Masked(f, "xyz abc"), "### ###");
    EXPECT_EQ(Masked(f, "q r"), "###"); // spaces inside a line belong to the keyword
    EXPECT_EQ(Masked(f, "q"), std::nullopt);
}

TEST(DirtyWordFilterTest, TraditionalTableNormalisesText) {
    // The table is process-wide, so this test uses characters no other test touches.
    DirtyWordFilter::AddT2SChinese("國=国\r\n門=门\n國=囯\n\n");
    DirtyWordFilter f;
    f.AddKey("中国");
    f.AddKey("门口");
    EXPECT_EQ(Masked(f, "中國人"), "**人");
    EXPECT_EQ(Masked(f, "門口"), "**");
    EXPECT_EQ(CharConverter::Convert(u'國'), u'国'); // the first pair for a character wins

    // A bad line stops the loading; the pairs before it stay.
    const std::vector<std::string> bad = {"\xE9\xBE\x8D=\xE9\xBE\x99\n=x\n", "\xE9\xBE\x8D=\xE9\xBE\x99\n\xE9\xA6\xAC\n",
                                          "\xE9\xBE\x8D=\xE9\xBE\x99\n\xE9\xA6\xAC=\n"};
    for (const auto& content : bad) EXPECT_THROW(CharConverter::AddT2SChinese(content), std::invalid_argument);
    EXPECT_EQ(CharConverter::Convert(u'龍'), u'龙');
    EXPECT_EQ(CharConverter::Convert(u'馬'), u'馬');
}

TEST(DirtyWordFilterTest, CharConverterTable) {
    const std::vector<std::pair<char16_t, char16_t>> cases = {
        {u'\u3000', u' '}, {u'\uFF01', u'!'}, {u'\uFF5E', u'~'}, {u'\uFF21', u'a'}, {u'\uFF5F', u'\uFF5F'},
        {u'Q', u'q'}, {u'\u00C9', u'\u00E9'}, {u'\u0416', u'\u0436'}, {u'7', u'7'}, {u'\u4E00', u'\u4E00'},
    };
    for (auto [in, out] : cases) EXPECT_EQ(CharConverter::Convert(in), out) << static_cast<int>(in);
}

TEST(DirtyWordFilterTest, LoadsFromTextAssets) {
    auto bytes = [](std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    auto table = std::make_shared<engine::TextAsset>("t2s", bytes("\xE9\xB3\xA5=\xE9\xB8\x9F\n")); // 鳥=鸟
    auto words = std::make_shared<engine::TextAsset>("words", bytes("\xE5\xB0\x8F\xE9\xB8\x9F\r\nzz\n"));
    DirtyWordFilter::AddT2SChineseTextAsset(table.get());
    DirtyWordFilter f;
    f.AddContentTextAsset(words.get());
    EXPECT_EQ(Masked(f, "\xE5\xB0\x8F\xE9\xB3\xA5 zz"), "** **"); // 小鳥 matches 小鸟

    EXPECT_THROW(f.AddContentTextAsset(nullptr), std::invalid_argument);
    engine::Object::DestroyImmediate(words.get());
    EXPECT_THROW(f.AddContentTextAsset(words.get()), std::invalid_argument);
}
