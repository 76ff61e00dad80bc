/*
 * Turns a string and its style settings into a UI mesh, and measures the same text for layout. The
 * setters skip a value equal to the present one and otherwise go through Changed, which marks the
 * graphic dirty instead of laying anything out. Mesh building and measuring both take their
 * settings from GetGenerationSettings but use separate generators. A connection to the font's
 * texture notice runs from OnEnable to OnDisable and moves along when SetFont replaces the font.
 */
#include "engine/ui/ui_text.h"

#include "engine/text/utf.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_renderer.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace engine {

SELVANE_REGISTER(UiText);

namespace {

// Enumerations arrive from the scripts as integers: refuse what names no constant.
template <class E>
void CheckEnum(E value, E last, const char* what) {
    // The unsigned cast lets one comparison refuse both ends: -1 becomes 4294967295, which is
    // above any last constant. This relies on the constants running from 0 to last without gaps.
    if (static_cast<unsigned>(value) > static_cast<unsigned>(last)) {
        throw std::invalid_argument(std::string("not a ") + what + ": " + std::to_string(static_cast<int>(value)));
    }
}

}  // namespace

UiText::UiText() : font_(Font::Default()) {}

UiText::~UiText() { StopListening(); }

// The layout is marked as well because the preferred sizes are measured from the same settings as
// the mesh.
void UiText::Changed() {
    SetVerticesDirty();
    SetLayoutDirty();
}

void UiText::SetText(std::u16string text) {
    if (text == text_) return;
    text_ = std::move(text);
    Changed();
}

std::string UiText::textUtf8() const { return text::ToUtf8(text_); }

void UiText::SetTextUtf8(std::string_view utf8) { SetText(text::ToUtf16(utf8)); }

// A destroyed font counts as none, though font_ may still hold the object. Code that draws or
// measures asks here rather than reading font_.
std::shared_ptr<Font> UiText::font() const { return (font_ && font_->IsAlive()) ? font_ : nullptr; }

void UiText::SetFont(std::shared_ptr<Font> font) {
    if (font == font_) return;
    // Read before StopListening, which sets connection_ back to 0.
    const bool listening = connection_ != 0;
    StopListening();
    font_ = std::move(font);
    if (listening) Listen();
    Changed();
    SetMaterialDirty();  // another glyph texture
}

void UiText::SetFontSize(int size) {
    if (size == fontSize_) return;
    fontSize_ = size;
    Changed();
}

void UiText::SetFontStyle(FontStyle style) {
    CheckEnum(style, FontStyle::BoldItalic, "font style");
    if (style == fontStyle_) return;
    fontStyle_ = style;
    Changed();
}

void UiText::SetAlignment(TextAlignment alignment) {
    CheckEnum(alignment, TextAlignment::LowerRight, "text alignment");
    if (alignment == alignment_) return;
    alignment_ = alignment;
    Changed();
}

void UiText::SetAlignByGeometry(bool on) {
    if (on == alignByGeometry_) return;
    alignByGeometry_ = on;
    Changed();
}

void UiText::SetSupportRichText(bool on) {
    if (on == richText_) return;
    richText_ = on;
    Changed();
}

void UiText::SetLineSpacing(float spacing) {
    if (spacing == lineSpacing_) return;
    lineSpacing_ = spacing;
    Changed();
}

void UiText::SetHorizontalOverflow(HorizontalOverflow overflow) {
    CheckEnum(overflow, HorizontalOverflow::Overflow, "horizontal overflow");
    if (overflow == horizontalOverflow_) return;
    horizontalOverflow_ = overflow;
    Changed();
}

void UiText::SetVerticalOverflow(VerticalOverflow overflow) {
    CheckEnum(overflow, VerticalOverflow::Overflow, "vertical overflow");
    if (overflow == verticalOverflow_) return;
    verticalOverflow_ = overflow;
    Changed();
}

float UiText::pixelsPerUnit() const {
    const Canvas* c = canvas();
    const float s = c ? c->scaleFactor() : 1.0f;
    // A scale of zero, below zero, infinite or NaN falls back to 1, so the generator gets a usable
    // scale.
    return (s > 0.0f && std::isfinite(s)) ? s : 1.0f;
}

