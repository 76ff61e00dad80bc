/*
 * Checks loading fonts, drawing their glyphs into a shared texture that grows on demand, and
 * carrying fonts in asset bundles. A case gets a Font from bytes, a file or a bundle, requests
 * characters at a size and style, and can only then read their metrics and texture corners.
 * Corners are fractions of the current texture size, so they have to be read again after a request
 * that may have grown or cleared the texture. Listeners hear of such changes from
 * DeliverFontTextureRebuilds, not from the request. A failed load is an empty result, and the
 * cases look for its error line in the fixture's console.
 */
#include "engine/bundle.h"
#include "engine/bundle_format.h"
#include "engine/text/font.h"
#include "tools/bundle_builder.h"

#include "asset_test_util.h"
#include "engine_fixture.h"
#include "text_fixture.h"

#include <gtest/gtest.h>
#include <zip.h>

namespace {

using engine::Font;
using engine::FontStyle;
using text_test::FreshFont;
using text_test::Glyph;

class FontTest : public EngineTest {
protected:
    // True if a message of this type contains part, among those captured since console was last
    // cleared. Matching a fragment such as the file name leaves the rest of the wording free.
    bool Logged(engine::LogType type, const std::string& part) const {
        for (auto& m : console) {
            if (m.type == type && m.message.find(part) != std::string::npos) return true;
        }
        return false;
    }
};

// Code points of n distinct CJK ideographs from `first` on.
std::u16string Ideographs(char16_t first, int n) {
    std::u16string s;
    // The sum is an int, hence the cast back. The caller picks a range that stays inside the
    // ideographs: 0x4E00 with n 20 ends at 0x4E13.
    for (int k = 0; k < n; ++k) s += static_cast<char16_t>(first + k);
    return s;
}

TEST_F(FontTest, CorruptOrTruncatedDataIsAFailedLoadWithAnErrorLine) {
    const auto good = text_test::ReadBytes(text_test::kDejaVuSans);
    // The cases below cut pieces of 12 and 1000 bytes from this data, so a missing or short file
    // has to stop the test here.
    ASSERT_GT(good.size(), 100000u);
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"text", asset_test::Bytes("definitely not a font file")},
        {"header only", {good.begin(), good.begin() + 12}},
        {"table directory only", {good.begin(), good.begin() + 1000}},
        {"half", {good.begin(), good.begin() + static_cast<long>(good.size() / 2)}},
    };
    for (const auto& [what, bytes] : cases) {
        // Without this, an error line from an earlier round could satisfy the check.
        console.clear();
        EXPECT_FALSE(Font::FromBytes(bytes, "ui/" + what + ".ttf")) << what;
        EXPECT_TRUE(Logged(engine::LogType::Error, "ui/" + what + ".ttf")) << what;
    }
    console.clear();
    EXPECT_FALSE(Font::LoadFile("/nonexistent/font.ttf"));
    EXPECT_TRUE(Logged(engine::LogType::Error, "/nonexistent/font.ttf"));
    EXPECT_FALSE(Font::FromBytes(good, "bad face", 7));  // a single-face file has no face 7
}

TEST_F(FontTest, TheDefaultFontIsTheSharedCjkAndLatinFace) {
    auto font = Font::Default();
    ASSERT_TRUE(font) << "scripts/setup.sh installs fonts-wqy-microhei";
    EXPECT_EQ(font, Font::Default());
    EXPECT_EQ(font->familyName(), "WenQuanYi Micro Hei");
    EXPECT_TRUE(font->HasCharacter(U'中'));
    EXPECT_TRUE(font->HasCharacter(U'A'));
    const engine::FontMetrics m = font->Metrics(20);
    EXPECT_GT(m.ascender, 0.0f);
    EXPECT_GT(m.descender, 0.0f);
    // The descender is a positive distance below the baseline, so ascender and descender add up to
    // the text's height, and the line gap is what remains of the line height.
    EXPECT_GE(m.lineHeight, m.ascender + m.descender);
    EXPECT_FLOAT_EQ(m.lineGap, m.lineHeight - m.ascender - m.descender);
    // The collection's second face is the monospaced one.
    auto mono = Font::FromBytes(text_test::ReadBytes(Font::kDefaultFontPath), "mono", 1);
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->familyName(), "WenQuanYi Micro Hei Mono");
}

