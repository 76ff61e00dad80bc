/*
 * Checks how image, sound, text and sprite assets are decoded from bytes, how they refuse bad
 * input and what is left of them after destruction. The input is made in memory by the helpers
 * TinyPng, MakeWav and Pcm16, so the expected pixels and samples are known exactly. Decoders
 * report bad data with a null or false result, while wrong arguments to SetPixels32 and
 * Sprite::Create throw std::invalid_argument.
 */
#include "engine/asset.h"

#include "asset_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using asset_test::MakeWav;
using asset_test::Pcm16;

TEST(Texture2D, DecodesPngWithTheBottomRowFirst) {
    // The four pixels all differ, so a missing row flip or mirrored columns would show. The
    // half-transparent white also shows that colour is not multiplied by alpha.
    auto tex = engine::Texture2D::Decode(asset_test::TinyPng(), "tiny");
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->width(), 2);
    EXPECT_EQ(tex->height(), 2);
    EXPECT_EQ(tex->name(), "tiny");
    EXPECT_EQ(tex->GetPixel32(0, 0), glm::u8vec4(0, 0, 255, 255));      // lower-left: blue
    EXPECT_EQ(tex->GetPixel32(1, 0), glm::u8vec4(255, 255, 255, 128));  // lower-right
    EXPECT_EQ(tex->GetPixel32(0, 1), glm::u8vec4(255, 0, 0, 255));      // upper-left: red
    EXPECT_EQ(tex->GetPixel32(1, 1), glm::u8vec4(0, 255, 0, 255));
    // Reads outside clamp to the edge.
    EXPECT_EQ(tex->GetPixel32(-5, 9), tex->GetPixel32(0, 1));
}

TEST(Texture2D, JpegEncodeDecodesBackCloseToTheSource) {
    engine::Texture2D tex(16, 8);
    for (int y = 0; y < 8; ++y) {
        // Red changes from left to right and blue from bottom to top, so a flip along either axis
        // would be noticed after the round trip.
        for (int x = 0; x < 16; ++x) tex.SetPixel32(x, y, glm::u8vec4(x < 8 ? 200 : 20, 100, y < 4 ? 30 : 220, 255));
    }
    auto jpg = tex.EncodeToJPG(95);
    ASSERT_GT(jpg.size(), 2u);
    // FF D8 is the marker that starts a JPEG stream.
    EXPECT_EQ(jpg[0], 0xFF);
    EXPECT_EQ(jpg[1], 0xD8);
    auto back = engine::Texture2D::Decode(jpg);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->width(), 16);
    ASSERT_EQ(back->height(), 8);
    // Corners are far from the colour edges; orientation survives the round trip.
    for (auto [x, y] : {std::pair{1, 1}, std::pair{14, 1}, std::pair{1, 6}, std::pair{14, 6}}) {
        glm::ivec4 a(tex.GetPixel32(x, y)), b(back->GetPixel32(x, y));
        // JPEG is lossy, hence the tolerance of 12, and it stores no alpha, hence three channels.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 12) << x << "," << y << " channel " << c;
    }
}

TEST(Texture2D, RejectsDataThatIsNotAnImageAndKeepsItsPixels) {
    engine::Texture2D tex(1, 1);
    tex.SetPixel32(0, 0, glm::u8vec4(1, 2, 3, 4));
    EXPECT_FALSE(tex.LoadImage(asset_test::Bytes("not an image")));
    EXPECT_FALSE(tex.LoadImage({}));
    auto png = asset_test::TinyPng();
    // Half a PNG still has a valid signature, so this reaches further into the decoder than plain
    // text does.
    png.resize(png.size() / 2);
    EXPECT_FALSE(engine::Texture2D::Decode(png));
    EXPECT_EQ(tex.GetPixel32(0, 0), glm::u8vec4(1, 2, 3, 4));
    // Two pixels for a 1x1 texture: the count has to match the size, and the texture is not
    // resized to fit.
    EXPECT_THROW(tex.SetPixels32(std::vector<glm::u8vec4>(2)), std::invalid_argument);
}

TEST(Texture2D, BilinearSamplesBetweenTexelCentres) {
    engine::Texture2D tex(2, 1);
    tex.SetPixel32(0, 0, glm::u8vec4(0, 0, 0, 255));
    tex.SetPixel32(1, 0, glm::u8vec4(255, 255, 255, 255));
    // The centre of texel i lies at (i + 0.5) / width, here 0.25 and 0.75. At 0.5 both texels
    // weigh the same, and outside the two centres the nearer one is used alone.
    EXPECT_FLOAT_EQ(tex.GetPixelBilinear(0.25f, 0.5f).r, 0.0f);  // centre of texel 0
    EXPECT_FLOAT_EQ(tex.GetPixelBilinear(0.5f, 0.5f).r, 0.5f);   // half way
    EXPECT_FLOAT_EQ(tex.GetPixelBilinear(0.0f, 0.5f).r, 0.0f);   // clamped edge
    EXPECT_FLOAT_EQ(tex.GetPixelBilinear(1.0f, 0.5f).r, 1.0f);
}

