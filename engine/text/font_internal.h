#pragma once
// The font's glyph store, shared by the font and the text generator (engine/text only).
//
// Glyph records live in one vector and are never removed (a texture clear only takes their place in
// the texture away), so an index stays valid for the font's life. Each (size, style) pair has a glyph
// set: a two-level table over the Basic Multilingual Plane (pages of 256 code points, allocated on
// first use) and a hash map for the rest, mapping a code point to its record index.

#include "engine/text/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine::detail {

struct GlyphRecord {
    float advance = 0.0f;
    int16_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    uint16_t texX = 0, texY = 0;  // the ink box's lower-left corner in the texture
    uint32_t glyphIndex = 0;      // FreeType's glyph index (for kerning and re-rendering)
    uint32_t placedIn = 0;        // the texture generation it was placed in; 0 = not placed
    char32_t codePoint = 0;
    int32_t set = 0;              // its glyph set
    bool HasInk() const { return maxX > minX && maxY > minY; }
};

struct SizeState {
    int size = 0;
    FT_Size ftSize = nullptr;
    FontMetrics metrics;
};

struct GlyphSet {
    int32_t index = 0;  // in FontData::sets
    int size = 0;
    FontStyle style = FontStyle::Normal;
    bool emboldenSynthetic = false;
    bool slantSynthetic = false;
    SizeState* sizeState = nullptr;
    std::array<std::unique_ptr<int32_t[]>, 256> pages{};
    std::unordered_map<char32_t, int32_t> astral;

    int32_t Find(char32_t cp) const {
        if (cp < 0x10000) {
            const int32_t* page = pages[cp >> 8].get();
            return page ? page[cp & 0xFF] : -1;
        }
        auto it = astral.find(cp);
        return it == astral.end() ? -1 : it->second;
    }
    void Put(char32_t cp, int32_t index);
};

struct Shelf {
    int y = 0, height = 0, x = 0;
};

struct FontData {
    Font* owner = nullptr;
    std::vector<uint8_t> bytes;  // FreeType reads the face from these for the face's whole life
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string family, styleName;
    FontStyle faceStyle = FontStyle::Normal;
    bool kerning = false;
    bool loggedGlyphError = false;
    bool loggedFull = false;

    std::vector<GlyphRecord> glyphs;
    std::vector<std::unique_ptr<GlyphSet>> sets;
    std::unordered_map<uint32_t, int32_t> setByKey;  // size * 4 + style -> index into sets
    std::unordered_map<int, std::unique_ptr<SizeState>> sizes;
    FT_Size activeSize = nullptr;

    // The texture: coverage bytes, shelves of the packer, and its generation (bumped by every clear).
    int texWidth = 0, texHeight = 0;
    std::vector<uint8_t> coverage;
    std::vector<Shelf> shelves;
    uint32_t generation = 1;
    bool texturePixelsChanged = true;
    std::shared_ptr<Texture2D> rgba;  // the RGBA32 view, rebuilt on read when stale
    int rgbaDirtyMin = std::numeric_limits<int>::max(), rgbaDirtyMax = -1;  // rows changed since the view was refreshed
    bool rebuildQueued = false;
    // While a request is running: a clear may happen once; a second overflow leaves glyphs unplaced.
    bool clearedDuringRequest = false;

    ~FontData();

    static int ClampSize(int size);
    SizeState* Size(int size);
    GlyphSet* Set(int size, FontStyle style);
    // The record of the code point in the set, loaded (measured and placed) when new, placed again when
    // a clear took its place. -1 only when the font's data is gone.
    int32_t Glyph(GlyphSet& set, char32_t cp);
    bool EnsurePlaced(GlyphRecord& record);
    // Kerning in pixels between two glyphs of the set (0 without a kerning table).
    float Kerning(const GlyphSet& set, uint32_t left, uint32_t right) const;

    void BeginRequest() { clearedDuringRequest = false; }
    void Fill(const GlyphRecord& g, GlyphInfo& out) const;

private:
    bool Activate(SizeState& s);
    // Loads the glyph's outline at its set's size and style into the face's glyph slot; false on error.
    bool LoadOutline(const GlyphSet& set, uint32_t glyphIndex);
    bool Place(GlyphRecord& record, const FT_Bitmap& bitmap);
    bool FindSpace(int w, int h, int& x, int& y);
    bool Grow();
    void Clear();
    void QueueRebuiltNotice();
};

}  // namespace engine::detail
