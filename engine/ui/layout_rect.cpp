/*
 * Screen conversions run in up to three steps: the rectangle's world matrix becomes a plane, a ray
 * from the screen point is intersected with it, and the hit is solved back into the plane's own
 * axes. The world query stops after the second step, while the containment test goes through all
 * three and compares the result with rect(). Corners and sizing skip the plane and work directly
 * from the matrix, or from the anchors and the parent's size.
 */
#include "engine/ui/layout_rect.h"
#include "engine/math.h"

#include <cmath>

namespace engine {

namespace {

// The rectangle's plane in world space: the pivot and the world images of the local x and y units.
struct Plane {
    glm::vec3 origin;
    glm::vec3 ax;
    glm::vec3 ay;
    glm::vec3 normal;
};

bool RectPlane(const RectTransform* rect, Plane& plane) {
    glm::mat4 m = rect->localToWorldMatrix();
    plane.origin = glm::vec3(m[3]);
    plane.ax = glm::vec3(m[0]);
    plane.ay = glm::vec3(m[1]);
    plane.normal = glm::cross(plane.ax, plane.ay);
    if (!Finite(plane.origin) || !Finite(plane.normal)) return false;
    // A zero (or vanishing) x or y scale leaves no plane to meet.
    float scale = glm::dot(plane.ax, plane.ax) * glm::dot(plane.ay, plane.ay);
    // The squared cross product equals scale times the squared sine of the angle between the axes,
    // so comparing against scale makes the test independent of the rectangle's size: axes within
    // about 1e-6 radians of parallel are rejected.
    float area = glm::dot(plane.normal, plane.normal);
    return area > 1e-12f * scale && area > 0.0f;
}

bool HitPlane(const Plane& plane, const glm::vec2& screen, const Camera* camera, glm::vec3& world) {
    glm::vec3 origin;
    glm::vec3 direction;
    if (camera) {
        if (!camera->IsAlive()) return false;
        Ray ray = camera->ScreenPointToRay({screen, 0.0f});
        origin = ray.origin;
        direction = ray.direction;
    } else {
        origin = {screen.x, screen.y, 0.0f};
        direction = kVectorForward;
    }
    if (!Finite(origin) || !Finite(direction)) return false;
    float denom = glm::dot(direction, plane.normal);
    // Scaling by both lengths turns this into a limit on the angle between ray and plane, whatever
    // their magnitudes. The negated comparison below also rejects a NaN denom.
    float limit = 1e-6f * glm::length(plane.normal) * glm::length(direction);
    if (!(std::fabs(denom) > limit)) return false;  // along the plane
    float t = glm::dot(plane.origin - origin, plane.normal) / denom;
    // Negative t is refused only with a camera. An overlay ray starts at z = 0, so a rectangle at
    // z = -5 facing it gives t = -5 and still counts as hit.
    if (!std::isfinite(t) || (camera && t < 0.0f)) return false;
    glm::vec3 hit = origin + direction * t;
    if (!Finite(hit)) return false;
    world = hit;
    return true;
}

// Local x and y of a point of the plane: the solution of origin + u ax + v ay = point.
bool PlaneCoordinates(const Plane& plane, const glm::vec3& point, glm::vec2& local) {
    glm::vec3 d = point - plane.origin;
    double aa = glm::dot(plane.ax, plane.ax);
    double ab = glm::dot(plane.ax, plane.ay);
    double bb = glm::dot(plane.ay, plane.ay);
    double ad = glm::dot(plane.ax, d);
    double bd = glm::dot(plane.ay, d);
    // The ab terms keep the solution right when the axes are skewed. With ax = (2,0,0), ay =
    // (0,3,0) and d = (4,6,0), det is 36 and both u and v are 2.
    double det = aa * bb - ab * ab;
    if (!(det > 0.0)) return false;
    double u = (bb * ad - ab * bd) / det;
    double v = (aa * bd - ab * ad) / det;
    if (!std::isfinite(u) || !std::isfinite(v)) return false;
    local = {static_cast<float>(u), static_cast<float>(v)};
    return std::isfinite(local.x) && std::isfinite(local.y);
}

}  // namespace

bool RectGeometry::ScreenPointToWorldPoint(const RectTransform* rect, const glm::vec2& screen,
                                           const Camera* camera, glm::vec3& world) {
    if (!rect || !rect->IsAlive()) return false;
    Plane plane;
    if (!RectPlane(rect, plane)) return false;
    return HitPlane(plane, screen, camera, world);
}

bool RectGeometry::ScreenPointToLocalPoint(const RectTransform* rect, const glm::vec2& screen,
                                           const Camera* camera, glm::vec2& local) {
    if (!rect || !rect->IsAlive()) return false;
    Plane plane;
    glm::vec3 world;
    if (!RectPlane(rect, plane) || !HitPlane(plane, screen, camera, world)) return false;
    return PlaneCoordinates(plane, world, local);
}

bool RectGeometry::ContainsScreenPoint(const RectTransform* rect, const glm::vec2& screen, const Camera* camera) {
    glm::vec2 local;
    if (!ScreenPointToLocalPoint(rect, screen, camera, local)) return false;
    return rect->rect().Contains(local);
}

std::array<glm::vec3, 4> RectGeometry::WorldCorners(const RectTransform* rect) {
    if (!rect || !rect->IsAlive()) return {};
    Rect r = rect->rect();
    glm::mat4 m = rect->localToWorldMatrix();
    auto at = [&m](float x, float y) { return glm::vec3(m * glm::vec4(x, y, 0.0f, 1.0f)); };
    return {at(r.xMin(), r.yMin()), at(r.xMin(), r.yMax()), at(r.xMax(), r.yMax()), at(r.xMax(), r.yMin())};
}

void RectGeometry::SetSizeAlongAxis(RectTransform* rect, RectAxis axis, float size) {
    if (!rect || !rect->IsAlive()) return;
    int a = axis == RectAxis::Vertical ? 1 : 0;
    glm::vec2 parentSize = rect->parentRect().size();
    glm::vec2 delta = rect->sizeDelta();
    // With a parent 400 wide and anchors at 0.25 and 0.75, the span is 200, so size 240 gives a
    // delta of 40 and size 150 gives -50. The other axis keeps its delta.
    delta[a] = size - parentSize[a] * (rect->anchorMax()[a] - rect->anchorMin()[a]);
    rect->SetSizeDelta(delta);
}

}  // namespace engine
