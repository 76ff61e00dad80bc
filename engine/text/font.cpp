/*
 * Turns font file bytes into glyph records and a one-byte-per-texel coverage texture, using
 * FreeType. FromBytes opens and probes the face; RequestCharacters renders the glyphs a text needs
 * and packs them into the texture; GetGlyph then only looks up what is already there. A full
 * texture grows, and at its size limit it is cleared and its generation number raised, which makes
 * earlier placements stale until they are redone. Both events queue a notice that
 * DeliverFontTextureRebuilds passes to handlers later, while texture() copies changed rows into a
 * Texture2D on demand.
 */
#include "engine/text/font.h"

#include "engine/application.h"
#include "engine/text/font_internal.h"
#include "engine/text/utf.h"

#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

namespace engine {

SELVANE_REGISTER(Font);

namespace {

constexpr int kPadding = 1;  // empty texels around every glyph so that filtering never reads a neighbour

// Pads to at least four digits: 0x41 gives "U+0041" and 0x1F600 gives "U+1F600".
std::string Hex(char32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return buf;
}

// FreeType positions here are 26.6 fixed point, 64 units to a pixel, so 1152 is 18 pixels.
float Pixels(FT_Pos v) { return static_cast<float>(v) / 64.0f; }

// Fonts waiting for their texture-rebuilt notice. Main thread.
std::vector<std::weak_ptr<Font>>& PendingRebuilds() {
    static std::vector<std::weak_ptr<Font>> pending;
    return pending;
}
// Set while DeliverFontTextureRebuilds runs, so that a handler calling it again returns at once.
bool delivering = false;

bool IsControl(char32_t cp) { return cp < 0x20 || cp == 0x7F; }

// An outline whose box is far larger than any glyph of the allowed sizes comes from broken font data;
// rendering it could take unbounded memory.
bool OutlineIsSane(const FT_Outline& outline) {
    FT_BBox box;
    FT_Outline_Get_CBox(&outline, &box);
    // The limit is half the largest texture side, in 1/64 pixel. The box may be that large and may
    // lie up to twice that far from the origin.
    const FT_Pos limit = static_cast<FT_Pos>(Font::kMaxTextureSize / 2) * 64;
    return box.xMax - box.xMin <= limit && box.yMax - box.yMin <= limit && std::abs(box.xMin) <= 2 * limit &&
           std::abs(box.xMax) <= 2 * limit && std::abs(box.yMin) <= 2 * limit && std::abs(box.yMax) <= 2 * limit;
}

}  // namespace

namespace detail {

// Code points below 0x10000 use pages of 256 entries, allocated on first use: 0x4E2D goes to page
// 0x4E, slot 0x2D. The rest go into a map. A page starts filled with -1, which readers take as "no
// record yet".
void GlyphSet::Put(char32_t cp, int32_t index) {
    if (cp < 0x10000) {
        auto& page = pages[cp >> 8];
        if (!page) {
            page.reset(new int32_t[256]);
            std::fill(page.get(), page.get() + 256, -1);
        }
        page[cp & 0xFF] = index;
    } else {
        astral[cp] = index;
    }
}

FontData::~FontData() {
    // Faces, and the sizes made for them, go with the library.
    if (library) FT_Done_FreeType(library);
}

// Size, Set and GetGlyph all clamp through here, so they agree on the key: sizes 0 and -5 both
// mean 1.
int FontData::ClampSize(int size) { return std::clamp(size, 1, Font::kMaxPixelSize); }

// Returns the cached state for a pixel size, or makes one. A failure returns null and caches
// nothing, so the next call tries again.
SizeState* FontData::Size(int size) {
    size = ClampSize(size);
    auto it = sizes.find(size);
    if (it != sizes.end()) return it->second.get();
    auto state = std::make_unique<SizeState>();
    state->size = size;
    if (FT_New_Size(face, &state->ftSize) != 0) return nullptr;
    // FT_Set_Pixel_Sizes changes the face's active size object, so the new one has to be activated
    // first or another size's state would be overwritten.
    FT_Activate_Size(state->ftSize);
    activeSize = state->ftSize;
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) != 0) {
        FT_Done_Size(state->ftSize);
        // The freed size must not be taken for the active one; null makes the next Activate call
        // switch for real.
        activeSize = nullptr;
        return nullptr;
    }
    const FT_Size_Metrics& m = face->size->metrics;
    // FreeType's descender is negative below the baseline, so its sign is flipped. Ascender 15,
    // descender -4 and height 22 give 15, 4, a line height of 22 and a gap of 3. A height of 18
    // would be raised to 19, which keeps the gap from going negative.
    state->metrics.ascender = std::max(0.0f, Pixels(m.ascender));
    state->metrics.descender = std::max(0.0f, -Pixels(m.descender));
    state->metrics.lineHeight = std::max(Pixels(m.height), state->metrics.ascender + state->metrics.descender);
    state->metrics.lineGap = state->metrics.lineHeight - state->metrics.ascender - state->metrics.descender;
    SizeState* raw = state.get();
    sizes.emplace(size, std::move(state));
    return raw;
}

