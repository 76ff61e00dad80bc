// Script exports of cameras: projection, viewport, clearing, culling, target texture and the point
// conversions. A ray comes back as two vectors (origin, direction), the way the physics casts take it.
//
//   local cam = Engine.Camera.main
//   cam.fieldOfView = 50
//   cam.backgroundColor = Color.New(0.5, 0.7, 0.9, 1)
//   local s = cam:WorldToScreenPoint(Vector3.New(0, 0, 10))     -- pixels, z = depth in front
//   local origin, direction = cam:ScreenPointToRay(Vector3.New(640, 360, 0))
#include "engine/render/camera.h"
#include "script/class.h"
#include "script/value_types.h"

#include <cstdint>
#include <memory>
#include <tuple>

namespace script {

namespace {

using engine::Camera;

// The tuple gives a script two return values, and both ray methods go through here so that the
// order stays the same for each: origin first, direction second.
std::tuple<glm::vec3, glm::vec3> RayPair(const engine::Ray& r) { return {r.origin, r.direction}; }

}  // namespace

// BindEngine runs BindObjects, which exports Engine.Behaviour, before it calls this function, so
// the base class named below is registered by then. Entries use a member pointer where the
// camera's own signature serves, and a lambda where the value is reshaped or converted on its way
// across.
void BindCamera(LuaState& state) {
    // Each script name is written out beside its enumerator. Scripts depend on these strings, so
    // changing one breaks them even when the C++ side still compiles.
    state.ExportEnum<engine::CameraClearFlags>("Engine.CameraClearFlags",
                                               {{"SolidColor", engine::CameraClearFlags::SolidColor},
                                                {"DepthOnly", engine::CameraClearFlags::DepthOnly},
                                                {"Nothing", engine::CameraClearFlags::Nothing}});

    // cullingMask crosses as a signed number and is cast both ways: -1 written by a script becomes
    // 0xFFFFFFFF in the camera, and a mask with just the top bit set reads back as -2147483648.
    // aspect, pixelWidth and pixelHeight are registered with a getter alone.
    Class<Camera>(state, "Engine.Camera")
        .Base<engine::Behaviour>()
        .Static("main", [] { return Camera::main(); })
        .Static("allCameras", [] { return Camera::allCameras(); })
        .Property("orthographic", &Camera::orthographic, &Camera::SetOrthographic)
        .Property("fieldOfView", &Camera::fieldOfView, &Camera::SetFieldOfView)
        .Property("orthographicSize", &Camera::orthographicSize, &Camera::SetOrthographicSize)
        .Property("nearClipPlane", &Camera::nearClipPlane, &Camera::SetNearClipPlane)
        .Property("farClipPlane", &Camera::farClipPlane, &Camera::SetFarClipPlane)
        .Property("depth", &Camera::depth, &Camera::SetDepth)
        .Property("clearFlags", &Camera::clearFlags, &Camera::SetClearFlags)
        .Property("backgroundColor", [](Camera& c) { return c.backgroundColor(); },
                  [](Camera& c, engine::Color color) { c.SetBackgroundColor(color); })
        // The mask is 32 bits; -1 (every layer) is what scripts write.
        .Property("cullingMask", [](Camera& c) { return static_cast<int32_t>(c.cullingMask()); },
                  [](Camera& c, int32_t mask) { c.SetCullingMask(static_cast<uint32_t>(mask)); })
        .Property("targetTexture", &Camera::targetTexture,
                  [](Camera& c, std::shared_ptr<engine::RenderTexture> t) { c.SetTargetTexture(std::move(t)); })
        .Property("aspect", &Camera::aspect)
        .Property("pixelWidth", &Camera::pixelWidth)
        .Property("pixelHeight", &Camera::pixelHeight)
        .Method("GetRect", [](Camera& c, float& x, float& y, float& w, float& h) {
            // The rect leaves through the four float references in the order SetRect takes them
            // (x, y, width, height). Keep the two parameter lists aligned, or a rect that is read
            // and written back ends up with its numbers swapped.
            x = c.rect().x;
            y = c.rect().y;
            w = c.rect().width;
            h = c.rect().height;
        })
        .Method("SetRect", [](Camera& c, float x, float y, float w, float h) { c.SetRect({x, y, w, h}); })
        .Method("WorldToScreenPoint", &Camera::WorldToScreenPoint)
        .Method("WorldToViewportPoint", &Camera::WorldToViewportPoint)
        .Method("ScreenToWorldPoint", &Camera::ScreenToWorldPoint)
        .Method("ViewportToWorldPoint", &Camera::ViewportToWorldPoint)
        .Method("ScreenToViewportPoint", &Camera::ScreenToViewportPoint)
        .Method("ViewportToScreenPoint", &Camera::ViewportToScreenPoint)
        .Method("ScreenPointToRay", [](Camera& c, const glm::vec3& p) { return RayPair(c.ScreenPointToRay(p)); })
        .Method("ViewportPointToRay", [](Camera& c, const glm::vec3& p) { return RayPair(c.ViewportPointToRay(p)); })
        .Method("Render", &Camera::Render);
}

}  // namespace script
