// The records the event system hands to handlers: raycast results and pointer event data, and the
// weak camera handle they carry (the camera interface is engine/input/event_camera.h).
//
//   auto data = std::make_shared<engine::PointerEventData>();   // scripts: PointerEventData.New()
//   data->position = {400, 300};
//   std::vector<engine::RaycastResult> hits;
//   engine::EventSystem::current()->RaycastAll(*data, hits);
//   if (!hits.empty()) engine::SendEventUpwards(hits[0].object.get(), *data, engine::EventKind::PointerClick);
//
// Positions are screen pixels from the screen's lower-left corner. Objects are held as Ref, so a
// destroyed one reads as null wherever the record is kept. The event system keeps one record per
// pointer and reuses it frame after frame: a handler that keeps it sees it change; copy what must
// stay. Records are made with std::make_shared (components hand them to scripts as they are).
#pragma once

#include "engine/input/event_camera.h"
#include "engine/math.h"
#include "engine/object.h"

#include <glm/glm.hpp>

#include <memory>
#include <vector>

namespace engine {

class Component;
class SceneObject;
class Raycaster;

// A weak handle to a camera: null once its component is destroyed.
class CameraRef {
public:
    CameraRef() = default;
    CameraRef(std::nullptr_t) {}
    CameraRef(EventCamera* camera);

    EventCamera* get() const { return component_ ? camera_ : nullptr; }
    EventCamera* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    Component* component() const { return component_.get(); }
    friend bool operator==(const CameraRef& a, const CameraRef& b) { return a.get() == b.get(); }

private:
    Ref<Component> component_;
    EventCamera* camera_ = nullptr;
};

// One hit of a raycast.
struct RaycastResult {
    Ref<SceneObject> object;
    Ref<Raycaster> raycaster;  // that found it (null for records made by hand)
    CameraRef camera;          // the raycaster's camera at the time; null for an overlay
    float distance = 0.0f;     // along the camera's ray; 0 for an overlay
    int index = 0;             // position in the event system's sorted list
    int depth = 0;             // drawing order inside its raycaster: higher is in front
    int sortingLayer = 0;      // higher is in front
    int sortingOrder = 0;      // higher is in front, inside a sorting layer
    glm::vec3 worldPosition{0.0f};
    glm::vec3 worldNormal{0.0f};
    glm::vec2 screenPosition{0.0f};

    bool isValid() const { return static_cast<bool>(object); }
    void Clear() { *this = RaycastResult{}; }
};

class EventData {
public:
    virtual ~EventData() = default;
    // A handler may mark the event used; the event system does not stop on it, handlers may read it.
    bool used() const { return used_; }
    void Use() { used_ = true; }
    void Reset() { used_ = false; }

private:
    bool used_ = false;
};

enum class PointerButton : int { Left = 0, Right = 1, Middle = 2 };

class PointerEventData : public EventData, public std::enable_shared_from_this<PointerEventData> {
public:
    // Touches carry their finger id; the mouse buttons these.
    static constexpr int kMouseLeftId = -1;
    static constexpr int kMouseRightId = -2;
    static constexpr int kMouseMiddleId = -3;

    int pointerId = kMouseLeftId;
    glm::vec2 position{0.0f};       // where the pointer is this frame
    glm::vec2 delta{0.0f};          // movement since the last frame
    glm::vec2 pressPosition{0.0f};  // where it went down
    glm::vec2 scrollDelta{0.0f};
    PointerButton button = PointerButton::Left;

    Ref<SceneObject> pointerEnter;     // the object the pointer is over (its deepest hovered object)
    std::vector<Ref<SceneObject>> hovered;  // pointerEnter and its ancestors, deepest first
    Ref<SceneObject> pointerPress;     // the object that received the down (else the click receiver)
    Ref<SceneObject> rawPointerPress;  // the object hit when the pointer went down
    Ref<SceneObject> pointerClick;     // the object the click goes to, found when the pointer went down
    Ref<SceneObject> lastPress;        // the press object of the previous press (for click counting)
    Ref<SceneObject> pointerDrag;      // the object that will be or is being dragged

    RaycastResult pointerCurrentRaycast;  // this frame's first hit
    RaycastResult pointerPressRaycast;    // the first hit when the pointer went down

    bool eligibleForClick = false;
    bool dragging = false;
    bool useDragThreshold = true;  // an initialize-potential-drag handler may turn it off
    int clickCount = 0;
    float clickTime = 0.0f;  // real time (unscaled) of the last press

    // The cameras of the current and the press raycast (null for an overlay or a record made by hand).
    EventCamera* enterEventCamera() const { return pointerCurrentRaycast.camera.get(); }
    EventCamera* pressEventCamera() const { return pointerPressRaycast.camera.get(); }
    bool IsPointerMoving() const { return delta != glm::vec2(0.0f); }
    bool IsScrolling() const { return scrollDelta != glm::vec2(0.0f); }
};

enum class MoveDirection : int { Left = 0, Up = 1, Right = 2, Down = 3, None = 4 };

class AxisEventData : public EventData {
public:
    glm::vec2 moveVector{0.0f};
    MoveDirection moveDir = MoveDirection::None;
};

}  // namespace engine
