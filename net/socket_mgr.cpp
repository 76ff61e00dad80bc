/*
 * Keeps one connection per socket type and routes traffic between the scripts and those
 * connections. Setting a callback or calling BeginConnect makes the type's connection on demand
 * through SocketFactory, which Init must have set up first; the status and tuning calls only look
 * one up. DoSendMsg numbers an outgoing packet from the type's cursors, and a received one comes
 * back through HandleSocketMsg to the message handler. Update drives the connections in creation
 * order until Dispose closes them and stops the manager.
 */
#include "net/socket_mgr.h"

#include <stdexcept>

#include "core/clogger.h"
#include "net/lua_msg_handler.h"
#include "net/socket_factory.h"
#include "net/socket_log_filter.h"

namespace Framework {


SocketMgr::SocketMgr() : ignoreLogCmds(std::make_shared<SocketLogFilter>()) {}

SocketMgr::~SocketMgr() = default;

void SocketMgr::Init(int throughput, script::LuaFunction luaHandler, script::LuaTable luaHandlerTarget) {
    SocketFactory::Init();
    Throughput = throughput;
    msgFilter = std::make_shared<LuaMsgHandler>(std::move(luaHandler), std::move(luaHandlerTarget));
}

// Ext id and command are packed into one key, as NeedLog packs them: ext id 1 with command 2 gives
// 2 | (1 << 8) = 258.
void SocketMgr::IgnoreLog(uint8_t extId, uint8_t cmd) { ignoreLogCmds->Ignore(GetOpCode(extId, cmd)); }

bool SocketMgr::NeedLog(int16_t extId, uint8_t cmd) const { return ignoreLogCmds->NeedLog(extId, cmd); }

std::shared_ptr<const SocketLogFilter> SocketMgr::LogFilter() const { return ignoreLogCmds; }

// Assigning through [] makes the cursor when the type has none yet, and TryCreateSocketClient
// keeps a cursor it finds, so a value set before the connection exists is the one its first
// message carries.
void SocketMgr::ResetSeqNo(int type) { seqNoCursors[type] = 0; }
void SocketMgr::ResetUpTag(int type) { upTagCursors[type] = 0; }
void SocketMgr::SetSeqNoCursur(int value, int type) { seqNoCursors[type] = value; }

void SocketMgr::ClearScriptHandlers() {
    // A manager that was never initialised keeps its null handler. The connections themselves stay
    // open.
    if (msgFilter) msgFilter = std::make_shared<LuaMsgHandler>(script::LuaFunction(), script::LuaTable());
    for (auto& [type, client] : socketClients) {
        client->SetConnectCallback(script::LuaFunction(), script::LuaTable());
        client->SetDisConnectCallback(script::LuaFunction(), script::LuaTable());
    }
}

std::shared_ptr<ISocketClient> SocketMgr::GetClient(int type) const {
    auto it = socketClients.find(type);
    return it == socketClients.end() ? nullptr : it->second;
}

ISocketClient* SocketMgr::TryCreateSocketClient(int type) {
    if (auto it = socketClients.find(type); it != socketClients.end()) return it->second.get();
    if (disposed_) {
        CLogger::LogWarn("SocketMgr is disposed: no connection is made for socket type " + std::to_string(type));
        return nullptr;
    }
    if (!SocketFactory::IsInit()) {
        throw std::logic_error("SocketMgr.Init must be called before a connection is made (socket type " +
                               std::to_string(type) + ")");
    }
    engine::Ref<SocketMgr> self(this);
    // The connection keeps this lambda as long as it lives, so it reaches the manager through the
    // Ref and drops the message when get() gives null.
    auto client = SocketFactory::GetSocketClient(type, [self](const std::shared_ptr<IMsgPacket>& packet, int t) {
        if (SocketMgr* mgr = self.get()) mgr->HandleSocketMsg(packet, t);
    });
    if (!client) {
        CLogger::LogError("SocketMgr: socket type " + std::to_string(type) +
                          " needs a KCP connection, which this build does not have; nothing was made");
        return nullptr;
    }
    // The type is recorded only once its connection exists, so the per-frame step never meets a gap.
    seqNoCursors.try_emplace(type, 0);
    upTagCursors.try_emplace(type, 0);
    socketTypeList.push_back(type);
    return socketClients.emplace(type, std::move(client)).first->second.get();
}

void SocketMgr::SetConnectCallback(int type, NativeConnectCallback callback) {
    if (auto* c = TryCreateSocketClient(type)) c->SetConnectCallback(std::move(callback));
}

void SocketMgr::SetConnectCallback(int type, script::LuaFunction function, script::LuaTable target) {
    if (auto* c = TryCreateSocketClient(type)) c->SetConnectCallback(std::move(function), std::move(target));
}

void SocketMgr::SetDisConnectCallback(int type, NativeDisConnectCallback callback) {
    if (auto* c = TryCreateSocketClient(type)) c->SetDisConnectCallback(std::move(callback));
}

void SocketMgr::SetDisConnectCallback(int type, script::LuaFunction function, script::LuaTable target) {
    if (auto* c = TryCreateSocketClient(type)) c->SetDisConnectCallback(std::move(function), std::move(target));
}

bool SocketMgr::BeginConnect(const std::string& ip, int port, int type) {
    ISocketClient* c = TryCreateSocketClient(type);
    if (!c) return false;
    // Held for the call: a callback inside may dispose the manager.
    auto keep = GetClient(type);
    return keep->BeginConnect(ip, port);
}

void SocketMgr::DisConnect(int type) {
    if (auto c = GetClient(type)) c->DisConnect();
}

bool SocketMgr::IsConnected(int type) const {
    auto c = GetClient(type);
    return c && c->IsConnected();
}

int SocketMgr::GetSocketVersion(int type) const {
    auto c = GetClient(type);
    return c ? c->Version() : 0;
}

SocketStatus SocketMgr::GetStatus(int type) const {
    auto c = GetClient(type);
    return c ? c->Status() : SocketStatus::DisConnect;
}

void SocketMgr::SendEmptyMsg(int16_t extId, uint8_t cmd, int type) {
    auto packet = SocketFactory::GetMsgPackage(type);
    packet->ExtId(extId);
    packet->Cmd(cmd);
    DoSendMsg(packet, type);
}

void SocketMgr::SendSysMsg(int16_t extId, uint8_t cmd, std::vector<uint8_t> data, int type) {
    SendProtoMsg(extId, cmd, std::move(data), type);
}

void SocketMgr::SendProtoMsg(int16_t extId, uint8_t cmd, std::vector<uint8_t> data, int type) {
    auto packet = SocketFactory::GetMsgPackage(type);
    packet->ExtId(extId);
    packet->Cmd(cmd);
    packet->SetSendData(std::move(data));
    DoSendMsg(packet, type);
}

// Stamps the packet with the current cursors, then moves them on, so the first message of a new
// type carries 0 and 0. They advance even if the connection then discards the packet because it is
// not connected, and a reconnect does not reset them; that takes ResetSeqNo and ResetUpTag.
void SocketMgr::DoSendMsg(const std::shared_ptr<IMsgPacket>& packet, int type) {
    auto seq = seqNoCursors.find(type);
    auto tag = upTagCursors.find(type);
    if (seq == seqNoCursors.end() || tag == upTagCursors.end()) {
        throw std::logic_error("SocketMgr: socket type " + std::to_string(type) +
                               " has no connection and no sequence cursors");
    }
    packet->SeqNo(seq->second);
    seq->second = static_cast<int32_t>(static_cast<uint32_t>(seq->second) + 1u);  // wraps to INT32_MIN
    packet->UpTag(tag->second);
    uint8_t next = static_cast<uint8_t>(tag->second + 1);
    // Tags run from 0 to 126: after 125 comes 126, and after 126 next is 127, which reaches
    // UpTag_Max and becomes 0.
    tag->second = next >= UpTag_Max ? 0 : next;
    // The cursors outlive Dispose while the connections do not, so a later send finds no client
    // here and is dropped without an exception.
    if (auto c = GetClient(type)) c->SendMsg(packet);
}

void SocketMgr::HandleSocketMsg(const std::shared_ptr<IMsgPacket>& packet, int type) {
    if (!msgFilter) return;
    auto handler = msgFilter;  // the handler may re-initialise the manager
    const std::vector<uint8_t>& body = packet->Buffer();
    handler->Handle(packet->ResultCode(), packet->ExtId(), packet->Cmd(), body, packet->DownTag(), type);
}

// On a TCP connection NoDelay and SetTimeout throw std::logic_error while it has no socket. Each
// connect makes a new socket, so they belong after BeginConnect and must be repeated for the next
// one.
void SocketMgr::NoDelay(int nodelay, int interval, int resend, int nc, int type) {
    if (auto c = GetClient(type)) c->NoDelay(nodelay, interval, resend, nc);
}

void SocketMgr::SetWndSize(int sndwnd, int rcvwnd, int type) {
    if (auto c = GetClient(type)) c->SetWndSize(sndwnd, rcvwnd);
}

void SocketMgr::SetTimeout(int timeout, int type) {
    if (auto c = GetClient(type)) c->SetTimeout(timeout);
}

void SocketMgr::SetMtu(int mtu, int type) {
    if (auto c = GetClient(type)) c->SetMtu(mtu);
}

void SocketMgr::SetMinRto(int minRto, int type) {
    if (auto c = GetClient(type)) c->SetMinRto(minRto);
}

std::string SocketMgr::GetStat(int type) const {
    auto c = GetClient(type);
    return c ? c->GetStat() : std::string();
}

double SocketMgr::GetStatValue(int type, int statType, int mathType) const {
    auto c = GetClient(type);
    return c ? c->GetStatValue(statType, mathType) : 0.0;
}

void SocketMgr::Update() {
    if (bStop) return;
    // The count is taken once, so a connection made by a handler waits for the next frame; the
    // second bound covers a list that shrinks meanwhile.
    const size_t n = socketTypeList.size();
    for (size_t i = 0; i < n && i < socketTypeList.size(); ++i) {
        if (auto c = GetClient(socketTypeList[i])) c->Update();
        if (bStop) return;  // disposed by a handler
    }
}

void SocketMgr::Dispose() {
    if (disposed_) return;
    // Set before any callback can run: a Dispose called from a disconnect callback returns at
    // once, and no connection is made for a new type from here on.
    disposed_ = true;
    // Every connection is closed even when a disconnect callback fails on one of them.
    std::vector<int> types = socketTypeList;
    for (int type : types) {
        auto c = GetClient(type);
        if (!c) continue;
        try {
            c->DisConnect();
        } catch (const std::exception& e) {
            CLogger::LogError("SocketMgr.Dispose: socket type " + std::to_string(type) + ": " + e.what());
        }
    }
    // Dropped only after the loop, because closing a connection still dispatches the messages it
    // had received, and HandleSocketMsg needs the handler for them.
    msgFilter.reset();
    // The map is emptied before the connections are destroyed, so GetClient finds none of them
    // while their threads are joined. The clear that follows is needed because a moved-from map is
    // left in an unspecified state.
    auto closing = std::move(socketClients);
    socketClients.clear();
    socketTypeList.clear();
    bStop = true;
    closing.clear();  // joins the connections' threads
}

void SocketMgr::OnDestroy() {
    SingletonComponent<SocketMgr>::OnDestroy();
    // Destroyed without Dispose (the engine shutting down): the connections go quietly, no callbacks.
    socketClients.clear();
}

}  // namespace Framework

SELVANE_REGISTER(Framework::SocketMgr);
