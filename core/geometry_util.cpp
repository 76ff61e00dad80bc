/*
 * Stateless helpers for tolerant comparison, angles, normals and vector edits, and for moving
 * points and rectangles between world, screen and canvas space. The conversions rest on the
 * engine's camera and RectGeometry calls, and several build on one another: LocalToCanvasPos
 * starts from LocalToScreenPos, and GetNativePixelRect flips the result of GetEnginePixelRect.
 * Required pointers pass through Need, which throws an exception naming the method and the missing
 * argument. In screen space overlay mode no camera is used, and world coordinates are taken
 * directly as screen pixels.
 */
#include "core/geometry_util.h"

#include "engine/ui/canvas_scaler.h"
#include "engine/ui/layout_rect.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace Framework {

namespace {

constexpr float kDegToRad = 0.017453292f;

// Returns the pointer it checked, so a call can be chained onto it in one expression.
template <class T>
T* Need(T* p, const char* member, const char* what) {
    if (!p) throw std::invalid_argument(std::string("GeometryUtil.") + member + ": the " + what + " is missing");
    return p;
}

// t - floor(t / length) * length, kept inside 0..length against rounding.
float Repeat(float t, float length) {
    // floor rounds towards minus infinity, so negative input wraps upwards: -20 with length 360
    // gives -20 + 360 = 340. A tiny negative t can round to length itself, so the upper end is a
    // possible result.
    float r = t - std::floor(t / length) * length;
    return r < 0.0f ? 0.0f : (r > length ? length : r);
}

// The unsigned angle between two vectors in degrees; 0 when either is (nearly) zero.
float UnsignedAngle(const glm::vec3& a, const glm::vec3& b) {
    const float denominator = std::sqrt(glm::dot(a, a) * glm::dot(b, b));
    // Also avoids a division by zero for a zero vector.
    if (denominator < 1e-15f) return 0.0f;
    float cosine = glm::dot(a, b) / denominator;
    // Rounding can push the cosine of parallel vectors slightly past 1 or -1, where acos would
    // return NaN.
    cosine = cosine < -1.0f ? -1.0f : (cosine > 1.0f ? 1.0f : cosine);
    return std::acos(cosine) * 57.29578f;
}

// The axis is cast unchecked, so callers must pass 0 (width) or 1 (height).
void SetSizeAlong(engine::RectTransform* rect, int axis, float size) {
    engine::RectGeometry::SetSizeAlongAxis(rect, static_cast<engine::RectAxis>(axis), size);
}

}  // namespace

// The comparison is strict: a difference of exactly epsilon counts as different. NaN equals
// nothing, and two equal infinities also compare as different because their difference is NaN.
bool GeometryUtil::IsFloatEqual(float f1, float f2) { return std::fabs(f1 - f2) < epsilon; }

// Each axis has its own tolerance, so the straight distance between two "equal" points may be
// somewhat larger than epsilon.
bool GeometryUtil::IsPosEqual(const glm::vec3& pos1, const glm::vec3& pos2) {
    return IsFloatEqual(pos1.x, pos2.x) && IsFloatEqual(pos1.y, pos2.y) && IsFloatEqual(pos1.z, pos2.z);
}

bool GeometryUtil::IsPosEqual(float x1, float y1, float z1, float x2, float y2, float z2) {
    return IsPosEqual(glm::vec3(x1, y1, z1), glm::vec3(x2, y2, z2));
}

// The result is wrapped into 0 to 360 degrees: 10 minus 30 gives 340.
float GeometryUtil::SubstractAngle(float subtractor, float subtrahend) { return Repeat(subtractor - subtrahend, 360.0f); }

// Wraps like SubstractAngle: 350 plus 20 gives 10.
float GeometryUtil::AddAngle(float a, float b) { return Repeat(a + b, 360.0f); }

glm::vec3 GeometryUtil::GetSurfaceNormalVec(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
    // The order of the corners sets the direction: a = (1,0,0), b = (0,1,0), c = (0,0,0) gives
    // (0,0,1), and swapping a and b gives (0,0,-1).
    const glm::vec3 n = glm::cross(a - c, b - c);
    const float length = glm::length(n);
    // Corners on one line, or nearly so, have no usable normal and give the zero vector. The
    // negated test also catches a NaN length.
    if (!(length > 1e-5f)) return glm::vec3(0.0f);
    return n / length;
}

