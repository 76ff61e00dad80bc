// What the start-up layer plugs into the application core's hooks, so that core/ needs none of the
// subsystems that stand on it: the log upload posts through the HTTP request component, a quit ends a
// running hot update and closes every connection, a destroyed script host leaves no script listener
// in the socket manager, the tester switches of the joystick and of path finding reach the UI and
// scene layers, and the click test covers the screen size the scene's render scale recorded.
// Installed once, when the program starts.
#include <string>
#include <utility>

#include "core/auto_ui_test.h"
#include "core/clogger.h"
#include "core/game_device.h"
#include "core/hack_tool.h"
#include "core/lua_client.h"
#include "net/socket_mgr.h"
#include "resources/game_update_helper.h"
#include "resources/http_connnection.h"
#include "scene/nav_path_finder.h"
#include "scene/scene_resolution.h"
#include "ui/virtual_joystick.h"

namespace Framework {
namespace {

struct StartupWiring {
    StartupWiring() {
        // A form POST with no result callback and a 10-second time-out; the result is not looked at.
        CLogger::SetFormPoster([](std::string url, engine::WebForm form) {
            HttpConnnection* http = HttpConnnection::Instance();
            if (!http) return false;
            http->RequestWithForm(std::move(url), std::move(form), {}, 10.0f);
            return true;
        });
        // The update's threads and its script facade end here, not in static destruction.
        GameDevice::AddQuitStep("ending the hot update", [] { ShutdownHotUpdate(); });
        GameDevice::AddQuitStep("closing the connections", [] {
            if (SocketMgr* sockets = SocketMgr::Instance()) sockets->Dispose();
        });
        LuaClient::AddListenerCleanup([] {
            if (SocketMgr* sockets = SocketMgr::Instance()) sockets->ClearScriptHandlers();
        });
        HackTool::InstallHMoveSwitch([](bool on) { VirtualJoystick::isEnableHMove = on; });
        HackTool::InstallFindPathSwitch([](bool on) { NavPathFinder::isEnable = on; });
        AutoUITest::SetOriginalResolutionSource([](float& width, float& height) {
            SceneResolution* resolution = SceneResolution::Instance();
            if (!resolution) return false;
            resolution->GetOriginalResolution(width, height);
            return true;
        });
    }
};

const StartupWiring wiring;

}  // namespace
}  // namespace Framework
