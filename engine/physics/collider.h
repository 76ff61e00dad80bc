// Colliders: box, sphere and capsule shapes on scene objects, found by ray casts (engine/physics/physics.h)
// and reporting contacts to the components of their objects.
//
//   auto* box = go->AddComponent<engine::BoxCollider>();
//   box->SetSize({2, 1, 2});                       // local units, centred on center()
//   auto* zone = area->AddComponent<engine::SphereCollider>();
//   zone->SetIsTrigger(true);                      // trigger contacts: enter, stay, exit
//   class Door : public engine::Behaviour, public engine::ContactReceiver {
//       void OnTriggerEnter(engine::Collider* other) override { ... }
//   };
//
// Shapes follow their object's transform: the world position and rotation, and the lossy scale (a box
// scales per axis; a sphere's radius by the largest scale component; a capsule's height by the scale
// along its direction and its radius by the larger of the other two). A collider takes part in ray casts
// and contacts while it is enabled and its object is active in the hierarchy.
//
// Contacts are found once per frame in which a fixed step ran, after the fixed steps (there are no
// bodies that move by themselves: objects move where components put them). Two colliders are in contact
// while their shapes overlap or touch; colliders of one object never touch each other. A contact where
// either collider is a trigger is a trigger contact: OnTriggerEnter on the pass where it begins,
// OnTriggerStay on each later pass while it lasts, OnTriggerExit on the first pass where it has ended.
// A contact between two non-triggers is a collision: OnCollisionEnter when it begins. Each side hears
// with the other side's collider, through every enabled ContactReceiver component on its own object,
// and only while its own collider is enabled on an active object: when a collider is disabled,
// deactivated or destroyed, its contacts end and only the other side hears the exit (with null as the
// collider when that collider was destroyed). In one pass the exits come first, then the enters and
// stays, each in the order of the colliders' creation. An exception escaping a receiver is logged as an
// Exception console message and the pass goes on. Main thread only.
#pragma once

#include "engine/math.h"
#include "engine/physics/shapes.h"
#include "engine/render/mesh.h"  // Bounds
#include "engine/scene_object.h"

namespace engine {

class Collider;

// Contact notices; a component that wants them also derives from this.
class ContactReceiver {
public:
    virtual ~ContactReceiver() = default;
    virtual void OnTriggerEnter(Collider* /*other*/) {}
    virtual void OnTriggerStay(Collider* /*other*/) {}
    virtual void OnTriggerExit(Collider* /*other*/) {}
    virtual void OnCollisionEnter(Collider* /*other*/) {}
};

class Collider : public Behaviour {
    SELVANE_OBJECT(Collider, Behaviour, "Engine.Collider")

public:
    Collider();
    ~Collider() override;

    bool isTrigger() const { return isTrigger_; }
    void SetIsTrigger(bool trigger) { isTrigger_ = trigger; }
    // The shape's centre in the object's local space. Default (0, 0, 0).
    const glm::vec3& center() const { return center_; }
    void SetCenter(const glm::vec3& c) { center_ = c; }
    // Enabled and on an object active in the hierarchy.
    bool Participates() const;
    // The world-aligned box around the shape now.
    Bounds bounds() const;

    // The shape in world space now (a sphere of radius 0 on a plain Collider).
    virtual physics::Shape WorldShape() const;
    // Order of creation among colliders (the ties of sorted results and the contact order).
    uint64_t creationOrder() const { return order_; }

private:
    glm::vec3 center_{0.0f};
    bool isTrigger_ = false;
    uint64_t order_;
};

class BoxCollider : public Collider {
    SELVANE_OBJECT(BoxCollider, Collider, "Engine.BoxCollider")

public:
    // Local size. Default (1, 1, 1); negative components count as their magnitude.
    const glm::vec3& size() const { return size_; }
    void SetSize(const glm::vec3& s) { size_ = s; }
    physics::Shape WorldShape() const override;

private:
    glm::vec3 size_{1.0f};
};

class SphereCollider : public Collider {
    SELVANE_OBJECT(SphereCollider, Collider, "Engine.SphereCollider")

public:
    float radius() const { return radius_; }  // default 0.5
    void SetRadius(float r) { radius_ = r; }
    physics::Shape WorldShape() const override;

private:
    float radius_ = 0.5f;
};

class CapsuleCollider : public Collider {
    SELVANE_OBJECT(CapsuleCollider, Collider, "Engine.CapsuleCollider")

public:
    float radius() const { return radius_; }  // default 0.5
    void SetRadius(float r) { radius_ = r; }
    // End to end, the caps included; a height below twice the radius gives a sphere. Default 2.
    float height() const { return height_; }
    void SetHeight(float h) { height_ = h; }
    // The local axis the capsule lies along: 0 x, 1 y (default), 2 z; others throw std::invalid_argument.
    int direction() const { return direction_; }
    void SetDirection(int axis);
    physics::Shape WorldShape() const override;

private:
    float radius_ = 0.5f;
    float height_ = 2.0f;
    int direction_ = 1;
};

namespace detail {
// Every live collider, in creation order (enabled or not).
const std::vector<Collider*>& AllColliders();
}  // namespace detail

}  // namespace engine
