// Rectangle geometry for the UI: screen points to and from a rectangle's plane, its world corners, and
// sizing along one axis with the current anchors.
//
//   glm::vec2 local;
//   if (engine::RectGeometry::ScreenPointToLocalPoint(button, touch, nullptr, local)) { ... }  // overlay
//   bool inside = engine::RectGeometry::ContainsScreenPoint(button, touch, uiCamera);
//   engine::RectGeometry::SetSizeAlongAxis(panel, engine::RectAxis::Vertical, 240);
//
// Spaces. A rectangle's local space has its pivot at the origin and rect() in it; its plane is the
// local z = 0 plane, carried into the world by the transform chain (rotation and scale included).
// Screen points are pixels from the screen's lower-left corner.
//
// Cameras. Through a camera (engine/render/camera.h) a screen point is the ray Camera::ScreenPointToRay
// gives, from the near plane; a plane the ray meets behind its origin is not hit. A null camera means
// a screen-space overlay: world x and y are screen pixels, and a screen point looks straight down +z,
// meeting a plane wherever it lies along z (in front or behind).
//
// Failures: a conversion returns false for a destroyed camera, when the ray runs along the plane, when
// the plane is behind a camera, when the rectangle is flattened to a line or a point (a zero x or y
// scale), or when a value on the way is not finite; the out value is then left as it was. A zero z scale flattens only the
// plane's thickness and converts normally.
#pragma once

#include "engine/math.h"
#include "engine/render/camera.h"
#include "engine/scene_object.h"

#include <array>

namespace engine {

// The two axes of a rectangle, numbered as the scripts number them.
enum class RectAxis : int { Horizontal = 0, Vertical = 1 };

class RectGeometry {
public:
    // The point of the rectangle's plane under a screen point, in the rectangle's local space.
    static bool ScreenPointToLocalPoint(const RectTransform* rect, const glm::vec2& screen, const Camera* camera,
                                        glm::vec2& local);
    // The same point in world space.
    static bool ScreenPointToWorldPoint(const RectTransform* rect, const glm::vec2& screen, const Camera* camera,
                                        glm::vec3& world);
    // Whether the screen point falls inside rect(): lower and left edges inside, upper and right edges
    // outside, so that two rectangles sharing an edge never both contain a point of it. False when the
    // conversion fails.
    static bool ContainsScreenPoint(const RectTransform* rect, const glm::vec2& screen, const Camera* camera);
    // rect()'s corners in world space: lower-left, upper-left, upper-right, lower-right.
    static std::array<glm::vec3, 4> WorldCorners(const RectTransform* rect);

    // Gives rect() the size `size` along `axis` without touching the anchors: the size delta becomes
    // what the size adds to the anchors' span of the parent. The pivot stays where it is.
    static void SetSizeAlongAxis(RectTransform* rect, RectAxis axis, float size);
};

}  // namespace engine
