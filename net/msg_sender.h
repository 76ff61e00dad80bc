#pragma once
// The send side of a TCP connection: the main thread queues messages, a thread takes them in batches,
// serializes them and writes each one whole. A message that cannot go out is dropped with its log line
// and the rest of its batch still goes; a failing write ends the connection through the loss report.
//
// What waits to be written is bounded: a server that stops reading blocks the thread in its write, and
// once QUEUE_LIMIT bytes wait behind it the connection counts as lost (reported at the end of the
// frame, like any other loss). Dropping single messages instead would leave the scripts on a
// connection that silently lost some of what they sent.

#include <atomic>
#include <cstddef>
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
    // Bytes of queued messages not yet written at which the connection is lost. Any single message
    // fits.
    static constexpr size_t QUEUE_LIMIT = 4 * 1024 * 1024;
    // What a queued message costs beyond its body.
    static constexpr size_t MESSAGE_COST = 256;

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
    void Send(ISocket* sock);
    void LostConnect();
    // Queues DoLostConnect for the end of the frame, once per sender.
    void ReportLost();
    static void DoLostConnect(const std::weak_ptr<ByteMsgSender>& weak, int socketType);
    static size_t Cost(const IMsgPacket& message);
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
    std::atomic<size_t> queuedBytes{0};  // the cost of what is queued or in the batch and not written
    std::atomic<bool> lossReported{false};
    std::jthread thread;            // last: joined before the fields it reads go away
};

}  // namespace Framework
