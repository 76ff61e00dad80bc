/*
 * Routes picture and text widgets to two script callbacks, each stored with an optional handler
 * table. The component lives on the "SelvaneStarter" scene object; Instance finds or adds it and
 * caches the reference for later calls.
 */
#include "core/game_lang_setter.h"

#include <utility>

namespace Framework {

GameLangSetter* GameLangSetter::Instance() {
    if (GameLangSetter* known = instance.get()) return known;
    engine::SceneObject* starter = engine::SceneObject::Find("SelvaneStarter");
    if (!starter) return nullptr;
    GameLangSetter* setter = starter->GetComponent<GameLangSetter>();
    if (!setter) setter = starter->AddComponent<GameLangSetter>();
    instance = engine::Ref<GameLangSetter>(setter);
    return setter;
}

// Neither adds a component nor caches the one it finds, so it suits callers that must not create
// the setter, such as clean-up.
GameLangSetter* GameLangSetter::Existing() {
    if (GameLangSetter* known = instance.get()) return known;
    engine::SceneObject* starter = engine::SceneObject::Find("SelvaneStarter");
    return starter ? starter->GetComponent<GameLangSetter>() : nullptr;
}

void GameLangSetter::ClearCallBacks() {
    langImageCallBack.Reset();
    langImageHandler.Reset();
    langTextCallBack.Reset();
    langTextHandler.Reset();
}

// Script references must not outlive the object that holds them.
void GameLangSetter::OnDestroy() { ClearCallBacks(); }

void GameLangSetter::SetLangImageCallBack(script::LuaFunction callBack, script::LuaTable handler) {
    langImageCallBack = std::move(callBack);
    langImageHandler = std::move(handler);
}

// The table from an earlier two-argument call stays and is still passed first; ClearCallBacks
// drops it.
void GameLangSetter::SetLangImageCallBack(script::LuaFunction callBack) { langImageCallBack = std::move(callBack); }

void GameLangSetter::SetLangTextCallBack(script::LuaFunction callBack, script::LuaTable handler) {
    langTextCallBack = std::move(callBack);
    langTextHandler = std::move(handler);
}

void GameLangSetter::SetLangTextCallBack(script::LuaFunction callBack) { langTextCallBack = std::move(callBack); }

void GameLangSetter::SetLangImage(LangImageSource* langImage) {
    // Both tests come first because the arguments below are read through langImage.
    if (!langImageCallBack || !langImage) return;
    script::LuaCallback(langImageCallBack, langImageHandler).Call(langImage->LangImageTarget(), langImage->LangImagePath());
}

// Unlike SetLangImage, a null text is not filtered out and reaches the script call.
void GameLangSetter::SetLangText(engine::Component* text, const std::string& key) {
    if (!langTextCallBack) return;
    script::LuaCallback(langTextCallBack, langTextHandler).Call(text, key);
}

}  // namespace Framework

SELVANE_REGISTER(Framework::GameLangSetter);
