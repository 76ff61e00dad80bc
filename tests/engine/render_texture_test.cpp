// Textures as the renderer sees them: formats, uploads, PNG encoding, render textures and read-back.
#include "engine/render/render_pass.h"
#include "engine/render/render_texture.h"

#include "engine_fixture.h"
#include "render_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using engine::Texture2D;
using engine::TextureFormat;

// Sends one colour through the three ways of writing pixels and expects the same stored result
// from each. A channel the format lacks reads as 255 whatever was written: alpha for RGB24, the
// three colours for Alpha8.
TEST(Texture2DFormat, WritesKeepWhatTheFormatStores) {
    struct Case {
        TextureFormat format;
        // What a new texture reads, what is written, and what reads back afterwards.
        glm::u8vec4 initial, written, stored;
    };
    const Case cases[] = {
        {TextureFormat::RGBA32, {0, 0, 0, 0}, {10, 20, 30, 40}, {10, 20, 30, 40}},
        {TextureFormat::RGB24, {0, 0, 0, 255}, {10, 20, 30, 40}, {10, 20, 30, 255}},
        {TextureFormat::Alpha8, {255, 255, 255, 0}, {10, 20, 30, 40}, {255, 255, 255, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        Texture2D t(2, 1, c.format);
        EXPECT_EQ(t.format(), c.format);
        EXPECT_EQ(t.GetPixel32(0, 0), c.initial);
        t.SetPixel32(0, 0, c.written);
        EXPECT_EQ(t.GetPixel32(0, 0), c.stored);
        t.SetPixels32({c.written, c.written});
        // Looks at the second pixel, which the single write above did not touch, so only the bulk
        // write can have set it.
        EXPECT_EQ(t.GetPixel32(1, 0), c.stored);
        // The colour goes from bytes to floats and back here, and a byte such as 10 must come out
        // as 10 again.
        t.SetPixel(1, 0, engine::ToColor(engine::Color32(c.written.r, c.written.g, c.written.b, c.written.a)));
        EXPECT_EQ(t.GetPixel32(1, 0), c.stored);
        EXPECT_EQ(engine::ToColor32(t.GetPixels()[1]), engine::Color32(c.stored.r, c.stored.g, c.stored.b, c.stored.a));
    }
    // One past the size limit, and below a format number the class does not support, must both
    // throw from the constructor.
    EXPECT_THROW(Texture2D(engine::Texture::kMaxSize + 1, 1), std::invalid_argument);
    EXPECT_THROW(Texture2D(1, 1, static_cast<TextureFormat>(2)), std::invalid_argument);
}

// A texture has two sides, the pixels that scripts write and the upload the renderer reads, and
// only Apply carries the first over to the second.
TEST(Texture2DFormat, TheRendererSeesPixelsOnlyAfterApply) {
    Texture2D t(2, 2);
    t.SetPixels32(std::vector<glm::u8vec4>(4, glm::u8vec4(1, 2, 3, 4)));
    EXPECT_EQ(t.DeviceTexels().texels[0], glm::u8vec4(0)) << "created transparent black and uploaded";
    t.Apply();
    EXPECT_EQ(t.DeviceTexels().texels[0], glm::u8vec4(1, 2, 3, 4));
    // Kept to show that a later write neither changes the uploaded texels nor moves them.
    const glm::u8vec4* uploaded = t.DeviceTexels().texels;
    t.SetPixel32(0, 0, glm::u8vec4(9));
    EXPECT_EQ(t.DeviceTexels().texels[0], glm::u8vec4(1, 2, 3, 4)) << "a write after Apply stays on this side";
    EXPECT_EQ(t.DeviceTexels().texels, uploaded);
    EXPECT_EQ(t.GetPixel32(0, 0), glm::u8vec4(9));
    t.Resize(3, 1);
    EXPECT_EQ(t.width(), 3);
    EXPECT_EQ(t.DeviceTexels().width, 2) << "the renderer keeps the last upload until Apply";
    t.Apply();
    EXPECT_EQ(t.DeviceTexels().width, 3);
    // Index 2 held 1, 2, 3, 4 before the resize, so zero here shows that the old pixels were
    // dropped.
    EXPECT_EQ(t.DeviceTexels().texels[2], glm::u8vec4(0));
    // Destroying releases the upload but not the C++ object, which lives on the stack and can
    // still be asked for its texels.
    engine::Object::DestroyImmediate(&t);
    EXPECT_EQ(t.DeviceTexels().texels, nullptr);
}

TEST(Texture2DFormat, PngEncodingDecodesBackToTheSamePixels) {
    for (TextureFormat f : {TextureFormat::RGBA32, TextureFormat::RGB24, TextureFormat::Alpha8}) {
        SCOPED_TRACE(static_cast<int>(f));
        Texture2D t(5, 3, f);
        // The values vary with x and y, in alpha too for Alpha8, so a flipped row or swapped
        // column would show. The largest, 200 for red and 192 for alpha, still fit a byte.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) t.SetPixel32(x, y, glm::u8vec4(x * 50, y * 80, 7, 30 + x * 40 + y));
        auto png = t.EncodeToPNG();
        // A PNG file starts with an eight-byte signature whose second byte is the letter P.
        ASSERT_GT(png.size(), 8u);
        EXPECT_EQ(png[1], 'P');
        auto back = Texture2D::Decode(png);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->GetPixels32(), t.GetPixels32()) << "bottom row first on both sides";
    }
    // A default texture encodes to no bytes at all rather than throwing.
    EXPECT_TRUE(Texture2D().EncodeToPNG().empty());
}

TEST(Texture2DFormat, SharedWhiteAndBlackTextures) {
    EXPECT_EQ(Texture2D::whiteTexture()->GetPixel32(1, 1), glm::u8vec4(255));
    // Black is opaque, unlike the transparent black of a new RGBA32 texture.
    EXPECT_EQ(Texture2D::blackTexture()->GetPixel32(1, 1), glm::u8vec4(0, 0, 0, 255));
    EXPECT_EQ(Texture2D::whiteTexture()->DeviceTexels().texels[0], glm::u8vec4(255));
}

class ReadBackTest : public EngineTest {};

TEST_F(ReadBackTest, RenderTexturesHoldTheirBuffersAndReadBackCutsToBothSides) {
    auto rt = std::make_shared<engine::RenderTexture>(8, 4, 24);
    EXPECT_EQ(rt->depth(), 24);
    EXPECT_TRUE(rt->hasStencil());
    EXPECT_EQ(std::make_shared<engine::RenderTexture>(8, 4, 16)->hasStencil(), false);
    // A requested depth of 1 bit is raised to 16, and 16 bits come without a stencil.
    EXPECT_EQ(std::make_shared<engine::RenderTexture>(8, 4, 1)->depth(), 16);
    EXPECT_THROW(engine::RenderTexture(0, 4, 0), std::invalid_argument);
    // Each texel spells out its own position, so (7, 3) holds 70, 30, 0, 128 and a copied pixel
    // tells where it came from.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) rt->buffer().colorRow(y)[x] = glm::u8vec4(x * 10, y * 10, 0, 128);

    // ReadPixels takes its source from the active render texture, so this must come before the
    // cases.
    engine::RenderTexture::SetActive(rt);
    struct Case {
        const char* name;
        engine::Rect source;
        int destX, destY;
        TextureFormat format;
        // Expected: the texel of the target that lands at dest (x, y), or none.
        std::vector<std::tuple<int, int, int, int>> copied;  // dest x, dest y, source x, source y
        std::vector<std::pair<int, int>> untouched;
    };
    // Clipping one side shifts the other: with the source corner at (-2, -1), texel (0, 0) lands
    // at (2, 1) and nothing is written before it. Fractions floor the edges, not the size: 0.9 +
    // 2.2 = 3.1 ends at 3, so columns 0 to 2 are copied. The far outside case uses a source and
    // destinations at or beyond the limits of int, where careless arithmetic would overflow.
    const std::vector<Case> cases = {
        {"whole", {0, 0, 8, 4}, 0, 0, TextureFormat::RGBA32, {{0, 0, 0, 0}, {7, 3, 7, 3}}, {}},
        {"offset into the texture", {2, 1, 2, 2}, 3, 0, TextureFormat::RGBA32, {{3, 0, 2, 1}, {4, 1, 3, 2}}, {{2, 0}, {5, 0}}},
        {"source beyond the target", {6, 2, 5, 5}, 0, 0, TextureFormat::RGBA32, {{0, 0, 6, 2}, {1, 1, 7, 3}}, {{2, 0}, {0, 2}}},
        {"negative source corner", {-2, -1, 4, 4}, 0, 0, TextureFormat::RGBA32, {{2, 1, 0, 0}, {3, 3, 1, 2}}, {{0, 0}, {1, 0}}},
        {"negative destination", {0, 0, 4, 4}, -1, -2, TextureFormat::RGBA32, {{0, 0, 1, 2}, {2, 1, 3, 3}}, {{3, 0}}},
        {"fractions floor", {0.9f, 0.5f, 2.2f, 1.0f}, 0, 0, TextureFormat::RGBA32, {{0, 0, 0, 0}, {2, 0, 2, 0}}, {{3, 0}}},
        {"far outside", {-3e9f, 5e9f, 1, 1}, 2147483000, -2147483000, TextureFormat::RGBA32, {}, {{0, 0}}},
        {"RGB24 drops alpha", {0, 0, 8, 4}, 0, 0, TextureFormat::RGB24, {{1, 1, 1, 1}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Texture2D tex(8, 4, c.format);
        // Read from the new texture because the starting value depends on the format, with alpha
        // 255 for RGB24 and 0 for RGBA32.
        const glm::u8vec4 blank = tex.GetPixel32(0, 0);
        tex.ReadPixels(c.source, c.destX, c.destY);
        for (auto [dx, dy, sx, sy] : c.copied) {
            glm::u8vec4 want(sx * 10, sy * 10, 0, c.format == TextureFormat::RGB24 ? 255 : 128);
            EXPECT_EQ(tex.GetPixel32(dx, dy), want) << dx << "," << dy;
        }
        for (auto [dx, dy] : c.untouched) EXPECT_EQ(tex.GetPixel32(dx, dy), blank) << dx << "," << dy;
    }

    // Without an active render texture the screen is read; a destroyed active texture counts as none.
    engine::Object::DestroyImmediate(rt.get());
    // The test's own pointer still keeps the object alive here, so it is the destruction that
    // makes active() report none.
    EXPECT_EQ(engine::RenderTexture::active(), nullptr);
    engine::RenderTexture::SetActive(nullptr);
    engine::Screen::SetResolution(4, 4);
    Texture2D fromScreen(4, 4);
    fromScreen.ReadPixels({0, 0, 4, 4}, 0, 0);
    EXPECT_EQ(fromScreen.GetPixel32(0, 0), glm::u8vec4(0)) << "a screen never drawn is transparent black";
}

}  // namespace
