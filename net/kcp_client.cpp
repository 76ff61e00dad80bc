/*
 * Runs KCP conversations over UDP, one background thread per conversation, and hands their
 * messages to whoever calls the client's Update. A connector first shakes hands on conversation 0
 * and learns the real conversation id; Update then starts a handler on that id. Both loop over the
 * same KcpUpdate, which alone drives the core once the thread runs; other threads append to locked
 * lists and wake it. A thread that ends just leaves a state or a cleared running flag behind, and
 * Update polls these to join the thread, set the status and call back.
 */
#include "net/kcp_client.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

#include "core/clogger.h"
#include "core/main_thread_runner.h"
#include "net/byte_msg_packet.h"
#include "net/kcp_logger.h"
#include "net/socket_factory.h"
#include "net/socket_mgr.h"
#include "net/thread_errors.h"

namespace Framework {

namespace {

// What a negative Input result says about the datagram that ended a conversation.
std::string InputResultText(int32_t result) {
    std::string text = "input result " + std::to_string(result);
    switch (result) {
        case -1: return text + " (a datagram shorter than a segment, or of another conversation)";
        case -2: return text + " (a segment longer than its datagram)";
        case -3: return text + " (an unknown command)";
        case -4: return text + " (the server refused the connection)";
        case -5: return text + " (the server reports the connection broken)";
        case -6: return text + " (the server closed the connection)";
        default: return text;
    }
}

ByteBuf OneByte(uint8_t value) {
    ByteBuf b(1);
    b.WriteByte(value);
    return b;
}

// The span points into b, so it must not be used after b is gone or changed.
std::span<const uint8_t> Readable(const ByteBuf& b) {
    return b.GetRaw().subspan(static_cast<size_t>(b.ReaderIndex()), static_cast<size_t>(b.ReadableBytes()));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// KcpOnUdp

KcpOnUdp::KcpOnUdp(std::shared_ptr<UdpHandle> client, uint32_t conv)
    : client(std::move(client)), conv(conv), kcp(conv, this, nullptr) {}

KcpOnUdp::~KcpOnUdp() = default;

// A steady clock does not jump when the system time is set, which would upset resends and
// time-outs.
int64_t KcpOnUdp::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool KcpOnUdp::Connect(const std::string& host, int port) {
    try {
        {
            // The settings are copied into the core here, before the owner starts its update
            // thread, so no lock is needed around the core itself.
            std::lock_guard<std::mutex> guard(settingsLock);
            kcp.NoDelay(nodelay, interval, resend, nc);
            kcp.WndSize(sndwnd, rcvwnd);
            if (kcp.SetMtu(mtu) < 0) CLogger::LogWarn("KcpOnUdp.Connect: mtu " + std::to_string(mtu) + " refused");
        }
        client->Connect(host, port);
        // The connect counts as hearing from the server, so a link that never hears anything ends by
        // its receive time-out too.
        lastTime = std::chrono::steady_clock::now();
        // The listener is in place before receiving starts, so that an early datagram finds its
        // receiver.
        client->SetListener(shared_from_this());
        client->Start();
        return true;
    } catch (...) {
        // A failure is told twice, to the listener as text and to the caller as false; no
        // exception leaves this method.
        std::string why = CurrentErrorText();
        if (IKcpListener* l = kcpListener.load()) l->OnException(*this, why);
        return false;
    }
}

void KcpOnUdp::RemoveListener() { client->RemoveListener(this); }

void KcpOnUdp::Send(ByteBuf message, std::string label) {
    const int64_t bytes = message.ReadableBytes();
    const int64_t waiting = listBytes.load() + coreBytes.load();
    // Counts the bytes still in the list as well as those the core has not yet given to its send
    // window. A message is refused only if others are already waiting, so a single large one still
    // passes when nothing waits.
    if (waiting > 0 && waiting + bytes > SEND_LIMIT) {
        overflowed.store(true);  // the next tick ends the conversation
        Notify();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(SEND_LOCK);
        sendList.push_back(Outgoing{std::move(message), std::move(label)});
        // Added under the same lock that KcpUpdate holds when it empties the list and zeroes the
        // counter; otherwise a message could be counted after its bytes had been cleared.
        listBytes.fetch_add(bytes);
    }
    Notify();
}

// Goes around the core: the datagram gets no sequence number and is not repeated if it is lost.
void KcpOnUdp::RawSend(const ByteBuf& buffer) { client->Send(Readable(buffer)); }

// Only queues the datagram. The core is not made for concurrent use, so feeding it is left to
// KcpUpdate on the update thread.
void KcpOnUdp::UdpReceived(std::vector<uint8_t> data) {
    if (KcpLogger::IsLogEnabled(KcpLogger::Verbose)) KcpLogger::Log("KcpOnUdp.UdpReceived", data, KcpLogger::Verbose);
    {
        std::lock_guard<std::mutex> guard(LOCK);
        received.emplace_back(std::move(data));
    }
    Notify();
}

void KcpOnUdp::Output(ByteBuf msg, Kcp&, void*) {
    if (KcpLogger::IsLogEnabled(KcpLogger::Verbose)) {
        KcpLogger::Log("IKCP_LOG_OUTPUT", "[RO] " + std::to_string(msg.Capacity()) + " bytes", KcpLogger::Verbose);
        KcpLogger::Log("IKCP_LOG_OUTPUT_DATA", Readable(msg), KcpLogger::Verbose);
    }
    // A refused send (the kernel reporting an earlier datagram's refusal) is not fatal: the core resends,
    // and a link that stays unreachable ends by its receive time-out or the handshake's limit.
    client->Send(Readable(msg));
}

// The flag is set first, then the lock is taken and released. A waiter has therefore either seen
// the flag in its check or is already asleep and gets the notification; without the lock, the
// signal could fall between the two.
void KcpOnUdp::Notify() {
    needUpdate.store(true);
    { std::lock_guard<std::mutex> guard(waitLock); }
    wake.notify_all();
}

// KcpUpdate clears needUpdate but not this flag, so later waits return at once too and a stopping
// thread is not held up.
void KcpOnUdp::Wake() {
    interrupted.store(true);
    { std::lock_guard<std::mutex> guard(waitLock); }
    wake.notify_all();
}

void KcpOnUdp::WaitForWork(std::chrono::steady_clock::time_point since) {
    std::unique_lock<std::mutex> lock(waitLock);
    // The time runs from the start of the last update, not its end, so the work done counts
    // towards the tick.
    wake.wait_until(lock, since + TICK, [this] { return needUpdate.load() || interrupted.load(); });
}

// One pass on the update thread: feed in datagrams, deliver complete messages, hand queued
// messages to the core, let it flush, then check the limits. A negative result means that the
// conversation is over; limits that are exceeded are reported through the listener and still
// return 0.
int32_t KcpOnUdp::KcpUpdate() {
    // Cleared before the lists are read. Work that arrives during the pass sets the flag again and
    // gets another pass; clearing it at the end would lose that signal.
    const bool pending = needUpdate.exchange(false);
    int32_t result = 0;
    {
        std::lock_guard<std::mutex> guard(LOCK);
        while (!received.empty()) {
            ByteBuf datagram = std::move(received.front());
            received.pop_front();
            // The id fills the first four bytes and the command is the fifth, hence the minimum of
            // 5. Ending commands on conversation 0 are let through, because the core obeys them
            // whatever id they name.
            if (conv != 0 && datagram.ReadableBytes() >= 5 && datagram.GetInt(datagram.ReaderIndex()) == 0) {
                uint8_t cmd = datagram.GetByte(datagram.ReaderIndex() + 4);
                if (cmd != Kcp::IKCP_CMD_OPEN_CONNECTION_ERROR && cmd != Kcp::IKCP_CMD_CONNECTION_BROKEN &&
                    cmd != Kcp::IKCP_CMD_CLOSE_CONNECTION) {
                    // A resend of the handshake that crossed its acknowledgement: harmless, not ours.
                    KcpLogger::Log("KcpOnUdp.KcpUpdate",
                                   "late handshake datagram of " + std::to_string(datagram.ReadableBytes()) +
                                       " bytes on conversation 0 dropped",
                                   KcpLogger::Info);
                    continue;
                }
            }
            if (conv == 0 && datagram.ReadableBytes() >= 4 && datagram.GetInt(datagram.ReaderIndex()) != 0) {
                // The server speaks conversation 0 until the handshake is done: anything else is a late
                // datagram of an earlier link (a fast reconnect), not an answer to this handshake.
                KcpLogger::Log("KcpOnUdp.KcpUpdate",
                               "datagram of " + std::to_string(datagram.ReadableBytes()) + " bytes on conversation " +
                                   std::to_string(static_cast<uint32_t>(datagram.GetInt(datagram.ReaderIndex()))) +
                                   " ignored during the handshake",
                               KcpLogger::Info);
                continue;
            }
            result = kcp.Input(datagram);
            if (KcpLogger::IsLogEnabled(KcpLogger::Verbose))
                KcpLogger::Log("IKCP_LOG_INPUT_RESULT", std::to_string(result), KcpLogger::Verbose);
            if (result < 0) {
                // The conversation is over; nothing after this datagram may hide that.
                received.clear();
                break;
            }
        }
    }
    // Leaves before delivery, so messages completed by earlier datagrams of this pass are not
    // handed out.
    if (result < 0) return result;

    // The listener is asked before a message is taken. A refused one stays in the core, whose
    // queue then fills up and shrinks the window told to the server, which slows the server down.
    for (int32_t size = kcp.PeekSize(); size >= 0; size = kcp.PeekSize()) {
        IKcpListener* l = kcpListener.load();
        if (l && !l->CanReceive()) {
            // Held back, not unheard: the server is not the reason nothing is taken.
            lastTime = std::chrono::steady_clock::now();
            break;
        }
        ByteBuf message(size);
        if (kcp.Receive(message) < 0) break;
        lastTime = std::chrono::steady_clock::now();
        if (l) l->OnReceived(*this, message);
    }

    std::deque<Outgoing> outgoing;
    {
        std::lock_guard<std::mutex> guard(SEND_LOCK);
        // Swapping keeps the lock short, so senders do not wait while the core splits messages.
        outgoing.swap(sendList);
        listBytes.store(0);
    }
    for (Outgoing& o : outgoing) {
        // Read beforehand because Send consumes the message. An empty message is also refused by
        // the core, but is passed over without a warning.
        const int32_t bytes = o.message.ReadableBytes();
        if (kcp.Send(o.message) < 0 && bytes > 0) {
            CLogger::LogWarn("KcpClient.SendMsg: message " + (o.label.empty() ? std::string("?") : o.label) + " of " +
                             std::to_string(bytes) + " bytes is more than the link carries; dropped");
        }
    }

    const int64_t now = NowMs();
    const uint32_t now32 = static_cast<uint32_t>(now);
    // Runs the core when something new came in, on the first pass, or when the time it asked for
    // is reached. The signed difference stays right when the 32-bit time wraps.
    if (pending || !updatedOnce || static_cast<int32_t>(now32 - kcp.GetNextUpdate()) >= 0) {
        kcp.Update(now);
        kcp.SetNextUpdate(kcp.Check(now));
        updatedOnce = true;
    }
    // Taken after the flush, so data that has entered the send window no longer counts towards the
    // send limit.
    coreBytes.store(kcp.QueuedBytes());
    if (ReportStuck()) return 0;

    const int64_t limit = timeout.load();
    // lastTime moves on connecting, on a delivered message and while the listener holds messages
    // back. Bare acknowledgements do not move it, so a server that sends nothing else runs into
    // the limit. A limit of 0 or less turns the check off.
    if (limit > 0 && lastTime &&
        std::chrono::steady_clock::now() - *lastTime > std::chrono::milliseconds(limit)) {
        if (IKcpListener* l = kcpListener.load()) l->OnTimeout(*this);
    }
    return 0;
}

// Reports at most once that the server takes no data, either because too many bytes wait or
// because its window stays shut. True tells KcpUpdate to skip the time-out check, so one pass does
// not report two endings.
bool KcpOnUdp::ReportStuck() {
    if (stuckReported) return false;
    std::string why;
    if (overflowed.load()) {
        why = "more than " + std::to_string(SEND_LIMIT) + " bytes wait to be sent: the server takes nothing";
    } else if (kcp.RemoteWindow() == 0 && kcp.WaitSnd() > 0) {
        const auto now = std::chrono::steady_clock::now();
        // The clock starts when the window is first seen shut with data waiting. A pass that finds
        // it open or nothing waiting resets it, so separate short closures do not add up.
        if (!shutSince) shutSince = now;
        const int64_t set = timeout.load();
        const auto limit = set > 0 ? std::chrono::milliseconds(set) : ZERO_WINDOW_LIMIT;
        if (now - *shutSince <= limit) return false;
        why = "the server's receive window has stayed shut for " +
              std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now - *shutSince).count()) +
              " ms with messages waiting";
    } else {
        shutSince.reset();
        return false;
    }
    stuckReported = true;
    if (IKcpListener* l = kcpListener.load()) l->OnException(*this, "conversation " + std::to_string(conv) + ": " + why);
    return true;
}

// Only stores the values; Connect passes them on. The calling thread therefore never touches the
// core.
void KcpOnUdp::NoDelay(int32_t nd, int32_t iv, int32_t rs, int32_t c) {
    std::lock_guard<std::mutex> guard(settingsLock);
    nodelay = nd;
    interval = iv;
    resend = rs;
    nc = c;
}

void KcpOnUdp::WndSize(int32_t snd, int32_t rcv) {
    std::lock_guard<std::mutex> guard(settingsLock);
    sndwnd = snd;
    rcvwnd = rcv;
}

void KcpOnUdp::SetMtu(int32_t value) {
    std::lock_guard<std::mutex> guard(settingsLock);
    mtu = value;
}

// ---------------------------------------------------------------------------------------------------------
// KcpConnector

KcpConnector::~KcpConnector() {
    // The thread has to be finished before the listener is cleared and this object goes away,
    // since its callbacks still use both.
    Stop();
    Join();
    if (client) client->SetListener(nullptr);
}

bool KcpConnector::Start(const std::string& h, int p) {
    host = h;
    port = p;
    // Conversation 0 is the handshake's own; the id for the real link comes with the server's
    // answer.
    client = std::make_shared<KcpOnUdp>(UdpManager::Instance().GetUdpClient(socketType), 0);
    client->SetListener(this);
    if (!client->Connect(host, port)) return false;  // OnException set ERROR
    client->Send(OneByte(KcpConnectCmd::IKCP_CMD_REQ));
    // Set before the thread starts, because OnReceived ignores answers in any other state. An
    // answer that comes in sooner waits in the datagram list until the thread runs.
    state.store(KcpConnectState::REQ);
    running.store(true);
    thread = std::jthread([this] { Run(); });
    return true;
}

// The first ending wins: a negative state is final and CONNECTED is left alone. If another thread
// changes the state in between, the exchange reloads s and the conditions are checked again.
void KcpConnector::End(int32_t value) {
    int32_t s = state.load();
    while (s >= 0 && s != KcpConnectState::CONNECTED) {
        if (state.compare_exchange_weak(s, value)) return;
    }
}

// Asks the thread to finish without waiting for it, so the thread can call this on itself. Waiting
// is left to Join.
void KcpConnector::Stop() {
    running.store(false);
    // There is no client if Start was never called; the destructor comes through here in that case
    // too.
    if (!client) return;
    try {
        client->RemoveListener();
    } catch (...) {
        Quietly([] { std::fprintf(stderr, "KcpConnector.Stop: %s\n", CurrentErrorText().c_str()); });
    }
    client->Wake();
}

// Meant for a caller outside the update thread: the state is settled first, then the thread is
// stopped and waited for.
void KcpConnector::Cancel(int32_t endState, const std::string& why) {
    if (IsConnecting() || IsConnected()) KcpLogger::Log("KcpConnector.Cancel", "handshake ended: " + why, KcpLogger::Info);
    End(endState);
    Stop();
    Join();
    // A finished handshake still waiting for its link is ended too; its thread is gone, so nothing
    // races this store.
    if (state.load() == KcpConnectState::CONNECTED) state.store(endState);
}

void KcpConnector::Join() {
    // The callbacks run on the update thread, and a thread that joins itself would wait for its
    // own end.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
}

void KcpConnector::Run() {
    try {
        while (running.load()) {
            // OnReceived queues the final reply during KcpUpdate, and the same pass gives it to
            // the core. Nothing left waiting here therefore means that the server has acknowledged
            // it, and the handshake is complete on both sides.
            if (state.load() == KcpConnectState::REQ_ACK_ACK && client->WaitSnd() == 0) {
                int32_t expected = KcpConnectState::REQ_ACK_ACK;
                // An exchange and not a plain store, so an ending set meanwhile by Cancel is not
                // overwritten.
                state.compare_exchange_strong(expected, KcpConnectState::CONNECTED);
                Stop();
                return;
            }
            const auto t0 = std::chrono::steady_clock::now();
            const int32_t result = client->KcpUpdate();
            if (result < 0) {
                Quietly([&] {
                    CLogger::LogError("KcpConnector: handshake ended: " + InputResultText(result));
                });
                // The negative result itself becomes the final state, which Update recognises by
                // its sign.
                End(result);
                Stop();
                return;
            }
            // A callback may have stopped the attempt during the update, so waiting would be
            // pointless.
            if (!running.load()) return;
            if (!client->IsNeedUpdate()) client->WaitForWork(t0);
        }
    } catch (...) {
        // Nothing may leave this thread.
        Quietly([] { CLogger::LogError("KcpConnector: handshake failed: " + CurrentErrorText()); });
        End(KcpConnectState::ERROR);
        Quietly([this] { Stop(); });
    }
}

// Handles the server's answer: one command byte followed by the conversation id in four big-endian
// bytes, five in all.
void KcpConnector::OnReceived(KcpOnUdp&, ByteBuf& message) {
    if (message.ReadableBytes() < 1 || message.GetByte(message.ReaderIndex()) != KcpConnectCmd::IKCP_CMD_REQ_ACK)
        return;
    // Only the first answer counts: a repeat (or anything else) arriving once the conversation id is
    // known must not undo a handshake that has succeeded.
    if (state.load() != KcpConnectState::REQ) return;
    if (message.ReadableBytes() < 5) {
        // Without its conversation id the answer cannot start a link.
        CLogger::LogError("KcpConnector: handshake answer of " + std::to_string(message.ReadableBytes()) +
                          " bytes carries no conversation id");
        End(KcpConnectState::ERROR);
        Stop();
        return;
    }
    int32_t expected = KcpConnectState::REQ;
    // Another thread may have ended the attempt since the state was read; only the exchange
    // settles who was first.
    if (!state.compare_exchange_strong(expected, KcpConnectState::REQ_ACK)) return;
    client->Send(OneByte(KcpConnectCmd::IKCP_CMD_REQ_ACK_ACK));
    // Stored before the state moves on, so whoever sees CONNECTED also sees the id.
    conv.store(static_cast<uint32_t>(message.GetInt(message.ReaderIndex() + 1)));
    expected = KcpConnectState::REQ_ACK;
    state.compare_exchange_strong(expected, KcpConnectState::REQ_ACK_ACK);
}

void KcpConnector::OnException(KcpOnUdp&, const std::string& error) {
    CLogger::LogError("KcpConnector.OnException: " + error);
    End(KcpConnectState::ERROR);
    Stop();
}

void KcpConnector::OnTimeout(KcpOnUdp&) {
    CLogger::LogError("KcpConnector: handshake ended: no answer within the receive time-out");
    End(KcpConnectState::TIME_OUT);
    Stop();
}

// ---------------------------------------------------------------------------------------------------------
// KcpHandler

KcpHandler::KcpHandler(int socketType, uint32_t conv, int throughput, SocketMsgHandler msgHandler,
                       std::shared_ptr<const SocketCO> config)
    : socketType(socketType),
      conv(conv),
      throughput(throughput),
      client(std::make_shared<KcpOnUdp>(UdpManager::Instance().GetUdpClient(socketType), conv)),
      msgHandler(std::move(msgHandler)),
      config(std::move(config)) {
    client->SetListener(this);
    // Favours low delay: flush every 10 ms, resend after two overtaking acknowledgements, and
    // ignore the congestion window. Together with the windows of 512 segments this has to be set
    // before Start, where Connect applies it.
    client->NoDelay(1, 10, 2, 1);
    client->WndSize(512, 512);
}

KcpHandler::~KcpHandler() {
    Shutdown();
    client->SetListener(nullptr);
}

bool KcpHandler::Start(const std::string& host, int port) {
    if (!client->Connect(host, port)) return false;
    // Must precede the thread, whose loop would otherwise end at its first check.
    running.store(true);
    thread = std::jthread([this] { Run(); });
    return true;
}

void KcpHandler::Run() {
    try {
        while (running.load()) {
            const auto t0 = std::chrono::steady_clock::now();
            const int32_t result = client->KcpUpdate();
            if (result < 0) {
                KcpLogger::Log("KcpHandler.Run", "conversation " + std::to_string(conv) + " ended: " + InputResultText(result),
                               KcpLogger::Info);
                // Only the flag changes here. The handler's owner sees it in its next Update and
                // does the joining and the callback there, not on this thread.
                Stop();
                return;
            }
            if (!running.load()) return;
            if (!client->IsNeedUpdate()) client->WaitForWork(t0);
        }
    } catch (...) {
        // Nothing may leave this thread: the link ends as on any transport error.
        try {
            OnException(*client, CurrentErrorText());
        } catch (...) {
            Quietly([this] { Stop(); });
        }
    }
}

// Can be called from the update thread itself, since it does not join; Shutdown adds the wait for
// callers on other threads.
void KcpHandler::Stop() {
    running.store(false);
    try {
        client->RemoveListener();
    } catch (...) {
        Quietly([] { CLogger::LogError("KcpClient.Stop: " + CurrentErrorText()); });
    }
    client->Wake();
}

void KcpHandler::Shutdown() {
    Stop();
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
}

// Tells the server goodbye before the link stops. The datagram is a bare 24-byte segment header in
// the layout of Kcp::Segment::Encode, and since it bypasses the core it is sent once and not
// confirmed.
void KcpHandler::DisConnect() {
    KcpLogger::Log("KcpHandler.DisConnect", "", KcpLogger::Info);
    if (running.load()) {
        ByteBuf close(Kcp::IKCP_OVERHEAD);
        close.WriteInt(static_cast<int32_t>(conv));
        close.WriteByte(Kcp::IKCP_CMD_CLOSE_CONNECTION);
        close.WriteByte(0);   // frg
        close.WriteShort(0);  // wnd
        close.WriteInt(0);    // ts
        close.WriteInt(0);    // sn
        close.WriteInt(0);    // una
        close.WriteInt(0);    // len
        client->RawSend(close);
    }
    Shutdown();
}

// Runs on the update thread and prepares the message for Dispatch. A 20-byte message splits into a
// 12-byte header and an 8-byte body; anything shorter than the header is dropped.
void KcpHandler::OnReceived(KcpOnUdp&, ByteBuf& message) {
    if (KcpLogger::IsLogEnabled(KcpLogger::Verbose)) KcpLogger::Log("KcpClient.OnReceived", Readable(message), KcpLogger::Verbose);
    if (message.ReadableBytes() < ByteMsgPacket::RECEIVE_HEADER_SIZE) return;
    auto bytes = Readable(message);
    std::shared_ptr<IMsgPacket> packet =
        config && config->CreateIMsgPacket ? config->CreateIMsgPacket() : ByteMsgPacket::GetInstance();
    packet->parseHead(bytes.first(ByteMsgPacket::RECEIVE_HEADER_SIZE));
    auto body = bytes.subspan(ByteMsgPacket::RECEIVE_HEADER_SIZE);
    packet->Buffer(std::vector<uint8_t>(body.begin(), body.end()));
    // The fixed share per message makes even a flood of empty bodies reach the parse limit.
    const size_t cost = body.size() + MESSAGE_COST;
    std::lock_guard<std::mutex> guard(PARSE_LOCK);
    parsingList.push_back(std::move(packet));
    parsedBytes += cost;
}

// Tells KcpUpdate whether another message may be taken. It pauses at the limit and resumes only at
// half of it; startsPause is true just on the call that begins a pause, so the log gets one line
// per pause, written after the lock is released.
bool KcpHandler::CanReceive() {
    bool startsPause = false;
    size_t waiting;
    {
        std::lock_guard<std::mutex> guard(PARSE_LOCK);
        waiting = parsedBytes;
        // Half drained before taking more: a link kept full reopens its window once per many
        // messages instead of once per message.
        if (paused && parsedBytes <= PARSE_LIMIT / 2) paused = false;
        if (!paused && parsedBytes >= PARSE_LIMIT) paused = startsPause = true;
        if (!paused) return true;
    }
    if (startsPause) {
        KcpLogger::Log("KcpHandler.CanReceive",
                       "conversation " + std::to_string(conv) + ": " + std::to_string(waiting) +
                           " bytes wait for dispatch, taking no more until they are dispatched",
                       KcpLogger::Info);
    }
    return false;
}

void KcpHandler::OnException(KcpOnUdp&, const std::string& error) {
    CLogger::LogError("KcpClient.OnException: " + error);
    Stop();
}

void KcpHandler::OnTimeout(KcpOnUdp&) {
    // A link the server has gone quiet on is dead: end it so the scripts hear of it.
    KcpLogger::Log("KcpHandler.OnTimeout", "no message from the server within the receive time-out",
                   KcpLogger::Info);
    Stop();
}

std::shared_ptr<IMsgPacket> KcpHandler::NextMessage() {
    bool reopen = false;
    std::shared_ptr<IMsgPacket> packet;
    {
        std::lock_guard<std::mutex> guard(PARSE_LOCK);
        if (parsingList.empty()) return nullptr;
        packet = std::move(parsingList.front());
        parsingList.pop_front();
        // Takes back what OnReceived added. A packet type from the configuration may report
        // another size, and the minimum keeps the unsigned counter from wrapping below 0.
        parsedBytes -= std::min(parsedBytes, packet->Buffer().size() + MESSAGE_COST);
        // paused itself is left for CanReceive to clear; here it only decides whether to wake the
        // update thread early.
        reopen = paused && parsedBytes <= PARSE_LIMIT / 2;
    }
    if (reopen) client->RequestUpdate();  // take the held messages now and tell the server the window
    return packet;
}

void KcpHandler::Dispatch(const std::function<bool()>& stillCurrent) {
    // The lock is not held while the scripts run, so a handler that ends this link (and joins its
    // thread) cannot wait on the update thread waiting on us.
    size_t limit;
    {
        std::lock_guard<std::mutex> guard(PARSE_LOCK);
        // With a throughput set, one call handles at most that many messages. Without it, the
        // count is fixed at the start, so messages that arrive while handlers run wait for the
        // next call and cannot hold up the frame.
        limit = throughput > 0 ? static_cast<size_t>(throughput) : parsingList.size();
    }
    for (size_t n = 0; n < limit; ++n) {
        auto packet = NextMessage();
        if (!packet) return;
        // An exception from the handler costs that one message; the rest are still dispatched.
        try {
            if (msgHandler) msgHandler(packet, socketType);
        } catch (...) {
            CLogger::LogError("ProcessReceiveQueue error: " + CurrentErrorText());
        }
        // The handler may have ended or replaced this link, and its remaining messages must then
        // not be delivered.
        if (!stillCurrent()) return;
    }
}

void KcpHandler::Send(const std::shared_ptr<IMsgPacket>& packet) {
    // Must come first, as it builds the bytes that Buffer returns. It throws for a body that is
    // too long, which KcpClient::SendMsg catches and logs.
    packet->Serialize();
    const std::vector<uint8_t>& bytes = packet->Buffer();
    client->Send(ByteBuf(bytes),
                 "extId:" + std::to_string(packet->ExtId()) + " cmd:" + std::to_string(packet->Cmd()));
}

// ---------------------------------------------------------------------------------------------------------
// KcpClient

KcpClient::KcpClient(int socketType, SocketMsgHandler msgHandler)
    : socketType(socketType), msgHandler(std::move(msgHandler)), kcpConnector(std::make_unique<KcpConnector>(socketType)) {}

KcpClient::~KcpClient() {
    // Destroying these joins their threads, so none is left running when the remaining members go.
    kcpConnector.reset();
    kcpHandler.reset();
}

void KcpClient::SetConnectCallback(script::LuaFunction function, script::LuaTable target) {
    connectLuaHandler = script::LuaCallback(std::move(function), std::move(target));
}

void KcpClient::SetDisConnectCallback(script::LuaFunction function, script::LuaTable target) {
    disconnectLuaHandler = script::LuaCallback(std::move(function), std::move(target));
}

void KcpClient::InvokeConnect(bool ok) {
    if (connectCallBack) connectCallBack(socketType, ok);
    if (connectLuaHandler) connectLuaHandler.Call(socketType, ok);
}

void KcpClient::InvokeDisConnect() {
    if (disconnectCallback) disconnectCallback(socketType);
    if (disconnectLuaHandler) disconnectLuaHandler.Call(socketType);
}

// True means that an attempt has begun, not that it succeeded; the outcome comes through the
// connect callbacks in a later Update. It is refused while a handshake runs or a finished one
// still waits for its link.
bool KcpClient::BeginConnect(const std::string& host, int port) {
    if (!kcpConnector) kcpConnector = std::make_unique<KcpConnector>(socketType);
    if (kcpConnector->IsConnecting()) {
        KcpLogger::Log("KcpClient.BeginConnect", "KcpConnector isConnecting", KcpLogger::Info);
        return false;
    }
    if (kcpConnector->IsConnected()) {
        KcpLogger::Log("KcpClient.BeginConnect", "KcpConnector isConnected", KcpLogger::Info);
        return false;
    }
    // An ended attempt not yet seen by the frame step is replaced; a connector runs one attempt.
    if (kcpConnector->GetState() != KcpConnectState::IDLE) kcpConnector = std::make_unique<KcpConnector>(socketType);
    // The number ties the timer below to this attempt. When an old timer fires after a newer
    // attempt has begun, the numbers differ and it does nothing.
    const int attempt = ++attempt_;
    kcpConnector->Start(host, port);  // a failure shows as ERROR: connect(false) in the next frame
    Status(SocketStatus::Connecting);
    if (MainThreadRunner* runner = MainThreadRunner::Instance()) {
        // A weak reference, so that the pending timer does not keep a discarded client alive.
        std::weak_ptr<KcpClient> weak = weak_from_this();
        runner->WaitAndExecute(HANDSHAKE_LIMIT, [weak, attempt] {
            if (auto self = weak.lock()) self->OnHandshakeLimit(attempt);
        });
    }
    return true;
}

void KcpClient::OnHandshakeLimit(int attempt) {
    if (attempt != attempt_ || !kcpConnector) return;
    if (kcpConnector->IsConnecting()) {
        KcpLogger::Log("KcpClient.BeginConnect",
                       "no handshake answer within " + std::to_string(int(HANDSHAKE_LIMIT)) + " s", KcpLogger::Info);
    } else if (kcpConnector->IsConnected()) {
        // The handshake took the UDP handle over, so the link it waits for may never end by itself.
        KcpLogger::Log("KcpClient.BeginConnect",
                       "the running link did not end within " + std::to_string(int(HANDSHAKE_LIMIT)) +
                           " s of the handshake",
                       KcpLogger::Info);
    } else {
        return;
    }
    kcpConnector->Cancel(KcpConnectState::TIME_OUT, "time limit");  // reported by the next frame step
}

void KcpClient::DisConnect() {
    // An attempt in progress ends here but is kept: the next frame step gives the scripts its answer,
    // so nothing is called back from inside this call.
    if (kcpConnector && (kcpConnector->IsConnecting() || kcpConnector->IsConnected()))
        kcpConnector->Cancel(KcpConnectState::ERROR, "DisConnect");
    // The member is emptied before the link shuts down, so Update finds no ended link afterwards
    // and a requested disconnect brings no disconnect callback.
    if (auto link = std::move(kcpHandler)) link->DisConnect();
    Status(SocketStatus::DisConnect);
}

// Drops everything at once. Unlike DisConnect it sends no closing datagram, and since the
// connector is destroyed, an attempt in progress gets no connect(false) answer.
void KcpClient::OnLostConnect(IMsgProcesser*) {
    Status(SocketStatus::DisConnect);
    if (kcpConnector) kcpConnector->Cancel(KcpConnectState::ERROR, "connection lost");
    kcpConnector.reset();
    if (auto link = std::move(kcpHandler)) link->Shutdown();
}

void KcpClient::SendMsg(std::shared_ptr<IMsgPacket> packet) {
    // Without a running link the message is dropped silently; it is not kept for the next link.
    if (!packet || !kcpHandler || !kcpHandler->IsRunning()) return;
    try {
        kcpHandler->Send(packet);
    } catch (const std::exception& e) {
        CLogger::LogWarn("KcpClient.SendMsg: extId:" + std::to_string(packet->ExtId()) +
                         " cmd:" + std::to_string(packet->Cmd()) + " dropped: " + e.what());
    }
}

// Turns a finished handshake into a running link. False has two meanings: an old handler is still
// there and the connector is kept for another try, or the new link failed and connect(false) has
// already been reported.
bool KcpClient::TryCreateHandler() {
    const uint32_t conv = kcpConnector->GetConv();
    KcpLogger::Log("KcpClient.TryCreateHandler",
                   "host:" + kcpConnector->GetHost() + " | port:" + std::to_string(kcpConnector->GetPort()) +
                       " | conv:" + std::to_string(conv) + " | socketType:" + std::to_string(socketType),
                   KcpLogger::Info);
    if (kcpHandler) return false;
    const SocketMgr* mgr = SocketMgr::Instance();
    auto link = std::make_shared<KcpHandler>(socketType, conv, mgr ? mgr->Throughput : 0, msgHandler,
                                             SocketFactory::Config());
    // The handshake thread has to be gone before the new link connects, so the two never run side
    // by side.
    kcpConnector->Join();
    if (!link->Start(kcpConnector->GetHost(), kcpConnector->GetPort())) {
        // The connector goes before the callback, so a callback that calls BeginConnect at once is
        // not refused because of the old attempt.
        kcpConnector.reset();
        Status(SocketStatus::DisConnect);
        InvokeConnect(false);
        return false;
    }
    kcpHandler = std::move(link);
    Status(SocketStatus::Connected);
    return true;
}

// The frame step: first settles a handshake that has succeeded or failed, then dispatches messages
// or cleans up a link that has ended. The callbacks for both run here and not on the update
// threads.
void KcpClient::Update() {
    if (kcpConnector) {
        const int32_t state = kcpConnector->GetState();
        if (state == KcpConnectState::CONNECTED) {
            if (!kcpHandler && TryCreateHandler()) {
                kcpConnector.reset();
                InvokeConnect(true);
            } else if (kcpHandler) {
                TryCreateHandler();  // logs; the old link must go first
            }
        } else if (state < 0) {
            kcpConnector.reset();
            // A link started before this attempt may still run; the status is that link's.
            Status(kcpHandler && kcpHandler->IsRunning() ? SocketStatus::Connected : SocketStatus::DisConnect);
            InvokeConnect(false);
        }
    }
    // This copy keeps the handler alive while its messages are dispatched, even if a script
    // disconnects and empties the member.
    if (auto link = kcpHandler) {
        if (link->IsRunning()) {
            link->Dispatch([this, raw = link.get()] { return kcpHandler.get() == raw && raw->IsRunning(); });
        } else if (kcpHandler == link) {
            // The order matters: the member is cleared, the old thread joined and the status set
            // before the callback, so scripts that reconnect from it find no trace of the old
            // link. Messages not yet dispatched go with the handler.
            kcpHandler.reset();
            link.reset();  // joins the ended update thread
            Status(SocketStatus::DisConnect);
            InvokeDisConnect();
        }
    }
}

void KcpClient::NoDelay(int nodelay, int interval, int resend, int nc) {
    if (kcpHandler) kcpHandler->NoDelay(nodelay, interval, resend, nc);
}

void KcpClient::SetWndSize(int sndwnd, int rcvwnd) {
    if (kcpHandler) kcpHandler->WndSize(sndwnd, rcvwnd);
}

void KcpClient::SetTimeout(int timeout) {
    // Without a handler the call has no effect and is not remembered for a later link.
    if (kcpHandler) kcpHandler->Timeout(timeout);
}

void KcpClient::SetMtu(int mtu) {
    if (kcpHandler) kcpHandler->SetMtu(mtu);
}

void KcpClient::SetMinRto(int minRto) {
    if (kcpHandler) kcpHandler->SetMinRto(minRto);
}

std::string KcpClient::GetStat() { return kcpHandler ? kcpHandler->GetStat() : std::string(); }

double KcpClient::GetStatValue(int statType, int mathType) {
    return kcpHandler ? kcpHandler->GetStatValue(statType, mathType) : 0.0;
}

}  // namespace Framework
