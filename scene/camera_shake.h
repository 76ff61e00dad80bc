#pragma once
// A shake offset generator: a small vector its holder adds to a position once per frame while the
// shake lasts. It owns no scene object and does nothing by itself.
//
//   Framework::CameraShake shaker;
//   shaker.SetCameraTransform(camera->transform());
//   shaker.Shake(0.3f, 0.2f, Framework::ShakeMode::Vertical, 0.3f);
//   // each frame, while shaker.isShaking():
//   shaker.StepOffset();
//   position = pose + shaker.offset();
//
// The magnitude decays per step (per frame), not per second, and stops decaying once it is 0.05 or
// less. The step that spends the rest of the life time still yields an offset; the step after it yields
// zero. Main thread only.

#include <glm/vec3.hpp>

#include <functional>
#include <string>

#include "engine/object.h"
#include "engine/scene_object.h"

namespace Framework {

// The shake patterns. The spellings are the names the scripts use.
enum class ShakeMode : int {
    Sphere = 0,        // a random point inside the unit sphere
    Horizonal = 1,     // along the transform's right axis, the sign flipping every step
    Vertical = 2,      // along the transform's up axis, the sign flipping every step
    Screen = 3,        // right and up together, both signs flipping every step
    HorizonalSin = 4,  // along right, scaled by a sine of the elapsed time
    VerticalSin = 5,   // along up, scaled by a sine of the elapsed time
};

// The mode's name ("Vertical"); a value outside the enumeration gives its number ("7").
std::string ShakeModeName(ShakeMode mode);

class CameraShake {
public:
    // Idle: rest time 0, zero offset, decrease rate 0.1, no transform.
    CameraShake() = default;

    // The transform whose world right and up axes orient the offset (not owned; a destroyed one counts
    // as missing).
    void SetCameraTransform(engine::Transform* trs) { _cameraTrs = trs; }

    // Starts or replaces a shake: magnitude and time restart, the last offset stays until the next
    // step. Every mode but Sphere draws fresh signs for the right and up parts.
    void Shake(float lifeTime, float magnitude, ShakeMode shakeMode = ShakeMode::Sphere,
               float shakeMagnitudeDecreaseRate = 0.1f, float cycleTime = 0.1f);

    // Advances one frame by the game's delta time and computes offset(). An idle shaker's offset
    // becomes zero. A mode that needs the transform throws std::logic_error when it is missing (after
    // the frame's time is taken off, so a shake without one still ends). A sine mode whose cycle time
    // is not a positive finite number, and any offset that comes out infinite or NaN, give a zero
    // offset: the holder adds it into a position every frame and could never recover from a NaN.
    void StepOffset();

    const glm::vec3& offset() const { return _offset; }
    bool isShaking() const { return _shakeRestTime > 0.0f; }
    // Idle at once with a zero offset; magnitude, mode and signs stay.
    void Clear() {
        _shakeRestTime = 0.0f;
        _offset = glm::vec3(0.0f);
    }

    // The draws of every shaker: a uniform number in [0, 1]. An empty function restores the default
    // generator. Tests fix the draws with it.
    using UniformSource = std::function<float()>;
    static void SetRandomSource(UniformSource source);

    // Read-only views for holders and tests.
    float magnitude() const { return _shakeMagnitude; }
    float restTime() const { return _shakeRestTime; }
    ShakeMode mode() const { return _shakeMode; }
    int factorX() const { return _factorTransformX; }
    int factorY() const { return _factorTransformY; }

private:
    float _shakeMagnitude = 0.0f;
    float _shakeLifeTime = 0.0f;
    float _shakeRestTime = 0.0f;
    float _shakeCycleTime = 0.1f;
    ShakeMode _shakeMode = ShakeMode::Sphere;
    int _factorTransformX = 1;
    int _factorTransformY = 1;
    float _shakeMagnitudeDecreaseRate = 0.1f;
    glm::vec3 _offset{0.0f};
    engine::Ref<engine::Transform> _cameraTrs;

    engine::Transform& RequireTransform() const;
    float SinePhaseFactor() const;
};

}  // namespace Framework