TEST(AudioClip, DecodesWavSampleFormats) {
    struct Case {
        const char* what;
        // In a WAV header format 1 is integer PCM and format 3 is IEEE float.
        uint16_t format, channels, bits;
        std::vector<uint8_t> data;
        std::vector<float> expected;
    };
    float f = 0.25f;
    uint8_t fb[4];
    // Copies the float's bytes in host order, which is the order WAV uses on a little-endian
    // machine.
    std::memcpy(fb, &f, 4);
    // Integers are scaled by half their range. 8-bit samples are unsigned around 128, so 255 gives
    // (255 - 128) / 128. In 24 bits, 0x400000 / 0x800000 gives 0.5, and in 32 bits 0xC0000000 is
    // -2^30, which over 2^31 gives -0.5.
    std::vector<Case> cases = {
        {"8-bit", 1, 1, 8, {0, 128, 255}, {-1.0f, 0.0f, 127.0f / 128}},
        {"16-bit stereo", 1, 2, 16, Pcm16({-32768, 16384, 0, 32767}), {-1.0f, 0.5f, 0.0f, 32767.0f / 32768}},
        {"24-bit", 1, 1, 24, {0x00, 0x00, 0x80, 0x00, 0x00, 0x40}, {-1.0f, 0.5f}},
        {"32-bit", 1, 1, 32, {0x00, 0x00, 0x00, 0xC0}, {-0.5f}},
        {"float", 3, 1, 32, {fb[0], fb[1], fb[2], fb[3]}, {0.25f}},
    };
    for (auto& c : cases) {
        auto clip = engine::AudioClip::DecodeWav(MakeWav(c.format, c.channels, 22050, c.bits, c.data), c.what);
        ASSERT_TRUE(clip) << c.what;
        EXPECT_EQ(clip->channels(), c.channels) << c.what;
        EXPECT_EQ(clip->frequency(), 22050) << c.what;
        // samples() counts per channel: the stereo row has four values in two channels, so it
        // reports 2.
        EXPECT_EQ(clip->samples() * c.channels, static_cast<int>(c.expected.size())) << c.what;
        ASSERT_EQ(clip->data().size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_FLOAT_EQ(clip->data()[i], c.expected[i]) << c.what << " " << i;
    }
}

TEST(AudioClip, SkipsUnknownChunksAndRejectsBadFiles) {
    // A "LIST" chunk of odd size (padded) before "fmt ".
    auto wav = MakeWav(1, 1, 8000, 16, Pcm16({1000, -1000}));
    // The chunk declares 3 bytes and the final 0 is the padding to an even length. A reader that
    // ignores it would look for "fmt " one byte too early.
    std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    // Offset 12 is just past "RIFF", the size field and "WAVE", where the first chunk begins.
    wav.insert(wav.begin() + 12, list.begin(), list.end());
    auto clip = engine::AudioClip::DecodeWav(wav);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->samples(), 2);
    EXPECT_FLOAT_EQ(clip->length(), 2.0f / 8000);

    auto good = MakeWav(1, 1, 8000, 16, Pcm16({1, 2}));
    // The last row keeps 24 bytes: 12 of file header, 8 of chunk header and 4 of the 16 that "fmt
    // " promises.
    std::vector<std::pair<const char*, std::vector<uint8_t>>> bad = {
        {"empty", {}},
        {"not riff", asset_test::Bytes("RIFX....WAVEfmt ")},
        {"ADPCM", MakeWav(2, 1, 8000, 4, {1, 2})},
        {"12-bit", MakeWav(1, 1, 8000, 12, {1, 2})},
        {"no channels", MakeWav(1, 0, 8000, 16, {1, 2})},
        {"cut in fmt", std::vector<uint8_t>(good.begin(), good.begin() + 24)},
    };
    for (auto& [what, data] : bad) EXPECT_FALSE(engine::AudioClip::DecodeWav(data)) << what;
}

TEST(Asset, DestroyImmediateReleasesThePayloadAndRefsReadNull) {
    auto tex = engine::Texture2D::Decode(asset_test::TinyPng());
    auto sprite = engine::Sprite::Create(tex, engine::Rect{0, 0, 2, 1}, {0.5f, 0.0f}, 50.0f, {1, 0, 1, 0});
    auto text = std::make_shared<engine::TextAsset>("t", asset_test::Bytes("hello"));
    engine::Ref<engine::Texture2D> texRef(tex.get());
    engine::Ref<engine::TextAsset> textRef(text.get());
    EXPECT_EQ(text->text(), "hello");
    EXPECT_EQ(sprite->pixelsPerUnit(), 50.0f);
    EXPECT_EQ(sprite->texture(), tex);

    // The shared_ptrs still own the C++ objects, so reading their emptied state below is valid,
    // while the Refs turn null.
    engine::Object::DestroyImmediate(tex.get());
    engine::Object::DestroyImmediate(text.get());
    engine::Object::DestroyImmediate(text.get());  // again: nothing more happens
    EXPECT_FALSE(texRef);
    EXPECT_FALSE(textRef);
    EXPECT_EQ(tex->width(), 0);
    EXPECT_TRUE(tex->GetPixels32().empty());
    EXPECT_TRUE(text->bytes().empty());
    // A sprite cannot be made over a destroyed texture.
    EXPECT_THROW(engine::Sprite::Create(tex, engine::Rect{}, {}), std::invalid_argument);
}

TEST(Sprite, RefusesRectsOutsideTheTextureAndBadScales) {
    auto tex = std::make_shared<engine::Texture2D>(4, 4);
    EXPECT_NO_THROW(engine::Sprite::Create(tex, engine::Rect{0, 0, 4, 4}, {0, 0}));
    // The right edge would be 1 + 4 = 5 in a texture 4 wide. The full 4x4 rect above is accepted,
    // so touching the edge is allowed.
    EXPECT_THROW(engine::Sprite::Create(tex, engine::Rect{1, 0, 4, 4}, {0, 0}), std::invalid_argument);
    EXPECT_THROW(engine::Sprite::Create(tex, engine::Rect{-1, 0, 2, 2}, {0, 0}), std::invalid_argument);
    EXPECT_THROW(engine::Sprite::Create(tex, engine::Rect{0, 0, 2, 2}, {0, 0}, 0.0f), std::invalid_argument);
    EXPECT_THROW(engine::Sprite::Create(nullptr, engine::Rect{}, {0, 0}), std::invalid_argument);
}

}  // namespace
