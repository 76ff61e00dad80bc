// Ray casts against the colliders of the scene (engine/physics/collider.h), and the per-frame contact pass.
//
//   engine::RaycastHit hit;
//   if (engine::Physics::Raycast(camera, {x, y, 0}, hit, 100.0f, 1 << 8)) Use(hit.collider.get());
//   std::array<engine::RaycastHit, 10> hits;        // kept by the caller, reused every time
//   int n = engine::Physics::RaycastNonAlloc(ray, hits, 100.0f);   // the n nearest, nearest first
//
// A ray hits every collider that participates (enabled, its object active in the hierarchy; triggers
// included) whose object's layer is in the mask (bit n for layer n; -1, the default, is every layer), at
// its first entry into the shape within maxDistance (infinite by default). A collider whose shape holds
// the ray's origin is not hit: the ray leaves it without entering. The direction need not be of unit
// length; a zero, NaN or infinite direction, a NaN origin or a negative or NaN distance hits nothing.
// Screen points go through Camera::ScreenPointToRay (pixels from the target's lower-left corner).
// Results are sorted by distance, ties in the colliders' creation order. Main thread only.
#pragma once

#include "engine/physics/collider.h"
#include "engine/render/camera.h"

#include <limits>
#include <span>

namespace engine {

struct RaycastHit {
    glm::vec3 point{0.0f};
    glm::vec3 normal{0.0f};  // outward, of unit length
    float distance = 0.0f;   // from the ray's origin
    Ref<Collider> collider;
};

class Physics {
public:
    static constexpr int kAllLayers = -1;
    static constexpr float kInfinity = std::numeric_limits<float>::infinity();

    // The nearest hit; `hit` is left as it was when there is none.
    static bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance = kInfinity, int layerMask = kAllLayers);
    static bool Raycast(const Camera& camera, const glm::vec3& screenPoint, RaycastHit& hit,
                        float maxDistance = kInfinity, int layerMask = kAllLayers);
    // The nearest hits, as many as `results` holds, written to its first entries nearest first; the
    // count written. The entries after them are left as they were.
    static int RaycastNonAlloc(const Ray& ray, std::span<RaycastHit> results, float maxDistance = kInfinity,
                               int layerMask = kAllLayers);
    static int RaycastNonAlloc(const Camera& camera, const glm::vec3& screenPoint, std::span<RaycastHit> results,
                               float maxDistance = kInfinity, int layerMask = kAllLayers);
};

namespace detail {
// The contact pass (see engine/physics/collider.h); the frame loop runs it after the fixed steps of a
// frame in which at least one ran.
void StepPhysicsContacts();
// Forgets every contact without notices (engine reset).
void ClearPhysicsContacts();
}  // namespace detail

}  // namespace engine
