/*
 * Runs a TCP server that takes length-prefixed binary messages, counts and records them, can echo
 * them and can push others to its clients. Start binds the socket and launches AcceptLoop, which
 * gives each admitted client a Connection with its own thread in Serve. mutex_ guards the
 * connection list, the counters and the settings, and changed_ wakes paused threads and the
 * WaitFor methods. A connection's writeLock keeps whole messages apart when an echo and a push
 * meet; it is taken before mutex_, never while holding it.
 */
#include "tools/demo-server/demo_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace selvane::tools {

struct DemoServer::Connection {
    int fd = -1;
    std::mutex writeLock;
    uint8_t downTag = 0;  // guarded by writeLock
    bool open = true;     // guarded by the server's mutex
    std::jthread thread;
    // The thread is joined before the descriptor is closed, because Serve uses it until its end
    // and a closed number could be given to another file.
    ~Connection() {
        if (thread.joinable()) thread.join();
        if (fd >= 0) ::close(fd);
    }
};

namespace {

// Most significant byte first: the value 0x1234 in 2 bytes is appended as 0x12, 0x34.
void PutBE(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t GetBE(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

// Reads exactly n bytes; false when the peer closed or the socket failed.
bool ReadFully(int fd, uint8_t* buffer, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::recv(fd, buffer + got, n - got, MSG_NOSIGNAL);
        if (r > 0) {
            got += static_cast<size_t>(r);
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

bool WriteFully(int fd, const uint8_t* data, size_t n) {
    size_t sent = 0;
    while (sent < n) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE,
        // which would by default end the process.
        ssize_t w = ::send(fd, data + sent, n - sent, MSG_NOSIGNAL);
        if (w > 0) {
            sent += static_cast<size_t>(w);
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

DemoServer::DemoServer() : DemoServer(Options()) {}

DemoServer::DemoServer(Options options) : options_(std::move(options)) {}

DemoServer::~DemoServer() { Stop(); }

std::vector<uint8_t> DemoServer::EncodeServerMessage(int16_t extId, uint8_t cmd, int16_t resultCode, uint8_t upTag,
                                                     uint8_t downTag, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out;
    out.reserve(12 + body.size());
    // The length counts what follows its own 4 bytes: 8 header bytes and the body. A 3-byte body
    // gives 11 here and 15 bytes in all.
    PutBE(out, static_cast<uint32_t>(8 + body.size()), 4);
    PutBE(out, static_cast<uint16_t>(extId), 2);
    out.push_back(cmd);
    out.push_back(0);  // flag
    PutBE(out, static_cast<uint16_t>(resultCode), 2);
    out.push_back(upTag);
    out.push_back(downTag);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

int LiteralAddress(const std::string& host, int port, sockaddr_storage& address, socklen_t& length) {
    address = {};
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        auto* sa = reinterpret_cast<sockaddr_in*>(&address);
        sa->sin_family = AF_INET;
        sa->sin_addr = v4;
        sa->sin_port = htons(static_cast<uint16_t>(port));
        length = sizeof(sockaddr_in);
        return AF_INET;
    }
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        auto* sa = reinterpret_cast<sockaddr_in6*>(&address);
        sa->sin6_family = AF_INET6;
        sa->sin6_addr = v6;
        sa->sin6_port = htons(static_cast<uint16_t>(port));
        length = sizeof(sockaddr_in6);
        return AF_INET6;
    }
    throw std::runtime_error("demo-server: not a literal address: " + host);
}

void DemoServer::Start() {
    if (started_) return;
    sockaddr_storage address{};
    socklen_t length = 0;
    const int family = LiteralAddress(options_.host, options_.port, address, length);
    listenFd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error(std::string("demo-server: socket: ") + std::strerror(errno));
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) < 0 || ::listen(listenFd_, 16) < 0) {
        // Taken before close, which may overwrite errno.
        std::string why = std::strerror(errno);
        ::close(listenFd_);
        listenFd_ = -1;
        throw std::runtime_error("demo-server: cannot listen on " + options_.host + ": " + why);
    }
    // With port 0 the system picks the port, so the bound address is read back to learn it.
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof(bound);
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    port_ = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port)
                              : ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    started_ = true;
    acceptThread_ = std::jthread([this] { AcceptLoop(); });
}

void DemoServer::Stop() {
    if (!started_) return;
    std::list<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
        // Shutdown, not close: it ends a blocked recv while the descriptor stays valid for the
        // thread still using it.
        for (auto& c : connections_) ::shutdown(c->fd, SHUT_RDWR);
    }
    changed_.notify_all();
    uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(wakeFd_, &one, sizeof(one));
    // Once this thread is gone no connection can be added, so the swap below takes them all.
    if (acceptThread_.joinable()) acceptThread_.join();
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // Moved out so the joins run without the lock: each Serve locks mutex_ on its way out, and
        // joining while holding it would deadlock.
        connections.swap(connections_);
    }
    connections.clear();  // joins every connection thread
    ::close(listenFd_);
    ::close(wakeFd_);
    listenFd_ = wakeFd_ = -1;
    started_ = false;
}

void DemoServer::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || fds[1].revents != 0) return;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        auto connection = std::make_shared<Connection>();
        connection->fd = fd;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            int open = 0;
            // Ended connections stay in the list until Stop, so only those still open count
            // against maxConnections.
            for (auto& c : connections_) open += c->open;
            if (stopping_ || open >= options_.maxConnections) {
                ::close(fd);
                // Already closed above, so the destructor must not close the number again.
                connection->fd = -1;
                continue;
            }
            connections_.push_back(connection);
            ++accepted_;
            // Started under the lock, so Stop sees either no connection or one with its thread.
            // The thread holds the connection by reference: the list owns it until Stop has joined it.
            connection->thread = std::jthread([this, c = connection.get()] { Serve(*c); });
        }
        changed_.notify_all();
    }
}

