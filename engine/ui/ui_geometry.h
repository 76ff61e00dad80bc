#pragma once
// Screen points against UI rectangles, for the graphic raycaster and the raycast filters of masks and
// clips. Engine-internal.

#include "engine/math.h"
#include "engine/scene_object.h"

namespace engine {

class EventCamera;

namespace detail {

// Where the pointer's ray meets the rectangle's plane. An overlay (null camera) looks along +z
// through (x, y, 0) and meets the plane wherever it lies; through a camera, a plane behind the ray's
// origin is not met. False for a plane seen edge-on, a rectangle with a zero x or y scale, or values
// that are not finite.
struct RectHit {
    glm::vec2 local{0.0f};
    glm::vec3 world{0.0f};
    float distance = 0.0f;  // along the ray; 0 for an overlay
};
bool ScreenPointOnRectPlane(const RectTransform* rect, const glm::vec2& screen, EventCamera* camera, RectHit& out);

// The same in two steps, for testing one point against many rectangles: the pointer's ray once, then
// the plane of each rectangle given by its local-to-world placement (x axis, y axis, origin).
struct PointerRay {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f, 0.0f, 1.0f};
    bool throughCamera = false;
};
bool MakePointerRay(const glm::vec2& screen, EventCamera* camera, PointerRay& out);
bool RayOnPlane(const PointerRay& ray, const glm::vec3& axisX, const glm::vec3& axisY, const glm::vec3& origin,
                RectHit& out);
// The point lies in rect(): lower and left edges in, upper and right edges out.
bool ScreenPointInRect(const RectTransform* rect, const glm::vec2& screen, EventCamera* camera);

}  // namespace detail
}  // namespace engine
