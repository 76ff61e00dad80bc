/*
 * Turns a screen point into a ray, meets it with a rectangle's plane and expresses the hit in the
 * rectangle's own axes, where containment is a plain rectangle test. ScreenPointInRect runs the
 * whole chain, while the raycaster's two steps can share one ray among many rectangles. A step
 * that fails returns false without a usable result, and the callers pass that on as a miss.
 */
#include "engine/ui/ui_geometry.h"

#include "engine/input/event_camera.h"
#include "engine/math.h"

#include <cmath>

namespace engine::detail {

namespace {
}  // namespace

bool MakePointerRay(const glm::vec2& screen, EventCamera* camera, PointerRay& out) {
    if (!camera) {
        out.origin = {screen.x, screen.y, 0.0f};
        out.direction = {0.0f, 0.0f, 1.0f};
        out.throughCamera = false;
        return std::isfinite(screen.x) && std::isfinite(screen.y);
    }
    glm::vec3 origin, direction;
    if (!camera->ScreenPointToEventRay(screen, origin, direction)) return false;
    if (!Finite(origin) || !Finite(direction)) return false;
    const float length = glm::length(direction);
    // Written as a negated comparison so that a NaN length fails too.
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    out.origin = origin;
    out.direction = direction / length;
    out.throughCamera = true;
    return true;
}

bool RayOnPlane(const PointerRay& ray, const glm::vec3& ax, const glm::vec3& ay, const glm::vec3& p0, RectHit& out) {
    const glm::vec3 n = glm::cross(ax, ay);
    const float nn = glm::dot(n, n);
    if (!(nn > 0.0f) || !std::isfinite(nn)) return false;  // a zero x or y scale
    const float denom = glm::dot(n, ray.direction);
    // denom is the length of n times the cosine between normal and ray, so scaling by that length
    // makes the limit independent of the rectangle's scale.
    if (std::abs(denom) <= 1e-12f * std::sqrt(nn)) return false;  // edge-on
    const float t = glm::dot(n, p0 - ray.origin) / denom;
    if (!std::isfinite(t)) return false;
    if (ray.throughCamera && t < 0.0f) return false;  // behind the camera
    const glm::vec3 world = ray.origin + ray.direction * t;
    if (!Finite(world)) return false;
    // The local point: solve world - p0 = u * ax + v * ay in the plane.
    const glm::vec3 d = world - p0;
    // Least-squares solution for u and v, which also holds when the axes are skewed. With ax = (2,
    // 0, 0), ay = (0, 4, 0) and d = (6, 8, 0), b1 is 12, b2 is 32 and det is 64, giving local (3,
    // 2).
    const float a11 = glm::dot(ax, ax), a12 = glm::dot(ax, ay), a22 = glm::dot(ay, ay);
    const float b1 = glm::dot(d, ax), b2 = glm::dot(d, ay);
    const float det = a11 * a22 - a12 * a12;
    if (!(std::abs(det) > 0.0f) || !std::isfinite(det)) return false;
    const glm::vec2 local{(b1 * a22 - b2 * a12) / det, (b2 * a11 - b1 * a12) / det};
    if (!std::isfinite(local.x) || !std::isfinite(local.y)) return false;
    out.local = local;
    out.world = world;
    // An overlay may meet the plane at a negative t, so t is not reported as a distance there.
    out.distance = ray.throughCamera ? t : 0.0f;
    return true;
}

bool ScreenPointOnRectPlane(const RectTransform* rect, const glm::vec2& screen, EventCamera* camera, RectHit& out) {
    if (!rect) return false;
    PointerRay ray;
    if (!MakePointerRay(screen, camera, ray)) return false;
    const glm::mat4 l2w = rect->localToWorldMatrix();
    // Columns 0 and 1 are the world axes with their scale kept, which makes the hit come out in
    // local units; column 3 is the local origin.
    return RayOnPlane(ray, glm::vec3(l2w[0]), glm::vec3(l2w[1]), glm::vec3(l2w[3]), out);
}

bool ScreenPointInRect(const RectTransform* rect, const glm::vec2& screen, EventCamera* camera) {
    RectHit hit;
    if (!ScreenPointOnRectPlane(rect, screen, camera, hit)) return false;
    return rect->rect().Contains(hit.local);
}

}  // namespace engine::detail
