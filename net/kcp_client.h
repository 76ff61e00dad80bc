#pragma once
// The KCP connection of the socket types from 10 up (the battle connection). A connect has two stages:
// the handshake (KcpConnector: conversation 0 on a thread of its own, [70] -> [71 conv] -> [72]) and the
// link (KcpHandler: the received conversation on an update thread of its own, one byte message per KCP
// message). KcpOnUdp joins one KCP core to the UDP handle of the socket type and runs its ticks.
//
//   SocketMgr::Instance()->BeginConnect("127.0.0.1", 7000, SocketType::BATTLE);   // as for TCP
//
// KcpClient is driven on the main thread only; everything the scripts see (connect result, disconnect,
// received messages) is produced by its per-frame Update. Made with std::make_shared.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "net/byte_buf.h"
#include "net/kcp.h"
#include "net/socket_client.h"
#include "net/udp_handle.h"

namespace Framework {

struct SocketCO;

struct KcpConnectCmd {
    static constexpr uint8_t IKCP_CMD_REQ = 70;
    static constexpr uint8_t IKCP_CMD_REQ_ACK = 71;
    static constexpr uint8_t IKCP_CMD_REQ_ACK_ACK = 72;
};

struct KcpConnectResult {
    static constexpr int SUCCESS = 1;
    static constexpr int FAIL = 0;
};

struct KcpConnectState {
    static constexpr int32_t IDLE = 0;
    static constexpr int32_t REQ = 1;
    static constexpr int32_t REQ_ACK = 2;
    static constexpr int32_t REQ_ACK_ACK = 3;
    static constexpr int32_t CONNECTED = 4;
    static constexpr int32_t ERROR = -10;
    static constexpr int32_t TIME_OUT = -11;
};

class KcpOnUdp;

// What a KcpOnUdp reports, on the thread that runs its ticks (OnException also from Connect's caller).
class IKcpListener {
public:
    virtual ~IKcpListener() = default;
    virtual void OnReceived(KcpOnUdp& source, ByteBuf& message) = 0;
    virtual void OnException(KcpOnUdp& source, const std::string& error) = 0;
    virtual void OnTimeout(KcpOnUdp& source) = 0;
    // Whether the listener takes another message now. While it does not, received messages stay in the
    // core, whose receive window then closes and holds the server back.
    virtual bool CanReceive() { return true; }
};

class KcpOnUdp final : public IKcpOutput, public IUdpListener, public std::enable_shared_from_this<KcpOnUdp> {
public:
    // The longest a worker waits between two ticks when nothing wakes it.
    static constexpr std::chrono::milliseconds TICK{10};
    // Message bytes queued and not yet handed to the send window at which the conversation is
    // reported failed (OnException): the server takes nothing. Any single message fits.
    static constexpr int64_t SEND_LIMIT = 4 * 1024 * 1024;
    // How long the server's window may stay shut while messages wait, when no receive time-out is set;
    // with one, that time-out is the limit. Past it the conversation is reported failed (OnException).
    static constexpr std::chrono::milliseconds ZERO_WINDOW_LIMIT{30000};

    KcpOnUdp(std::shared_ptr<UdpHandle> client, uint32_t conv);
    ~KcpOnUdp() override;

    // Applies the stored settings to the core, connects the UDP handle and listens on it; false (after
    // OnException) when the address or the socket fails.
    bool Connect(const std::string& host, int port);
    void SetListener(IKcpListener* listener) { kcpListener.store(listener); }
    // Detaches from the UDP handle if this is still its listener.
    void RemoveListener();
    // Queues one message for the core and wakes the worker. `label` names it in the warning when the
    // core refuses it for its size. A message that would take the queue past SEND_LIMIT is not queued;
    // the next tick reports the conversation failed.
    void Send(ByteBuf message, std::string label = {});
    // Wakes the worker for a tick now (the listener has room again).
    void RequestUpdate() { Notify(); }
    // One datagram at once, outside the core (the close segment).
    void RawSend(const ByteBuf& buffer);
    void UdpReceived(std::vector<uint8_t> data) override;
    void Output(ByteBuf msg, Kcp& kcp, void* user) override;
    // One tick: 0, or the negative Input result that ends the conversation.
    int32_t KcpUpdate();
    // Waits until `since` + TICK, or less when a datagram or message is queued or Wake is called.
    void WaitForWork(std::chrono::steady_clock::time_point since);
    // Ends every present and future wait (the worker is stopping).
    void Wake();
    int32_t WaitSnd() const { return kcp.WaitSnd(); }

