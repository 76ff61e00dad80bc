// The socket manager as the scripts use it: cursors, dispatch to the script handler, the per-frame
// order of connections, Dispose, and the refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>

#include "net/socket_log_filter.h"
#include "net_fixture.h"

using namespace Framework;
using nettest::FakeSocket;
using nettest::ServerMessage;
using ::testing::HasSubstr;

namespace {

// The first 13 bytes of a client message, in wire order. ServerMessage builds a 12-byte header
// with another layout, so ParseSent cannot read its output.
struct SentHeader {
    int32_t packetSize, seqNo;
    int16_t extId;
    uint8_t cmd, flag, upTag;
};

std::vector<SentHeader> ParseSent(const std::vector<uint8_t>& bytes) {
    std::vector<SentHeader> out;
    auto be = [&](size_t at, int n) {
        uint32_t v = 0;
        // High byte first, so 01 02 gives 258. There is no range check here; the loop below makes
        // sure that 13 bytes are left before calling.
        for (int i = 0; i < n; ++i) v = (v << 8) | bytes[at + i];
        return v;
    };
    size_t at = 0;
    while (at + 13 <= bytes.size()) {
        SentHeader h{int32_t(be(at, 4)), int32_t(be(at + 4, 4)), int16_t(be(at + 8, 2)), bytes[at + 10],
                     bytes[at + 11], bytes[at + 12]};
        out.push_back(h);
        // The size field does not count itself: an empty message says 9 and takes 13 bytes.
        at += size_t(h.packetSize) + 4;
    }
    return out;
}

class SocketMgrTest : public nettest::NetTest {
protected:
    // Connects a type over a fake socket that connects at once.
    std::shared_ptr<FakeSocket> ConnectFake(int type) {
        // The test must have set fakes. made grows by one socket per connect, so the old size is
        // the index of the new one; at() throws if none was made. EXPECT is used because gtest's
        // ASSERT macros need a function returning void.
        size_t before = fakes->made.size();
        EXPECT_TRUE(mgr->BeginConnect("127.0.0.1", 9000, type));
        EXPECT_TRUE(PumpUntil([&] { return mgr->IsConnected(type); }));
        return fakes->made.at(before);
    }
    std::shared_ptr<nettest::FakeProvider> fakes;
};

TEST_F(SocketMgrTest, CursorsNumberEveryMessageAndWrap) {
    fakes = InstallFakes();
    // Setting a callback is enough to name type 1 and give it cursors, which the sends before the
    // connect rely on.
    Lua("mgr = Framework.SocketMgr.Instance; mgr:Init(10, Record); mgr:SetConnectCallback(1, Record)");
    // Not connected yet: the messages are dropped, the cursors still move.
    for (int i = 0; i < 3; ++i) mgr->SendEmptyMsg(7, 1, 1);
    EXPECT_EQ(LogCount(" DisConnect!!!  Dispose IMsgPacket====> ExtId=7, CmdId=1"), 3);
    auto sock = ConnectFake(1);
    // The dropped messages used up 0, 1 and 2, so these carry 3 to 132. The tag runs modulo 127:
    // the message with i = 123 has 126, the next has 0 while its sequence number goes on to 127.
    for (int i = 0; i < 130; ++i) Lua("mgr:SendProtoMsg(258, 3, '')");
    // The next message takes INT32_MAX itself and the one after it must wrap to INT32_MIN.
    mgr->SetSeqNoCursur(INT32_MAX, 1);
    mgr->SendProtoMsg(1, 2, {0xAA}, 1);
    mgr->SendEmptyMsg(1, 2, 1);
    ASSERT_TRUE(sock->WaitSent(130 * 13 + 14 + 13));
    auto sent = ParseSent(sock->Sent());
    ASSERT_EQ(sent.size(), 132u);
    for (int i = 0; i < 130; ++i) {
        EXPECT_EQ(sent[i].seqNo, 3 + i);
        EXPECT_EQ(sent[i].upTag, (3 + i) % 127) << i;  // 0..126, then 0 again
        EXPECT_EQ(sent[i].packetSize, 9);  // an empty script string sends no body
        EXPECT_EQ(sent[i].extId, 258);
    }
    EXPECT_EQ(sent[130].seqNo, INT32_MAX);
    EXPECT_EQ(sent[130].packetSize, 10);
    EXPECT_EQ(sent[131].seqNo, INT32_MIN);
    // A type never named has no cursors: sending on it is an error to the script.
    EXPECT_THROW(Lua("mgr:SendEmptyMsg(1, 2, 42)"), script::ScriptError);
    // Cursors set before a type's first use are kept.
    mgr->SetSeqNoCursur(100, 5);
    mgr->ResetUpTag(5);
    auto sock5 = ConnectFake(5);
    mgr->SendEmptyMsg(1, 1, 5);
    ASSERT_TRUE(sock5->WaitSent(13));
    EXPECT_EQ(ParseSent(sock5->Sent()).at(0).seqNo, 100);
}

TEST_F(SocketMgrTest, DispatchPassesArgumentsInOrderAndSurvivesHandlerErrors) {
    fakes = InstallFakes();
    Lua(R"(
        mgr = Framework.SocketMgr.Instance
        calls = 0
        function Flaky(...)
            calls = calls + 1
            if calls == 2 then error('handler broke') end
            Record(...)
        end
        mgr:Init(10, Flaky)
    )");
    auto sock = ConnectFake(1);
    sock->Feed({ServerMessage(-1, 5, -2, 42, {'a', 'b'}), ServerMessage(3, 4, 0, 1, {}),
                ServerMessage(0x0102, 255, 7, 255, {})});
    ASSERT_TRUE(sock->WaitDrained());
    // One frame has to dispatch all three messages; the failure of the second must neither stop
    // the third nor be logged twice.
    Frame();
    // (resultCode, extId, cmd, body, downTag, socket type); the second message raised an error.
    EXPECT_EQ(Dump(), "-2,-1,5,ab,42,1;7,258,255,,255,1");
    auto errors = LogsWith("ProcessReceiveQueue error:");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], HasSubstr("handler broke"));

    // A second Init replaces the handler on the live connection. The table given after it arrives
    // as the first argument, which Record writes as self.
    Lua("Clear(); mgr:Init(10, Record, {})");
    sock->Feed({ServerMessage(9, 9, 0, 3, {'z'})});
    ASSERT_TRUE(sock->WaitDrained());
    Frame();
    EXPECT_EQ(Dump(), "self,0,9,9,z,3,1");
}

