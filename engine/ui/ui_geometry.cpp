#include "engine/ui/ui_geometry.h"

#include <cmath>

namespace engine::detail {

namespace {
bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The ray through a screen point; false when the camera gives none.
bool PointerRay(const glm::vec2& screen, EventCamera* camera, glm::vec3& origin, glm::vec3& direction);
}  // namespace

bool ScreenPointOnRectPlane(const RectTransform* rect, const glm::vec2& screen, EventCamera* camera, RectHit& out) {
    if (!rect) return false;
    glm::vec3 origin, direction;
    if (!PointerRay(screen, camera, origin, direction)) return false;
    const glm::mat4 l2w = rect->localToWorldMatrix();
    const glm::vec3 ax = glm::vec3(l2w[0]), ay = glm::vec3(l2w[1]), p0 = glm::vec3(l2w[3]);
    const glm::vec3 n = glm::cross(ax, ay);
    const float nn = glm::dot(n, n);
    if (!(nn > 0.0f) || !std::isfinite(nn)) return false;  // a zero x or y scale
    const float denom = glm::dot(n, direction);
    if (std::abs(denom) <= 1e-12f * std::sqrt(nn)) return false;  // edge-on
    const float t = glm::dot(n, p0 - origin) / denom;
    if (!std::isfinite(t)) return false;
    if (camera && t < 0.0f) return false;
    const glm::vec3 world = origin + direction * t;
    if (!Finite(world)) return false;
    // The local point: solve world - p0 = u * ax + v * ay in the plane.
    const glm::vec3 d = world - p0;
    const float a11 = glm::dot(ax, ax), a12 = glm::dot(ax, ay), a22 = glm::dot(ay, ay);
    const float b1 = glm::dot(d, ax), b2 = glm::dot(d, ay);
    const float det = a11 * a22 - a12 * a12;
    if (!(std::abs(det) > 0.0f) || !std::isfinite(det)) return false;
    const glm::vec2 local{(b1 * a22 - b2 * a12) / det, (b2 * a11 - b1 * a12) / det};
    if (!std::isfinite(local.x) || !std::isfinite(local.y)) return false;
    out.local = local;
    out.world = world;
    out.distance = camera ? t : 0.0f;
    return true;
}

bool ScreenPointInRect(const RectTransform* rect, const glm::vec2& screen, EventCamera* camera) {
    RectHit hit;
    if (!ScreenPointOnRectPlane(rect, screen, camera, hit)) return false;
    return rect->rect().Contains(hit.local);
}

namespace {
bool PointerRay(const glm::vec2& screen, EventCamera* camera, glm::vec3& origin, glm::vec3& direction) {
    if (!camera) {
        origin = {screen.x, screen.y, 0.0f};
        direction = {0.0f, 0.0f, 1.0f};
        return std::isfinite(screen.x) && std::isfinite(screen.y);
    }
    // Cameras come with the event system's camera interface.
    return false;
}
}  // namespace

}  // namespace engine::detail
