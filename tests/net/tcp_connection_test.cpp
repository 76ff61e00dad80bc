// The TCP connection and its threads, against the local demo server and against the injectable socket.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <new>

#include "net/msg_receiver.h"
#include "net/msg_sender.h"
#include "net/tcp_socket_client.h"
#include "net_fixture.h"
#include "tools/demo-server/demo_server.h"

using namespace Framework;
using nettest::FakeSocket;
using nettest::ServerMessage;
using selvane::tools::DemoServer;
using ::testing::HasSubstr;

namespace {

// Works on connection type 1 through the shared manager. Received messages go to the Lua function
// Record, connection results and losses go to the two vectors, and the tests read all of these
// after running frames. The vectors have no lock, so the tests count on the callbacks running on
// the test thread, inside Frame, PumpUntil or a direct manager call.
class TcpConnectionTest : public nettest::NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        // Dump joins the values of one record with commas and the records with semicolons. A
        // message is recorded as resultCode, extId, cmd, body, downTag and connection type, so
        // "0,5,6,xy,7,1" is extId 5, cmd 6, body xy, downTag 7 on type 1. Tests that need other
        // handling call Init again with their own function.
        Lua("mgr = Framework.SocketMgr.Instance; mgr:Init(100, Record)");
        // Type and result share one string, so a single comparison with {"1:true"} checks the
        // type, the outcome and that the callback came exactly once.
        mgr->SetConnectCallback(1, [this](int type, bool ok) {
            connects.push_back(std::to_string(type) + (ok ? ":true" : ":false"));
        });
        mgr->SetDisConnectCallback(1, [this](int type) { disconnects.push_back(type); });
    }
    // Only the first call installs the fakes, so configure is ignored once fakes is set. A test
    // that wants different behaviour for a later socket assigns fakes->configure instead.
    std::shared_ptr<FakeSocket> ConnectFake(std::function<void(FakeSocket&)> configure = {}) {
        if (!fakes) fakes = InstallFakes(std::move(configure));
        // The size before the attempt is the index of the socket that BeginConnect is about to
        // cause. If none was made, at() throws instead of handing back an older socket.
        size_t before = fakes->made.size();
        EXPECT_TRUE(mgr->BeginConnect("127.0.0.1", 9000, 1));
        EXPECT_TRUE(PumpUntil([&] { return mgr->IsConnected(1); }));
        return fakes->made.at(before);
    }
    // Stays null in tests that use the demo server. Its made list holds the fake sockets in order
    // of creation, which is what ConnectFake indexes.
    std::shared_ptr<nettest::FakeProvider> fakes;
    std::vector<std::string> connects;
    std::vector<int> disconnects;
};

// A loopback port with nothing listening on it.
int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero initialisation leaves sin_port at 0, which makes bind choose a free port. getsockname
    // then reads that port back before the socket is closed.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