// Only the first three corners count; further ones are neither read nor checked to lie in the same
// plane.
glm::vec3 GeometryUtil::GetSurfaceNormalVec(std::span<const glm::vec3> corners) {
    if (corners.size() < 3) throw std::invalid_argument("GeometryUtil.GetSurfaceNormalVec: fewer than three corners");
    return GetSurfaceNormalVec(corners[0], corners[1], corners[2]);
}

// Measures the slope against the nearer half of the x axis, ignoring z, so the result lies between
// 0 and 90 degrees with no sign. From the origin, (1,1), (-1,1) and (1,-1) all give 45; two equal
// points give 0.
float GeometryUtil::CalculateAngleOfXAxis(const glm::vec3& from, const glm::vec3& to) {
    glm::vec3 v = to - from;
    v.z = 0.0f;
    return v.x >= 0.0f ? UnsignedAngle(engine::kVectorRight, v) : UnsignedAngle(v, -engine::kVectorRight);
}

glm::vec2 GeometryUtil::ChangeVector2(const glm::vec2& vector, int direction, float newValue) {
    // The index is checked before it reaches glm's operator[], which does not throw for a bad
    // index.
    if (direction < 0 || direction > 1) throw std::out_of_range("GeometryUtil.ChangeVector2: direction must be 0 or 1");
    glm::vec2 copy = vector;
    copy[direction] = newValue;
    return copy;
}

glm::vec3 GeometryUtil::ChangeVector3(const glm::vec3& vector, int direction, float newValue) {
    if (direction < 0 || direction > 2) throw std::out_of_range("GeometryUtil.ChangeVector3: direction must be 0, 1 or 2");
    glm::vec3 copy = vector;
    copy[direction] = newValue;
    return copy;
}

// Height of the visible area at distance |z| from a perspective camera, using half the vertical
// field of view: for 60 degrees and z = 10 it is 20 * tan(30 degrees), about 11.55.
float GeometryUtil::GetViewHeight(float z, const engine::Camera* camera) {
    Need(camera, "GetViewHeight", "camera");
    return std::fabs(z) * 2.0f * std::tan(camera->fieldOfView() * 0.5f * kDegToRad);
}

float GeometryUtil::GetViewWith(float z, const engine::Camera* camera) {
    // Checked here as well, so that the exception names this method and not GetViewHeight.
    Need(camera, "GetViewWith", "camera");
    return GetViewHeight(z, camera) * camera->aspect();
}

glm::vec3 GeometryUtil::ScreenTo3DWorldPoint(const glm::vec2& screenPoint, const engine::Camera* camera,
                                             const glm::vec3& reference) {
    Need(camera, "ScreenTo3DWorldPoint", "camera");
    const engine::Transform* t = camera->transform();
    // The depth is the reference's distance along the viewing direction, not the straight
    // distance. For a camera at the origin looking along +z, a reference at (3,4,10) gives 10, so
    // the result lies in the plane through the reference facing the camera.
    const float depth = glm::dot(reference - t->position(), t->forward());
    return camera->ScreenToWorldPoint({screenPoint.x, screenPoint.y, depth});
}

engine::Rect GeometryUtil::GetEnginePixelRect(const engine::RectTransform* rect, const engine::Camera* camera) {
    Need(rect, "GetEnginePixelRect", "UI rectangle");
    Need(camera, "GetEnginePixelRect", "camera");
    const auto corners = engine::RectGeometry::WorldCorners(rect);
    const glm::vec3 s0 = camera->WorldToScreenPoint(corners[0]);
    const glm::vec3 s1 = camera->WorldToScreenPoint(corners[1]);
    const glm::vec3 s3 = camera->WorldToScreenPoint(corners[3]);
    // Corner 0 is the origin, corner 3 supplies the width and corner 1 the height. This describes
    // the rectangle fully only while it appears unrotated on the screen.
    return {s0.x, s0.y, s3.x - s0.x, s1.y - s0.y};
}

bool GeometryUtil::WorldTo2DCameraPoint(const glm::vec3& worldPosition, const engine::Camera* worldCamera,
                                        const engine::RectTransform* uiPlane, const engine::Camera* uiCamera,
                                        const glm::vec3& screenOffset, glm::vec3& outPoint) {
    Need(worldCamera, "WorldTo2DCameraPoint", "world camera");
    Need(uiPlane, "WorldTo2DCameraPoint", "UI plane");
    // The offset is added after the projection, so it is in screen units and does not shrink with
    // distance. Its z has no effect, since only x and y are passed on.
    const glm::vec3 screen = worldCamera->WorldToScreenPoint(worldPosition) + screenOffset;
    // uiCamera is passed on unchecked, and the result of the conversion becomes the return value.
    return engine::RectGeometry::ScreenPointToWorldPoint(uiPlane, {screen.x, screen.y}, uiCamera, outPoint);
}

