#include "core/hack_tool.h"

#include "engine/application.h"

namespace Framework {

namespace {

// A switch owned by a higher layer: its setter once installed, and a value set before that.
struct ForwardedSwitch {
    HackTool::SwitchSetter setter = nullptr;
    std::optional<bool> pending;

    void Set(bool value) {
        if (setter) setter(value);
        else pending = value;
    }
    void Install(HackTool::SwitchSetter s) {
        setter = s;
        if (setter && pending) setter(*pending);
        pending.reset();
    }
};

// Constant-initialised, so a library's static registration may install its setter before main.
constinit ForwardedSwitch findPath;
constinit ForwardedSwitch hMove;

}  // namespace

void HackTool::SetEnableVsyn(bool isEnable) { engine::Application::SetVSyncCount(isEnable ? 2 : 0); }

void HackTool::SetEnableFindPath(bool isEnable) { findPath.Set(isEnable); }

void HackTool::SetEnableHMove(bool isEnable) { hMove.Set(isEnable); }

void HackTool::InstallFindPathSwitch(SwitchSetter setter) { findPath.Install(setter); }

void HackTool::InstallHMoveSwitch(SwitchSetter setter) { hMove.Install(setter); }

}  // namespace Framework
