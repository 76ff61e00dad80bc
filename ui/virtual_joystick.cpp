/*
 * Registers the joystick type; its switch and direction rule are inline in the header.
 */
#include "ui/virtual_joystick.h"

SELVANE_REGISTER(Framework::VirtualJoystick);
