#pragma once
// The UI text graphic ("Engine.Text"): a text laid out by the text generator in its rectangle.
//
//   auto* label = node->AddComponent<engine::UiText>();     // the default font, size 14
//   label->SetTextUtf8("<color=#FFD700>Gold</color> 120");   // UTF-8 from the scripts; bad bytes become U+FFFD
//   label->SetFontSize(24);
//   label->SetAlignment(engine::TextAlignment::MiddleCenter);
//
// The text is kept as UTF-16 (the generator's unit, which the rich-text components index by) and
// converted once when set from UTF-8. Any change of text, font, size, style, alignment, overflow,
// line spacing, rich text, geometry alignment or colour marks the vertices and the layout dirty (the
// colour only the vertices).
//
// Mesh: PopulateText lays the text out with GetGenerationSettings(rectangle size) in the graphic's
// own generator (cachedTextGenerator()) and adds one quad for every four generated vertices but the
// last four (the caret at the end). The generator's positions are already local units (its scale is
// pixelsPerUnit), so they go into the mesh as they are. The texture is the font's, taken after
// the layout (a grown glyph texture is a new texture object); when it changed while building the mesh,
// the material goes to the canvas renderer again at once.
//
// Glyph texture rebuilds: while enabled, the graphic listens to its font's texture-rebuilt notice and
// only marks its vertices dirty there; the notices are delivered by the UI rebuild phase before it
// rebuilds graphics, so a text is never laid out from inside a notice.
//
// Best fit (shrinking the size until the text fits) is not offered: the generator does not offer it
// (it would fill the shared glyph texture with every size tried).

#include "engine/text/font.h"
#include "engine/text/text_generator.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout_item.h"

#include <memory>
#include <string>
#include <string_view>

namespace engine {

class UiText : public Graphic, public LayoutItem {
    SELVANE_OBJECT(UiText, Graphic, "Engine.Text")

public:
    UiText();
    ~UiText() override;

    const std::u16string& text() const { return text_; }
    virtual void SetText(std::u16string text);
    // The script edge: UTF-8 in and out; ill-formed bytes become U+FFFD.
    std::string textUtf8() const;
    void SetTextUtf8(std::string_view utf8);

    // A new text has the engine's default font (Font::Default()); null (or a destroyed font) draws
    // nothing and measures 0.
    std::shared_ptr<Font> font() const;
    void SetFont(std::shared_ptr<Font> font);
    // Local units. Default 14.
    int fontSize() const { return fontSize_; }
    void SetFontSize(int size);
    FontStyle fontStyle() const { return fontStyle_; }
    void SetFontStyle(FontStyle style);
    TextAlignment alignment() const { return alignment_; }
    void SetAlignment(TextAlignment alignment);
    bool alignByGeometry() const { return alignByGeometry_; }
    void SetAlignByGeometry(bool on);
    // Default true.
    bool supportRichText() const { return richText_; }
    void SetSupportRichText(bool on);
    // Default 1.
    float lineSpacing() const { return lineSpacing_; }
    void SetLineSpacing(float spacing);
    HorizontalOverflow horizontalOverflow() const { return horizontalOverflow_; }
    void SetHorizontalOverflow(HorizontalOverflow overflow);
    VerticalOverflow verticalOverflow() const { return verticalOverflow_; }
    void SetVerticalOverflow(VerticalOverflow overflow);

    // Screen pixels per local unit: the canvas's scale factor (1 without a canvas). Glyphs are
    // rasterised at fontSize x pixelsPerUnit pixels.
    float pixelsPerUnit() const;

    // The generator settings for a box of `extents`: every member above, the rectangle's pivot
    // (the centre without a rectangle) and scale = pixelsPerUnit().
    TextSettings GetGenerationSettings(glm::vec2 extents) const;

    // The generator the mesh was last built with; its vertices, lines and characters are those of the
    // last build.
    TextGenerator& cachedTextGenerator() { return generator_; }
    // The generator that measures for layout (kept apart so that measuring leaves the mesh's results).
    TextGenerator& cachedTextGeneratorForLayout() { return layoutGenerator_; }

    // Layout sizes, local units: preferred width unwrapped, preferred height wrapped at the
    // rectangle's width (as it is when asked: a layout rebuild asks after it set the widths); no
    // minimum or flexible size. Measured when asked, with the layout generator.
    float minWidth() const override { return 0.0f; }
    float minHeight() const override { return 0.0f; }
    float preferredWidth() const override;
    float preferredHeight() const override;
    float flexibleWidth() const override { return -1.0f; }
    float flexibleHeight() const override { return -1.0f; }

    std::shared_ptr<Texture> mainTexture() const override;

protected:
    void OnPopulateMesh(MeshBuilder& builder) override;
    void UpdateGeometry() override;
    // The text's own mesh fill (what OnPopulateMesh does), for subclasses that add to it or lay out a
    // text of their own with the same settings.
    void PopulateText(MeshBuilder& builder, std::u16string_view text);

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void Listen();
    void StopListening();
    void Changed();

    std::u16string text_;
    std::shared_ptr<Font> font_;
    int fontSize_ = 14;
    FontStyle fontStyle_ = FontStyle::Normal;
    TextAlignment alignment_ = TextAlignment::UpperLeft;
    bool alignByGeometry_ = false;
    bool richText_ = true;
    float lineSpacing_ = 1.0f;
    HorizontalOverflow horizontalOverflow_ = HorizontalOverflow::Wrap;
    VerticalOverflow verticalOverflow_ = VerticalOverflow::Truncate;
    mutable TextGenerator generator_;
    mutable TextGenerator layoutGenerator_;
    // The font whose notice we listen to, and the connection.
    std::shared_ptr<Font> listened_;
    ConnectionId connection_ = 0;
};

}  // namespace engine
