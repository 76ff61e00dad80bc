// World-space collision shapes and the geometry the colliders' queries rest on: overlap tests between
// boxes (oriented), spheres and capsules, and ray intersections. Internal to engine/physics.
#pragma once

#include "engine/math.h"

#include <glm/glm.hpp>

namespace engine::physics {

struct Shape {
    enum class Kind { Box, Sphere, Capsule };
    Kind kind = Kind::Sphere;
    glm::vec3 center{0.0f};
    glm::mat3 axes{1.0f};     // box: its unit axes as columns
    glm::vec3 half{0.0f};     // box: half extents along its axes
    float radius = 0.0f;      // sphere and capsule
    glm::vec3 a{0.0f};        // capsule: the ends of its inner segment
    glm::vec3 b{0.0f};

    // The world-aligned box around the shape.
    glm::vec3 AabbMin() const;
    glm::vec3 AabbMax() const;
};

// True when the shapes overlap or touch.
bool Overlap(const Shape& s, const Shape& t);

// The first entry of a ray (origin, unit direction) into the shape at a distance in [0, maxDistance]:
// its distance and the outward surface normal there. A ray that starts inside the shape does not enter
// it and gives false.
bool IntersectRay(const Shape& s, const glm::vec3& origin, const glm::vec3& dir, float maxDistance, float& distance,
                  glm::vec3& normal);

// Helpers, exposed for the tests of the geometry.
glm::vec3 ClosestOnSegment(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b);
float SegmentSegmentDistance(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& q0, const glm::vec3& q1);
float PointBoxDistance(const glm::vec3& p, const Shape& box);

}  // namespace engine::physics