glm::vec2 GeometryUtil::ScreenToLocalPos(const glm::vec2& screenPoint, const engine::RectTransform* rect,
                                         const engine::Camera* uiCamera) {
    Need(rect, "ScreenToLocalPos", "UI rectangle");
    glm::vec2 local{0.0f};
    // A failed conversion also gives (0,0), so the caller cannot tell it from a real hit at the
    // local origin.
    if (!engine::RectGeometry::ScreenPointToLocalPoint(rect, screenPoint, uiCamera, local)) return glm::vec2(0.0f);
    return local;
}

bool GeometryUtil::RectContainsScreenPoint(const glm::vec3& screenPoint, const engine::Canvas* canvas,
                                           const engine::RectTransform* rect, const engine::Camera* camera) {
    Need(canvas, "RectContainsScreenPoint", "canvas");
    Need(rect, "RectContainsScreenPoint", "UI rectangle");
    const glm::vec2 point{screenPoint.x, screenPoint.y};
    if (canvas->renderMode() != engine::CanvasRenderMode::ScreenSpaceOverlay) {
        return engine::RectGeometry::ContainsScreenPoint(rect, point, camera);
    }
    const engine::Rect r = rect->rect();
    const glm::vec3 p = rect->position();
    const glm::vec3 scale = rect->lossyScale();
    // rect() is relative to the rectangle's position, so its offset and size are scaled and then
    // moved there. With position 300, x = -50, width 100 and scale 2, the range is 200 to 400.
    // Rotation does not enter into it, and camera is not used in this branch.
    const engine::Rect screen{p.x + r.x * scale.x, p.y + r.y * scale.y, r.width * scale.x, r.height * scale.y};
    // The lower edges belong to the rectangle and the upper ones do not, so a point on the border
    // shared by two neighbours hits only one of them.
    return point.x >= screen.xMin() && point.x < screen.xMax() && point.y >= screen.yMin() && point.y < screen.yMax();
}

glm::vec2 GeometryUtil::LocalToScreenPos(const engine::RectTransform* rect, const engine::Canvas* canvas) {
    Need(rect, "LocalToScreenPos", "UI rectangle");
    Need(canvas, "LocalToScreenPos", "canvas");
    const glm::vec3 world = rect->position();
    const engine::Camera* camera =
        canvas->renderMode() == engine::CanvasRenderMode::ScreenSpaceOverlay ? nullptr : canvas->eventCamera();
    // Covers overlay mode and also a canvas in another mode that has no event camera.
    if (!camera) return {world.x, world.y};
    const glm::vec3 screen = camera->WorldToScreenPoint(world);
    return {screen.x, screen.y};
}

glm::vec2 GeometryUtil::LocalToCanvasPos(const engine::RectTransform* rect, const engine::Canvas* canvas) {
    // Must come first: it checks rect and canvas for null before canvas is used on the next line.
    const glm::vec2 screen = LocalToScreenPos(rect, canvas);
    const engine::RectTransform* canvasRect = Need(canvas->sceneObject()->rectTransform(), "LocalToCanvasPos", "canvas's UI rectangle");
    // The same camera choice as in LocalToScreenPos, so that the way back from the screen matches
    // the way there.
    const engine::Camera* camera =
        canvas->renderMode() == engine::CanvasRenderMode::ScreenSpaceOverlay ? nullptr : canvas->eventCamera();
    glm::vec2 local{0.0f};
    if (!engine::RectGeometry::ScreenPointToLocalPoint(canvasRect, screen, camera, local)) return glm::vec2(0.0f);
    return local;
}

