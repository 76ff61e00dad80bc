#pragma once
// The scripts' one entry to the network: at most one connection per socket type, created the first time
// a type is named, sequence numbers and up-tags per type, every connection driven once per frame, and
// every received message handed to the script handler on the main thread.
//
//   SocketMgr::Instance()->Init(3, handler);                       // first: the handler and the limit
//   SocketMgr::Instance()->SetConnectCallback(SocketType::LOGIN, onConnect, self);
//   SocketMgr::Instance()->BeginConnect("127.0.0.1", 9000, SocketType::LOGIN);
//   SocketMgr::Instance()->SendProtoMsg(1, 2, body, SocketType::LOGIN);
//
// A component singleton on the start-up object; main thread only, except NeedLog.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/singleton_component.h"
#include "net/socket_client.h"

namespace Framework {

class SocketLogFilter;

class SocketMgr : public SingletonComponent<SocketMgr> {
    SELVANE_OBJECT(SocketMgr, SingletonComponent<SocketMgr>, "Framework.SocketMgr")

public:
    static constexpr uint8_t UpTag_Max = 127;

    SocketMgr();
    ~SocketMgr() override;

    // Per-frame dispatch limit per connection (one message per frame when 0 or less).
    int Throughput = 0;
    // When true the per-frame step does nothing; set by Dispose.
    bool bStop = false;

    // Must come first: the socket configuration, the limit and the script handler. A second call
    // replaces all three.
    void Init(int throughput, script::LuaFunction luaHandler, script::LuaTable luaHandlerTarget = {});

    void IgnoreLog(uint8_t extId, uint8_t cmd);
    bool NeedLog(int16_t extId, uint8_t cmd) const;
    static int GetOpCode(int extId, uint8_t cmd) { return cmd | (extId << 8); }

    void ResetSeqNo(int type);
    void ResetUpTag(int type);
    void SetSeqNoCursur(int value, int type);

    // These four and BeginConnect create the type's connection when it has none.
    void SetConnectCallback(int type, NativeConnectCallback callback);
    void SetConnectCallback(int type, script::LuaFunction function, script::LuaTable target);
    void SetDisConnectCallback(int type, NativeDisConnectCallback callback);
    void SetDisConnectCallback(int type, script::LuaFunction function, script::LuaTable target);
    bool BeginConnect(const std::string& ip, int port, int type);

    void DisConnect(int type);
    bool IsConnected(int type) const;
    int GetSocketVersion(int type) const;
    SocketStatus GetStatus(int type) const;

    void SendEmptyMsg(int16_t extId, uint8_t cmd, int type = SocketType::LOGIC);
    void SendSysMsg(int16_t extId, uint8_t cmd, std::vector<uint8_t> data, int type = SocketType::LOGIC);
    void SendProtoMsg(int16_t extId, uint8_t cmd, std::vector<uint8_t> data, int type = SocketType::LOGIC);

    void NoDelay(int nodelay, int interval, int resend, int nc, int type);
    void SetWndSize(int sndwnd, int rcvwnd, int type);
    void SetTimeout(int timeout, int type);
    void SetMtu(int mtu, int type);
    void SetMinRto(int minRto, int type);
    std::string GetStat(int type) const;
    double GetStatValue(int type, int statType, int mathType) const;

    // Closes every connection, in the order they were created, and stops the manager. Once only.
    void Dispose();
    bool IsDisposed() const { return disposed_; }

    // The connection of a type, or null.
    std::shared_ptr<ISocketClient> GetClient(int type) const;
    // Drops every script handler (the message handler and each connection's connect and disconnect
    // handlers) when the script host that set them goes; messages then arrive with no script to take
    // them until the next host calls Init again. Native callbacks stay.
    void ClearScriptHandlers();
    // Shared with the TCP threads, which ask it for every message.
    std::shared_ptr<const SocketLogFilter> LogFilter() const;

protected:
    void Update() override;
    void OnDestroy() override;

private:
    ISocketClient* TryCreateSocketClient(int type);
    void DoSendMsg(const std::shared_ptr<IMsgPacket>& packet, int type);
    void HandleSocketMsg(const std::shared_ptr<IMsgPacket>& packet, int type);

    std::shared_ptr<SocketLogFilter> ignoreLogCmds;
    std::shared_ptr<IMsgHandler> msgFilter;
    std::unordered_map<int, std::shared_ptr<ISocketClient>> socketClients;
    std::unordered_map<int, int32_t> seqNoCursors;
    std::unordered_map<int, uint8_t> upTagCursors;
    std::vector<int> socketTypeList;
    bool disposed_ = false;
};

}  // namespace Framework
