// The KCP connection against the demo server's KCP endpoint over loopback UDP: the handshake and its
// failures, the link's echo, dispatch limit, close segment, ending commands and receive time-out; and
// one tick of KcpOnUdp fed by hand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/kcp_client.h"
#include "net/kcp_statistics.h"
#include "net/udp_handle.h"
#include "net_fixture.h"
#include "tools/demo-server/kcp_endpoint.h"

using namespace Framework;
using selvane::tools::KcpEndpoint;
using ::testing::HasSubstr;

namespace {

constexpr int kBattle = SocketType::BATTLE;

class KcpLinkTest : public nettest::NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        UdpManager::Instance().Close();
        Lua("mgr = Framework.SocketMgr.Instance; mgr:Init(0, Record)");
        mgr->SetConnectCallback(kBattle, [this](int type, bool ok) {
            connects.push_back(std::to_string(type) + (ok ? ":true" : ":false"));
        });
        mgr->SetDisConnectCallback(kBattle, [this](int type) { disconnects.push_back(type); });
    }
    void TearDown() override {
        NetTest::TearDown();
        UdpManager::Instance().Close();
    }
    void SecondHandshakeWaitingForTheLink(KcpEndpoint& server);
    void Connect(const KcpEndpoint& server, const char* host = "127.0.0.1") {
        connects.clear();
        ASSERT_TRUE(mgr->BeginConnect(host, server.Port(), kBattle));
        EXPECT_EQ(mgr->GetStatus(kBattle), SocketStatus::Connecting);
        ASSERT_TRUE(PumpNoTime([&] { return !connects.empty(); }));
        ASSERT_EQ(connects, std::vector<std::string>{"10:true"});
        ASSERT_TRUE(mgr->IsConnected(kBattle));
        ASSERT_TRUE(server.WaitForLinks(1, std::chrono::seconds(10)));
    }
    // Frames without game time, so the handshake's ten-second limit only fires where a test moves
    // the clock itself; bounded by 10 seconds of real time.
    static bool PumpNoTime(const std::function<bool()>& pred) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            Frame(0.0f);
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return pred();
    }
    std::vector<std::string> connects;
    std::vector<int> disconnects;
};

