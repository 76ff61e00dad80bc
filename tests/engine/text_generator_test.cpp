/*
 * Checks how text and settings are laid out into quads, caret positions and lines, by comparing
 * them with the font's own metrics and glyphs. The fixture holds one font and one generator; the
 * generator's results are those of the latest Populate, so they are read before the next call. A
 * unit is one UTF-16 code unit: unit i has the vertices 4i to 4i+3, and a final group of four
 * marks the caret after the text. The fixture's At reads a quad and checks its corner order, and
 * the glyph checks build on it.
 */
#include "engine/text/text_generator.h"
#include "engine/text/utf.h"

#include "engine_fixture.h"
#include "text_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using engine::FontStyle;
using engine::TextAlignment;
using engine::TextGenerator;
using engine::TextSettings;
using text_test::Glyph;

constexpr int kSize = 20;

// The y axis points up, so y0 is the lower edge. A quad is empty only when it has neither width
// nor height.
struct Quad {
    float x0, y0, x1, y1;  // left, bottom, right, top
    bool Empty() const { return x0 == x1 && y0 == y1; }
};

class TextGeneratorTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        font = text_test::DefaultFont();
        ASSERT_TRUE(font);
    }

    // A box whose top-left corner is the origin: x runs 0..w, y runs 0..-h.
    TextSettings Settings(float w = 1000, float h = 1000) const {
        TextSettings s;
        s.font = font;
        s.size = kSize;
        s.extents = {w, h};
        s.pivot = {0.0f, 1.0f};
        return s;
    }

    // Checks the corner order of every quad and returns quad i.
    Quad At(size_t i) const {
        const auto& v = gen.vertices();
        EXPECT_LT(4 * i + 3, v.size());
        const auto& tl = v[4 * i].position;
        const auto& tr = v[4 * i + 1].position;
        const auto& br = v[4 * i + 2].position;
        const auto& bl = v[4 * i + 3].position;
        // The comparisons allow zero width and height, so the collapsed quads of units that draw
        // nothing pass as well.
        EXPECT_TRUE(tl.y == tr.y && bl.y == br.y && tl.x == bl.x && tr.x == br.x && tl.x <= tr.x && bl.y <= tl.y)
            << "quad " << i << " is not top-left, top-right, bottom-right, bottom-left";
        return {tl.x, bl.y, tr.x, tl.y};
    }
    // Corners run 0 to 3 from the top left clockwise, the same order as in the glyph's own list of
    // texture corners.
    glm::vec2 Uv(size_t i, int corner) const { return glm::vec2(gen.vertices()[4 * i + corner].uv0); }
    engine::Color32 ColorAt(size_t i) const { return gen.vertices()[4 * i].color; }
    float Advance(char32_t cp, int size = kSize) {
        // The glyph is requested before it is looked up, since it may not be in the texture yet.
        // The cast keeps a single UTF-16 unit, so this measures characters up to U+FFFF.
        font->RequestCharacters(std::u16string(1, static_cast<char16_t>(cp)), size);
        return Glyph(*font, cp, size).advance;
    }
    std::vector<int> LineStarts() const {
        std::vector<int> starts;
        for (auto& l : gen.lines()) starts.push_back(l.firstChar);
        return starts;
    }
    // The unit's quad is the glyph's ink box at its caret, textured with the glyph's corners.
    void ExpectGlyph(size_t i, char32_t cp, int size, FontStyle style, float baseline) {
        const engine::GlyphInfo g = Glyph(*font, cp, size, style);
        const Quad q = At(i);
        // The caret, not the edge of the ink, is the reference: minX and maxX are offsets from it,
        // and minY and maxY are offsets from the baseline.
        const float x = gen.characters()[i].cursor.x;
        EXPECT_FLOAT_EQ(q.x0, x + g.minX) << i;
        EXPECT_FLOAT_EQ(q.x1, x + g.maxX) << i;
        EXPECT_FLOAT_EQ(q.y0, baseline + g.minY) << i;
        EXPECT_FLOAT_EQ(q.y1, baseline + g.maxY) << i;
        for (int c = 0; c < 4; ++c) EXPECT_EQ(Uv(i, c), g.uv[c]) << i << " corner " << c;
        EXPECT_FLOAT_EQ(gen.characters()[i].advance, g.advance) << i;
    }
    // The unit's quad has no size and sits at the pen position on the baseline.
    void ExpectNothing(size_t i, float penX, float baseline) {
        const Quad q = At(i);
        EXPECT_TRUE(q.Empty()) << i;
        EXPECT_FLOAT_EQ(q.x0, penX) << i;
        EXPECT_FLOAT_EQ(q.y0, baseline) << i;
        EXPECT_FLOAT_EQ(gen.characters()[i].cursor.x, penX) << i;
        EXPECT_EQ(gen.characters()[i].advance, 0.0f) << i;
        for (int c = 0; c < 4; ++c) EXPECT_EQ(Uv(i, c), glm::vec2(0.0f)) << i;
    }

    std::shared_ptr<engine::Font> font;
    TextGenerator gen;
};