GlyphSet* FontData::Set(int size, FontStyle style) {
    size = ClampSize(size);
    // Four keys per size, one for each style value 0 to 3: size 16 with style 3 is 67, size 17
    // with style 0 is 68. GetGlyph builds the same key, so the two must change together.
    const uint32_t key = static_cast<uint32_t>(size) * 4u + static_cast<uint32_t>(style);
    auto it = setByKey.find(key);
    if (it != setByKey.end()) return sets[static_cast<size_t>(it->second)].get();
    SizeState* state = Size(size);
    if (!state) return nullptr;
    auto set = std::make_unique<GlyphSet>();
    set->size = size;
    set->style = style;
    set->sizeState = state;
    // Bold and italic are imitated only where the face does not already have them; a bold face
    // asked for bold is used as it is.
    set->emboldenSynthetic = HasStyle(style, FontStyle::Bold) && !HasStyle(faceStyle, FontStyle::Bold);
    set->slantSynthetic = HasStyle(style, FontStyle::Italic) && !HasStyle(faceStyle, FontStyle::Italic);
    // Glyph records and setByKey refer to sets by this position, so sets are appended and must not
    // be reordered.
    set->index = static_cast<int32_t>(sets.size());
    sets.push_back(std::move(set));
    setByKey.emplace(key, static_cast<int32_t>(sets.size() - 1));
    return sets.back().get();
}

// A face has one active size at a time, shared by all sets. Loading a glyph without this step
// would use whichever size was active last.
bool FontData::Activate(SizeState& s) {
    if (activeSize == s.ftSize) return true;
    if (FT_Activate_Size(s.ftSize) != 0) return false;
    activeSize = s.ftSize;
    return true;
}

// Leaves the outline in face->glyph, where the next load overwrites it. Embedded bitmaps are
// skipped and other formats refused, because the slant and weight changes and the size check work
// on outlines. EnsurePlaced loads through here too, so a repeated render gets the same styling.
bool FontData::LoadOutline(const GlyphSet& set, uint32_t glyphIndex) {
    if (!Activate(*set.sizeState)) return false;
    if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_NO_BITMAP) != 0) return false;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    if (set.slantSynthetic) FT_GlyphSlot_Oblique(slot);
    if (set.emboldenSynthetic) FT_GlyphSlot_Embolden(slot);
    return true;
}