TEST_F(FontTest, RequestedGlyphsGiveMetricsCornersAndTheirInkInTheTexture) {
    auto font = FreshFont();
    engine::GlyphInfo g;
    EXPECT_FALSE(font->GetGlyph(U'中', 24, FontStyle::Normal, g));  // not requested yet
    font->RequestCharacters(u"中A \n", 24);
    EXPECT_FALSE(font->GetGlyph(U'中', 25, FontStyle::Normal, g));  // another size is another glyph

    for (char32_t cp : {U'中', U'A'}) {
        g = Glyph(*font, cp, 24);
        EXPECT_EQ(g.codePoint, cp);
        EXPECT_EQ(g.size, 24);
        EXPECT_GT(g.advance, 0.0f);
        EXPECT_LT(g.minX, g.maxX);
        EXPECT_LT(g.minY, g.maxY);
        EXPECT_GT(g.maxY, 0);  // above the baseline
        // Corners in vertex order: top-left, top-right, bottom-right, bottom-left.
        EXPECT_EQ(g.uv[0].y, g.uv[1].y);
        EXPECT_EQ(g.uv[2].y, g.uv[3].y);
        // Texture y grows upwards, so the top corners have the larger y.
        EXPECT_GT(g.uv[0].y, g.uv[3].y);
        EXPECT_EQ(g.uv[0].x, g.uv[3].x);
        EXPECT_EQ(g.uv[1].x, g.uv[2].x);
        EXPECT_LT(g.uv[0].x, g.uv[1].x);
        // The box in the texture is the ink box's size and holds ink.
        const int w = font->textureWidth(), h = font->textureHeight();
        // Corner 3 is bottom-left and corner 1 is top-right, which together span the box.
        // Multiplying by the texture size gives texels, for instance 0.125 of a width of 512 is
        // texel 64; rounding absorbs the float error, where plain truncation could land one texel
        // low.
        const int x0 = static_cast<int>(std::lround(g.uv[3].x * w)), y0 = static_cast<int>(std::lround(g.uv[3].y * h));
        const int x1 = static_cast<int>(std::lround(g.uv[1].x * w)), y1 = static_cast<int>(std::lround(g.uv[1].y * h));
        EXPECT_EQ(x1 - x0, g.maxX - g.minX);
        EXPECT_EQ(y1 - y0, g.maxY - g.minY);
        int ink = 0;
        for (int y = y0; y < y1; ++y) {
            // Rows are stored from the bottom up, width texels each. The box excludes x1 and y1,
            // and each texel with any coverage adds one.
            for (int x = x0; x < x1; ++x) ink += font->textureCoverage()[static_cast<size_t>(y * w + x)] > 0;
        }
        EXPECT_GT(ink, 0) << static_cast<uint32_t>(cp);
    }
    // A space moves the pen but has nothing to draw: it is found like other glyphs, with an empty
    // box and zero corners.
    const engine::GlyphInfo space = Glyph(*font, U' ', 24);
    EXPECT_GT(space.advance, 0.0f);
    EXPECT_EQ(space.minX, space.maxX);
    EXPECT_EQ(space.uv[0], glm::vec2(0.0f));
    EXPECT_FALSE(font->GetGlyph(U'\n', 24, FontStyle::Normal, g));  // control characters are not loaded

    // The RGBA view is white with the coverage as alpha, bottom row first like the coverage.
    auto tex = font->texture();
    ASSERT_TRUE(tex);
    ASSERT_EQ(tex->width(), font->textureWidth());
    const auto& cov = font->textureCoverage();
    for (size_t i = 0; i < cov.size(); i += 7) {
        ASSERT_EQ(tex->GetPixels32()[i], glm::u8vec4(255, 255, 255, cov[i])) << i;
    }
    // A later request shows in the same texture object once it is read again.
    font->RequestCharacters(u"文", 24);
    // This call also brings tex up to date, so it has to stay ahead of the pixel reads below.
    EXPECT_EQ(font->texture(), tex);
    g = Glyph(*font, U'文', 24);
    // The middle column of the glyph's box, its left edge plus half its width. The loop adds up
    // the alpha from the bottom of the box to the top, and some of it must be ink.
    const int x = static_cast<int>(std::lround(g.uv[3].x * tex->width())) + (g.maxX - g.minX) / 2;
    int column = 0;
    for (int y = static_cast<int>(std::lround(g.uv[3].y * tex->height())); y < std::lround(g.uv[0].y * tex->height()); ++y) {
        column += tex->GetPixel32(x, y).a;
    }
    EXPECT_GT(column, 0);
}

