/*
 * Turns authored settings into camera input every frame, in two ways. The rig drivers find their
 * rig and settle the field of view once in Awake; each Update then works out a focus point and
 * writes it, with the angles and distance, into the rig's argument. ArtBatleSceneCamera uses no
 * rig: Pose sets the camera's position, rotation and field of view directly.
 */
#include "scene/camera_follow_preview.h"

#include <cmath>

#include "core/go_util.h"
#include "core/scene_object_util.h"
#include "engine/application.h"
#include "engine/math.h"

namespace Framework {

SELVANE_REGISTER(CameraMmoFollowForEditor);
SELVANE_REGISTER(CameraOrthFollowForEditor);
SELVANE_REGISTER(CameraCurveFollowForEditor);

namespace {

// A field of view of 0 means not set: 0 with a 60 degree camera on the same object gives 60, while
// 35 stays 35. Only Awake calls this, so later changes to the camera's own value are not picked
// up.
float CameraFovOr(const engine::Component& c, float fov) {
    if (fov != 0.0f) return fov;
    const engine::Camera* camera = c.GetComponent<engine::Camera>();
    return camera ? camera->fieldOfView() : fov;
}

void FeedOrbit(CameraFollowArg& to, float fov, float yaw, float pitch, float dist, const glm::vec3& focus) {
    to.fov = fov;
    to.yawAngle = yaw;
    to.pitchAngle = pitch;
    to.dist = dist;
    to.focusPos = focus;
}

}  // namespace

void CameraMmoFollowForEditor::Awake() {
    _curveFollow = engine::Ref<CameraMmoFollow>(GetComponent<CameraMmoFollow>());
    fov = CameraFovOr(*this, fov);
}

void CameraMmoFollowForEditor::Update() {
    engine::Transform* focus = focusTransform.get();
    CameraMmoFollow* rig = _curveFollow.get();
    // Without a focus or rig the frame is skipped and the argument keeps the values last fed.
    if (!focus || !rig) return;
    _tempPos = focus->position() + glm::vec3(0.0f, focusYOffset, 0.0f);
    FeedOrbit(*rig->toArg(), fov, yawAngle, pitchAngle, dist, _tempPos);
}

void CameraOrthFollowForEditor::Awake() {
    _curveFollow = engine::Ref<CameraMmoFollow>(GetComponent<CameraMmoFollow>());
    mainCameraFov = CameraFovOr(*this, mainCameraFov);
    if (engine::SceneObject* unit = SceneObjectUtil::FindChild(sceneObject(), "UnitCamera")) {
        SceneObjectUtil::Reset(unit);
        if (engine::Camera* camera = unit->GetComponent<engine::Camera>()) {
            camera->SetOrthographic(true);
            _unitCamera = engine::Ref<engine::Camera>(camera);
        }
    }
}

void CameraOrthFollowForEditor::Update() {
    engine::Transform* focus = focusTransform.get();
    CameraMmoFollow* rig = _curveFollow.get();
    if (!focus || !rig) return;
    _tempPos = focus->position() + glm::vec3(0.0f, focusYOffset, 0.0f);
    FeedOrbit(*rig->toArg(), mainCameraFov, yawAngle, pitchAngle, dist, _tempPos);
    if (engine::Camera* unit = _unitCamera.get()) unit->SetOrthographicSize(unitCameraSize);
}

void CameraCurveFollowForEditor::Awake() {
    _curveFollow = engine::Ref<CameraCurveFollow>(GetComponent<CameraCurveFollow>());
    fov = CameraFovOr(*this, fov);
}

void CameraCurveFollowForEditor::Update() {
    engine::Transform* focus = focusTransform.get();
    engine::Transform* pivot = pivotTransform.get();
    CameraCurveFollow* rig = _curveFollow.get();
    if (!focus || !pivot || !rig) return;
    _pivotPos = pivot->position();
    rig->SetPivot(_pivotPos.y, _pivotPos.z);
    _tempPos = focus->position();
    // Leaving out x measures the distance to the pivot's axis, which runs along x, so the offset
    // pushes the focus away from that axis and not straight up. With the pivot at the origin,
    // focus (5, 3, 4) and offset 5, the radius is 5 and the lifted point is (5, 6, 8).
    _tempVec = glm::vec3(0.0f, _tempPos.y - _pivotPos.y, _tempPos.z - _pivotPos.z);
    const float len = glm::length(_tempVec);
    // On the pivot's axis there is no radius to lift the focus along.
    const glm::vec3 lifted = len > 0.0f ? glm::vec3(_tempPos.x, _pivotPos.y + (_tempVec.y / len) * (len + focusYOffset),
                                                    _pivotPos.z + (_tempVec.z / len) * (len + focusYOffset))
                                        : _tempPos;
    FeedOrbit(*rig->toArg(), fov, yawAngle, pitchAngle, dist, lifted);
}

}  // namespace Framework

SELVANE_REGISTER(ArtBatleSceneCamera);

void ArtBatleSceneCamera::Awake() {
    engine::Camera* camera = GetComponent<engine::Camera>();
    if (!camera) {
        engine::SceneObject* self = sceneObject();
        engine::SceneObject* named =
            self->name() == "MainCamera" ? self : Framework::GoUtil::FindChildRecursively(self, "MainCamera");
        if (named) camera = named->GetComponent<engine::Camera>();
        else engine::Debug::LogError("没有找到名字为【MainCamera】的相机");
    }
    // The search result replaces whatever mainCamera held; while it is empty, Pose sets only the
    // unit camera's size.
    mainCamera = engine::Ref<engine::Camera>(camera);
    Pose();
}

void ArtBatleSceneCamera::Pose() {
    engine::Camera* camera = mainCamera.get();
    engine::Transform* player = focusPlayer.get();
    if (camera && player) {
        // Pitch is measured from straight up: 0 puts the camera overhead, 90 level with the
        // player. The offset v has length cameraDist; the defaults 63, 0 and 19.5 give about (0,
        // 8.85, -17.37).
        const float t = glm::radians(pitch);
        const float p = glm::radians(yaw);
        const glm::vec3 v = cameraDist * glm::vec3(-std::sin(t) * std::sin(p), std::cos(t), -std::sin(t) * std::cos(p));
        const glm::vec3 at = player->position() + v;
        camera->SetFieldOfView(fov);
        camera->transform()->SetPosition(at + glm::vec3(0.0f, focusYOffset, 0.0f));
        // The direction leaves out focusYOffset, so that setting raises the whole line of sight
        // and does not tilt the camera down towards the player's position.
        camera->transform()->SetRotation(engine::LookRotation(-v));
    }
    if (engine::Camera* unit = unitCamera.get()) unit->SetOrthographicSize(orthSize);
}
