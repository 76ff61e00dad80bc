#pragma once
// The button adapter and the click trigger, for now only with their multi-click switch; the click
// handling itself comes with the UI controls.
//
// The switch: off (the default), a click counts only while exactly one touch is on the screen (always
// in the editor); on, a click counts whatever the number of touches. A minimum interval between
// clicks applies either way (it comes with the controls). The automatic click test turns it on before
// it clicks a target.

#include "core/multi_click.h"
#include "engine/scene_object.h"

namespace Framework {

// The touch rule of a click under the switch: on, always; off, in the editor always, elsewhere only
// while exactly one touch is on the screen (a mouse without a touch screen counts as one touch).
bool TouchesAllowClick(bool multiClickEnable);

// The switch the two click receivers carry.
class ClickSwitchState : public MultiClickSwitch {
public:
    void SetMultiClickEnable(bool enable) override { multiClickEnable_ = enable; }
    bool multiClickEnable() const { return multiClickEnable_; }
    bool TouchesAllowClick() const { return Framework::TouchesAllowClick(multiClickEnable_); }

private:
    bool multiClickEnable_ = false;
};

class ButtonAdapter : public engine::Behaviour, public ClickSwitchState {
    SELVANE_OBJECT(ButtonAdapter, engine::Behaviour, "Framework.ButtonAdapter")
};

class UIClickTrigger : public engine::Behaviour, public ClickSwitchState {
    SELVANE_OBJECT(UIClickTrigger, engine::Behaviour, "Framework.UIClickTrigger")
};

}  // namespace Framework
