/*
 * Moves a camera toward a target pose by smoothing a current record and then turning that record
 * into a position and rotation. Scripts write the target record; the late phase refreshes its
 * focus from the followed transform, steps the current record toward it, lets the derived rig
 * compute the pose, and places the camera with the shake offset added. The velocities kept in the
 * transition link one frame to the next, so a snap has to clear them. The two rigs differ only in
 * how they compute the pose: one orbits on flat ground, the other measures pitch from a cylinder's
 * normal.
 */
#include "scene/camera_follow.h"

#include <algorithm>
#include <cmath>

#include "core/geometry_util.h"
#include "core/scene_object_util.h"
#include "engine/math.h"
#include "engine/time.h"

namespace Framework {

SELVANE_REGISTER(CameraFollowBase);
SELVANE_REGISTER(CameraMmoFollow);
SELVANE_REGISTER(CameraCurveFollow);

namespace {

// Every camera on the transform's descendants, inactive objects included, depth first.
void CollectCameras(const engine::Transform* t, std::vector<engine::Ref<engine::Camera>>& out) {
    for (int i = 0; i < t->childCount(); ++i) {
        engine::Transform* child = t->GetChild(i);
        // A child without a scene object adds no cameras, but its own children are still searched.
        if (engine::SceneObject* o = child->sceneObject()) {
            for (engine::Camera* c : o->GetComponents<engine::Camera>()) out.emplace_back(c);
        }
        CollectCameras(child, out);
    }
}

// The signed difference from `current` to `target` the short way, in [-180, 180].
float DeltaAngle(float current, float target) {
    // fmod keeps the sign of the difference, so a negative result is first moved into 0 to 360 and
    // then the long way is folded back. From 10 to 350: 340, then -20. From 350 to 10: -340, then
    // 20. An exact half turn comes out as 180, whichever way it was asked.
    float d = std::fmod(target - current, 360.0f);
    if (d < 0.0f) d += 360.0f;
    if (d > 180.0f) d -= 360.0f;
    return d;
}

}  // namespace

bool CameraFollowArg::IsEqual(const CameraFollowArg& other) const {
    return GeometryUtil::IsPosEqual(focusPos, other.focusPos) && GeometryUtil::IsFloatEqual(yawAngle, other.yawAngle) &&
           GeometryUtil::IsFloatEqual(pitchAngle, other.pitchAngle) && GeometryUtil::IsFloatEqual(dist, other.dist) &&
           GeometryUtil::IsFloatEqual(fov, other.fov) && GeometryUtil::IsFloatEqual(orthSize, other.orthSize) &&
           GeometryUtil::IsFloatEqual(focusOffset, other.focusOffset);
}

float CameraFollowTransition::Smooth(float current, float target, float& velocity, float smoothTime, float deltaTime) {
    smoothTime = std::max(0.0001f, smoothTime);
    const float omega = 2.0f / smoothTime;
    const float x = omega * deltaTime;
    const float k = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    const float change = current - target;
    const float temp = (velocity + omega * change) * deltaTime;
    velocity = (velocity - omega * temp) * k;
    float output = target + (change + temp) * k;
    // Equal answers mean the target was reached or passed. Going down from 10 to 0 with an output
    // of -0.1, both sides are false, so the output snaps to 0 and the velocity is dropped;
    // otherwise it would carry the value further past the target.
    if ((target - current > 0.0f) == (output > target)) {
        output = target;
        velocity = 0.0f;
    }
    return output;
}

float CameraFollowTransition::SmoothAngle(float current, float target, float& velocity, float smoothTime,
                                          float deltaTime) {
    // Moves the target next to the current angle before smoothing: from 10 toward 350 the spring
    // gets -10 and turns 20 degrees, where the raw 350 would turn it 340 degrees the other way.
    return Smooth(current, current + DeltaAngle(current, target), velocity, smoothTime, deltaTime);
}

glm::vec3 CameraFollowTransition::Smooth(const glm::vec3& current, const glm::vec3& target, glm::vec3& velocity,
                                         float smoothTime, float deltaTime) {
    smoothTime = std::max(0.0001f, smoothTime);
    const float omega = 2.0f / smoothTime;
    const float x = omega * deltaTime;
    const float k = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    const glm::vec3 change = current - target;
    const glm::vec3 temp = (velocity + omega * change) * deltaTime;
    velocity = (velocity - omega * temp) * k;
    glm::vec3 output = target + (change + temp) * k;
    // A positive dot product means the output lies beyond the target along the direction of
    // travel. Testing the whole vector keeps one axis from snapping while the others are still
    // moving.
    if (glm::dot(target - current, output - target) > 0.0f) {
        output = target;
        velocity = glm::vec3(0.0f);
    }
    return output;
}

void CameraFollowTransition::SmoothParameters(CameraFollowArg& cur, const CameraFollowArg& to) {
    SmoothParameters(cur, to, engine::Time::deltaTime());
}

// A value and its velocity belong together, so a new field in the record needs a velocity of its
// own here and in Clear. The focus uses its own lag, so it can follow faster or slower than the
// angles.
void CameraFollowTransition::SmoothParameters(CameraFollowArg& cur, const CameraFollowArg& to, float dt) {
    cur.yawAngle = SmoothAngle(cur.yawAngle, to.yawAngle, _yawAngleVelocity, _smoothLag, dt);
    cur.pitchAngle = SmoothAngle(cur.pitchAngle, to.pitchAngle, _pitchAngleVelocity, _smoothLag, dt);
    cur.dist = Smooth(cur.dist, to.dist, _distVelocity, _smoothLag, dt);
    cur.focusPos = Smooth(cur.focusPos, to.focusPos, _focusPosVelocity, _posSmoothLag, dt);
    cur.fov = Smooth(cur.fov, to.fov, _fovVelocity, _smoothLag, dt);
    cur.orthSize = Smooth(cur.orthSize, to.orthSize, _orthSizeVelocity, _smoothLag, dt);
    cur.focusOffset = Smooth(cur.focusOffset, to.focusOffset, _focustOffsetVelocity, _smoothLag, dt);
}

void CameraFollowTransition::Clear() {
    _fovVelocity = _orthSizeVelocity = _yawAngleVelocity = _pitchAngleVelocity = _distVelocity =
        _focustOffsetVelocity = 0.0f;
    _focusPosVelocity = glm::vec3(0.0f);
}

// The records exist from construction on, so they can be filled in before Awake runs. Target and
// current must be two separate objects, because smoothing writes one while reading the other.
CameraFollowBase::CameraFollowBase()
    : _toArg(std::make_shared<CameraFollowArg>()),
      _curArg(std::make_shared<CameraFollowArg>()),
      _shaker(std::make_shared<CameraShake>()) {}

CameraFollowBase::~CameraFollowBase() = default;

void CameraFollowBase::Awake() {
    _camera = engine::Ref<engine::Camera>(GetComponent<engine::Camera>());
    _cameraTrs = engine::Ref<engine::Transform>(transform());
    _shaker->SetCameraTransform(transform());
    _childrenCameras.clear();
    // From the children down: the rig's own camera, on its object, is never among them.
    CollectCameras(transform(), _childrenCameras);
}

// Null stops the following and leaves the target focus where it was. Copying the position at once
// lets an ApplyDirectly right after this call snap to the new transform without waiting for a late
// phase.
void CameraFollowBase::SetAutoFocusTransfrom(engine::Transform* trs) {
    _autoFocusTrs = engine::Ref<engine::Transform>(trs);
    if (!trs) return;
    _autoFocusTempPos = trs->position();
    _toArg->focusPos = _autoFocusTempPos;
}

void CameraFollowBase::SetFov(float fov) {
    if (engine::Camera* c = _camera.get()) c->SetFieldOfView(fov);
    for (const auto& ref : _childrenCameras) {
        if (engine::Camera* c = ref.get()) c->SetFieldOfView(fov);
    }
}

void CameraFollowBase::SetOrthSize(float orthSize) {
    if (engine::Camera* c = _camera.get()) c->SetOrthographicSize(orthSize);
    for (const auto& ref : _childrenCameras) {
        if (engine::Camera* c = ref.get()) c->SetOrthographicSize(orthSize);
    }
}

void CameraFollowBase::PlaceCamera() {
    SetFov(_curArg->fov);
    SetOrthSize(_curArg->orthSize);
    if (engine::Transform* t = _cameraTrs.get()) {
        // The shake is added only on the way to the transform. _cameraPos stays unshaken, so
        // offsets do not build up from frame to frame.
        t->SetPosition(_cameraPos + _shaker->offset());
        t->SetRotation(_cameraRotation);
    }
}

// The focus is refreshed before the comparison, so a moved transform counts in the same frame. A
// running shake gets past the early return even when the records match, and the offset is stepped
// before the camera is placed so that this frame shows it.
void CameraFollowBase::LatePhase() {
    if (engine::Transform* focus = _autoFocusTrs.get()) {
        _autoFocusTempPos = focus->position();
        _toArg->focusPos = _autoFocusTempPos;
    }
    if (!_shaker->isShaking() && _toArg->IsEqual(*_curArg)) return;
    _transition.SmoothParameters(*_curArg, *_toArg);
    ApplyParameters();
    _shaker->StepOffset();
    PlaceCamera();
}

void CameraFollowBase::ApplyDirectly() {
    _curArg->Copy(*_toArg);
    // Without this, speed left over from earlier smoothing would push the camera off the target it
    // has just snapped to.
    _transition.Clear();
    ApplyParameters();
    PlaceCamera();
}

CameraMmoFollow* CameraMmoFollow::Get(engine::SceneObject* object) {
    return SceneObjectUtil::AddComponentOnce<CameraMmoFollow>(object);
}

// Tilts the up vector by the pitch, then turns it by the yaw; swapping the two would tilt about
// the wrong axis. With pitch 60, yaw 0 and dist 10 the vector is about (0, 5, -8.66): the camera
// sits 5 above and 8.66 behind the raised focus and looks back along it.
void CameraMmoFollow::ApplyParameters() {
    const CameraFollowArg& a = *_curArg;
    pitchRotation = engine::AngleAxis(-a.pitchAngle, engine::kVectorRight);
    yawRotation = engine::AngleAxis(a.yawAngle, engine::kVectorUp);
    focusToCameraVector = yawRotation * (pitchRotation * engine::kVectorUp) * a.dist;
    _cameraPos = a.focusPos + glm::vec3(0.0f, a.focusOffset, 0.0f) + focusToCameraVector;
    lookRotation = engine::LookRotation(-focusToCameraVector);
    _cameraRotation = lookRotation;
}

CameraCurveFollow* CameraCurveFollow::Get(engine::SceneObject* object) {
    return SceneObjectUtil::AddComponentOnce<CameraCurveFollow>(object);
}

void CameraCurveFollow::ApplyParameters() {
    const CameraFollowArg& a = *_curArg;
    // Taking the focus x keeps the normal in the y-z plane, square to the cylinder's axis. With a
    // pivot at y -100, z 0 and the focus at (5, 0, 0), the normal is (0, 1, 0) and the pose equals
    // the flat rig's with no focus offset.
    _pivot.x = a.focusPos.x;
    pivotToFocusVector = engine::Normalized(a.focusPos - _pivot);
    // Leaves before _cameraPos and _cameraRotation are written, which is what keeps the last pose.
    if (pivotToFocusVector == glm::vec3(0.0f)) return;
    pitchRotation = engine::AngleAxis(-a.pitchAngle, engine::kVectorRight);
    // The yaw turns about the world's up axis, not about the ground normal, even where the two
    // differ.
    yawRotation = engine::AngleAxis(a.yawAngle, engine::kVectorUp);
    focusToCameraVector = yawRotation * (pitchRotation * pivotToFocusVector) * a.dist;
    _cameraPos = a.focusPos + focusToCameraVector;
    lookRotation = engine::LookRotation(-focusToCameraVector);
    _cameraRotation = lookRotation;
}

}  // namespace Framework