TEST_F(TextGeneratorTest, FourVerticesPerUnitMarkupIncludedPlusFourAtTheEnd) {
    // 'g' a glyph of the text's font ('b': of its bold face), '0' a unit that draws nothing.
    struct Case {
        const char* what;
        std::u16string text;
        std::string kinds;
    };
    // The kinds have one character per UTF-16 unit. In "<b>A</b>z" the opening tag takes three
    // zeros, the bold A one 'b', the closing tag four zeros and z one 'g'. A surrogate pair draws
    // on its first half, and its second half is empty.
    const std::vector<Case> cases = {
        {"latin", u"Hi!", "ggg"},
        {"chinese", u"你好", "gg"},
        {"markup", u"<b>A</b>z", "000b0000g"},
        {"line break", u"a\nb", "g0g"},
        {"surrogate pair", u"a\xD801\xDC00z", "gg0g"},
        {"control characters", u"a\r\tb", "g00g"},
        {"empty", u"", ""},
    };
    // The top of the box is at y 0, so the first baseline lies one ascender below it.
    const float baseline = -font->Metrics(kSize).ascender;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(gen.Populate(c.text, Settings()));
        ASSERT_EQ(gen.vertices().size(), 4 * (c.text.size() + 1));
        ASSERT_EQ(gen.characters().size(), c.text.size() + 1);
        float pen = 0.0f, base = baseline;
        for (size_t i = 0; i < c.text.size(); ++i) {
            if (c.text[i] == u'\n') {
                ExpectNothing(i, pen, base);
                // The break itself sits at the end of its line with no width. After it the pen
                // returns to the left edge, one line height lower; the first line's height serves
                // for the step because the text has a single size.
                pen = 0.0f;
                base -= gen.lines()[0].height;
                continue;
            }
            EXPECT_FLOAT_EQ(gen.characters()[i].cursor.x, pen) << i;  // no kerning in this face
            if (c.kinds[i] == '0') {
                ExpectNothing(i, pen, base);
                continue;
            }
            const char32_t cp = engine::text::CodePointAt(c.text, i);
            ExpectGlyph(i, cp, kSize, c.kinds[i] == 'b' ? FontStyle::Bold : FontStyle::Normal, base);
            pen += gen.characters()[i].advance;
        }
        ExpectNothing(c.text.size(), pen, base);  // the caret after the text
    }
    // Without a usable font there is nothing at all.
    TextSettings none = Settings();
    none.font = nullptr;
    EXPECT_FALSE(gen.Populate(u"abc", none));
    EXPECT_TRUE(gen.vertices().empty());
    // A font of its own, because it is about to be destroyed and the default one is shared with
    // other tests. The shared pointer stays non-null afterwards, so Populate has to recognise a
    // destroyed font as well as a missing one.
    auto dead = text_test::FreshFont();
    none.font = dead;
    engine::Object::DestroyImmediate(dead.get());
    EXPECT_FALSE(gen.Populate(u"abc", none));
    EXPECT_TRUE(gen.vertices().empty());
}

