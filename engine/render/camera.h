// Cameras: what the frame's render pass draws the scene through.
//
//   auto* cam = engine::SceneObject::Create("MainCamera")->AddComponent<engine::Camera>();
//   cam->sceneObject()->SetTag("MainCamera");           // Camera::main() finds it
//   cam->SetFieldOfView(45);                             // or SetOrthographic(true), SetOrthographicSize(5)
//   cam->SetRect({0, 0.125f, 1, 0.75f});                 // viewport, normalised to the target
//   glm::vec3 s = cam->WorldToScreenPoint({0, 0, 10});   // pixels, z = distance in front
//   engine::Ray r = cam->ScreenPointToRay({640, 360, 0});
//
// Conventions. View space is left-handed like the world: x right, y up, z forward (points in front
// of the camera have positive view z); the camera's scale plays no part. Clip-space depth runs 0..1
// from the near plane to the far plane. Screen points are pixels of the camera's target (the screen,
// or its target texture) from the target's lower-left corner, with z the view-space depth (world
// units in front of the camera); viewport points are 0..1 over the camera's pixel rectangle, z the
// same depth. The pixel rectangle is the viewport rect (clamped to 0..1) times the target size,
// each edge rounded to the nearest pixel (halves to even); aspect is its width over its height.
// Invalid projection values are clamped where they are used (near to at least 1e-5 for
// perspective, far beyond near, field of view to 0.001..179.9 degrees), so no conversion divides by
// zero.
//
// Rendering: every enabled camera on an active object renders each frame, in order of depth (then
// creation): it announces willRender (its own notice, then anyWillRender), clears its pixel
// rectangle by its clear flags, and draws what was submitted for it (engine/render/render_pass.h).
#pragma once

#include "engine/color.h"
#include "engine/input/event_camera.h"
#include "engine/math.h"
#include "engine/render/render_texture.h"
#include "engine/render/render_types.h"
#include "engine/scene_object.h"
#include "engine/signal.h"

#include <memory>
#include <vector>

namespace engine {

// SolidColor clears colour (to the background colour), depth and stencil; DepthOnly clears depth and
// stencil; Nothing clears nothing.
enum class CameraClearFlags : uint8_t { SolidColor = 0, DepthOnly = 1, Nothing = 2 };

// How transparent items are ordered back to front: Default and Orthographic by the depth along the
// camera's forward axis, Perspective by the distance from the camera's position, CustomAxis by the
// position along the camera's transparency sort axis (a world direction; larger is farther).
enum class TransparencySortMode : uint8_t { Default = 0, Perspective = 1, Orthographic = 2, CustomAxis = 3 };

struct Ray {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f, 0.0f, 1.0f};  // unit length
    glm::vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

// Pointer events are raycast through cameras too (the event system's camera interface).
class Camera : public Behaviour, public EventCamera {
    SELVANE_OBJECT(Camera, Behaviour, "Engine.Camera")

public:
    Camera();
    ~Camera() override;

    bool orthographic() const { return orthographic_; }
    void SetOrthographic(bool o) { orthographic_ = o; }
    // Vertical field of view in degrees (perspective). Default 60.
    float fieldOfView() const { return fieldOfView_; }
    void SetFieldOfView(float degrees) { fieldOfView_ = degrees; }
    // Half the view's height in world units (orthographic). Default 5.
    float orthographicSize() const { return orthographicSize_; }
    void SetOrthographicSize(float size) { orthographicSize_ = size; }
    float nearClipPlane() const { return near_; }  // default 0.3
    void SetNearClipPlane(float d) { near_ = d; }
    float farClipPlane() const { return far_; }  // default 1000
    void SetFarClipPlane(float d) { far_ = d; }

