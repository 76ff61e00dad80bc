/*
 * Turns colour texts and packed integers into engine colours with float channels. A text goes
 * through TryParseHtmlColor, which sends anything starting with "#" to the hex parser and looks
 * the rest up in a fixed name table. ParseColor and SetImageColor are built on it and differ in
 * what they do with a failed parse. The integer readers in the Game namespace use none of this:
 * they shift and mask bits, so they have no failure case.
 */
#include "core/color_util.h"

#include <cstdint>
#include <stdexcept>

#include "engine/ui/image.h"

namespace Framework {

namespace {

// The basic HTML colour names, and a few the game's texts use.
struct NamedColor {
    std::string_view name;
    engine::Color color;
};

// TryParseHtmlColor scans this from the top and takes the first match. Channels are byte values
// over 255, so "green" is the half-bright 128/255 and full green is "lime".
const NamedColor kNames[] = {
    {"black", {0.0f, 0.0f, 0.0f, 1.0f}},
    {"white", {1.0f, 1.0f, 1.0f, 1.0f}},
    {"red", {1.0f, 0.0f, 0.0f, 1.0f}},
    {"lime", {0.0f, 1.0f, 0.0f, 1.0f}},
    {"green", {0.0f, 128.0f / 255.0f, 0.0f, 1.0f}},
    {"blue", {0.0f, 0.0f, 1.0f, 1.0f}},
    {"yellow", {1.0f, 1.0f, 0.0f, 1.0f}},
    {"cyan", {0.0f, 1.0f, 1.0f, 1.0f}},
    {"aqua", {0.0f, 1.0f, 1.0f, 1.0f}},
    {"magenta", {1.0f, 0.0f, 1.0f, 1.0f}},
    {"fuchsia", {1.0f, 0.0f, 1.0f, 1.0f}},
    {"silver", {192.0f / 255.0f, 192.0f / 255.0f, 192.0f / 255.0f, 1.0f}},
    {"gray", {128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f}},
    {"grey", {128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f}},
    {"maroon", {128.0f / 255.0f, 0.0f, 0.0f, 1.0f}},
    {"olive", {128.0f / 255.0f, 128.0f / 255.0f, 0.0f, 1.0f}},
    {"navy", {0.0f, 0.0f, 128.0f / 255.0f, 1.0f}},
    {"purple", {128.0f / 255.0f, 0.0f, 128.0f / 255.0f, 1.0f}},
    {"teal", {0.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f}},
    {"orange", {1.0f, 165.0f / 255.0f, 0.0f, 1.0f}},
    {"brown", {165.0f / 255.0f, 42.0f / 255.0f, 42.0f / 255.0f, 1.0f}},
    {"clear", {0.0f, 0.0f, 0.0f, 0.0f}},
};

// -1 marks a character that is no hexadecimal digit; ParseHex turns it into a failed parse.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

// Writes `out` only on success. The length check also keeps n within the 8 slots of `values`.
bool ParseHex(std::string_view digits, engine::Color& out) {
    const size_t n = digits.size();
    if (n != 3 && n != 4 && n != 6 && n != 8) return false;
    int values[8];
    for (size_t i = 0; i < n; ++i) {
        values[i] = HexDigit(digits[i]);
        if (values[i] < 0) return false;
    }
    const bool shortForm = n <= 4;
    const size_t channels = shortForm ? n : n / 2;
    // Alpha starts at 1 and keeps that value when the text has only three channels.
    float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (size_t k = 0; k < channels; ++k) {
        // Times 17 doubles a digit: 8 gives 136, which is 0x88. In the long form "88" gives 8 * 16
        // + 8, also 136, so "#F80" and "#FF8800" are the same colour.
        const int byte = shortForm ? values[k] * 17 : values[2 * k] * 16 + values[2 * k + 1];
        c[k] = static_cast<float>(byte) / 255.0f;
    }
    out = {c[0], c[1], c[2], c[3]};
    return true;
}

}  // namespace

bool ColorUtil::TryParseHtmlColor(std::string_view text, engine::Color& out) {
    // Set before any check, so that each failing return leaves transparent black; ParseColor
    // relies on this.
    out = engine::Color::clear();
    if (text.empty()) return false;
    if (text.front() == '#') {
        engine::Color parsed;
        if (!ParseHex(text.substr(1), parsed)) return false;
        out = parsed;
        return true;
    }
    for (const NamedColor& named : kNames) {
        if (EqualsIgnoreCase(text, named.name)) {
            out = named.color;
            return true;
        }
    }
    return false;
}

engine::Color ColorUtil::ParseColor(std::string_view colorStr) {
    engine::Color color;
    TryParseHtmlColor(colorStr, color);
    return color;
}

void ColorUtil::SetImageColor(engine::Image* image, std::string_view colorStr) {
    // Tested before the text is parsed, so a missing image throws even when the text is no colour.
    if (!image || !image->IsAlive()) throw std::invalid_argument("ColorUtil.SetImageColor: the image is missing");
    engine::Color color;
    if (TryParseHtmlColor(colorStr, color)) image->SetColor(color);
}

}  // namespace Framework

namespace Game {

engine::Color ColorUtil::ParseRGBAByHex(int hex) {
    // Unsigned, so the shifts bring in zeros for a negative int too. For 0x336699FF the shift by
    // 24 leaves 0x33, which is 51.
    const uint32_t bits = static_cast<uint32_t>(hex);
    return {static_cast<float>((bits >> 24) & 0xFFu) / 255.0f, static_cast<float>((bits >> 16) & 0xFFu) / 255.0f,
            static_cast<float>((bits >> 8) & 0xFFu) / 255.0f, static_cast<float>(bits & 0xFFu) / 255.0f};
}

engine::Color ColorUtil::ParseRGBByHex(int hex) {
    const uint32_t bits = static_cast<uint32_t>(hex);
    return {static_cast<float>((bits >> 16) & 0xFFu) / 255.0f, static_cast<float>((bits >> 8) & 0xFFu) / 255.0f,
            static_cast<float>(bits & 0xFFu) / 255.0f, 1.0f};
}

}  // namespace Game
