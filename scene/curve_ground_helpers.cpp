/*
 * Turns the pitches held by CurveSurface and the main camera's transform into positions and
 * rotations of single scene objects. The components resolve their transform references once, in
 * Awake or Start, and those that follow a pitch compare it each frame with the last one they acted
 * on, leaving early while it has barely moved. RuntimeOnGround has no frame step: it places its
 * object only when SetPos is called. The two sky components share SkyPitch and differ in whether
 * they take that pitch over or add up scaled steps of it.
 */
#include "scene/curve_ground_helpers.h"

#include <cmath>

#include "core/go_util.h"
#include "core/scene_object_util.h"
#include "engine/application.h"
#include "scene/curve_surface.h"

namespace Framework {

SELVANE_REGISTER(RuntimeOnGround);
SELVANE_REGISTER(AutoOnCurveGround);
SELVANE_REGISTER(KeepRotationWithFocus);
SELVANE_REGISTER(LookAtCameraForFocus);
SELVANE_REGISTER(SkyRotation);
SELVANE_REGISTER(SkyRatioRotation);
SELVANE_REGISTER(RuntimeSortAxis);

namespace {

// Tested with exact equality below. That works because the focus pitch is handed over unmodified,
// and because in SkyPitch the small terms vanish next to a magnitude of about 3.4e38.
constexpr float kUnset = CurveSurface::kUnsetAngle;

// Gives an empty reference when no root object has this name, so one null test in the callers
// covers a camera that is missing and one that was destroyed later.
engine::Ref<engine::Transform> MainCameraRoot() {
    engine::SceneObject* camera = GoUtil::FindSceneRootChild("MainCamera");
    return engine::Ref<engine::Transform>(camera ? camera->transform() : nullptr);
}

// The sky's pitch: the camera's own pitch turned by the curve's camera pitch. Kept in float: while the
// camera pitch is unset the sum absorbs back to the marker exactly, which is how the caller tells.
float SkyPitch(const engine::Transform& camera) {
    // A camera at 50 degrees with a curve camera pitch of 45 gives 50 - 90 + 45 = 5.
    const float cameraX = camera.eulerAngles().x;
    const float pitch = cameraX - 90.0f + CurveSurface::Instance().GetCameraPitchAngle();
    return pitch;
}

}  // namespace

// --- RuntimeOnGround ---

RuntimeOnGround* RuntimeOnGround::Get(engine::SceneObject* object) {
    return SceneObjectUtil::AddComponentOnce<RuntimeOnGround>(object);
}

// Until this has run, SetPos only stores its coordinates, because there is no transform to move.
void RuntimeOnGround::Awake() { _trs = engine::Ref<engine::Transform>(transform()); }

void RuntimeOnGround::SetPos(float x, float z) {
    // Stored before any test, so x() and z() report the last point asked for even when the object
    // could not be put there.
    _x = x;
    _z = z;
    engine::Transform* trs = _trs.get();
    if (!trs || std::isnan(x) || std::isnan(z)) return;
    const CurveSurface& curve = CurveSurface::Instance();
    // On flat ground the head offset is not applied, and the quaternion (w first) is the identity.
    if (!curve.hasCurveInfo()) {
        trs->SetPosition({x, 0.0f, z});
        trs->SetLocalRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        return;
    }
    const float y = curve.CalculateY(x, z);
    // Beyond the cylinder there is no height to stand on: the object stays where it was.
    if (std::isnan(y)) return;
    // The tilt is taken at the ground point, before the lift. With radius 50, pivot y -50, pivot z
    // 0 and z 30, y is 40 - 50 = -10 and the tilt about 36.9 degrees; a head offset of 5 then puts
    // the object at y -6, z 33.
    const float rot = curve.CalculateRotation(x, y, z);
    float headY = 0.0f, headZ = 0.0f;
    curve.CalculateHeadPos(_headOffset, y, z, headY, headZ);
    trs->SetPosition({x, headY, headZ});
    trs->SetRotation(engine::QuatFromEuler({rot, 0.0f, 0.0f}));
}

// --- AutoOnCurveGround ---

void AutoOnCurveGround::Awake() {
    // Placement happens while the scene is authored; in play the placed result is what counts.
    if (engine::Application::isPlaying()) SetEnabled(false);
}

// --- KeepRotationWithFocus ---

KeepRotationWithFocus* KeepRotationWithFocus::Get(engine::SceneObject* object) {
    return SceneObjectUtil::AddComponentOnce<KeepRotationWithFocus>(object);
}

void KeepRotationWithFocus::Start() {
    _trs = engine::Ref<engine::Transform>(transform());
    _mainCameraTrans = MainCameraRoot();
}

void KeepRotationWithFocus::Update() {
    // The last pitch is left alone while hidden, so a change made meanwhile is caught up on the
    // first visible frame.
    if (!_isVisible) return;
    engine::Transform* camera = _mainCameraTrans.get();
    engine::Transform* trs = _trs.get();
    if (!camera || !trs) return;
    const float pitch = camera->eulerAngles().x;
    // Compared with the pitch last applied, not with that of the previous frame, so a slow drift
    // adds up until it crosses the threshold. A new pitchOffset alone triggers nothing; it shows
    // at the next camera change.
    if (std::fabs(_lastPitch - pitch) < 0.1f) return;
    _lastPitch = pitch;
    glm::vec3 e = trs->eulerAngles();
    e.x = pitch - pitchOffset;
    // An object turned around (yaw read back above 170) sees the camera from behind.
    if (180.0f - std::fabs(e.y) < 10.0f) e.x = -e.x;
    trs->SetEulerAngles(e);
}

// --- LookAtCameraForFocus ---

LookAtCameraForFocus* LookAtCameraForFocus::Get(engine::SceneObject* object) {
    return SceneObjectUtil::AddComponentOnce<LookAtCameraForFocus>(object);
}

void LookAtCameraForFocus::Start() {
    _trans = engine::Ref<engine::Transform>(transform());
    if (engine::Camera* main = engine::Camera::main(); main && !_cameraToLookAt)
        _cameraToLookAt = engine::Ref<engine::Transform>(main->transform());
    // Multiplied on the right in LatePhase, so the half turn happens in the object's own frame and
    // its back ends up toward the camera.
    _offsetYRotation = engine::QuatFromEuler({0.0f, 180.0f, 0.0f});
}

void LookAtCameraForFocus::LatePhase() {
    engine::Transform* camera = _cameraToLookAt.get();
    engine::Transform* trs = _trans.get();
    if (!camera || !trs || !_isVisible) return;
    const float pitch = CurveSurface::Instance().GetFocusPitchAngle();
    // The marker needs its own test: it lies far from -999 and would otherwise pass the threshold
    // as a real pitch.
    if (pitch == kUnset || std::fabs(_lastPitch - pitch) < 0.01f) return;
    _lastPitch = pitch;
    _mePos = trs->position();
    _cameraPos = camera->position();
    // Removing the x difference lets the object tip up and down without turning sideways. A camera
    // at (5, 10, -10) and an object at (2, 0, 0) give the look vector (0, 10, -10).
    _cameraPos.x = _mePos.x;
    _lookVector = _cameraPos - _mePos;
    _lookRotation = engine::LookRotation(_lookVector, engine::kVectorUp);
    trs->SetRotation(_lookRotation * _offsetYRotation);
}

// --- SkyRotation ---

void SkyRotation::Start() {
    _trs = engine::Ref<engine::Transform>(transform());
    _mainCameraTrans = MainCameraRoot();
}

void SkyRotation::LatePhase() {
    engine::Transform* camera = _mainCameraTrans.get();
    if (!camera) return;
    const float a = SkyPitch(*camera);
    _tempFloat = a;
    if (a == kUnset || std::fabs(_lastPitch - a) < 0.01f) return;
    _lastPitch = a;
    if (engine::Transform* trs = _trs.get()) trs->SetEulerAngles({a, 0.0f, 0.0f});
}

// --- SkyRatioRotation ---

void SkyRatioRotation::Start() {
    _trs = engine::Ref<engine::Transform>(transform());
    // The object's own pitch is the baseline here, not -999, since the first step is measured as a
    // difference from it.
    _lastPitch = _lastRotationX = transform()->eulerAngles().x;
    _mainCameraTrans = MainCameraRoot();
}

void SkyRatioRotation::LatePhase() {
    engine::Transform* camera = _mainCameraTrans.get();
    if (!camera) return;
    float t = SkyPitch(*camera);
    _tempFloat = t;
    if (t == kUnset || std::fabs(t - _lastPitch) < 0.01f) return;
    // Across 0/360 the short way round.
    if (t - _lastPitch >= 270.0f) {
        // From 5 to 355 the difference is 350, so t becomes -5 and the step -10. This shifted
        // value is also what is stored as the last pitch.
        t -= 360.0f;
    } else if (t - _lastPitch <= -270.0f) {
        _lastPitch -= 360.0f;
    }
    // The angle is built up from steps, so with a ratio of 0.5 a step of +10 adds 5, and a changed
    // ratio affects later steps only.
    _lastRotationX += (t - _lastPitch) * ratio;
    if (engine::Transform* trs = _trs.get()) trs->SetEulerAngles({_lastRotationX, 0.0f, 0.0f});
    _lastPitch = t;
}

// --- RuntimeSortAxis ---

RuntimeSortAxis* RuntimeSortAxis::Get(engine::SceneObject* object) {
    return SceneObjectUtil::AddComponentOnce<RuntimeSortAxis>(object);
}

void RuntimeSortAxis::Awake() {
    _camera = engine::Ref<engine::Camera>(GetComponent<engine::Camera>());
    _cameraTrs = engine::Ref<engine::Transform>(transform());
}

void RuntimeSortAxis::Update() {
    engine::Camera* camera = _camera.get();
    if (!camera) return;
    const float pitch = CurveSurface::Instance().GetFocusPitchAngle();
    _tempFloat = pitch;
    if (pitch == kUnset || std::fabs(_lastPitch - pitch) < 0.1f) return;
    _lastPitch = pitch;
    if (camera->orthographic()) {
        camera->SetTransparencySortMode(engine::TransparencySortMode::Orthographic);
        // Only the field is zeroed; the camera is given no axis in this mode.
        _sortAxis = glm::vec3(0.0f);
        return;
    }
    _rotation = engine::QuatFromEuler({pitch, 0.0f, 0.0f});
    _sortAxis = _rotation * engine::kVectorForward;
    camera->SetTransparencySortMode(engine::TransparencySortMode::CustomAxis);
    camera->SetTransparencySortAxis(_sortAxis);
}

}  // namespace Framework
