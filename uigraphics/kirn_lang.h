#pragma once
// The language-dependent widgets, as far as the language hooks need them: each hands its work to
// GameLangSetter, whose script callbacks decide what it shows. ImageBigBG is the large picture they
// fill.

#include <string>

#include "core/game_lang_setter.h"
#include "engine/scene_object.h"

namespace Framework {

// Shows a large picture loaded by path; the scripts fill it.
class ImageBigBG : public engine::Behaviour {
    SELVANE_OBJECT(ImageBigBG, engine::Behaviour, "Framework.ImageBigBG")
};

// A language-dependent picture: when it starts it asks GameLangSetter for its picture.
class KIRNLangImage : public engine::Behaviour, public LangImageSource {
    SELVANE_OBJECT(KIRNLangImage, engine::Behaviour, "Framework.KIRNLangImage")

public:
    // The picture path set on the template; empty by default.
    std::string Path;

    // The ImageBigBG of this object, added once when missing.
    ImageBigBG* ImageBigBig();

    engine::Component* LangImageTarget() override { return ImageBigBig(); }
    const std::string& LangImagePath() const override { return Path; }

protected:
    void Start() override;

private:
    engine::Ref<ImageBigBG> imageBigBig_;
};

// A language-dependent text: when it wakes, and on Refresh, it hands its object's text component and
// its language key to GameLangSetter. Nothing happens when the object has no text component.
class KIRNLangText : public engine::Behaviour {
    SELVANE_OBJECT(KIRNLangText, engine::Behaviour, "Framework.KIRNLangText")

public:
    std::string langKey;

    void Refresh();

protected:
    void Awake() override;

private:
    engine::Ref<engine::Component> text_;
};

}  // namespace Framework
