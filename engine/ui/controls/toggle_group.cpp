/*
 * Tracks the registered toggles through weak references and switches members off when another
 * comes on. It writes their flags through SetFromGroup, which bypasses the toggles' own group
 * checks.
 */
#include "engine/ui/controls/toggle_group.h"

#include "engine/ui/controls/toggle.h"

#include <algorithm>

namespace engine {

SELVANE_REGISTER(ToggleGroup);

void ToggleGroup::SetAllowSwitchOff(bool allow) {
    allowSwitchOff_ = allow;
    // Before the start nothing is enforced, so toggles can still join; Start does the check then.
    if (!allow && started()) EnsureValidState();
}

std::vector<Toggle*> ToggleGroup::toggles() const {
    std::vector<Toggle*> out;
    for (auto& r : toggles_) {
        if (auto* t = r.get()) out.push_back(t);
    }
    return out;
}

bool ToggleGroup::AnyTogglesOn() const { return GetFirstActiveToggle() != nullptr; }

std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
    std::vector<Toggle*> out;
    for (Toggle* t : toggles()) {
        if (t->isOn()) out.push_back(t);
    }
    return out;
}

Toggle* ToggleGroup::GetFirstActiveToggle() const {
    for (Toggle* t : toggles()) {
        if (t->isOn()) return t;
    }
    return nullptr;
}

void ToggleGroup::SetAllTogglesOff(bool sendCallback) {
    // A snapshot: a listener may change the membership.
    for (auto& r : std::vector<Ref<Toggle>>(toggles_)) {
        if (auto* t = r.get()) t->SetFromGroup(false, sendCallback);
    }
}

void ToggleGroup::NotifyToggleOn(Toggle* toggle, bool sendCallback) {
    for (auto& r : std::vector<Ref<Toggle>>(toggles_)) {
        auto* t = r.get();
        // Listeners run during this loop, so each entry is checked again: one may have been
        // destroyed or moved to another group since the copy was made.
        if (t && t != toggle && t->group() == this) t->SetFromGroup(false, sendCallback);
    }
}

void ToggleGroup::RegisterToggle(Toggle* toggle) {
    if (!toggle) return;
    for (auto& r : toggles_) {
        if (r.get() == toggle) return;
    }
    toggles_.emplace_back(toggle);
}

void ToggleGroup::UnregisterToggle(Toggle* toggle) {
    // Entries whose toggle is gone are dropped in the same pass.
    std::erase_if(toggles_, [toggle](const Ref<Toggle>& r) { return !r || r.get() == toggle; });
}

void ToggleGroup::EnsureValidState() {
    auto members = toggles();
    if (members.empty()) return;
    Toggle* first = GetFirstActiveToggle();
    if (!first) {
        // Set silently, as is the switching off below: putting the group in order raises no
        // onValueChanged events.
        if (!allowSwitchOff_) members.front()->SetFromGroup(true, false);
        return;
    }
    for (Toggle* t : members) {
        if (t != first) t->SetFromGroup(false, false);
    }
}

void ToggleGroup::Start() { EnsureValidState(); }

}  // namespace engine
