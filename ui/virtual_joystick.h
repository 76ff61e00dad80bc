#pragma once
// The on-screen joystick. For now only its process-wide horizontal-only switch, which the tester tools
// turn on; the joystick itself comes with the UI controls.

#include <glm/glm.hpp>

#include "engine/scene_object.h"

namespace Framework {

class VirtualJoystick : public engine::Behaviour {
    SELVANE_OBJECT(VirtualJoystick, engine::Behaviour, "Framework.VirtualJoystick")

public:
    // Off at start. On: the joystick reports no vertical movement (HackTool::SetEnableHMove writes it).
    static inline bool isEnableHMove = false;

    // The direction the joystick reports for a raw stick direction under the switch.
    static glm::vec2 ReportedDirection(const glm::vec2& raw) { return isEnableHMove ? glm::vec2(raw.x, 0.0f) : raw; }
};

}  // namespace Framework
