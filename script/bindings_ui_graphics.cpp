// Script exports of the UI graphics: Engine.Image, Engine.RawImage and Engine.Text, with their
// constants. Each inherits the graphic base's members (colour, material, raycastTarget, the dirty
// marks). Texts cross as UTF-8; ill-formed bytes become U+FFFD.
//
//   local img = node:AddComponent("Engine.Image")
//   img.sprite = sprite
//   img.type = Engine.ImageType.Filled
//   img.fillMethod = Engine.FillMethod.Radial360
//   img.fillAmount = 0.25
//   local label = node:GetComponent("Engine.Text")
//   label.text = "<color=#FFD700>金币</color> 120"
//   label.alignment = Engine.TextAlignment.MiddleCenter
#include <memory>
#include <string>

#include "engine/asset.h"
#include "engine/text/font.h"
#include "engine/ui/image.h"
#include "engine/ui/raw_image.h"
#include "engine/ui/ui_text.h"
#include "script/class.h"
#include "script/value_types.h"

namespace script {

namespace {

void BindEnums(LuaState& state) {
    using engine::FillMethod;
    using engine::ImageType;
    state.ExportEnum<ImageType>("Engine.ImageType", {{"Simple", ImageType::Simple},
                                                     {"Sliced", ImageType::Sliced},
                                                     {"Tiled", ImageType::Tiled},
                                                     {"Filled", ImageType::Filled}});
    state.ExportEnum<FillMethod>("Engine.FillMethod", {{"Horizontal", FillMethod::Horizontal},
                                                       {"Vertical", FillMethod::Vertical},
                                                       {"Radial90", FillMethod::Radial90},
                                                       {"Radial180", FillMethod::Radial180},
                                                       {"Radial360", FillMethod::Radial360}});
    // The fill origins, one table per method (the value of Image.fillOrigin).
    state.ExportEnum<int>("Engine.OriginHorizontal", {{"Left", 0}, {"Right", 1}});
    state.ExportEnum<int>("Engine.OriginVertical", {{"Bottom", 0}, {"Top", 1}});
    state.ExportEnum<int>("Engine.Origin90", {{"BottomLeft", 0}, {"TopLeft", 1}, {"TopRight", 2}, {"BottomRight", 3}});
    state.ExportEnum<int>("Engine.Origin180", {{"Bottom", 0}, {"Left", 1}, {"Top", 2}, {"Right", 3}});
    state.ExportEnum<int>("Engine.Origin360", {{"Bottom", 0}, {"Right", 1}, {"Top", 2}, {"Left", 3}});

    using engine::FontStyle;
    using engine::TextAlignment;
    state.ExportEnum<FontStyle>("Engine.FontStyle", {{"Normal", FontStyle::Normal},
                                                     {"Bold", FontStyle::Bold},
                                                     {"Italic", FontStyle::Italic},
                                                     {"BoldItalic", FontStyle::BoldItalic}});
    state.ExportEnum<TextAlignment>("Engine.TextAlignment", {{"UpperLeft", TextAlignment::UpperLeft},
                                                             {"UpperCenter", TextAlignment::UpperCenter},
                                                             {"UpperRight", TextAlignment::UpperRight},
                                                             {"MiddleLeft", TextAlignment::MiddleLeft},
                                                             {"MiddleCenter", TextAlignment::MiddleCenter},
                                                             {"MiddleRight", TextAlignment::MiddleRight},
                                                             {"LowerLeft", TextAlignment::LowerLeft},
                                                             {"LowerCenter", TextAlignment::LowerCenter},
                                                             {"LowerRight", TextAlignment::LowerRight}});
    state.ExportEnum<engine::HorizontalOverflow>(
        "Engine.HorizontalOverflow",
        {{"Wrap", engine::HorizontalOverflow::Wrap}, {"Overflow", engine::HorizontalOverflow::Overflow}});
    state.ExportEnum<engine::VerticalOverflow>(
        "Engine.VerticalOverflow",
        {{"Truncate", engine::VerticalOverflow::Truncate}, {"Overflow", engine::VerticalOverflow::Overflow}});
}

void BindImages(LuaState& state) {
    using engine::Image;
    using engine::RawImage;
    using engine::Sprite;
    using SpritePtr = std::shared_ptr<Sprite>;
    Class<Image>(state, "Engine.Image")
        // nil, or a sprite destroyed since, reads as nil.
        .Property("sprite", &Image::sprite, [](Image& i, SpritePtr s) { i.SetSprite(std::move(s)); })
        .Property("overrideSprite", &Image::overrideSprite,
                  [](Image& i, SpritePtr s) { i.SetOverrideSprite(std::move(s)); })
        .Property("activeSprite", &Image::activeSprite)
        .Property("type", &Image::type, &Image::SetType)
        .Property("preserveAspect", &Image::preserveAspect, &Image::SetPreserveAspect)
        .Property("fillCenter", &Image::fillCenter, &Image::SetFillCenter)
        .Property("fillMethod", &Image::fillMethod, &Image::SetFillMethod)
        .Property("fillOrigin", &Image::fillOrigin, &Image::SetFillOrigin)
        .Property("fillAmount", &Image::fillAmount, &Image::SetFillAmount)
        .Property("fillClockwise", &Image::fillClockwise, &Image::SetFillClockwise)
        .Property("pixelsPerUnit", &Image::pixelsPerUnit)
        .Property("hasBorder", &Image::hasBorder)
        .Property("mainTexture", [](Image& i) { return i.mainTexture(); })
        .Property("minWidth", &Image::minWidth)
        .Property("minHeight", &Image::minHeight)
        .Property("preferredWidth", &Image::preferredWidth)
        .Property("preferredHeight", &Image::preferredHeight)
        .Method("SetNativeSize", &Image::SetNativeSize);

    using TexturePtr = std::shared_ptr<engine::Texture>;
    Class<RawImage>(state, "Engine.RawImage")
        .Property("texture", &RawImage::texture, [](RawImage& r, TexturePtr t) { r.SetTexture(std::move(t)); })
        .Property("uvRect", &RawImage::uvRect, &RawImage::SetUvRect)
        .Property("mainTexture", [](RawImage& r) { return r.mainTexture(); })
        .Method("SetNativeSize", &RawImage::SetNativeSize);
}

void BindText(LuaState& state) {
    using engine::UiText;
    Class<UiText>(state, "Engine.Text")
        .Property("text", &UiText::textUtf8, [](UiText& t, std::string_view s) { t.SetTextUtf8(s); })
        // nil draws nothing; a new text has the engine's default font.
        .Property("font", &UiText::font, [](UiText& t, std::shared_ptr<engine::Font> f) { t.SetFont(std::move(f)); })
        .Property("fontSize", &UiText::fontSize, &UiText::SetFontSize)
        .Property("fontStyle", &UiText::fontStyle, &UiText::SetFontStyle)
        .Property("alignment", &UiText::alignment, &UiText::SetAlignment)
        .Property("alignByGeometry", &UiText::alignByGeometry, &UiText::SetAlignByGeometry)
        .Property("supportRichText", &UiText::supportRichText, &UiText::SetSupportRichText)
        .Property("lineSpacing", &UiText::lineSpacing, &UiText::SetLineSpacing)
        .Property("horizontalOverflow", &UiText::horizontalOverflow, &UiText::SetHorizontalOverflow)
        .Property("verticalOverflow", &UiText::verticalOverflow, &UiText::SetVerticalOverflow)
        .Property("pixelsPerUnit", &UiText::pixelsPerUnit)
        .Property("preferredWidth", &UiText::preferredWidth)
        .Property("preferredHeight", &UiText::preferredHeight)
        .Property("mainTexture", [](UiText& t) { return t.mainTexture(); });
}

}  // namespace

void BindUiGraphics(LuaState& state) {
    BindEnums(state);
    BindImages(state);
    BindText(state);
}

}  // namespace script
