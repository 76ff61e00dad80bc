/*
 * Forwards each message to the script function with the small integers widened to int; without a
 * function, the message is dropped.
 */
#include "net/lua_msg_handler.h"

namespace Framework {

void LuaMsgHandler::Handle(int16_t resultCode, int extId, int cmd, std::span<const uint8_t> data, uint8_t downTag,
                           int connType) {
    if (!_luaHandler) return;
    script::LuaCallback(_luaHandler, _luaHandlerTarget)
        .Call(static_cast<int>(resultCode), extId, cmd, data, static_cast<int>(downTag), connType);
}

}  // namespace Framework
