// UDP handles against plain loopback sockets: one handle per socket type, the listener that owns it, the
// source check, and a receive loop that survives errors and address-family changes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "net/udp_handle.h"
#include "net_fixture.h"

using namespace Framework;

namespace {

// A bound loopback UDP socket standing in for the server.
struct Peer {
    // -1 means there is no socket. A failed bind restores that value, and both the destructor and
    // the IPv6 skip depend on it.
    int fd = -1;
    int port = 0;
    bool v6 = false;
    explicit Peer(bool ipv6 = false) : v6(ipv6) {
        fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
        // Big enough for either family and zero-filled, so the port stays 0 and bind picks a free
        // one.
        sockaddr_storage a{};
        socklen_t len;
        if (v6) {
            auto* s = reinterpret_cast<sockaddr_in6*>(&a);
            s->sin6_family = AF_INET6;
            s->sin6_addr = in6addr_loopback;
            len = sizeof(sockaddr_in6);
        } else {
            auto* s = reinterpret_cast<sockaddr_in*>(&a);
            s->sin_family = AF_INET;
            s->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof(sockaddr_in);
        }
        // Failure leaves fd at -1 and port at 0 instead of throwing, so a test can skip itself on
        // a machine without IPv6.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) < 0) {
            ::close(fd);
            fd = -1;
            return;
        }
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        // Kept in host byte order, as Connect takes it; SendTo converts its own port argument back
        // with htons.
        port = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port) : ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    }
    ~Peer() {
        if (fd >= 0) ::close(fd);
    }
    // Sends from the bound socket, so the datagram carries this peer's port as its source, which
    // is what the handle's source check sees.
    void SendTo(int toPort, std::vector<uint8_t> bytes) const {
        sockaddr_storage a{};
        socklen_t len;
        if (v6) {
            auto* s = reinterpret_cast<sockaddr_in6*>(&a);
            s->sin6_family = AF_INET6;
            s->sin6_addr = in6addr_loopback;
            s->sin6_port = htons(uint16_t(toPort));
            len = sizeof(sockaddr_in6);
        } else {
            auto* s = reinterpret_cast<sockaddr_in*>(&a);
            s->sin_family = AF_INET;
            s->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            s->sin_port = htons(uint16_t(toPort));
            len = sizeof(sockaddr_in);
        }
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), len);
    }
};

// Filled by the handle's receive thread and read by the test, so every access to got goes through
// m.
struct Collector final : IUdpListener {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::vector<uint8_t>> got;
    void UdpReceived(std::vector<uint8_t> data) override {
        std::lock_guard<std::mutex> g(m);
        got.push_back(std::move(data));
        cv.notify_all();
    }
    // n is the total since construction, not the number of new datagrams: after {2} has arrived,
    // waiting for {4} means WaitFor(2). Gives false after ten seconds.
    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::seconds(10), [&] { return got.size() >= n; });
    }
    size_t Count() {
        std::lock_guard<std::mutex> g(m);
        return got.size();
    }
    // Returns a copy, which the caller can compare after the lock is gone while further datagrams
    // arrive.
    std::vector<std::vector<uint8_t>> Got() {
        std::lock_guard<std::mutex> g(m);
        return got;
    }
};


// The manager is one shared instance that outlives each test, so it is closed on both sides of
// every test. Otherwise a handle left under type 10 would turn up in the next one. On the way out
// it is closed while the base fixture is still set up.
class UdpHandleTest : public nettest::NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        UdpManager::Instance().Close();
    }
    void TearDown() override {
        UdpManager::Instance().Close();
        NetTest::TearDown();
    }
};

TEST_F(UdpHandleTest, ManagerKeepsOneHandlePerTypeUntilClosed) {
    auto& manager = UdpManager::Instance();
    auto a = manager.GetUdpClient(10);
    EXPECT_EQ(manager.GetUdpClient(10), a);
    EXPECT_NE(manager.GetUdpClient(11), a);
    Peer peer;
    a->Connect("127.0.0.1", peer.port);
    a->Start();
    // A second Start is accepted and leaves the handle started.
    a->Start();
    EXPECT_TRUE(a->IsStarted());
    manager.Close(10);
    // The test still holds the handle, so closing it in the manager stops it and takes its socket
    // without destroying the object.
    EXPECT_FALSE(a->HasSocket());
    EXPECT_FALSE(a->IsStarted());
    auto b = manager.GetUdpClient(10);
    // Comparing the pointers is meaningful because a is still alive and its address cannot have
    // been reused.
    EXPECT_NE(b, a);
    EXPECT_FALSE(b->HasSocket());
    EXPECT_THROW(b->Start(), std::logic_error);
}

TEST_F(UdpHandleTest, ReceiveBufferIsNeverBelowTheSystemDefault) {
    // An untouched socket shows this machine's default, so the test does not depend on a fixed
    // number.
    int fresh = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fresh, 0);
    int systemDefault = 0;
    socklen_t length = sizeof(systemDefault);
    ASSERT_EQ(::getsockopt(fresh, SOL_SOCKET, SO_RCVBUF, &systemDefault, &length), 0);
    ::close(fresh);
    Peer peer;
    auto handle = UdpManager::Instance().GetUdpClient(10);
    handle->Connect("127.0.0.1", peer.port);
    EXPECT_GE(handle->ReceiveBufferSize(), systemDefault);
    EXPECT_GE(handle->ReceiveBufferSize(), UdpHandle::MIN_SOCKET_BUFFER);
}

