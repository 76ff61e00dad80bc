#include "scene/camera_shake.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

#include "core/clogger.h"
#include "core/text_units.h"
#include "engine/math.h"
#include "engine/time.h"

namespace Framework {

namespace {

constexpr float kTwoPi = 6.2831855f;
// Below this the magnitude no longer decays.
constexpr float kDecayFloor = 0.05f;

CameraShake::UniformSource& Source() {
    static CameraShake::UniformSource source;
    return source;
}

float DefaultUniform() {
    static std::mt19937 generator{std::random_device{}()};
    // Both ends included.
    return static_cast<float>(static_cast<double>(generator()) / static_cast<double>(std::mt19937::max()));
}

float Uniform01() {
    const float v = Source() ? Source()() : DefaultUniform();
    // A replaced source is trusted only this far: a value outside [0, 1] (or NaN) would push the
    // sphere point outside the sphere.
    if (!(v >= 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

int RandomSign() { return Uniform01() >= 0.5f ? 1 : -1; }

// A uniformly distributed point inside the unit sphere from exactly three draws (height, angle,
// radius), so that the draw count per step is fixed.
glm::vec3 InsideUnitSphere() {
    const float z = 2.0f * Uniform01() - 1.0f;
    const float angle = kTwoPi * Uniform01();
    const float radius = std::cbrt(Uniform01());
    const float ring = std::sqrt(std::max(0.0f, 1.0f - z * z));
    return radius * glm::vec3(ring * std::cos(angle), ring * std::sin(angle), z);
}

}  // namespace

std::string ShakeModeName(ShakeMode mode) {
    switch (mode) {
    case ShakeMode::Sphere: return "Sphere";
    case ShakeMode::Horizonal: return "Horizonal";
    case ShakeMode::Vertical: return "Vertical";
    case ShakeMode::Screen: return "Screen";
    case ShakeMode::HorizonalSin: return "HorizonalSin";
    case ShakeMode::VerticalSin: return "VerticalSin";
    }
    return std::to_string(static_cast<int>(mode));
}

void CameraShake::SetRandomSource(UniformSource source) { Source() = std::move(source); }

void CameraShake::Shake(float lifeTime, float magnitude, ShakeMode shakeMode, float shakeMagnitudeDecreaseRate,
                        float cycleTime) {
    if (CLogger::enableWarnLog) CLogger::LogWarn("mode:" + ShakeModeName(shakeMode));
    _shakeMode = shakeMode;
    _shakeMagnitude = magnitude;
    _shakeLifeTime = lifeTime;
    _shakeRestTime = lifeTime;
    _shakeCycleTime = cycleTime;
    _shakeMagnitudeDecreaseRate = shakeMagnitudeDecreaseRate;
    if (shakeMode != ShakeMode::Sphere) {
        _factorTransformX = RandomSign();
        _factorTransformY = RandomSign();
    }
}

engine::Transform& CameraShake::RequireTransform() const {
    engine::Transform* trs = _cameraTrs.get();
    if (!trs) throw std::logic_error("CameraShake: the camera transform is missing (SetCameraTransform first)");
    return *trs;
}

// sin of the phase (e mod T) x 2 pi / T, with e the elapsed time; 0 when the cycle time cannot give a
// phase.
float CameraShake::SinePhaseFactor() const {
    const float cycle = _shakeCycleTime;
    if (!(cycle > 0.0f) || !std::isfinite(cycle)) return 0.0f;
    const float elapsed = _shakeLifeTime - _shakeRestTime;
    const float a = std::fmod(elapsed, cycle) * (kTwoPi / cycle);
    if (!std::isfinite(a)) return 0.0f;
    if (_shakeMode == ShakeMode::HorizonalSin && CLogger::enableLog) CLogger::Log("rad: " + TextUnits::FloatText(a));
    return std::sin(a);
}

void CameraShake::StepOffset() {
    if (_shakeRestTime <= 0.0f || std::isnan(_shakeRestTime)) {
        _offset = glm::vec3(0.0f);
        return;
    }
    _shakeRestTime -= engine::Time::deltaTime();
    const float m = _shakeMagnitude;
    glm::vec3 next = _offset;
    switch (_shakeMode) {
    case ShakeMode::Sphere:
        next = InsideUnitSphere() * m;
        break;
    case ShakeMode::Horizonal:
        next = RequireTransform().right() * static_cast<float>(_factorTransformX) * m;
        _factorTransformX = -_factorTransformX;
        break;
    case ShakeMode::Vertical:
        next = RequireTransform().up() * static_cast<float>(_factorTransformY) * m;
        _factorTransformY = -_factorTransformY;
        break;
    case ShakeMode::Screen: {
        const engine::Transform& trs = RequireTransform();
        next = trs.right() * static_cast<float>(_factorTransformX) * m +
               trs.up() * static_cast<float>(_factorTransformY) * m;
        _factorTransformX = -_factorTransformX;
        _factorTransformY = -_factorTransformY;
        break;
    }
    case ShakeMode::HorizonalSin: {
        const glm::vec3 right = RequireTransform().right();
        next = right * SinePhaseFactor() * m;
        break;
    }
    case ShakeMode::VerticalSin: {
        const glm::vec3 up = RequireTransform().up();
        next = up * SinePhaseFactor() * m;
        break;
    }
    default:
        break;  // an unknown mode leaves the offset as it was
    }
    _offset = engine::Finite(next) ? next : glm::vec3(0.0f);
    if (m > kDecayFloor) _shakeMagnitude = m * (1.0f - _shakeMagnitudeDecreaseRate);
}

}  // namespace Framework
