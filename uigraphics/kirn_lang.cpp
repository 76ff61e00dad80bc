/*
 * Connects pictures and texts to GameLangSetter, which receives the widget or text component and
 * applies the language. An image registers itself once in Start; a text looks up its component in
 * Awake and can be refreshed later. Without a GameLangSetter instance both do nothing.
 */
#include "uigraphics/kirn_lang.h"

#include "core/game_lang_setter.h"
#include "engine/asset_prefab.h"

namespace Framework {

// Tries the cached reference, then an existing component, and adds one last, so repeated calls do
// not pile up components. Returns null without a scene object.
ImageBigBG* KIRNLangImage::ImageBigBig() {
    if (ImageBigBG* cached = imageBigBig_.get()) return cached;
    engine::SceneObject* object = sceneObject();
    if (!object) return nullptr;
    ImageBigBG* image = object->GetComponent<ImageBigBG>();
    if (!image) image = object->AddComponent<ImageBigBG>();
    imageBigBig_ = engine::Ref<ImageBigBG>(image);
    return image;
}

void KIRNLangImage::Start() {
    if (GameLangSetter* setter = GameLangSetter::Instance()) setter->SetLangImage(this);
}

void KIRNLangText::Awake() {
    // The UI text of this object, whatever its concrete type.
    if (engine::SceneObject* object = sceneObject()) text_ = engine::Ref<engine::Component>(object->GetComponent("Text"));
    Refresh();
}

// Depends on Awake having filled text_; before that, or without a text component, it returns
// early.
void KIRNLangText::Refresh() {
    engine::Component* text = text_.get();
    if (!text) return;
    if (GameLangSetter* setter = GameLangSetter::Instance()) setter->SetLangText(text, langKey);
}

namespace {
// The constant exists for its initialiser, which registers both fields by name once at start-up.
const bool fieldsRegistered = [] {
    engine::ComponentFields::Register(&KIRNLangImage::Path, "Path");
    engine::ComponentFields::Register(&KIRNLangText::langKey, "langKey");
    return true;
}();
}  // namespace

}  // namespace Framework

SELVANE_REGISTER(Framework::ImageBigBG);
SELVANE_REGISTER(Framework::KIRNLangImage);
SELVANE_REGISTER(Framework::KIRNLangText);

