#pragma once
// Small components that keep objects placed and oriented on the curved ground (scene/curve_surface.h)
// as the focus and the camera move over it. Each watches one pitch and works only when it moved by at
// least its threshold; their last-pitch fields start at -999 so that the first real pitch counts.
// A camera they look for that is missing or destroyed makes them do nothing until it is there.
// Main thread only.

#include "engine/math.h"
#include "engine/render/camera.h"
#include "engine/scene_object.h"

namespace Framework {

// Places its object on the curve at (x, z), tilted with the curve and lifted along the radius by the
// head offset. Without a curve: (x, 0, z) with a zero local rotation. A point the curve has no height
// for (|z - pivot z| beyond the radius, or a NaN coordinate) leaves the object where and as it was.
class RuntimeOnGround : public engine::Behaviour {
    SELVANE_OBJECT(RuntimeOnGround, engine::Behaviour, "Framework.RuntimeOnGround")

public:
    static RuntimeOnGround* Get(engine::SceneObject* object);

    void SetPos(float x, float z);
    // Takes effect at the next SetPos.
    void SetHeadOffset(float offset) { _headOffset = offset; }

    float x() const { return _x; }
    float z() const { return _z; }
    float headOffset() const { return _headOffset; }

protected:
    void Awake() override;

private:
    engine::Ref<engine::Transform> _trs;
    float _x = 0.0f;
    float _z = 0.0f;
    float _headOffset = 0.0f;
};

// An authoring tool that places objects on the curve while a scene is edited. At run time it only
// switches itself off when created; its authored values are kept for the scene files that carry them.
class AutoOnCurveGround : public engine::Behaviour {
    SELVANE_OBJECT(AutoOnCurveGround, engine::Behaviour, "Framework.AutoOnCurveGround")

public:
    float heightOffGround = 0.0f;
    bool updateRotation = false;

protected:
    void Awake() override;
};

// Keeps its object's pitch equal to the main camera's (minus the shared pitchOffset) while one of its
// renderers is visible. An object turned more than 170 degrees by the yaw read back (180 - |yaw| < 10,
// yaw in 0..360) takes the pitch mirrored.
class KeepRotationWithFocus : public engine::Behaviour {
    SELVANE_OBJECT(KeepRotationWithFocus, engine::Behaviour, "Framework.KeepRotationWithFocus")

public:
    static KeepRotationWithFocus* Get(engine::SceneObject* object);

    static inline float pitchOffset = 0.0f;

    float lastPitch() const { return _lastPitch; }
    bool isVisible() const { return _isVisible; }

protected:
    void Start() override;
    void Update() override;
    void OnBecameVisible() override { _isVisible = true; }
    void OnBecameInvisible() override { _isVisible = false; }

private:
    float _lastPitch = -999.0f;
    engine::Ref<engine::Transform> _trs;
    bool _isVisible = true;
    engine::Ref<engine::Transform> _mainCameraTrans;
};

// A billboard turned toward the shared camera in the y-z plane (its back to the camera) whenever the
// focus pitch moved by 0.01 or more, while visible. The camera is the engine's main camera found by the
// first instance to start; a destroyed one is replaced by the next instance that starts.
class LookAtCameraForFocus : public engine::Behaviour {
    SELVANE_OBJECT(LookAtCameraForFocus, engine::Behaviour, "Framework.LookAtCameraForFocus")

public:
    static LookAtCameraForFocus* Get(engine::SceneObject* object);
    static engine::Transform* sharedCamera() { return _cameraToLookAt.get(); }

    glm::vec3 _cameraPos{0.0f};
    glm::vec3 _mePos{0.0f};
    glm::vec3 _lookVector{0.0f};
    float _lastPitch = -999.0f;
    float _lookAtCameraAngle = -999.0f;  // kept for the scripts; not used here
    glm::vec3 _focusPos{0.0f};           // kept for the scripts; not used here

    bool isVisible() const { return _isVisible; }

protected:
    void Start() override;
    void LatePhase() override;
    void OnBecameVisible() override { _isVisible = true; }
    void OnBecameInvisible() override { _isVisible = false; }

private:
    static inline engine::Ref<engine::Transform> _cameraToLookAt;
    engine::Ref<engine::Transform> _trans;
    glm::quat _lookRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat _offsetYRotation{1.0f, 0.0f, 0.0f, 0.0f};
    bool _isVisible = true;
};

// Pitches a sky object with the camera: (x Euler angle of the "MainCamera" root object) - 90 + the
// curve's camera pitch, whenever that moved by 0.01 or more. Nothing while the camera pitch is unset.
class SkyRotation : public engine::Behaviour {
    SELVANE_OBJECT(SkyRotation, engine::Behaviour, "Framework.SkyRotation")

public:
    float lastPitch() const { return _lastPitch; }

protected:
    void Start() override;
    void LatePhase() override;

private:
    engine::Ref<engine::Transform> _trs;
    float _tempFloat = -3.4028235e38f;
    float _lastPitch = -999.0f;
    engine::Ref<engine::Transform> _mainCameraTrans;
};

// As SkyRotation, but the sky turns by `ratio` times the change, unwrapped across 0/360 so that a step
// from 355 to 5 is +10 degrees.
class SkyRatioRotation : public engine::Behaviour {
    SELVANE_OBJECT(SkyRatioRotation, engine::Behaviour, "Framework.SkyRatioRotation")

public:
    float ratio = 1.0f;
    float lastPitch() const { return _lastPitch; }

protected:
    void Start() override;
    void LatePhase() override;

private:
    float _lastRotationX = 0.0f;
    engine::Ref<engine::Transform> _trs;
    float _tempFloat = -3.4028235e38f;
    float _lastPitch = -999.0f;
    engine::Ref<engine::Transform> _mainCameraTrans;
};

// Points its camera's transparency sort axis along the focus pitch (orthographic cameras sort
// orthographically), whenever the focus pitch moved by 0.1 or more.
class RuntimeSortAxis : public engine::Behaviour {
    SELVANE_OBJECT(RuntimeSortAxis, engine::Behaviour, "Framework.RuntimeSortAxis")

public:
    static RuntimeSortAxis* Get(engine::SceneObject* object);

    float _lastPitch = -999.0f;
    glm::vec3 _sortAxis{0.0f, 0.0f, 1.0f};

protected:
    void Awake() override;
    void Update() override;

private:
    glm::quat _rotation{1.0f, 0.0f, 0.0f, 0.0f};
    engine::Ref<engine::Camera> _camera;
    engine::Ref<engine::Transform> _cameraTrs;
    float _tempFloat = -3.4028235e38f;
};

}  // namespace Framework