TEST_F(TextGeneratorTest, AQuadTagReservesAnEmptyBoxOnItsFirstCharacter) {
    const std::u16string text = u"a<quad name=coin#x size=30 width=2 des=item_7 />b";
    // The index just past "/>", which is also the index of the 'b' after the tag.
    const size_t tagEnd = text.find(u"/>") + 2;
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        TextSettings s = Settings();
        s.scale = scale;
        ASSERT_TRUE(gen.Populate(text, s));
        ASSERT_EQ(gen.vertices().size(), 4 * (text.size() + 1));
        const Quad a = At(0), box = At(1);
        // The glyph is looked up at the scaled size, 40 at scale 2, and its measures are divided
        // by the scale to return to local units. Subtracting the ink's lower offset from the
        // quad's lower edge gives the baseline.
        const float baseline = a.y0 - Glyph(*font, U'a', static_cast<int>(kSize * scale)).minY / scale;
        const float start = gen.characters()[0].cursor.x + gen.characters()[0].advance;
        // size x width wide, size high, standing on the baseline, in local units whatever the scale.
        EXPECT_FLOAT_EQ(box.x0, start);
        // Size 30 times width 2 gives 60, and the height is the size itself; neither may change
        // with the scale.
        EXPECT_FLOAT_EQ(box.x1 - box.x0, 60.0f);
        EXPECT_FLOAT_EQ(box.y0, baseline);
        EXPECT_FLOAT_EQ(box.y1 - box.y0, 30.0f);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(Uv(1, c), glm::vec2(0.0f));
        // The tag's other units collapse at the right edge of the box, so a caret placed among
        // them stands behind it.
        for (size_t i = 2; i < tagEnd; ++i) ExpectNothing(i, box.x1, baseline);
        EXPECT_FLOAT_EQ(gen.characters()[tagEnd].cursor.x, box.x1);  // 'b' follows the box
        EXPECT_GT(At(tagEnd).x1, box.x1);
        // The line is tall enough for the box.
        EXPECT_GE(gen.lines()[0].height, 30.0f + font->Metrics(kSize).descender);
    }
    // Quad tags the generator cannot read are plain text.
    for (std::u16string bad : {u"<quad name=a size=50% width=1 des=0 />", u"<quad name=a width=2 />",
                               u"<quad name=a size=30 width=2 des=0 >", u"<quad size=3.>"}) {
        ASSERT_TRUE(gen.Populate(bad, Settings()));
        EXPECT_GT(At(0).x1, At(0).x0) << engine::text::ToUtf8(bad);  // '<' is drawn
    }
}

