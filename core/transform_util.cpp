/*
 * Passes plain floats between callers and an engine Transform or RectTransform. Setters pack their
 * numbers into the shared scratch values tempVec3, tempVec2 or tempQua and hand those to the
 * engine; the single-axis setters first read the whole vector, then change one component and write
 * it back. Each function that uses a scratch value fills it first, so none here depends on what an
 * earlier call left, but overlapping calls from two threads would mix their values.
 */
#include "core/transform_util.h"

#include <stdexcept>

namespace Framework {

namespace {
// Throws on null, so code after a Require(t) call may use t directly, as the single-axis setters
// do.
engine::Transform& Require(engine::Transform* t) {
    if (!t) throw std::invalid_argument("TransformUtil: the transform is missing");
    return *t;
}
void Out(const glm::vec3& v, float& x, float& y, float& z) {
    x = v.x;
    y = v.y;
    z = v.z;
}
}  // namespace

void TransformUtil::SetPos(engine::Transform* t, float x, float y, float z) {
    // The scratch is filled before the null check, so a refused call still changes tempVec3.
    tempVec3 = {x, y, z};
    Require(t).SetPosition(tempVec3);
}
void TransformUtil::GetPos(engine::Transform* t, float& x, float& y, float& z) { Out(Require(t).position(), x, y, z); }
float TransformUtil::GetPosX(engine::Transform* t) { return Require(t).position().x; }
float TransformUtil::GetPosY(engine::Transform* t) { return Require(t).position().y; }
float TransformUtil::GetPosZ(engine::Transform* t) { return Require(t).position().z; }
void TransformUtil::SetPosX(engine::Transform* t, float x) {
    // Reading first keeps the other axes: SetPosX(t, 9) on (1, 2, 3) writes (9, 2, 3).
    tempVec3 = Require(t).position();
    tempVec3.x = x;
    t->SetPosition(tempVec3);
}
void TransformUtil::SetPosY(engine::Transform* t, float y) {
    tempVec3 = Require(t).position();
    tempVec3.y = y;
    t->SetPosition(tempVec3);
}
void TransformUtil::SetPosZ(engine::Transform* t, float z) {
    tempVec3 = Require(t).position();
    tempVec3.z = z;
    t->SetPosition(tempVec3);
}

void TransformUtil::SetLocalPos(engine::Transform* t, float x, float y, float z) {
    tempVec3 = {x, y, z};
    Require(t).SetLocalPosition(tempVec3);
}
void TransformUtil::GetLocalPos(engine::Transform* t, float& x, float& y, float& z) {
    Out(Require(t).localPosition(), x, y, z);
}
float TransformUtil::GetLocalPosX(engine::Transform* t) { return Require(t).localPosition().x; }
float TransformUtil::GetLocalPosY(engine::Transform* t) { return Require(t).localPosition().y; }
float TransformUtil::GetLocalPosZ(engine::Transform* t) { return Require(t).localPosition().z; }
void TransformUtil::SetLocalPosX(engine::Transform* t, float x) {
    // Read and write must both use the local position; starting from position() would carry world
    // values into y and z.
    tempVec3 = Require(t).localPosition();
    tempVec3.x = x;
    t->SetLocalPosition(tempVec3);
}
void TransformUtil::SetLocalPosY(engine::Transform* t, float y) {
    tempVec3 = Require(t).localPosition();
    tempVec3.y = y;
    t->SetLocalPosition(tempVec3);
}
void TransformUtil::SetLocalPosZ(engine::Transform* t, float z) {
    tempVec3 = Require(t).localPosition();
    tempVec3.z = z;
    t->SetLocalPosition(tempVec3);
}

void TransformUtil::SetAnchoredPos(engine::RectTransform* t, float x, float y) {
    // Tested here instead of through Require, which gives an error that names the UI rectangle.
    if (!t) throw std::invalid_argument("TransformUtil: the UI rectangle is missing");
    tempVec2 = {x, y};
    t->SetAnchoredPosition(tempVec2);
}
void TransformUtil::GetAnchoredPos(engine::RectTransform* t, float& x, float& y) {
    if (!t) throw std::invalid_argument("TransformUtil: the UI rectangle is missing");
    // Unlike the other getters, this one goes through the scratch, so a read also overwrites
    // tempVec2.
    tempVec2 = t->anchoredPosition();
    x = tempVec2.x;
    y = tempVec2.y;
}

void TransformUtil::SetLocalScale(engine::Transform* t, float x, float y, float z) {
    tempVec3 = {x, y, z};
    Require(t).SetLocalScale(tempVec3);
}
void TransformUtil::GetLocalScale(engine::Transform* t, float& x, float& y, float& z) {
    Out(Require(t).localScale(), x, y, z);
}
void TransformUtil::SetLocalRotation(engine::Transform* t, float x, float y, float z) {
    tempVec3 = {x, y, z};
    // The three numbers are Euler angles for the local rotation, while SetRotation takes the four
    // parts of a quaternion and doesn't set the local one.
    Require(t).SetLocalEulerAngles(tempVec3);
}
void TransformUtil::GetLocalRotation(engine::Transform* t, float& x, float& y, float& z) {
    Out(Require(t).localEulerAngles(), x, y, z);
}
void TransformUtil::SetRotation(engine::Transform* t, float x, float y, float z, float w) {
    // The glm constructor takes w first, though this function takes it last: (0, 0, 0, 1), no
    // rotation, becomes glm::quat(1, 0, 0, 0). The parts are passed on without normalizing.
    tempQua = glm::quat(w, x, y, z);
    Require(t).SetRotation(tempQua);
}

// Clears what earlier calls left in the scratch values, so one test can't see another's numbers.
// The quaternion goes back to the identity, w = 1, because all zeros is not a rotation.
void TransformUtil::ResetForTests() {
    tempVec3 = glm::vec3(0.0f);
    tempVec2 = glm::vec2(0.0f);
    tempQua = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}

}  // namespace Framework
