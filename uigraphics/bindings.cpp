// Script exports of the language widgets.

#include <string>

#include "script/class.h"
#include "uigraphics/kirn_lang.h"

namespace {

using Framework::ImageBigBG;
using Framework::KIRNLangImage;
using Framework::KIRNLangText;

void BindUiGraphics(script::LuaState& state) {
    script::Class<ImageBigBG>(state, "Framework.ImageBigBG").Base<engine::Behaviour>();
    // ImageBigBig has a getter only, and reading it is not passive: it adds the ImageBigBG
    // component when the object has none.
    script::Class<KIRNLangImage>(state, "Framework.KIRNLangImage")
        .Base<engine::Behaviour>()
        .Field("Path", &KIRNLangImage::Path)
        .Property("ImageBigBig", [](KIRNLangImage& image) { return image.ImageBigBig(); });
    // Writing langKey only stores the key; a script must call Refresh afterwards for the text to
    // follow.
    script::Class<KIRNLangText>(state, "Framework.KIRNLangText")
        .Base<engine::Behaviour>()
        .Field("langKey", &KIRNLangText::langKey)
        .Method("Refresh", &KIRNLangText::Refresh);
}

// Hands BindUiGraphics over during static initialisation, under the name "uigraphics".
script::BindRegistration uiGraphicsBindings("uigraphics", &BindUiGraphics);

}  // namespace

