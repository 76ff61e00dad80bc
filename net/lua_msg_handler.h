#pragma once
// The message handler the scripts install with SocketMgr.Init: every server message goes to one script
// function, on the main thread.

#include "net/socket_client.h"
#include "script/lua_ref.h"

namespace Framework {

class LuaMsgHandler final : public IMsgHandler {
public:
    LuaMsgHandler(script::LuaFunction luaHandler, script::LuaTable luaHandlerTarget)
        : _luaHandler(std::move(luaHandler)), _luaHandlerTarget(std::move(luaHandlerTarget)) {}

    // Calls the function with (target when given, resultCode, extId, cmd, body bytes, downTag, connType).
    // A script error comes back as script::ScriptError.
    void Handle(int16_t resultCode, int extId, int cmd, std::span<const uint8_t> data, uint8_t downTag,
                int connType) override;

private:
    script::LuaFunction _luaHandler;
    script::LuaTable _luaHandlerTarget;
};

}  // namespace Framework
