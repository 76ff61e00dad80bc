// A button: onClick when it is clicked (a left press released on it, engine/input/event_system.h) or
// submitted, while it is active and interactable.
//
//   auto* b = o->AddComponent<engine::Button>();
//   b->onClick.AddListener([] { ... });
//
// A submit (OnSubmit, sent by whoever reads keys) clicks it and shows Pressed for the colour block's
// fade duration of unscaled time, then the state it is in.
#pragma once

#include "engine/input/event_handlers.h"
#include "engine/ui/controls/selectable.h"
#include "engine/ui_event.h"

namespace engine {

class Button : public Selectable, public PointerClickHandler, public SubmitHandler {
    SELVANE_OBJECT(Button, Selectable, "Engine.Button")

public:
    UIEvent<> onClick;

    void OnPointerClick(PointerEventData& data) override;
    void OnSubmit(EventData& data) override;

private:
    void Press();
};

}  // namespace engine
