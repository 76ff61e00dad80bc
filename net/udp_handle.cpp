/*
 * Connects one UDP socket per handle to a literal address and reads it on a thread of its own,
 * while a manager keeps the handles in a table by key. Connect makes or re-aims the socket, Start
 * launches the receive loop, and Close wakes and joins that loop before closing the descriptors.
 * The loop drops datagrams from other senders and hands the rest to the current listener.
 * socketLock guards the descriptors and the server address, listenerLock the listener; neither is
 * held while joining the thread or calling the listener.
 */
#include "net/udp_handle.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "core/clogger.h"
#include "net/kcp_logger.h"
#include "net/thread_errors.h"

namespace Framework {

UdpEndPoint UdpEndPoint::Parse(const std::string& host, int port) {
    if (port < 0 || port > 65535) throw std::invalid_argument("UdpHandle: port out of range: " + std::to_string(port));
    UdpEndPoint ep;
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        auto* sa = reinterpret_cast<sockaddr_in*>(&ep.address);
        sa->sin_family = AF_INET;
        sa->sin_addr = v4;
        sa->sin_port = htons(static_cast<uint16_t>(port));
        ep.length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        auto* sa = reinterpret_cast<sockaddr_in6*>(&ep.address);
        sa->sin6_family = AF_INET6;
        sa->sin6_addr = v6;
        sa->sin6_port = htons(static_cast<uint16_t>(port));
        ep.length = sizeof(sockaddr_in6);
    } else {
        throw std::invalid_argument("UdpHandle: not a literal IPv4 or IPv6 address: \"" + host + "\"");
    }
    return ep;
}

// Compares family, port and address only, so the IPv6 flow label and scope do not count. The
// length is tested before the fields are read, to reject an address too short to hold them; both
// ports are in network order and need no conversion.
bool UdpEndPoint::SameAs(const sockaddr_storage& other, socklen_t otherLength) const {
    if (other.ss_family != address.ss_family) return false;
    if (address.ss_family == AF_INET) {
        auto* a = reinterpret_cast<const sockaddr_in*>(&address);
        auto* b = reinterpret_cast<const sockaddr_in*>(&other);
        return otherLength >= sizeof(sockaddr_in) && a->sin_port == b->sin_port &&
               a->sin_addr.s_addr == b->sin_addr.s_addr;
    }
    auto* a = reinterpret_cast<const sockaddr_in6*>(&address);
    auto* b = reinterpret_cast<const sockaddr_in6*>(&other);
    return otherLength >= sizeof(sockaddr_in6) && a->sin6_port == b->sin6_port &&
           std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof(in6_addr)) == 0;
}

UdpHandle::~UdpHandle() { Close(); }

void UdpHandle::Connect(const std::string& host, int port) {
    // Parsing comes first, so a bad address throws before the present socket is touched.
    UdpEndPoint ep = UdpEndPoint::Parse(host, port);
    bool replace = false;
    bool restart = false;
    {
        std::lock_guard<std::mutex> guard(socketLock);
        if (udpClient >= 0 && serverAddr.family() != ep.family()) {
            replace = true;
            restart = isStarted.load();
        }
    }
    // A socket of the other family cannot reach this address: replace it, receive thread included.
    if (replace) Close();
    // Taken afresh, because Close locks socketLock itself and joins a thread that also needs it;
    // holding it across that call would deadlock.
    std::lock_guard<std::mutex> guard(socketLock);
    if (udpClient < 0) {
        if (ep.family() == AF_INET6) {
            KcpLogger::Log("UdpHandle.Connect", "AddressFamily.InterNetworkV6 => " + host, KcpLogger::Info);
        }
        int fd = ::socket(ep.family(), SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) throw std::system_error(errno, std::generic_category(), "UdpHandle: socket");
        // Raise the kernel's receive buffer to the least we need, never lower it: the system default
        // is often larger, and a smaller buffer loses the datagrams of every burst.
        int current = 0;
        socklen_t currentLength = sizeof(current);
        // A reported 212992 is kept, a reported 32768 leads to a request for 65536. The result of
        // the request is not checked, so a refusal just leaves the smaller buffer.
        if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &current, &currentLength) < 0 || current < MIN_SOCKET_BUFFER) {
            int size = MIN_SOCKET_BUFFER;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
        }
        int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) {
            int e = errno;
            ::close(fd);
            throw std::system_error(e, std::generic_category(), "UdpHandle: eventfd");
        }
        // Both descriptors are stored together once both exist, so a failure above leaves the
        // handle without a socket.
        udpClient = fd;
        wakeFd = wake;
    }
    serverAddr = ep;
    // For UDP this sends nothing: it sets the peer for send, and calling it again on an existing
    // socket points that socket at a new server.
    if (::connect(udpClient, reinterpret_cast<const sockaddr*>(&ep.address), ep.length) < 0) {
        throw std::system_error(errno, std::generic_category(), "UdpHandle: connect to " + host + ":" +
                                                                    std::to_string(port));
    }
    if (restart) {
        isStarted = true;
        receiver = std::jthread([this, fd = udpClient, wake = wakeFd](std::stop_token st) { ReceiveLoop(st, fd, wake); });
    }
}

