#pragma once
// UI geometry helpers: float and angle comparisons, small vector helpers, the size of a camera's view,
// screen and world points, and the size of UI rectangles.
//
//   GeometryUtil::IsFloatEqual(0.0f, 0.0099f);        // true: closer than epsilon
//   GeometryUtil::AddAngle(350, 20);                  // 10
//   GeometryUtil::SetWidth(panel, 240);               // keeps the anchors
//
// A missing rectangle or camera is an error: std::invalid_argument (a script error for a script call).
// Rectangles are (x, y, width, height) with (x, y) the lower-left corner; screen points are pixels
// from the screen's lower-left corner.

#include <span>

#include "engine/math.h"
#include "engine/render/camera.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"

namespace Framework {

class GeometryUtil {
public:
    GeometryUtil() = delete;

    // The tolerance of every float comparison of this class.
    static constexpr float epsilon = 0.01f;

    // |f1 - f2| < epsilon (strictly: a difference of exactly epsilon is not equal).
    static bool IsFloatEqual(float f1, float f2);
    // IsFloatEqual on x, y and z.
    static bool IsPosEqual(const glm::vec3& pos1, const glm::vec3& pos2);
    static bool IsPosEqual(float x1, float y1, float z1, float x2, float y2, float z2);

    // (subtractor - subtrahend), or (a + b), wrapped into 0..360 by t - floor(t / 360) * 360.
    static float SubstractAngle(float subtractor, float subtrahend);
    static float AddAngle(float a, float b);

    // The unit normal of (a - c) x (b - c); (0, 0, 0) when that cross product is 0.00001 long or less
    // (the points lie on one line).
    static glm::vec3 GetSurfaceNormalVec(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c);
    // The same for corners 0, 1 and 2; fewer than three corners throw std::invalid_argument.
    static glm::vec3 GetSurfaceNormalVec(std::span<const glm::vec3> corners);

    // The slope of the line from `from` to `to` in the x-y plane (z dropped), 0 to 90 degrees: the
    // angle to the +x axis for a direction to the right (x >= 0), else to the -x axis. A zero vector
    // gives 0.
    static float CalculateAngleOfXAxis(const glm::vec3& from, const glm::vec3& to);

    // A copy with component `direction` (0 x, 1 y, 2 z) replaced; another index throws
    // std::out_of_range.
    static glm::vec2 ChangeVector2(const glm::vec2& vector, int direction, float newValue);
    static glm::vec3 ChangeVector3(const glm::vec3& vector, int direction, float newValue);

    // The height of a perspective camera's view at distance z: |z| * 2 * tan(fieldOfView / 2).
    static float GetViewHeight(float z, const engine::Camera* camera);
    // GetViewHeight times the camera's aspect.
    static float GetViewWith(float z, const engine::Camera* camera);

    // The world point under a screen point at the depth of `reference` along the camera's forward axis.
    static glm::vec3 ScreenTo3DWorldPoint(const glm::vec2& screenPoint, const engine::Camera* camera,
                                          const glm::vec3& reference);

    // The world position through the world camera to a screen point, plus the offset; its x and y cast
    // onto the UI plane's rectangle through the UI camera (null: an overlay). True when the cast hit the
    // plane; `outPoint` is then the world point on it (else left as it was).
    static bool WorldTo2DCameraPoint(const glm::vec3& worldPosition, const engine::Camera* worldCamera,
                                     const engine::RectTransform* uiPlane, const engine::Camera* uiCamera,
                                     const glm::vec3& screenOffset, glm::vec3& outPoint);
    // The screen point in the rectangle's local space through the UI camera (null: an overlay); (0, 0)
    // when the conversion fails.
    static glm::vec2 ScreenToLocalPos(const glm::vec2& screenPoint, const engine::RectTransform* rect,
                                      const engine::Camera* uiCamera);

    // Whether the screen point (x, y) lies in the rectangle. For a canvas that is not an overlay: the
    // rectangle seen through `camera`. For an overlay: the rectangle's rect() scaled by its lossy scale
    // and moved to its world position, left and bottom edges inside, right and top edges outside.
    static bool RectContainsScreenPoint(const glm::vec3& screenPoint, const engine::Canvas* canvas,
                                        const engine::RectTransform* rect, const engine::Camera* camera);
    // The rectangle's position as a screen point: its world position on an overlay, else the world
    // position through the canvas's camera (the one it is drawn and hit through).
    static glm::vec2 LocalToScreenPos(const engine::RectTransform* rect, const engine::Canvas* canvas);
    // That screen point in the local space of the canvas's own rectangle, through the same camera;
    // (0, 0) when the conversion fails.
    static glm::vec2 LocalToCanvasPos(const engine::RectTransform* rect, const engine::Canvas* canvas);
    // The rectangle with its corners on whole screen pixels when the canvas is pixel perfect (and not in
    // world space); rect() otherwise.
    static engine::Rect PixelAdjustRect(const engine::RectTransform* rect, const engine::Canvas* canvas);
    // The reference resolution of the canvas scaler on the canvas's object; none is an error.
    static glm::vec2 GetCanvasResolution(const engine::Canvas* canvas);
    // Width and height of the canvas's own rectangle.
    static glm::vec2 GetCanvasSize(const engine::Canvas* canvas);

    // The rectangle's four world corners to screen points s0..s3 (lower-left, upper-left, upper-right,
    // lower-right): (s0.x, s0.y, s3.x - s0.x, s1.y - s0.y).
    static engine::Rect GetEnginePixelRect(const engine::RectTransform* rect, const engine::Camera* camera);
    // The same with y measured from the top of the camera's pixel rectangle.
    static engine::Rect GetNativePixelRect(const engine::RectTransform* rect, const engine::Camera* camera);

    // Width and height of the rectangle's own rect().
    static float GetWidth(const engine::RectTransform* rect);
    static float GetHeight(const engine::RectTransform* rect);
    // Axis 0 the width, 1 the height, any other 0.
    static float GetSize(const engine::RectTransform* rect, int axis);
    static glm::vec2 GetSize(const engine::RectTransform* rect);

    // Sets the size along an axis keeping the current anchors: with stretched anchors the size delta is
    // what the size adds to the anchors' span of the parent. SetSize's axis is 0 (horizontal) or 1
    // (vertical); another axis throws std::out_of_range.
    static void SetWidth(engine::RectTransform* rect, float width);
    static void SetHeight(engine::RectTransform* rect, float height);
    static void SetSize(engine::RectTransform* rect, int axis, float size);

    // Replace x or y of the anchored position.
    static void SetAnchorPosX(engine::RectTransform* rect, float value);
    static void SetAnchorPosY(engine::RectTransform* rect, float value);
};

}  // namespace Framework
