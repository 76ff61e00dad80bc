/*
 * Turns a string with optional markup into positioned, coloured and textured quads, or only into
 * its preferred width or height. Analyze writes one Unit per UTF-16 code unit, with glyph data
 * from the font, plus a sentinel; Lines groups the units into lines; Populate aligns those in the
 * box and writes vertices, lines and carets. The passes work in scaled pixels on the scratch
 * object work_, which the three entry points share and overwrite, and results are converted back
 * at the end. Lines reads what the latest Analyze left, so that order is fixed. A unit's index
 * equals its text index throughout.
 */
#include "engine/text/text_generator.h"

#include "engine/math.h"
#include "engine/text/font_internal.h"
#include "engine/text/utf.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace engine {

namespace {

// Nothing covers the units that draw nothing and take no room: tag characters, low surrogates,
// control characters and the sentinel. Box is the first unit of a quad tag, which carries the size
// of the whole box.
enum class Kind : uint8_t { Glyph, Space, Nothing, Newline, Box };

// Line-break classes of a glyph.
constexpr uint8_t kWide = 1;           // CJK: a line may break before and after it
// The two no-break flags matter only next to a wide character, since CanBreakBetween refuses a
// break between two narrow ones anyway.
constexpr uint8_t kNoBreakBefore = 2;  // closing punctuation never starts a line
constexpr uint8_t kNoBreakAfter = 4;   // opening punctuation never ends one

// What the layout knows about one UTF-16 code unit. Texture positions stay in texels here, because
// the texture can still grow while later units are analysed; Populate divides by its final size.
struct Unit {
    float advance = 0.0f;    // pixels
    float kern = 0.0f;       // pixels, before this unit unless it starts its line
    float boxHeight = 0.0f;  // quad boxes
    int16_t minX = 0, maxX = 0, minY = 0, maxY = 0;  // a glyph's ink box, pixels from the pen
    uint16_t texX = 0, texY = 0;                     // and where it is in the texture
    Color32 color;
    // An index and not a pointer, because Work::metrics may reallocate while units are still being
    // added.
    uint16_t metric = 0;     // index into Work::metrics: the size in force at this unit
    Kind kind = Kind::Nothing;
    uint8_t breaks = 0;
    uint8_t units = 1;       // 2 for the first unit of a surrogate pair
    bool ink = false;        // a glyph with ink that is in the texture
};
// Units are reset by copying this constant: assigning a fresh Unit{} had the compiler build it on the
// stack with overlapping partial stores and read it straight back, a store-forwarding stall per unit.
constexpr Unit kBlankUnit{};

// One laid-out line. Lines fills the fields down to height; Populate sets x, baseline and top once
// the height of the whole block is known.
struct LineWork {
    int first = 0, end = 0;  // units [first, end)
    bool wrapped = false;    // ended by wrapping (its trailing spaces hang past its width)
    // The two differ only on a wrapped line: width stops at the last unit that is not a space and
    // is used for alignment, while endPen includes trailing spaces and places the end caret.
    float width = 0.0f, endPen = 0.0f;
    float ascent = 0.0f, height = 0.0f;
    float x = 0.0f, baseline = 0.0f, top = 0.0f;  // placed, pixels
};

// Gives the break flags of a code point. The two early returns give the same answers as the code
// below them, so they only save time and must stay in agreement with it.
uint8_t BreakClass(char32_t cp) {
    // The common cases first: Latin letters and the unified ideographs.
    if (cp >= U'a' && cp <= U'z') return 0;
    if (cp >= 0x4E00 && cp <= 0x9FFF) return kWide;
    switch (cp) {
        case U')': case U']': case U'}': case U',': case U'.': case U':': case U';': case U'!': case U'?':
        case U'%':
            return kNoBreakBefore;
        case U'(': case U'[': case U'{':
            return kNoBreakAfter;
        // These are listed before the range test below because they need an extra flag, and
        // because some, such as 0x2026, lie outside its ranges and would otherwise not count as
        // wide.
        case 0x3001: case 0x3002: case 0xFF0C: case 0xFF0E: case 0xFF1A: case 0xFF1B: case 0xFF1F: case 0xFF01:
        case 0xFF09: case 0xFF3D: case 0xFF5D: case 0x300D: case 0x300F: case 0x3011: case 0x3009: case 0x300B:
        case 0x3015: case 0x3017: case 0x3019: case 0x301B: case 0x30FC: case 0x30FB: case 0x2025: case 0x2026:
        case 0x301C: case 0xFF5E: case 0xFF05:
            return kWide | kNoBreakBefore;
        case 0xFF08: case 0xFF3B: case 0xFF5B: case 0x300C: case 0x300E: case 0x3010: case 0x3008: case 0x300A:
        case 0x3014: case 0x3016: case 0x3018: case 0x301A:
            return kWide | kNoBreakAfter;
        default:
            break;
    }
    if ((cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
        (cp >= 0xFF00 && cp <= 0xFFEF) || (cp >= 0x20000 && cp <= 0x3FFFF)) {
        return kWide;
    }
    return 0;
}

// At least one side must be wide, so Latin words stay whole here and break only at spaces, which
// Lines handles itself. For example, U+4F60 followed by "a" may break, but U+4F60 followed by ","
// may not, as the comma carries kNoBreakBefore.
bool CanBreakBetween(uint8_t before, uint8_t after) {
    if (!((before | after) & kWide)) return false;
    return !(after & kNoBreakBefore) && !(before & kNoBreakAfter);
}

// --- markup ------------------------------------------------------------------------------------------

enum class TagType : uint8_t { None, BoldOpen, BoldClose, ItalicOpen, ItalicClose, ColorOpen, ColorClose,
                               SizeOpen, SizeClose, Quad };

// The result of ReadTag. The length is set as soon as a closing '>' is found, even when the type
// stays None, so callers must test the type first. quadWidth is a factor of the height, not a
// length.
struct Tag {
    TagType type = TagType::None;
    int length = 0;
    Color32 color;
    int size = 0;
    float quadSize = 0.0f, quadWidth = 1.0f;
};

// Counts the whole tag with both brackets. It bounds the scan after each '<', so a stray one in a
// long line costs at most this many steps.
constexpr int kMaxTagLength = 512;

struct NamedColor {
    std::u16string_view name;
    Color32 color;
};
// The CSS colour keywords' values.
constexpr NamedColor kNamedColors[] = {
    {u"aqua", {0, 255, 255}},      {u"black", {0, 0, 0}},         {u"blue", {0, 0, 255}},
    {u"brown", {165, 42, 42}},     {u"cyan", {0, 255, 255}},      {u"darkblue", {0, 0, 139}},
    {u"fuchsia", {255, 0, 255}},   {u"gray", {128, 128, 128}},    {u"green", {0, 128, 0}},
    {u"grey", {128, 128, 128}},    {u"lightblue", {173, 216, 230}}, {u"lime", {0, 255, 0}},
    {u"magenta", {255, 0, 255}},   {u"maroon", {128, 0, 0}},      {u"navy", {0, 0, 128}},
    {u"olive", {128, 128, 0}},     {u"orange", {255, 165, 0}},    {u"purple", {128, 0, 128}},
    {u"red", {255, 0, 0}},         {u"silver", {192, 192, 192}},  {u"teal", {0, 128, 128}},
    {u"white", {255, 255, 255}},   {u"yellow", {255, 255, 0}},
};

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Accepts #RRGGBB, #RRGGBBAA or a name from the table, matched exactly and so in lower case only.
// On failure out is left alone.
bool ParseColor(std::u16string_view v, Color32& out) {
    if (!v.empty() && v[0] == u'#') {
        // The odd lengths guarantee that the digits after '#' come in pairs, so reading v[k + 1]
        // below stays inside the string.
        if (v.size() != 7 && v.size() != 9) return false;
        // Alpha starts opaque and is replaced only by a fourth pair. "#FF8000" gives 255, 128, 0
        // and keeps alpha 255.
        uint8_t ch[4] = {0, 0, 0, 255};
        for (size_t k = 1; k < v.size(); k += 2) {
            const int hi = HexDigit(v[k]), lo = HexDigit(v[k + 1]);
            if (hi < 0 || lo < 0) return false;
            ch[(k - 1) / 2] = static_cast<uint8_t>(hi * 16 + lo);
        }
        out = Color32(ch[0], ch[1], ch[2], ch[3]);
        return true;
    }
    for (const NamedColor& c : kNamedColors) {
        if (c.name == v) {
            out = c.color;
            return true;
        }
    }
    return false;
}

// Accepts digits only and rejects zero. The limit of four digits keeps the value at 9999 or less,
// so the sum cannot overflow.
bool ParseWhole(std::u16string_view v, int& out) {
    if (v.empty() || v.size() > 4) return false;
    int n = 0;
    for (char16_t c : v) {
        if (c < u'0' || c > u'9') return false;
        n = n * 10 + (c - u'0');
    }
    out = n;
    return n > 0;
}

// A plain decimal number: digits, optionally a point and more digits ("12", "0.5", ".5").
bool ParseNumber(std::u16string_view v, float& out) {
    // The length limit keeps every character inside buf. No terminator is written, because
    // from_chars is given the end pointer.
    if (v.empty() || v.size() > 16) return false;
    char buf[17];
    bool point = false, digitAfter = false;
    for (size_t k = 0; k < v.size(); ++k) {
        const char16_t c = v[k];
        if (c == u'.') {
            if (point) return false;
            point = true;
        } else if (c >= u'0' && c <= u'9') {
            if (point) digitAfter = true;
        } else {
            return false;
        }
        buf[k] = static_cast<char>(c);
    }
    // Rejects "5." and a lone "." while ".5" passes. With signs, exponents and words already
    // refused by the loop, from_chars sees nothing but a plain decimal.
    if (point && !digitAfter) return false;
    float value = 0.0f;
    auto r = std::from_chars(buf, buf + v.size(), value);
    if (r.ec != std::errc() || !std::isfinite(value) || value > 100000.0f) return false;
    out = value;
    return true;
}

// A string shorter than the prefix is fine: substr clamps the count, and the comparison then
// fails.
bool StartsWith(std::u16string_view s, std::u16string_view p) { return s.substr(0, p.size()) == p; }

// The tag that starts at text[i] == '<', or None when it is not one (then it is plain text).
Tag ReadTag(std::u16string_view text, size_t i) {
    Tag tag;
    size_t j = i + 1;
    // The scan also stops at another '<' or a line feed. In "a < b <b>" the first '<' therefore
    // stays plain text, and the second one is read as a tag when Analyze reaches it.
    const size_t limit = std::min(text.size(), i + kMaxTagLength);
    while (j < limit && text[j] != u'>' && text[j] != u'<' && text[j] != u'\n') ++j;
    if (j >= limit || text[j] != u'>') return tag;
    const std::u16string_view body = text.substr(i + 1, j - i - 1);
    tag.length = static_cast<int>(j - i + 1);
    if (body == u"b") tag.type = TagType::BoldOpen;
    else if (body == u"/b") tag.type = TagType::BoldClose;
    else if (body == u"i") tag.type = TagType::ItalicOpen;
    else if (body == u"/i") tag.type = TagType::ItalicClose;
    else if (body == u"/color") tag.type = TagType::ColorClose;
    else if (body == u"/size") tag.type = TagType::SizeClose;
    else if (StartsWith(body, u"color=")) {
        // A value that does not parse leaves the type at None, so the whole tag is shown as
        // written instead of vanishing.
        if (ParseColor(body.substr(6), tag.color)) tag.type = TagType::ColorOpen;
    } else if (StartsWith(body, u"size=")) {
        if (ParseWhole(body.substr(5), tag.size)) tag.type = TagType::SizeOpen;
    } else if (StartsWith(body, u"quad ") && body.back() == u'/') {
        // Attributes separated by spaces; size= is required, width= defaults to 1, the rest is not ours.
        std::u16string_view attrs = body.substr(5, body.size() - 6);
        // The first size= and the first width= count, and later repeats are ignored. Once either
        // has a value that does not parse, bad stays set and the tag is refused, even if a valid
        // one follows. Empty tokens from doubled spaces match nothing and drop out.
        bool haveSize = false, bad = false, haveWidth = false;
        while (!attrs.empty()) {
            const size_t sp = attrs.find(u' ');
            const std::u16string_view token = attrs.substr(0, sp);
            attrs = sp == std::u16string_view::npos ? std::u16string_view{} : attrs.substr(sp + 1);
            if (!haveSize && StartsWith(token, u"size=")) {
                haveSize = ParseNumber(token.substr(5), tag.quadSize);
                bad = bad || !haveSize;
            } else if (!haveWidth && StartsWith(token, u"width=")) {
                haveWidth = ParseNumber(token.substr(6), tag.quadWidth);
                bad = bad || !haveWidth;
            }
        }
        if (haveSize && !bad) tag.type = TagType::Quad;
    }
    return tag;
}

// Scales a font size to the whole pixel size asked of the font, between 1 and kMaxPixelSize. Size
// 20 at scale 1.5 gives 30, and size 300 at scale 2 is cut from 600 to 512.
float PixelSize(int size, float scale) {
    const double px = static_cast<double>(size) * scale;
    // Written as a negated test so that NaN also ends up at 1.
    if (!(px >= 1.0)) return 1.0f;
    return static_cast<float>(std::min<double>(RoundHalfEven(px), Font::kMaxPixelSize));
}

float Finite(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

// Scratch storage kept between calls so that the vectors reuse their memory. Nothing in it is a
// result that callers may rely on after the next call.
struct TextGenerator::Work {
    std::vector<Unit> units;
    std::vector<float> x;  // each unit's pen position relative to its line's start, pixels
    std::vector<LineWork> lines;
    std::vector<std::pair<int, FontMetrics>> metrics;
    // A stack of open colour tags. Its bottom entry is the colour from the settings and is never
    // popped, so back() is valid at any time; sizes works the same way.
    std::vector<Color32> colors;
    std::vector<int> sizes;

    // Finds or adds the entry for a pixel size. A linear search is enough because there is one
    // entry per distinct size in the text. If the font cannot supply the size, zero metrics are
    // stored, so the index is valid either way.
    uint16_t Metric(detail::FontData& font, int size) {
        for (size_t k = 0; k < metrics.size(); ++k) {
            if (metrics[k].first == size) return static_cast<uint16_t>(k);
        }
        detail::SizeState* s = font.Size(size);
        metrics.emplace_back(size, s ? s->metrics : FontMetrics{});
        return static_cast<uint16_t>(metrics.size() - 1);
    }

    // Fills units and metrics. It returns false only when the font has no glyph set for the base
    // size and style. Texture clears can happen inside, so callers that need texture positions
    // must compare the font's generation before and after.
    bool Analyze(std::u16string_view text, const TextSettings& s, detail::FontData& font, float scale);
    // Needs the units and metrics of a finished Analyze, and replaces lines and x. With wrap false
    // the width plays no part.
    void Lines(bool wrap, float width, float lineSpacing);
};

// Pass 1: markup, glyphs and advances of every unit, and a sentinel unit at the end.
bool TextGenerator::Work::Analyze(std::u16string_view text, const TextSettings& s, detail::FontData& font,
                                  float scale) {
    const size_t n = text.size();
    // resize keeps old contents from the previous text, so every branch of the loop below has to
    // overwrite each unit it passes over.
    units.resize(n + 1);
    metrics.clear();
    colors.assign(1, ToColor32(s.color));
    sizes.assign(1, static_cast<int>(PixelSize(s.size, scale)));
    int bold = 0, italic = 0;
    FontStyle style = s.style;
    detail::GlyphSet* set = font.Set(sizes.back(), style);
    if (!set) return false;
    uint16_t metric = Metric(font, set->size);
    uint32_t prevGlyph = 0;
    bool chain = false;  // prevGlyph is a glyph of `set` directly before (for kerning)
    auto restyle = [&] {
        // Bold and italic are nesting counts combined with the style of the settings.
        // "<b><b>x</b>y" keeps y bold, and no closing tag can take away a style that the settings
        // ask for.
        style = s.style | (bold > 0 ? FontStyle::Bold : FontStyle::Normal) |
                (italic > 0 ? FontStyle::Italic : FontStyle::Normal);
        detail::GlyphSet* next = font.Set(sizes.back(), style);
        // If the new set is unavailable the current one stays in use, so set is never null after
        // the check above.
        if (next) set = next;
        metric = Metric(font, set->size);
        // The previous glyph index belongs to the old size or style, so it must not be paired with
        // the next glyph. Colour tags do not come through here, and kerning carries on across
        // them.
        chain = false;
    };
    const bool kerning = font.kerning;

    size_t i = 0;
    while (i < n) {
        const char16_t c = text[i];
        Unit& u = units[i];
        if (c == u'<' && s.richText) {
            const Tag tag = ReadTag(text, i);
            // A closing tag without a matching open one is not applied. It then falls through and
            // is drawn as ordinary text, one character at a time.
            bool applied = true;
            switch (tag.type) {
                case TagType::None: applied = false; break;
                case TagType::BoldOpen: ++bold; restyle(); break;
                case TagType::ItalicOpen: ++italic; restyle(); break;
                case TagType::BoldClose:
                    if ((applied = bold > 0)) { --bold; restyle(); }
                    break;
                case TagType::ItalicClose:
                    if ((applied = italic > 0)) { --italic; restyle(); }
                    break;
                case TagType::ColorOpen: colors.push_back(tag.color); break;
                case TagType::ColorClose:
                    if ((applied = colors.size() > 1)) colors.pop_back();
                    break;
                case TagType::SizeOpen: sizes.push_back(static_cast<int>(PixelSize(tag.size, scale))); restyle(); break;
                case TagType::SizeClose:
                    if ((applied = sizes.size() > 1)) { sizes.pop_back(); restyle(); }
                    break;
                case TagType::Quad: chain = false; break;
            }
            // Each character of an applied tag keeps a blank unit, which preserves the match
            // between unit and text index. Colour and metric are those in force after the tag, so
            // a line holding only a size tag takes its height from the new size.
            if (applied) {
                for (int k = 0; k < tag.length; ++k) {
                    Unit& t = units[i + static_cast<size_t>(k)];
                    t = kBlankUnit;
                    t.color = colors.back();
                    t.metric = metric;
                }
                // This must follow the loop above, which has just blanked this same unit. With
                // size=20, width=1.5 and scale 2 the box is 40 pixels high and advances by 60.
                if (tag.type == TagType::Quad) {
                    const float h = Finite(tag.quadSize * scale, 0.0f);
                    u.kind = Kind::Box;
                    u.boxHeight = h;
                    u.advance = Finite(h * tag.quadWidth, 0.0f);
                }
                i += static_cast<size_t>(tag.length);
                continue;
            }
        }
        u = kBlankUnit;
        u.color = colors.back();
        u.metric = metric;
        if (c == u'\n') {
            u.kind = Kind::Newline;
            chain = false;
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7F) {
            ++i;  // other control characters draw nothing and take no room
            continue;
        }
        size_t used = 1;
        const char32_t cp = text::IsSurrogate(c) ? text::CodePointAt(text, i, &used) : c;
        // Find is the fast path for glyphs that are already loaded. The font is asked again only
        // for a new glyph, or for one with ink whose place belongs to an older generation; a glyph
        // without ink has no place to lose.
        int32_t index = set->Find(cp);
        if (index < 0 || (font.glyphs[static_cast<size_t>(index)].placedIn != font.generation &&
                          font.glyphs[static_cast<size_t>(index)].HasInk())) {
            index = font.Glyph(*set, cp);  // new, or its place in the texture was taken
        }
        const detail::GlyphRecord& g = font.glyphs[static_cast<size_t>(index)];
        u.advance = g.advance;
        // A glyph that could not be placed takes the other branch. It keeps its advance, so the
        // layout is unchanged, but draws as an empty quad.
        if (g.HasInk() && g.placedIn == font.generation) {
            u.ink = true;
            u.minX = g.minX;
            u.maxX = g.maxX;
            u.minY = g.minY;
            u.maxY = g.maxY;
            u.texX = g.texX;
            u.texY = g.texY;
        } else {
            u.minX = u.maxX = g.minX;
        }
        u.kind = (cp == U' ' || cp == 0x3000) ? Kind::Space : Kind::Glyph;
        u.breaks = BreakClass(cp);
        // Kerning is stored on the right-hand glyph of the pair, so Lines can drop it when that
        // glyph starts a line.
        if (kerning && chain) u.kern = font.Kerning(*set, prevGlyph, g.glyphIndex);
        prevGlyph = g.glyphIndex;
        chain = true;
        // The low half of a surrogate pair gets a blank unit of its own, again to keep the indices
        // aligned; the first half carries the glyph.
        if (used == 2) {
            u.units = 2;
            Unit& low = units[i + 1];
            low = kBlankUnit;
            low.color = u.color;
            low.metric = metric;
        }
        i += used;
    }
    // The sentinel gives Lines a valid unit to read when the text is empty or ends in a line feed.
    // Its metric sets the height of that last empty line, and its colour goes to the closing quad.
    Unit& end = units[n];
    end = kBlankUnit;
    end.color = colors.back();
    end.metric = metric;
    return true;
}

// Pass 2: lines. Where they break, each unit's pen position within its line, and each line's
// widths and height. Every line holds at least one glyph; a line breaks at its last opportunity
// (after a run of spaces, or between wide characters), else before the glyph that does not fit; the
// units after the break are laid out again on the next line.
void TextGenerator::Work::Lines(bool wrap, float width, float lineSpacing) {
    lines.clear();
    x.resize(units.size());
    const int count = static_cast<int>(units.size());  // the sentinel included
    // A small tolerance so that rounding errors in the summed advances do not wrap text that
    // exactly fits.
    const float limit = width + 0.01f;

    // What a line holds so far: its pen, the pen after its last unit that is not a space, and the
    // largest metrics of its units. Kept in plain locals (a struct copied at every break opportunity
    // was read back from the stack right after its fields were stored, a stall per unit).
    float pen = 0.0f, inkedPen = 0.0f, ascent = 0.0f, descent = 0.0f, natural = 0.0f;
    bool content = false;
    // The same at the last break opportunity.
    float bPen = 0.0f, bInked = 0.0f, bAscent = 0.0f, bDescent = 0.0f, bNatural = 0.0f;
    // prevEnd is the index just after the last unit that took room on this line, and lastBreak is
    // the latest allowed break; -1 means none yet.
    int start = 0, lastBreak = -1, prevEnd = -1;
    bool prevSpace = false;
    uint8_t prevBreaks = 0;

    auto endLine = [this, lineSpacing](int first, int at, bool wrapped, float linePen, float lineInked, float asc,
                                       float desc, float nat, bool measured) {
        LineWork line;
        line.first = first;
        line.end = at;
        line.wrapped = wrapped;
        // With advances of 10 for letters and 5 for a space, "aa bb" in a width of 30 wraps before
        // the first b: the first line is units 0 to 3, its width is 20 and its endPen 25.
        line.width = wrapped ? lineInked : linePen;
        line.endPen = linePen;
        // A line without glyphs, spaces or boxes has nothing measured, so it takes the metrics in
        // force at its first unit. Blank lines would otherwise have no height.
        if (!measured) {
            const FontMetrics& m = metrics[units[static_cast<size_t>(first)].metric].second;
            asc = m.ascender;
            desc = m.descender;
            nat = m.lineHeight;
        }
        line.ascent = asc;
        line.height = std::max(nat, asc + desc) * lineSpacing;
        lines.push_back(line);
    };

    int i = 0;
    while (i < count) {
        const Unit& u = units[static_cast<size_t>(i)];
        const Kind kind = u.kind;
        if (kind == Kind::Nothing || kind == Kind::Newline) {
            x[static_cast<size_t>(i)] = pen;
            ++i;
            if (kind == Kind::Newline) {
                // i has already moved on, so the newline unit belongs to the line it ends.
                endLine(start, i, false, pen, inkedPen, ascent, descent, natural, content);
                start = i;
                lastBreak = prevEnd = -1;
                pen = inkedPen = ascent = descent = natural = 0.0f;
                content = prevSpace = false;
                prevBreaks = 0;
            }
            continue;
        }
        // Spaces skip the fit test and so never cause a wrap; a run of them hangs past the edge of
        // the line.
        if (kind != Kind::Space) {
            if (prevEnd > start && !prevSpace && CanBreakBetween(prevBreaks, u.breaks)) {
                // The break goes right after the previous glyph and not at i, so tag units lying
                // between the two move to the next line. The state is saved before the current
                // unit is added.
                lastBreak = prevEnd;
                bPen = pen, bInked = inkedPen, bAscent = ascent, bDescent = descent, bNatural = natural;
            }
            // The content test lets the first unit onto a line however wide it is. Without it, a
            // glyph wider than the box would wrap again and again without moving forward.
            if (wrap && content && pen + u.kern + u.advance > limit) {
                if (lastBreak > start) {
                    endLine(start, lastBreak, true, bPen, bInked, bAscent, bDescent, bNatural, true);
                    i = lastBreak;
                } else {
                    // With no break opportunity the line is cut before the glyph that does not
                    // fit. content guarantees that prevEnd lies past start, so each wrapped line
                    // takes at least one unit.
                    endLine(start, prevEnd, true, pen, inkedPen, ascent, descent, natural, true);
                    i = prevEnd;
                }
                // The units after the break are laid out again on the new line.
                start = i;
                lastBreak = prevEnd = -1;
                pen = inkedPen = ascent = descent = natural = 0.0f;
                content = prevSpace = false;
                prevBreaks = 0;
                continue;
            }
        }
        // Kerning applies only after something else on the same line.
        const float at = pen + (content ? u.kern : 0.0f);
        x[static_cast<size_t>(i)] = at;
        pen = at + u.advance;
        content = true;
        const FontMetrics& m = metrics[u.metric].second;
        ascent = std::max(ascent, kind == Kind::Box ? std::max(m.ascender, u.boxHeight) : m.ascender);
        descent = std::max(descent, m.descender);
        natural = std::max(natural, m.lineHeight);
        if (kind == Kind::Space) {
            prevSpace = true;
            // Each further space moves the break along, so the whole run stays on the ending line.
            // Here the state is saved after the space is added, which puts the space into endPen
            // but not into the inked width.
            lastBreak = prevEnd = i + 1;
            bPen = pen, bInked = inkedPen, bAscent = ascent, bDescent = descent, bNatural = natural;
        } else {
            inkedPen = pen;
            prevSpace = false;
            // Counts both halves of a surrogate pair, so a line can never break between them.
            prevEnd = i + u.units;
            prevBreaks = kind == Kind::Box ? 0 : u.breaks;
        }
        ++i;
    }
    // Runs for any text, with the sentinel in the last line, so lines is never empty; Populate
    // relies on that.
    endLine(start, count, false, pen, inkedPen, ascent, descent, natural, content);
}

// ---------------------------------------------------------------------------------------------------

TextGenerator::TextGenerator() : work_(std::make_unique<Work>()) {}
TextGenerator::~TextGenerator() = default;

namespace {

// The layout box in pixels, with the pivot at the origin and y pointing up.
struct Frame {
    float scale = 1.0f, inv = 1.0f;
    float width = 0.0f, height = 0.0f;  // pixels
    float left = 0.0f, top = 0.0f;      // the box's left and top edges, pixels
    float fx = 0.0f, fy = 0.0f;         // horizontal and vertical alignment fractions
};

// Reads the settings defensively: a scale that is not finite and positive becomes 1, extents that
// are negative or not finite become 0, and a pivot component that is not finite becomes the
// centre. Extents of 200 by 100 at scale 2 with a central pivot give a 400 by 200 box with left
// -200 and top 100.
Frame FrameOf(const TextSettings& s) {
    Frame f;
    f.scale = std::isfinite(s.scale) && s.scale > 0.0f ? s.scale : 1.0f;
    f.inv = 1.0f / f.scale;
    const float w = std::max(0.0f, Finite(s.extents.x, 0.0f)), h = std::max(0.0f, Finite(s.extents.y, 0.0f));
    f.width = w * f.scale;
    f.height = h * f.scale;
    const glm::vec2 pivot{Finite(s.pivot.x, 0.5f), Finite(s.pivot.y, 0.5f)};
    f.left = -pivot.x * f.width;
    f.top = (1.0f - pivot.y) * f.height;
    const int a = std::clamp(static_cast<int>(s.alignment), 0, 8);  // a value from outside may be anything
    // The alignment counts row by row from the top left: 5 gives fx 1 and fy 0.5, the right edge
    // at middle height.
    f.fx = (a % 3) * 0.5f;
    f.fy = (a / 3) * 0.5f;
    return f;
}

detail::FontData* UsableFont(const TextSettings& s) {
    if (!s.font || !s.font->IsAlive()) return nullptr;
    return s.font->data();
}

// Takes pixels and writes layout units, in the corner order top-left, top-right, bottom-right,
// bottom-left. The uv order used in Populate must match it.
inline void PutQuad(UiVertex* v, float x0, float y0, float x1, float y1, float inv, Color32 color) {
    x0 *= inv;
    x1 *= inv;
    y0 *= inv;
    y1 *= inv;
    v[0].position = {x0, y1, 0.0f};
    v[1].position = {x1, y1, 0.0f};
    v[2].position = {x1, y0, 0.0f};
    v[3].position = {x0, y0, 0.0f};
    for (int k = 0; k < 4; ++k) v[k].color = color;
}

inline void ZeroUv(UiVertex* v) {
    for (int k = 0; k < 4; ++k) v[k].uv0 = glm::vec4(0.0f);
}

}  // namespace

bool TextGenerator::Populate(std::u16string_view text, const TextSettings& settings) {
    // Every failure empties all three outputs, so results of an earlier text are not left behind.
    auto fail = [this] {
        vertices_.clear();
        lines_.clear();
        chars_.clear();
        return false;
    };
    detail::FontData* font = UsableFont(settings);
    if (!font) return fail();
    Work& w = *work_;
    const Frame f = FrameOf(settings);

    // Called once for both possible Analyze passes. The font allows one clear per request, so the
    // second pass cannot clear the glyphs it has just placed; those that do not fit stay without
    // ink.
    font->BeginRequest();
    const uint32_t generation = font->generation;
    if (!w.Analyze(text, settings, *font, f.scale)) return fail();
    // A texture clear during the pass took the places of the glyphs before it: place them again.
    if (font->generation != generation && !w.Analyze(text, settings, *font, f.scale)) return fail();

    w.Lines(settings.horizontalOverflow == HorizontalOverflow::Wrap, f.width,
            std::isfinite(settings.lineSpacing) ? settings.lineSpacing : 1.0f);

    // Which lines are kept, and where the block of them stands.
    const size_t lineCount = w.lines.size();
    // Truncation drops the first line that does not fit whole, and everything after it. With a
    // height of 50 and lines of 20, the third would reach 60, so two are kept.
    size_t kept = lineCount;
    float block = 0.0f;
    for (size_t k = 0; k < lineCount; ++k) {
        const float h = w.lines[k].height;
        if (settings.verticalOverflow == VerticalOverflow::Truncate && block + h > f.height + 0.01f) {
            kept = k;
            break;
        }
        block += h;
    }
    // For text taller than the box the difference is negative: top alignment lets it run out
    // below, bottom alignment above, and middle alignment equally at both ends.
    float y = f.top - f.fy * (f.height - block);
    for (size_t k = 0; k < lineCount; ++k) {
        LineWork& line = w.lines[k];
        line.top = y;
        // The baseline and the line's x are rounded to whole pixels; the pen positions within the
        // line are added to x unrounded.
        line.baseline = RoundHalfEven(y - line.ascent);
        y -= line.height;
        float a = 0.0f, b = line.width;
        if (settings.alignByGeometry) {
            // Takes the extent of what is visibly drawn: glyphs with ink and boxes, but not
            // spaces. If the line has none, the plain range from 0 to its width stays in use.
            float inkMin = std::numeric_limits<float>::max(), inkMax = std::numeric_limits<float>::lowest();
            for (int j = line.first; j < line.end; ++j) {
                const Unit& u = w.units[static_cast<size_t>(j)];
                const float at = w.x[static_cast<size_t>(j)];
                if (u.kind == Kind::Box && u.advance > 0.0f) {
                    inkMin = std::min(inkMin, at);
                    inkMax = std::max(inkMax, at + u.advance);
                }
                if (u.kind != Kind::Glyph || !u.ink) continue;
                inkMin = std::min(inkMin, at + u.minX);
                inkMax = std::max(inkMax, at + u.maxX);
            }
            if (inkMin < inkMax) {
                a = inkMin;
                b = inkMax;
            }
        }
        // Subtracting a cancels the offset of the first ink. With ink from 2 to 52, a width of 100
        // and fx 0.5 the line starts at left + 23, so its ink covers 25 to 75.
        line.x = RoundHalfEven(f.left + f.fx * (f.width - (b - a)) - a);
        if (k >= kept) break;  // only the first dropped line is needed (for an empty result's caret)
    }

    // Units before the first dropped line. When all lines are kept this is the text length,
    // without the sentinel, which gets its quad separately below.
    const size_t keptUnits = kept == lineCount ? text.size() : static_cast<size_t>(w.lines[kept].first);
    // Resized, not cleared: the vertices kept from the last call still hold the default normal,
    // tangent and uv1..uv3 (nothing else writes them), so only position, colour and uv0 are written.
    vertices_.resize(4 * (keptUnits + 1));
    chars_.resize(keptUnits + 1);
    lines_.resize(kept);

    const float inv = f.inv;
    // Read only now because Analyze may have made the texture larger.
    const float iw = 1.0f / static_cast<float>(font->texWidth), ih = 1.0f / static_cast<float>(font->texHeight);
    UiVertex* v = vertices_.data();
    for (size_t k = 0; k < kept; ++k) {
        const LineWork& line = w.lines[k];
        lines_[k] = TextLine{line.first, line.height * inv, line.top * inv};
        const float top = line.top * inv;
        const float base = line.baseline;
        // The last line's end includes the sentinel, which must not be written as a character of
        // the text.
        const int end = std::min(line.end, static_cast<int>(keptUnits));
        for (int j = line.first; j < end; ++j) {
            const Unit& u = w.units[static_cast<size_t>(j)];
            const float px = line.x + w.x[static_cast<size_t>(j)];
            UiVertex* q = v + 4 * static_cast<size_t>(j);
            TextChar& ch = chars_[static_cast<size_t>(j)];
            ch.cursor = {px * inv, top};
            switch (u.kind) {
                case Kind::Glyph:
                case Kind::Space:
                    ch.advance = u.advance * inv;
                    if (u.ink) {
                        PutQuad(q, px + u.minX, base + u.minY, px + u.maxX, base + u.maxY, inv, u.color);
                        // Texels become texture coordinates: an ink box 10 wide at texX 64 in a
                        // 256 wide texture runs from 0.25 to 74/256, about 0.289.
                        const float u0 = u.texX * iw, u1 = (u.texX + (u.maxX - u.minX)) * iw;
                        const float v0 = u.texY * ih, v1 = (u.texY + (u.maxY - u.minY)) * ih;
                        q[0].uv0 = {u0, v1, 0.0f, 0.0f};
                        q[1].uv0 = {u1, v1, 0.0f, 0.0f};
                        q[2].uv0 = {u1, v0, 0.0f, 0.0f};
                        q[3].uv0 = {u0, v0, 0.0f, 0.0f};
                    } else {
                        // A quad without area still takes its four vertices, so character j is
                        // found at vertex 4 * j whatever it is.
                        PutQuad(q, px + u.minX, base, px + u.minX, base, inv, u.color);
                        ZeroUv(q);
                    }
                    break;
                case Kind::Box:
                    ch.advance = u.advance * inv;
                    PutQuad(q, px, base, px + u.advance, base + u.boxHeight, inv, u.color);
                    ZeroUv(q);
                    break;
                case Kind::Nothing:
                case Kind::Newline:
                    ch.advance = 0.0f;
                    PutQuad(q, px, base, px, base, inv, u.color);
                    ZeroUv(q);
                    break;
            }
        }
    }
    // The end of the text: after the last kept line's last unit (or where the first line starts).
    const LineWork& last = kept > 0 ? w.lines[kept - 1] : w.lines[0];
    // Uses endPen, so the caret stands after trailing spaces, even those hanging past a wrapped
    // line.
    const float endX = last.x + (kept > 0 ? last.endPen : 0.0f);
    UiVertex* q = v + 4 * keptUnits;
    // With truncated text this index is the first dropped unit, otherwise the sentinel, so the
    // colour is there to read either way.
    PutQuad(q, endX, last.baseline, endX, last.baseline, inv, w.units[keptUnits].color);
    ZeroUv(q);
    chars_[keptUnits] = TextChar{{endX * inv, last.top * inv}, 0.0f};
    return true;
}

// Lays the text out without wrapping and returns the widest line, trailing spaces included. The
// extents have no influence. It touches only the scratch data, so the output of the last Populate
// remains.
float TextGenerator::PreferredWidth(std::u16string_view text, const TextSettings& settings) {
    detail::FontData* font = UsableFont(settings);
    if (!font) return 0.0f;
    Work& w = *work_;
    const Frame f = FrameOf(settings);
    font->BeginRequest();
    // One pass is enough here even if the texture is cleared meanwhile, because advances do not
    // depend on a glyph's place in it.
    if (!w.Analyze(text, settings, *font, f.scale)) return 0.0f;
    w.Lines(false, 0.0f, 1.0f);
    float widest = 0.0f;
    for (const LineWork& line : w.lines) widest = std::max(widest, line.width);
    return widest * f.inv;
}

// Adds up the heights of all lines, wrapped at the width of the extents when wrapping is on. The
// height of the extents and truncation are ignored, so the result can exceed the box. Without a
// usable font it is 0.
float TextGenerator::PreferredHeight(std::u16string_view text, const TextSettings& settings) {
    detail::FontData* font = UsableFont(settings);
    if (!font) return 0.0f;
    Work& w = *work_;
    const Frame f = FrameOf(settings);
    font->BeginRequest();
    if (!w.Analyze(text, settings, *font, f.scale)) return 0.0f;
    w.Lines(settings.horizontalOverflow == HorizontalOverflow::Wrap, f.width,
            std::isfinite(settings.lineSpacing) ? settings.lineSpacing : 1.0f);
    float total = 0.0f;
    for (const LineWork& line : w.lines) total += line.height;
    return total * f.inv;
}

}  // namespace engine
