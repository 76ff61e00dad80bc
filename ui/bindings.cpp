// Script exports of the UI layer's switches.

#include "script/class.h"
#include "ui/click_switch.h"
#include "ui/virtual_joystick.h"

namespace {

using Framework::ButtonAdapter;
using Framework::UIClickTrigger;
using Framework::VirtualJoystick;

void BindUi(script::LuaState& state) {
    // The flag is a static data member, so it is reached through two small functions; a script's
    // write changes it for the whole process.
    script::Class<VirtualJoystick>(state, "Framework.VirtualJoystick")
        .StaticProperty("isEnableHMove", [] { return VirtualJoystick::isEnableHMove; },
                        [](bool on) { VirtualJoystick::isEnableHMove = on; });
    // Unlike the joystick flag, this switch is set per object.
    script::Class<ButtonAdapter>(state, "Framework.ButtonAdapter")
        .Method("SetMultiClickEnable", &ButtonAdapter::SetMultiClickEnable);
    script::Class<UIClickTrigger>(state, "Framework.UIClickTrigger")
        .Method("SetMultiClickEnable", &UIClickTrigger::SetMultiClickEnable);
}

// Constructed during static initialisation, which hands BindUi over under the name "ui" without an
// explicit call in this file.
script::BindRegistration uiBindings("ui", &BindUi);

}  // namespace
