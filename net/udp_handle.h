#pragma once
// UDP handles of the KCP connections: one connected UDP socket per socket type, with a receive thread
// that hands every datagram from the connected server to one listener. The handshake and the link of a
// socket type use the same handle one after the other, each making itself the listener while it runs.
//
//   auto handle = UdpManager::Instance().GetUdpClient(SocketType::BATTLE);
//   handle->Connect("127.0.0.1", 7000);   // literal IPv4 or IPv6 only; throws std::invalid_argument
//   handle->SetListener(listener);
//   handle->Start();
//
// GetUdpClient, Connect, Start and Close are main-thread calls; Send, SetListener and RemoveListener may
// come from any thread.

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace Framework {

class IUdpListener {
public:
    virtual ~IUdpListener() = default;
    // One datagram from the server; the bytes are the listener's to keep. Runs on the receive thread.
    virtual void UdpReceived(std::vector<uint8_t> data) = 0;
};

// A literal address and port as a socket address; throws std::invalid_argument for anything else
// (host names included: the battle servers are always given by address).
struct UdpEndPoint {
    sockaddr_storage address{};
    socklen_t length = 0;
    int family() const { return address.ss_family; }
    static UdpEndPoint Parse(const std::string& host, int port);
    bool SameAs(const sockaddr_storage& other, socklen_t otherLength) const;
};

class UdpHandle {
public:
    // Large enough for any datagram.
    static constexpr size_t RECEIVE_BUFFER = 64 * 1024;
    // The least kernel receive buffer a socket gets: a burst of a few dozen full-size datagrams (one
    // large message) must not overflow it. A larger system default is kept.
    static constexpr int MIN_SOCKET_BUFFER = 64 * 1024;

    explicit UdpHandle(int key) : Key(key) {}
    ~UdpHandle();
    UdpHandle(const UdpHandle&) = delete;
    UdpHandle& operator=(const UdpHandle&) = delete;

    // Connects the socket to host:port, making the socket on first use. A socket of the other address
    // family is replaced (its receive thread restarted when it ran). Throws on a bad address or a
    // socket error.
    void Connect(const std::string& host, int port);
    void SetListener(std::shared_ptr<IUdpListener> value);
    // Clears the listener only when it is still `owner`: a stage that ended late never detaches the
    // stage that followed it.
    void RemoveListener(const IUdpListener* owner);
    // Starts the receive thread once; a second call does nothing. Throws without a socket.
    void Start();
    // One datagram to the connected server; false when the socket refused it (no socket, or an error
    // the kernel reports for an earlier datagram, such as a refused port).
    bool Send(std::span<const uint8_t> dgram);
    // Stops the receive thread and closes the socket.
    void Close();

    bool IsStarted() const { return isStarted.load(); }
    bool HasSocket() const;
    // The local port of the socket, 0 without one (tests).
    int LocalPort() const;
    // The socket's receive buffer as the kernel reports it, 0 without one (tests).
    int ReceiveBufferSize() const;
    // Datagrams from the server read while no listener was set (dropped), since the handle was made.
    uint64_t DroppedCount() const { return dropped.load(); }

    const int Key;

private:
    void ReceiveLoop(std::stop_token stop, int fd, int wakeFd);
    void StopThread();

    std::atomic<bool> isStarted{false};
    mutable std::mutex socketLock;  // udpClient, wakeFd, serverAddr
    int udpClient = -1;
    int wakeFd = -1;
    UdpEndPoint serverAddr;
    std::mutex listenerLock;
    std::shared_ptr<IUdpListener> listener;
    std::atomic<uint64_t> dropped{0};
    std::jthread receiver;
};

// The process-wide table of UDP handles by socket type. Handles stay open until closed.
class UdpManager {
public:
    static UdpManager& Instance();

    std::shared_ptr<UdpHandle> GetUdpClient(int key);
    void Start(int key);
    void Close(int key);
    void Close();

private:
    std::mutex lock;
    std::unordered_map<int, std::shared_ptr<UdpHandle>> udpClients;
};

}  // namespace Framework
