/*
 * Keeps a list of live colliders, joined in the constructor and left in the destructor, and turns
 * each one's local settings into a world-space shape. Shapes are computed afresh from the
 * transform on each call, and bounds() goes through the virtual WorldShape, so ray casts, contacts
 * and bounds agree on the same geometry.
 */
#include "engine/physics/collider.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace engine {

SELVANE_REGISTER(Collider);
SELVANE_REGISTER(BoxCollider);
SELVANE_REGISTER(SphereCollider);
SELVANE_REGISTER(CapsuleCollider);

namespace {
std::vector<Collider*>& Registry() {
    // Allocated once and not freed, so a collider destroyed during static teardown can still take
    // itself out of the list.
    static auto* all = new std::vector<Collider*>;
    return *all;
}
uint64_t nextOrder = 0;

glm::vec3 WorldCenter(const Collider& c) { return c.transform()->TransformPoint(c.center()); }
glm::vec3 AbsScale(const Collider& c) { return glm::abs(c.transform()->lossyScale()); }
}  // namespace

namespace detail {
const std::vector<Collider*>& AllColliders() { return Registry(); }
}  // namespace detail

Collider::Collider() : order_(nextOrder++) { Registry().push_back(this); }

Collider::~Collider() {
    auto& all = Registry();
    // std::remove keeps the others in sequence, so the list stays in creation order.
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

bool Collider::Participates() const { return IsAlive() && isActiveAndEnabled(); }

Bounds Collider::bounds() const {
    physics::Shape s = WorldShape();
    return Bounds::FromMinMax(s.AabbMin(), s.AabbMax());
}

physics::Shape Collider::WorldShape() const {
    physics::Shape s;
    s.kind = physics::Shape::Kind::Sphere;
    s.center = WorldCenter(*this);
    return s;
}

physics::Shape BoxCollider::WorldShape() const {
    physics::Shape s;
    s.kind = physics::Shape::Kind::Box;
    s.center = WorldCenter(*this);
    s.axes = glm::mat3_cast(transform()->rotation());
    s.half = glm::abs(size_) * AbsScale(*this) * 0.5f;
    return s;
}

physics::Shape SphereCollider::WorldShape() const {
    physics::Shape s;
    s.kind = physics::Shape::Kind::Sphere;
    s.center = WorldCenter(*this);
    glm::vec3 k = AbsScale(*this);
    s.radius = std::fabs(radius_) * std::max({k.x, k.y, k.z});
    return s;
}

void CapsuleCollider::SetDirection(int axis) {
    if (axis < 0 || axis > 2) throw std::invalid_argument("CapsuleCollider direction must be 0, 1 or 2");
    direction_ = axis;
}

physics::Shape CapsuleCollider::WorldShape() const {
    physics::Shape s;
    s.kind = physics::Shape::Kind::Capsule;
    s.center = WorldCenter(*this);
    glm::vec3 k = AbsScale(*this);
    float along = k[direction_];
    // The remainder picks the two other axes: direction 1 gives 2 and 0.
    float across = std::max(k[(direction_ + 1) % 3], k[(direction_ + 2) % 3]);
    s.radius = std::fabs(radius_) * across;
    // The defaults at unit scale give 2 * 1 * 0.5 - 0.5 = 0.5: the ends lie 0.5 from the centre
    // and the caps bring the length back to 2. The clamp stops the ends of a short capsule from
    // crossing over.
    float halfInner = std::max(0.0f, std::fabs(height_) * along * 0.5f - s.radius);
    glm::vec3 localAxis{0.0f};
    localAxis[direction_] = 1.0f;
    glm::vec3 axis = transform()->rotation() * localAxis;
    s.a = s.center - axis * halfInner;
    s.b = s.center + axis * halfInner;
    return s;
}

}  // namespace engine
