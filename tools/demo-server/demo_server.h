#pragma once
// A small game server of ours for the demo and the tests: it speaks the byte-message protocol on
// loopback, answers every client message with a login-style echo (same extId and cmd, resultCode 0, the
// body echoed, the client's up-tag, an incrementing downTag), can push messages of its own, and can be
// told to split its writes into small pieces, to pause, or to close its connections.
//
//   selvane::tools::DemoServer server;          // 127.0.0.1, an ephemeral port
//   server.Start();
//   int port = server.Port();
//   server.WaitForConnections(1, std::chrono::seconds(5));
//   server.Push(7, 1, 0, {0x01, 0x02});
//
// Every method may be called from any thread. The destructor stops and joins every thread.

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace selvane::tools {

// The socket address of a literal IPv4 or IPv6 host and a port; returns its family (AF_INET or AF_INET6)
// and sets `length`. Throws std::runtime_error for anything that is not a literal address.
int LiteralAddress(const std::string& host, int port, sockaddr_storage& address, socklen_t& length);

class DemoServer {
public:
    struct Options {
        std::string host = "127.0.0.1";  // a literal loopback address: 127.0.0.1 or ::1
        int port = 0;                     // 0: an ephemeral port
        int maxConnections = 64;
        // Client messages whose packetSize is above this close the connection.
        int32_t maxPacketSize = 1 << 20;
        // Keeps every client message for ReceivedMessages(); off (the default: a long run would keep
        // them all), only the count is kept.
        bool recordMessages = false;
    };

    // One client message as the server read it.
    struct Received {
        int32_t seqNo = 0;
        int16_t extId = 0;
        uint8_t cmd = 0;
        uint8_t flag = 0;
        uint8_t upTag = 0;
        std::vector<uint8_t> body;
    };

    DemoServer();
    explicit DemoServer(Options options);
    ~DemoServer();
    DemoServer(const DemoServer&) = delete;
    DemoServer& operator=(const DemoServer&) = delete;

    // Binds, listens and starts accepting; throws std::runtime_error when the address cannot be used.
    void Start();
    // Closes every connection and the listener and joins all threads. Idempotent.
    void Stop();
    int Port() const { return port_; }

    // Splits every later write into pieces of at most `bytes` bytes with a short pause between them
    // (0: whole writes).
    void SetSplitWrites(size_t bytes, std::chrono::microseconds gap = std::chrono::microseconds(2000));
    // While paused the server neither reads nor answers; pushes still go out.
    void SetPaused(bool paused);
    // Answers client messages (on by default).
    void SetEcho(bool echo);

    // Sends a server message to every open connection; the number of connections reached.
    int Push(int16_t extId, uint8_t cmd, int16_t resultCode, const std::vector<uint8_t>& body);
    // Sends bytes as they are (malformed headers, partial messages).
    int PushRaw(const std::vector<uint8_t>& bytes);
    // Closes every open connection (the listener stays).
    void CloseConnections();

    int ConnectionCount() const;   // open connections
    int AcceptedCount() const;     // connections accepted since Start
    size_t ReceivedCount() const;  // client messages read since Start
    std::vector<Received> ReceivedMessages() const;
    // Bounded waits; false when the time ran out.
    bool WaitForConnections(int count, std::chrono::milliseconds timeout) const;
    bool WaitForReceived(size_t count, std::chrono::milliseconds timeout) const;

    // The 12-byte server header followed by the body.
    static std::vector<uint8_t> EncodeServerMessage(int16_t extId, uint8_t cmd, int16_t resultCode, uint8_t upTag,
                                                    uint8_t downTag, const std::vector<uint8_t>& body);

private:
    struct Connection;
    void AcceptLoop();
    void Serve(Connection& connection);
    bool Write(Connection& connection, const std::vector<uint8_t>& bytes);
    std::vector<std::shared_ptr<Connection>> Open() const;

    Options options_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    int port_ = 0;
    bool started_ = false;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::list<std::shared_ptr<Connection>> connections_;
    std::vector<Received> received_;
    size_t receivedCount_ = 0;
    int accepted_ = 0;
    size_t splitBytes_ = 0;
    std::chrono::microseconds splitGap_{2000};
    bool paused_ = false;
    bool echo_ = true;
    bool stopping_ = false;

    std::jthread acceptThread_;
};

}  // namespace selvane::tools
