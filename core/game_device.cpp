#include "core/game_device.h"

#include <exception>

#include "core/clogger.h"
#include "core/local_storage.h"
#include "net/socket_mgr.h"
#include "resources/game_update_helper.h"

namespace Framework {

std::atomic<bool> GameDevice::isRunning{true};
std::atomic<bool> GameDevice::isFront{true};

SELVANE_REGISTER(GameDevice);

int GameDevice::GetPhoneOSLanguage() { return engine::Application::systemLanguage(); }

void GameDevice::Awake() {
    instance_ = engine::Ref<GameDevice>(this);
    isRunning = true;
    isFront = true;
    CLogger::ForceLog("Start App", "#00ff00");
}

void GameDevice::OnApplicationPause(bool paused) {
    if (!isRunning) return;
    isFront = !paused;
    CLogger::Log(std::string("GameDevice isFront = ") + (isFront ? "True" : "False"));
}

void GameDevice::OnApplicationQuit() {
    isRunning = false;
    CLogger::Log("Quit App!", "#00ff00");
    ShutdownHotUpdate();  // its threads and script facade end here, not in static destruction
    // Each step is guarded on its own: a failing socket shutdown must not cost the player's
    // preferences, and the other way round.
    bool clean = true;
    try {
        if (SocketMgr* sockets = SocketMgr::Instance()) sockets->Dispose();
    } catch (const std::exception& e) {
        clean = false;
        CLogger::LogWarn(std::string("GameDevice quit: closing the connections failed: ") + e.what());
    }
    try {
        // The store reports a failed write by its result as well as by throwing: both are a failure.
        if (!LocalStorage::Instance().Save()) {
            clean = false;
            CLogger::LogWarn(std::string("GameDevice quit: saving the preferences failed"));
        }
    } catch (const std::exception& e) {
        clean = false;
        CLogger::LogWarn(std::string("GameDevice quit: saving the preferences failed: ") + e.what());
    }
    if (clean) instance_ = nullptr;
}

void GameDevice::OnDestroy() {
    CLogger::Log("Destroy App!", "#00ff00");
    if (instance_.get() == this) instance_ = nullptr;
}

}  // namespace Framework