// Returns the index of the record for cp, creating it on first request. A known glyph whose
// placement is stale is rendered again; if that fails the index is still returned, and GetGlyph
// reports the glyph as unavailable.
int32_t FontData::Glyph(GlyphSet& set, char32_t cp) {
    int32_t index = set.Find(cp);
    if (index >= 0) {
        GlyphRecord& g = glyphs[static_cast<size_t>(index)];
        if (g.placedIn != generation && g.HasInk()) EnsurePlaced(g);
        return index;
    }
    GlyphRecord g;
    g.codePoint = cp;
    g.set = set.index;
    // A character the font lacks gets index 0, the font's own missing-glyph shape, and is then
    // handled like any other.
    g.glyphIndex = FT_Get_Char_Index(face, cp);
    bool ok = LoadOutline(set, g.glyphIndex) && OutlineIsSane(face->glyph->outline);
    if (ok) {
        FT_GlyphSlot slot = face->glyph;
        // The clamp keeps damaged data from giving a negative or enormous advance. It is taken
        // before rendering, so a space keeps its advance although it has no bitmap.
        g.advance = std::clamp(Pixels(slot->advance.x), 0.0f, static_cast<float>(Font::kMaxTextureSize));
        ok = FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0;
        if (ok) {
            const FT_Bitmap& bm = slot->bitmap;
            if (bm.width > 0 && bm.rows > 0) {
                // The box is in pixels from the baseline origin, y upwards. Left 1, width 8, top
                // 12 and 15 rows give x from 1 to 9 and y from -3 to 12.
                g.minX = static_cast<int16_t>(slot->bitmap_left);
                g.maxX = static_cast<int16_t>(slot->bitmap_left + static_cast<int>(bm.width));
                g.maxY = static_cast<int16_t>(slot->bitmap_top);
                g.minY = static_cast<int16_t>(slot->bitmap_top - static_cast<int>(bm.rows));
                Place(g, bm);
            }
        }
    }
    if (!ok) {
        // Starting from a fresh record drops whatever advance or box was read before the failure.
        // The empty record is stored below like a good one, so a broken glyph is tried once and
        // not on each request.
        GlyphRecord empty;
        empty.codePoint = cp;
        empty.set = g.set;
        empty.glyphIndex = g.glyphIndex;
        g = empty;
        if (!loggedGlyphError) {
            loggedGlyphError = true;
            Debug::LogError("Font \"" + owner->name() + "\": glyph " + Hex(cp) +
                            " could not be loaded from the font data; it is drawn empty (later failures of this "
                            "font are not logged)");
        }
    }
    glyphs.push_back(g);
    index = static_cast<int32_t>(glyphs.size() - 1);
    set.Put(cp, index);
    return index;
}