TEST_F(SocketMgrTest, ConnectionsAreDrivenInTheOrderTheirTypesWereFirstNamed) {
    fakes = InstallFakes();
    Lua("mgr = Framework.SocketMgr.Instance; mgr:Init(10, Record)");
    // These empty callbacks only name the types, 3 before 2. Feeding happens the other way round,
    // so neither type numbers nor arrival can explain the expected order.
    mgr->SetDisConnectCallback(3, [](int) {});
    mgr->SetDisConnectCallback(2, [](int) {});
    auto s3 = ConnectFake(3);
    auto s2 = ConnectFake(2);
    s2->Feed({ServerMessage(1, 1, 0, 0, {})});
    s3->Feed({ServerMessage(1, 1, 0, 0, {})});
    ASSERT_TRUE(s2->WaitDrained());
    ASSERT_TRUE(s3->WaitDrained());
    Frame();
    EXPECT_EQ(Dump(), "0,1,1,,0,3;0,1,1,,0,2");
}

TEST_F(SocketMgrTest, DisposeClosesEveryConnectionOnce) {
    fakes = InstallFakes();
    Lua(R"(
        mgr = Framework.SocketMgr.Instance
        mgr:Init(10, Record)
        mgr:SetDisConnectCallback(1, function(t) Record('lost', t) end)
        mgr:SetDisConnectCallback(0, function(t) Record('lost', t) end)
    )");
    auto s1 = ConnectFake(1);
    auto s0 = ConnectFake(0);
    s1->Feed({ServerMessage(4, 4, 0, 0, {})});
    ASSERT_TRUE(s1->WaitDrained());
    // No frame runs between the feed and this call, so Dispose itself must deliver the queued
    // message.
    Lua("mgr:Dispose()");
    // The queued message first, then the disconnects in creation order.
    EXPECT_EQ(Dump(), "0,4,4,,0,1;lost,1;lost,0");
    EXPECT_TRUE(s1->IsClosed());
    EXPECT_TRUE(mgr->bStop);
    Lua(R"(
        assert(mgr:IsConnected(1) == false)
        assert(mgr:GetStatus(1) == Framework.SocketStatus.DisConnect)
        assert(mgr:GetSocketVersion(1) == 0 and mgr:GetStat(1) == '')
        mgr:Dispose()
        assert(mgr:BeginConnect('127.0.0.1', 9000, 1) == false)
    )");
    Frame();
    // Still the message and two disconnects: neither the second Dispose nor the frame adds a call.
    EXPECT_EQ(Count(), 3);
}

