/*
 * Holds an on/off flag and keeps it consistent with an optional group. Changes from users and
 * callers go through Set, which asks the group's rules first; the group answers through
 * SetFromGroup, which skips those rules and so cannot recurse. Registration follows the enabled
 * state, so a toggle may have a group without being its member.
 */
#include "engine/ui/controls/toggle.h"

#include "engine/ui/controls/selectable_graphics.h"
#include "engine/ui/controls/toggle_group.h"

#include <algorithm>

namespace engine {

SELVANE_REGISTER(Toggle);

Toggle::~Toggle() {
    if (auto* g = group_.get()) g->UnregisterToggle(this);
}

namespace {
bool IsMember(const ToggleGroup* group, const Toggle* toggle) {
    if (!group) return false;
    auto members = group->toggles();
    return std::find(members.begin(), members.end(), toggle) != members.end();
}
}  // namespace

void Toggle::Set(bool on, bool notify) {
    if (on == isOn_) return;
    ToggleGroup* g = group_.get();
    bool member = IsMember(g, this);
    // Refuses to switch off unless another member is on; a toggle that is not registered is not
    // held by this rule.
    if (!on && member && !g->allowSwitchOff()) {
        bool otherOn = false;
        for (Toggle* t : g->toggles()) otherOn = otherOn || (t != this && t->isOn_);
        if (!otherOn) return;  // the group keeps one on
    }
    isOn_ = on;
    // The others go off (and are told) before this one is told, with both flags already new.
    if (on && member) {
        // Listeners of the other toggles run inside this call and may destroy this one, so the Ref
        // is checked before members are touched again.
        Ref<Toggle> self(this);
        g->NotifyToggleOn(this, notify);
        if (!self) return;  // a listener destroyed it
    }
    ShowGraphic(!notify);
    if (notify) onValueChanged.Invoke(isOn_);
}

void Toggle::SetFromGroup(bool on, bool notify) {
    if (on == isOn_) return;
    isOn_ = on;
    ShowGraphic(!notify);
    if (notify) onValueChanged.Invoke(isOn_);
}

void Toggle::SetGroup(ToggleGroup* group) {
    if (group_.get() == group) return;
    if (auto* old = group_.get()) old->UnregisterToggle(this);
    group_ = group;
    // An inactive toggle just remembers the group; OnEnable registers it later.
    if (group && isActiveAndEnabled()) {
        group->RegisterToggle(this);
        if (isOn_) group->NotifyToggleOn(this, true);
    }
}

Graphic* Toggle::graphic() const { return controls::AsGraphic(graphic_.get()); }

void Toggle::SetGraphic(Graphic* graphic) {
    graphic_ = controls::GraphicComponent(graphic);
    ShowGraphic(true);
}

void Toggle::ShowGraphic(bool instant) {
    // Passing a duration of 0 makes an inactive toggle show its flag without a fade.
    bool now = instant || !isActiveAndEnabled();
    controls::FadeGraphicAlpha(graphic(), isOn_ ? 1.0f : 0.0f, now ? 0.0f : kFadeSeconds);
}

void Toggle::Flip() {
    if (!IsActive() || !IsInteractable()) return;
    SetIsOn(!isOn_);
}

void Toggle::OnPointerClick(PointerEventData& data) {
    if (data.button == PointerButton::Left) Flip();
}

void Toggle::OnSubmit(EventData&) { Flip(); }

void Toggle::OnEnable() {
    Selectable::OnEnable();
    Ref<Toggle> self(this);
    if (auto* g = group_.get()) {
        g->RegisterToggle(this);
        // A toggle that comes back on wins over the member that was on meanwhile.
        if (isOn_) g->NotifyToggleOn(this, true);
    }
    if (self) ShowGraphic(true);
}

void Toggle::OnDisable() {
    if (auto* g = group_.get()) g->UnregisterToggle(this);
    Selectable::OnDisable();
}

}  // namespace engine