    // The viewport: x, y, width, height normalised to the target. Default the whole target.
    const Rect& rect() const { return rect_; }
    void SetRect(const Rect& r) { rect_ = r; }
    // Rendering order: lower first. Default 0.
    float depth() const { return depth_; }
    void SetDepth(float d) { depth_ = d; }
    CameraClearFlags clearFlags() const { return clearFlags_; }
    void SetClearFlags(CameraClearFlags f) { clearFlags_ = f; }
    // Default opaque black.
    const Color& backgroundColor() const { return background_; }
    void SetBackgroundColor(const Color& c) { background_ = c; }
    // Bit n on: the camera draws items of layer n. Default all.
    uint32_t cullingMask() const { return cullingMask_; }
    void SetCullingMask(uint32_t mask) { cullingMask_ = mask; }
    bool IsLayerVisible(int layer) const {
        return layer >= 0 && layer < 32 && (cullingMask_ & (1u << static_cast<unsigned>(layer)));
    }
    TransparencySortMode transparencySortMode() const { return sortMode_; }
    void SetTransparencySortMode(TransparencySortMode mode) { sortMode_ = mode; }
    // Used by TransparencySortMode::CustomAxis. Default (0, 0, 1).
    const glm::vec3& transparencySortAxis() const { return sortAxis_; }
    void SetTransparencySortAxis(const glm::vec3& axis) { sortAxis_ = axis; }
    // Null (or a destroyed texture): the camera draws to the screen.
    std::shared_ptr<RenderTexture> targetTexture() const;
    void SetTargetTexture(std::shared_ptr<RenderTexture> texture) { target_ = std::move(texture); }

    // Size of what the camera draws into: the target texture's, else the screen's.
    int targetWidth() const;
    int targetHeight() const;
    RectInt pixelRect() const;
    int pixelWidth() const { return pixelRect().width; }
    int pixelHeight() const { return pixelRect().height; }
    float aspect() const;

    glm::mat4 worldToCameraMatrix() const;
    glm::mat4 cameraToWorldMatrix() const;
    glm::mat4 projectionMatrix() const;

    glm::vec3 WorldToViewportPoint(const glm::vec3& world) const;
    glm::vec3 WorldToScreenPoint(const glm::vec3& world) const;
    glm::vec3 ViewportToWorldPoint(const glm::vec3& viewport) const;
    glm::vec3 ScreenToWorldPoint(const glm::vec3& screen) const;
    glm::vec3 ScreenToViewportPoint(const glm::vec3& screen) const;
    glm::vec3 ViewportToScreenPoint(const glm::vec3& viewport) const;
    // From the near plane through the point: away from the camera's position (perspective) or along
    // its forward axis (orthographic). The point's z is ignored.
    Ray ViewportPointToRay(const glm::vec3& viewport) const;
    Ray ScreenPointToRay(const glm::vec3& screen) const;

    // The first enabled camera (on an active object) tagged "MainCamera", in creation order; null
    // when none.
    static Camera* main();
    // Every enabled camera on an active object, in rendering order.
    static std::vector<Camera*> allCameras();

    // Called just before this camera renders (main thread). A handler that throws is logged.
    Signal<Camera&>& willRender() { return willRender_; }
    // The same for every camera, after the camera's own notice.
    static Signal<Camera&>& anyWillRender();

    // Renders the camera now, into its target, with what has been submitted so far this frame.
    void Render();

    uint64_t creationOrder() const { return order_; }

    // For the event system: this component; ScreenPointToRay; the pixel rectangle; depth.
    Component* eventCameraComponent() override { return this; }
    bool ScreenPointToEventRay(const glm::vec2& screenPoint, glm::vec3& origin, glm::vec3& direction) const override;
    Rect eventScreenRect() const override;
    float eventDepth() const override { return depth_; }

private:
    bool orthographic_ = false;
    float fieldOfView_ = 60.0f;
    float orthographicSize_ = 5.0f;
    float near_ = 0.3f;
    float far_ = 1000.0f;
    Rect rect_{0.0f, 0.0f, 1.0f, 1.0f};
    float depth_ = 0.0f;
    CameraClearFlags clearFlags_ = CameraClearFlags::SolidColor;
    Color background_ = Color::black();
    uint32_t cullingMask_ = 0xFFFFFFFFu;
    TransparencySortMode sortMode_ = TransparencySortMode::Default;
    glm::vec3 sortAxis_{0.0f, 0.0f, 1.0f};
    std::shared_ptr<RenderTexture> target_;
    Signal<Camera&> willRender_;
    uint64_t order_ = 0;
};

}  // namespace engine
