#pragma once
// The KCP automatic-repeat-request core of the battle connections, in the variant our servers speak:
// big-endian segment headers; the ending commands 73/74/75 recognised before the conversation check;
// at most 255 fragments per message; windows of 32 segments by default; a time-out retransmission adds
// rx_rto (half of it in no-delay mode) to the segment's time-out.
//
// One Kcp serves one conversation and never touches a socket: finished datagrams go to the injected
// IKcpOutput, received datagrams come in through Input, and the owner drives time through Update and
// Check. All sequence numbers and times are uint32_t compared by their signed difference, so they wrap.
// Not safe for concurrent use, except SetMinRto and the statistics reads.

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "net/byte_buf.h"
#include "net/kcp_statistics.h"

namespace Framework {

class Kcp;

// Receives every finished datagram: the readable bytes of msg are one datagram. The core never touches
// msg again, so the receiver may keep it.
class IKcpOutput {
public:
    virtual ~IKcpOutput() = default;
    virtual void Output(ByteBuf msg, Kcp& kcp, void* user) = 0;
};

class Kcp {
public:
    static constexpr int32_t IKCP_RTO_NDL = 30;
    static constexpr int32_t IKCP_RTO_MIN = 100;
    static constexpr int32_t IKCP_RTO_DEF = 200;
    static constexpr int32_t IKCP_RTO_MAX = 60000;
    static constexpr uint8_t IKCP_CMD_OPEN_CONNECTION_ERROR = 73;
    static constexpr uint8_t IKCP_CMD_CONNECTION_BROKEN = 74;
    static constexpr uint8_t IKCP_CMD_CLOSE_CONNECTION = 75;
    static constexpr uint8_t IKCP_CMD_PUSH = 81;
    static constexpr uint8_t IKCP_CMD_ACK = 82;
    static constexpr uint8_t IKCP_CMD_WASK = 83;
    static constexpr uint8_t IKCP_CMD_WINS = 84;
    static constexpr int32_t IKCP_ASK_SEND = 1;
    static constexpr int32_t IKCP_ASK_TELL = 2;
    static constexpr int32_t IKCP_WND_SND = 32;
    static constexpr int32_t IKCP_WND_RCV = 32;
    static constexpr int32_t IKCP_MTU_DEF = 1400;
    // The largest datagram UDP carries over IPv4; a larger mtu could never be sent.
    static constexpr int32_t IKCP_MTU_MAX = 65507;
    static constexpr int32_t IKCP_ACK_FAST = 3;
    static constexpr int32_t IKCP_INTERVAL = 100;
    static constexpr int32_t IKCP_OVERHEAD = 24;
    static constexpr int32_t IKCP_DEADLINK = 10;
    static constexpr int32_t IKCP_THRESH_INIT = 2;
    static constexpr int32_t IKCP_THRESH_MIN = 2;
    static constexpr int32_t IKCP_PROBE_INIT = 7000;
    static constexpr int32_t IKCP_PROBE_LIMIT = 120000;
    static constexpr int32_t MAX_FRAGMENTS = 255;

    // One segment in a queue; only the payload travels after the 24-byte header.
    struct Segment {
        uint32_t conv = 0;
        uint8_t cmd = 0;
        int32_t frg = 0;
        int32_t wnd = 0;
        uint32_t ts = 0;
        uint32_t sn = 0;
        uint32_t una = 0;
        uint32_t resendts = 0;
        int32_t rto = 0;
        int32_t fastack = 0;
        int32_t xmit = 0;
        ByteBuf data;  // a shell without payload for acknowledgements and probes

        explicit Segment(int32_t size);
        // Appends the header (len = the payload's readable bytes) to buf; returns 24.
        int32_t Encode(ByteBuf& buf) const;
    };

    // output must outlive the core; user is handed back to it untouched.
    Kcp(uint32_t conv, IKcpOutput* output, void* user);
    Kcp(const Kcp&) = delete;
    Kcp& operator=(const Kcp&) = delete;