TextSettings UiText::GetGenerationSettings(glm::vec2 extents) const {
    TextSettings s;
    s.font = font();
    s.size = fontSize_;
    s.style = fontStyle_;
    s.color = color();
    s.richText = richText_;
    s.lineSpacing = lineSpacing_;
    s.alignment = alignment_;
    s.horizontalOverflow = horizontalOverflow_;
    s.verticalOverflow = verticalOverflow_;
    s.extents = extents;
    if (RectTransform* rt = rectTransform()) s.pivot = rt->pivot();
    s.scale = pixelsPerUnit();
    s.alignByGeometry = alignByGeometry_;
    return s;
}

float UiText::preferredWidth() const {
    return layoutGenerator_.PreferredWidth(text_, GetGenerationSettings(glm::vec2(0.0f)));
}

float UiText::preferredHeight() const {
    RectTransform* rt = rectTransform();
    const float width = rt ? rt->rect().width : 0.0f;
    return layoutGenerator_.PreferredHeight(text_, GetGenerationSettings({width, 0.0f}));
}

std::shared_ptr<Texture> UiText::mainTexture() const {
    if (auto f = font()) {
        // Without a live font, or while the font has no texture, the base graphic's texture is
        // used.
        if (auto t = f->texture()) return t;
    }
    return Graphic::mainTexture();
}

void UiText::PopulateText(MeshBuilder& builder, std::u16string_view text) {
    RectTransform* rt = rectTransform();
    // Returns with the builder untouched; clearing is left to OnPopulateMesh, so a subclass can
    // append to quads it already has.
    if (!rt || !font()) return;
    generator_.Populate(text, GetGenerationSettings(rt->rect().size()));
    const auto& v = generator_.vertices();
    // All but the last four: those are the caret after the text, not a glyph.
    const size_t quads = v.size() >= 4 ? v.size() / 4 - 1 : 0;
    // For example, 12 vertices give 12 / 4 - 1 = 2 quads, starting at vertices 0 and 4. The size
    // check above keeps the unsigned subtraction from wrapping when there are no vertices.
    for (size_t q = 0; q < quads; ++q) {
        const size_t i = q * 4;
        builder.AddQuad({v[i], v[i + 1], v[i + 2], v[i + 3]});
    }
}

void UiText::OnPopulateMesh(MeshBuilder& builder) {
    builder.Clear();
    PopulateText(builder, text_);
}

void UiText::UpdateGeometry() {
    Graphic::UpdateGeometry();
    // Laying the text out may have grown the glyph texture into a new object: the mesh's texture
    // coordinates are for that one.
    CanvasRenderer* r = canvasRenderer();
    // Compared after the base call, since only then is the texture used by the new layout known.
    if (r && r->texture() != mainTexture()) UpdateMaterial();
}

void UiText::Listen() {
    // At most one connection exists at a time; 0 means none.
    if (connection_ != 0) return;
    auto f = font();
    if (!f) return;
    Ref<UiText> self(this);
    // The handler holds a Ref and looks the text up at each notice, rather than capturing a bare
    // this.
    connection_ = f->textureRebuilt().Connect([self](Font&) {
        if (UiText* t = self.get()) t->SetVerticesDirty();
    });
    // Kept apart from font_ so that StopListening disconnects from the very font that was
    // connected.
    listened_ = std::move(f);
}

// May be called repeatedly: disabling, destroying and the destructor can follow one another, and
// the later calls find nothing to disconnect.
void UiText::StopListening() {
    if (connection_ != 0 && listened_) listened_->textureRebuilt().Disconnect(connection_);
    connection_ = 0;
    listened_.reset();
}

void UiText::OnEnable() {
    Graphic::OnEnable();
    Listen();
}

void UiText::OnDisable() {
    StopListening();
    Graphic::OnDisable();
}

void UiText::OnDestroy() {
    StopListening();
    Graphic::OnDestroy();
}

}  // namespace engine
