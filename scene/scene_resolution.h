#pragma once
// The scene render scale. Created once on the start-up object: it registers itself as the
// singleton, collects the cameras under the object named "MainCamera", deactivates the object named
// "ClearCamera" and records the screen size. `percent` (0 < p <= 1) starts at 1.

#include <vector>

#include "engine/scene_object.h"
#include "engine/render/camera.h"

namespace Framework {

class SceneResolution : public engine::Behaviour {
    SELVANE_OBJECT(SceneResolution, engine::Behaviour, "Framework.SceneResolution")

public:
    // The object's SceneResolution, added when missing.
    static SceneResolution* Get(engine::SceneObject* object);
    // The singleton, or null when none exists.
    static SceneResolution* Instance() { return instance_.get(); }

    float percent = 1.0f;

    // The screen width and height recorded at creation.
    void GetOriginalResolution(float& width, float& height) const {
        width = originalWidth_;
        height = originalHeight_;
    }
    const std::vector<engine::Ref<engine::Camera>>& sceneCameras() const { return cameras_; }

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    static inline engine::Ref<SceneResolution> instance_;
    std::vector<engine::Ref<engine::Camera>> cameras_;
    float originalWidth_ = 0.0f;
    float originalHeight_ = 0.0f;
};

}  // namespace Framework
