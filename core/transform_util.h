#pragma once
// Transform getters and setters in plain floats, so that scripts move, scale and turn objects without
// creating a vector or rotation value per call. Setters go through shared scratch values (no lock: main
// thread only); they mean nothing between calls. A missing transform is an error
// (std::invalid_argument).

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/scene_object.h"

namespace Framework {

class TransformUtil {
public:
    TransformUtil() = delete;

    static inline glm::vec3 tempVec3{0.0f};
    static inline glm::vec2 tempVec2{0.0f};
    static inline glm::quat tempQua{1.0f, 0.0f, 0.0f, 0.0f};

    static void SetPos(engine::Transform* t, float x, float y, float z);
    static void GetPos(engine::Transform* t, float& x, float& y, float& z);
    static float GetPosX(engine::Transform* t);
    static float GetPosY(engine::Transform* t);
    static float GetPosZ(engine::Transform* t);
    static void SetPosX(engine::Transform* t, float x);
    static void SetPosY(engine::Transform* t, float y);
    static void SetPosZ(engine::Transform* t, float z);

    static void SetLocalPos(engine::Transform* t, float x, float y, float z);
    static void GetLocalPos(engine::Transform* t, float& x, float& y, float& z);
    static float GetLocalPosX(engine::Transform* t);
    static float GetLocalPosY(engine::Transform* t);
    static float GetLocalPosZ(engine::Transform* t);
    static void SetLocalPosX(engine::Transform* t, float x);
    static void SetLocalPosY(engine::Transform* t, float y);
    static void SetLocalPosZ(engine::Transform* t, float z);

    static void SetAnchoredPos(engine::RectTransform* t, float x, float y);
    static void GetAnchoredPos(engine::RectTransform* t, float& x, float& y);

    static void SetLocalScale(engine::Transform* t, float x, float y, float z);
    static void GetLocalScale(engine::Transform* t, float& x, float& y, float& z);
    // Euler angles in degrees.
    static void SetLocalRotation(engine::Transform* t, float x, float y, float z);
    static void GetLocalRotation(engine::Transform* t, float& x, float& y, float& z);
    // World rotation as a quaternion.
    static void SetRotation(engine::Transform* t, float x, float y, float z, float w);

    // Scratch values back to their start. For test fixtures.
    static void ResetForTests();
};

}  // namespace Framework
