// Image, RawImage and the text graphic on a canvas: what they hand their canvas renderer, their sizes,
// the text's vertex count through markup and truncation, its UTF-8 edge and the glyph texture notice.
#include "text_fixture.h"
#include "ui_core_fixture.h"

#include "engine/asset.h"
#include "engine/render/mesh.h"
#include "engine/text/font.h"
#include "engine/ui/image.h"
#include "engine/ui/layout_rebuild.h"
#include "engine/ui/raw_image.h"
#include "engine/ui/ui_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

using engine::Image;
using engine::ImageType;
using engine::UiText;

namespace {

// The texture is 64 x 64 and its pixels are never set, since these tests look at identity, sizes
// and vertices only. The rect and border are in texture pixels, and a zero border means the sprite
// has nothing to slice.
std::shared_ptr<engine::Sprite> MakeSprite(engine::Rect rect, glm::vec4 border = glm::vec4(0.0f), float ppu = 100.0f) {
    auto tex = std::make_shared<engine::Texture2D>(64, 64);
    return engine::Sprite::Create(tex, rect, {0.5f, 0.5f}, ppu, border);
}

// Gives 0 both for a renderer without a mesh and for an empty mesh, so callers can check that
// nothing is drawn without caring which it is.
size_t MeshVertices(engine::Graphic* g) {
    const auto& mesh = g->canvasRenderer()->mesh();
    return mesh ? mesh->GetUiVertices().size() : 0;
}

}  // namespace

class UiGraphicsTest : public UiCoreTest {};

// Follows the fallback chain of an image: the override sprite, then its own sprite, then the white
// texture. Each step down is caused by destroying the sprite in use, not by a setter.
TEST_F(UiGraphicsTest, ImageDrawsItsActiveSpriteUntilItIsDestroyed) {
    auto* img = AddGraphic<Image>("Icon", {32, 24}, {40, 30});
    // A border of 8 on each side of 32 pixels leaves a middle of 16. The nine cells do not share
    // corners, so they make 9 * 4 = 36 vertices.
    auto sprite = MakeSprite({0, 0, 32, 32}, glm::vec4(8));
    auto over = MakeSprite({32, 32, 16, 16});
    img->SetType(ImageType::Sliced);
    img->SetSprite(sprite);
    Frame();
    EXPECT_EQ(img->canvasRenderer()->texture(), sprite->texture());
    EXPECT_EQ(MeshVertices(img), 36u) << "nine cells";

    img->SetOverrideSprite(over);
    Frame();
    EXPECT_EQ(img->activeSprite(), over);
    EXPECT_EQ(img->canvasRenderer()->texture(), over->texture());
    EXPECT_EQ(MeshVertices(img), 4u) << "the override has no border: drawn simple";

    // The shared pointer still holds the memory after this. The image has to recognise the
    // destroyed state itself and report null instead of handing out the dead sprite.
    engine::Object::DestroyImmediate(over.get());
    EXPECT_EQ(img->overrideSprite(), nullptr);
    EXPECT_EQ(img->activeSprite(), sprite);
    // The test marks the graphic itself, so it does not rely on the destruction of a sprite to
    // cause a rebuild.
    img->SetAllDirty();
    Frame();
    EXPECT_EQ(MeshVertices(img), 36u);

    // The type is still Sliced here, but without a sprite there is no border, so the image becomes
    // one plain white quad.
    engine::Object::DestroyImmediate(sprite.get());
    EXPECT_EQ(img->activeSprite(), nullptr);
    EXPECT_EQ(img->mainTexture(), engine::Texture2D::whiteTexture());
    EXPECT_FALSE(img->hasBorder());
    img->SetAllDirty();
    Frame();
    EXPECT_EQ(img->canvasRenderer()->texture(), engine::Texture2D::whiteTexture());
    EXPECT_EQ(MeshVertices(img), 4u);
}

