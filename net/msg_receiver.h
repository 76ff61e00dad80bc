#pragma once
// The receive side of a TCP connection: a thread that reads byte messages with blocking reads and
// queues them, and the main-thread dispatch that hands them to the connection's handler, at most
// Throughput per frame while the thread runs and everything at once after it has stopped.

#include <atomic>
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
    void Enqueue(std::shared_ptr<IMsgPacket> message);
    std::string Tag() const { return std::to_string(socketType); }

    int version_ = 0;
    std::atomic<bool> running{true};
    std::weak_ptr<SocketClient> socketClient;
    std::shared_ptr<ISocket> socket;
    int socketType = 0;
    SocketCO::PacketKind createPacket;
    std::shared_ptr<const SocketLogFilter> logFilter;
    std::mutex receiveLock;
    std::deque<std::shared_ptr<IMsgPacket>> receiveQueue;  // a null entry marks the loss
    std::deque<std::shared_ptr<IMsgPacket>> ParsingQueue;  // main thread only
    std::jthread thread;  // last: joined before the fields it reads go away
};

}  // namespace Framework
