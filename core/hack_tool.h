#pragma once
// Switches for testers: vertical sync, path finding, and a joystick that moves only sideways.
//
//   HackTool::SetEnableVsyn(true);      // frames wait for every second vertical blank
//   HackTool::SetEnableHMove(true);     // the joystick reports no vertical movement
//
// The path-finding and joystick switches belong to the scene and UI layers, which sit above this one:
// the start-up wiring (boot/wiring.cpp) installs their setters here. Until a setter is installed the
// switch's value is only remembered, and handed to the setter when it comes. Main thread only.

#include <optional>

namespace Framework {

class HackTool {
public:
    HackTool() = delete;

    // Vertical-sync count 2 (every second blank) when on, 0 when off.
    static void SetEnableVsyn(bool isEnable);
    // The path finder's process-wide switch (on at start).
    static void SetEnableFindPath(bool isEnable);
    // The joystick's horizontal-only switch (off at start).
    static void SetEnableHMove(bool isEnable);

    using SwitchSetter = void (*)(bool);
    // Installed by the start-up wiring; a value set before is passed on at once.
    static void InstallFindPathSwitch(SwitchSetter setter);
    static void InstallHMoveSwitch(SwitchSetter setter);
};

}  // namespace Framework