TEST_F(TextGeneratorTest, TruncationDropsWholeLinesAndKeepsTheFinalFour) {
    const float line = font->Metrics(kSize).lineHeight;
    struct Case {
        const char* what;
        std::u16string text;
        float width, height;
        engine::VerticalOverflow vertical;
        size_t keptUnits, keptLines;
    };
    const float wide = 1000;
    // Room for one word and its space but not for a second word, so "xxx xxx xxx" wraps into lines
    // starting at 0, 4 and 8.
    const float oneWord = Advance(U'x') * 3 + Advance(U' ') + 0.5f;
    // A line owns the break or the space that ends it. Two lines of "a\nb\nc" therefore keep four
    // units, and two wrapped lines of "xxx xxx xxx" keep eight. When not even one line fits, no
    // unit is left but the final four vertices still are.
    const std::vector<Case> cases = {
        {"two of three", u"a\nb\nc", wide, 2 * line + 0.5f, engine::VerticalOverflow::Truncate, 4, 2},
        {"all fit exactly", u"a\nb\nc", wide, 3 * line, engine::VerticalOverflow::Truncate, 5, 3},
        {"not even one", u"a\nb", wide, line - 1, engine::VerticalOverflow::Truncate, 0, 0},
        {"overflow keeps all", u"a\nb\nc", wide, line, engine::VerticalOverflow::Overflow, 5, 3},
        {"wrapped lines", u"xxx xxx xxx", oneWord, 2 * line, engine::VerticalOverflow::Truncate, 8, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextSettings s = Settings(c.width, c.height);
        s.verticalOverflow = c.vertical;
        ASSERT_TRUE(gen.Populate(c.text, s));
        EXPECT_EQ(gen.vertices().size(), 4 * (c.keptUnits + 1));
        EXPECT_EQ(gen.characterCount(), static_cast<int>(c.keptUnits));
        EXPECT_EQ(gen.lines().size(), c.keptLines);
        // The final quad is the caret after the last kept unit, on its line.
        const Quad end = At(c.keptUnits);
        EXPECT_TRUE(end.Empty());
        // With nothing kept there is no last unit and no last line to compare with, and reading
        // the back of an empty list would be undefined.
        if (c.keptUnits > 0) {
            const auto& last = gen.characters()[c.keptUnits - 1];
            EXPECT_FLOAT_EQ(end.x0, last.cursor.x + last.advance);
            EXPECT_EQ(gen.characters()[c.keptUnits].cursor.y, gen.lines().back().top);
        }
    }
}

TEST_F(TextGeneratorTest, NineAlignmentsPlaceTheBlockAgainstTheBoxEdges) {
    const std::u16string text = u"ab\nabc";
    for (int a = 0; a < 9; ++a) {
        SCOPED_TRACE(a);
        TextSettings s = Settings(200, 100);
        s.pivot = {0.5f, 0.5f};  // the box runs -100..100, -50..50
        // The nine values are laid out in rows: the remainder by 3 gives left, centre or right,
        // and the quotient gives upper, middle or lower. Value 5, for example, is the middle row
        // at the right.
        s.alignment = static_cast<TextAlignment>(a);
        ASSERT_TRUE(gen.Populate(text, s));
        ASSERT_EQ(gen.lines().size(), 2u);
        const auto& ch = gen.characters();
        // Units 3 to 5 are the "abc" of the second line; unit 2 is the break.
        const float left = ch[3].cursor.x, right = ch[5].cursor.x + ch[5].advance;  // the longer line
        switch (a % 3) {
            case 0: EXPECT_EQ(left, -100.0f); break;
            // Centred means equal margins: the distance from -100 to the line's start against the
            // distance from its end to 100, give or take one unit.
            case 1: EXPECT_NEAR(left + 100.0f, 100.0f - right, 1.0f); break;
            case 2: EXPECT_EQ(right, 100.0f); break;
        }
        const float top = gen.lines()[0].top, bottom = gen.lines()[1].top - gen.lines()[1].height;
        switch (a / 3) {
            case 0: EXPECT_FLOAT_EQ(top, 50.0f); break;
            // The gap above the block has to equal the gap below it.
            case 1: EXPECT_FLOAT_EQ(50.0f - top, bottom + 50.0f); break;
            case 2: EXPECT_FLOAT_EQ(bottom, -50.0f); break;
        }
        // Lines align on their own: the short one as well.
        if (a % 3 == 2) {
            EXPECT_EQ(ch[1].cursor.x + ch[1].advance, 100.0f);
        }
    }

    // By geometry the ink, not the pen, touches the edge.
    TextSettings s = Settings(200, 100);
    s.alignment = TextAlignment::UpperRight;
    s.alignByGeometry = true;
    ASSERT_TRUE(gen.Populate(u"ab", s));
    // These settings have the pivot at the top left again, so the box runs from 0 to 200. The
    // right edge of the ink of 'b' meets 200, and below, the left edge of 'a' meets 0.
    EXPECT_EQ(At(1).x1, 200.0f);
    s.alignment = TextAlignment::UpperLeft;
    ASSERT_TRUE(gen.Populate(u"ab", s));
    EXPECT_EQ(At(0).x0, 0.0f);

    // Spaces where a line wraps hang past its end instead of pushing it off the edge.
    s = Settings(Advance(U'x') * 4, 100);
    s.alignment = TextAlignment::UpperRight;
    ASSERT_TRUE(gen.Populate(u"xxx xxx", s));
    ASSERT_EQ(LineStarts(), (std::vector<int>{0, 4}));
    // Unit 2 is the last x of the first line. It ends exactly at the box's right edge even though
    // the space after it, unit 3, belongs to the same line.
    EXPECT_EQ(gen.characters()[2].cursor.x + gen.characters()[2].advance, s.extents.x);
}

TEST_F(TextGeneratorTest, WrapsAtSpacesBetweenWideCharactersAndElseByCharacter) {
    const float x = Advance(U'x'), space = Advance(U' '), wide = Advance(U'中');
    struct Case {
        const char* what;
        std::u16string text;
        float width;
        std::vector<int> starts;
        engine::HorizontalOverflow mode = engine::HorizontalOverflow::Wrap;
    };
    // In the tag case the second line starts at 4, the '<', so the tag is not left behind on the
    // first line. In the punctuation case two characters would fit, but the full stop would then
    // start a line, so the break moves forward to 1. Text ending in a break has a last empty line
    // that starts at the text's length, 5.
    const std::vector<Case> cases = {
        {"after a space", u"xxx xxx", 5 * x + space, {0, 4}},
        {"after a run of spaces", u"xxx  xxx", 4 * x, {0, 5}},
        {"a tag goes with its word", u"xxx <b>xxx</b>", 5 * x + space, {0, 4}},
        {"a long word by character", u"xxxxxx", 4 * x, {0, 4}},
        {"between ideographs", u"中文中文中", 3 * wide, {0, 3}},
        {"never before closing punctuation", u"中文。中", 2 * wide, {0, 1, 3}},
        {"never at a no-break space", u"xx\u00A0xx", 3 * x, {0, 3}},
        {"never inside a pair", u"\xD801\xDC00x", 1, {0, 2}},
        {"line breaks", u"x\n\nx\n", 1000, {0, 2, 3, 5}},
        {"overflow", u"xxx xxx", 2 * x, {0}, engine::HorizontalOverflow::Overflow},
        {"at least one glyph a line", u"xx", 0, {0, 1}},
    };
    for (const Case& c : cases) {
        TextSettings s = Settings(c.width, 1000);
        s.horizontalOverflow = c.mode;
        ASSERT_TRUE(gen.Populate(c.text, s)) << c.what;
        EXPECT_EQ(LineStarts(), c.starts) << c.what;
        for (const auto& line : gen.lines()) {
            // This lookup also works for an empty last line, whose first unit is the text's
            // length, because there is one more caret entry than there are units.
            EXPECT_EQ(gen.characters()[static_cast<size_t>(line.firstChar)].cursor.y, line.top) << c.what;
        }
    }
}

TEST_F(TextGeneratorTest, PreferredSizesAreWhatShowsTheTextWhole) {
    const float x = Advance(U'x');
    const float line = font->Metrics(kSize).lineHeight;
    TextSettings s = Settings(2 * x, 0);
    EXPECT_FLOAT_EQ(gen.PreferredWidth(u"xx\nxxxx", s), 4 * x);   // unwrapped
    // At a width of two x the text gives the lines "xx", "xx" and "xx", hence three line heights.
    EXPECT_FLOAT_EQ(gen.PreferredHeight(u"xx\nxxxx", s), 3 * line);  // wrapped at the width
    EXPECT_FLOAT_EQ(gen.PreferredHeight(u"", s), line);            // an empty text is one empty line
    s.lineSpacing = 1.5f;
    // The spacing applies to each of the three lines, the last included: 3 times 1.5 is 4.5.
    EXPECT_FLOAT_EQ(gen.PreferredHeight(u"xx\nxxxx", s), 4.5f * line);

    // Laid out in a box of exactly its preferred size, nothing wraps and nothing is cut.
    for (std::u16string text : {u"Hello 世界, hello\nsecond line", u"<size=30>big</size> small", u"中文。中文"}) {
        TextSettings fit = Settings();
        // The width has to be set first, because the preferred height below is worked out from the
        // width in these same settings.
        fit.extents = {gen.PreferredWidth(text, fit), 0};
        fit.extents.y = gen.PreferredHeight(text, fit);
        ASSERT_TRUE(gen.Populate(text, fit));
        EXPECT_EQ(gen.characterCount(), static_cast<int>(text.size()));
        // One line more than there are breaks; a wrap inside the box would add to that.
        EXPECT_EQ(gen.lines().size(), static_cast<size_t>(std::count(text.begin(), text.end(), u'\n') + 1));
    }
    TextSettings none;
    EXPECT_EQ(gen.PreferredWidth(u"x", none), 0.0f);
}

TEST_F(TextGeneratorTest, ColourSizeAndStyleMarkupNestAndBrokenTagsArePlainText) {
    const engine::Color32 white{255, 255, 255, 255}, red{255, 0, 0, 255}, lime{0, 255, 0, 255};
    ASSERT_TRUE(gen.Populate(u"<color=red>a<color=#00FF00>b</color>c</color>d<color=#0000FF80>e", Settings()));
    // The indices count markup too: "<color=red>" has 11 units, so a is unit 11, and after the 15
    // units of the second tag b is unit 27.
    EXPECT_EQ(ColorAt(11), red);
    EXPECT_EQ(ColorAt(27), lime);
    // Closing the inner colour returns to the enclosing red, not to the base colour. The last tag
    // is not closed and applies to the end of the text, with its fourth pair of digits, 80, giving
    // an alpha of 128.
    EXPECT_EQ(ColorAt(36), red);
    EXPECT_EQ(ColorAt(45), white);
    EXPECT_EQ(ColorAt(63), (engine::Color32{0, 0, 255, 128}));
    TextSettings grey = Settings();
    grey.color = engine::Color(0.5f, 0.5f, 0.5f, 1.0f);
    ASSERT_TRUE(gen.Populate(u"<color=#036eb8>a</color>b", grey));
    EXPECT_EQ(ColorAt(15), (engine::Color32{3, 110, 184, 255}));
    // Half of 255 is 127.5, which rounds up to 128.
    EXPECT_EQ(ColorAt(24), (engine::Color32{128, 128, 128, 255}));  // the text's own colour again

    // Sizes and styles come back as their tags close; bold and italic keep separate stacks.
    font->RequestCharacters(u"ab", 40);
    // The tags close out of order: bold ends while italic, opened after it, goes on. The second b
    // is therefore bold italic, and the a after it only italic.
    ASSERT_TRUE(gen.Populate(u"<size=40>a<b><i>b</b>a</i></size>b", Settings()));
    // Taken from the first large glyph and used for the small one too, as both sizes of the line
    // stand on one baseline.
    const float baseline = At(9).y0 - Glyph(*font, U'a', 40).minY;
    ExpectGlyph(9, U'a', 40, FontStyle::Normal, baseline);
    ExpectGlyph(16, U'b', 40, FontStyle::BoldItalic, baseline);
    ExpectGlyph(21, U'a', 40, FontStyle::Italic, baseline);
    ExpectGlyph(33, U'b', kSize, FontStyle::Normal, baseline);

    // Each of these is drawn character by character, and changes nothing after it.
    for (std::u16string bad : {u"<color=#12345>", u"<color=#GG0000>", u"<color=nocolour>", u"<color=red", u"<size=0>",
                               u"<size=abc>", u"<size=12345>", u"</b>", u"</i>", u"</color>", u"</size>", u"<B>",
                               u"<b >", u"<u>", u"<>"}) {
        // The x added at the end is the probe: a tag taken by mistake would show up in its colour,
        // size or style.
        const std::u16string text = bad + u"x";
        ASSERT_TRUE(gen.Populate(text, Settings()));
        const std::string what = engine::text::ToUtf8(bad);
        EXPECT_GT(At(0).x1, At(0).x0) << what;  // '<' has ink
        EXPECT_EQ(ColorAt(text.size() - 1), white) << what;
        ExpectGlyph(text.size() - 1, U'x', kSize, FontStyle::Normal, At(text.size() - 1).y0 - Glyph(*font, U'x', kSize).minY);
    }
    // Without rich text every tag is plain text.
    TextSettings plain = Settings();
    plain.richText = false;
    ASSERT_TRUE(gen.Populate(u"<b>x</b>", plain));
    // Unit 1 is the b inside the tag, which has ink only when the tag is drawn as text.
    EXPECT_GT(At(1).x1, At(1).x0);
}

TEST_F(TextGeneratorTest, KerningComesFromTheFaceWhenItHasIt) {
    auto kerned = text_test::FreshFont(text_test::kDejaVuSans);
    ASSERT_TRUE(kerned->hasKerning());
    ASSERT_FALSE(font->hasKerning());
    for (auto f : {kerned, font}) {
        TextSettings s = Settings();
        s.font = f;
        ASSERT_TRUE(gen.Populate(u"AV", s));
        // Without kerning V starts exactly where A's advance ends. A pair adjustment pulls it to
        // the left, and A's own advance does not show this, so the caret of V is compared.
        const float a = gen.characters()[0].advance, v = gen.characters()[1].cursor.x;
        if (f == kerned) EXPECT_LT(v, a);
        else EXPECT_EQ(v, a);
        EXPECT_FLOAT_EQ(gen.PreferredWidth(u"AV", s), v + gen.characters()[1].advance);
    }
}

TEST_F(TextGeneratorTest, ATextureRebuiltWhileLayingOutGivesCurrentCornersAndALaterNotice) {
    // Starting from an empty texture makes sure that the glyphs requested first are in it before
    // the long text fills it up.
    auto fresh = text_test::FreshFont();
    int notices = 0;
    fresh->textureRebuilt().Connect([&](engine::Font&) { ++notices; });
    fresh->RequestCharacters(u"ABC", 200);  // glyphs the text below will push out
    std::u16string text;
    // These are consecutive ideographs from U+4E00 on, one UTF-16 unit each, so a unit can be used
    // directly as a code point in the lookup below.
    for (int k = 0; k < 150; ++k) text += static_cast<char16_t>(0x4E00 + k);
    // Wide enough for 150 glyphs of size 200 on one line, so neither wrapping nor truncation plays
    // a part.
    TextSettings s = Settings(100000, 100000);
    s.font = fresh;
    s.size = 200;
    ASSERT_TRUE(gen.Populate(text, s));
    // The texture was rebuilt while Populate ran, but listeners are told only by the delivery call
    // further down, so none of them runs in the middle of a layout.
    EXPECT_EQ(notices, 0);
    int drawn = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        engine::GlyphInfo g;
        const Quad q = At(i);
        if (q.Empty()) continue;  // did not fit even in an emptied texture
        ASSERT_TRUE(fresh->GetGlyph(text[i], 200, FontStyle::Normal, g)) << i;
        // Corners handed out before the rebuild would point to the wrong place in the texture, so
        // each drawn unit is compared with the glyph's present corners.
        for (int c = 0; c < 4; ++c) ASSERT_EQ(Uv(i, c), g.uv[c]) << i;
        ++drawn;
    }
    EXPECT_GT(drawn, 50);
    engine::GlyphInfo g;
    // A was requested first, and its absence now shows that the texture really was emptied along
    // the way.
    EXPECT_FALSE(fresh->GetGlyph(U'A', 200, FontStyle::Normal, g));
    engine::DeliverFontTextureRebuilds();
    EXPECT_EQ(notices, 1);
}