TEST_F(FontTest, BoldAndItalicAreSyntheticOnlyWhenTheFaceLacksThem) {
    auto plain = FreshFont();  // WenQuanYi has one regular face
    ASSERT_EQ(plain->faceStyle(), FontStyle::Normal);
    plain->RequestCharacters(u"H", 30, FontStyle::Normal);
    plain->RequestCharacters(u"H", 30, FontStyle::Bold);
    plain->RequestCharacters(u"H", 30, FontStyle::Italic);
    // All three styles share one code point and size, so getting different metrics back shows that
    // the style is part of what identifies a glyph.
    const auto n = Glyph(*plain, U'H', 30), b = Glyph(*plain, U'H', 30, FontStyle::Bold);
    const auto i = Glyph(*plain, U'H', 30, FontStyle::Italic);
    EXPECT_GT(b.advance, n.advance);
    EXPECT_GT(b.maxX - b.minX, n.maxX - n.minX);
    EXPECT_EQ(i.advance, n.advance);   // slanted, not wider
    EXPECT_GT(i.maxX, n.maxX);         // the top leans right

    auto bold = FreshFont(text_test::kDejaVuSansBold);
    ASSERT_EQ(bold->faceStyle(), FontStyle::Bold);
    bold->RequestCharacters(u"H", 30, FontStyle::Normal);
    bold->RequestCharacters(u"H", 30, FontStyle::Bold);
    const auto bn = Glyph(*bold, U'H', 30), bb = Glyph(*bold, U'H', 30, FontStyle::Bold);
    // Asking a bold face for Normal or Bold has to give the same shape; a second emboldening would
    // make it wider.
    EXPECT_EQ(bb.advance, bn.advance);  // a bold face is not emboldened again
    EXPECT_EQ(bb.maxX, bn.maxX);
}

TEST_F(FontTest, AGrownTextureKeepsItsGlyphsAndNoticesComeOnlyFromTheDelivery) {
    auto font = FreshFont();
    int notices = 0;
    // True only while a request is running, so the handler below can tell whether it was called
    // from inside one.
    bool inRequest = false;
    font->textureRebuilt().Connect([&](Font& f) {
        EXPECT_EQ(&f, font.get());
        EXPECT_FALSE(inRequest) << "delivered from inside the request that caused it";
        ++notices;
    });
    font->RequestCharacters(u"A", 100);
    const auto before = Glyph(*font, U'A', 100);
    const int w0 = font->textureWidth(), h0 = font->textureHeight();
    EXPECT_EQ(w0, Font::kInitialTextureSize);

    inRequest = true;
    // Twelve large glyphs do not fit beside the A at the initial size, so this one request makes
    // the texture grow.
    font->RequestCharacters(Ideographs(0x4E00, 12), 100);
    inRequest = false;
    EXPECT_GT(font->textureWidth() * font->textureHeight(), w0 * h0);
    EXPECT_EQ(notices, 0);
    engine::DeliverFontTextureRebuilds();
    EXPECT_EQ(notices, 1);  // however many times it grew
    engine::DeliverFontTextureRebuilds();
    EXPECT_EQ(notices, 1);

    // Growing keeps every glyph where it was: the same texels, new coordinates.
    const auto after = Glyph(*font, U'A', 100);
    // The fraction times the size is the texel position. If the width doubles, the fraction halves
    // and the product stays the same, so nothing was moved.
    EXPECT_FLOAT_EQ(after.uv[3].x * font->textureWidth(), before.uv[3].x * w0);
    EXPECT_FLOAT_EQ(after.uv[3].y * font->textureHeight(), before.uv[3].y * h0);

    // A handler whose own requests grow the texture again is told at the next delivery, and a
    // delivery asked for from inside a handler does nothing.
    bool requested = false;
    // The first delivery brings notices from 1 to 2, and this handler then makes the texture grow
    // again. Its nested delivery is ignored, so the count is still 2 afterwards, and the delivery
    // after that reports the new growth as 3.
    auto second = font->textureRebuilt().Connect([&](Font& f) {
        // Acts once. Otherwise the delivery that should settle the count would cause yet another
        // request.
        if (requested) return;
        requested = true;
        f.RequestCharacters(Ideographs(0x5000, 40), 100);
        engine::DeliverFontTextureRebuilds();
    });
    font->RequestCharacters(Ideographs(0x5100, 40), 100);
    engine::DeliverFontTextureRebuilds();
    EXPECT_TRUE(requested);
    EXPECT_EQ(notices, 2);
    engine::DeliverFontTextureRebuilds();
    EXPECT_EQ(notices, 3);
    font->textureRebuilt().Disconnect(second);
}

