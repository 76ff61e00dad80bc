/*
 * Parses address literals and drives a POSIX TCP socket through connect, read, write and close.
 * StartConnect begins in non-blocking mode, WaitConnect leaves the outcome in atomics, and
 * EndConnect turns that outcome into an exception or restores the blocking mode that Send relies
 * on. Each socket has an eventfd beside it, which Close and SetReceiveTimeout write to so that a
 * thread sitting in poll looks at the changed state.
 */
#include "net/socket_io.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace Framework {

namespace {

[[noreturn]] void ThrowErrno(int code, const char* call) {
    throw SocketError(code, std::string(call) + ": " + std::strerror(code));
}

std::shared_ptr<ISocketProvider>& InstalledProvider() {
    static std::shared_ptr<ISocketProvider> provider;
    return provider;
}

}  // namespace

std::optional<IPEndPoint> IPEndPoint::Parse(std::string_view ip, int port) {
    std::string text(ip);
    IPEndPoint ep;
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        auto* sa = reinterpret_cast<sockaddr_in*>(&ep.address);
        sa->sin_family = AF_INET;
        sa->sin_addr = v4;
        ep.length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        auto* sa = reinterpret_cast<sockaddr_in6*>(&ep.address);
        sa->sin6_family = AF_INET6;
        sa->sin6_addr = v6;
        ep.length = sizeof(sockaddr_in6);
        ep.ipv6 = true;
    } else {
        return std::nullopt;
    }
    // The port is checked after the address, so "localhost" with port 70000 gives nullopt, while a
    // valid literal with 70000 throws.
    if (port < 0 || port > 65535) throw std::invalid_argument("port out of range: " + std::to_string(port));
    if (ep.ipv6) reinterpret_cast<sockaddr_in6*>(&ep.address)->sin6_port = htons(static_cast<uint16_t>(port));
    else reinterpret_cast<sockaddr_in*>(&ep.address)->sin_port = htons(static_cast<uint16_t>(port));
    return ep;
}

ISocketProvider& CurrentSocketProvider() {
    static PosixSocketProvider posix;
    auto& installed = InstalledProvider();
    return installed ? *installed : static_cast<ISocketProvider&>(posix);
}

// Replacing the provider may destroy the previous one, so a reference from CurrentSocketProvider
// must not be kept across this call.
void SetSocketProvider(std::shared_ptr<ISocketProvider> provider) { InstalledProvider() = std::move(provider); }

PosixSocket::PosixSocket(bool ipv6) {
    fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) ThrowErrno(errno, "socket");
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        // close may overwrite errno, so it is saved first; the descriptors are released by hand
        // because a destructor does not run when its constructor throws.
        int code = errno;
        ::close(fd_);
        ThrowErrno(code, "eventfd");
    }
}

PosixSocket::~PosixSocket() {
    if (fd_ >= 0) ::close(fd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool PosixSocket::StartConnect(const IPEndPoint& endPoint) {
    int flags = ::fcntl(fd_, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) < 0) {
        // Failures are stored, not thrown: the caller sees true with Connected() false, and
        // EndConnect throws the stored code.
        error_ = errno;
        return true;
    }
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&endPoint.address), endPoint.length) == 0) {
        connected_ = true;
        return true;
    }
    // An interrupted connect carries on in the background, so EINTR counts as pending just like
    // EINPROGRESS.
    if (errno == EINPROGRESS || errno == EINTR) return false;
    error_ = errno;
    return true;
}

void PosixSocket::CheckConnectResult() {
    int err = 0;
    socklen_t len = sizeof(err);
    // The socket turns writable on failure as well as success; SO_ERROR tells them apart and is
    // cleared by this read, so the code is kept in error_.
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) < 0) err = errno;
    if (err == 0) connected_ = true;
    else error_ = err;
}

void PosixSocket::WaitConnect() {
    for (;;) {
        if (closed_) return;
        pollfd fds[2] = {{fd_, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return;
        }
        // Close makes the socket itself ready too, so this test comes first and a local close is
        // not recorded as a connect outcome.
        if (closed_) return;
        // The counter must be drained, or the next poll would return at once and the loop would
        // spin.
        if (fds[1].revents != 0) {
            uint64_t count;
            [[maybe_unused]] ssize_t r = ::read(wakeFd_, &count, sizeof(count));  // an option changed
        }
        if (fds[0].revents != 0) {
            CheckConnectResult();
            return;
        }
    }
}

void PosixSocket::EndConnect() {
    if (closed_) throw SocketError(EBADF, "EndConnect: the socket is closed");
    if (int err = error_.load()) ThrowErrno(err, "connect");
    if (!connected_) throw SocketError(ENOTCONN, "EndConnect: the connect has not completed");
    int flags = ::fcntl(fd_, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) < 0) ThrowErrno(errno, "fcntl");
}

size_t PosixSocket::Receive(uint8_t* buffer, size_t length) {
    // Data already waiting costs one call. Otherwise the wait happens in poll, so that a receive
    // time-out set while this thread is already waiting still applies, and Close wakes it.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (closed_) return 0;
        ssize_t n = ::recv(fd_, buffer, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) ThrowErrno(errno, "recv");
        int wait = -1;
        if (int timeout = timeout_.load(); timeout > 0) {
            // Time counts from the start of the call, so wake-ups do not extend it: with a 5000 ms
            // time-out and 2000 ms gone, poll waits 3000. If the time-out drops to 1000 meanwhile,
            // the next pass throws unless data has arrived.
            auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            if (elapsed.count() >= timeout) ThrowErrno(ETIMEDOUT, "recv");
            wait = timeout - static_cast<int>(elapsed.count());
        }
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, wait) < 0 && errno != EINTR) ThrowErrno(errno, "poll");
        if (fds[1].revents != 0 && !closed_) {
            uint64_t count;
            [[maybe_unused]] ssize_t r = ::read(wakeFd_, &count, sizeof(count));  // a new time-out
        }
    }
}

size_t PosixSocket::Send(const uint8_t* buffer, size_t length) {
    for (;;) {
        // MSG_NOSIGNAL turns a broken connection into an EPIPE error instead of a SIGPIPE that
        // could end the process. EINTR means nothing was written yet, so the retry repeats no
        // bytes.
        ssize_t n = ::send(fd_, buffer, length, MSG_NOSIGNAL);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        ThrowErrno(errno, "send");
    }
}

void PosixSocket::SetNoDelay(bool on) {
    int v = on ? 1 : 0;
    if (::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &v, sizeof(v)) < 0) ThrowErrno(errno, "setsockopt(TCP_NODELAY)");
}

void PosixSocket::SetReceiveTimeout(int milliseconds) {
    if (milliseconds < 0) milliseconds = 0;
    timeout_ = milliseconds;
    if (!closed_) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t w = ::write(wakeFd_, &one, sizeof(one));  // a waiting read takes it now
    }
    timeval tv{};
    // For example, 1500 ms becomes 1 s and 500000 microseconds.
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) < 0) ThrowErrno(errno, "setsockopt(SO_RCVTIMEO)");
}

void PosixSocket::Close() {
    // The flag is set before the wake-ups below, so a woken loop sees it and returns; later calls
    // stop here.
    if (closed_.exchange(true)) return;
    // shutdown wakes a thread blocked in recv or send; the eventfd wakes a waiting connect. Both are
    // safe while other threads still use the descriptor, which stays open until the last owner goes.
    ::shutdown(fd_, SHUT_RDWR);
    uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(wakeFd_, &one, sizeof(one));
}

}  // namespace Framework
