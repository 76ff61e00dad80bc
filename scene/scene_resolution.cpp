#include "scene/scene_resolution.h"

#include "core/scene_object_util.h"
#include "engine/application.h"

namespace Framework {

SELVANE_REGISTER(SceneResolution);

SceneResolution* SceneResolution::Get(engine::SceneObject* object) {
    return SceneObjectUtil::AddComponentOnce<SceneResolution>(object);
}

void SceneResolution::Awake() {
    instance_ = engine::Ref<SceneResolution>(this);
    if (engine::SceneObject* main = engine::SceneObject::Find("MainCamera")) {
        for (engine::Camera* c : main->GetComponents<engine::Camera>()) cameras_.emplace_back(c);
        for (int i = 0; i < main->transform()->childCount(); ++i) {
            engine::SceneObject* child = main->transform()->GetChild(i)->sceneObject();
            if (!child) continue;
            for (engine::Camera* c : child->GetComponents<engine::Camera>()) cameras_.emplace_back(c);
        }
    }
    if (engine::SceneObject* clear = engine::SceneObject::Find("ClearCamera")) clear->SetActive(false);
    originalWidth_ = static_cast<float>(engine::Screen::width());
    originalHeight_ = static_cast<float>(engine::Screen::height());
}

void SceneResolution::OnDestroy() {
    if (instance_.get() == this) instance_ = nullptr;
}

}  // namespace Framework
