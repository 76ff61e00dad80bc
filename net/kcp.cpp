/*
 * Turns messages into numbered segments, repeats them until they are acknowledged, and rebuilds
 * the peer's messages in order. Outgoing data goes from Send into snd_queue, then at a flush into
 * snd_buf, where it stays until Input sees its acknowledgement. Incoming data goes from Input into
 * the sorted rcv_buf, then without gaps into rcv_queue, from which Receive takes whole messages.
 * Input only records which acknowledgements and window reports are owed; the next flush writes
 * them, so nothing is sent until Update is called.
 */
#include "net/kcp.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "net/kcp_logger.h"

namespace Framework {

namespace {

constexpr int32_t kLargestInt32 = std::numeric_limits<int32_t>::max();

std::string Text(int64_t value) { return std::to_string(value); }

bool VerboseOn() { return KcpLogger::IsLogEnabled(KcpLogger::Verbose); }

void LogReadable(std::string_view tag, const ByteBuf& buf) {
    if (!VerboseOn()) return;
    KcpLogger::Log(tag, buf.GetRaw().subspan(static_cast<size_t>(buf.ReaderIndex()), static_cast<size_t>(buf.ReadableBytes())),
                   KcpLogger::Verbose);
}

} // namespace

// Size 0 leaves data as a default buffer, which is enough for segments that carry a header alone.
Kcp::Segment::Segment(int32_t size) {
    if (size > 0) data = ByteBuf(size);
}

// The fields take 4+1+1+2+4+4+4+4 = 24 bytes in the order Input reads them, which puts sn at
// offset 12 and len at offset 20.
int32_t Kcp::Segment::Encode(ByteBuf& buf) const {
    buf.WriteInt(static_cast<int32_t>(conv));
    buf.WriteByte(cmd);
    buf.WriteByte(frg);
    buf.WriteShort(wnd);
    buf.WriteInt(static_cast<int32_t>(ts));
    buf.WriteInt(static_cast<int32_t>(sn));
    buf.WriteInt(static_cast<int32_t>(una));
    buf.WriteInt(data.ReadableBytes());
    return IKCP_OVERHEAD;
}

Kcp::Kcp(uint32_t conv_, IKcpOutput* output_, void* user_)
    : conv(conv_), buffer((IKCP_MTU_DEF + IKCP_OVERHEAD) * 3), output(output_), user(user_) {
    if (output == nullptr) throw std::invalid_argument("Kcp: output is required");
}

int32_t Kcp::Send(ByteBuf& buf) {
    LogReadable("IKCP_LOG_SEND", buf);
    if (buf.ReadableBytes() == 0) return -1;

    if (stream && !snd_queue.empty()) {
        Segment& last = snd_queue.back();
        const int32_t len = last.data.ReadableBytes();
        // In stream mode message borders do not matter, so the last queued segment is filled up
        // first. With an mss of 1376 and 1000 bytes already in it, up to 376 bytes of the new data
        // go there.
        if (len < mss) {
            const int32_t extend = std::min(mss - len, buf.ReadableBytes());
            last.data.WriteBytes(buf, extend);
            if (buf.ReadableBytes() == 0) return 0;
        }
    }

    const int64_t readable = buf.ReadableBytes();
    // Rounds up: 3000 bytes at an mss of 1376 give (3000 + 1375) / 1376 = 3 segments.
    const int64_t count = readable <= mss ? 1 : (readable + mss - 1) / mss;
    if (count > MAX_FRAGMENTS) return -2;

    for (int64_t i = 0; i < count; ++i) {
        const int32_t size = std::min(buf.ReadableBytes(), mss);
        Segment seg(size);
        seg.data.WriteBytes(buf, size);
        // Counts down to 0, which marks the last fragment: three segments carry 2, 1, 0. The
        // receiver learns from the first one how many must follow. Stream segments all carry 0 and
        // so stand alone.
        seg.frg = stream ? 0 : static_cast<int32_t>(count - i - 1);
        snd_queue.push_back(std::move(seg));
    }
    return 0;
}

int32_t Kcp::PeekSize() const {
    if (rcv_queue.empty()) return -1;
    const Segment& first = rcv_queue.front();
    if (first.frg == 0) return first.data.ReadableBytes();
    // A first fragment numbered 2 needs three segments in the queue before the message is whole.
    // Counting is enough because rcv_queue holds consecutive segments in order.
    if (static_cast<int64_t>(rcv_queue.size()) < static_cast<int64_t>(first.frg) + 1) return -1;
    int64_t length = 0;
    for (const Segment& seg : rcv_queue) {
        length += seg.data.ReadableBytes();
        if (seg.frg == 0) break;
    }
    return static_cast<int32_t>(std::min<int64_t>(length, kLargestInt32));
}

int32_t Kcp::Receive(ByteBuf& buf) {
    if (rcv_queue.empty()) return -1;
    const int32_t peek = PeekSize();
    if (peek < 0) return -2;

    // Taken before the queue is drained. A full queue means the peer was told of a window of 0 and
    // may have stopped sending, so once there is room again a window report is requested below.
    const bool recover = static_cast<int64_t>(rcv_queue.size()) >= rcv_wnd;

    int64_t moved = 0;
    while (!rcv_queue.empty()) {
        Segment& seg = rcv_queue.front();
        moved += seg.data.ReadableBytes();
        const bool last = seg.frg == 0;
        buf.WriteBytes(seg.data);
        if (VerboseOn()) KcpLogger::Log("IKCP_LOG_RECV", "recv sn=" + Text(seg.sn), KcpLogger::Verbose);
        rcv_queue.pop_front();
        if (last) break;
    }
    if (moved != peek) throw std::logic_error("数据异常.");

    // Empty messages go first, since the places they free in rcv_queue can then be filled from
    // rcv_buf.
    DropEmptyFront();
    MoveReady();

    if (recover && static_cast<int64_t>(rcv_queue.size()) < rcv_wnd) probe |= IKCP_ASK_TELL;
    return peek;
}

void Kcp::MoveReady() {
    // Only the segment numbered rcv_nxt may move, so a gap holds back everything after it.
    // Stopping at rcv_wnd leaves the rest in rcv_buf until Receive makes room.
    while (!rcv_buf.empty() && rcv_buf.front().sn == rcv_nxt && static_cast<int64_t>(rcv_queue.size()) < rcv_wnd) {
        rcv_queue.push_back(std::move(rcv_buf.front()));
        rcv_buf.pop_front();
        ++rcv_nxt;
        DropEmptyFront();
    }
}

// A complete message of no bytes at the head of the receive queue is dropped: delivering it would make
// PeekSize report 0, and an owner that reads while PeekSize is above 0 would stall behind it forever.
void Kcp::DropEmptyFront() {
    while (!rcv_queue.empty()) {
        size_t end = 0;
        int64_t length = 0;
        bool complete = false;
        for (; end < rcv_queue.size(); ++end) {
            length += rcv_queue[end].data.ReadableBytes();
            if (rcv_queue[end].frg == 0) {
                complete = true;
                break;
            }
        }
        if (!complete || length != 0) return;
        rcv_queue.erase(rcv_queue.begin(), rcv_queue.begin() + static_cast<std::ptrdiff_t>(end + 1));
    }
}

// Keeps a smoothed round trip and its deviation, and derives the resend time-out from them. With
// an interval of 100, a first sample of 80 gives srtt 80, rttval 40 and rto 80 + max(100, 160) =
// 240. A second sample of 120 gives rttval (120 + 40) / 4 = 40, srtt (560 + 120) / 8 = 85 and rto
// 245.
void Kcp::UpdateAck(int32_t rtt) {
    if (rx_srtt == 0) {
        rx_srtt = rtt;
        rx_rttval = rtt / 2;
    } else {
        int64_t delta = static_cast<int64_t>(rtt) - rx_srtt;
        if (delta < 0) delta = -delta;
        rx_rttval = static_cast<int32_t>((3 * static_cast<int64_t>(rx_rttval) + delta) / 4);
        rx_srtt = static_cast<int32_t>((7 * static_cast<int64_t>(rx_srtt) + rtt) / 8);
        // An rx_srtt of 0 means that no sample has been taken, so the average must not sink to it.
        if (rx_srtt < 1) rx_srtt = 1;
    }
    const int64_t rto = static_cast<int64_t>(rx_srtt) + std::max<int64_t>(interval, 4 * static_cast<int64_t>(rx_rttval));
    const int64_t lower = rx_minrto.load(std::memory_order_relaxed);
    rx_rto = static_cast<int32_t>(std::min<int64_t>(std::max(lower, rto), IKCP_RTO_MAX));
}

// snd_una is the oldest unacknowledged number, or snd_nxt when nothing is in flight. It must be
// recomputed after any removal from snd_buf, because the send window is measured from it.
void Kcp::ShrinkBuf() { snd_una = snd_buf.empty() ? snd_nxt : snd_buf.front().sn; }

void Kcp::ParseAck(uint32_t sn) {
    // Only numbers from snd_una up to, but not including, snd_nxt can be in flight; a repeated or
    // made-up acknowledgement ends here.
    if (itimediff(sn, snd_una) < 0 || itimediff(sn, snd_nxt) >= 0) return;
    for (auto it = snd_buf.begin(); it != snd_buf.end(); ++it) {
        if (it->sn == sn) {
            snd_buf.erase(it);
            break;
        }
        // snd_buf is in ascending order, so once a larger number is met, sn is no longer there.
        if (itimediff(sn, it->sn) < 0) break;
    }
}

// una is cumulative: the peer has everything below it, so one surviving acknowledgement makes up
// for lost ones.
void Kcp::ParseUna(uint32_t una) {
    while (!snd_buf.empty() && itimediff(una, snd_buf.front().sn) > 0) snd_buf.pop_front();
}

// Runs once per datagram with the largest number acknowledged in it. Segments before that number
// were overtaken: if 5 is acknowledged while 3 is still in flight, 3 gains one count, and enough
// counts make Flush resend it before its time-out.
void Kcp::ParseFastack(uint32_t sn) {
    if (itimediff(sn, snd_una) < 0 || itimediff(sn, snd_nxt) >= 0) return;
    for (Segment& seg : snd_buf) {
        if (itimediff(sn, seg.sn) < 0) break;
        if (sn != seg.sn) ++seg.fastack;
    }
}

void Kcp::ParseData(Segment seg) {
    const uint32_t sn = seg.sn;
    // With rcv_nxt 10 and rcv_wnd 32, the numbers 10 to 41 are accepted.
    if (itimediff(sn, rcv_nxt + static_cast<uint32_t>(rcv_wnd)) >= 0 || itimediff(sn, rcv_nxt) < 0) return;

    auto pos = rcv_buf.end();
    bool repeat = false;
    // Searching from the back finds the place at once when segments arrive in order. The insertion
    // keeps rcv_buf sorted and free of duplicates, which MoveReady relies on when it looks at the
    // front alone.
    while (pos != rcv_buf.begin()) {
        auto prev = std::prev(pos);
        if (prev->sn == sn) {
            repeat = true;
            break;
        }
        if (itimediff(sn, prev->sn) > 0) break;
        pos = prev;
    }
    if (!repeat) rcv_buf.insert(pos, std::move(seg));
    MoveReady();
}

int32_t Kcp::Input(ByteBuf& data) {
    // Remembered so that the congestion window grows below only if this datagram moved snd_una
    // forward.
    const uint32_t old_una = snd_una;
    if (VerboseOn()) {
        KcpLogger::Log("IKCP_LOG_INPUT",
                       "[RI] " + Text(data.Capacity()) + " bytes " + Text(data.ReadableBytes()) + " ReadableBytes",
                       KcpLogger::Verbose);
        LogReadable("IKCP_LOG_INPUT_DATA", data);
    }
    if (data.ReadableBytes() < IKCP_OVERHEAD) return -1;

    bool flag = false;
    uint32_t maxack = 0;
    while (data.ReadableBytes() >= IKCP_OVERHEAD) {
        const auto conv_ = static_cast<uint32_t>(data.ReadInt());
        const uint8_t cmd = data.ReadByte();
        // The ending commands count whatever conversation they name.
        if (cmd == IKCP_CMD_OPEN_CONNECTION_ERROR) return -4;
        if (cmd == IKCP_CMD_CONNECTION_BROKEN) return -5;
        if (cmd == IKCP_CMD_CLOSE_CONNECTION) return -6;
        if (conv_ != conv) {
            if (VerboseOn())
                KcpLogger::Log("IKCP_LOG_INPUT_RESULT",
                               "this.conv " + Text(static_cast<int32_t>(conv)) + ", conv_ " + Text(static_cast<int32_t>(conv_)),
                               KcpLogger::Verbose);
            return -1;
        }
        const uint8_t frg = data.ReadByte();
        const uint16_t wnd = static_cast<uint16_t>(data.ReadShort());
        const auto ts = static_cast<uint32_t>(data.ReadInt());
        const auto sn = static_cast<uint32_t>(data.ReadInt());
        const auto una = static_cast<uint32_t>(data.ReadInt());
        const int32_t len = data.ReadInt();
        // The length must be checked before the payload is read or skipped. Segments that came
        // earlier in the same datagram have already been applied when this returns.
        if (len < 0 || len > data.ReadableBytes()) return -2;
        if (cmd != IKCP_CMD_PUSH && cmd != IKCP_CMD_ACK && cmd != IKCP_CMD_WASK && cmd != IKCP_CMD_WINS) return -3;

        rmt_wnd = wnd;
        ParseUna(una);
        ShrinkBuf();

        bool taken = false;
        if (cmd == IKCP_CMD_ACK) {
            // ts is the send time that the peer echoes back, and current is the time of the last
            // Update, so the sample is no finer than the calls to Update. A negative result is not
            // used.
            const int32_t rtt = itimediff(current, ts);
            if (rtt >= 0) UpdateAck(rtt);
            ParseAck(sn);
            ShrinkBuf();
            if (!flag) {
                flag = true;
                maxack = sn;
            } else if (itimediff(sn, maxack) > 0) {
                maxack = sn;
            }
            if (VerboseOn())
                KcpLogger::Log("IKCP_LOG_IN_DATA",
                               "input ack: sn=" + Text(static_cast<int32_t>(sn)) + " current=" + Text(static_cast<int32_t>(current)) +
                                   " ts=" + Text(static_cast<int32_t>(ts)) + " rtt=" + Text(rtt) + " rto=" + Text(rx_rto),
                               KcpLogger::Verbose);
            stat.Download(static_cast<int32_t>(sn), rtt, rx_rto);
        } else if (cmd == IKCP_CMD_PUSH) {
            if (VerboseOn())
                KcpLogger::Log("IKCP_LOG_IN_DATA",
                               "input psh: sn=" + Text(static_cast<int32_t>(sn)) + " ts=" + Text(static_cast<int32_t>(ts)),
                               KcpLogger::Verbose);
            if (itimediff(sn, rcv_nxt + static_cast<uint32_t>(rcv_wnd)) < 0) {
                // A segment below rcv_nxt is acknowledged again although its data is dropped: the
                // first acknowledgement may have been lost, and the peer would go on resending. A
                // segment beyond the window gets no acknowledgement, so the peer keeps it.
                acklist.push_back(sn);
                acklist.push_back(ts);
                if (itimediff(sn, rcv_nxt) >= 0) {
                    Segment seg(len);
                    seg.conv = conv_;
                    seg.cmd = cmd;
                    seg.frg = frg;
                    seg.wnd = wnd;
                    seg.ts = ts;
                    seg.sn = sn;
                    seg.una = una;
                    if (len > 0) seg.data.WriteBytes(data, len);
                    taken = true;
                    ParseData(std::move(seg));
                }
            }
        } else if (cmd == IKCP_CMD_WASK) {
            probe |= IKCP_ASK_TELL;
            if (VerboseOn()) KcpLogger::Log("IKCP_LOG_IN_PROBE", "input probe", KcpLogger::Verbose);
        } else {
            if (VerboseOn()) KcpLogger::Log("IKCP_LOG_IN_WINS", "input wins: " + Text(wnd), KcpLogger::Verbose);
        }
        // A payload that was not read must still be stepped over, or the next header would be read
        // from the middle of it.
        if (!taken) data.SkipBytes(len);
    }

    if (flag) ParseFastack(maxack);

    if (itimediff(snd_una, old_una) > 0 && cwnd < rmt_wnd) {
        // Below ssthresh the window gains a whole segment per datagram that makes progress. Above
        // it, incr gathers bytes first: with mss 1376, cwnd 2 and incr 2752, one step adds 688 +
        // 86 and gives 3526, short of the 4128 needed for three segments; the next adds 536 + 86,
        // gives 4148, and cwnd becomes 3.
        if (cwnd < ssthresh) {
            ++cwnd;
            incr += mss;
        } else {
            if (incr < mss) incr = mss;
            incr += static_cast<int32_t>((static_cast<int64_t>(mss) * mss) / incr + mss / 16);
            if (static_cast<int64_t>(cwnd + 1) * mss <= incr) ++cwnd;
        }
        if (cwnd > rmt_wnd) {
            cwnd = rmt_wnd;
            incr = rmt_wnd * mss;
        }
    }
    return 0;
}

// Free places in rcv_queue, never negative; Flush advertises this number in the segments it
// writes.
int32_t Kcp::WndUnused() const {
    const auto queued = static_cast<int64_t>(rcv_queue.size());
    return queued < rcv_wnd ? static_cast<int32_t>(rcv_wnd - queued) : 0;
}

void Kcp::NewBuffer() { buffer = ByteBuf(mtu * 3 + 72); }

void Kcp::OutputBuf(bool isStat) {
    // Offset 12 is the sn of the first segment in the datagram.
    if (isStat) stat.Upload(buffer.GetInt(12));
    ByteBuf datagram = std::move(buffer);
    NewBuffer();
    output->Output(std::move(datagram), *this, user);
}

void Kcp::FlushIfFull(int32_t extra, bool isStat) {
    // Called before a segment is encoded, so that its header and payload end up in the same
    // datagram.
    if (static_cast<int64_t>(buffer.ReadableBytes()) + extra > mtu) OutputBuf(isStat);
}

// Writes acknowledgements, then window probes and reports, then data, packing them into shared
// datagrams, and adjusts the congestion window last from what had to be resent. It does nothing
// before the first Update, since current has no meaning until then.
void Kcp::Flush() {
    if (updated == 0) return;
    const uint32_t now = current;

    Segment seg(0);
    seg.conv = conv;
    seg.cmd = IKCP_CMD_ACK;
    seg.wnd = WndUnused();
    seg.una = rcv_nxt;

    for (size_t i = 0; i + 1 < acklist.size(); i += 2) {
        FlushIfFull(IKCP_OVERHEAD, false);
        seg.sn = acklist[i];
        seg.ts = acklist[i + 1];
        seg.Encode(buffer);
    }
    acklist.clear();

    if (rmt_wnd == 0) {
        // A window of 0 stops all new data, and the report that reopens it may get lost, so the
        // peer is asked at growing intervals: 7000 ms, then 10500, 15750 and so on up to 120000.
        if (probe_wait == 0) {
            probe_wait = IKCP_PROBE_INIT;
            ts_probe = now + static_cast<uint32_t>(probe_wait);
        } else if (itimediff(now, ts_probe) >= 0) {
            if (probe_wait < IKCP_PROBE_INIT) probe_wait = IKCP_PROBE_INIT;
            probe_wait += probe_wait / 2;
            if (probe_wait > IKCP_PROBE_LIMIT) probe_wait = IKCP_PROBE_LIMIT;
            ts_probe = now + static_cast<uint32_t>(probe_wait);
            probe |= IKCP_ASK_SEND;
        }
    } else {
        ts_probe = 0;
        probe_wait = 0;
    }

    if (probe & IKCP_ASK_SEND) {
        seg.cmd = IKCP_CMD_WASK;
        FlushIfFull(IKCP_OVERHEAD, false);
        seg.Encode(buffer);
    }
    if (probe & IKCP_ASK_TELL) {
        seg.cmd = IKCP_CMD_WINS;
        FlushIfFull(IKCP_OVERHEAD, false);
        seg.Encode(buffer);
    }
    probe = 0;

    int32_t cw = std::min(snd_wnd, rmt_wnd);
    if (nocwnd == 0) cw = std::min(cwnd, cw);

    // The window starts at snd_una: with snd_una 100 and cw 4, numbers 100 to 103 may be in
    // flight. Numbers are given out here and not in Send, so queued segments have none yet.
    while (!snd_queue.empty() && itimediff(snd_nxt, snd_una + static_cast<uint32_t>(cw)) < 0) {
        Segment moved = std::move(snd_queue.front());
        snd_queue.pop_front();
        moved.conv = conv;
        moved.cmd = IKCP_CMD_PUSH;
        moved.wnd = seg.wnd;
        moved.ts = now;
        moved.sn = snd_nxt++;
        moved.una = rcv_nxt;
        moved.resendts = now;
        moved.rto = rx_rto;
        moved.fastack = 0;
        moved.xmit = 0;
        snd_buf.push_back(std::move(moved));
    }

    // A fastresend of 0 turns early resending off by setting a count that is not reached in
    // practice.
    const int32_t resent = fastresend > 0 ? fastresend : kLargestInt32;
    // Outside no-delay mode the first wait is an eighth longer: an rto of 200 waits 225 ms.
    const int32_t rtomin = nodelay == 0 ? (rx_rto >> 3) : 0;
    bool lost = false;
    int32_t change = 0;

    for (Segment& s : snd_buf) {
        bool needsend = false;
        if (s.xmit == 0) {
            needsend = true;
            s.xmit = 1;
            s.rto = rx_rto;
            s.resendts = now + static_cast<uint32_t>(s.rto + rtomin);
        } else if (itimediff(now, s.resendts) >= 0) {
            needsend = true;
            ++s.xmit;
            // With rx_rto steady at 200 the waits grow to 400 and 600 ms, or to 300 and 400 in
            // no-delay mode.
            s.rto += nodelay == 0 ? rx_rto : rx_rto / 2;
            s.resendts = now + static_cast<uint32_t>(s.rto);
            lost = true;
        } else if (s.fastack >= resent) {
            needsend = true;
            ++s.xmit;
            s.fastack = 0;
            s.resendts = now + static_cast<uint32_t>(s.rto);
            ++change;
        }
        if (!needsend) continue;

        s.ts = now;
        s.wnd = seg.wnd;
        s.una = rcv_nxt;
        FlushIfFull(s.data.ReadableBytes() + IKCP_OVERHEAD, true);
        s.Encode(buffer);
        // Append from a separate view: the stored payload stays whole for a later resend.
        ByteBuf view = s.data.Duplicate();
        buffer.WriteBytes(view);
        if (s.xmit >= dead_link) state = -1;
    }

    if (buffer.ReadableBytes() > 0) OutputBuf(true);

    // Overtaken segments suggest mild loss: 20 segments in flight with resent 2 give ssthresh 10
    // and cwnd 12.
    if (change > 0) {
        const int32_t inflight = itimediff(snd_nxt, snd_una);
        ssthresh = inflight / 2;
        if (ssthresh < IKCP_THRESH_MIN) ssthresh = IKCP_THRESH_MIN;
        cwnd = ssthresh + resent;
        incr = cwnd * mss;
    }
    // A time-out is the stronger sign and comes second, so its window of one segment replaces the
    // value set just above.
    if (lost) {
        ssthresh = cwnd / 2;
        if (ssthresh < IKCP_THRESH_MIN) ssthresh = IKCP_THRESH_MIN;
        cwnd = 1;
        incr = mss;
    } else if (cwnd < 1) {
        cwnd = 1;
        incr = mss;
    }
}

void Kcp::Update(int64_t time) {
    current = static_cast<uint32_t>(time);
    if (updated == 0) {
        updated = 1;
        ts_flush = current;
    }
    int32_t slap = itimediff(current, ts_flush);
    // A clock jump of ten seconds or more in either direction restarts the schedule at the present
    // time, so the core neither waits for a distant moment nor works off missed flushes.
    if (slap >= 10000 || slap < -10000) {
        ts_flush = current;
        slap = 0;
    }
    if (slap >= 0) {
        // Keeps a steady rhythm unless a whole interval was missed. With interval 100 and ts_flush
        // 1000, a call at 1030 sets 1100, while a call at 1250 finds 1100 already past and sets
        // 1350.
        ts_flush += static_cast<uint32_t>(interval);
        if (itimediff(current, ts_flush) >= 0) ts_flush = current + static_cast<uint32_t>(interval);
        Flush();
    }
}

uint32_t Kcp::Check(int64_t time) const {
    const auto c = static_cast<uint32_t>(time);
    if (updated == 0) return c;
    uint32_t tf = ts_flush;
    if (itimediff(c, tf) >= 10000 || itimediff(c, tf) < -10000) tf = c;
    if (itimediff(c, tf) >= 0) return c;

    const int32_t tm_flush = itimediff(tf, c);
    int32_t tm_packet = kLargestInt32;
    for (const Segment& s : snd_buf) {
        const int32_t diff = itimediff(s.resendts, c);
        if (diff <= 0) return c;
        tm_packet = std::min(tm_packet, diff);
    }
    int32_t minimal = std::min(tm_packet, tm_flush);
    // The answer is the earlier of the next flush and the nearest resend, at most one interval
    // away: a flush due in 8 ms and a resend due in 5 give c + 5.
    if (minimal >= interval) minimal = interval;
    return c + static_cast<uint32_t>(minimal);
}

int32_t Kcp::SetMtu(int32_t mtu_) {
    // The lower limit of 50 leaves 26 payload bytes after the header. Replacing the buffer loses
    // nothing, because Flush hands out all it wrote before it returns.
    if (mtu_ < 50 || mtu_ > IKCP_MTU_MAX) return -1;
    mtu = mtu_;
    mss = mtu - IKCP_OVERHEAD;
    NewBuffer();
    return 0;
}

int32_t Kcp::Interval(int32_t interval_) {
    interval = std::clamp(interval_, 10, 5000);
    return 0;
}

int32_t Kcp::NoDelay(int32_t nodelay_, int32_t interval_, int32_t resend, int32_t nc) {
    if (nodelay_ >= 0) {
        nodelay = nodelay_;
        rx_minrto.store(nodelay != 0 ? IKCP_RTO_NDL : IKCP_RTO_MIN, std::memory_order_relaxed);
    }
    if (interval_ >= 0) Interval(interval_);
    if (resend >= 0) fastresend = resend;
    if (nc >= 0) nocwnd = nc;
    return 0;
}

int32_t Kcp::WndSize(int32_t sndwnd, int32_t rcvwnd) {
    // Zero or a negative number keeps the present window, so either side can be set alone.
    if (sndwnd > 0) snd_wnd = sndwnd;
    if (rcvwnd > 0) rcv_wnd = rcvwnd;
    return 0;
}

// Counts segments, not messages: those waiting for a number and those waiting for an
// acknowledgement.
int32_t Kcp::WaitSnd() const { return static_cast<int32_t>(snd_buf.size() + snd_queue.size()); }

int64_t Kcp::QueuedBytes() const {
    int64_t bytes = 0;
    for (const Segment& seg : snd_queue) bytes += seg.data.ReadableBytes();
    return bytes;
}

} // namespace Framework
