// An exclusive group of toggles: at most one is on.
//
//   auto* g = panel->AddComponent<engine::ToggleGroup>();
//   a->SetGroup(g); b->SetGroup(g);
//   b->SetIsOn(true);              // a (if on) is switched off and notified first, then b
//
// Members are the toggles whose group it is and that are active and enabled (a toggle joins when it is
// enabled and leaves when it is disabled or destroyed), in the order they joined. allowSwitchOff
// (default false) says whether the toggle that is on may be switched off, leaving none on. When the
// group starts without allowSwitchOff and none of its members is on, its first member is switched on
// (silently); so is the first member of a group whose flag is turned off while none is on.
#pragma once

#include "engine/scene_object.h"

#include <vector>

namespace engine {

class Toggle;

class ToggleGroup : public Behaviour {
    SELVANE_OBJECT(ToggleGroup, Behaviour, "Engine.ToggleGroup")

public:
    bool allowSwitchOff() const { return allowSwitchOff_; }
    void SetAllowSwitchOff(bool allow);

    // Members, in the order they joined.
    std::vector<Toggle*> toggles() const;
    bool AnyTogglesOn() const;
    std::vector<Toggle*> ActiveToggles() const;
    // The first member that is on, or null.
    Toggle* GetFirstActiveToggle() const;
    // Every member off, whatever allowSwitchOff says.
    void SetAllTogglesOff(bool sendCallback = true);
    // A member was switched on: the others go off (each notified when `sendCallback`).
    void NotifyToggleOn(Toggle* toggle, bool sendCallback = true);

    void RegisterToggle(Toggle* toggle);
    void UnregisterToggle(Toggle* toggle);
    // Puts the group in a valid state: without allowSwitchOff, its first member on when none is; never
    // more than one on (the first one on stays).
    void EnsureValidState();

protected:
    void Start() override;

private:
    bool allowSwitchOff_ = false;
    std::vector<Ref<Toggle>> toggles_;
};

}  // namespace engine