void UdpHandle::SetListener(std::shared_ptr<IUdpListener> value) {
    // The receive loop may already have copied the previous pointer, so the old listener can still
    // get one datagram after this returns.
    std::lock_guard<std::mutex> guard(listenerLock);
    listener = std::move(value);
}

void UdpHandle::RemoveListener(const IUdpListener* owner) {
    std::lock_guard<std::mutex> guard(listenerLock);
    if (listener.get() == owner) listener.reset();
}

void UdpHandle::Start() {
    if (isStarted.load()) return;
    std::lock_guard<std::mutex> guard(socketLock);
    if (udpClient < 0) throw std::logic_error("UdpHandle.Start: no socket; Connect first");
    isStarted = true;
    // The thread gets the descriptors by value; they stay valid for its whole life because Close
    // joins it before closing them.
    receiver = std::jthread([this, fd = udpClient, wake = wakeFd](std::stop_token st) { ReceiveLoop(st, fd, wake); });
}

bool UdpHandle::Send(std::span<const uint8_t> dgram) {
    std::lock_guard<std::mutex> guard(socketLock);
    if (udpClient < 0) return false;
    for (;;) {
        ssize_t n = ::send(udpClient, dgram.data(), dgram.size(), MSG_NOSIGNAL);
        if (n >= 0) return true;
        if (errno == EINTR) continue;
        return false;
    }
}

void UdpHandle::StopThread() {
    if (!receiver.joinable()) return;
    // Stop is requested before the wake, so the loop finds it set when poll returns; without the
    // wake it could take up to 200 ms to notice.
    receiver.request_stop();
    {
        std::lock_guard<std::mutex> guard(socketLock);
        uint64_t one = 1;
        if (wakeFd >= 0) {
            [[maybe_unused]] ssize_t w = ::write(wakeFd, &one, sizeof(one));
        }
    }
    receiver.join();
    receiver = std::jthread();
}

// The thread ends first, or it could poll a descriptor number the system has since given to
// another file. A second call finds no thread and no descriptors. The listener stays set, so a
// replacement socket goes on serving it.
void UdpHandle::Close() {
    StopThread();
    std::lock_guard<std::mutex> guard(socketLock);
    if (udpClient >= 0) ::close(udpClient);
    if (wakeFd >= 0) ::close(wakeFd);
    udpClient = wakeFd = -1;
    isStarted = false;
}

bool UdpHandle::HasSocket() const {
    std::lock_guard<std::mutex> guard(socketLock);
    return udpClient >= 0;
}

int UdpHandle::ReceiveBufferSize() const {
    std::lock_guard<std::mutex> guard(socketLock);
    if (udpClient < 0) return 0;
    int size = 0;
    socklen_t length = sizeof(size);
    if (::getsockopt(udpClient, SOL_SOCKET, SO_RCVBUF, &size, &length) < 0) return 0;
    return size;
}

int UdpHandle::LocalPort() const {
    std::lock_guard<std::mutex> guard(socketLock);
    if (udpClient < 0) return 0;
    sockaddr_storage a{};
    socklen_t len = sizeof(a);
    if (::getsockname(udpClient, reinterpret_cast<sockaddr*>(&a), &len) < 0) return 0;
    return a.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port)
                                  : ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
}


