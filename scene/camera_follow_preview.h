#pragma once
// Preview drivers that authors place in test scenes: each feeds the rig on its object from a few
// settings every frame while its focus (and, for the curved one, pivot) object is set; and
// ArtBatleSceneCamera, which poses a camera directly from artist settings in the late phase.
// They act only on what they are given; scripts do not reach them. Main thread only.

#include <glm/vec3.hpp>

#include "engine/render/camera.h"
#include "engine/scene_object.h"
#include "scene/camera_follow.h"

namespace Framework {

class CameraMmoFollowForEditor : public engine::Behaviour {
    SELVANE_OBJECT(CameraMmoFollowForEditor, engine::Behaviour, "Framework.CameraMmoFollowForEditor")

public:
    float yawAngle = 0.0f;
    float pitchAngle = 60.0f;
    float dist = 10.0f;
    float fov = 0.0f;  // 0: the camera's
    engine::Ref<engine::Transform> focusTransform;
    float focusYOffset = 0.0f;

protected:
    void Awake() override;
    void Update() override;

private:
    glm::vec3 _tempPos{0.0f};
    engine::Ref<CameraMmoFollow> _curveFollow;
};

class CameraOrthFollowForEditor : public engine::Behaviour {
    SELVANE_OBJECT(CameraOrthFollowForEditor, engine::Behaviour, "Framework.CameraOrthFollowForEditor")

public:
    float yawAngle = 0.0f;
    float pitchAngle = 60.0f;
    float dist = 10.0f;
    float mainCameraFov = 0.0f;  // 0: the camera's
    float unitCameraSize = 3.5f;
    engine::Ref<engine::Transform> focusTransform;
    float focusYOffset = 0.0f;

    engine::Camera* unitCamera() const { return _unitCamera.get(); }

protected:
    void Awake() override;
    void Update() override;

private:
    glm::vec3 _tempPos{0.0f};
    engine::Ref<engine::Camera> _unitCamera;
    engine::Ref<CameraMmoFollow> _curveFollow;
};

class CameraCurveFollowForEditor : public engine::Behaviour {
    SELVANE_OBJECT(CameraCurveFollowForEditor, engine::Behaviour, "Framework.CameraCurveFollowForEditor")

public:
    float yawAngle = 0.0f;
    float pitchAngle = 60.0f;
    float dist = 10.0f;
    float fov = 0.0f;  // 0: the camera's
    engine::Ref<engine::Transform> focusTransform;
    float focusYOffset = 0.0f;
    engine::Ref<engine::Transform> pivotTransform;

protected:
    void Awake() override;
    void Update() override;

private:
    engine::Ref<CameraCurveFollow> _curveFollow;
    glm::vec3 _pivotPos{0.0f};
    glm::vec3 _tempPos{0.0f};
    glm::vec3 _tempVec{0.0f};
};

}  // namespace Framework

// Poses a battle scene's camera from a few artist settings.
class ArtBatleSceneCamera : public engine::Behaviour {
    SELVANE_OBJECT(ArtBatleSceneCamera, engine::Behaviour, "ArtBatleSceneCamera")

public:
    float fov = 35.0f;
    float cameraDist = 19.5f;
    float pitch = 63.0f;
    float yaw = 0.0f;
    float focusYOffset = 2.4f;
    float orthSize = 6.4f;
    engine::Ref<engine::Transform> focusPlayer;
    engine::Ref<engine::Camera> mainCamera;
    engine::Ref<engine::Camera> unitCamera;

    // Poses the camera now (also what an edit of the settings does).
    void Pose();

protected:
    void Awake() override;
    void LatePhase() override { Pose(); }
};