TEST_F(TcpConnectionTest, ConnectsToTheDemoServerAndGetsItsEcho) {
    struct Case {
        const char* host;
        const char* familyLine;
    };
    for (Case c : {Case{"127.0.0.1", "link network is ipv4"}, Case{"::1", "link network is ipv6"}}) {
        SCOPED_TRACE(c.host);
        DemoServer::Options options;
        options.host = c.host;
        DemoServer server(options);
        try {
            server.Start();
        } catch (const std::exception& e) {
            // Skipping leaves the whole test, not just this pass, which is why IPv4 comes first in
            // the list: it has been checked by then. A server that fails to start on IPv4 is
            // rethrown and fails the test.
            if (std::string(c.host) == "::1") GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
            throw;
        }
        connects.clear();
        Lua("Clear()");
        ClearLogs();
        ASSERT_TRUE(mgr->BeginConnect(c.host, server.Port(), 1));
        // No frame has run yet, so the address family has to be logged inside BeginConnect itself.
        EXPECT_EQ(LogCount(c.familyLine), 1);
        ASSERT_TRUE(PumpUntil([&] { return !connects.empty(); }));
        EXPECT_EQ(connects, std::vector<std::string>{"1:true"});
        {
            // The status line comes before the result line, which comes before the callbacks.
            std::lock_guard<std::mutex> g(logMutex);
            // Gives the index of the first log line containing s, or -1 if there is none. The lock
            // is held across all the lookups because other threads may be logging, and the indexes
            // must refer to one unchanged list.
            auto at = [&](const std::string& s) {
                for (size_t i = 0; i < logs.size(); ++i)
                    if (logs[i].find(s) != std::string::npos) return int(i);
                return -1;
            };
            // This check has to accompany the next one: a missing status line gives -1, which is
            // below any real index and would pass the order comparison unnoticed.
            EXPECT_GE(at("1 status:Connected"), 0);
            EXPECT_LT(at("1 status:Connected"), at("1 ConnectSucc True"));
        }
        // The values probe the field types: -2 needs a signed extId, 200 needs an unsigned cmd
        // byte, and the second message has an empty body.
        Lua("mgr:SendProtoMsg(7, 1, 'hello', 1); mgr:SendProtoMsg(-2, 200, '', 1)");
        ASSERT_TRUE(PumpUntil([&] { return Count() == 2; }));
        // Same extId and cmd, resultCode 0, the body echoed, downTag counting up.
        EXPECT_EQ(Dump(), "0,7,1,hello,0,1;0,-2,200,,1,1");
        // A message the client never asked for, with a resultCode other than 0. Its downTag is 2
        // because the two echoes before it used 0 and 1.
        server.Push(9, 9, 3, {'p'});
        ASSERT_TRUE(PumpUntil([&] { return Count() == 3; }));
        EXPECT_EQ(Dump(), "0,7,1,hello,0,1;0,-2,200,,1,1;3,9,9,p,2,1");
        mgr->DisConnect(1);
        // Checked without a frame in between, so the callback has to run before DisConnect
        // returns. The vector is then cleared for the next address family.
        EXPECT_EQ(disconnects.size(), 1u);
        disconnects.clear();
    }
}

TEST_F(TcpConnectionTest, RefusedAttemptsSayWhyAndChangeNothing) {
    // Names are never looked up.
    EXPECT_FALSE(mgr->BeginConnect("localhost", 9000, 1));
    EXPECT_EQ(LogCount("1 IP or port Error localhost:9000"), 1);
    // A port above 65535 is treated as a caller's mistake and throws, while a host name only logs
    // and returns false. Neither leaves the type in a connecting state.
    EXPECT_THROW(mgr->BeginConnect("127.0.0.1", 70000, 1), std::invalid_argument);
    EXPECT_EQ(mgr->GetStatus(1), SocketStatus::DisConnect);

    // A port nobody listens on: the platform ends the attempt, the callbacks get false.
    const int port = ClosedPort();
    ASSERT_TRUE(mgr->BeginConnect("127.0.0.1", port, 1));
    // No frame has run since the first call, so the type still counts as connecting even if the
    // platform has already refused the port.
    EXPECT_FALSE(mgr->BeginConnect("127.0.0.1", port, 1));
    EXPECT_EQ(LogCount("1 Socket is connecting."), 1);
    ASSERT_TRUE(PumpUntil([&] { return !connects.empty(); }));
    EXPECT_EQ(connects, std::vector<std::string>{"1:false"});
    EXPECT_EQ(mgr->GetStatus(1), SocketStatus::DisConnect);
    // Only the attempt that really started raised the version, from 0 to 1. The host name, the bad
    // port and the duplicate call left it alone.
    EXPECT_EQ(mgr->GetSocketVersion(1), 1);
    EXPECT_TRUE(disconnects.empty());  // never connected: no disconnect
}

