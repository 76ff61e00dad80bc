// Images and texts drawn through an overlay canvas, compared with checked-in reference frames.
#include "render_test_util.h"
#include "text_fixture.h"
#include "ui_core_fixture.h"

#include "engine/asset.h"
#include "engine/render/render_pass.h"
#include "engine/ui/image.h"
#include "engine/ui/mask.h"
#include "engine/ui/ui_text.h"

#include <gtest/gtest.h>

#include <functional>

using engine::Image;
using engine::ImageType;
using engine::UiText;

namespace {

std::shared_ptr<engine::Texture2D> MakeTexture(int w, int h, const std::function<glm::u8vec4(int, int)>& f) {
    auto t = std::make_shared<engine::Texture2D>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t->SetPixel32(x, y, f(x, y));
    t->Apply();
    t->SetFilterMode(engine::FilterMode::Point);
    return t;
}

// A 16x16 frame picture: a 4-texel orange border with a red lower-left corner cell, a blue middle
// with a white texel at its lower-left (so that tiles show where each starts).
std::shared_ptr<engine::Sprite> FrameSprite() {
    auto tex = MakeTexture(16, 16, [](int x, int y) {
        if (x < 4 && y < 4) return glm::u8vec4(255, 0, 0, 255);
        if (x == 4 && y == 4) return glm::u8vec4(255, 255, 255, 255);
        if (x < 4 || y < 4 || x >= 12 || y >= 12) return glm::u8vec4(255, 160, 0, 255);
        return glm::u8vec4(40, 80, 255, 255);
    });
    return engine::Sprite::Create(tex, {0, 0, 16, 16}, {0.5f, 0.5f}, 100.0f, glm::vec4(4));
}

glm::u8vec4 Pixel(int x, int y) {
    const auto& fb = engine::ScreenBuffer::buffer();
    return fb.colors()[static_cast<size_t>(y) * fb.width() + x];
}

}  // namespace

class UiGraphicsRenderTest : public UiCoreTest {};

TEST_F(UiGraphicsRenderTest, ImagesSimpleSlicedTiledAndFilled) {
    auto frame = FrameSprite();
    // Upper left: the frame drawn simple and stretched; upper right: sliced, its border kept at 4.
    auto* simple = AddGraphic<Image>("Simple", {12, 36}, {20, 20});
    simple->SetSprite(frame);
    auto* sliced = AddGraphic<Image>("Sliced", {44, 36}, {36, 16});
    sliced->SetSprite(frame);
    sliced->SetType(ImageType::Sliced);
    // Lower right: tiled, the 8-texel middle repeated and the last tile cut.
    auto* tiled = AddGraphic<Image>("Tiled", {44, 12}, {36, 20});
    tiled->SetSprite(frame);
    tiled->SetType(ImageType::Tiled);
    tiled->SetColor({1, 1, 1, 0.75f});
    // Lower left: a checker filled 0.6 of a turn clockwise from straight down.
    auto checker = MakeTexture(8, 8, [](int x, int y) {
        return ((x / 2 + y / 2) % 2) ? glm::u8vec4(255, 255, 255, 255) : glm::u8vec4(0, 200, 90, 255);
    });
    auto* filled = AddGraphic<Image>("Filled", {12, 12}, {20, 20});
    filled->SetSprite(engine::Sprite::Create(checker, {0, 0, 8, 8}, {0.5f, 0.5f}));
    filled->SetType(ImageType::Filled);
    filled->SetFillAmount(0.6f);

    Frame();
    // Tiles start every 8 pixels from the inner lower-left corner (30, 6): 30, 38, 46, 54 across.
    for (int x : {30, 38, 46, 54}) EXPECT_EQ(Pixel(x, 6), glm::u8vec4(191, 191, 191, 255)) << "tile at " << x;
    // Spot checks beside the reference: the sliced border is 4 pixels wide at any size.
    EXPECT_EQ(Pixel(27, 28), glm::u8vec4(255, 0, 0, 255));    // sliced lower-left corner cell
    EXPECT_EQ(Pixel(29, 36), glm::u8vec4(255, 160, 0, 255));  // its left border (x 26..30)
    EXPECT_EQ(Pixel(34, 36), glm::u8vec4(40, 80, 255, 255));  // its stretched middle
    EXPECT_EQ(Pixel(17, 5), glm::u8vec4(0, 0, 0, 255)) << "the fill's last part of the turn is empty";
    render_test::ExpectMatchesReference(engine::ScreenBuffer::buffer(), "ui_graphics_images");
}

TEST_F(UiGraphicsRenderTest, ChineseTextAndAMaskedText) {
    ASSERT_TRUE(text_test::DefaultFont());
    auto* chinese = AddGraphic<UiText>("Chinese", {32, 38}, {64, 18});
    chinese->SetFontSize(14);
    chinese->SetAlignment(engine::TextAlignment::MiddleCenter);
    chinese->SetTextUtf8("你好世界");
    chinese->SetColor({1, 0.9f, 0.3f, 1});

    // A dim mask box narrower than its text: the text is cut at the box's edges.
    auto* box = AddGraphic<Image>("Mask", {32, 14}, {40, 20});
    box->SetColor({0.2f, 0.2f, 0.35f, 1});
    box->sceneObject()->AddComponent<engine::Mask>();
    auto* masked = AddGraphic<UiText>("Masked", {20, 10}, {60, 20}, box->transform());
    masked->SetFontSize(13);
    masked->SetHorizontalOverflow(engine::HorizontalOverflow::Overflow);
    masked->SetAlignment(engine::TextAlignment::MiddleCenter);
    masked->SetText(u"<color=#66FF88>Masked</color> words");

    Frame();
    // The box spans x 12..52, y 4..24; the text runs past both sides and is drawn only inside.
    for (int y = 4; y < 24; ++y) {
        EXPECT_EQ(Pixel(11, y), glm::u8vec4(0, 0, 0, 255)) << "left of the box, row " << y;
        EXPECT_EQ(Pixel(52, y), glm::u8vec4(0, 0, 0, 255)) << "right of the box, row " << y;
    }
    render_test::ExpectMatchesReference(engine::ScreenBuffer::buffer(), "ui_graphics_text");
}
