#include "core/game_device.h"

namespace Framework {

std::atomic<bool> GameDevice::isRunning{true};
std::atomic<bool> GameDevice::isFront{true};

}  // namespace Framework
