/*
 * Draws simple GUI pieces by building a new mesh on each call and submitting it as an overlay
 * item, and answers clicks from the current input state. Rectangles arrive measured from the top
 * of the screen and pass through ToScreen before drawing or hit testing. Button combines Box,
 * Label and ClickedIn, and Toggle builds on Button. No widget state is kept, so callers repeat the
 * calls each frame and hold values such as a toggle's themselves.
 */
#include "engine/ui/immediate_gui.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/application.h"
#include "engine/input/input.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/render_pass.h"
#include "engine/text/font.h"
#include "engine/text/utf.h"

namespace engine {

namespace {

// Counts up for the life of the program and is not reset per frame. It is a plain variable without
// locking.
size_t submitted = 0;

void Submit(std::shared_ptr<Mesh> mesh, std::shared_ptr<MaterialPropertyBlock> block, const glm::mat4& at) {
    RenderItem item;
    item.mesh = std::move(mesh);
    item.material = Material::DefaultUIMaterial();
    item.properties = std::move(block);
    item.localToWorld = at;
    RenderPass::SubmitOverlay(std::move(item));
    ++submitted;
}

// Whether a click ended inside the screen rectangle this frame: the left mouse button or a finger
// released over it.
bool ClickedIn(const Rect& screen) {
    // The release position alone decides, so a press that began elsewhere still counts. Nothing
    // consumes the click either: overlapping buttons all report it.
    if (Input::mousePresent() && Input::GetMouseButtonUp(0)) {
        const glm::vec3 p = Input::mousePosition();
        if (screen.Contains({p.x, p.y})) return true;
    }
    for (const Touch& t : Input::touches()) {
        if (t.phase == TouchPhase::Ended && screen.Contains(t.position)) return true;
    }
    return false;
}

}  // namespace

Rect ImmediateGui::ToScreen(const Rect& r) {
    // Flips the vertical axis and moves the origin to the rectangle's lower edge. On a screen 1080
    // high, y 30 with height 200 becomes 1080 - 30 - 200 = 850.
    return {r.x, static_cast<float>(Screen::height()) - r.y - r.height, r.width, r.height};
}

size_t ImmediateGui::itemsSubmitted() { return submitted; }

void ImmediateGui::FillRect(const Rect& rect, const Color& color) {
    const Rect s = ToScreen(rect);
    UiVertex v = UiVertex::Default();
    v.color = ToColor32(color);
    std::vector<UiVertex> quad(4, v);
    quad[0].position = {s.xMin(), s.yMin(), 0.0f};
    quad[1].position = {s.xMin(), s.yMax(), 0.0f};
    quad[2].position = {s.xMax(), s.yMax(), 0.0f};
    quad[3].position = {s.xMax(), s.yMin(), 0.0f};
    const int indices[] = {0, 1, 2, 2, 3, 0};
    auto mesh = std::make_shared<Mesh>("ImmediateGui.Rect");
    mesh->SetUiVertices(quad, indices);
    // The corners are already in screen pixels, so the transform is the identity.
    Submit(std::move(mesh), nullptr, glm::mat4(1.0f));
}

void ImmediateGui::Box(const Rect& rect, const GuiStyle& style) { FillRect(rect, style.background); }

void ImmediateGui::Label(const Rect& rect, std::string_view text, const GuiStyle& style) {
    // Asked each time: the default font reloads itself when a script destroyed it.
    const std::shared_ptr<Font> font = Font::Default();
    if (!font) return;
    const Rect s = ToScreen(rect);
    TextSettings settings;
    settings.font = font;
    settings.size = style.fontSize;
    settings.color = style.textColor;
    settings.alignment = style.alignment;
    // Padding is taken off both sides, and a rectangle smaller than its padding gives 0 instead of
    // a negative extent.
    settings.extents = {std::max(0.0f, s.width - 2 * style.padding), std::max(0.0f, s.height - 2 * style.padding)};
    settings.horizontalOverflow = HorizontalOverflow::Overflow;
    // Shared by all labels, so its vertices must be used before the next Populate call.
    static TextGenerator generator;
    if (!generator.Populate(text::ToUtf16(text), settings)) return;
    const auto& vertices = generator.vertices();
    std::vector<int> indices;
    indices.reserve(vertices.size() / 4 * 6);
    // Four vertices per glyph quad become six indices; an incomplete group at the end would be
    // skipped.
    for (int q = 0; q + 3 < static_cast<int>(vertices.size()); q += 4) {
        indices.insert(indices.end(), {q, q + 1, q + 2, q + 2, q + 3, q});
    }
    auto mesh = std::make_shared<Mesh>("ImmediateGui.Label");
    mesh->SetUiVertices(vertices, indices);
    auto block = std::make_shared<MaterialPropertyBlock>();
    block->SetTexture("_MainTex", font->texture());
    const glm::vec2 centre = s.center();
    // The transform moves the text to the rectangle's centre, so the vertices need no offset of
    // their own.
    Submit(std::move(mesh), std::move(block), glm::translate(glm::mat4(1.0f), glm::vec3(centre, 0.0f)));
}

bool ImmediateGui::Button(const Rect& rect, std::string_view text, const GuiStyle& style) {
    // The box goes first because later items draw over earlier ones.
    Box(rect, style);
    Label(rect, text, style);
    return ClickedIn(ToScreen(rect));
}

bool ImmediateGui::Toggle(const Rect& rect, bool on, std::string_view text, const GuiStyle& style) {
    return Button(rect, text, style) ? !on : on;
}

}  // namespace engine
