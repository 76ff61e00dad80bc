#pragma once
// Colour and transparency of a scene object's sprite renderer, set at once or tweened.
//
//   Framework::SpriteUtil::SetAlpha(go, 0.5f);
//   Framework::SpriteUtil::DOFade(go, 0.0f, 0.3f);

#include <string>

#include "engine/color.h"
#include "engine/scene_object.h"

namespace Framework {

// Colour and transparency of a scene object's sprite renderer. Each does nothing when the object has
// no sprite renderer and never adds one. Setting stops the renderer's running tweens without
// completing them; the two tweens leave earlier ones running.
class SpriteUtil {
public:
    // colorStr is read by ColorUtil::ParseColor (core/color_util.h).
    static void SetSpriteColor(engine::SceneObject* go, const std::string& colorStr);
    static void SetSpriteColor(engine::SceneObject* go, const engine::Color& color);
    static void SetAlpha(engine::SceneObject* go, float alpha);
    static void DOFade(engine::SceneObject* go, float to, float duration);
    static void DOColor(engine::SceneObject* go, const std::string& colorStr, float duration);
    static void DOColor(engine::SceneObject* go, const engine::Color& color, float duration);
};

}  // namespace Framework
