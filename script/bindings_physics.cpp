// Script exports of the physics layer: the colliders, ray casts and their hits. Hits are objects the
// script makes once and hands back to every cast, so casting allocates nothing on the script side.
//
//   local hit = Engine.RaycastHit.New()
//   if Engine.Physics.Raycast(camera, Vector3.New(x, y, 0), hit, 100, mask) then use(hit.collider) end
//   local hits = {}
//   for i = 1, 10 do hits[i] = Engine.RaycastHit.New() end
//   local n = Engine.Physics.RaycastAll(origin, direction, hits, 50)  -- hits[1..n], nearest first
//
// Distances default to infinity (math.huge) and masks to every layer (-1). RaycastAll fills at most as
// many hits as the list holds and leaves the entries after the count as they were.
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/physics/physics.h"
#include "script/class.h"
#include "script/value_types.h"

namespace script {

namespace {

using engine::Camera;
using engine::Collider;
using engine::Physics;
using engine::RaycastHit;
using HitPtr = std::shared_ptr<RaycastHit>;
using HitList = std::vector<HitPtr>;

constexpr float kInf = std::numeric_limits<float>::infinity();

RaycastHit& Target(const HitPtr& hit) {
    if (!hit) throw std::invalid_argument("Raycast needs a RaycastHit to fill");
    return *hit;
}

// Casts into scratch hits and copies them to the script's objects: a list entry that is nil or not a
// RaycastHit is an error before anything is written.
int CastInto(const engine::Ray& ray, const HitList& hits, float maxDistance, int mask) {
    for (const HitPtr& h : hits) Target(h);
    static auto* scratch = new std::vector<RaycastHit>;
    scratch->resize(hits.size());
    int n = Physics::RaycastNonAlloc(ray, *scratch, maxDistance, mask);
    for (int i = 0; i < n; ++i) *hits[i] = (*scratch)[i];
    return n;
}

Camera& CameraOf(Camera* camera) {
    if (!camera) throw std::invalid_argument("Raycast needs a camera");
    return *camera;
}

}  // namespace

void BindPhysics(LuaState& state) {
    Class<Collider>(state, "Engine.Collider")
        .Base<engine::Behaviour>()
        .Property("isTrigger", &Collider::isTrigger, &Collider::SetIsTrigger)
        .Property("center", &Collider::center, &Collider::SetCenter);
    Class<engine::BoxCollider>(state, "Engine.BoxCollider")
        .Base<Collider>()
        .Property("size", &engine::BoxCollider::size, &engine::BoxCollider::SetSize);
    Class<engine::SphereCollider>(state, "Engine.SphereCollider")
        .Base<Collider>()
        .Property("radius", &engine::SphereCollider::radius, &engine::SphereCollider::SetRadius);
    Class<engine::CapsuleCollider>(state, "Engine.CapsuleCollider")
        .Base<Collider>()
        .Property("radius", &engine::CapsuleCollider::radius, &engine::CapsuleCollider::SetRadius)
        .Property("height", &engine::CapsuleCollider::height, &engine::CapsuleCollider::SetHeight)
        // 0 x, 1 y, 2 z.
        .Property("direction", &engine::CapsuleCollider::direction, &engine::CapsuleCollider::SetDirection);

    Class<RaycastHit>(state, "Engine.RaycastHit")
        .Constructor<>()
        .Property("point", [](RaycastHit& h) { return h.point; })
        .Property("normal", [](RaycastHit& h) { return h.normal; })
        .Property("distance", [](RaycastHit& h) { return h.distance; })
        // nil once the collider is destroyed.
        .Property("collider", [](RaycastHit& h) { return h.collider.get(); });

    StaticClass(state, "Engine.Physics")
        .Static("Raycast",
                [](glm::vec3 origin, glm::vec3 direction, HitPtr hit, float maxDistance, int mask) {
                    return Physics::Raycast(engine::Ray{origin, direction}, Target(hit), maxDistance, mask);
                },
                Defaults(kInf, Physics::kAllLayers))
        // A screen point in pixels from the lower-left corner of the camera's target.
        .Static("Raycast",
                [](Camera* camera, glm::vec3 screenPoint, HitPtr hit, float maxDistance, int mask) {
                    return Physics::Raycast(CameraOf(camera), screenPoint, Target(hit), maxDistance, mask);
                },
                Defaults(kInf, Physics::kAllLayers))
        .Static("RaycastAll",
                [](glm::vec3 origin, glm::vec3 direction, HitList hits, float maxDistance, int mask) {
                    return CastInto(engine::Ray{origin, direction}, hits, maxDistance, mask);
                },
                Defaults(kInf, Physics::kAllLayers))
        .Static("RaycastAll",
                [](Camera* camera, glm::vec3 screenPoint, HitList hits, float maxDistance, int mask) {
                    return CastInto(CameraOf(camera).ScreenPointToRay(screenPoint), hits, maxDistance, mask);
                },
                Defaults(kInf, Physics::kAllLayers));
}

}  // namespace script