    // Queues one message made of the readable bytes of buffer: 0, -1 empty, -2 more than 255 fragments.
    int32_t Send(ByteBuf& buffer);
    // Size of the next complete message, or -1.
    int32_t PeekSize() const;
    // Appends the next complete message to buffer: its size, -1 nothing queued, -2 not complete yet.
    int32_t Receive(ByteBuf& buffer);
    // Processes one datagram: 0; -1 short or another conversation; -2 bad length; -3 unknown command;
    // -4/-5/-6 the server's ending commands 73/74/75.
    int32_t Input(ByteBuf& data);
    // Records the time (low 32 bits used) and flushes when one is due.
    void Update(int64_t time);
    // When Update should next be called.
    uint32_t Check(int64_t time) const;

    // 0, or -1 (nothing changed) below 50 or above IKCP_MTU_MAX.
    int32_t SetMtu(int32_t mtu);
    int32_t Interval(int32_t interval);
    int32_t NoDelay(int32_t nodelay, int32_t interval, int32_t resend, int32_t nc);
    int32_t WndSize(int32_t sndwnd, int32_t rcvwnd);
    int32_t WaitSnd() const;
    // Payload bytes of the messages queued and not yet handed to the send window.
    int64_t QueuedBytes() const;
    // The window the peer last advertised (segments).
    int32_t RemoteWindow() const { return rmt_wnd; }
    // May be called from another thread while the owner's thread runs the core.
    void SetMinRto(int32_t min) { rx_minrto.store(min, std::memory_order_relaxed); }
    void SetConv(uint32_t value) { conv = value; }
    bool IsStream() const { return stream; }
    void SetStream(bool value) { stream = value; }
    void* GetUser() const { return user; }
    void SetNextUpdate(uint32_t value) { nextUpdate = value; }
    uint32_t GetNextUpdate() const { return nextUpdate; }
    std::string GetStat() const { return stat.GetSerial(); }
    double GetStatValue(int32_t statType, int32_t mathType) const { return stat.GetValue(statType, mathType); }

private:
    // Lets the tests start a conversation near the sequence-number wrap and look at the windows.
    friend struct KcpTestPeer;

    static int32_t itimediff(uint32_t later, uint32_t earlier) { return static_cast<int32_t>(later - earlier); }

    void UpdateAck(int32_t rtt);
    void ShrinkBuf();
    void ParseAck(uint32_t sn);
    void ParseUna(uint32_t una);
    void ParseFastack(uint32_t sn);
    void ParseData(Segment seg);
    void MoveReady();
    void DropEmptyFront();
    int32_t WndUnused() const;
    void Flush();
    void OutputBuf(bool isStat);
    void FlushIfFull(int32_t extra, bool isStat);
    void NewBuffer();

    uint32_t conv;
    int32_t mtu = IKCP_MTU_DEF;
    int32_t mss = IKCP_MTU_DEF - IKCP_OVERHEAD;
    int32_t state = 0;
    uint32_t snd_una = 0;
    uint32_t snd_nxt = 0;
    uint32_t rcv_nxt = 0;
    int32_t ssthresh = IKCP_THRESH_INIT;
    int32_t rx_rttval = 0;
    int32_t rx_srtt = 0;
    int32_t rx_rto = IKCP_RTO_DEF;
    std::atomic<int32_t> rx_minrto{IKCP_RTO_MIN};
    int32_t snd_wnd = IKCP_WND_SND;
    int32_t rcv_wnd = IKCP_WND_RCV;
    int32_t rmt_wnd = IKCP_WND_RCV;
    int32_t cwnd = 0;
    int32_t probe = 0;
    uint32_t current = 0;
    int32_t interval = IKCP_INTERVAL;
    uint32_t ts_flush = IKCP_INTERVAL;
    int32_t nodelay = 0;
    int32_t updated = 0;
    uint32_t ts_probe = 0;
    int32_t probe_wait = 0;
    int32_t dead_link = IKCP_DEADLINK;
    int32_t incr = 0;
    std::deque<Segment> snd_queue;
    std::deque<Segment> rcv_queue;
    std::deque<Segment> snd_buf;
    std::deque<Segment> rcv_buf;
    std::vector<uint32_t> acklist;  // pairs (sn, ts)
    ByteBuf buffer;
    int32_t fastresend = 0;
    int32_t nocwnd = 0;
    bool stream = false;
    IKcpOutput* output;
    void* user;
    uint32_t nextUpdate = 0;
    KcpStatistics stat;
};

} // namespace Framework
