#pragma once
// The thin platform socket layer under the TCP connection: a literal address parser and one TCP socket
// with a non-blocking connect that a helper thread waits for, blocking reads and writes afterwards, the
// two options the connection sets, and a close that wakes every thread blocked on the socket.
//
// The connection never calls the operating system directly: it asks the current provider for sockets,
// so a test can install a provider whose sockets never complete a connect, send in small pieces or
// connect at once.

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Framework {

// A failed socket call; code is the errno value.
class SocketError : public std::runtime_error {
public:
    SocketError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// A literal IPv4 or IPv6 address and a port.
struct IPEndPoint {
    sockaddr_storage address{};
    socklen_t length = 0;
    bool ipv6 = false;

    // Parses a literal address (no name lookup: "localhost" does not parse). nullopt when it does not
    // parse; a port outside 0 to 65535 throws std::invalid_argument.
    static std::optional<IPEndPoint> Parse(std::string_view ip, int port);
};

class ISocket {
public:
    virtual ~ISocket() = default;

    // Starts a non-blocking connect. True when the attempt ended at once (connected or failed: see
    // Connected()); false while it is pending.
    virtual bool StartConnect(const IPEndPoint& endPoint) = 0;
    // Blocks until the pending connect ends or the socket is closed (the helper thread).
    virtual void WaitConnect() = 0;
    // Connected and not closed since.
    virtual bool Connected() const = 0;
    // Finishes a connect: a failed attempt throws its SocketError; a good one returns the socket to
    // blocking mode.
    virtual void EndConnect() = 0;
    // One blocking read of up to `length` bytes: the count read, 0 when the peer closed; a failure
    // (the receive time-out included) throws SocketError.
    virtual size_t Receive(uint8_t* buffer, size_t length) = 0;
    // One blocking write: the count written (possibly fewer); a failure throws SocketError.
    virtual size_t Send(const uint8_t* buffer, size_t length) = 0;
    virtual void SetNoDelay(bool on) = 0;
    // Milliseconds; 0 means no time-out.
    virtual void SetReceiveTimeout(int milliseconds) = 0;
    // Shuts the socket down both ways and wakes a waiting connect; idempotent. The descriptor itself is
    // released with the last owner, so a thread still inside a call never meets a reused descriptor.
    virtual void Close() = 0;
    virtual bool IsClosed() const = 0;
};

class ISocketProvider {
public:
    virtual ~ISocketProvider() = default;
    // A new TCP stream socket of the family; throws SocketError when the system refuses.
    virtual std::shared_ptr<ISocket> CreateTcp(bool ipv6) = 0;
};

// The provider connections use: the POSIX one unless a test installed another (main thread).
ISocketProvider& CurrentSocketProvider();
// Installs a provider; null puts the POSIX one back.
void SetSocketProvider(std::shared_ptr<ISocketProvider> provider);

// The POSIX implementation: recv/send with MSG_NOSIGNAL, TCP_NODELAY, SO_RCVTIMEO, shutdown before close.
class PosixSocket final : public ISocket {
public:
    explicit PosixSocket(bool ipv6);
    ~PosixSocket() override;

    bool StartConnect(const IPEndPoint& endPoint) override;
    void WaitConnect() override;
    bool Connected() const override { return connected_.load() && !closed_.load(); }
    void EndConnect() override;
    size_t Receive(uint8_t* buffer, size_t length) override;
    size_t Send(const uint8_t* buffer, size_t length) override;
    void SetNoDelay(bool on) override;
    void SetReceiveTimeout(int milliseconds) override;
    void Close() override;
    bool IsClosed() const override { return closed_.load(); }

    int fd() const { return fd_; }

private:
    void CheckConnectResult();

    int fd_ = -1;
    int wakeFd_ = -1;
    std::atomic<bool> connected_{false};
    std::atomic<bool> closed_{false};
    std::atomic<int> error_{0};
    std::atomic<int> timeout_{0};  // milliseconds; 0: none
};

class PosixSocketProvider final : public ISocketProvider {
public:
    std::shared_ptr<ISocket> CreateTcp(bool ipv6) override { return std::make_shared<PosixSocket>(ipv6); }
};

}  // namespace Framework
