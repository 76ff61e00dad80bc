#pragma once
// The KCP side of the demo server: a UDP endpoint that answers the client's handshake on conversation 0
// ([70] -> [71 conv] -> [72]), then echoes every client byte message over the link (same extId and cmd,
// resultCode 0, the body, the client's up-tag, an incrementing downTag), pushes messages of its own, and
// ends links with the commands 73/74/75 on request. A lossy mode drops and delays a share of the
// datagrams in both directions, so tests and benchmarks can watch the link recover.
//
//   selvane::tools::KcpEndpoint::Options o;   // 127.0.0.1, an ephemeral UDP port
//   o.dropShare = 0.1; o.delayShare = 1.0; o.delayMs = 15;
//   o.recordMessages = true;                  // only where ReceivedMessages() is needed
//   selvane::tools::KcpEndpoint kcp(o);
//   kcp.Start();
//   kcp.WaitForLinks(1, std::chrono::seconds(5));
//   kcp.Push(7, 1, 0, {0x01});
//
// Every method may be called from any thread; one thread of its own does all the work. The destructor
// stops and joins it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace selvane::tools {

class KcpEndpoint {
public:
    struct Options {
        std::string host = "127.0.0.1";  // a literal loopback address: 127.0.0.1 or ::1
        int port = 0;                     // 0: an ephemeral port
        double dropShare = 0;             // share of datagrams lost, each direction
        double delayShare = 0;            // share of datagrams held back, each direction
        int delayMs = 0;                  // how long a held-back datagram waits
        uint32_t seed = 1;                // the loss pattern repeats for a seed
        bool recordMessages = false;      // keep every client message and close segment (for
                                          // ReceivedMessages() and CloseSegments())
    };

    struct Received {
        uint32_t conv = 0;
        int32_t seqNo = 0;
        int16_t extId = 0;
        uint8_t cmd = 0;
        uint8_t flag = 0;
        uint8_t upTag = 0;
        std::vector<uint8_t> body;
        std::chrono::steady_clock::time_point arrival;
    };

    // Datagram bytes put on the wire by each side (lost ones included) and message bytes delivered.
    struct Traffic {
        uint64_t clientDatagramBytes = 0;
        uint64_t serverDatagramBytes = 0;
        uint64_t clientMessageBytes = 0;  // client byte messages the server received, header included
    };

    KcpEndpoint();
    explicit KcpEndpoint(Options options);
    ~KcpEndpoint();
    KcpEndpoint(const KcpEndpoint&) = delete;
    KcpEndpoint& operator=(const KcpEndpoint&) = delete;

    // Binds and starts serving; throws std::runtime_error when the address cannot be used.
    void Start();
    // Joins the thread and forgets every session. Idempotent.
    void Stop();
    int Port() const { return port_; }

    void SetEcho(bool echo);
    // While not reading, the links take no messages from their cores: their receive windows fill and
    // shut, as a server that has stopped reading would (on by default).
    void SetReading(bool reading);
    // Answers every handshake request with exactly these bytes instead of [71 conv]; empty: normal.
    void SetHandshakeAnswer(std::vector<uint8_t> bytes);
    // Leaves handshake requests unanswered (the server seems absent).
    void SetAnswerHandshake(bool answer);

    // One server message (12-byte header and body) over every link; the number of links reached.
    int Push(int16_t extId, uint8_t cmd, int16_t resultCode, const std::vector<uint8_t>& body);
    // These bytes as one KCP message over every link.
    int PushRaw(const std::vector<uint8_t>& bytes);
    // Sends the ending command (73, 74 or 75) as a bare segment to every link and forgets the links.
    int SendEnding(uint8_t command);

    int LinkCount() const;
    int LinksStarted() const;       // links made since Start
    int HandshakeRequests() const;  // [70] messages received
    // Segments the links have queued or in flight and not yet acknowledged by their client.
    int PendingSegments() const;
    size_t ReceivedCount() const;
    std::vector<Received> ReceivedMessages() const;
    // Every datagram with the close command 75 a client sent on a link, as it arrived (when recording).
    std::vector<std::vector<uint8_t>> CloseSegments() const;
    Traffic GetTraffic() const;
    bool WaitForLinks(int count, std::chrono::milliseconds timeout) const;
    bool WaitForReceived(size_t count, std::chrono::milliseconds timeout) const;
    bool WaitForCloseSegments(size_t count, std::chrono::milliseconds timeout) const;
    // True once every link has had all it sent acknowledged (the client's core holds it all).
    bool WaitForAcked(std::chrono::milliseconds timeout) const;

private:
    struct Session;
    struct Pending {
        std::chrono::steady_clock::time_point due;
        std::vector<uint8_t> bytes;
        std::string peer;
        bool inbound;
    };

    void Loop(std::stop_token stop);
    void Handle(const std::vector<uint8_t>& dgram, const std::string& peer);
    void HandleHandshake(const std::vector<uint8_t>& dgram, const std::string& peer);
    void HandleLink(const std::vector<uint8_t>& dgram, const std::string& peer);
    void Emit(const std::string& peer, std::vector<uint8_t> bytes);  // lossy, server to client
    void SendNow(const std::string& peer, const std::vector<uint8_t>& bytes);
    bool Lossy(bool& delay);
    void Flush(int64_t now);

    Options options_;
    int fd_ = -1;
    int wakeFd_ = -1;
    int port_ = 0;
    bool started_ = false;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, std::unique_ptr<Session>> handshakes_;  // by peer
    std::map<uint32_t, std::unique_ptr<Session>> links_;          // by conversation
    std::vector<Pending> pending_;
    std::vector<Received> received_;
    std::vector<std::vector<uint8_t>> closeSegments_;
    size_t receivedCount_ = 0;
    int handshakeRequests_ = 0;
    int linksStarted_ = 0;
    uint32_t nextConv_ = 0x1000;
    bool echo_ = true;
    bool reading_ = true;
    bool answerHandshake_ = true;
    std::vector<uint8_t> handshakeAnswer_;
    Traffic traffic_;
    std::mt19937 random_;

    std::jthread thread_;
};

}  // namespace selvane::tools
