#pragma once
// Camera rigs: a component on the camera's object that moves the camera toward a target pose described
// as yaw, pitch, distance and focus point, with critically damped smoothing, plus the shake offset of its
// own shaker. The rig's camera and every camera below it (inactive ones included) share its field of
// view and orthographic size.
//
//   auto* rig = Framework::CameraMmoFollow::Get(cameraObject);
//   rig->toArg()->yawAngle = 0;  rig->toArg()->pitchAngle = 60;  rig->toArg()->dist = 10;
//   rig->toArg()->fov = 45;      rig->toArg()->SetFocusPos(0, 0, 0);
//   rig->ApplyDirectly();                  // snap once
//   rig->SetAutoFocusTransfrom(player);    // then follow, smoothed, in the late phase of every frame
//
// The late phase works only when the target record differs from the current one by 0.01 or more in
// some value, or while a shake runs: once smoothing brings every value within 0.01 the camera stays
// where it is. Angles take the short way and are never wrapped back (from 10 toward 350 the current
// yaw converges to -10). When a shake ends, its last offset stays in the pose until the next change.
// Main thread only; nothing is allocated per frame.

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <memory>
#include <vector>

#include "engine/render/camera.h"
#include "engine/scene_object.h"
#include "scene/camera_shake.h"

namespace Framework {

// Where the camera should be. Every value starts at 0.
struct CameraFollowArg {
    float yawAngle = 0.0f;    // degrees, about y
    float pitchAngle = 0.0f;  // degrees; 0 looks straight down, 90 horizontally
    float dist = 0.0f;        // from the focus
    glm::vec3 focusPos{0.0f};
    float fov = 0.0f;          // vertical field of view, degrees
    float orthSize = 0.0f;     // orthographic half-height
    float focusOffset = 0.0f;  // height above the focus the orbit rig looks at

    void SetFocusPos(float x, float y, float z) { focusPos = glm::vec3(x, y, z); }
    void Copy(const CameraFollowArg& other) { *this = other; }
    // Every value within the shared tolerance (|a - b| < 0.01), the focus per component.
    bool IsEqual(const CameraFollowArg& other) const;
};

// The smoothing state: one velocity per value, kept across frames.
class CameraFollowTransition {
public:
    float _smoothLag = 0.6f;     // seconds, every value but the focus
    float _posSmoothLag = 0.6f;  // seconds, the focus

    float _fovVelocity = 0.0f;
    float _orthSizeVelocity = 0.0f;
    float _yawAngleVelocity = 0.0f;
    float _pitchAngleVelocity = 0.0f;
    float _distVelocity = 0.0f;
    float _focustOffsetVelocity = 0.0f;
    glm::vec3 _focusPosVelocity{0.0f};

    // One frame (the game's delta time) of smoothing of `cur` toward `to`, written into `cur`.
    void SmoothParameters(CameraFollowArg& cur, const CameraFollowArg& to);
    void SmoothParameters(CameraFollowArg& cur, const CameraFollowArg& to, float deltaTime);
    void Clear();

    // The critically damped step with no speed limit; passing the target gives the target and a zero
    // velocity. Smoothing times below 0.0001 count as 0.0001.
    static float Smooth(float current, float target, float& velocity, float smoothTime, float deltaTime);
    // The same after moving the target to the short way round (within 180 degrees of current).
    static float SmoothAngle(float current, float target, float& velocity, float smoothTime, float deltaTime);
    // Per component, with the overshoot tested on the whole vector.
    static glm::vec3 Smooth(const glm::vec3& current, const glm::vec3& target, glm::vec3& velocity, float smoothTime,
                            float deltaTime);
};

class CameraFollowBase : public engine::Behaviour {
    SELVANE_OBJECT(CameraFollowBase, engine::Behaviour, "Framework.CameraFollowBase")

public:
    CameraFollowBase();
    ~CameraFollowBase() override;

