// Script exports of the networking subsystem: the socket manager and the connection statuses.

#include <optional>
#include <string>
#include <vector>

#include "net/socket_client.h"
#include "net/socket_mgr.h"
#include "script/class.h"

namespace {

using Framework::SocketMgr;
using Framework::SocketStatus;
using script::LuaFunction;
using script::LuaTable;

// Builds the script view of the socket layer, first the status enum and then SocketMgr. Scripts
// look up the quoted names, so these must stay as they are even when a C++ member is renamed.
void BindNet(script::LuaState& state) {
    // The values are listed by hand: a status added to the C++ enum has no script name until it
    // gets a pair here.
    state.ExportEnum<SocketStatus>("Framework.SocketStatus", {{"DisConnect", SocketStatus::DisConnect},
                                                               {"Connecting", SocketStatus::Connecting},
                                                               {"Connected", SocketStatus::Connected}});

    // Static entries need no object, while Method and Field entries act on a SocketMgr instance.
    // The three Send calls may leave out their last argument, which then becomes
    // SocketType::LOGIC.
    script::Class<SocketMgr>(state, "Framework.SocketMgr")
        .StaticProperty("Instance", [] { return SocketMgr::Instance(); })
        .StaticProperty("Exists", [] { return SocketMgr::Exists(); })
        .Static("GetOpCode", [](int extId, uint8_t cmd) { return SocketMgr::GetOpCode(extId, cmd); })
        .Field("Throughput", &SocketMgr::Throughput)
        .Field("bStop", &SocketMgr::bStop)
        .Method("Init", [](SocketMgr& m, int throughput, LuaFunction handler, LuaTable target) {
            // The handles arrive by value and are moved on rather than copied. When a script
            // leaves out target, a default-constructed LuaTable is passed.
            m.Init(throughput, std::move(handler), std::move(target));
        }, script::Defaults(LuaTable()))
        .Method("IgnoreLog", &SocketMgr::IgnoreLog)
        .Method("NeedLog", &SocketMgr::NeedLog)
        .Method("ResetSeqNo", &SocketMgr::ResetSeqNo)
        .Method("ResetUpTag", &SocketMgr::ResetUpTag)
        .Method("SetSeqNoCursur", &SocketMgr::SetSeqNoCursur)
        .Method("SetConnectCallback", [](SocketMgr& m, int type, LuaFunction function, LuaTable target) {
            // Same argument rule as Init: target may be left out, function may not.
            m.SetConnectCallback(type, std::move(function), std::move(target));
        }, script::Defaults(LuaTable()))
        .Method("SetDisConnectCallback", [](SocketMgr& m, int type, LuaFunction function, LuaTable target) {
            m.SetDisConnectCallback(type, std::move(function), std::move(target));
        }, script::Defaults(LuaTable()))
        .Method("BeginConnect", &SocketMgr::BeginConnect)
        .Method("DisConnect", &SocketMgr::DisConnect)
        .Method("IsConnected", &SocketMgr::IsConnected)
        .Method("GetSocketVersion", &SocketMgr::GetSocketVersion)
        .Method("GetStatus", &SocketMgr::GetStatus)
        .Method("SendEmptyMsg", &SocketMgr::SendEmptyMsg, script::Defaults(Framework::SocketType::LOGIC))
        .Method("SendSysMsg", &SocketMgr::SendSysMsg, script::Defaults(Framework::SocketType::LOGIC))
        .Method("SendProtoMsg", &SocketMgr::SendProtoMsg, script::Defaults(Framework::SocketType::LOGIC))
        .Method("Dispose", &SocketMgr::Dispose)
        .Method("NoDelay", &SocketMgr::NoDelay)
        .Method("SetWndSize", &SocketMgr::SetWndSize)
        .Method("SetTimeout", &SocketMgr::SetTimeout)
        .Method("SetMtu", &SocketMgr::SetMtu)
        .Method("SetMinRto", &SocketMgr::SetMinRto)
        .Method("GetStat", &SocketMgr::GetStat)
        .Method("GetStatValue", &SocketMgr::GetStatValue);
}

// BindNet is local to this file, so this object is the only route to it. Its constructor takes the
// function's address at static initialisation; the exports are made when BindNet is called with a
// state.
script::BindRegistration netBindings("net", &BindNet);

}  // namespace