engine::Rect GeometryUtil::PixelAdjustRect(const engine::RectTransform* rect, const engine::Canvas* canvas) {
    Need(rect, "PixelAdjustRect", "UI rectangle");
    Need(canvas, "PixelAdjustRect", "canvas");
    const engine::Rect r = rect->rect();
    // Without pixel-perfect drawing, or on a world space canvas, the rectangle is returned
    // unchanged.
    if (!canvas->pixelPerfect() || canvas->renderMode() == engine::CanvasRenderMode::WorldSpace) return r;
    const engine::Camera* camera =
        canvas->renderMode() == engine::CanvasRenderMode::ScreenSpaceOverlay ? nullptr : canvas->eventCamera();
    // Each corner to the screen, onto the nearest whole pixel, and back into the rectangle's space.
    auto snap = [&](glm::vec2 corner) {
        const glm::vec3 world = rect->TransformPoint({corner, 0.0f});
        glm::vec3 screen = camera ? camera->WorldToScreenPoint(world) : world;
        // A projection can yield infinity or NaN; the corner then stays where it was, as it does
        // when the way back fails.
        if (!std::isfinite(screen.x) || !std::isfinite(screen.y)) return corner;
        screen.x = engine::RoundHalfEven(screen.x);
        screen.y = engine::RoundHalfEven(screen.y);
        const glm::vec3 back = camera ? camera->ScreenToWorldPoint(screen) : screen;
        const glm::vec3 local = rect->InverseTransformPoint(back);
        return std::isfinite(local.x) && std::isfinite(local.y) ? glm::vec2(local.x, local.y) : corner;
    };
    // The two corners are snapped separately, so the size can change too: on an unscaled overlay
    // canvas, edges at 10.4 and 110.6 become 10 and 111, and the width grows from 100.2 to 101.
    const glm::vec2 lo = snap(r.min()), hi = snap(r.max());
    return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

glm::vec2 GeometryUtil::GetCanvasResolution(const engine::Canvas* canvas) {
    Need(canvas, "GetCanvasResolution", "canvas");
    const auto* scaler = canvas->sceneObject()->GetComponent<engine::CanvasScaler>();
    if (!scaler) throw std::invalid_argument("GeometryUtil.GetCanvasResolution: the canvas has no canvas scaler");
    // This is the resolution configured on the scaler; GetCanvasSize gives the current size of the
    // canvas rectangle.
    return scaler->referenceResolution();
}

glm::vec2 GeometryUtil::GetCanvasSize(const engine::Canvas* canvas) {
    Need(canvas, "GetCanvasSize", "canvas");
    return Need(canvas->sceneObject()->rectTransform(), "GetCanvasSize", "canvas's UI rectangle")->rect().size();
}

engine::Rect GeometryUtil::GetNativePixelRect(const engine::RectTransform* rect, const engine::Camera* camera) {
    Need(rect, "GetNativePixelRect", "UI rectangle");
    Need(camera, "GetNativePixelRect", "camera");
    engine::Rect r = GetEnginePixelRect(rect, camera);
    // Turns a bottom-up y into a top-down one measured to the upper edge: with 1080 pixels, y =
    // 100 and height 50 the new y is 930.
    r.y = static_cast<float>(camera->pixelHeight()) - r.y - r.height;
    return r;
}

float GeometryUtil::GetWidth(const engine::RectTransform* rect) { return Need(rect, "GetWidth", "UI rectangle")->rect().width; }

float GeometryUtil::GetHeight(const engine::RectTransform* rect) {
    return Need(rect, "GetHeight", "UI rectangle")->rect().height;
}

float GeometryUtil::GetSize(const engine::RectTransform* rect, int axis) {
    const engine::Rect r = Need(rect, "GetSize", "UI rectangle")->rect();
    // An axis other than 0 or 1 gives 0 here, while SetSize throws for it.
    return axis == 0 ? r.width : (axis == 1 ? r.height : 0.0f);
}

glm::vec2 GeometryUtil::GetSize(const engine::RectTransform* rect) { return Need(rect, "GetSize", "UI rectangle")->rect().size(); }

void GeometryUtil::SetWidth(engine::RectTransform* rect, float width) {
    SetSizeAlong(Need(rect, "SetWidth", "UI rectangle"), 0, width);
}

void GeometryUtil::SetHeight(engine::RectTransform* rect, float height) {
    SetSizeAlong(Need(rect, "SetHeight", "UI rectangle"), 1, height);
}

void GeometryUtil::SetSize(engine::RectTransform* rect, int axis, float size) {
    Need(rect, "SetSize", "UI rectangle");
    if (axis < 0 || axis > 1) throw std::out_of_range("GeometryUtil.SetSize: axis must be 0 or 1");
    SetSizeAlong(rect, axis, size);
}

void GeometryUtil::SetAnchorPosX(engine::RectTransform* rect, float value) {
    // The position is read first and written back whole, so the other coordinate keeps its value.
    glm::vec2 p = Need(rect, "SetAnchorPosX", "UI rectangle")->anchoredPosition();
    p.x = value;
    rect->SetAnchoredPosition(p);
}

void GeometryUtil::SetAnchorPosY(engine::RectTransform* rect, float value) {
    glm::vec2 p = Need(rect, "SetAnchorPosY", "UI rectangle")->anchoredPosition();
    p.y = value;
    rect->SetAnchoredPosition(p);
}

}  // namespace Framework