// Puts a glyph back after a clear. Its pixels were kept only in the texture, so the outline has to
// be loaded and rendered again.
bool FontData::EnsurePlaced(GlyphRecord& g) {
    if (!g.HasInk() || g.placedIn == generation) return true;
    const GlyphSet& set = *sets[static_cast<size_t>(g.set)];
    if (!LoadOutline(set, g.glyphIndex) || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap& bm = face->glyph->bitmap;
    // The same outline renders to the same box; anything else means the data changed under us.
    if (static_cast<int>(bm.width) != g.maxX - g.minX || static_cast<int>(bm.rows) != g.maxY - g.minY) return false;
    return Place(g, bm);
}

// Packs cells left to right on horizontal shelves, taking the lowest shelf that fits. A shelf may
// be at most half as high again plus 2 texels: a cell 20 high accepts shelves of 20 to 32, so
// small glyphs do not use up tall shelves.
bool FontData::FindSpace(int w, int h, int& x, int& y) {
    Shelf* best = nullptr;
    for (Shelf& s : shelves) {
        if (s.height >= h && s.height <= h + h / 2 + 2 && s.x + w <= texWidth && (!best || s.height < best->height)) {
            best = &s;
        }
    }
    if (!best) {
        // Shelves are stacked upwards without gaps, so the last one marks where free rows begin.
        const int top = shelves.empty() ? 0 : shelves.back().y + shelves.back().height;
        if (top + h > texHeight || w > texWidth) return false;
        shelves.push_back(Shelf{top, h, 0});
        best = &shelves.back();
    }
    x = best->x;
    y = best->y;
    best->x += w;
    return true;
}

// Doubles the shorter side, the width when both are equal: 256x256 becomes 512x256, then 512x512.
// The limit is checked before anything changes, so a refusal leaves the texture as it was.
bool FontData::Grow() {
    int w = texWidth, h = texHeight;
    if (w <= h) w *= 2;
    else h *= 2;
    if (w > Font::kMaxTextureSize || h > Font::kMaxTextureSize) return false;
    std::vector<uint8_t> grown(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    // Rows are copied one by one because the row length may change. Glyphs keep their texel
    // positions, so the generation stays the same, but UVs computed from the old size no longer
    // fit; hence the notice.
    for (int row = 0; row < texHeight; ++row) {
        std::memcpy(&grown[static_cast<size_t>(row) * static_cast<size_t>(w)],
                    &coverage[static_cast<size_t>(row) * static_cast<size_t>(texWidth)], static_cast<size_t>(texWidth));
    }
    coverage = std::move(grown);
    texWidth = w;
    texHeight = h;
    rgba.reset();  // a new size is a new texture object
    texturePixelsChanged = true;
    QueueRebuiltNotice();
    return true;
}

void FontData::Clear() {
    // Raising the generation makes all placements stale at once without touching the glyph
    // records, whose advances and boxes remain valid.
    ++generation;
    std::fill(coverage.begin(), coverage.end(), uint8_t{0});
    shelves.clear();
    // All rows changed, so texture() must copy the full height again.
    rgbaDirtyMin = 0;
    rgbaDirtyMax = texHeight - 1;
    texturePixelsChanged = true;
    QueueRebuiltNotice();
}

bool FontData::Place(GlyphRecord& g, const FT_Bitmap& bm) {
    const int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
    // The cell includes the padding on both sides: a 10x12 bitmap takes 12x14 texels.
    const int cellW = w + 2 * kPadding, cellH = h + 2 * kPadding;
    int x = 0, y = 0;
    // Tries free space first, then growth, then one clear. With clearedDuringRequest already set
    // it gives up, since another clear would throw out glyphs the same text has just placed. This
    // also ends the loop for a glyph too large for an empty texture.
    while (!FindSpace(cellW, cellH, x, y)) {
        if (Grow()) continue;
        if (clearedDuringRequest) {
            if (!loggedFull) {
                loggedFull = true;
                Debug::LogWarning("Font \"" + owner->name() +
                                  "\": one text needs more glyphs than the font texture holds; some are drawn empty");
            }
            g.placedIn = 0;
            return false;
        }
        clearedDuringRequest = true;
        Clear();
    }
    // Points at the first texel of the bitmap itself, inside the padding, so Fill can use it
    // directly for the UVs.
    g.texX = static_cast<uint16_t>(x + kPadding);
    g.texY = static_cast<uint16_t>(y + kPadding);
    // FreeType gives the top row first (a negative pitch stores the rows upwards); the texture keeps
    // the bottom row first.
    const ptrdiff_t pitch = bm.pitch;
    const uint8_t* top = pitch >= 0 ? bm.buffer : bm.buffer + static_cast<ptrdiff_t>(h - 1) * -pitch;
    for (int r = 0; r < h; ++r) {
        const uint8_t* src = top + static_cast<ptrdiff_t>(r) * pitch;
        // Flips the rows: with h = 3 and texY = 10, source row 0 goes to texture row 12 and row 2
        // to row 10.
        const int row = g.texY + (h - 1 - r);
        std::memcpy(&coverage[static_cast<size_t>(row) * static_cast<size_t>(texWidth) + g.texX], src,
                    static_cast<size_t>(w));
    }
    g.placedIn = generation;
    // Widens the range of rows that texture() has to copy next time.
    rgbaDirtyMin = std::min(rgbaDirtyMin, static_cast<int>(g.texY));
    rgbaDirtyMax = std::max(rgbaDirtyMax, static_cast<int>(g.texY) + h - 1);
    texturePixelsChanged = true;
    return true;
}

// left and right are glyph indices, not code points. Failed lookups count as no kerning.
float FontData::Kerning(const GlyphSet& set, uint32_t left, uint32_t right) const {
    if (!kerning) return 0.0f;
    FT_Vector v{0, 0};
    if (FT_Get_Kerning(face, left, right, FT_KERNING_UNSCALED, &v) != 0 || v.x == 0) return 0.0f;
    // Font units to whole pixels, as the hinted advances are.
    const double px = static_cast<double>(v.x) * set.size / face->units_per_EM;
    return static_cast<float>(std::nearbyint(std::clamp(px, -1024.0, 1024.0)));
}

void FontData::Fill(const GlyphRecord& g, GlyphInfo& out) const {
    const GlyphSet& set = *sets[static_cast<size_t>(g.set)];
    out.codePoint = g.codePoint;
    out.size = set.size;
    out.style = set.style;
    out.advance = g.advance;
    out.minX = g.minX;
    out.maxX = g.maxX;
    out.minY = g.minY;
    out.maxY = g.maxY;
    if (!g.HasInk()) {
        for (auto& c : out.uv) c = glm::vec2(0.0f);
        return;
    }
    // UVs depend on the current texture size, so a GlyphInfo filled before a Grow or Clear must be
    // fetched again.
    const float iw = 1.0f / static_cast<float>(texWidth), ih = 1.0f / static_cast<float>(texHeight);
    const float u0 = g.texX * iw, u1 = (g.texX + (g.maxX - g.minX)) * iw;
    const float v0 = g.texY * ih, v1 = (g.texY + (g.maxY - g.minY)) * ih;
    // Corners run top left, top right, bottom right, bottom left; v1 is the top because the
    // texture stores its bottom row first.
    out.uv[0] = {u0, v1};
    out.uv[1] = {u1, v1};
    out.uv[2] = {u1, v0};
    out.uv[3] = {u0, v0};
}

void FontData::QueueRebuiltNotice() {
    // One queued notice per font is enough, however often its texture grows or is cleared before
    // delivery.
    if (rebuildQueued) return;
    // A font not held by a shared owner has nobody to notify.
    auto self = std::static_pointer_cast<Font>(owner->weak_from_this().lock());
    if (!self) return;
    rebuildQueued = true;
    // Stored as a weak pointer, so a waiting notice does not keep the font alive.
    PendingRebuilds().push_back(self);
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------------

Font::Font() = default;
Font::~Font() = default;

// Builds the font in stages and returns null with a logged reason at the first failure; the
// unique_ptr then frees the FreeType library and face opened so far.
std::shared_ptr<Font> Font::FromBytes(std::vector<uint8_t> bytes, std::string name, int faceIndex) {
    auto fail = [&name](const std::string& why) -> std::shared_ptr<Font> {
        Debug::LogError("Font \"" + name + "\" cannot be loaded: " + why);
        return nullptr;
    };
    if (bytes.empty()) return fail("no data");
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<FT_Long>::max())) return fail("too large");
    if (faceIndex < 0) return fail("negative face index");
    auto data = std::make_unique<detail::FontData>();
    // FreeType reads a memory face in place, so the bytes must be in their final home before the
    // face is opened and stay unchanged while it exists.
    data->bytes = std::move(bytes);
    if (FT_Init_FreeType(&data->library) != 0) {
        data->library = nullptr;
        return fail("FreeType could not start");
    }
    FT_Error e = FT_New_Memory_Face(data->library, data->bytes.data(), static_cast<FT_Long>(data->bytes.size()),
                                    faceIndex, &data->face);
    if (e != 0) {
        data->face = nullptr;
        return fail("not a font file FreeType can read, or truncated (FreeType error " + std::to_string(e) + ")");
    }
    FT_Face face = data->face;
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) return fail("the face has no scalable outlines");
    // Lookups pass Unicode code points, which need this character map to be selected.
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) return fail("the face has no Unicode character map");

    auto font = std::shared_ptr<Font>(new Font());
    font->SetName(name);
    // A plain back pointer is enough, because the font owns this data.
    data->owner = font.get();
    data->family = face->family_name ? face->family_name : "";
    data->styleName = face->style_name ? face->style_name : "";
    data->faceStyle = ((face->style_flags & FT_STYLE_FLAG_BOLD) ? FontStyle::Bold : FontStyle::Normal) |
                      ((face->style_flags & FT_STYLE_FLAG_ITALIC) ? FontStyle::Italic : FontStyle::Normal);
    data->kerning = FT_HAS_KERNING(face);
    data->texWidth = data->texHeight = kInitialTextureSize;
    data->coverage.assign(static_cast<size_t>(kInitialTextureSize) * kInitialTextureSize, 0);

    // A damaged glyph table often still opens; render one common glyph so that such data fails here.
    FT_UInt probe = FT_Get_Char_Index(face, 'A');
    // Fonts without an 'A', such as symbol fonts, are probed with their first mapped character.
    if (probe == 0) {
        FT_UInt first = 0;
        FT_Get_First_Char(face, &first);
        probe = first;
    }
    // Set also makes size 16 the active size, which the direct load below relies on. The probe
    // takes no texture space and leaves no glyph record.
    detail::GlyphSet* set = data->Set(16, FontStyle::Normal);
    if (!set || FT_Load_Glyph(face, probe, FT_LOAD_NO_BITMAP) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || !OutlineIsSane(face->glyph->outline) ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
        return fail("its glyph data is damaged");
    }
    font->data_ = std::move(data);
    return font;
}