TEST_F(FontTest, AFullTextureIsClearedAndRefilledWithTheGlyphsBeingRequested) {
    auto font = FreshFont();
    font->RequestCharacters(u"A", 200);
    engine::GlyphInfo g;
    int batch = 0;
    std::u16string last;
    // The large A serves as a marker: once it can no longer be found, the texture has been
    // cleared. Batches do not overlap, since batch 0 starts at 0x4E00 and batch 1 at 0x4E14, so
    // each one needs new room. The limit of 40 ends the loop if no clearing ever happens.
    for (; batch < 40 && font->GetGlyph(U'A', 200, FontStyle::Normal, g); ++batch) {
        last = Ideographs(static_cast<char16_t>(0x4E00 + 20 * batch), 20);
        font->RequestCharacters(last, 200);
    }
    ASSERT_LT(batch, 40) << "the texture never filled";
    // Clearing is the last resort, after the texture has reached its largest size in both
    // directions.
    EXPECT_EQ(font->textureWidth(), Font::kMaxTextureSize);
    EXPECT_EQ(font->textureHeight(), Font::kMaxTextureSize);
    // The batch that overflowed is all there, at its own places.
    for (char16_t c : last) {
        ASSERT_TRUE(font->GetGlyph(c, 200, FontStyle::Normal, g)) << static_cast<int>(c);
        EXPECT_GT(g.uv[1].x, g.uv[0].x);
    }
    // A cleared glyph comes back when asked for again.
    font->RequestCharacters(u"A", 200);
    EXPECT_TRUE(font->GetGlyph(U'A', 200, FontStyle::Normal, g));
}

TEST_F(FontTest, ATextLargerThanTheWholeTextureDrawsTheRestEmptyWithOneWarning) {
    auto font = FreshFont();
    font->RequestCharacters(Ideographs(0x4E00, 24), Font::kMaxPixelSize);
    engine::GlyphInfo g;
    int placed = 0;
    // GetGlyph's result adds 1 for each glyph that found a place. Some but not all of the 24 must
    // fit for the case to mean anything.
    for (char16_t c : Ideographs(0x4E00, 24)) placed += font->GetGlyph(c, Font::kMaxPixelSize, FontStyle::Normal, g);
    EXPECT_GT(placed, 0);
    EXPECT_LT(placed, 24);
    EXPECT_EQ(CountOf(engine::LogType::Warning), 1);
    // The same request again still cannot fit, but must not add a second warning.
    font->RequestCharacters(Ideographs(0x4E00, 24), Font::kMaxPixelSize);
    EXPECT_EQ(CountOf(engine::LogType::Warning), 1);
}

// A zip holding a bundle index and the given entries, written by hand so that it can hold what the
// builder refuses.
std::vector<uint8_t> HandMadeBundle(const std::string& index,
                                    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries,
                                    const asset_test::TempDir& dir) {
    const auto path = (dir.path() / "hand.data").string();
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_TRUE(z);
    auto add = [z](const std::string& name, const void* data, size_t size) {
        // The final 0 leaves the buffer with the caller. libzip does not copy it and reads it when
        // the archive is closed, so index and entries must live until zip_close.
        zip_source_t* s = zip_source_buffer(z, data, size, 0);
        EXPECT_GE(zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE), 0);
    };
    add(engine::bundle_format::kIndexEntry, index.data(), index.size());
    for (auto& [name, bytes] : entries) add(name, bytes.data(), bytes.size());
    // Closing is what writes the archive, so the file can be read back only after this.
    EXPECT_EQ(zip_close(z), 0);
    return text_test::ReadBytes(path);
}