    void NoDelay(int32_t nd, int32_t iv, int32_t rs, int32_t c);
    void WndSize(int32_t snd, int32_t rcv);
    void SetMtu(int32_t value);
    void SetMinRto(int32_t value) { kcp.SetMinRto(value); }
    void SetConv(uint32_t value) { kcp.SetConv(value); }
    bool IsStream() const { return kcp.IsStream(); }
    void SetStream(bool value) { kcp.SetStream(value); }
    void Timeout(int64_t ms) { timeout.store(ms); }
    std::string GetStat() const { return kcp.GetStat(); }
    double GetStatValue(int32_t statType, int32_t mathType) const { return kcp.GetStatValue(statType, mathType); }
    bool IsNeedUpdate() const { return needUpdate.load(); }
    uint32_t Conv() const { return conv; }

    // Milliseconds of the monotonic clock the cores run on.
    static int64_t NowMs();

private:
    struct Outgoing {
        ByteBuf message;
        std::string label;
    };

    std::shared_ptr<UdpHandle> client;
    const uint32_t conv;
    Kcp kcp;
    std::mutex LOCK;
    std::mutex SEND_LOCK;
    std::deque<ByteBuf> received;
    std::deque<Outgoing> sendList;
    std::mutex settingsLock;
    int32_t nodelay = 0, interval = 100, resend = 0, nc = 0, sndwnd = 32, rcvwnd = 32, mtu = 1400;
    std::atomic<bool> needUpdate{false};
    std::atomic<int64_t> timeout{0};
    std::optional<std::chrono::steady_clock::time_point> lastTime;  // worker thread only
    std::atomic<IKcpListener*> kcpListener{nullptr};
    bool updatedOnce = false;  // worker thread only
    std::atomic<int64_t> listBytes{0};    // bytes in sendList
    std::atomic<int64_t> coreBytes{0};    // bytes in the core's queue, as of the last tick
    std::atomic<bool> overflowed{false};  // a message found the queue full
    std::optional<std::chrono::steady_clock::time_point> shutSince;  // worker thread only
    bool stuckReported = false;                                      // worker thread only
    std::atomic<bool> interrupted{false};
    std::mutex waitLock;
    std::condition_variable wake;

    void Notify();
    // Reports a conversation that cannot send any more; false when nothing is wrong.
    bool ReportStuck();
};

// The handshake of one connect attempt.
class KcpConnector final : public IKcpListener {
public:
    explicit KcpConnector(int socketType) : socketType(socketType) {}
    ~KcpConnector() override;

    // Starts the handshake (main thread); false when it ended at once with ERROR.
    bool Start(const std::string& host, int port);
    // Ends the attempt with `endState` unless it has already failed (a finished handshake still waiting
    // for its link included), logging `why`; joins the thread. Main thread.
    void Cancel(int32_t endState, const std::string& why);
    // Joins the finished thread (main thread).
    void Join();

    void OnReceived(KcpOnUdp& source, ByteBuf& message) override;
    void OnException(KcpOnUdp& source, const std::string& error) override;
    void OnTimeout(KcpOnUdp& source) override;

    int GetKcpType() const { return socketType; }
    uint32_t GetConv() const { return conv.load(); }
    int GetPort() const { return port; }
    const std::string& GetHost() const { return host; }
    int32_t GetState() const { return state.load(); }
    bool IsRunning() const { return running.load(); }
    bool IsConnecting() const {
        int32_t s = state.load();
        return s == KcpConnectState::REQ || s == KcpConnectState::REQ_ACK || s == KcpConnectState::REQ_ACK_ACK;
    }
    bool IsConnected() const { return state.load() == KcpConnectState::CONNECTED; }
    bool IsErrorOccurred() const { return state.load() < 0; }

private:
    void Run();
    void Stop();
    // Sets the final state unless one was already set.
    void End(int32_t value);

    std::atomic<bool> running{false};
    std::atomic<int32_t> state{KcpConnectState::IDLE};
    std::atomic<uint32_t> conv{0};
    int socketType;
    int port = 0;
    std::string host;
    std::shared_ptr<KcpOnUdp> client;
    std::jthread thread;
};

// The running link of one socket type.
class KcpHandler final : public IKcpListener {
public:
    // Bytes of received messages waiting for dispatch at which the link stops taking messages from its
    // core (whose window then holds the server back); it takes them again once half is dispatched.
    static constexpr size_t PARSE_LIMIT = 2 * 1024 * 1024;
    // What a waiting message costs beyond its body.
    static constexpr size_t MESSAGE_COST = 256;

    KcpHandler(int socketType, uint32_t conv, int throughput, SocketMsgHandler msgHandler,
               std::shared_ptr<const SocketCO> config);
    ~KcpHandler() override;