std::shared_ptr<Font> Font::LoadFile(const std::string& path, int faceIndex) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Debug::LogError("Font file \"" + path + "\" cannot be read");
        return nullptr;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        Debug::LogError("Font file \"" + path + "\" cannot be read");
        return nullptr;
    }
    return FromBytes(std::move(bytes), path, faceIndex);
}

// Keeps one shared font and loads it again once that font is no longer alive. A missing file is
// looked for again on each call, so one installed later is picked up.
std::shared_ptr<Font> Font::Default() {
    static std::shared_ptr<Font> font;
    static bool reported = false;
    if (font && font->IsAlive()) return font;
    font.reset();
    std::ifstream probe(kDefaultFontPath, std::ios::binary);
    if (!probe) {
        // Asked for again by every text that has no font of its own: say it once.
        if (!reported) {
            reported = true;
            Debug::LogError(std::string("The default font is missing: ") + kDefaultFontPath +
                            " is not installed (Debian package fonts-wqy-microhei; scripts/setup.sh installs it)");
        }
        return nullptr;
    }
    probe.close();
    font = LoadFile(kDefaultFontPath, 0);
    return font;
}

namespace {
// The accessors return references, so a font without data needs objects that outlive the call.
const std::string kEmpty;
const std::vector<uint8_t> kNoBytes;
}  // namespace

