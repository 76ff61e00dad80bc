#pragma once
// The TCP connection of every socket type below 10: an asynchronous connect to a literal address watched
// by a 10-second monitor, the receive and send threads while connected, the status with its callbacks,
// and a version counter that tells the current attempt and its threads from older ones.
//
// Main thread only, except the helper thread that waits for a pending connect and only queues its
// completion to the main thread. Made with std::make_shared (the threads and timers hold it weakly).

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "net/socket_client.h"
#include "net/socket_io.h"

namespace Framework {

// One connect attempt: its socket and the version when it started.
struct ConnectingContext {
    std::shared_ptr<ISocket> socket;
    int version = 0;
    std::atomic<bool> completed{false};  // set by the helper thread when the platform ended the attempt
};

class SocketClient final : public ISocketClient, public std::enable_shared_from_this<SocketClient> {
public:
    SocketClient(int socketType, SocketMsgHandler handler);
    ~SocketClient() override;

    bool BeginConnect(const std::string& ip, int port) override;
    void DisConnect() override { Destroy(); }
    bool IsConnected() const override { return Status() == SocketStatus::Connected; }
    void OnLostConnect(IMsgProcesser* whickReportLost) override;
    void SendMsg(std::shared_ptr<IMsgPacket> packet) override;
    int GetClientType() const override { return socketType; }
    std::shared_ptr<ISocket> GetSocket() const override { return socket; }
    const SocketMsgHandler& MsgHandler() const override { return msgHandler; }
    void Version(int value) override { version_ = value; }
    int Version() const override { return version_; }
    SocketStatus Status() const override { return status->load(); }
    void Status(SocketStatus value) override;
    void SetConnectCallback(NativeConnectCallback callback) override { connectCallBack = std::move(callback); }
    void SetDisConnectCallback(NativeDisConnectCallback callback) override {
        disconnectCallback = std::move(callback);
    }
    void SetConnectCallback(script::LuaFunction function, script::LuaTable target) override;
    void SetDisConnectCallback(script::LuaFunction function, script::LuaTable target) override;
    void Update() override;
    // Turns TCP_NODELAY on (the arguments belong to KCP); throws std::logic_error without a socket.
    void NoDelay(int nodelay, int interval, int resend, int nc) override;
    void SetWndSize(int, int) override {}
    // The receive time-out in milliseconds; throws std::logic_error without a socket.
    void SetTimeout(int timeout) override;
    void SetMtu(int) override {}
    void SetMinRto(int) override {}
    std::string GetStat() override { return ""; }
    double GetStatValue(int, int) override { return 0; }

    // The status as the send thread reads it.
    std::shared_ptr<const std::atomic<SocketStatus>> StatusCell() const { return status; }
    // Seconds of game time before the connect monitor gives up.
    float monitorWait = 10.0f;

private:
    void Destroy();
    void StartConnectionMonitor(std::shared_ptr<ConnectingContext> context, int version);
    void AsyncConnectCallBack(const std::shared_ptr<ConnectingContext>& context);
    void InvokConnectCallBack(bool ok);
    void InvokDisConnectCallBack();
    std::string Tag() const { return std::to_string(socketType); }

    std::shared_ptr<std::atomic<SocketStatus>> status;
    int version_ = 0;
    int socketType;
    std::shared_ptr<ISocket> socket;
    std::shared_ptr<ConnectingContext> asyHandler;
    SocketMsgHandler msgHandler;
    std::shared_ptr<IMsgReceiver> msgReceiver;
    std::shared_ptr<IMsgSender> msgSender;
    NativeConnectCallback connectCallBack;
    NativeDisConnectCallback disconnectCallback;
    script::LuaCallback connectLuaHandler;
    script::LuaCallback disconnectLuaHandler;
    // Waits for a pending connect; last, so it is joined before anything it could reach goes away.
    std::jthread connectWaiter;
};

}  // namespace Framework
