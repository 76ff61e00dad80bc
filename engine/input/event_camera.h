// What the event system needs of a camera: kept apart from the event records so that the renderer's
// camera (engine/render/camera.h) can implement it without taking in the rest of the event system.
#pragma once

#include "engine/math.h"

#include <glm/glm.hpp>

namespace engine {

class Component;

// The engine's Camera implements it; tests and tools may implement it on a component of their own.
// A null camera means a screen-space overlay: world x and y are screen pixels.
class EventCamera {
public:
    virtual ~EventCamera() = default;
    // The component that is this camera: the camera lives as long as it, and scripts receive it.
    virtual Component* eventCameraComponent() = 0;
    // The ray through a screen point: its origin and unit direction in world space. False when the
    // point gives no ray.
    virtual bool ScreenPointToEventRay(const glm::vec2& screenPoint, glm::vec3& origin, glm::vec3& direction) const = 0;
    // The area of the screen the camera draws into, in pixels: points outside it hit nothing through
    // this camera.
    virtual Rect eventScreenRect() const = 0;
    // Cameras of higher depth draw later (in front): their hits sort first.
    virtual float eventDepth() const = 0;
};

}  // namespace engine
