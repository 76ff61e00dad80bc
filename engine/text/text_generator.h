#pragma once
// The text layout generator: lays a UTF-16 text out in a box with a font and gives the UI mesh of it.
//
//   engine::TextSettings s;
//   s.font = engine::Font::Default();
//   s.size = 20;
//   s.extents = {300, 100};                      // the box, pivot (0.5, 0.5) at the origin
//   s.alignment = engine::TextAlignment::MiddleCenter;
//   engine::TextGenerator gen;
//   gen.Populate(u"<color=#FF0000>Buy</color> now", s);
//   const auto& v = gen.vertices();              // 4 per code unit, plus 4 at the end
//   texture = s.font->texture();
//
// The vertex contract (the rich-text components index vertices with it):
// - four vertices for every UTF-16 code unit of the given text, markup included, in the order
//   top-left, top-right, bottom-right, bottom-left, so unit i owns vertices 4i..4i+3; then four more
//   at the end, a zero-size quad at the pen position after the last laid-out unit (the caret at the end);
// - a glyph's quad is its ink box with uv0 = the glyph's texture corners and the colour of its markup;
// - units that draw nothing (markup characters, '\n', other control characters, the second unit of a
//   surrogate pair) get a zero-size quad at the pen position on the baseline, uv0 (0, 0);
// - a surrogate pair's glyph is on its first unit; a lone surrogate draws as U+FFFD;
// - a quad tag reserves an empty box (uv0 (0, 0)) of size x width by size, standing on the baseline,
//   on the tag's first character '<'; the tag's other characters are zero-size quads after the box;
// - vertical truncation drops whole lines from the first that does not fit: fewer vertices, four for
//   each unit of the kept lines, and the four final ones are always there; the empty text gives 4;
// - without a usable font Populate gives no vertices at all and returns false.
// Positions are in the box's local space (the pivot at the origin, y up) in local units: pixels
// divided by `scale`. Glyphs are rasterised at size x scale pixels and line origins are put on whole
// pixels of that grid.
//
// Markup (with richText): <b> </b> <i> </i> <color=#RRGGBB> <color=#RRGGBBAA> <color=name> </color>
// <size=N> </size> and <quad ... size=N width=W ... />. Tags nest with a stack per kind; an unknown
// tag, a malformed one, or a closing tag with nothing open is plain text. docs/TEXT.md has the details.
//
// Main thread only (it uses the font's texture). One generator keeps its buffers between calls, so
// laying texts out again allocates nothing once the buffers are large enough.

#include "engine/color.h"
#include "engine/text/font.h"
#include "engine/ui/ui_vertex.h"

#include <glm/vec2.hpp>

#include <memory>
#include <string_view>
#include <vector>

namespace engine {

enum class TextAlignment : uint8_t {
    UpperLeft, UpperCenter, UpperRight,
    MiddleLeft, MiddleCenter, MiddleRight,
    LowerLeft, LowerCenter, LowerRight,
};

// Horizontal: wrap lines at the box's width, or let them run past it.
enum class HorizontalOverflow : uint8_t { Wrap, Overflow };
// Vertical: drop the lines that do not fit in the box's height, or keep them all.
enum class VerticalOverflow : uint8_t { Truncate, Overflow };

struct TextSettings {
    std::shared_ptr<Font> font;
    int size = 14;                      // local units; 1 .. Font::kMaxPixelSize pixels after scaling
    FontStyle style = FontStyle::Normal;
    Color color = Color::white();
    bool richText = true;
    float lineSpacing = 1.0f;           // multiplies each line's height
    TextAlignment alignment = TextAlignment::UpperLeft;
    HorizontalOverflow horizontalOverflow = HorizontalOverflow::Wrap;
    VerticalOverflow verticalOverflow = VerticalOverflow::Truncate;
    glm::vec2 extents{0.0f};            // the box's width and height, local units
    glm::vec2 pivot{0.5f, 0.5f};        // the box's point at the origin, 0..1 of its size
    float scale = 1.0f;                 // pixels per local unit (the canvas scale); <= 0 reads as 1
    bool alignByGeometry = false;       // align lines horizontally by their glyphs' ink, not their pens
};

// One laid-out line: its first unit, its height (line spacing applied) and its top, local units.
struct TextLine {
    int firstChar = 0;
    float height = 0.0f;
    float top = 0.0f;
};

// One unit's caret: the pen position where the unit starts, at the top of its line, and how far the
// pen moves for it (0 for units that draw nothing), local units.
struct TextChar {
    glm::vec2 cursor{0.0f};
    float advance = 0.0f;
};

class TextGenerator {
public:
    TextGenerator();
    ~TextGenerator();
    TextGenerator(const TextGenerator&) = delete;
    TextGenerator& operator=(const TextGenerator&) = delete;

    // Lays the text out; requests its glyphs from the font. False (and empty results) without a
    // usable font.
    bool Populate(std::u16string_view text, const TextSettings& settings);

    const std::vector<UiVertex>& vertices() const { return vertices_; }
    // The kept lines, in order.
    const std::vector<TextLine>& lines() const { return lines_; }
    // One per kept unit, then one for the end of the text (so characters()[i] belongs to vertices
    // 4i..4i+3).
    const std::vector<TextChar>& characters() const { return chars_; }
    // Units laid out: the whole text, or the units of the kept lines after truncation.
    int characterCount() const { return static_cast<int>(chars_.size()) - (chars_.empty() ? 0 : 1); }

    // The width the text wants: its widest line without wrapping, local units (0 without a font).
    float PreferredWidth(std::u16string_view text, const TextSettings& settings);
    // The height of all its lines when wrapped at settings.extents.x (with Wrap), local units.
    float PreferredHeight(std::u16string_view text, const TextSettings& settings);

private:
    struct Work;
    std::unique_ptr<Work> work_;
    std::vector<UiVertex> vertices_;
    std::vector<TextLine> lines_;
    std::vector<TextChar> chars_;
};

}  // namespace engine
