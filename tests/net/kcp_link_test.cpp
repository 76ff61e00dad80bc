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

// One tick fed by hand: a datagram that ends the conversation ends it whatever follows in the batch,
// and leftovers of the handshake are dropped.
TEST_F(KcpLinkTest, TickStopsAtTheFirstEndingDatagram) {
    auto segment = [](uint32_t conv, uint8_t cmd, uint32_t sn, std::vector<uint8_t> data) {
        ByteBuf b(24 + int32_t(data.size()));
        b.WriteInt(int32_t(conv)).WriteByte(cmd).WriteByte(0).WriteShort(32).WriteInt(0).WriteInt(int32_t(sn));
        b.WriteInt(0).WriteInt(int32_t(data.size())).WriteBytes(std::span<const uint8_t>(data));
        auto raw = b.GetRaw();
        return std::vector<uint8_t>(raw.begin(), raw.begin() + b.WriterIndex());
    };
    constexpr uint32_t conv = 0x1234;
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> batch;
        int32_t result;
        int delivered;
    };
    const Case cases[] = {
        {"close then data", {segment(conv, 75, 0, {}), segment(conv, 81, 0, {'a'})}, -6, 0},
        {"data then broken", {segment(conv, 81, 0, {'a'}), segment(conv, 74, 0, {})}, -5, 0},
        {"late handshake", {segment(0, 81, 1, {72}), segment(conv, 81, 0, {'a'})}, 0, 1},
        {"foreign conversation", {segment(99, 81, 0, {'a'}), segment(conv, 81, 0, {'b'})}, -1, 0},
        {"malformed", {std::vector<uint8_t>(10, 1)}, -1, 0},
    };
    struct Count final : IKcpListener {
        int received = 0;
        void OnReceived(KcpOnUdp&, ByteBuf&) override { ++received; }
        void OnException(KcpOnUdp&, const std::string&) override {}
        void OnTimeout(KcpOnUdp&) override {}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLogs();
        auto link = std::make_shared<KcpOnUdp>(std::make_shared<UdpHandle>(kBattle), conv);
        Count listener;
        link->SetListener(&listener);
        for (auto& d : c.batch) link->UdpReceived(d);
        EXPECT_TRUE(link->IsNeedUpdate());
        EXPECT_EQ(link->KcpUpdate(), c.result);
        EXPECT_EQ(listener.received, c.delivered);
        EXPECT_EQ(LogCount("on conversation 0 dropped"), std::string(c.name) == "late handshake" ? 1 : 0);
    }
}

}  // namespace
