// Script exports of the scene world's services.
#include "scene/camera_shake.h"
#include "scene/scene_resolution.h"
#include "script/class.h"
#include "script/value_types.h"

namespace {

using Framework::CameraShake;
using Framework::SceneResolution;
using Framework::ShakeMode;

// The shake generator: a plain object the scripts create (CameraShake.New()) and step themselves.
void BindCameraShake(script::LuaState& state) {
    state.ExportEnum<ShakeMode>("Framework.ShakeMode", {{"Sphere", ShakeMode::Sphere},
                                                        {"Horizonal", ShakeMode::Horizonal},
                                                        {"Vertical", ShakeMode::Vertical},
                                                        {"Screen", ShakeMode::Screen},
                                                        {"HorizonalSin", ShakeMode::HorizonalSin},
                                                        {"VerticalSin", ShakeMode::VerticalSin}});

    script::Class<CameraShake>(state, "Framework.CameraShake")
        .Constructor<>()
        .Method("SetCameraTransform", &CameraShake::SetCameraTransform)
        .Method("Shake", &CameraShake::Shake, script::Defaults(ShakeMode::Sphere, 0.1f, 0.1f))
        .Method("StepOffset", &CameraShake::StepOffset)
        .Property("offset", [](CameraShake& s) { return s.offset(); })
        .Method("isShaking", &CameraShake::isShaking)
        .Method("Clear", &CameraShake::Clear);
}

void BindScene(script::LuaState& state) {
    script::Class<engine::Camera>(state, "Engine.Camera")
        .Base<engine::Behaviour>()
        .Method("GetRect", [](engine::Camera& c, float& x, float& y, float& w, float& h) {
            x = c.rect().x;
            y = c.rect().y;
            w = c.rect().width;
            h = c.rect().height;
        })
        .Method("SetRect", [](engine::Camera& c, float x, float y, float w, float h) { c.SetRect({x, y, w, h}); });

    script::Class<SceneResolution>(state, "Framework.SceneResolution")
        .Base<engine::Behaviour>()
        .Static("Get", [](engine::SceneObject* o) { return SceneResolution::Get(o); })
        .StaticProperty("Instance", [] { return SceneResolution::Instance(); })
        .Field("percent", &SceneResolution::percent)
        .Method("GetOriginalResolution", [](SceneResolution& s, float& w, float& h) { s.GetOriginalResolution(w, h); });

    BindCameraShake(state);
}

script::BindRegistration sceneBindings("scene", &BindScene);

}  // namespace
