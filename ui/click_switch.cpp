#include "ui/click_switch.h"

SELVANE_REGISTER(Framework::ButtonAdapter);
SELVANE_REGISTER(Framework::UIClickTrigger);