void UdpHandle::ReceiveLoop(std::stop_token stop, int fd, int wake) {
    // Nothing may leave this thread (it would end the program): a failure while handing one datagram
    // on is logged and the loop goes on with the next.
    std::vector<uint8_t> buffer;
    while (!stop.stop_requested()) {
        try {
            if (buffer.empty()) buffer.resize(RECEIVE_BUFFER);
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
            int n = ::poll(fds, 2, 200);
            if (n < 0 && errno == EINTR) continue;
            // Stopping wins over waiting data: datagrams still queued in the socket are left
            // unread.
            if (stop.stop_requested() || (n > 0 && fds[1].revents != 0)) return;
            if (n <= 0) continue;
            sockaddr_storage from{};
            socklen_t fromLength = sizeof(from);
            ssize_t got;
            int error = 0;
            {
                // Non-blocking after the poll, so holding the lock is short; it keeps a reconnect of the
                // socket from running in the middle of a read.
                std::lock_guard<std::mutex> guard(socketLock);
                // Readiness can vanish between poll and read, for instance on a bad checksum;
                // MSG_DONTWAIT then gives EAGAIN, which is passed over below.
                got = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                                 &fromLength);
                // errno is saved before the unlock can change it. The sender is checked although
                // the socket is connected, because datagrams queued before a reconnect may come
                // from the previous server.
                if (got < 0) error = errno;
                else if (!serverAddr.SameAs(from, fromLength)) continue;  // not from our server
            }
            if (got < 0) {
                if (error == EINTR || error == EAGAIN || error == EWOULDBLOCK) continue;
                // Typically the refusal of an earlier datagram; the socket stays usable, so keep receiving.
                CLogger::LogError("UdpHandle.Receive: socket type " + std::to_string(Key) + ": " + std::strerror(error));
                continue;
            }
            std::shared_ptr<IUdpListener> target;
            {
                std::lock_guard<std::mutex> guard(listenerLock);
                // The copy keeps the listener alive during the call and lets it replace or remove
                // itself from inside UdpReceived without a deadlock.
                target = listener;
            }
            if (!target) {
                dropped.fetch_add(1);  // between two stages
                continue;
            }
            try {
                target->UdpReceived(std::vector<uint8_t>(buffer.begin(), buffer.begin() + got));
            } catch (...) {
                CLogger::LogError("UdpHandle.Receive: listener failed: " + CurrentErrorText());
            }
        } catch (...) {
            // Logging builds strings and can itself fail when memory is out; that failure is
            // swallowed to keep the thread alive.
            try {
                CLogger::LogError("UdpHandle.Receive: socket type " + std::to_string(Key) + ": " + CurrentErrorText());
            } catch (...) {
            }
        }
    }
}

UdpManager& UdpManager::Instance() {
    static UdpManager manager;
    return manager;
}

std::shared_ptr<UdpHandle> UdpManager::GetUdpClient(int key) {
    std::lock_guard<std::mutex> guard(lock);
    auto& slot = udpClients[key];
    if (!slot) slot = std::make_shared<UdpHandle>(key);
    return slot;
}

void UdpManager::Start(int key) { GetUdpClient(key)->Start(); }

void UdpManager::Close(int key) {
    std::shared_ptr<UdpHandle> handle;
    {
        // Only the removal is under the lock, because Close waits for the receive thread, whose
        // listener may be calling the manager. Holders of the old pointer keep a closed handle;
        // the next GetUdpClient makes a new one.
        std::lock_guard<std::mutex> guard(lock);
        auto it = udpClients.find(key);
        if (it == udpClients.end()) return;
        handle = std::move(it->second);
        udpClients.erase(it);
    }
    handle->Close();
}

void UdpManager::Close() {
    std::unordered_map<int, std::shared_ptr<UdpHandle>> all;
    {
        std::lock_guard<std::mutex> guard(lock);
        all.swap(udpClients);
    }
    for (auto& [key, handle] : all) handle->Close();
}

}  // namespace Framework