TEST_F(TcpConnectionTest, ConnectMonitorGivesUpAfterTenSecondsOfGameTime) {
    // With Never the fake does not complete the connect by itself, so only the monitor's clock can
    // end the attempt. That clock counts the time passed to Frame, not real time.
    fakes = InstallFakes([](FakeSocket& s) { s.connectMode = FakeSocket::Connect::Never; });
    ASSERT_TRUE(mgr->BeginConnect("127.0.0.1", 9000, 1));
    for (int i = 0; i < 99; ++i) Frame(0.1f);  // 9.9 seconds
    EXPECT_TRUE(connects.empty());
    EXPECT_EQ(mgr->GetStatus(1), SocketStatus::Connecting);
    // 0.1f is not exact, so a hundred of them need not add up to exactly 10. The second frame
    // takes the total to about 10.1 and clearly past the limit.
    Frame(0.1f);
    Frame(0.1f);
    EXPECT_EQ(connects, std::vector<std::string>{"1:false"});
    EXPECT_EQ(mgr->GetStatus(1), SocketStatus::DisConnect);
    EXPECT_EQ(mgr->GetSocketVersion(1), 1);
    // The line carries the version the attempt began with, 0; giving up is what raises it to 1.
    EXPECT_EQ(LogCount("1 targetSocket beginconnect time out, close it,version=0"), 1);
    // The closed socket ends the platform's attempt; its late completion changes nothing.
    ASSERT_TRUE(PumpUntil([&] { return LogCount("Version has changed before this AsyncConnectCallBack") == 1; }));
    // The completion belongs to version 0 while the type is already at 1, so it is recognised as
    // stale. Without that comparison the scripts would get a second result for one attempt.
    EXPECT_EQ(connects.size(), 1u);
    EXPECT_EQ(mgr->GetSocketVersion(1), 1);
    // A new attempt is accepted once the old one has completed.
    fakes->configure = {};
    // With configure emptied, the next fake connects normally. The version mismatch logged above
    // shows that the old completion has run, without which this call would be refused.
    ASSERT_TRUE(mgr->BeginConnect("127.0.0.1", 9000, 1));
    ASSERT_TRUE(PumpUntil([&] { return mgr->IsConnected(1); }));
}

TEST_F(TcpConnectionTest, AttemptStillPendingRefusesANewOne) {
    fakes = InstallFakes([](FakeSocket& s) { s.connectMode = FakeSocket::Connect::Never; });
    ASSERT_TRUE(mgr->BeginConnect("127.0.0.1", 9000, 1));
    mgr->DisConnect(1);  // no callback while connecting
    EXPECT_TRUE(connects.empty());
    // DisConnect closed the socket; until the completion has run the type waits for it.
    EXPECT_FALSE(mgr->BeginConnect("127.0.0.1", 9000, 1));
    EXPECT_EQ(LogCount("1 Socket is waiting system callback."), 1);
    ASSERT_TRUE(PumpUntil([&] { return !connects.empty(); }));
    // DisConnect gave no callback, so the completion delivers the result here. In the time-out
    // case the monitor has already delivered it and the completion stays silent; either way an
    // attempt gets one result.
    EXPECT_EQ(connects, std::vector<std::string>{"1:false"});
}

TEST_F(TcpConnectionTest, HeaderInSevenPiecesIsOneMessage) {
    auto sock = ConnectFake();
    auto bytes = ServerMessage(5, 6, 0, 7, {'x', 'y'});
    std::vector<std::vector<uint8_t>> pieces;
    // These are the start offsets of the header pieces. The twelve header bytes are cut into 2, 2,
    // 2, 2, 2, 1 and 1.
    for (size_t at : {0, 2, 4, 6, 8, 10, 11}) {
        // The end of each piece: offset 4 gives 6, offset 10 gives 11, and offset 11 gives 12, the
        // end of the header.
        size_t end = at == 11 ? 12 : (at == 10 ? 11 : at + 2);
        pieces.emplace_back(bytes.begin() + long(at), bytes.begin() + long(end));
    }
    // The two body bytes form the eighth piece, so the header is never completed by a read that
    // also brings body data.
    pieces.emplace_back(bytes.begin() + 12, bytes.end());
    ASSERT_EQ(pieces.size(), 8u);
    sock->Feed(pieces);
    ASSERT_TRUE(sock->WaitDrained());
    Frame();
    EXPECT_EQ(Dump(), "0,5,6,xy,7,1");
    // The first of the seven header reads is not a retry, which leaves six.
    EXPECT_EQ(LogCount(";retry "), 6);
    EXPECT_EQ(LogCount(": RECEIVE_HEADER_SIZE = 12;retry 6;"), 1);
    EXPECT_TRUE(mgr->IsConnected(1));
}