TEST_F(UiGraphicsTest, ImageSizesFollowTheSpriteAndTheCanvasReference) {
    // 200 sprite pixels per unit over the canvas's 100: two texture pixels per local unit.
    struct Case {
        ImageType type;
        float minW, minH, prefW, prefH;
    };
    const Case cases[] = {
        {ImageType::Simple, 0, 0, 20, 10},
        {ImageType::Sliced, 6, 4, 20, 10},
        {ImageType::Tiled, 6, 4, 20, 10},
        {ImageType::Filled, 0, 0, 20, 10},
    };
    // Two texture pixels per local unit turn 40 x 20 into a preferred size of 20 x 10. The
    // border's x and z add up horizontally, (4 + 8) / 2 = 6, and y and w vertically, (2 + 6) / 2 =
    // 4. Only the sliced and tiled types claim these as minimum sizes.
    auto sprite = MakeSprite({0, 0, 40, 20}, {4, 2, 8, 6}, 200.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        auto* img = AddGraphic<Image>("Icon", {10, 10}, {5, 5});
        img->SetSprite(sprite);
        img->SetType(c.type);
        EXPECT_FLOAT_EQ(img->pixelsPerUnit(), 2.0f);
        auto* rt = img->rectTransform();
        // Brings the layout up to date at once, so the sizes can be read without running a frame.
        engine::Layout::ForceRebuildImmediate(rt);
        EXPECT_FLOAT_EQ(engine::Layout::MinSize(rt, engine::RectAxis::Horizontal), c.minW);
        EXPECT_FLOAT_EQ(engine::Layout::MinSize(rt, engine::RectAxis::Vertical), c.minH);
        EXPECT_FLOAT_EQ(engine::Layout::PreferredSize(rt, engine::RectAxis::Horizontal), c.prefW);
        EXPECT_FLOAT_EQ(engine::Layout::PreferredSize(rt, engine::RectAxis::Vertical), c.prefH);
        // Spreads the anchors over the whole parent first, so the check below proves that
        // SetNativeSize pulls the upper anchor back to the lower one and that the rect is then
        // exactly 20 x 10.
        rt->SetAnchorMax({1, 1});
        img->SetNativeSize();
        EXPECT_EQ(rt->anchorMax(), rt->anchorMin());
        EXPECT_FLOAT_EQ(rt->rect().width, 20);
        EXPECT_FLOAT_EQ(rt->rect().height, 10);
        engine::Object::DestroyImmediate(img->sceneObject());
    }
}

TEST_F(UiGraphicsTest, ImageRefusesSettingsThatNameNothing) {
    auto* img = AddGraphic<Image>("Icon", {10, 10}, {5, 5});
    img->SetFillMethod(engine::FillMethod::Horizontal);
    // The valid origins depend on the fill method: 2 is refused for Horizontal, while Radial90
    // accepts 3 below.
    EXPECT_THROW(img->SetFillOrigin(2), std::invalid_argument);
    img->SetFillMethod(engine::FillMethod::Radial90);
    img->SetFillOrigin(3);
    // The origin is 3 at this point. Keeping it across the change could leave a value that the new
    // method does not mean in the same way.
    img->SetFillMethod(engine::FillMethod::Radial180);
    EXPECT_EQ(img->fillOrigin(), 0) << "a new method starts at its first origin";
    // A cast can yield a value that names no enumerator, so the setters have to check at run time.
    EXPECT_THROW(img->SetType(static_cast<ImageType>(7)), std::invalid_argument);
    EXPECT_THROW(img->SetFillMethod(static_cast<engine::FillMethod>(5)), std::invalid_argument);
    // NaN fails every ordered comparison and would slip through an ordinary clamp. It is stored as
    // 0 and, unlike the bad enum values, does not throw.
    img->SetFillAmount(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(img->fillAmount(), 0.0f);
}

TEST_F(UiGraphicsTest, RawImageShowsItsTexturePart) {
    auto* raw = AddGraphic<engine::RawImage>("View", {32, 24}, {10, 10});
    auto tex = std::make_shared<engine::Texture2D>(40, 30);
    raw->SetTexture(tex);
    // The rect is x, y, width, height in texture fractions, here the right half of the lower half.
    // Vertex 0 gets its lower-left corner (0.5, 0) and vertex 2 the opposite one (1, 0.5).
    raw->SetUvRect({0.5f, 0, 0.5f, 0.5f});
    Frame();
    EXPECT_EQ(raw->canvasRenderer()->texture(), tex);
    const auto v = raw->canvasRenderer()->mesh()->GetUiVertices();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0].uv0, glm::vec4(0.5f, 0, 0, 0));
    EXPECT_EQ(v[2].uv0, glm::vec4(1, 0.5f, 0, 0));
    // The native size counts only the shown part: 40 * 0.5 = 20 by 30 * 0.5 = 15.
    raw->SetNativeSize();
    EXPECT_FLOAT_EQ(raw->rectTransform()->rect().width, 20);
    EXPECT_FLOAT_EQ(raw->rectTransform()->rect().height, 15);
    engine::Object::DestroyImmediate(tex.get());
    EXPECT_EQ(raw->texture(), nullptr);
    EXPECT_EQ(raw->mainTexture(), engine::Texture2D::whiteTexture());
}