const std::string& Font::familyName() const { return data_ ? data_->family : kEmpty; }
const std::string& Font::styleName() const { return data_ ? data_->styleName : kEmpty; }
FontStyle Font::faceStyle() const { return data_ ? data_->faceStyle : FontStyle::Normal; }
bool Font::hasKerning() const { return data_ && data_->kerning; }

bool Font::HasCharacter(char32_t codePoint) const {
    return data_ && FT_Get_Char_Index(data_->face, codePoint) != 0;
}

// Creates the size on first use, which is why it is not const. A font without data, or a size
// FreeType refuses, gives default metrics.
FontMetrics Font::Metrics(int size) {
    if (!data_) return {};
    detail::SizeState* s = data_->Size(size);
    return s ? s->metrics : FontMetrics{};
}

// Makes the glyphs of a text available to GetGlyph. Control characters such as line breaks are
// skipped, so they get no record.
void Font::RequestCharacters(std::u16string_view text, int size, FontStyle style) {
    if (!data_) return;
    detail::GlyphSet* set = data_->Set(size, style);
    if (!set) return;
    data_->BeginRequest();
    const uint32_t startGeneration = data_->generation;
    // If the 60th glyph triggers a clear, the 59 before it lose their places; the second pass puts
    // them back and finds the later ones still current. Two passes are enough because Place does
    // not clear twice within one request.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < text.size();) {
            size_t units = 1;
            const char32_t cp = text::CodePointAt(text, i, &units);
            i += units;
            if (!IsControl(cp)) data_->Glyph(*set, cp);
        }
        // A clear part way through took the places of the glyphs before it: place them again.
        if (data_->generation == startGeneration) break;
    }
}