// packetSize counts eight bytes besides the body, so 8 means an empty body and limit + 8 the
// largest one accepted. Below 8 or above limit + 8 the connection ends.
TEST_F(TcpConnectionTest, SizeLimitsOfServerMessages) {
    const int64_t limit = ByteMsgPacket::MAX_RECV_SIZE;
    struct Case {
        int64_t packetSize;
        bool delivered;
        const char* line;
    };
    // Only the body's length is kept, because the largest body is far too big to record. select(4,
    // ...) starts at the fourth argument, the body, and # applies to that value alone. The 'm'
    // entry is there to make Count rise.
    Lua(R"(
        mgr:Init(100, function(...) lastLength = #select(4, ...); got[#got + 1] = 'm' end)
        function BodyLength() return lastLength end
    )");
    for (Case c : {Case{8, true, nullptr}, Case{limit + 8, true, nullptr},
                   Case{limit + 9, false, "extId:1,cmd:2,packet size > 10485760 "},
                   Case{INT32_MAX, false, "extId:1,cmd:2,packet size > 10485760 "},
                   Case{7, false, "packet size 7 < 8"}, Case{-1, false, "packet size -1 < 8"}}) {
        SCOPED_TRACE(c.packetSize);
        Lua("Clear()");
        ClearLogs();
        disconnects.clear();
        auto sock = ConnectFake();
        // The last argument overrides the size written in the header, while the body stays empty.
        // The mask turns a negative size into its 32-bit pattern, so -1 is sent as 0xFFFFFFFF.
        std::vector<uint8_t> header = ServerMessage(1, 2, 0, 0, {}, c.packetSize & 0xFFFFFFFF);
        std::vector<std::vector<uint8_t>> feed{header};
        // Refused sizes get no body at all, so the receiver has to decide from the header instead
        // of waiting for bytes. An accepted size of 8 has no body to feed either.
        if (c.delivered && c.packetSize > 8) feed.emplace_back(size_t(c.packetSize - 8), uint8_t(0x5A));
        sock->Feed(feed);
        if (c.delivered) {
            ASSERT_TRUE(PumpUntil([&] { return Count() == 1; }));
            EXPECT_TRUE(mgr->IsConnected(1));
            EXPECT_EQ(state->Call<int>("BodyLength"), c.packetSize - 8);
            mgr->DisConnect(1);
        } else {
            ASSERT_TRUE(PumpUntil([&] { return !disconnects.empty(); }));
            EXPECT_EQ(Count(), 0);
            EXPECT_EQ(LogCount(c.line), 1);
        }
    }
}

TEST_F(TcpConnectionTest, ThroughputLimitsDispatchPerFrame) {
    struct Case {
        int throughput;
        std::vector<int> perFrame;
    };
    // Zero and negative values still let one message through per frame, so a bad setting slows
    // dispatch but does not stop it.
    for (Case c : {Case{3, {3, 3, 3, 1}}, Case{0, {1, 1, 1, 1}}, Case{-5, {1, 1}}}) {
        SCOPED_TRACE(c.throughput);
        auto sock = ConnectFake();
        mgr->Throughput = c.throughput;
        Lua("Clear()");
        std::vector<std::vector<uint8_t>> feed;
        for (int i = 0; i < 10; ++i) feed.push_back(ServerMessage(1, uint8_t(i), 0, 0, {}));
        sock->Feed(feed);
        ASSERT_TRUE(sock->WaitDrained());
        int before = 0;
        // Ten messages at three per frame give 3, 3, 3 and 1. The other cases stop early on
        // purpose: after four frames at one each, six messages are left for DisConnect to hand on.
        for (int expected : c.perFrame) {
            Frame();
            EXPECT_EQ(Count() - before, expected);
            before = Count();
        }
        mgr->DisConnect(1);
        EXPECT_EQ(Count(), 10);  // the rest is handed on by the disconnect
    }
    // Once the thread has stopped, everything left goes at once, then the loss.
    mgr->Throughput = 1;
    auto sock = ConnectFake();
    Lua("Clear()");
    disconnects.clear();
    Lua("mgr:SetDisConnectCallback(1, function(t) Record('lost', t) end)");
    std::vector<std::vector<uint8_t>> feed;
    for (int i = 0; i < 5; ++i) feed.push_back(ServerMessage(1, uint8_t(i), 0, 0, {}));
    sock->Feed(feed, /*closeAfter=*/true);
    ASSERT_TRUE(sock->WaitDrained());
    // The logs are not cleared in this test, and each of the three passes above left one such
    // line. The fourth shows that this connection's receive thread has stopped.
    ASSERT_TRUE(PumpUntil([&] { return LogCount("reciever LostConnect,version=") >= 4; }));
    Frame();
    // Five messages and the loss record, even though Throughput is 1.
    EXPECT_EQ(Count(), 6);
    EXPECT_THAT(Dump(), HasSubstr("0,1,4,,0,1;lost,1"));
}

TEST_F(TcpConnectionTest, FullReceiveQueueStopsReadingUntilTheMessagesAreDispatched) {
    auto sock = ConnectFake();
    mgr->Throughput = 2;
    Lua("mgr:Init(2, function(r, e, cmd, body) Record(cmd, #body, body:byte(1)) end)");
    constexpr size_t kBody = 1 << 20;
    // The stream is about four messages longer than the queue limit, so the thread has to stop.
    // The count must not exceed 256, because cmd and the filler byte are i cut to eight bits while
    // the expected text uses the full i.
    const int count = int(ByteMsgReceiver::QUEUE_LIMIT / kBody) + 4;
    std::vector<std::vector<uint8_t>> feed;
    std::string expected;
    for (int i = 0; i < count; ++i) {
        feed.push_back(ServerMessage(1, uint8_t(i), 0, 0, std::vector<uint8_t>(kBody, uint8_t(i))));
        expected += (i ? ";" : "") + std::to_string(i) + "," + std::to_string(kBody) + "," + std::to_string(i);
    }
    sock->Feed(feed);
    // Nothing dispatched yet: the thread stops with the rest of the stream left in the socket.
    ASSERT_TRUE(WaitUntil([&] { return LogCount("1 receive queue full (") == 1; }));
    EXPECT_GT(sock->Unread(), 0u);
    // Messages handed from the thread's queue to the dispatch queue still count until dispatched.
    Frame();
    EXPECT_EQ(Count(), 2);
    EXPECT_GT(sock->Unread(), 0u);
    // Reading goes on as the scripts catch up; everything arrives once, in order.
    ASSERT_TRUE(PumpUntil([&] { return Count() == count; }));
    // Each record holds cmd, length and first byte, so a lost, repeated, swapped or shifted
    // message changes the text.
    EXPECT_EQ(Dump(), expected);
    EXPECT_EQ(sock->Unread(), 0u);
    EXPECT_TRUE(mgr->IsConnected(1));
}

TEST_F(TcpConnectionTest, DisconnectHandsOnQueuedMessagesFirstAndCallsBackOnce) {
    auto sock = ConnectFake();
    mgr->Throughput = 1;
    Lua("mgr:SetDisConnectCallback(1, function(t) Record('lost', t) end)");
    sock->Feed({ServerMessage(1, 1, 0, 0, {}), ServerMessage(1, 2, 0, 0, {}), ServerMessage(1, 3, 0, 0, {})});
    ASSERT_TRUE(sock->WaitDrained());
    mgr->DisConnect(1);
    // All three messages are out before DisConnect returns, despite a Throughput of 1, and the
    // loss comes last. Scripts can therefore treat it as the end of the stream.
    EXPECT_EQ(Dump(), "0,1,1,,0,1;0,1,2,,0,1;0,1,3,,0,1;lost,1");
    mgr->DisConnect(1);
    for (int i = 0; i < 5; ++i) Frame();  // the late loss reports of the stopped threads
    // Three messages and one loss. The second DisConnect and the late reports add nothing.
    EXPECT_EQ(Count(), 4);
    EXPECT_GE(LogCount("1 sender DoLostConnect "), 1);
}

TEST_F(TcpConnectionTest, ReconnectFromInsideTheDisconnectCallbackSurvivesLateLossReports) {
    DemoServer server;
    server.Start();
    Lua(R"(
        lost = 0
        function GetLost() return lost end
        mgr:SetDisConnectCallback(1, function(t)
            lost = lost + 1
            Record('lost', t, mgr:BeginConnect('127.0.0.1', PORT, 1))
        end)
    )");
    // The callback looks PORT up when it runs, so setting it after the chunk is early enough.
    state->SetGlobal("PORT", server.Port());
    ASSERT_TRUE(mgr->BeginConnect("127.0.0.1", server.Port(), 1));
    ASSERT_TRUE(PumpUntil([&] { return mgr->IsConnected(1); }));
    // The client can be connected before the server has accepted, because the kernel completes the
    // handshake. Without this wait CloseConnections might find nothing to close.
    ASSERT_TRUE(server.WaitForConnections(1, std::chrono::seconds(10)));
    const int firstVersion = mgr->GetSocketVersion(1);
    server.CloseConnections();
    ASSERT_TRUE(PumpUntil([&] { return connects.size() == 2; }));
    // The true is BeginConnect's own result, so the type must already be ready for a new attempt
    // when the loss callback runs.
    EXPECT_EQ(Dump(), "lost,1,true");
    EXPECT_EQ(connects, (std::vector<std::string>{"1:true", "1:true"}));
    EXPECT_GT(mgr->GetSocketVersion(1), firstVersion);
    // The old threads' reports arrive frames later and must leave the new connection alone.
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_TRUE(mgr->IsConnected(1));
    EXPECT_EQ(state->Call<int>("GetLost"), 1);
    Lua("mgr:SendProtoMsg(3, 3, 'again', 1)");
    ASSERT_TRUE(PumpUntil([&] { return Count() == 2; }));
    EXPECT_THAT(Dump(), HasSubstr(";0,3,3,again,0,1"));
}

// A received message that fails where the receive thread stores or logs it.
class FailingPacket final : public IMsgPacket {
public:
    // Body fails when the received body is handed to the packet, TrafficLine when its downTag is
    // read for the log. Everything else is forwarded to a real packet, so header parsing stays
    // genuine.
    enum class At { Body, TrafficLine };
    explicit FailingPacket(At at) : at(at) {}
    void parseHead(std::span<const uint8_t> head) override { inner->parseHead(head); }
    int32_t PacketSize() const override { return inner->PacketSize(); }
    void SeqNo(int32_t value) override { inner->SeqNo(value); }
    int16_t ExtId() const override { return inner->ExtId(); }
    void ExtId(int16_t value) override { inner->ExtId(value); }
    uint8_t Cmd() const override { return inner->Cmd(); }
    void Cmd(uint8_t value) override { inner->Cmd(value); }
    uint8_t Flag() const override { return inner->Flag(); }
    void Flag(uint8_t value) override { inner->Flag(value); }
    int16_t ResultCode() const override { return inner->ResultCode(); }
    uint8_t UpTag() const override { return inner->UpTag(); }
    void UpTag(uint8_t value) override { inner->UpTag(value); }
    uint8_t DownTag() const override {
        if (at == At::TrafficLine) throw 7;  // not even a std::exception
        return inner->DownTag();
    }
    const std::vector<uint8_t>& Buffer() const override { return inner->Buffer(); }
    void Buffer(std::vector<uint8_t> value) override {
        // Thrown before value is moved, so the inner packet never gets the body.
        if (at == At::Body) throw std::bad_alloc();
        inner->Buffer(std::move(value));
    }
    void Serialize() override { inner->Serialize(); }
    void SetSendData(std::vector<uint8_t> data) override { inner->SetSendData(std::move(data)); }

private:
    At at;
    std::shared_ptr<IMsgPacket> inner = ByteMsgPacket::GetInstance();
};

TEST_F(TcpConnectionTest, FailureWhileStoringAReceivedMessageEndsTheConnectionOnce) {
    struct Case {
        FailingPacket::At at;
        const char* line;
    };
    for (Case c : {Case{FailingPacket::At::Body, "1 std::bad_alloc"}, Case{FailingPacket::At::TrafficLine, "1 unknown error"}}) {
        SCOPED_TRACE(c.line);
        ClearLogs();
        disconnects.clear();
        Lua("Clear()");
        // The configured message kind is what the receive thread makes its messages with.
        const_cast<SocketCO&>(*SocketFactory::Config()).CreateIMsgPacket = [at = c.at] {
            // The kind of failure is copied into the function, because the configuration keeps the
            // function after this pass's case variable is gone.
            return std::make_shared<FailingPacket>(at);
        };
        auto sock = ConnectFake();
        sock->Feed({ServerMessage(1, 2, 0, 0, {'a', 'b'})});
        ASSERT_TRUE(PumpUntil([&] { return !disconnects.empty(); }));
        // Extra frames give a second loss report the chance to show up before the callbacks are
        // counted.
        for (int i = 0; i < 5; ++i) Frame();
        EXPECT_EQ(disconnects, std::vector<int>{1});
        EXPECT_EQ(Count(), 0);
        // A std::exception is logged by its text, anything else as unknown error. An int that
        // escaped the thread's function would end the whole process.
        EXPECT_EQ(LogCount(c.line), 1);
        EXPECT_EQ(LogCount("reciever LostConnect"), 1);
        EXPECT_FALSE(mgr->IsConnected(1));
    }
}

TEST_F(TcpConnectionTest, ShortWritesAreCompletedAndBadMessagesDroppedAlone) {
    auto sock = ConnectFake([](FakeSocket& s) { s.sendPiece = 5; });
    // One frame's messages form one batch: the oversized one is dropped, the others go whole.
    mgr->SendProtoMsg(1, 1, std::vector<uint8_t>(20, 0x11), 1);
    mgr->SendProtoMsg(1, 2, std::vector<uint8_t>(131051, 0x22), 1);  // packetSize 131060
    mgr->SendProtoMsg(1, 3, std::vector<uint8_t>(131050, 0x33), 1);  // packetSize 131059: the limit
    // On the wire a message is a 13-byte header and its body, while packetSize is the body plus 9.
    // The dropped message has no part in the total.
    const size_t total = (13 + 20) + (13 + 131050);
    ASSERT_TRUE(sock->WaitSent(total));
    std::vector<uint8_t> sent = sock->Sent();
    ASSERT_EQ(sent.size(), total);
    // cmd is at offset 10 of the header. The first message takes 33 bytes, so the next cmd is at
    // 43; finding 3 there shows that no byte of message 2 was sent in between.
    EXPECT_EQ(sent[10], 1);
    EXPECT_EQ(sent[33 + 10], 3);
    EXPECT_EQ(sent.back(), 0x33);
    // At five bytes a call, 131096 bytes take about 26220 calls, so any small count would mean the
    // short writes were not happening.
    EXPECT_GT(sock->SendCalls(), 1000);
    ASSERT_TRUE(PumpUntil([&] { return LogCount("==> Sender Message Out of Limit Size,extId=1,cmd=2,size=131060") == 1; }));
    EXPECT_TRUE(mgr->IsConnected(1));
}

TEST_F(TcpConnectionTest, FailingWriteEndsTheConnectionWithItsCallbacks) {
    auto sock = ConnectFake([](FakeSocket& s) { s.failSends = true; });
    mgr->SendEmptyMsg(1, 1, 1);
    ASSERT_TRUE(PumpUntil([&] { return !disconnects.empty(); }));
    EXPECT_EQ(disconnects, std::vector<int>{1});
    EXPECT_EQ(LogCount("1 send exception:"), 1);
    EXPECT_FALSE(mgr->IsConnected(1));
}

TEST_F(TcpConnectionTest, ServerThatReadsNothingIsALostConnectionOnceTheSendQueueIsFull) {
    auto sock = ConnectFake([](FakeSocket& s) { s.blockSends = true; });
    const std::vector<uint8_t> body(64 * 1024, 0x44);
    // The queue charges a fixed amount per message besides its bytes, so the number that fits has
    // to be worked out with the same sum. Division rounds down: fit messages stay within the limit
    // and one more exceeds it.
    const size_t cost = body.size() + ByteMsgPacket::SEND_HEADER_SIZE + ByteMsgSender::MESSAGE_COST;
    const int fit = int(ByteMsgSender::QUEUE_LIMIT / cost);
    // The first message blocks the thread in its write; the rest wait behind it, up to the limit.
    for (int i = 0; i < fit; ++i) mgr->SendProtoMsg(1, 1, body, 1);
    ASSERT_TRUE(WaitUntil([&] { return sock->SendsBlocked() == 1; }));
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_TRUE(mgr->IsConnected(1));
    EXPECT_EQ(LogCount("send queue full"), 0);
    // One more is more than the server will ever take: the connection is lost, reported once.
    mgr->SendProtoMsg(1, 1, body, 1);
    mgr->SendProtoMsg(1, 1, body, 1);
    // Two messages were refused but only one line is logged, so the loss is reported by the first.
    EXPECT_EQ(LogCount("1 send queue full ("), 1);
    ASSERT_TRUE(PumpUntil([&] { return !disconnects.empty(); }));
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(disconnects, std::vector<int>{1});
    EXPECT_FALSE(mgr->IsConnected(1));
    EXPECT_TRUE(sock->Sent().empty());
}

TEST_F(TcpConnectionTest, QuittingDropsTheSenderReport) {
    struct Case {
        bool running;
        int reports;
    };
    for (Case c : {Case{false, 0}, Case{true, 1}}) {
        SCOPED_TRACE(c.running);
        ClearLogs();
        ConnectFake();
        // Changed only after connecting, and set back at the end of the pass, since the flag is
        // shared by everything that runs later.
        GameDevice::isRunning = c.running;
        mgr->DisConnect(1);  // joins both threads
        for (int i = 0; i < 3; ++i) Frame();
        EXPECT_EQ(LogCount("1 sender LostConnect "), 1);
        // The thread's own line appears in both cases. Only the report that it passes on to the
        // frame loop is dropped while quitting.
        EXPECT_EQ(LogCount("1 sender DoLostConnect "), c.reports);
        GameDevice::isRunning = true;
    }
}

TEST_F(TcpConnectionTest, SocketOptionsNeedASocket) {
    // The type has no socket before the first connect, and the manager's exception reaches the
    // script as an error.
    EXPECT_THROW(Lua("mgr:SetTimeout(5000, 1)"), script::ScriptError);
    auto sock = ConnectFake();
    // The calls after SetTimeout and NoDelay only have to be accepted: a failing one would raise a
    // script error and fail the test.
    Lua("mgr:SetTimeout(5000, 1); mgr:NoDelay(1, 10, 2, 1, 1); mgr:SetMtu(500, 1); mgr:SetWndSize(1, 2, 1)");
    EXPECT_EQ(sock->timeout.load(), 5000);
    EXPECT_TRUE(sock->noDelay.load());
    EXPECT_EQ(mgr->GetStat(1), "");
}

}  // namespace

