#pragma once
// The interfaces every server connection shares: the connection itself (ISocketClient), its receive and
// send sides (IMsgProcesser), the message handler (IMsgHandler), the socket types and statuses.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "net/byte_msg_packet.h"
#include "script/lua_ref.h"

namespace Framework {

class ISocket;

// Socket types are plain ints chosen by the scripts; below 10 the connection is TCP, otherwise KCP.
struct SocketType {
    static constexpr int LOGIN = 0;
    static constexpr int LOGIC = 1;
    static constexpr int BATTLE = 10;
};

enum class SocketStatus : int { DisConnect = 0, Connecting = 1, Connected = 2 };

const char* SocketStatusName(SocketStatus status);

// A connection's receiver or sender.
class IMsgProcesser {
public:
    virtual ~IMsgProcesser() = default;
    virtual void Version(int value) = 0;
    virtual int Version() const = 0;
    virtual void Update() = 0;
    virtual void Disconnect() = 0;
};

class IMsgReceiver : public IMsgProcesser {};

class IMsgSender : public IMsgProcesser {
public:
    virtual void SendMsg(std::shared_ptr<IMsgPacket> packet) = 0;
};

class IMsgHandler {
public:
    virtual ~IMsgHandler() = default;
    virtual void Handle(int16_t resultCode, int extId, int cmd, std::span<const uint8_t> data, uint8_t downTag,
                        int connType) = 0;
};

// What a connection calls, on the main thread, for each received message.
using SocketMsgHandler = std::function<void(const std::shared_ptr<IMsgPacket>& packet, int socketType)>;
using NativeConnectCallback = std::function<void(int socketType, bool ok)>;
using NativeDisConnectCallback = std::function<void(int socketType)>;

class ISocketClient {
public:
    virtual ~ISocketClient() = default;

    virtual bool BeginConnect(const std::string& ip, int port) = 0;
    virtual void DisConnect() = 0;
    virtual bool IsConnected() const = 0;
    // A receiver or sender reports the connection lost.
    virtual void OnLostConnect(IMsgProcesser* whickReportLost) = 0;
    virtual void SendMsg(std::shared_ptr<IMsgPacket> packet) = 0;
    virtual int GetClientType() const = 0;
    virtual std::shared_ptr<ISocket> GetSocket() const = 0;
    virtual const SocketMsgHandler& MsgHandler() const = 0;
    virtual void Version(int value) = 0;
    virtual int Version() const = 0;
    virtual SocketStatus Status() const = 0;
    virtual void Status(SocketStatus value) = 0;
    virtual void SetConnectCallback(NativeConnectCallback callback) = 0;
    virtual void SetDisConnectCallback(NativeDisConnectCallback callback) = 0;
    virtual void SetConnectCallback(script::LuaFunction function, script::LuaTable target) = 0;
    virtual void SetDisConnectCallback(script::LuaFunction function, script::LuaTable target) = 0;
    virtual void Update() = 0;
    virtual void NoDelay(int nodelay, int interval, int resend, int nc) = 0;
    virtual void SetWndSize(int sndwnd, int rcvwnd) = 0;
    virtual void SetTimeout(int timeout) = 0;
    virtual void SetMtu(int mtu) = 0;
    virtual void SetMinRto(int minRto) = 0;
    virtual std::string GetStat() = 0;
    virtual double GetStatValue(int statType, int mathType) = 0;
};

}  // namespace Framework