TEST_F(SocketMgrTest, TypesWithoutAConnectionAnswerQuietlyAndCreationNeedsInit) {
    fakes = InstallFakes();
    Lua("mgr = Framework.SocketMgr.Instance");
    // Before Init no connection can be made; nothing is recorded for the type.
    EXPECT_THROW(Lua("mgr:BeginConnect('127.0.0.1', 9000, 1)"), script::ScriptError);
    Lua(R"(
        mgr:Init(3, Record)
        assert(mgr:GetStatus(99) == Framework.SocketStatus.DisConnect)
        assert(mgr:IsConnected(99) == false and mgr:GetStat(99) == '' and mgr:GetStatValue(99, 1, 1) == 0)
        mgr:DisConnect(99); mgr:SetTimeout(10, 99); mgr:NoDelay(1, 10, 2, 1, 99)
        -- Socket types from 10 up get the KCP connection; a host that is not an address fails in the
        -- next frame.
        assert(mgr:BeginConnect('not-an-address', 9000, 10) == true)
        assert(mgr:GetStatus(10) == Framework.SocketStatus.Connecting)
        assert(Framework.SocketMgr.GetOpCode(1, 2) == 258)
    )");
    EXPECT_EQ(LogCount("needs a KCP connection"), 0);
    EXPECT_THROW(mgr->SendEmptyMsg(1, 1, 99), std::logic_error);  // the type was not recorded
    mgr->SendEmptyMsg(1, 1, 10);  // recorded, but no link: dropped
    Frame();  // the per-frame step meets no gap
    EXPECT_EQ(mgr->GetStatus(10), SocketStatus::DisConnect);
    // Type 10 never asked the provider for a TCP socket; it went from Connecting to DisConnect in
    // a single frame.
    EXPECT_EQ(fakes->made.size(), 0u);
}

TEST_F(SocketMgrTest, IgnoredOpcodesLeaveNoTrafficLines) {
    fakes = InstallFakes();
    Lua("mgr = Framework.SocketMgr.Instance; mgr:Init(10, Record); mgr:IgnoreLog(1, 2)");
    // Both numbers must match: 1, 3 is still logged although it shares the first number.
    EXPECT_FALSE(mgr->NeedLog(1, 2));
    EXPECT_TRUE(mgr->NeedLog(1, 3));
    auto sock = ConnectFake(1);
    sock->Feed({ServerMessage(1, 2, 0, 0, {'s', 'e', 'c', 'r', 'e', 't'}), ServerMessage(1, 3, 5, 9, {'s'})});
    ASSERT_TRUE(sock->WaitDrained());
    Frame();
    auto lines = LogsWith("<== Receiver Message");
    ASSERT_EQ(lines.size(), 1u);
    // size is the 8 counted header bytes plus one of body, status the result code.
    EXPECT_THAT(lines[0], HasSubstr("<== Receiver Message,extId=1,cmd=3,status=5,size=9,downTag=9"));
    EXPECT_THAT(lines[0], HasSubstr("#FFA500"));
    // The body of the ignored message must not show up in any captured line, not just be absent
    // from the receive lines.
    EXPECT_EQ(LogCount("secret"), 0);
}

}  // namespace
