#pragma once
// Colours from texts and from packed integers.
//
//   engine::Color c = Framework::ColorUtil::ParseColor("#FF8800");   // (1, 136/255, 0, 1)
//   engine::Color d = Game::ColorUtil::ParseRGBAByHex(0x336699FF);   // (51/255, 102/255, 153/255, 1)
//
// Colour texts: "#" followed by 3, 4, 6 or 8 hexadecimal digits of either case (RGB, RGBA, RRGGBB,
// RRGGBBAA; alpha 1 when absent; a one-digit channel d stands for dd), or a colour name in any ASCII case
// (the sixteen basic HTML names, with "cyan", "magenta" and "grey" as other names of three of them,
// "orange", "brown", and "clear" for transparent black). Nothing else parses: no spaces around the text,
// no digits without "#". A text that does not parse gives transparent black (0, 0, 0, 0).

#include <string_view>

#include "engine/color.h"

namespace engine {
class Image;
}

namespace Framework {

class ColorUtil {
public:
    ColorUtil() = delete;

    // The colour of an HTML colour text; transparent black when it does not parse (not reported).
    static engine::Color ParseColor(std::string_view colorStr);
    // The same parse with its outcome: false (and `out` transparent black) when the text does not parse.
    static bool TryParseHtmlColor(std::string_view colorStr, engine::Color& out);
    // Sets the image's colour only when the text parses; otherwise the image keeps its colour. A
    // missing image throws std::invalid_argument.
    static void SetImageColor(engine::Image* image, std::string_view colorStr);
};

}  // namespace Framework

namespace Game {

class ColorUtil {
public:
    ColorUtil() = delete;

    // The 32 bits of `hex` read as 0xRRGGBBAA, each byte divided by 255. A negative int is its two's
    // complement bits (0xFF8800FF gives (1, 136/255, 0, 1)).
    static engine::Color ParseRGBAByHex(int hex);
    // The low 24 bits of `hex` read as 0xRRGGBB, each byte divided by 255; alpha 1. The top byte is
    // ignored.
    static engine::Color ParseRGBByHex(int hex);
};

}  // namespace Game
