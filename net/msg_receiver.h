#pragma once
// The receive side of a TCP connection: a thread that reads byte messages with blocking reads and
// queues them, and the main-thread dispatch that hands them to the connection's handler, at most
// Throughput per frame while the thread runs and everything at once after it has stopped.
//
// What has been received and not yet dispatched is bounded: once it reaches QUEUE_LIMIT bytes the thread
// stops reading, so TCP's flow control slows the server down, and it reads on once the main thread has
// dispatched half of it. Nothing is dropped or reordered.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "net/socket_client.h"
#include "net/socket_factory.h"

namespace Framework {

class ISocket;
class SocketClient;
class SocketLogFilter;

class ByteMsgReceiver final : public IMsgReceiver, public std::enable_shared_from_this<ByteMsgReceiver> {
public:
    // Bytes of received messages waiting for dispatch at which the thread stops reading. Any single
    // message still fits: the thread only stops after queueing one.
    static constexpr size_t QUEUE_LIMIT = 8 * 1024 * 1024;
    // What a queued message costs beyond its body (the message object, its header fields and the queue
    // entry), so that a flood of empty messages is bounded too.
    static constexpr size_t MESSAGE_COST = 256;

    // Takes the connection's socket, type and version and starts the thread.
    static std::shared_ptr<ByteMsgReceiver> Create(SocketClient& client);
    ~ByteMsgReceiver() override;

    void Version(int value) override { version_ = value; }
    int Version() const override { return version_; }
    void Update() override;
    void Disconnect() override;

private:
    explicit ByteMsgReceiver(SocketClient& client);
    void Run(std::shared_ptr<ISocket> sock);
    // The read loop; returns when the stream ends or cannot be followed, throws on anything else.
    void Receive(ISocket& sock);
    void LostConnect();
    void DoLostConnect();
    void Destroy();
    // Queues one message, or the loss mark; then, for a message, waits while the undispatched messages
    // are over the limit (receive thread).
    void Enqueue(std::shared_ptr<IMsgPacket> message);
    // Wakes a thread waiting for room (it is stopping).
    void WakeReader();
    static size_t Cost(const IMsgPacket& message) { return message.Buffer().size() + MESSAGE_COST; }
    std::string Tag() const { return std::to_string(socketType); }

    int version_ = 0;
    std::atomic<bool> running{true};
    std::weak_ptr<SocketClient> socketClient;
    std::shared_ptr<ISocket> socket;
    int socketType = 0;
    SocketCO::PacketKind createPacket;
    std::shared_ptr<const SocketLogFilter> logFilter;
    std::mutex receiveLock;
    std::condition_variable room;
    std::deque<std::shared_ptr<IMsgPacket>> receiveQueue;  // a null entry marks the loss
    size_t queuedBytes = 0;  // guarded by receiveLock: the cost of receiveQueue and ParsingQueue
    std::atomic<size_t> arrived{0};  // entries in receiveQueue: lets Update skip the lock when none
    std::deque<std::shared_ptr<IMsgPacket>> ParsingQueue;  // main thread only
    std::jthread thread;  // last: joined before the fields it reads go away
};

}  // namespace Framework