TEST_F(FontTest, FontsTravelInBundlesAndABrokenOneIsAFailedLoad) {
    // The type comes from the file extension, whatever its case, and collections count as fonts
    // too.
    EXPECT_EQ(tools::DefaultAssetType("ui/Title.TTF"), engine::bundle_format::kTypeFont);
    EXPECT_EQ(tools::DefaultAssetType("ui/cjk.ttc"), engine::bundle_format::kTypeFont);

    tools::BundleDesc desc{"fonts.data", {}, {{"assets/gameassets/ui/sans.ttf", "Font",
                                               text_test::ReadBytes(text_test::kDejaVuSans)}}};
    auto bundle = engine::AssetBundle::LoadFromMemory(tools::BuildBundle(desc));
    ASSERT_TRUE(bundle);
    // Decoded on a loader thread, used on the main thread.
    auto request = bundle->LoadAssetAsync("assets/gameassets/ui/sans.ttf", &Font::StaticType());
    // The load finishes on another thread, so the result is waited for before it is read.
    ASSERT_TRUE(asset_test::PollUntil([&] { return request->isDone(); }));
    auto font = std::dynamic_pointer_cast<Font>(request->asset());
    ASSERT_TRUE(font);
    EXPECT_EQ(font->familyName(), "DejaVu Sans");
    EXPECT_EQ(font->name(), "assets/gameassets/ui/sans.ttf");
    font->RequestCharacters(u"Hi", 16);
    EXPECT_GT(Glyph(*font, U'H', 16).advance, 0.0f);
    // Loading the name again gives the object the asynchronous request produced, not a second
    // font.
    EXPECT_EQ(bundle->LoadAsset("assets/gameassets/ui/sans.ttf"), font);

    // The builder checks the data and the face index.
    struct Bad {
        // A builder input that must be refused: what names it in failures, and message is a
        // fragment the exception text must contain.
        const char* what;
        tools::AssetDesc asset;
        const char* message;
    };
    const std::vector<Bad> bad = {
        {"bytes", {"f.ttf", "Font", asset_test::Bytes("no font")}, "not a font"},
        {"face", {"f.ttf", "Font", text_test::ReadBytes(text_test::kDejaVuSans), {{"faceIndex", 3}}}, "not a font"},
        {"index", {"f.ttf", "Font", text_test::ReadBytes(text_test::kDejaVuSans), {{"faceIndex", "one"}}}, "faceIndex"},
    };
    for (const Bad& b : bad) {
        try {
            tools::BuildBundle(tools::BundleDesc{"b.data", {}, {b.asset}});
            // Reached only if the build did not throw.
            ADD_FAILURE() << b.what << ": built";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << b.what << ": " << e.what();
        }
    }

    // A bundle made elsewhere with a broken font: that asset fails with an error line, nothing more.
    asset_test::TempDir dir;
    // The builder refuses such a font, so the archive is put together by hand. The text asset
    // beside it shows that the rest of the bundle still loads.
    auto bytes = HandMadeBundle(R"({"format": 1, "assets": [{"name": "f.ttf", "type": "Font"},
                                                           {"name": "t.txt", "type": "TextAsset"}]})",
                                {{"f.ttf", asset_test::Bytes("garbage")}, {"t.txt", asset_test::Bytes("ok")}}, dir);
    auto hand = engine::AssetBundle::LoadFromMemory(bytes);
    ASSERT_TRUE(hand);
    console.clear();
    EXPECT_FALSE(hand->LoadAsset("f.ttf"));
    EXPECT_TRUE(Logged(engine::LogType::Error, "f.ttf"));
    EXPECT_TRUE(hand->LoadAsset("t.txt"));
    bundle->Unload(true);
    hand->Unload(true);
}

}  // namespace
