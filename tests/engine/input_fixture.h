// Shared by the input tests: a scripted input source, an event system over an overlay rectangle
// raycaster covering the screen, rectangles placed in screen pixels, and a component that records
// every event it receives (and can act inside any of them).
#pragma once

#include "engine_fixture.h"

#include "engine/input/event_system.h"
#include "engine/input/input.h"
#include "engine/input/raycaster.h"
#include "engine/scene_object.h"

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace input_test {

// "Object.Event" per delivery (with "#n" for the n-th recorder of an object beyond the first).
inline std::vector<std::string> gEvents;
// Actions run inside a delivery, keyed like the log entries; an action runs once.
inline std::map<std::string, std::function<void(engine::PointerEventData*)>> gActions;

class Recorder : public engine::Behaviour,
                 public engine::PointerEnterHandler,
                 public engine::PointerExitHandler,
                 public engine::PointerDownHandler,
                 public engine::PointerUpHandler,
                 public engine::PointerClickHandler,
                 public engine::InitializePotentialDragHandler,
                 public engine::BeginDragHandler,
                 public engine::DragHandler,
                 public engine::EndDragHandler,
                 public engine::DropHandler,
                 public engine::ScrollHandler,
                 public engine::SelectHandler,
                 public engine::DeselectHandler {
    SELVANE_OBJECT(Recorder, engine::Behaviour, "Test.InputRecorder")

public:
    std::string label;  // defaults to the object's name
    bool selectable = true;

    void OnPointerEnter(engine::PointerEventData& d) override { Record("Enter", &d); }
    void OnPointerExit(engine::PointerEventData& d) override { Record("Exit", &d); }
    void OnPointerDown(engine::PointerEventData& d) override { Record("Down", &d); }
    void OnPointerUp(engine::PointerEventData& d) override { Record("Up", &d); }
    void OnPointerClick(engine::PointerEventData& d) override { Record("Click", &d); }
    void OnInitializePotentialDrag(engine::PointerEventData& d) override { Record("Potential", &d); }
    void OnBeginDrag(engine::PointerEventData& d) override { Record("Begin", &d); }
    void OnDrag(engine::PointerEventData& d) override { Record("Drag", &d); }
    void OnEndDrag(engine::PointerEventData& d) override { Record("End", &d); }
    void OnDrop(engine::PointerEventData& d) override { Record("Drop", &d); }
    void OnScroll(engine::PointerEventData& d) override { Record("Scroll", &d); }
    void OnSelect(engine::EventData&) override { Record("Select", nullptr); }
    void OnDeselect(engine::EventData&) override { Record("Deselect", nullptr); }
    bool IsSelectable() const override { return selectable; }

private:
    void Record(const char* what, engine::PointerEventData* d) {
        std::string key = (label.empty() ? sceneObject()->name() : label) + "." + what;
        gEvents.push_back(key);
        auto it = gActions.find(key);
        if (it != gActions.end()) {
            auto action = std::move(it->second);
            gActions.erase(it);
            action(d);
        }
    }
};

// Only the click handler: for bubbling cases.
class ClickOnly : public engine::Behaviour, public engine::PointerClickHandler {
    SELVANE_OBJECT(ClickOnly, engine::Behaviour, "Test.InputClickOnly")

public:
    void OnPointerClick(engine::PointerEventData&) override { gEvents.push_back(sceneObject()->name() + ".Click"); }
};

// A raycast filter that takes the point only inside a screen rectangle.
class AreaFilter : public engine::Behaviour, public engine::RaycastFilter {
    SELVANE_OBJECT(AreaFilter, engine::Behaviour, "Test.InputAreaFilter")

public:
    engine::Rect area;
    std::vector<glm::vec2> asked;
    bool IsRaycastLocationValid(const glm::vec2& p, engine::EventCamera*) override {
        asked.push_back(p);
        return area.Contains(p);
    }
};

inline std::string Joined() {
    std::ostringstream out;
    for (size_t i = 0; i < gEvents.size(); ++i) out << (i ? " " : "") << gEvents[i];
    return out.str();
}

// The log since the last call, then cleared.
inline std::string Take() {
    std::string s = Joined();
    gEvents.clear();
    return s;
}

class InputTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        gEvents.clear();
        gActions.clear();
        source = std::make_shared<engine::ScriptedInputSource>();
        engine::Input::SetSource(source);
    }
    void TearDown() override {
        gActions.clear();
        EngineTest::TearDown();
    }

    // A fresh engine for the next case of a table: what SetUp gives, console hook included.
    void Restart() {
        engine::ResetForTests();
        clock = std::make_shared<engine::FakeClock>();
        engine::Time::SetClock(clock);
        console.clear();
        hook = engine::Application::logMessageReceived().Connect(
            [this](const std::string& message, const std::string& stack, engine::LogType type) {
                console.push_back({message, stack, type});
            });
        gEvents.clear();
        gActions.clear();
        source = std::make_shared<engine::ScriptedInputSource>();
        engine::Input::SetSource(source);
    }

    // An event system, and an overlay raycaster on a screen-sized root rectangle named "Canvas".
    void MakeWorld() {
        eventSystem = engine::SceneObject::Create("EventSystem")->AddComponent<engine::EventSystem>();
        canvas = engine::SceneObject::CreateWithRect("Canvas");
        auto* rt = canvas->rectTransform();
        rt->SetPivot({0, 0});
        rt->SetSizeDelta({1920, 1080});
        raycaster = canvas->AddComponent<engine::RectRaycaster>();
    }

    // A rectangle at (x, y) from its parent's lower-left corner, w x h pixels, a raycast target.
    static engine::SceneObject* Box(const std::string& name, engine::SceneObject* parent, float x, float y, float w,
                                    float h, bool target = true) {
        auto* o = engine::SceneObject::CreateWithRect(name, parent->transform());
        auto* rt = o->rectTransform();
        rt->SetAnchorMin({0, 0});
        rt->SetAnchorMax({0, 0});
        rt->SetPivot({0, 0});
        rt->SetAnchoredPosition({x, y});
        rt->SetSizeDelta({w, h});
        if (target) o->AddComponent<engine::RectRaycastTarget>();
        return o;
    }
    static Recorder* Rec(engine::SceneObject* o, std::string label = {}) {
        auto* r = o->AddComponent<Recorder>();
        r->label = std::move(label);
        return r;
    }

    void Frame(float dt = 1.0f / 30) { engine::Engine::Tick(dt); }

    std::shared_ptr<engine::ScriptedInputSource> source;
    engine::EventSystem* eventSystem = nullptr;
    engine::SceneObject* canvas = nullptr;
    engine::RectRaycaster* raycaster = nullptr;
};

}  // namespace input_test