    // Connects over the socket type's UDP handle and starts the update thread; false when it failed.
    bool Start(const std::string& host, int port);
    // Sends the close segment and stops (main thread).
    void DisConnect();
    // Stops without the close segment and joins the thread (main thread).
    void Shutdown();
    // Hands the received messages to the handler (main thread); stops early when `stillCurrent` turns
    // false (the handler closed this link).
    void Dispatch(const std::function<bool()>& stillCurrent);
    void Send(const std::shared_ptr<IMsgPacket>& packet);

    void OnReceived(KcpOnUdp& source, ByteBuf& message) override;
    void OnException(KcpOnUdp& source, const std::string& error) override;
    void OnTimeout(KcpOnUdp& source) override;
    bool CanReceive() override;

    bool IsRunning() const { return running.load(); }
    int GetKcpType() const { return socketType; }
    void SetThroughput(int value) { throughput = value; }
    void SetMsgHandler(SocketMsgHandler handler) { msgHandler = std::move(handler); }
    bool IsExecutable(int count) const { return throughput <= 0 || count < throughput; }
    void NoDelay(int nd, int iv, int rs, int c) { client->NoDelay(nd, iv, rs, c); }
    void WndSize(int snd, int rcv) { client->WndSize(snd, rcv); }
    void SetMtu(int mtu) { client->SetMtu(mtu); }
    void Timeout(int ms) { client->Timeout(ms); }
    void SetMinRto(int value) { client->SetMinRto(value); }
    void SetConv(uint32_t value) { client->SetConv(value); }
    std::string GetStat() const { return client->GetStat(); }
    double GetStatValue(int statType, int mathType) const { return client->GetStatValue(statType, mathType); }

private:
    void Run();
    void Stop();
    std::shared_ptr<IMsgPacket> NextMessage();

    std::atomic<bool> running{false};
    int socketType;
    uint32_t conv;
    int throughput;
    std::mutex PARSE_LOCK;
    std::shared_ptr<KcpOnUdp> client;
    SocketMsgHandler msgHandler;
    std::shared_ptr<const SocketCO> config;
    std::deque<std::shared_ptr<IMsgPacket>> parsingList;
    size_t parsedBytes = 0;  // guarded by PARSE_LOCK: the cost of parsingList
    bool paused = false;     // guarded by PARSE_LOCK: taking no messages until half is dispatched
    std::jthread thread;
};

class KcpClient final : public ISocketClient, public std::enable_shared_from_this<KcpClient> {
public:
    // Game-time seconds a handshake, and then its wait for an older link to end, may take before the
    // attempt ends with connect(false).
    static constexpr float HANDSHAKE_LIMIT = 10.0f;

    KcpClient(int socketType, SocketMsgHandler msgHandler);
    ~KcpClient() override;

    bool BeginConnect(const std::string& host, int port) override;
    void DisConnect() override;
    bool IsConnected() const override { return kcpHandler && kcpHandler->IsRunning(); }
    void OnLostConnect(IMsgProcesser* whickReportLost) override;
    void SendMsg(std::shared_ptr<IMsgPacket> packet) override;
    int GetClientType() const override { return socketType; }
    std::shared_ptr<ISocket> GetSocket() const override { return nullptr; }
    const SocketMsgHandler& MsgHandler() const override { return msgHandler; }
    void Version(int value) override { version_ = value; }
    int Version() const override { return version_; }
    SocketStatus Status() const override { return status_; }
    void Status(SocketStatus value) override { status_ = value; }
    void SetConnectCallback(NativeConnectCallback callback) override { connectCallBack = std::move(callback); }
    void SetDisConnectCallback(NativeDisConnectCallback callback) override {
        disconnectCallback = std::move(callback);
    }
    void SetConnectCallback(script::LuaFunction function, script::LuaTable target) override;
    void SetDisConnectCallback(script::LuaFunction function, script::LuaTable target) override;
    void Update() override;
    void NoDelay(int nodelay, int interval, int resend, int nc) override;
    void SetWndSize(int sndwnd, int rcvwnd) override;
    void SetTimeout(int timeout) override;
    void SetMtu(int mtu) override;
    void SetMinRto(int minRto) override;
    std::string GetStat() override;
    double GetStatValue(int statType, int mathType) override;

private:
    bool TryCreateHandler();
    void InvokeConnect(bool ok);
    void InvokeDisConnect();

    int version_ = 0;
    int socketType;
    SocketMsgHandler msgHandler;
    void OnHandshakeLimit(int attempt);

    int attempt_ = 0;
    std::shared_ptr<KcpHandler> kcpHandler;  // shared: a script handler may drop the link mid-dispatch
    std::unique_ptr<KcpConnector> kcpConnector;
    SocketStatus status_ = SocketStatus::DisConnect;
    NativeConnectCallback connectCallBack;
    NativeDisConnectCallback disconnectCallback;
    script::LuaCallback connectLuaHandler;
    script::LuaCallback disconnectLuaHandler;
};

}  // namespace Framework