TEST_F(TextGeneratorTest, AnyMixOfTagPiecesPairsAndBreaksKeepsTheContract) {
    // Pieces that make valid, broken and half tags when thrown together.
    const std::vector<std::u16string> pieces = {
        u"<", u">", u"/", u"<b>", u"</b>", u"<i>", u"</i>", u"<color=", u"red", u"#FF00FF", u"</color>",
        u"<size=", u"30", u"0", u"</size>", u"<quad name=a size=", u" width=", u"1.5", u" />", u"=", u" ",
        u"x", u"中", u"。", u"\n", u"\xD801\xDC00", u"\xD801", u"\xDC00", u"\t", u"\u00A0",
    };
    // A fixed seed repeats the same texts from run to run with the same standard library, so a
    // failing round can be reproduced.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        std::u16string text;
        for (int n = std::uniform_int_distribution<int>(0, 40)(rng); n > 0; --n) {
            text += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(rng)];
        }
        TextSettings s = Settings(std::uniform_int_distribution<int>(0, 120)(rng), 1000);
        // Overflow keeps truncation out of it, so the counts below can be compared with the whole
        // text.
        s.verticalOverflow = engine::VerticalOverflow::Overflow;
        s.alignment = static_cast<TextAlignment>(round % 9);
        ASSERT_TRUE(gen.Populate(text, s));
        ASSERT_EQ(gen.characterCount(), static_cast<int>(text.size()));
        ASSERT_EQ(gen.vertices().size(), 4 * (text.size() + 1));
        int previous = -1;
        for (const auto& line : gen.lines()) {
            // Starting from -1, the first units must strictly increase, so no two lines start at
            // the same place. The boundary check keeps a line from starting inside a surrogate
            // pair.
            ASSERT_GT(line.firstChar, previous);
            ASSERT_TRUE(engine::text::IsBoundary(text, static_cast<size_t>(line.firstChar)));
            previous = line.firstChar;
        }
        // Called for the checks inside it, with the result dropped; the loop takes in the final
        // caret quad as well.
        for (size_t i = 0; i < gen.vertices().size(); i += 4) At(i / 4);  // corner order everywhere
    }
}

}  // namespace