void DemoServer::Serve(Connection& conn) {
    Connection* connection = &conn;
    // 4 bytes of size, then the 9 fixed bytes that the size includes along with the body.
    uint8_t header[13];
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // While paused no new message is started, so unread bytes pile up in the socket
            // buffers. A thread already inside ReadFully still takes one message and then waits
            // further down.
            changed_.wait(lock, [this] { return !paused_ || stopping_; });
            if (stopping_) break;
        }
        if (!ReadFully(connection->fd, header, sizeof(header))) break;
        int32_t packetSize = static_cast<int32_t>(GetBE(header, 4));
        // A size of 12 means a body of 3. The check also refuses sizes with the top bit set, which
        // are negative here, and bounds the resize below.
        if (packetSize < 9 || packetSize > options_.maxPacketSize) break;  // not a client message
        Received message;
        message.seqNo = static_cast<int32_t>(GetBE(header + 4, 4));
        message.extId = static_cast<int16_t>(GetBE(header + 8, 2));
        message.cmd = header[10];
        message.flag = header[11];
        message.upTag = header[12];
        message.body.resize(static_cast<size_t>(packetSize - 9));
        if (!message.body.empty() && !ReadFully(connection->fd, message.body.data(), message.body.size())) break;
        bool echo;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++receivedCount_;
            if (options_.recordMessages) received_.push_back(message);
            // Announced before the pause wait, so WaitForReceived sees a message that arrives
            // during a pause.
            changed_.notify_all();
            changed_.wait(lock, [this] { return !paused_ || stopping_; });
            if (stopping_) break;
            echo = echo_;
        }
        if (echo) {
            std::lock_guard<std::mutex> guard(connection->writeLock);
            // The tag is taken and sent under one writeLock, so tags leave in order; it wraps from
            // 255 to 0.
            auto reply = EncodeServerMessage(message.extId, message.cmd, 0, message.upTag, connection->downTag++,
                                             message.body);
            if (!Write(*connection, reply)) break;
        }
    }
    ::shutdown(connection->fd, SHUT_RDWR);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        connection->open = false;
    }
    changed_.notify_all();
}

