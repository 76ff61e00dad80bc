#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "net/byte_buf.h"
#include "net/kcp.h"

namespace Framework {
struct KcpTestPeer {
    static void StartAt(Kcp& k, uint32_t sn) { k.snd_una = k.snd_nxt = k.rcv_nxt = sn; }
    static int32_t Cwnd(const Kcp& k) { return k.cwnd; }
    static int32_t Srtt(const Kcp& k) { return k.rx_srtt; }
    static int32_t Rttval(const Kcp& k) { return k.rx_rttval; }
    static int32_t Rto(const Kcp& k) { return k.rx_rto; }
};
} // namespace Framework

using namespace Framework;

namespace {

using Bytes = std::vector<uint8_t>;

// The segment layout as the servers write it, decoded independently of the core.
struct Seg {
    uint32_t conv = 0;
    uint8_t cmd = 0;
    uint8_t frg = 0;
    uint16_t wnd = 0;
    uint32_t ts = 0, sn = 0, una = 0;
    int32_t len = -1;  // -1: the payload's size
    Bytes payload;
};

void Put32(Bytes& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t Get32(const Bytes& in, size_t at) {
    return (uint32_t{in[at]} << 24) | (uint32_t{in[at + 1]} << 16) | (uint32_t{in[at + 2]} << 8) | in[at + 3];
}

Bytes Encode(const std::vector<Seg>& segs) {
    Bytes out;
    for (const Seg& s : segs) {
        Put32(out, s.conv);
        out.push_back(s.cmd);
        out.push_back(s.frg);
        out.push_back(static_cast<uint8_t>(s.wnd >> 8));
        out.push_back(static_cast<uint8_t>(s.wnd));
        Put32(out, s.ts);
        Put32(out, s.sn);
        Put32(out, s.una);
        Put32(out, s.len >= 0 ? static_cast<uint32_t>(s.len) : static_cast<uint32_t>(s.payload.size()));
        out.insert(out.end(), s.payload.begin(), s.payload.end());
    }
    return out;
}

std::vector<Seg> Decode(const Bytes& d) {
    std::vector<Seg> segs;
    size_t at = 0;
    while (at + 24 <= d.size()) {
        Seg s;
        s.conv = Get32(d, at);
        s.cmd = d[at + 4];
        s.frg = d[at + 5];
        s.wnd = static_cast<uint16_t>((d[at + 6] << 8) | d[at + 7]);
        s.ts = Get32(d, at + 8);
        s.sn = Get32(d, at + 12);
        s.una = Get32(d, at + 16);
        s.len = static_cast<int32_t>(Get32(d, at + 20));
        s.payload.assign(d.begin() + at + 24, d.begin() + at + 24 + s.len);
        at += 24 + s.len;
        segs.push_back(s);
    }
    EXPECT_EQ(at, d.size()) << "datagram does not end on a segment boundary";
    return segs;
}

struct Wire : IKcpOutput {
    std::vector<Bytes> out;
    void Output(ByteBuf msg, Kcp&, void*) override {
        auto raw = msg.GetRaw();
        out.emplace_back(raw.begin() + msg.ReaderIndex(), raw.begin() + msg.WriterIndex());
    }
    std::vector<Seg> Segments() const {
        std::vector<Seg> all;
        for (const auto& d : out) {
            auto s = Decode(d);
            all.insert(all.end(), s.begin(), s.end());
        }
        return all;
    }
};

int32_t Feed(Kcp& k, const Bytes& datagram) {
    ByteBuf buf(datagram);
    return k.Input(buf);
}

Bytes ReceiveOne(Kcp& k) {
    ByteBuf m(0);
    EXPECT_GE(k.Receive(m), 0);
    auto raw = m.GetRaw();
    return Bytes(raw.begin() + m.ReaderIndex(), raw.begin() + m.WriterIndex());
}

std::vector<Bytes> Drain(Kcp& k) {
    std::vector<Bytes> got;
    while (true) {
        ByteBuf m(0);
        const int32_t n = k.Receive(m);
        if (n < 0) break;
        auto raw = m.GetRaw();
        got.emplace_back(raw.begin() + m.ReaderIndex(), raw.begin() + m.WriterIndex());
    }
    return got;
}

int32_t Send(Kcp& k, const Bytes& message) {
    ByteBuf buf(message);
    return k.Send(buf);
}

Bytes Message(int index, size_t size) {
    Bytes m(size);
    for (size_t i = 0; i < size; ++i) m[i] = static_cast<uint8_t>(index * 31 + i * 7);
    return m;
}

// Two cores back to back over a scripted link: a seeded share of datagrams is lost, and each survivor
// is delayed by 10 to 40 ms, so datagrams overtake each other.
struct Link {
    static constexpr uint32_t kConv = 0x01020304;
    Wire wireA, wireB;
    Kcp a{kConv, &wireA, nullptr};
    Kcp b{kConv, &wireB, nullptr};
    int64_t now = 0;
    double loss = 0.0;
    bool reorder = false;
    std::mt19937 rng{12345};
    std::multimap<int64_t, std::pair<bool, Bytes>> inFlight;  // arrival time -> (to b?, datagram)
    std::vector<Bytes> gotA, gotB;
    bool readB = true;            // false: the game on b's side does not read
    std::vector<Seg> segsA, segsB;  // every segment each side sent

    void Carry(Wire& from, bool toB) {
        for (auto& d : from.out) {
            for (const Seg& s : Decode(d)) (toB ? segsA : segsB).push_back(s);
            if (std::uniform_real_distribution<double>(0, 1)(rng) < loss) continue;
            const int64_t delay = 10 + (reorder ? static_cast<int64_t>(rng() % 31) : 0);
            inFlight.emplace(now + delay, std::make_pair(toB, std::move(d)));
        }
        from.out.clear();
    }

    void Tick(int64_t ms = 10) {
        now += ms;
        while (!inFlight.empty() && inFlight.begin()->first <= now) {
            auto [toB, d] = std::move(inFlight.begin()->second);
            inFlight.erase(inFlight.begin());
            ASSERT_EQ(Feed(toB ? b : a, d), 0);
        }
        for (auto& m : Drain(a)) gotA.push_back(std::move(m));
        if (readB)
            for (auto& m : Drain(b)) gotB.push_back(std::move(m));
        a.Update(now);
        b.Update(now);
        Carry(wireA, true);
        Carry(wireB, false);
    }

    // Ticks until both sides have received the counts given, within a generous simulated bound.
    // Ticks until every segment has been acknowledged.
    void Settle(int64_t boundMs = 600'000) {
        const int64_t end = now + boundMs;
        while (a.WaitSnd() + b.WaitSnd() > 0 && now < end && !::testing::Test::HasFatalFailure()) Tick();
    }

    void RunUntil(size_t forB, size_t forA, int64_t boundMs = 2'000'000) {
        const int64_t end = now + boundMs;
        while ((gotB.size() < forB || gotA.size() < forA) && now < end) {
            Tick();
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
};

void FastMode(Kcp& k) {
    k.NoDelay(1, 10, 2, 1);
    k.WndSize(128, 128);
}

} // namespace

TEST(Kcp, DataSegmentHeaderIsBigEndianAndWaitsForTheCongestionWindow) {
    Wire wire;
    Kcp k(0x01020304, &wire, nullptr);
    ASSERT_EQ(Send(k, Bytes{'h', 'i'}), 0);
    k.Update(1000);
    EXPECT_TRUE(wire.out.empty());  // the congestion window starts at 0
    EXPECT_EQ(KcpTestPeer::Cwnd(k), 1);
    k.Update(1100);
    ASSERT_EQ(wire.out.size(), 1u);
    const Bytes golden{0x01, 0x02, 0x03, 0x04, 81, 0, 0x00, 0x20, 0x00, 0x00, 0x04, 0x4C,
                       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 'h', 'i'};
    EXPECT_EQ(wire.out[0], golden);
    EXPECT_EQ(Send(k, Bytes{}), -1);
}

TEST(Kcp, InputResultCodes) {
    constexpr uint32_t conv = 7;
    const Seg push{conv, 81, 0, 32, 0, 0, 0, -1, {'x'}};
    auto with = [&](auto change) {
        Seg s = push;
        change(s);
        return Encode({s});
    };
    struct Case {
        const char* name;
        Bytes datagram;
        int32_t result;
    };
    const Case cases[] = {
        {"23 bytes", Bytes(23, 0), -1},
        {"another conversation", with([](Seg& s) { s.conv = 8; }), -1},
        {"len beyond the datagram", with([](Seg& s) { s.len = 2; }), -2},
        {"unknown command", with([](Seg& s) { s.cmd = 80; }), -3},
        {"open error", with([](Seg& s) { s.cmd = 73; }), -4},
        {"broken", with([](Seg& s) { s.cmd = 74; }), -5},
        {"close, foreign conversation", with([](Seg& s) { s.cmd = 75; s.conv = 99; }), -6},
        {"ordinary", Encode({push}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Wire wire;
        Kcp k(conv, &wire, nullptr);
        EXPECT_EQ(Feed(k, c.datagram), c.result);
    }

    // A negative len: patch the field of an encoded header directly.
    {
        Wire wire;
        Kcp k(conv, &wire, nullptr);
        Bytes d = Encode({push});
        d[20] = d[21] = d[22] = d[23] = 0xFF;
        EXPECT_EQ(Feed(k, d), -2);
    }

    // The segments before an ending command have been applied; those after a foreign one are not read.
    {
        Wire wire;
        Kcp k(conv, &wire, nullptr);
        Seg close = push;
        close.cmd = 75;
        EXPECT_EQ(Feed(k, Encode({push, close})), -6);
        EXPECT_EQ(k.PeekSize(), 1);
        Seg foreign = push;
        foreign.conv = 1;
        Seg next = push;
        next.sn = 1;
        EXPECT_EQ(Feed(k, Encode({foreign, next})), -1);
        EXPECT_EQ(Drain(k).size(), 1u);
        EXPECT_EQ(k.PeekSize(), -1);
    }
}

TEST(Kcp, ReceiverAcknowledgesWithinItsWindowAndDeliversOnce) {
    constexpr uint32_t conv = 7;
    Wire wire;
    Kcp k(conv, &wire, nullptr);
    auto push = [&](uint32_t sn, Bytes payload, uint8_t frg = 0) {
        return Encode({Seg{conv, 81, frg, 32, 500 + sn, sn, 0, -1, std::move(payload)}});
    };
    ASSERT_EQ(Feed(k, push(0, {'a'})), 0);
    ASSERT_EQ(Feed(k, push(0, {'a'})), 0);   // duplicate
    // sn 0 is in the receive queue, so the window now runs from 1 to 32.
    ASSERT_EQ(Feed(k, push(33, {'w'})), 0);  // rcv_nxt + rcv_wnd: outside
    ASSERT_EQ(Feed(k, push(32, {'z'})), 0);  // inside, waits for the gap
    EXPECT_EQ(Drain(k), (std::vector<Bytes>{{'a'}}));
    EXPECT_EQ(k.PeekSize(), -1);
    ASSERT_EQ(Feed(k, push(0, {'a'})), 0);   // already delivered: acknowledged again, not kept

    k.Update(1000);
    std::vector<uint32_t> acked;
    for (const Seg& s : wire.Segments()) {
        ASSERT_EQ(s.cmd, 82);
        EXPECT_EQ(s.una, 1u);
        EXPECT_EQ(s.ts, 500 + s.sn);
        acked.push_back(s.sn);
    }
    EXPECT_EQ(acked, (std::vector<uint32_t>{0, 0, 32, 0}));
    EXPECT_TRUE(Drain(k).empty());

    // Fragments: PeekSize waits for the last one, then the message comes out whole.
    Wire w2;
    Kcp f(conv, &w2, nullptr);
    ASSERT_EQ(Feed(f, Encode({Seg{conv, 81, 2, 32, 0, 0, 0, -1, {'a', 'b'}}})), 0);
    ASSERT_EQ(Feed(f, Encode({Seg{conv, 81, 0, 32, 0, 2, 0, -1, {'e'}}})), 0);
    EXPECT_EQ(f.PeekSize(), -1);
    ASSERT_EQ(Feed(f, Encode({Seg{conv, 81, 1, 32, 0, 1, 0, -1, {'c', 'd'}}})), 0);
    EXPECT_EQ(f.PeekSize(), 5);
    EXPECT_EQ(Drain(f), (std::vector<Bytes>{{'a', 'b', 'c', 'd', 'e'}}));
}

TEST(Kcp, EmptyMessagesDoNotStallTheReceiveQueue) {
    constexpr uint32_t conv = 7;
    Wire wire;
    Kcp k(conv, &wire, nullptr);
    const Bytes datagram = Encode({
        Seg{conv, 81, 0, 32, 0, 0, 0, -1, {}},          // a whole message of no bytes
        Seg{conv, 81, 0, 32, 0, 1, 0, -1, {'o', 'k'}},
        Seg{conv, 81, 1, 32, 0, 2, 0, -1, {}},          // two empty fragments
        Seg{conv, 81, 0, 32, 0, 3, 0, -1, {}},
        Seg{conv, 81, 0, 32, 0, 4, 0, -1, {'z'}},
    });
    ASSERT_EQ(Feed(k, datagram), 0);
    EXPECT_EQ(k.PeekSize(), 2);
    EXPECT_EQ(ReceiveOne(k), (Bytes{'o', 'k'}));
    EXPECT_EQ(k.PeekSize(), 1);
    EXPECT_EQ(ReceiveOne(k), (Bytes{'z'}));
    EXPECT_EQ(k.PeekSize(), -1);
}

TEST(Kcp, FragmentsUpTo255TimesAndRefusesMore) {
    Wire wire;
    Kcp k(9, &wire, nullptr);
    k.NoDelay(-1, -1, -1, 1);  // no congestion window: everything leaves at the first flush
    ASSERT_EQ(Send(k, Message(1, 1376)), 0);
    ASSERT_EQ(Send(k, Message(2, 1377)), 0);
    k.Update(0);
    std::vector<std::pair<uint32_t, uint8_t>> snFrg;
    for (const Seg& s : wire.Segments()) snFrg.emplace_back(s.sn, s.frg);
    EXPECT_EQ(snFrg, (std::vector<std::pair<uint32_t, uint8_t>>{{0, 0}, {1, 1}, {2, 0}}));
    for (const auto& d : wire.out) EXPECT_LE(d.size(), 1400u);

    Wire w2;
    Kcp big(9, &w2, nullptr);
    ByteBuf tooLong(Message(3, 255 * 1376 + 1));
    EXPECT_EQ(big.Send(tooLong), -2);
    EXPECT_EQ(tooLong.ReadableBytes(), 255 * 1376 + 1);
    EXPECT_EQ(big.WaitSnd(), 0);
    EXPECT_EQ(Send(big, Message(3, 255 * 1376)), 0);
    EXPECT_EQ(big.WaitSnd(), 255);

    // Stream mode tops up the last queued segment instead of starting a message.
    Wire w3;
    Kcp stream(9, &w3, nullptr);
    stream.SetStream(true);
    ASSERT_EQ(Send(stream, {'a', 'b'}), 0);
    ASSERT_EQ(Send(stream, {'c'}), 0);
    EXPECT_EQ(stream.WaitSnd(), 1);
}

TEST(Kcp, LargestMessageCrossesALossyLinkWhole) {
    Link link;
    for (Kcp* k : {&link.a, &link.b}) {
        k->NoDelay(1, 10, 2, 1);
        k->WndSize(256, 256);  // the receiver must hold all 255 fragments at once
    }
    link.loss = 0.1;
    link.reorder = true;
    const Bytes message = Message(5, 255 * 1376);
    ASSERT_EQ(Send(link.a, message), 0);
    link.RunUntil(1, 0);
    ASSERT_EQ(link.gotB.size(), 1u);
    EXPECT_EQ(link.gotB[0], message);
}

TEST(Kcp, DeliversInOrderUnderLossAndReordering) {
    struct Case {
        const char* name;
        bool fast;
        double loss;
    };
    for (const Case c : {Case{"congestion window, 10% loss", false, 0.1}, Case{"fast mode, 25% loss", true, 0.25}}) {
        SCOPED_TRACE(c.name);
        Link link;
        if (c.fast) {
            FastMode(link.a);
            FastMode(link.b);
        }
        link.loss = c.loss;
        link.reorder = true;
        std::vector<Bytes> toB, toA;
        for (int i = 0; i < 120; ++i) {
            toB.push_back(Message(i, 1 + (i * 397) % 4000));  // up to three fragments
            if (i % 3 == 0) toA.push_back(Message(1000 + i, 1 + (i * 53) % 300));
        }
        // Queue in bursts, so that sends interleave with traffic in both directions.
        size_t nextB = 0, nextA = 0;
        while (nextB < toB.size() || nextA < toA.size()) {
            for (int n = 0; n < 7 && nextB < toB.size(); ++n) ASSERT_EQ(Send(link.a, toB[nextB++]), 0);
            if (nextA < toA.size()) {
                ASSERT_EQ(Send(link.b, toA[nextA++]), 0);
            }
            for (int t = 0; t < 5; ++t) link.Tick();
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
        }
        link.RunUntil(toB.size(), toA.size());
        EXPECT_EQ(link.gotB, toB);
        EXPECT_EQ(link.gotA, toA);
        link.Settle();
        EXPECT_EQ(link.a.WaitSnd() + link.b.WaitSnd(), 0);
    }
}

TEST(Kcp, SequenceNumbersAndClockWrapAround) {
    Link link;
    FastMode(link.a);
    FastMode(link.b);
    KcpTestPeer::StartAt(link.a, 0xFFFFFFF0u);
    KcpTestPeer::StartAt(link.b, 0xFFFFFFF0u);
    link.now = 0xFFFFFF00LL;  // the low 32 bits of the clock wrap during the run as well
    link.loss = 0.2;
    link.reorder = true;
    std::vector<Bytes> sent;
    for (int i = 0; i < 60; ++i) {
        sent.push_back(Message(i, 10 + i));
        ASSERT_EQ(Send(link.a, sent.back()), 0);
        if (i % 10 == 9)
            for (int t = 0; t < 20; ++t) link.Tick();
    }
    link.RunUntil(sent.size(), 0);
    EXPECT_EQ(link.gotB, sent);
    link.Settle();
    EXPECT_GT(link.now, int64_t{0xFFFFFFFF});
    EXPECT_EQ(link.a.WaitSnd(), 0);
    auto sent_sn = [&](uint32_t sn) {
        return std::any_of(link.segsA.begin(), link.segsA.end(), [&](const Seg& s) { return s.cmd == 81 && s.sn == sn; });
    };
    EXPECT_TRUE(sent_sn(0xFFFFFFFFu));
    EXPECT_TRUE(sent_sn(0u));
    EXPECT_TRUE(sent_sn(40u));
}

TEST(Kcp, FastResendBeatsTheTimeOut) {
    // Each message fills one datagram; the first is lost. Acknowledgements of the later ones arrive in
    // two datagrams, so the lost one collects two fast acks.
    for (const int32_t resend : {2, 0}) {
        SCOPED_TRACE(resend);
        Wire wa, wb;
        Kcp a(3, &wa, nullptr), b(3, &wb, nullptr);
        a.NoDelay(1, 10, resend, 1);
        b.NoDelay(1, 10, 0, 1);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(Send(a, Message(i, 1376)), 0);
        int64_t now = 0;
        a.Update(now);
        b.Update(now);
        ASSERT_EQ(wa.out.size(), 4u);
        ASSERT_EQ(Feed(b, wa.out[1]), 0);
        b.Update(now += 10);
        ASSERT_EQ(Feed(b, wa.out[2]), 0);
        ASSERT_EQ(Feed(b, wa.out[3]), 0);
        b.Update(now += 10);
        ASSERT_EQ(wb.out.size(), 2u);
        for (const auto& d : wb.out) ASSERT_EQ(Feed(a, d), 0);
        wa.out.clear();

        int64_t resentAt = -1;
        while (resentAt < 0 && now < 5000) {
            a.Update(now += 10);
            for (const Seg& s : wa.Segments())
                if (s.cmd == 81 && s.sn == 0) resentAt = now;
            wa.out.clear();
        }
        // Fast resend: the first flush after the acknowledgements. Without it: the segment's time-out.
        EXPECT_EQ(resentAt, resend > 0 ? 30 : 200);
    }
}

TEST(Kcp, UnansweredSegmentBacksOffByTheRetransmissionTimeOut) {
    // Each time-out adds rx_rto (200 ms) to the segment's own time-out; resends happen at 100 ms flushes.
    Wire wire;
    Kcp k(0, &wire, nullptr);
    ASSERT_EQ(Send(k, {70}), 0);
    std::vector<int64_t> sentAt;
    for (int64_t now = 0; now <= 3200; now += 10) {
        k.Update(now);
        for (const Seg& s : wire.Segments())
            if (s.cmd == 81) sentAt.push_back(now);
        wire.out.clear();
    }
    EXPECT_EQ(sentAt, (std::vector<int64_t>{100, 400, 800, 1400, 2200, 3200}));
}

TEST(Kcp, FastAcksCountFromTheNewestAcknowledgementOfADatagram) {
    Wire wire;
    Kcp a(3, &wire, nullptr);
    a.NoDelay(1, 10, 1, 1);
    for (int i = 0; i < 8; ++i) ASSERT_EQ(Send(a, Message(i, 1376)), 0);
    a.Update(0);
    ASSERT_EQ(wire.out.size(), 8u);
    wire.out.clear();
    // 7 before 5 in one datagram: segments below 7 still waiting (0 to 4 and 6) count one fast ack.
    ASSERT_EQ(Feed(a, Encode({Seg{3, 82, 0, 128, 0, 7, 0, -1, {}}, Seg{3, 82, 0, 128, 0, 5, 0, -1, {}}})), 0);
    a.Update(10);
    std::vector<uint32_t> resent;
    for (const Seg& s : wire.Segments()) resent.push_back(s.sn);
    EXPECT_EQ(resent, (std::vector<uint32_t>{0, 1, 2, 3, 4, 6}));
}

TEST(Kcp, ZeroWindowIsProbedAndReopened) {
    Link link;
    link.a.NoDelay(-1, -1, -1, 1);
    link.b.WndSize(0, 4);  // the receiver holds four messages until the game reads them
    link.readB = false;
    std::vector<Bytes> sent;
    for (int i = 0; i < 10; ++i) {
        sent.push_back(Message(i, 100));
        ASSERT_EQ(Send(link.a, sent.back()), 0);
    }
    for (int t = 0; t < 1000; ++t) link.Tick();  // ten seconds with the window shut
    ASSERT_FALSE(HasFatalFailure());
    auto count = [](const std::vector<Seg>& segs, auto pred) { return std::count_if(segs.begin(), segs.end(), pred); };
    EXPECT_GE(count(link.segsA, [](const Seg& s) { return s.cmd == 83; }), 1);  // the sender asked for the window
    EXPECT_GE(count(link.segsB, [](const Seg& s) { return s.cmd == 84 && s.wnd == 0; }), 1);  // and was told
    EXPECT_EQ(link.b.WaitSnd(), 0);
    EXPECT_EQ(link.a.WaitSnd(), 2);  // two segments beyond the receiver's window are still in flight

    // The game reads what it holds; the receiver tells the sender its window is open again.
    link.gotB = Drain(link.b);
    EXPECT_EQ(link.gotB.size(), 8u);
    link.segsB.clear();
    link.readB = true;
    link.RunUntil(sent.size(), 0);
    EXPECT_EQ(link.gotB, sent);
    EXPECT_GE(count(link.segsB, [](const Seg& s) { return s.cmd == 84 && s.wnd == 4; }), 1);
}

TEST(Kcp, RoundTripEstimateAndStatistics) {
    Wire wire;
    Kcp k(5, &wire, nullptr);
    k.NoDelay(-1, -1, -1, 1);
    ASSERT_EQ(Send(k, {'x'}), 0);
    k.Update(1000);
    ASSERT_EQ(wire.out.size(), 1u);
    k.Update(1080);
    ASSERT_EQ(Feed(k, Encode({Seg{5, 82, 0, 32, 1000, 0, 1, -1, {}}})), 0);
    EXPECT_EQ(KcpTestPeer::Srtt(k), 80);
    EXPECT_EQ(KcpTestPeer::Rttval(k), 40);
    EXPECT_EQ(KcpTestPeer::Rto(k), 240);  // max(100, 80 + max(100, 160))
    EXPECT_EQ(k.WaitSnd(), 0);
    EXPECT_EQ(k.GetStatValue(KcpStatistics::StatTypeRtt, KcpStatistics::MathTypeMax), 80);
    EXPECT_EQ(k.GetStatValue(KcpStatistics::StatTypeRto, KcpStatistics::MathTypeMax), 240);
    EXPECT_EQ(k.GetStatValue(KcpStatistics::StatTypeUp, KcpStatistics::MathTypeTotal), 1);
    EXPECT_EQ(k.GetStat(), "1_1_1_80.00_80_0.00_0.00_240.00_240_0.00_0.00");
}

TEST(Kcp, UpdateAndCheckSchedule) {
    Wire wire;
    Kcp k(5, &wire, nullptr);
    EXPECT_EQ(k.Check(12345), 12345u);  // before the first Update
    k.Update(1000);
    EXPECT_EQ(k.Check(1000), 1100u);
    EXPECT_EQ(k.Check(1150), 1150u);

    // A jump of ten seconds or more flushes at once and restarts the schedule from there.
    k.NoDelay(-1, -1, -1, 1);
    ASSERT_EQ(Send(k, {'x'}), 0);
    k.Update(30000);
    EXPECT_EQ(wire.out.size(), 1u);
    EXPECT_EQ(k.Check(30000), 30100u);

    // With a long interval the segment's resend time (30000 + 200 + 200 / 8) comes first.
    k.Interval(5000);
    k.Update(30100);
    EXPECT_EQ(k.Check(30100), 30225u);
    EXPECT_EQ(k.Check(30300), 30300u);

    // Across the 32-bit wrap of the clock.
    Wire w2;
    Kcp w(5, &w2, nullptr);
    w.Update(0xFFFFFFF0LL);
    EXPECT_EQ(w.Check(0x100000000LL + 20), 0x54u);  // 0xFFFFFFF0 + 100, wrapped
    EXPECT_EQ(w.Check(0xFFFFFFF5LL), 0x54u);         // before the wrap, the flush after it

}

TEST(Kcp, MtuNoDatagramCanHaveIsRefused) {
    Wire wire;
    Kcp k(5, &wire, nullptr);
    k.NoDelay(-1, -1, -1, 1);
    for (auto [mtu, result] : {std::pair{49, -1}, std::pair{50, 0}, std::pair{Kcp::IKCP_MTU_MAX, 0},
                               std::pair{Kcp::IKCP_MTU_MAX + 1, -1}, std::pair{INT32_MAX, -1}}) {
        SCOPED_TRACE(mtu);
        EXPECT_EQ(k.SetMtu(mtu), result);
    }
    // The refusals changed nothing: the largest mtu accepted is in force, one segment in one datagram.
    ASSERT_EQ(Send(k, Bytes(3000, 'y')), 0);
    k.Update(1000);
    ASSERT_EQ(wire.out.size(), 1u);
    EXPECT_EQ(wire.out[0].size(), 3000u + Kcp::IKCP_OVERHEAD);
}

TEST(Kcp, StatisticsAndMinimumTimeOutMayBeUsedFromAnotherThreadDuringTicks) {
    Link link;
    FastMode(link.a);
    FastMode(link.b);
    link.loss = 0.1;
    std::vector<Bytes> sent;
    for (int i = 0; i < 50; ++i) {
        sent.push_back(Message(i, 200));
        ASSERT_EQ(Send(link.a, sent.back()), 0);
    }
    {
        std::jthread reader([&](std::stop_token stop) {
            while (!stop.stop_requested()) {
                (void)link.a.GetStat();
                (void)link.a.GetStatValue(KcpStatistics::StatTypeRtt, KcpStatistics::MathTypeAverage);
                link.a.SetMinRto(30);
            }
        });
        link.RunUntil(sent.size(), 0);
    }
    EXPECT_EQ(link.gotB, sent);
}
