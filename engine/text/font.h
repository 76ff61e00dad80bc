#pragma once
// Fonts: a FreeType face and its dynamic font texture.
//
//   auto font = engine::Font::Default();                       // WenQuanYi Micro Hei; null + error if missing
//   auto fromBundle = engine::Font::FromBytes(bytes, "ui/title.ttf");   // null + error line when corrupt
//   font->RequestCharacters(u"你好 Hello", 20, engine::FontStyle::Bold);
//   engine::GlyphInfo g;
//   if (font->GetGlyph(U'你', 20, engine::FontStyle::Bold, g)) { ... g.advance, g.uv[0] ... }
//   auto id = font->textureRebuilt().Connect([](engine::Font& f) { /* lay texts of f out again */ });
//   engine::DeliverFontTextureRebuilds();                      // the UI rebuild step (and tests)
//
// Sizes are pixel sizes (the em height FreeType is asked for), 1 to kMaxPixelSize; others are clamped.
// Glyphs of every size and style share the font's one texture, because rich text mixes sizes in one
// mesh that draws with one texture. Bold and italic come from the face itself when it is a bold or an
// italic face, otherwise from FreeType's synthetic emboldening and slant.
//
// The texture keeps 8-bit coverage; texture() shows it as an RGBA32 Texture2D (white, alpha =
// coverage, row 0 at the bottom like every texture), refreshed when read after a change. When the
// texture is full it grows (256x256 up to kMaxTextureSize square); when it cannot grow it is cleared and
// refilled with the glyphs being requested. Either way the texture coordinates of glyphs handed out
// before are stale: the font queues a texture-rebuilt notice, delivered by the next
// DeliverFontTextureRebuilds() call, never from inside the request that caused it. A glyph that was
// cleared reads as not requested (GetGlyph gives false) until it is requested again.
//
// A code point the face lacks draws as the face's missing-glyph picture (glyph 0). Kerning comes from
// the face's kerning table when it has one.
//
// Loading (FromBytes, LoadFile) may run on any thread. Everything else is main-thread only.

#include "engine/asset.h"
#include "engine/signal.h"

#include <glm/vec2.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class FontStyle : uint8_t { Normal = 0, Bold = 1, Italic = 2, BoldItalic = 3 };

inline constexpr FontStyle operator|(FontStyle a, FontStyle b) {
    return static_cast<FontStyle>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
inline constexpr bool HasStyle(FontStyle style, FontStyle part) {
    return (static_cast<uint8_t>(style) & static_cast<uint8_t>(part)) != 0;
}

// One glyph of a font at one pixel size and style, in pixels. The ink box (minX..maxX, minY..maxY)
// is relative to the pen position on the baseline, y up; a glyph without ink (a space) has an empty
// box. uv holds the texture corners of the ink box in vertex order: top-left, top-right,
// bottom-right, bottom-left (all (0, 0) for a glyph without ink).
struct GlyphInfo {
    char32_t codePoint = 0;
    int size = 0;
    FontStyle style = FontStyle::Normal;
    float advance = 0.0f;
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    glm::vec2 uv[4]{};
};

// The face's vertical metrics at one pixel size, in pixels: ascender above the baseline, descender
// below it (positive), the line gap, and the line height (the distance between two baselines).
struct FontMetrics {
    float ascender = 0.0f;
    float descender = 0.0f;
    float lineGap = 0.0f;
    float lineHeight = 0.0f;
};

namespace detail {
struct FontData;
}

class Font : public Asset {
    SELVANE_OBJECT(Font, Asset, "Engine.Font")
public:
    static constexpr int kMaxPixelSize = 512;
    static constexpr int kInitialTextureSize = 256;
    static constexpr int kMaxTextureSize = 2048;
    // Where Debian's fonts-wqy-microhei installs WenQuanYi Micro Hei (CJK and Latin).
    static constexpr const char* kDefaultFontPath = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

    ~Font() override;

    // A font from TrueType, OpenType or TrueType-collection bytes (faceIndex picks the face of a
    // collection). Null, with an error line naming the font, when the bytes are not a usable
    // scalable font with a Unicode character map.
    static std::shared_ptr<Font> FromBytes(std::vector<uint8_t> bytes, std::string name = {}, int faceIndex = 0);
    // The same from a file; a missing or unreadable file is an error line and null.
    static std::shared_ptr<Font> LoadFile(const std::string& path, int faceIndex = 0);
    // The default font, loaded once from kDefaultFontPath and shared. Null, with an error line that
    // names the path and the package, when it is not installed. Main thread.
    static std::shared_ptr<Font> Default();

    const std::string& familyName() const;
    const std::string& styleName() const;
    // The style the face itself has (a bold face reports Bold and is never emboldened again).
    FontStyle faceStyle() const;
    bool hasKerning() const;
    bool HasCharacter(char32_t codePoint) const;

    FontMetrics Metrics(int size);

    // Loads the glyphs of every character of the text at the size and style into the texture
    // (a surrogate pair is one character; line breaks and other control characters are skipped).
    void RequestCharacters(std::u16string_view text, int size, FontStyle style = FontStyle::Normal);
    // The glyph as requested earlier; false when it was not requested, or was cleared by a texture
    // rebuild since.
    bool GetGlyph(char32_t codePoint, int size, FontStyle style, GlyphInfo& out) const;

    // The texture as RGBA32 (see above). The object is replaced when the texture grows or after the
    // font is destroyed; take it again after a rebuilt notice.
    std::shared_ptr<Texture2D> texture();
    // The 8-bit coverage itself, width x height bytes, row 0 at the bottom.
    int textureWidth() const;
    int textureHeight() const;
    const std::vector<uint8_t>& textureCoverage() const;

    // Raised by DeliverFontTextureRebuilds() once for every grow or clear since the last delivery
    // (several in between give one notice).
    Signal<Font&>& textureRebuilt() { return textureRebuilt_; }

    detail::FontData* data() const { return data_.get(); }

protected:
    void ReleasePayload() override;

private:
    Font();
    friend struct detail::FontData;
    std::unique_ptr<detail::FontData> data_;
    Signal<Font&> textureRebuilt_;
};

// Delivers the queued texture-rebuilt notices: each font that grew or cleared its texture since the
// last call raises textureRebuilt once. A rebuild caused by a handler is delivered by the next call.
// A call from inside a handler does nothing. Main thread; the UI rebuild step calls it before it lays
// texts out, tests call it directly.
void DeliverFontTextureRebuilds();

}  // namespace engine
