// Script exports of input polling and the event system: Engine.Input (touches, the mouse, axes),
// Engine.Touch, Engine.EventSystem (the current one, the selection, the shared drag threshold, "is the
// pointer over a UI object"), Engine.PointerEventData (scripts build and fill one to feed a component's
// pointer entry points) and Engine.RaycastResult. Positions are Vector2 / Vector3 in screen pixels
// from the lower-left corner; touch indexes are 0-based; enums are Engine.TouchPhase and
// Engine.PointerButton.
//
//   for i = 0, Engine.Input.touchCount - 1 do
//       local t = Engine.Input.GetTouch(i)
//       if t.phase == Engine.TouchPhase.Began then ... end
//   end
//   local es = Engine.EventSystem.current
//   if es and not es:IsPointerOverSceneObject(t.fingerId) then ... end
//   local data = Engine.PointerEventData.New()
//   data.position = Vector2.New(100, 200)
//   trigger:OnPointerClick(data)
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/input/event_system.h"
#include "engine/input/input.h"
#include "script/class.h"
#include "script/value_types.h"

namespace script {

namespace {

using engine::EventSystem;
using engine::Input;
using engine::PointerEventData;
using engine::RaycastResult;
using engine::SceneObject;
using engine::Touch;

std::vector<SceneObject*> Live(const std::vector<engine::Ref<SceneObject>>& list) {
    std::vector<SceneObject*> out;
    for (auto& r : list) {
        if (r) out.push_back(r.get());
    }
    return out;
}

engine::Component* CameraComponent(engine::EventCamera* camera) {
    return camera ? camera->eventCameraComponent() : nullptr;
}

// nil clears; a component that is no camera is an error.
engine::CameraRef CameraOf(engine::Component* component) {
    if (!component) return {};
    auto* camera = dynamic_cast<engine::EventCamera*>(component);
    if (!camera) throw std::invalid_argument(component->GetType().fullName + " is not a camera");
    return engine::CameraRef(camera);
}

engine::ScriptedInputSource* ScriptedSource() {
    return dynamic_cast<engine::ScriptedInputSource*>(Input::source().get());
}

engine::ScriptedInputSource& RequireScripted() {
    auto* source = ScriptedSource();
    if (!source) throw std::runtime_error("the installed input source cannot be scripted");
    return *source;
}

void BindPolling(LuaState& state) {
    state.ExportEnum<engine::TouchPhase>("Engine.TouchPhase", {{"Began", engine::TouchPhase::Began},
                                                                {"Moved", engine::TouchPhase::Moved},
                                                                {"Stationary", engine::TouchPhase::Stationary},
                                                                {"Ended", engine::TouchPhase::Ended},
                                                                {"Cancelled", engine::TouchPhase::Cancelled}});

    // A copy of one frame's touch.
    Class<Touch>(state, "Engine.Touch")
        .Property("fingerId", [](Touch& t) { return t.fingerId; })
        .Property("position", [](Touch& t) { return t.position; })
        .Property("deltaPosition", [](Touch& t) { return t.deltaPosition; })
        .Property("phase", [](Touch& t) { return t.phase; })
        .Property("tapCount", [](Touch& t) { return t.tapCount; });

    StaticClass(state, "Engine.Input")
        .StaticProperty("touchCount", [] { return Input::touchCount(); })
        // 0-based; an index outside 0..touchCount-1 is an error.
        .Static("GetTouch", [](int index) { return std::make_shared<Touch>(Input::GetTouch(index)); })
        .StaticProperty("touches",
                        [] {
                            std::vector<std::shared_ptr<Touch>> out;
                            for (const Touch& t : Input::touches()) out.push_back(std::make_shared<Touch>(t));
                            return out;
                        })
        .StaticProperty("touchSupported", [] { return Input::touchSupported(); })
        .StaticProperty("mousePresent", [] { return Input::mousePresent(); })
        .StaticProperty("multiTouchEnabled", [] { return Input::multiTouchEnabled(); },
                        [](bool on) { Input::SetMultiTouchEnabled(on); })
        // Buttons 0 (left), 1 (right), 2 (middle).
        .Static("GetMouseButton", [](int button) { return Input::GetMouseButton(button); })
        .Static("GetMouseButtonDown", [](int button) { return Input::GetMouseButtonDown(button); })
        .Static("GetMouseButtonUp", [](int button) { return Input::GetMouseButtonUp(button); })
        .StaticProperty("mousePosition", [] { return Input::mousePosition(); })
        .StaticProperty("mouseScrollDelta", [] { return Input::mouseScrollDelta(); })
        // "Mouse X", "Mouse Y", "Mouse ScrollWheel".
        .Static("GetAxis", [](std::string_view name) { return Input::GetAxis(name); });

    // Touches and mouse actions queued on the scriptable source (the one a desktop run and the tests
    // use), sampled at the start of the next frame: a start script or a tool drives the interface as a
    // finger would. With another source installed (a device's), each call is an error.
    StaticClass(state, "Engine.InputSource")
        .StaticProperty("scriptable", [] { return ScriptedSource() != nullptr; })
        .Static("Press", [](int finger, glm::vec2 p) { RequireScripted().Press(finger, p); })
        .Static("Move", [](int finger, glm::vec2 p) { RequireScripted().Move(finger, p); })
        .Static("Release", [](int finger) { RequireScripted().Release(finger); })
        .Static("Tap", [](int finger, glm::vec2 p) { RequireScripted().Tap(finger, p); })
        .Static("MouseMove", [](glm::vec2 p) { RequireScripted().MouseMove(p); })
        .Static("MouseClick", [](glm::vec2 p, int button) { RequireScripted().MouseClick(p, button); });
}

void BindEvents(LuaState& state) {
    state.ExportEnum<engine::PointerButton>("Engine.PointerButton", {{"Left", engine::PointerButton::Left},
                                                                      {"Right", engine::PointerButton::Right},
                                                                      {"Middle", engine::PointerButton::Middle}});

    // A copy: changing it changes the event data only when assigned back.
    Class<RaycastResult>(state, "Engine.RaycastResult")
        .Constructor<>()
        .Field("sceneObject", &RaycastResult::object)
        .Property("raycaster", [](RaycastResult& r) -> engine::Component* { return r.raycaster.get(); })
        .Property("camera", [](RaycastResult& r) { return CameraComponent(r.camera.get()); },
                  [](RaycastResult& r, engine::Component* camera) { r.camera = CameraOf(camera); })
        .Field("distance", &RaycastResult::distance)
        .Field("index", &RaycastResult::index)
        .Field("depth", &RaycastResult::depth)
        .Field("sortingLayer", &RaycastResult::sortingLayer)
        .Field("sortingOrder", &RaycastResult::sortingOrder)
        .Field("worldPosition", &RaycastResult::worldPosition)
        .Field("worldNormal", &RaycastResult::worldNormal)
        .Field("screenPosition", &RaycastResult::screenPosition)
        .Property("isValid", [](RaycastResult& r) { return r.isValid(); });

    auto raycast = [](RaycastResult PointerEventData::*member) {
        return std::make_pair(
            [member](PointerEventData& d) { return std::make_shared<RaycastResult>(d.*member); },
            [member](PointerEventData& d, std::shared_ptr<RaycastResult> r) { d.*member = r ? *r : RaycastResult{}; });
    };
    auto current = raycast(&PointerEventData::pointerCurrentRaycast);
    auto press = raycast(&PointerEventData::pointerPressRaycast);

    Class<PointerEventData>(state, "Engine.PointerEventData")
        .Constructor<>()
        .Field("pointerId", &PointerEventData::pointerId)
        .Field("position", &PointerEventData::position)
        .Field("delta", &PointerEventData::delta)
        .Field("pressPosition", &PointerEventData::pressPosition)
        .Field("scrollDelta", &PointerEventData::scrollDelta)
        .Field("button", &PointerEventData::button)
        .Field("pointerEnter", &PointerEventData::pointerEnter)
        .Field("pointerPress", &PointerEventData::pointerPress)
        .Field("rawPointerPress", &PointerEventData::rawPointerPress)
        .Field("pointerClick", &PointerEventData::pointerClick)
        .Field("lastPress", &PointerEventData::lastPress)
        .Field("pointerDrag", &PointerEventData::pointerDrag)
        .Property("hovered", [](PointerEventData& d) { return Live(d.hovered); })
        .Property("pointerCurrentRaycast", current.first, current.second)
        .Property("pointerPressRaycast", press.first, press.second)
        // The camera components of the current and the press raycast (nil for an overlay); a record
        // built by a script for a canvas drawn by a camera is given its camera here.
        .Property("enterEventCamera", [](PointerEventData& d) { return CameraComponent(d.enterEventCamera()); },
                  [](PointerEventData& d, engine::Component* camera) { d.pointerCurrentRaycast.camera = CameraOf(camera); })
        .Property("pressEventCamera", [](PointerEventData& d) { return CameraComponent(d.pressEventCamera()); },
                  [](PointerEventData& d, engine::Component* camera) { d.pointerPressRaycast.camera = CameraOf(camera); })
        .Field("eligibleForClick", &PointerEventData::eligibleForClick)
        .Field("dragging", &PointerEventData::dragging)
        .Field("useDragThreshold", &PointerEventData::useDragThreshold)
        .Field("clickCount", &PointerEventData::clickCount)
        .Field("clickTime", &PointerEventData::clickTime)
        .Property("used", [](PointerEventData& d) { return d.used(); })
        .Method("Use", [](PointerEventData& d) { d.Use(); })
        .Method("IsPointerMoving", [](PointerEventData& d) { return d.IsPointerMoving(); })
        .Method("IsScrolling", [](PointerEventData& d) { return d.IsScrolling(); });

    Class<EventSystem>(state, "Engine.EventSystem")
        .StaticProperty("current", [] { return EventSystem::current(); })
        .Property("currentSelectedObject", &EventSystem::currentSelectedObject)
        // nil clears the selection.
        .Method("SetSelectedObject", [](EventSystem& es, SceneObject* object) { es.SetSelectedObject(object); })
        .Property("alreadySelecting", &EventSystem::alreadySelecting)
        // Shared by every event system.
        .Property("pixelDragThreshold", &EventSystem::pixelDragThreshold, &EventSystem::SetPixelDragThreshold)
        // Pointer -1 (the mouse) when no id is given.
        .Method("IsPointerOverSceneObject", &EventSystem::IsPointerOverSceneObject,
                Defaults(PointerEventData::kMouseLeftId));
}

}  // namespace

void BindInput(LuaState& state) {
    BindPolling(state);
    BindEvents(state);
}

}  // namespace script