    // Shared with the scripts, which write the fields in place.
    const std::shared_ptr<CameraFollowArg>& toArg() const { return _toArg; }
    const std::shared_ptr<CameraFollowArg>& curArg() const { return _curArg; }
    const std::shared_ptr<CameraShake>& shaker() const { return _shaker; }

    float SmoothLag() const { return _transition._smoothLag; }
    void SetSmoothLag(float lag) { _transition._smoothLag = lag; }
    float PosSmoothLag() const { return _transition._posSmoothLag; }
    void SetPosSmoothLag(float lag) { _transition._posSmoothLag = lag; }
    const CameraFollowTransition& transition() const { return _transition; }

    // Follows the transform's position as the focus (copied into the target at once and in every late
    // phase). A destroyed transform is ignored: the target keeps its last focus.
    void SetAutoFocusTransfrom(engine::Transform* trs);
    void ClearAutoFocusTransform() { _autoFocusTrs = nullptr; }

    // Snaps to the target: current = target, velocities cleared, the pose applied with the shaker's
    // current offset (not stepped).
    void ApplyDirectly();

    // The pose computed from the current record, before the shake.
    const glm::vec3& cameraPos() const { return _cameraPos; }
    const glm::quat& cameraRotation() const { return _cameraRotation; }
    // The cameras below the rig's object, its own excluded, gathered when the rig was created.
    const std::vector<engine::Ref<engine::Camera>>& childrenCameras() const { return _childrenCameras; }

    // The field of view / orthographic size of the rig's camera and every child camera.
    void SetFov(float fov);
    void SetOrthSize(float orthSize);

protected:
    void Awake() override;
    void LatePhase() override;
    // Computes _cameraPos and _cameraRotation from the current record.
    virtual void ApplyParameters() {}

    engine::Ref<engine::Camera> _camera;
    engine::Ref<engine::Transform> _cameraTrs;
    glm::vec3 _cameraPos{0.0f};
    glm::quat _cameraRotation{1.0f, 0.0f, 0.0f, 0.0f};
    std::vector<engine::Ref<engine::Camera>> _childrenCameras;
    std::shared_ptr<CameraFollowArg> _toArg;
    std::shared_ptr<CameraFollowArg> _curArg;
    CameraFollowTransition _transition;
    std::shared_ptr<CameraShake> _shaker;
    engine::Ref<engine::Transform> _autoFocusTrs;
    glm::vec3 _autoFocusTempPos{0.0f};

private:
    void PlaceCamera();
};

// The orbit rig for flat ground: the camera sits at focus + (0, focusOffset, 0) + v with
// v = dist (-sin p sin y, cos p, -sin p cos y) and looks at focus + (0, focusOffset, 0).
class CameraMmoFollow : public CameraFollowBase {
    SELVANE_OBJECT(CameraMmoFollow, CameraFollowBase, "Framework.CameraMmoFollow")

public:
    static CameraMmoFollow* Get(engine::SceneObject* object);

protected:
    void ApplyParameters() override;

private:
    glm::quat pitchRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat yawRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat lookRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 focusToCameraVector{0.0f};
};

// The rig for the curved ground: the pitch is measured from the ground's normal under the focus, the
// normal pointing from the rig's own cylinder pivot (y and z from SetPivot, x the focus x) to the focus.
// The focus offset is not used. A focus on the pivot's axis has no normal: the rig then keeps its
// last pose.
class CameraCurveFollow : public CameraFollowBase {
    SELVANE_OBJECT(CameraCurveFollow, CameraFollowBase, "Framework.CameraCurveFollow")

public:
    static CameraCurveFollow* Get(engine::SceneObject* object);

    void SetPivot(float y, float z) {
        _pivot.y = y;
        _pivot.z = z;
    }
    const glm::vec3& pivot() const { return _pivot; }

protected:
    void ApplyParameters() override;

private:
    glm::vec3 _pivot{0.0f};
    glm::vec3 pivotToFocusVector{0.0f};
    glm::quat pitchRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 focusToCameraVector{0.0f};
    glm::quat yawRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat lookRotation{1.0f, 0.0f, 0.0f, 0.0f};
};

}  // namespace Framework
