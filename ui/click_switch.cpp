/*
 * Decides whether the current touches allow a click: the switch or the editor passes at once,
 * otherwise zero or two touches fail.
 */
#include "ui/click_switch.h"

#include "engine/application.h"
#include "engine/input/input.h"

SELVANE_REGISTER(Framework::ButtonAdapter);
SELVANE_REGISTER(Framework::UIClickTrigger);

namespace Framework {

bool TouchesAllowClick(bool multiClickEnable) {
    return multiClickEnable || engine::Application::isEditor() || engine::Input::touchCount() == 1;
}

}  // namespace Framework
