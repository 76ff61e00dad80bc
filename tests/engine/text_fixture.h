// Shared by the font and text generator tests: the fonts they lay out with.
#pragma once

#include "engine/text/font.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace text_test {

// Debian's DejaVu fonts (fonts-dejavu-core): a face with a kerning table, and a real bold face.
inline constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kDejaVuSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The default font (shared, its texture filled by whatever ran before).
inline std::shared_ptr<engine::Font> DefaultFont() {
    auto font = engine::Font::Default();
    EXPECT_TRUE(font) << "scripts/setup.sh installs fonts-wqy-microhei";
    return font;
}

// A font of its own, with an empty texture.
inline std::shared_ptr<engine::Font> FreshFont(const char* path = engine::Font::kDefaultFontPath) {
    auto font = engine::Font::LoadFile(path);
    EXPECT_TRUE(font) << path;
    return font;
}

inline engine::GlyphInfo Glyph(engine::Font& font, char32_t cp, int size,
                               engine::FontStyle style = engine::FontStyle::Normal) {
    engine::GlyphInfo g;
    EXPECT_TRUE(font.GetGlyph(cp, size, style, g)) << static_cast<uint32_t>(cp);
    return g;
}

}  // namespace text_test