TEST_F(UiGraphicsTest, TextMeshHasFourVerticesPerKeptUnit) {
    auto font = text_test::DefaultFont();
    ASSERT_TRUE(font);
    // Measured at the font size the labels use below. The truncation case needs a box that holds
    // one line but not two, whatever the font's line height is.
    const float line = font->Metrics(16).lineHeight;
    struct Case {
        const char* name;
        // Held as UTF-16 because the mesh is counted in UTF-16 units, not in visible characters.
        std::u16string text;
        bool richText;
        float boxHeight;
        size_t vertices;
    };
    // Every kept unit costs four vertices, even if it shows nothing. The nine units of the bold
    // markup give 36, the 25 units of x and its quad tag give 100, and a surrogate pair counts as
    // two units, so 8. A box too low for even the first line keeps no units.
    const Case cases[] = {
        {"plain", u"abc", true, 100, 12},
        {"markup counts", u"<b>ab</b>", true, 100, 36},
        {"quad tag", u"x<quad size=16 width=1 />", true, 100, 100},
        {"surrogate pair", u"\U0001F600", true, 100, 8},
        {"empty", u"", true, 100, 0},
        // Room for one line only: the first line's units are kept ("a" and its '\n').
        {"truncated", u"a\nb\nc", true, line * 1.5f, 8},
        {"overflowing box", u"a\nb\nc", true, 0.5f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* label = AddGraphic<UiText>("Label", {32, 24}, {60, c.boxHeight});
        label->SetFontSize(16);
        label->SetSupportRichText(c.richText);
        label->SetText(c.text);
        Frame();
        EXPECT_EQ(MeshVertices(label), c.vertices);
        // Holds for the cases without vertices too: the renderer gets the font's texture even when
        // there is nothing to draw.
        EXPECT_EQ(label->canvasRenderer()->texture(), font->texture());
        engine::Object::DestroyImmediate(label->sceneObject());
    }
}

TEST_F(UiGraphicsTest, TextTakesUtf8AtItsEdge) {
    auto* label = AddGraphic<UiText>("Label", {32, 24}, {60, 40});
    struct Case {
        std::string utf8;
        std::u16string units;
        std::string back;
    };
    // Bad input is replaced, not refused, so the way back yields the bytes of U+FFFD and not the
    // original ones. The two bytes of the cut-off sequence become one replacement together. The
    // literal with \xFF is split because a hex escape would otherwise take in the following b.
    const Case cases[] = {
        {"\xE9\x87\x91\xE5\xB8\x81", u"金币", "\xE9\x87\x91\xE5\xB8\x81"},
        {"a\xFF" "b", u"a\uFFFDb", "a\xEF\xBF\xBD" "b"},                 // a byte that starts nothing
        {"\xE9\x87", u"\uFFFD", "\xEF\xBF\xBD"},                          // a truncated sequence
    };
    for (const Case& c : cases) {
        label->SetTextUtf8(c.utf8);
        EXPECT_EQ(label->text(), c.units);
        EXPECT_EQ(label->textUtf8(), c.back);
        Frame();
        // The label is reused, so the counts 8, 12 and 4 also show that each new text replaces the
        // previous mesh.
        EXPECT_EQ(MeshVertices(label), c.units.size() * 4);
    }
}

TEST_F(UiGraphicsTest, TextWithoutFontDrawsNothingAndMeasuresZero) {
    auto* label = AddGraphic<UiText>("Label", {32, 24}, {60, 40});
    label->SetText(u"abc");
    Frame();
    // A new label draws without a SetFont call. This check makes sure that the zeros further down
    // come from the removed font and not from a text that never worked.
    EXPECT_EQ(MeshVertices(label), 12u);
    EXPECT_GT(label->preferredWidth(), 0.0f);
    label->SetFont(nullptr);
    Frame();
    EXPECT_EQ(MeshVertices(label), 0u);
    EXPECT_EQ(label->preferredWidth(), 0.0f);
    EXPECT_EQ(label->preferredHeight(), 0.0f);
}

TEST_F(UiGraphicsTest, TextPreferredSizesFollowItsWidth) {
    // The box is far wider than the text, so the first preferred height is that of a single line.
    auto* label = AddGraphic<UiText>("Label", {32, 24}, {1000, 40});
    label->SetFontSize(16);
    label->SetText(u"one two three four");
    const float width = label->preferredWidth();
    const float oneLine = label->preferredHeight();
    ASSERT_GT(width, 0.0f);
    // Half the unwrapped width forces a break. No frame runs in this test, so the sizes must be
    // measured on request from the current rectangle.
    label->rectTransform()->SetSizeDelta({width / 2, 40});
    EXPECT_GT(label->preferredHeight(), oneLine) << "wrapped at the narrower rectangle";
    EXPECT_FLOAT_EQ(label->preferredWidth(), width) << "the unwrapped width does not depend on the rectangle";
    engine::Layout::ForceRebuildImmediate(label->rectTransform());
    EXPECT_FLOAT_EQ(engine::Layout::PreferredSize(label->rectTransform(), engine::RectAxis::Horizontal), width);
}

// Takes the notice through its three stages: the request replaces the texture, the delivery marks
// the listening texts, and the next frame rebuilds them. Each stage is checked before the next
// starts, so the work cannot silently move to an earlier one.
TEST_F(UiGraphicsTest, GlyphTextureRebuildMarksTheFontsTextsForTheNextFrame) {
    auto font = text_test::FreshFont();
    ASSERT_TRUE(font);
    auto* a = AddGraphic<UiText>("A", {16, 24}, {30, 40});
    auto* off = AddGraphic<UiText>("Off", {48, 24}, {30, 40});
    for (UiText* t : {a, off}) {
        t->SetFont(font);
        t->SetText(u"ab");
    }
    Frame();
    const auto before = font->texture();
    ASSERT_EQ(a->canvasRenderer()->texture(), before);
    // Disabled only after a frame in which it used the font, so it has to stop listening, not
    // merely never start.
    off->SetEnabled(false);
    const int built = a->rebuildCount();

    // Another user of the font grows its texture: every coordinate a's mesh holds is stale now.
    font->RequestCharacters(u"天地玄黄宇宙洪荒日月盈昃辰宿列张寒来暑往秋收冬藏闰余成岁律吕调阳云腾致雨露结为霜", 120);
    ASSERT_NE(font->texture(), before) << "the texture did not grow; the test needs a larger request";
    EXPECT_FALSE(a->isVerticesDirty()) << "nothing is told before the delivery";

    // Called directly instead of through a frame, so the state between mark and rebuild can be
    // seen.
    engine::DeliverFontTextureRebuilds();
    EXPECT_TRUE(a->isVerticesDirty());
    EXPECT_EQ(a->rebuildCount(), built) << "the notice only marks; the rebuild step lays out";
    EXPECT_FALSE(off->isVerticesDirty()) << "a disabled text does not listen";

    Frame();
    // One notice costs one rebuild, and that rebuild also hands the renderer the replaced texture.
    EXPECT_EQ(a->rebuildCount(), built + 1);
    EXPECT_EQ(a->canvasRenderer()->texture(), font->texture());

    // Given another font, it no longer hears this one.
    a->SetFont(text_test::DefaultFont());
    Frame();
    Frame();  // and anything the default font's own growth in the first frame told it
    // Other characters at a larger size ask the old font for new glyphs. The text was left
    // unmarked by the frames before, so a mark after the delivery could only come from this font.
    font->RequestCharacters(u"龙师火帝鸟官人皇始制文字乃服衣裳推位让国有虞陶唐吊民伐罪周发殷汤坐朝问道垂拱平章", 200);
    engine::DeliverFontTextureRebuilds();
    EXPECT_FALSE(a->isVerticesDirty());
}

TEST_F(UiGraphicsTest, TextKeepsItsLocalSizeOnAScaledCanvas) {
    // Glyphs are rasterised at the canvas scale, but the mesh stays in local units: a text is as wide
    // in the canvas at scale 2 as at scale 1 (up to the pixel grid), not half or twice as wide.
    auto* label = AddGraphic<UiText>("Label", {32, 24}, {200, 40});
    label->SetFontSize(16);
    label->SetText(u"Wide words");
    // Runs a frame first, so the width comes from the mesh of the current settings. The bounds
    // start far outside any real position and are replaced by the first vertex.
    auto extent = [&] {
        Frame();
        const auto v = label->canvasRenderer()->mesh()->GetUiVertices();
        float lo = 1e9f, hi = -1e9f;
        for (const auto& p : v) {
            lo = std::min(lo, p.position.x);
            hi = std::max(hi, p.position.x);
        }
        return hi - lo;
    };
    const float atOne = extent();
    canvas->SetScaleFactor(2.0f);
    // The new scale is visible at once, before a frame has run, both on the graphic and in the
    // settings for the text generation.
    EXPECT_FLOAT_EQ(label->pixelsPerUnit(), 2.0f);
    EXPECT_FLOAT_EQ(label->GetGenerationSettings({1, 1}).scale, 2.0f);
    // Forces a new mesh, since measuring the one built at scale 1 again would prove nothing.
    label->SetAllDirty();
    const float atTwo = extent();
    // Gives the tolerance below its meaning: with more than 20 units, a halved width would be off
    // by over 10 and a doubled one by over 20, far beyond the 2 allowed for pixel rounding.
    ASSERT_GT(atOne, 20.0f);
    EXPECT_NEAR(atTwo, atOne, 2.0f);
}
