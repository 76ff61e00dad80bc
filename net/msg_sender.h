#pragma once
// The send side of a TCP connection: the main thread queues messages, a thread takes them in batches,
// serializes them and writes each one whole. A message that cannot go out is dropped with its log line
// and the rest of its batch still goes; a failing write ends the connection through the loss report.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "net/socket_client.h"

namespace Framework {

class ISocket;
class SocketClient;
class SocketLogFilter;

class ByteMsgSender final : public IMsgSender, public std::enable_shared_from_this<ByteMsgSender> {
public:
    static std::shared_ptr<ByteMsgSender> Create(SocketClient& client);
    ~ByteMsgSender() override;

    void Version(int value) override { version_ = value; }
    int Version() const override { return version_; }
    void Update() override {}
    void Disconnect() override;
    void SendMsg(std::shared_ptr<IMsgPacket> packet) override;

private:
    explicit ByteMsgSender(SocketClient& client);
    void Run(std::shared_ptr<ISocket> sock);
    void LostConnect();
    static void DoLostConnect(const std::weak_ptr<ByteMsgSender>& weak, int socketType);
    void Destroy();
    std::string Tag() const { return std::to_string(socketType); }

    int version_ = 0;
    std::atomic<bool> running{true};
    std::weak_ptr<SocketClient> socketClient;
    std::shared_ptr<ISocket> socket;
    int socketType = 0;
    std::shared_ptr<const std::atomic<SocketStatus>> status;
    std::shared_ptr<const SocketLogFilter> logFilter;
    std::mutex sendLock;
    std::condition_variable sendWake;
    std::deque<std::shared_ptr<IMsgPacket>> sendQueue;
    std::atomic<size_t> queued{0};  // lets the thread test for work without the lock
    std::jthread thread;            // last: joined before the fields it reads go away
};

}  // namespace Framework
