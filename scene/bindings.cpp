// Script exports of the scene world's services.
#include "scene/scene_resolution.h"
#include "script/class.h"

namespace {

using Framework::SceneResolution;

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
}

script::BindRegistration sceneBindings("scene", &BindScene);

}  // namespace
