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
#include "script/shared_asset.h"
#include "script/value_types.h"

namespace script {

namespace {

// Passes each script constant as a name paired with a value. The quoted names are what scripts
// write, so renaming one breaks scripts even though the C++ still compiles.
void BindEnums(LuaState& state) {
    using engine::FillMethod;
    using engine::ImageType;
    // The values come from the engine's enumerators, not from literals, so a renumbering in the
    // engine reaches scripts with the next build.
    state.ExportEnum<ImageType>("Engine.ImageType", {{"Simple", ImageType::Simple},
                                                     {"Sliced", ImageType::Sliced},
                                                     {"Tiled", ImageType::Tiled},
                                                     {"Filled", ImageType::Filled}});
    // The method picked here decides which origin table below applies: a script that sets Radial90
    // takes its fillOrigin from Engine.Origin90, one that sets Vertical from
    // Engine.OriginVertical.
    state.ExportEnum<FillMethod>("Engine.FillMethod", {{"Horizontal", FillMethod::Horizontal},
                                                       {"Vertical", FillMethod::Vertical},
                                                       {"Radial90", FillMethod::Radial90},
                                                       {"Radial180", FillMethod::Radial180},
                                                       {"Radial360", FillMethod::Radial360}});
    // The fill origins, one table per method (the value of Image.fillOrigin).
    state.ExportEnum<int>("Engine.OriginHorizontal", {{"Left", 0}, {"Right", 1}});
    // The origins are bare integers with no C++ enumerator behind them, so the compiler cannot
    // notice a wrong number. Keep them in step by hand with the values Image.fillOrigin takes.
    state.ExportEnum<int>("Engine.OriginVertical", {{"Bottom", 0}, {"Top", 1}});
    // Corners are numbered clockwise from the bottom left: 0 bottom left, 1 top left, 2 top right,
    // 3 bottom right.
    state.ExportEnum<int>("Engine.Origin90", {{"BottomLeft", 0}, {"TopLeft", 1}, {"TopRight", 2}, {"BottomRight", 3}});
    // Edges are numbered clockwise from the bottom here, which puts Left at 1 and Right at 3.
    state.ExportEnum<int>("Engine.Origin180", {{"Bottom", 0}, {"Left", 1}, {"Top", 2}, {"Right", 3}});
    // This table runs the other way round, counterclockwise from the bottom. Value 1 is Right here
    // but Left in Origin180, so a number carried over from one table to the other names the
    // opposite side.
    state.ExportEnum<int>("Engine.Origin360", {{"Bottom", 0}, {"Right", 1}, {"Top", 2}, {"Left", 3}});

    using engine::FontStyle;
    using engine::TextAlignment;
    // The combination has a constant of its own, so a script picks one of the four and needs no
    // arithmetic on Bold and Italic.
    state.ExportEnum<FontStyle>("Engine.FontStyle", {{"Normal", FontStyle::Normal},
                                                     {"Bold", FontStyle::Bold},
                                                     {"Italic", FontStyle::Italic},
                                                     {"BoldItalic", FontStyle::BoldItalic}});
    // One value fixes both axes: the first word of the name is the row, the second the column.
    // LowerRight, for instance, sets the bottom row and the right column together.
    state.ExportEnum<TextAlignment>("Engine.TextAlignment", {{"UpperLeft", TextAlignment::UpperLeft},
                                                             {"UpperCenter", TextAlignment::UpperCenter},
                                                             {"UpperRight", TextAlignment::UpperRight},
                                                             {"MiddleLeft", TextAlignment::MiddleLeft},
                                                             {"MiddleCenter", TextAlignment::MiddleCenter},
                                                             {"MiddleRight", TextAlignment::MiddleRight},
                                                             {"LowerLeft", TextAlignment::LowerLeft},
                                                             {"LowerCenter", TextAlignment::LowerCenter},
                                                             {"LowerRight", TextAlignment::LowerRight}});
    // Both overflow enums have a constant called Overflow, so they need separate tables; the typed
    // export also ties each table to its own C++ enum.
    state.ExportEnum<engine::HorizontalOverflow>(
        "Engine.HorizontalOverflow",
        {{"Wrap", engine::HorizontalOverflow::Wrap}, {"Overflow", engine::HorizontalOverflow::Overflow}});
    state.ExportEnum<engine::VerticalOverflow>(
        "Engine.VerticalOverflow",
        {{"Truncate", engine::VerticalOverflow::Truncate}, {"Overflow", engine::VerticalOverflow::Overflow}});
}

// The assets the graphics take and give: declared here with the members the graphics' users read, so
// that they can cross at all (other bindings may declare more members of them).
void BindAssets(LuaState& state) {
    // Width and height get no setter, so they are listed as not writable. Base works whether or
    // not Asset has been declared yet: the link is made by type, and Asset's own commit later
    // folds its members into this class.
    Class<engine::Texture>(state, "Engine.Texture")
        .Base<engine::Asset>()
        .Property("width", &engine::Texture::width)
        .Property("height", &engine::Texture::height);
    // The texture getter unwraps the engine's smart pointer with get(), so an empty one crosses as
    // a null pointer. The members here have getters only, which leaves a sprite's geometry
    // read-only for scripts.
    Class<engine::Sprite>(state, "Engine.Sprite")
        .Base<engine::Asset>()
        .Property("texture", [](engine::Sprite& s) -> engine::Texture* { return s.texture().get(); })
        .Property("rect", [](engine::Sprite& s) { return s.rect(); })
        .Property("textureRect", [](engine::Sprite& s) { return s.textureRect(); })
        .Property("border", &engine::Sprite::border)
        .Property("pivot", &engine::Sprite::pivot)
        .Property("pixelsPerUnit", &engine::Sprite::pixelsPerUnit);
    // Default is a static function, not a static property, so scripts call it with parentheses:
    // Engine.Font.Default(). The font's instance members are whatever Asset supplies, plus those
    // other declarations add.
    Class<engine::Font>(state, "Engine.Font")
        .Base<engine::Asset>()
        // The engine's default font (nil, with an error line, when it is not installed).
        .Static("Default", [] { return engine::Font::Default().get(); });
}

// Neither class names a base. Their commits look through the ancestors of the registered engine
// type and take the nearest exported one, and they look again when a nearer one is exported later.
void BindImages(LuaState& state) {
    using engine::Image;
    using engine::RawImage;
    using engine::Sprite;
    // Asset setters receive a raw pointer and go through SharedAsset to get what the engine's
    // setter accepts, along with the name of the property being assigned. Properties given one
    // callable, such as activeSprite, hasBorder and the minimum and preferred sizes, stay
    // read-only. The temporary Class object lives until the semicolon, and only its destructor
    // writes these members into the state.
    Class<Image>(state, "Engine.Image")
        // nil, or a sprite destroyed since, reads as nil.
        .Property("sprite", [](Image& i) { return i.sprite().get(); },
                  [](Image& i, Sprite* s) { i.SetSprite(script::SharedAsset(s, "Image.sprite")); })
        .Property("overrideSprite", [](Image& i) { return i.overrideSprite().get(); },
                  [](Image& i, Sprite* s) { i.SetOverrideSprite(script::SharedAsset(s, "Image.overrideSprite")); })
        .Property("activeSprite", [](Image& i) { return i.activeSprite().get(); })
        .Property("type", &Image::type, &Image::SetType)
        .Property("preserveAspect", &Image::preserveAspect, &Image::SetPreserveAspect)
        .Property("fillCenter", &Image::fillCenter, &Image::SetFillCenter)
        .Property("fillMethod", &Image::fillMethod, &Image::SetFillMethod)
        .Property("fillOrigin", &Image::fillOrigin, &Image::SetFillOrigin)
        .Property("fillAmount", &Image::fillAmount, &Image::SetFillAmount)
        .Property("fillClockwise", &Image::fillClockwise, &Image::SetFillClockwise)
        .Property("pixelsPerUnit", &Image::pixelsPerUnit)
        .Property("hasBorder", &Image::hasBorder)
        .Property("mainTexture", [](Image& i) { return i.mainTexture().get(); })
        .Property("minWidth", &Image::minWidth)
        .Property("minHeight", &Image::minHeight)
        .Property("preferredWidth", &Image::preferredWidth)
        .Property("preferredHeight", &Image::preferredHeight)
        .Method("SetNativeSize", &Image::SetNativeSize);

    // Texture is the member to assign; mainTexture has a getter only. The setter takes the same
    // SharedAsset route as the sprites of Image.
    Class<RawImage>(state, "Engine.RawImage")
        .Property("texture", [](RawImage& r) { return r.texture().get(); },
                  [](RawImage& r, engine::Texture* t) { r.SetTexture(script::SharedAsset(t, "RawImage.texture")); })
        .Property("uvRect", &RawImage::uvRect, &RawImage::SetUvRect)
        .Property("mainTexture", [](RawImage& r) { return r.mainTexture().get(); })
        .Method("SetNativeSize", &RawImage::SetNativeSize);
}

// The text setter takes a string_view so that no std::string is built for the argument. The view
// points into Lua's memory and may be used only during the call, so text to be kept has to be
// copied.
void BindText(LuaState& state) {
    using engine::UiText;
    // Scripts see the name Engine.Text, while the class is identified by its C++ type UiText. A
    // second declaration for UiText would add to this same class and keep the name given first.
    Class<UiText>(state, "Engine.Text")
        .Property("text", &UiText::textUtf8, [](UiText& t, std::string_view s) { t.SetTextUtf8(s); })
        // nil draws nothing; a new text has the engine's default font.
        .Property("font", [](UiText& t) { return t.font().get(); },
                  [](UiText& t, engine::Font* f) { t.SetFont(script::SharedAsset(f, "Text.font")); })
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
        .Property("mainTexture", [](UiText& t) { return t.mainTexture().get(); });
}

}  // namespace

// The one function here visible to other sources. It works on the state it is given and keeps
// nothing between calls, so each state that needs these classes must be passed in.
void BindUiGraphics(LuaState& state) {
    BindEnums(state);
    // Bound getters and setters look up asset classes when a script uses them, not while binding.
    // What matters is that the assets are declared before such a script runs, not that they
    // precede the images.
    BindAssets(state);
    BindImages(state);
    BindText(state);
}

}  // namespace script