namespace {

TEST_F(TcpConnectionTest, LateLossReportLeavesANewAttemptAlone) {
    ConnectFake();
    // The scripts close and at once start again; the new attempt stays pending.
    fakes->configure = [](FakeSocket& s) { s.connectMode = FakeSocket::Connect::Never; };
    mgr->DisConnect(1);
    ASSERT_TRUE(mgr->BeginConnect("127.0.0.1", 9000, 1));
    // Read after BeginConnect, so it is the pending attempt's version, which the old connection's
    // report must not change.
    const int version = mgr->GetSocketVersion(1);
    ASSERT_TRUE(PumpUntil([&] { return LogCount("1 sender DoLostConnect ") == 1; }));
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(mgr->GetStatus(1), SocketStatus::Connecting);
    EXPECT_EQ(mgr->GetSocketVersion(1), version);
    // The one entry comes from DisConnect itself.
    EXPECT_EQ(disconnects.size(), 1u);
}

// Neither side sends a message, so the time-out is what ends the connection.
TEST_F(TcpConnectionTest, ReceiveTimeoutEndsAQuietConnection) {
    DemoServer server;
    server.Start();
    ASSERT_TRUE(mgr->BeginConnect("127.0.0.1", server.Port(), 1));
    ASSERT_TRUE(PumpUntil([&] { return mgr->IsConnected(1); }));
    // Set while the receive thread already waits: it applies to that wait too.
    mgr->SetTimeout(50, 1);
    ASSERT_TRUE(PumpUntil([&] { return !disconnects.empty(); }));
    EXPECT_EQ(disconnects, std::vector<int>{1});
    EXPECT_GE(LogCount("1 error code =110@SocketException"), 1);
}

}  // namespace