// Looks up without rendering: false means the character was not requested at this size and style,
// or has lost its place.
bool Font::GetGlyph(char32_t codePoint, int size, FontStyle style, GlyphInfo& out) const {
    if (!data_) return false;
    const uint32_t key = static_cast<uint32_t>(detail::FontData::ClampSize(size)) * 4u + static_cast<uint32_t>(style);
    auto it = data_->setByKey.find(key);
    if (it == data_->setByKey.end()) return false;
    const int32_t index = data_->sets[static_cast<size_t>(it->second)]->Find(codePoint);
    if (index < 0) return false;
    const detail::GlyphRecord& g = data_->glyphs[static_cast<size_t>(index)];
    // After a clear the old texels may belong to another glyph, so a stale placement must not
    // yield UVs. Glyphs without ink need no place and pass.
    if (g.HasInk() && g.placedIn != data_->generation) return false;
    data_->Fill(g, out);
    return true;
}

int Font::textureWidth() const { return data_ ? data_->texWidth : 0; }
int Font::textureHeight() const { return data_ ? data_->texHeight : 0; }
const std::vector<uint8_t>& Font::textureCoverage() const { return data_ ? data_->coverage : kNoBytes; }

std::shared_ptr<Texture2D> Font::texture() {
    if (!data_) return nullptr;
    detail::FontData& d = *data_;
    // Copies just the rows changed since the last call. A new texture, on first use or after Grow,
    // takes all rows instead.
    int from = d.rgbaDirtyMin, to = d.rgbaDirtyMax;
    if (!d.rgba) {
        d.rgba = std::make_shared<Texture2D>(d.texWidth, d.texHeight);
        d.rgba->SetName(name() + " (font texture)");
        from = 0;
        to = d.texHeight - 1;
    } else if (!d.texturePixelsChanged) {
        return d.rgba;
    }
    for (int y = std::max(0, from); y <= to && y < d.texHeight; ++y) {
        const uint8_t* row = &d.coverage[static_cast<size_t>(y) * static_cast<size_t>(d.texWidth)];
        // White with coverage as alpha, so a text colour can be multiplied in when drawing.
        for (int x = 0; x < d.texWidth; ++x) d.rgba->SetPixel32(x, y, glm::u8vec4(255, 255, 255, row[x]));
    }
    d.rgba->Apply();
    // An empty range, chosen so that the min and max in Place take over the next glyph's rows
    // directly.
    d.rgbaDirtyMin = std::numeric_limits<int>::max();
    d.rgbaDirtyMax = -1;
    d.texturePixelsChanged = false;
    return d.rgba;
}

void Font::ReleasePayload() { data_.reset(); }

void DeliverFontTextureRebuilds() {
    if (delivering) return;
    delivering = true;
    std::vector<std::weak_ptr<Font>> due;
    // Swapping empties the queue, so handlers can add to it without disturbing this delivery.
    due.swap(PendingRebuilds());
    // Clear the flags first: a handler's own requests queue a notice for the next delivery.
    std::vector<std::shared_ptr<Font>> fonts;
    for (auto& weak : due) {
        auto font = weak.lock();
        if (!font || !font->data()) continue;
        font->data()->rebuildQueued = false;
        // The strong reference keeps each font in existence through the loop, even if a handler
        // drops the last other owner.
        fonts.push_back(std::move(font));
    }
    for (auto& font : fonts) {
        // An earlier handler may have destroyed this font after it was collected.
        if (!font->IsAlive()) continue;
        // One failing handler must not cost the other fonts their notice.
        try {
            font->textureRebuilt().Invoke(*font);
        } catch (const std::exception& e) {
            Debug::LogException(e, "font texture rebuilt notice");
        } catch (...) {
            Debug::LogException("font texture rebuilt notice: unknown exception");
        }
    }
    delivering = false;
}

}  // namespace engine