// The caller holds the connection's writeLock, so the pieces of one message are not mixed with
// another.
bool DemoServer::Write(Connection& connection, const std::vector<uint8_t>& bytes) {
    size_t piece;
    std::chrono::microseconds gap;
    {
        // Copied, so that slow sends and the gaps between pieces run without holding mutex_.
        std::lock_guard<std::mutex> guard(mutex_);
        piece = splitBytes_;
        gap = splitGap_;
    }
    if (piece == 0) return WriteFully(connection.fd, bytes.data(), bytes.size());
    for (size_t offset = 0; offset < bytes.size(); offset += piece) {
        size_t n = std::min(piece, bytes.size() - offset);
        if (!WriteFully(connection.fd, bytes.data() + offset, n)) return false;
        if (offset + n < bytes.size()) std::this_thread::sleep_for(gap);
    }
    return true;
}

// A snapshot of shared pointers: callers can send without holding mutex_, and a connection that
// ends meanwhile remains a valid object.
std::vector<std::shared_ptr<DemoServer::Connection>> DemoServer::Open() const {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<std::shared_ptr<Connection>> open;
    for (auto& c : connections_)
        if (c->open) open.push_back(c);
    return open;
}

void DemoServer::SetSplitWrites(size_t bytes, std::chrono::microseconds gap) {
    std::lock_guard<std::mutex> guard(mutex_);
    splitBytes_ = bytes;
    splitGap_ = gap;
}

void DemoServer::SetPaused(bool paused) {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        paused_ = paused;
    }
    changed_.notify_all();
}

void DemoServer::SetEcho(bool echo) {
    std::lock_guard<std::mutex> guard(mutex_);
    echo_ = echo;
}

// Returns how many sockets took the whole message, which does not show that a client read it. Each
// connection numbers its own messages, so one push may carry different downTag values.
int DemoServer::Push(int16_t extId, uint8_t cmd, int16_t resultCode, const std::vector<uint8_t>& body) {
    int reached = 0;
    for (auto& c : Open()) {
        std::lock_guard<std::mutex> guard(c->writeLock);
        reached += Write(*c, EncodeServerMessage(extId, cmd, resultCode, 0, c->downTag++, body));
    }
    return reached;
}

// Adds no header and leaves downTag as it is, so a caller can send several messages, or part of
// one, in one call.
int DemoServer::PushRaw(const std::vector<uint8_t>& bytes) {
    int reached = 0;
    for (auto& c : Open()) {
        std::lock_guard<std::mutex> guard(c->writeLock);
        reached += Write(*c, bytes);
    }
    return reached;
}

// Only shuts the sockets down; each Serve thread then marks its connection closed, so
// ConnectionCount may drop a little later. A paused thread does so only once resumed.
void DemoServer::CloseConnections() {
    for (auto& c : Open()) ::shutdown(c->fd, SHUT_RDWR);
}

int DemoServer::ConnectionCount() const { return static_cast<int>(Open().size()); }

int DemoServer::AcceptedCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return accepted_;
}

size_t DemoServer::ReceivedCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return receivedCount_;
}

std::vector<DemoServer::Received> DemoServer::ReceivedMessages() const {
    std::lock_guard<std::mutex> guard(mutex_);
    // Stays empty when recordMessages is off, although receivedCount_ still grows.
    return received_;
}

bool DemoServer::WaitForConnections(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts the connections open at the moment of the check; when the time runs out, a last check
    // gives the result.
    return changed_.wait_for(lock, timeout, [&] {
        int open = 0;
        for (auto& c : connections_) open += c->open;
        return open >= count;
    });
}

bool DemoServer::WaitForReceived(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The total since construction: to wait for 2 more, pass ReceivedCount() + 2.
    return changed_.wait_for(lock, timeout, [&] { return receivedCount_ >= count; });
}

}  // namespace selvane::tools
