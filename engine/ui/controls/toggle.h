// A toggle: an on/off flag flipped by a click or a submit, shown by a graphic (the check mark), and
// optionally one of an exclusive group (engine/ui/controls/toggle_group.h).
//
//   auto* t = o->AddComponent<engine::Toggle>();
//   t->SetGraphic(checkmark);
//   t->SetGroup(group);
//   t->onValueChanged.AddListener([](bool on) { ... });
//   t->SetIsOn(true);
//
// Setting isOn to the value it has does nothing. onValueChanged fires after the flag changed;
// SetIsOnWithoutNotify changes it silently (the group still switches the others off, silently too).
// In a group, switching one on switches the one that was on off first: the one turned off is notified
// before the one turned on, and when either event fires both flags already hold their new values, so
// the group shows exactly one toggle on. Switching off the only toggle on in a group that does not
// allow switching off is refused (the flag stays on, no event).
// The graphic's alpha cross-fades to 1 (on) or 0 (off) over 0.1 s of unscaled time (at once when set
// silently or while inactive).
#pragma once

#include "engine/input/event_handlers.h"
#include "engine/ui/controls/selectable.h"
#include "engine/ui_event.h"

namespace engine {

class ToggleGroup;

class Toggle : public Selectable, public PointerClickHandler, public SubmitHandler {
    SELVANE_OBJECT(Toggle, Selectable, "Engine.Toggle")

public:
    static constexpr float kFadeSeconds = 0.1f;

    ~Toggle() override;

    bool isOn() const { return isOn_; }
    void SetIsOn(bool on) { Set(on, true); }
    void SetIsOnWithoutNotify(bool on) { Set(on, false); }

    ToggleGroup* group() const { return group_.get(); }
    // Leaves the old group and joins the new one (null: none). A toggle that is on and joins a group
    // switches the group's other toggles off.
    void SetGroup(ToggleGroup* group);

    Graphic* graphic() const;
    void SetGraphic(Graphic* graphic);

    UIEvent<bool> onValueChanged;

    void OnPointerClick(PointerEventData& data) override;
    void OnSubmit(EventData& data) override;

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class ToggleGroup;
    void Set(bool on, bool notify);
    // The group sets the flag of a toggle it switches off.
    void SetFromGroup(bool on, bool notify);
    void ShowGraphic(bool instant);
    void Flip();

    bool isOn_ = false;
    Ref<ToggleGroup> group_;
    Ref<Component> graphic_;
};

}  // namespace engine
