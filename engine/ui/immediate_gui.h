#pragma once
// The least immediate-mode GUI the developer tools need: boxes, filled rectangles, labels and buttons
// drawn over everything for the current frame.
//
//   engine::GuiStyle style;                                      // white text, size 20, padding 5
//   engine::ImmediateGui::Box({0, 30, 300, 200}, style);         // a dark translucent panel
//   engine::ImmediateGui::Label({0, 30, 300, 35}, "FPS: 60", style);
//   if (engine::ImmediateGui::Button({10, 30, 160, 36}, "Show Profiler", style)) { ... }
//
// Call it each frame before the frame's render pass (from Update or the late phase): every call
// submits overlay items (engine/render/render_pass.h) for this frame only. Rectangles are in GUI
// space: screen pixels from the screen's upper-left corner, y growing downwards, the way panels are
// laid out from the top. Texts are UTF-8 (bad bytes show as U+FFFD) with the text generator's markup
// (<color=red>...</color>), in the default font; without a font, labels draw nothing. Later calls draw
// over earlier ones. Main thread only.

#include <string_view>

#include "engine/color.h"
#include "engine/math.h"
#include "engine/text/text_generator.h"

namespace engine {

struct GuiStyle {
    int fontSize = 20;
    Color textColor = Color::white();
    TextAlignment alignment = TextAlignment::MiddleLeft;
    float padding = 5.0f;                          // between the rectangle's edges and its text
    Color background{0.0f, 0.0f, 0.0f, 0.6f};      // of boxes and buttons
};

class ImmediateGui {
public:
    // A filled rectangle in the style's background colour.
    static void Box(const Rect& rect, const GuiStyle& style);
    static void FillRect(const Rect& rect, const Color& color);
    static void Label(const Rect& rect, std::string_view text, const GuiStyle& style);
    // A box with its label; true in the frame a click ends inside it: the left mouse button, or a
    // touch, released this frame over the rectangle.
    static bool Button(const Rect& rect, std::string_view text, const GuiStyle& style);
    // A button that shows `on` and returns the value after this frame's click.
    static bool Toggle(const Rect& rect, bool on, std::string_view text, const GuiStyle& style);

    // Overlay items the GUI submitted since start-up (for tests and tools).
    static size_t itemsSubmitted();

    // A GUI rectangle in screen pixels from the lower-left corner.
    static Rect ToScreen(const Rect& guiRect);
};

}  // namespace engine