TEST_F(UdpHandleTest, OnlyLiteralAddressesAreAccepted) {
    auto handle = UdpManager::Instance().GetUdpClient(10);
    // "1.2.3" is the delicate one: some older address parsers accept the three-part form. "::g"
    // has a digit that is not hexadecimal.
    for (const char* host : {"localhost", "1.2.3", "", "::g"}) {
        SCOPED_TRACE(host);
        EXPECT_THROW(handle->Connect(host, 7000), std::invalid_argument);
    }
    EXPECT_THROW(handle->Connect("127.0.0.1", 70000), std::invalid_argument);
    // Checked after all the refusals, so none of them may leave a half-made socket behind.
    EXPECT_FALSE(handle->HasSocket());
}

TEST_F(UdpHandleTest, DatagramsReachTheCurrentListenerOnlyFromTheServer) {
    // Both peers share the loopback address and differ only in port, so the source check has to
    // compare ports as well.
    Peer server, stranger;
    auto handle = UdpManager::Instance().GetUdpClient(10);
    handle->Connect("127.0.0.1", server.port);
    auto first = std::make_shared<Collector>();
    auto second = std::make_shared<Collector>();
    handle->SetListener(first);
    handle->Start();
    server.SendTo(handle->LocalPort(), {1});
    ASSERT_TRUE(first->WaitFor(1));

    // The next stage took the handle; the previous one ending late must not detach it.
    handle->SetListener(second);
    // The listener is named by its address, and removal takes effect only if it is still the
    // current one.
    handle->RemoveListener(first.get());
    // Sent before the server's datagram, so if it got through, {9} would normally be first in the
    // list checked below.
    stranger.SendTo(handle->LocalPort(), {9});
    server.SendTo(handle->LocalPort(), {2});
    ASSERT_TRUE(second->WaitFor(1));
    EXPECT_EQ(second->Got().at(0), std::vector<uint8_t>{2});  // the stranger's datagram never arrived

    // Without a listener datagrams are dropped and the loop goes on. The listener comes back only once
    // the receive thread has read (and dropped) {3}.
    handle->RemoveListener(second.get());
    // Read before {3} is sent, so that the increase can be put down to that datagram.
    const uint64_t dropped = handle->DroppedCount();
    server.SendTo(handle->LocalPort(), {3});
    ASSERT_TRUE(WaitUntil([&] { return handle->DroppedCount() == dropped + 1; }));
    handle->SetListener(second);
    server.SendTo(handle->LocalPort(), {4});
    ASSERT_TRUE(second->WaitFor(2));
    EXPECT_EQ(second->Got(), (std::vector<std::vector<uint8_t>>{{2}, {4}}));
    EXPECT_EQ(first->Count(), 1u);
}

TEST_F(UdpHandleTest, ReceiveLoopLogsARefusedPortAndGoesOn) {
    int closedPort;
    {
        // The inner scope closes the socket at its brace, leaving a port number that was just in
        // use and now has no listener.
        Peer gone;
        closedPort = gone.port;
    }
    auto handle = UdpManager::Instance().GetUdpClient(10);
    handle->Connect("127.0.0.1", closedPort);
    auto sink = std::make_shared<Collector>();
    handle->SetListener(sink);
    handle->Start();
    // The refusal comes back as a pending error on the socket, and a send may pick it up instead
    // of the receive loop. Sending again on every round makes sure the loop meets one.
    ASSERT_TRUE(PumpUntil([&] {
        handle->Send(std::vector<uint8_t>{1});
        return LogCount("UdpHandle.Receive: socket type 10") > 0;
    }));
    Peer server;
    // Connect moves the running handle to a live server without another Start, so {5} can arrive
    // only if the loop survived the error.
    handle->Connect("127.0.0.1", server.port);
    server.SendTo(handle->LocalPort(), {5});
    ASSERT_TRUE(sink->WaitFor(1));
}

TEST_F(UdpHandleTest, SocketIsRemadeWhenTheAddressFamilyChanges) {
    Peer v4;
    Peer v6(true);
    if (v6.fd < 0) GTEST_SKIP() << "no IPv6 loopback here";
    auto handle = UdpManager::Instance().GetUdpClient(10);
    auto sink = std::make_shared<Collector>();
    handle->SetListener(sink);
    handle->Connect("127.0.0.1", v4.port);
    handle->Start();
    // An IPv4 socket cannot reach an IPv6 address, so this Connect has to replace the socket while
    // the handle is running.
    handle->Connect("::1", v6.port);
    EXPECT_EQ(LogCount("AddressFamily.InterNetworkV6 => ::1"), 1);
    EXPECT_TRUE(handle->IsStarted());
    ASSERT_TRUE(handle->Send(std::vector<uint8_t>{7}));
    // The local port is read again after the change, because the new socket need not have the old
    // one's port. Delivery shows that the receive loop moved to it without a second Start.
    v6.SendTo(handle->LocalPort(), {6});
    ASSERT_TRUE(sink->WaitFor(1));
    EXPECT_EQ(sink->Got().at(0), std::vector<uint8_t>{6});
}

}  // namespace