TEST_F(KcpLinkTest, HandshakeThenEchoPushAndTheCloseSegment) {
    for (const char* host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        KcpEndpoint::Options options;
        options.host = host;
        options.recordMessages = true;
        KcpEndpoint server(options);
        try {
            server.Start();
        } catch (const std::exception& e) {
            if (std::string(host) == "::1") GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
            throw;
        }
        Lua("Clear()");
        ClearLogs();
        Connect(server, host);
        EXPECT_EQ(LogCount("[KcpClient.TryCreateHandler] host:" + std::string(host) + " | port:" +
                           std::to_string(server.Port()) + " | conv:"),
                  1);
        EXPECT_EQ(server.HandshakeRequests(), 1);

        Lua("mgr:SendProtoMsg(7, 1, 'hello', 10); mgr:SendProtoMsg(-2, 200, '', 10)");
        ASSERT_TRUE(PumpNoTime([&] { return Count() == 2; }));
        EXPECT_EQ(Dump(), "0,7,1,hello,0,10;0,-2,200,,1,10");
        server.Push(9, 9, 3, {'p'});
        // A message of exactly the 12-byte header has an empty body; a shorter one is dropped.
        server.PushRaw(nettest::ServerMessage(4, 4, 0, 7, {}));
        server.PushRaw({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
        server.Push(5, 5, 0, {'z'});
        ASSERT_TRUE(PumpNoTime([&] { return Count() == 5; }));
        EXPECT_EQ(Dump(), "0,7,1,hello,0,10;0,-2,200,,1,10;3,9,9,p,2,10;0,4,4,,7,10;0,5,5,z,3,10");
        auto received = server.ReceivedMessages();
        ASSERT_EQ(received.size(), 2u);
        EXPECT_EQ(received[0].extId, 7);
        EXPECT_EQ(received[1].extId, -2);

        // Eleven figures; data went up and acknowledgements came back.
        std::string stat = mgr->GetStat(kBattle);
        EXPECT_EQ(std::count(stat.begin(), stat.end(), '_'), 10) << stat;
        EXPECT_GT(mgr->GetStatValue(kBattle, KcpStatistics::StatTypeUp, KcpStatistics::MathTypeTotal), 0);
        EXPECT_GT(mgr->GetStatValue(kBattle, KcpStatistics::StatTypeDown, KcpStatistics::MathTypeTotal), 0);

        const uint32_t conv = received[0].conv;
        mgr->DisConnect(kBattle);
        EXPECT_EQ(mgr->GetStatus(kBattle), SocketStatus::DisConnect);
        EXPECT_FALSE(mgr->IsConnected(kBattle));
        ASSERT_TRUE(server.WaitForCloseSegments(1, std::chrono::seconds(10)));
        std::vector<uint8_t> expected(24, 0);
        expected[0] = uint8_t(conv >> 24);
        expected[1] = uint8_t(conv >> 16);
        expected[2] = uint8_t(conv >> 8);
        expected[3] = uint8_t(conv);
        expected[4] = 75;
        EXPECT_EQ(server.CloseSegments().at(0), expected);
        EXPECT_EQ(LogCount("[KcpHandler.DisConnect] "), 1);
        for (int i = 0; i < 5; ++i) Frame();
        EXPECT_TRUE(disconnects.empty());  // the client's own close calls nothing back
        EXPECT_EQ(mgr->GetStat(kBattle), "");
        EXPECT_EQ(mgr->GetStatValue(kBattle, 0, 1), 0);
        // Sent without a link: dropped silently.
        Lua("mgr:SendProtoMsg(7, 1, 'late', 10)");
    }
}

TEST_F(KcpLinkTest, HandshakeFailuresEndWithConnectFalse) {
    struct Case {
        const char* name;
        std::function<void(KcpEndpoint&)> arrange;
        const char* host;
        bool needsLimit;  // the answer never comes: the ten-second limit ends the attempt
        const char* log;
    };
    const Case cases[] = {
        {"no answer", [](KcpEndpoint& s) { s.SetAnswerHandshake(false); }, "127.0.0.1", true,
         "no handshake answer within 10 s"},
        {"short answer", [](KcpEndpoint& s) { s.SetHandshakeAnswer({71}); }, "127.0.0.1", false,
         "handshake answer of 1 bytes carries no conversation id"},
        {"not an address", [](KcpEndpoint&) {}, "localhost", false, "not a literal IPv4 or IPv6 address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KcpEndpoint server;
        server.Start();
        c.arrange(server);
        connects.clear();
        ClearLogs();
        ASSERT_TRUE(mgr->BeginConnect(c.host, server.Port(), kBattle));
        if (c.needsLimit) {
            ASSERT_TRUE(PumpNoTime([&] { return server.HandshakeRequests() == 1; }));
            // Still waiting: a second attempt is refused.
            EXPECT_FALSE(mgr->BeginConnect(c.host, server.Port(), kBattle));
            EXPECT_EQ(LogCount("[KcpClient.BeginConnect] KcpConnector isConnecting"), 1);
            for (int i = 0; i < 50; ++i) Frame(0.1f);
            EXPECT_TRUE(connects.empty());
            for (int i = 0; i < 52; ++i) Frame(0.1f);
        } else {
            ASSERT_TRUE(PumpNoTime([&] { return !connects.empty(); }));
        }
        EXPECT_EQ(connects, std::vector<std::string>{"10:false"});
        EXPECT_EQ(mgr->GetStatus(kBattle), SocketStatus::DisConnect);
        EXPECT_EQ(LogCount(c.log), 1);
        EXPECT_EQ(server.LinkCount(), 0);
    }
    // The handle is fine afterwards: a normal attempt succeeds.
    KcpEndpoint server;
    server.Start();
    Connect(server);
}

TEST_F(KcpLinkTest, DisConnectDuringTheHandshakeStopsIt) {
    KcpEndpoint server;
    server.Start();
    server.SetAnswerHandshake(false);
    ASSERT_TRUE(mgr->BeginConnect("127.0.0.1", server.Port(), kBattle));
    Lua("mgr:SetConnectCallback(10, function(t, ok) Record('connect', t, ok, mgr:GetStatus(10)) end)");
    mgr->DisConnect(kBattle);
    // The answer comes from the frame step, not from inside the caller's DisConnect.
    EXPECT_TRUE(connects.empty());
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(mgr->GetStatus(kBattle), SocketStatus::DisConnect);
    Frame(0.0f);
    EXPECT_EQ(connects, std::vector<std::string>{"10:false"});
    EXPECT_EQ(Dump(), "connect,10,false," + std::to_string(int(SocketStatus::DisConnect)));
    for (int i = 0; i < 120; ++i) Frame(0.1f);  // past the limit: nothing more is reported
    EXPECT_EQ(connects.size(), 1u);
    server.SetAnswerHandshake(true);
    Connect(server);

    // Disposed during a handshake: the client is gone and nothing is reported.
    connects.clear();
    server.SetAnswerHandshake(false);
    ASSERT_TRUE(mgr->BeginConnect("127.0.0.1", server.Port(), kBattle));
    EXPECT_EQ(connects, std::vector<std::string>{});
    Lua("Clear(); mgr:Dispose()");
    for (int i = 0; i < 5; ++i) Frame(0.0f);
    EXPECT_TRUE(connects.empty());
    EXPECT_EQ(Count(), 0);
}

TEST_F(KcpLinkTest, DispatchLimitIsTakenWhenTheLinkStarts) {
    struct Case {
        int throughput;
        std::vector<int> perFrame;
    };
    for (Case c : {Case{2, {2, 2, 1}}, Case{0, {5, 0}}, Case{-1, {5, 0}}}) {
        SCOPED_TRACE(c.throughput);
        KcpEndpoint server;
        server.Start();
        mgr->Throughput = c.throughput;
        Connect(server);
        mgr->Throughput = 1;  // later changes do not reach the running link
        Lua("Clear()");
        for (int i = 0; i < 5; ++i) server.Push(1, uint8_t(i), 0, {});
        ASSERT_TRUE(server.WaitForAcked(std::chrono::seconds(10)));
        int before = 0;
        for (int expected : c.perFrame) {
            Frame();
            EXPECT_EQ(Count() - before, expected);
            before = Count();
        }
        EXPECT_EQ(Count(), 5);
        mgr->DisConnect(kBattle);
    }
}

TEST_F(KcpLinkTest, ServerEndingCommandsEndTheLinkWithTheDisconnectCallback) {
    for (uint8_t command : {uint8_t(73), uint8_t(74), uint8_t(75)}) {
        SCOPED_TRACE(int(command));
        KcpEndpoint server;
        server.Start();
        Connect(server);
        disconnects.clear();
        ClearLogs();
        ASSERT_EQ(server.SendEnding(command), 1);
        ASSERT_TRUE(PumpNoTime([&] { return !disconnects.empty(); }));
        EXPECT_EQ(disconnects, std::vector<int>{kBattle});
        EXPECT_EQ(mgr->GetStatus(kBattle), SocketStatus::DisConnect);
        EXPECT_EQ(LogCount("input result " + std::to_string(-4 - (command - 73))), 1);
    }
}

TEST_F(KcpLinkTest, QuietLinkEndsByItsReceiveTimeout) {
    KcpEndpoint server;
    server.Start();
    Connect(server);
    mgr->SetTimeout(100, kBattle);
    ASSERT_TRUE(PumpNoTime([&] { return !disconnects.empty(); }));
    EXPECT_EQ(disconnects, std::vector<int>{kBattle});
    EXPECT_EQ(LogCount("[KcpHandler.OnTimeout]"), 1);
}

TEST_F(KcpLinkTest, OversizedMessageIsDroppedWithAWarningAndTheLinkGoesOn) {
    KcpEndpoint server;
    server.Start();
    Connect(server);
    Lua("Clear(); mgr:SendProtoMsg(7, 3, string.rep('x', 400000), 10); mgr:SendProtoMsg(7, 4, 'ok', 10)");
    ASSERT_TRUE(PumpNoTime([&] { return Count() == 1; }));
    EXPECT_EQ(Dump(), "0,7,4,ok,0,10");  // the server saw only the second
    EXPECT_EQ(LogCount("message extId:7 cmd:3 of 400013 bytes is more than the link carries; dropped"), 1);
}

// A link up, then a second handshake that has finished and waits for that link to go.
void KcpLinkTest::SecondHandshakeWaitingForTheLink(KcpEndpoint& server) {
    Connect(server);
    connects.clear();
    ClearLogs();
    ASSERT_TRUE(mgr->BeginConnect("127.0.0.1", server.Port(), kBattle));
    EXPECT_EQ(mgr->GetStatus(kBattle), SocketStatus::Connecting);
    ASSERT_TRUE(PumpNoTime([&] { return LogCount("[KcpClient.TryCreateHandler]") >= 2; }));
    EXPECT_TRUE(connects.empty());
}

TEST_F(KcpLinkTest, BeginConnectDuringALinkWaitsForTheOldLinkToGo) {
    KcpEndpoint server;
    server.Start();
    ASSERT_NO_FATAL_FAILURE(SecondHandshakeWaitingForTheLink(server));
    // The handshake took the UDP handle, so the old link hears nothing more: its time-out ends it and
    // the waiting handshake takes over.
    mgr->SetTimeout(200, kBattle);
    ASSERT_TRUE(PumpNoTime([&] { return !connects.empty(); }));
    EXPECT_EQ(connects, std::vector<std::string>{"10:true"});
    EXPECT_EQ(disconnects, std::vector<int>{kBattle});
    EXPECT_TRUE(mgr->IsConnected(kBattle));
    Lua("Clear(); mgr:SendProtoMsg(1, 1, 'again', 10)");
    ASSERT_TRUE(PumpNoTime([&] { return Count() == 1; }));
}

TEST_F(KcpLinkTest, HandshakeWaitingForALinkThatStaysGivesUpAtTheLimit) {
    KcpEndpoint server;
    server.Start();
    ASSERT_NO_FATAL_FAILURE(SecondHandshakeWaitingForTheLink(server));
    for (int i = 0; i < 95; ++i) Frame(0.1f);
    EXPECT_TRUE(connects.empty());
    EXPECT_EQ(mgr->GetStatus(kBattle), SocketStatus::Connecting);
    for (int i = 0; i < 7; ++i) Frame(0.1f);
    EXPECT_EQ(connects, std::vector<std::string>{"10:false"});
    EXPECT_EQ(LogCount("the running link did not end within 10 s of the handshake"), 1);
    // The old link is untouched and the status is its own; the given-up attempt waits no more.
    EXPECT_TRUE(mgr->IsConnected(kBattle));
    EXPECT_EQ(mgr->GetStatus(kBattle), SocketStatus::Connected);
    const int lines = LogCount("[KcpClient.TryCreateHandler]");
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(LogCount("[KcpClient.TryCreateHandler]"), lines);
    EXPECT_TRUE(disconnects.empty());
    // When that link ends, the status follows it and no link replaces it.
    mgr->SetTimeout(100, kBattle);
    ASSERT_TRUE(PumpNoTime([&] { return !disconnects.empty(); }));
    EXPECT_EQ(mgr->GetStatus(kBattle), SocketStatus::DisConnect);
    EXPECT_EQ(connects.size(), 1u);
    EXPECT_FALSE(mgr->IsConnected(kBattle));
}

// Only the first handshake answer counts; a short or repeated one arriving after it changes nothing.
TEST_F(KcpLinkTest, LateHandshakeAnswersAreIgnored) {
    KcpEndpoint server;
    server.Start();
    server.SetAnswerHandshake(false);  // the test gives the answers itself
    KcpConnector connector(kBattle);
    ASSERT_TRUE(connector.Start("127.0.0.1", server.Port()));
    auto source = std::make_shared<KcpOnUdp>(std::make_shared<UdpHandle>(kBattle), 0);
    for (std::vector<uint8_t> answer : {std::vector<uint8_t>{71, 0, 0, 0x12, 0x34}, std::vector<uint8_t>{71},
                                        std::vector<uint8_t>{71, 0, 0, 0, 9}}) {
        ByteBuf message{std::move(answer)};
        connector.OnReceived(*source, message);
        EXPECT_FALSE(connector.IsErrorOccurred());
        EXPECT_EQ(connector.GetConv(), 0x1234u);
    }
    // The server acknowledges the confirmation: the handshake finishes with the first answer's id.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!connector.IsConnected() && !connector.IsErrorOccurred() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(connector.IsConnected());
    EXPECT_EQ(connector.GetConv(), 0x1234u);
}

// One segment as a server writes it.
std::vector<uint8_t> Segment(uint32_t conv, uint8_t cmd, uint32_t sn, std::vector<uint8_t> data, uint16_t wnd = 32) {
    ByteBuf b(24 + int32_t(data.size()));
    b.WriteInt(int32_t(conv)).WriteByte(cmd).WriteByte(0).WriteShort(int16_t(wnd)).WriteInt(0).WriteInt(int32_t(sn));
    b.WriteInt(0).WriteInt(int32_t(data.size())).WriteBytes(std::span<const uint8_t>(data));
    auto raw = b.GetRaw();
    return std::vector<uint8_t>(raw.begin(), raw.begin() + b.WriterIndex());
}

// What a KcpOnUdp reports, on the thread that runs its ticks.
struct Reports final : IKcpListener {
    int received = 0;
    std::vector<std::string> errors;
    void OnReceived(KcpOnUdp&, ByteBuf&) override { ++received; }
    void OnException(KcpOnUdp&, const std::string& error) override { errors.push_back(error); }
    void OnTimeout(KcpOnUdp&) override {}
};

// One tick fed by hand: a datagram that ends the conversation ends it whatever follows in the batch;
// leftovers of the handshake during a link, and of an earlier link during a handshake, are dropped.
TEST_F(KcpLinkTest, TickStopsAtTheFirstEndingDatagram) {
    constexpr uint32_t conv = 0x1234;
    struct Case {
        const char* name;
        uint32_t own;  // the tick's conversation: the link's, or 0 during the handshake
        std::vector<std::vector<uint8_t>> batch;
        int32_t result;
        int delivered;
        int lateHandshakeLines;
        int earlierLinkLines;
    };
    const Case cases[] = {
        {"close then data", conv, {Segment(conv, 75, 0, {}), Segment(conv, 81, 0, {'a'})}, -6, 0, 0, 0},
        {"data then broken", conv, {Segment(conv, 81, 0, {'a'}), Segment(conv, 74, 0, {})}, -5, 0, 0, 0},
        {"late handshake", conv, {Segment(0, 81, 1, {72}), Segment(conv, 81, 0, {'a'})}, 0, 1, 1, 0},
        {"foreign conversation", conv, {Segment(99, 81, 0, {'a'}), Segment(conv, 81, 0, {'b'})}, -1, 0, 0, 0},
        {"malformed", conv, {std::vector<uint8_t>(10, 1)}, -1, 0, 0, 0},
        {"earlier link during the handshake", 0,
         {Segment(conv, 81, 7, {'a'}), Segment(conv, 75, 0, {}), Segment(0, 81, 0, {71, 0, 0, 0, 9})}, 0, 1, 0, 2},
        {"handshake ended by the server", 0, {Segment(0, 73, 0, {})}, -4, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLogs();
        auto link = std::make_shared<KcpOnUdp>(std::make_shared<UdpHandle>(kBattle), c.own);
        Reports listener;
        link->SetListener(&listener);
        for (auto& d : c.batch) link->UdpReceived(d);
        EXPECT_TRUE(link->IsNeedUpdate());
        EXPECT_EQ(link->KcpUpdate(), c.result);
        EXPECT_EQ(listener.received, c.delivered);
        EXPECT_EQ(LogCount("on conversation 0 dropped"), c.lateHandshakeLines);
        EXPECT_EQ(LogCount("bytes on conversation 4660 ignored during the handshake"), c.earlierLinkLines);
    }
}

// A conversation that can no longer send is reported failed: the server's window stays shut past the
// receive time-out, or more waits to be sent than the server will ever take.
TEST_F(KcpLinkTest, ConversationThatCannotSendIsReportedFailed) {
    constexpr uint32_t conv = 0x1234;
    const std::vector<uint8_t> large(340000, 'x');  // 248 fragments, close to the largest message
    const int fit = int(KcpOnUdp::SEND_LIMIT / int64_t(large.size()));
    struct Case {
        const char* name;
        bool windowShut;
        int64_t timeout;
        int messages;  // sent before the report must come
        const char* error;
    };
    const Case cases[] = {
        {"window shut past the time-out", true, 50, 1, "the server's receive window has stayed shut for"},
        {"more than the server takes", false, 0, fit, "bytes wait to be sent: the server takes nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto link = std::make_shared<KcpOnUdp>(std::make_shared<UdpHandle>(kBattle), conv);
        Reports listener;
        link->SetListener(&listener);
        link->Timeout(c.timeout);
        if (c.windowShut) link->UdpReceived(Segment(conv, 82, 0, {}, /*wnd=*/0));
        for (int i = 0; i < c.messages; ++i) link->Send(ByteBuf(large));
        ASSERT_EQ(link->KcpUpdate(), 0);
        EXPECT_TRUE(listener.errors.empty());  // everything so far fits
        if (!c.windowShut) link->Send(ByteBuf(large));
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (listener.errors.empty() && std::chrono::steady_clock::now() < end) {
            const auto t0 = std::chrono::steady_clock::now();
            ASSERT_EQ(link->KcpUpdate(), 0);
            link->WaitForWork(t0);
        }
        ASSERT_EQ(listener.errors.size(), 1u);
        EXPECT_THAT(listener.errors[0], HasSubstr(c.error));
        EXPECT_THAT(listener.errors[0], HasSubstr("conversation 4660: "));
        for (int i = 0; i < 3; ++i) link->KcpUpdate();
        EXPECT_EQ(listener.errors.size(), 1u);  // reported once
    }
}

// A server that still sends but has stopped reading: once its window has been shut for the link's
// time-out the link ends, and the scripts hear of it as of any other end.
TEST_F(KcpLinkTest, LinkToAServerThatStoppedReadingEnds) {
    KcpEndpoint server;
    server.Start();
    Connect(server);
    disconnects.clear();
    ClearLogs();
    server.SetReading(false);
    server.SetEcho(false);
    mgr->SetTimeout(2000, kBattle);
    for (int i = 0; i < 600; ++i) mgr->SendProtoMsg(1, 1, std::vector<uint8_t>(100, 'q'), kBattle);
    // The server's own messages keep the receive time-out from ending the link.
    ASSERT_TRUE(PumpNoTime([&] {
        server.Push(2, 2, 0, {});
        return !disconnects.empty();
    }));
    EXPECT_EQ(disconnects, std::vector<int>{kBattle});
    EXPECT_EQ(LogCount("the server's receive window has stayed shut for"), 1);
    EXPECT_EQ(LogCount("[KcpHandler.OnTimeout]"), 0);
    EXPECT_FALSE(mgr->IsConnected(kBattle));
}

// The link stops taking messages while its list for the main thread is full: the rest stays with the
// server, held back by the link's window, until the scripts have caught up.
TEST_F(KcpLinkTest, FullParseListLeavesTheRestWithTheServerUntilDispatched) {
    KcpEndpoint server;
    server.Start();
    Lua("mgr:Init(1, function(r, e, cmd, body) Record(cmd, #body) end)");
    Connect(server);
    constexpr size_t kBody = 100 * 1024;
    const int count = 48;
    std::string expected;
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(server.Push(1, uint8_t(i), 0, std::vector<uint8_t>(kBody, uint8_t(i))), 1);
        expected += (i ? ";" : "") + std::to_string(i) + "," + std::to_string(kBody);
    }
    ASSERT_TRUE(WaitUntil([&] { return LogCount("bytes wait for dispatch, taking no more") == 1; }));
    EXPECT_GT(server.PendingSegments(), 0);
    ASSERT_TRUE(PumpNoTime([&] { return Count() == count; }));
    EXPECT_EQ(Dump(), expected);
    EXPECT_TRUE(mgr->IsConnected(kBattle));
}

}  // namespace
