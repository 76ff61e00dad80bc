/*
 * Runs a UDP peer that speaks KCP on a single worker thread. Loop reads datagrams, Handle routes
 * them by conversation id to a handshake session or a link, and the session's core turns them into
 * messages. What a core wants to send comes back through Session::Output into Emit, where loss and
 * delay are applied before SendNow. One mutex guards the sessions, the delayed datagrams, the
 * counters and the random generator; the private helpers take no lock and rely on their caller
 * holding it. Public calls only change that state or queue messages, and the next turn of the loop
 * sends them.
 */
#include "tools/demo-server/kcp_endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "net/byte_buf.h"
#include "net/kcp.h"
#include "tools/demo-server/demo_server.h"

namespace selvane::tools {

using Framework::ByteBuf;
using Framework::Kcp;

namespace {

constexpr uint8_t kRequest = 70;
constexpr uint8_t kAnswer = 71;
constexpr uint8_t kConfirm = 72;
// The KCP command of a data segment; it is compared with byte 4 of a datagram, while the three
// values above are first bytes of a message inside the conversation.
constexpr uint8_t kPush = 81;

// Reads `bytes` bytes, highest first: {0x12, 0x34} with bytes = 2 gives 0x1234. The caller checks
// that they exist, and more than 4 would shift the first ones out.
uint32_t GetBE(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

// Steady time, so a change of the wall clock cannot make the cores' timers jump. Both callers of
// Update use it, which keeps one time base for every core.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Copies only the unread part of the buffer, from the reader index on, so the result can outlive
// it in pending_ or a Received.
std::vector<uint8_t> Bytes(const ByteBuf& b) {
    auto raw = b.GetRaw().subspan(static_cast<size_t>(b.ReaderIndex()), static_cast<size_t>(b.ReadableBytes()));
    return {raw.begin(), raw.end()};
}

}  // namespace

// One KCP conversation with one peer: the handshake's (conversation 0) or a link's.
struct KcpEndpoint::Session final : Framework::IKcpOutput {
    Session(KcpEndpoint& owner, uint32_t conv, std::string peer, bool link)
        : owner(owner), peer(std::move(peer)), kcp(conv, this, nullptr) {
        if (link) {
            // No-delay mode, a 10 ms flush interval, a resend after 2 later acknowledgements, and
            // no congestion window: lost segments are repaired quickly.
            kcp.NoDelay(1, 10, 2, 1);
            kcp.WndSize(512, 512);
        } else {
            // The plain KCP mode with a 100 ms interval and small windows is enough for a few
            // short handshake messages.
            kcp.NoDelay(0, 100, 0, 0);
            kcp.WndSize(32, 32);
        }
    }
    void Output(ByteBuf msg, Kcp&, void*) override { owner.Emit(peer, Bytes(msg)); }
    // Queues one message in the core; the datagrams leave through Output when Update is run.
    void Send(const std::vector<uint8_t>& bytes) {
        ByteBuf b{std::vector<uint8_t>(bytes)};
        kcp.Send(b);
    }

    KcpEndpoint& owner;
    // The raw bytes of the peer's socket address, as recvfrom filled them in; SendNow casts them
    // straight back to a sockaddr.
    std::string peer;
    // Holds a pointer to this Session as its output, so a Session must stay at one address for its
    // whole life.
    Kcp kcp;
    uint32_t offered = 0;   // handshake: the conversation id answered
    int delivered = 0;      // messages received
    uint8_t downTag = 0;    // link: the next server downTag
};

KcpEndpoint::KcpEndpoint() : KcpEndpoint(Options()) {}

// random_ reads options_.seed and not the moved-from parameter; this relies on options_ being
// declared before random_.
KcpEndpoint::KcpEndpoint(Options options) : options_(std::move(options)), random_(options_.seed) {}

KcpEndpoint::~KcpEndpoint() { Stop(); }

void KcpEndpoint::Start() {
    if (started_) return;
    sockaddr_storage address{};
    socklen_t length = 0;
    const int family = LiteralAddress(options_.host, options_.port, address, length);
    fd_ = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error(std::string("demo-server: udp socket: ") + std::strerror(errno));
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) < 0) {
        // Taken before close, which may overwrite errno. With fd_ back at -1 and started_ still
        // false, Start can be tried again.
        std::string why = std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        throw std::runtime_error("demo-server: cannot bind udp " + options_.host + ": " + why);
    }
    // For port 0 the kernel picks the port during bind, so the real one has to be asked back.
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof(bound);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    port_ = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port)
                              : ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    started_ = true;
    // Started last, because Loop uses both descriptors at once.
    thread_ = std::jthread([this](std::stop_token st) { Loop(st); });
}

// The thread is woken through the eventfd and joined before the descriptors are closed, so it
// never polls a closed one. Counters and recorded messages are kept and can still be read
// afterwards.
void KcpEndpoint::Stop() {
    if (!started_) return;
    thread_.request_stop();
    uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(wakeFd_, &one, sizeof(one));
    if (thread_.joinable()) thread_.join();
    {
        std::lock_guard<std::mutex> guard(mutex_);
        handshakes_.clear();
        links_.clear();
        pending_.clear();
    }
    ::close(fd_);
    ::close(wakeFd_);
    fd_ = wakeFd_ = -1;
    started_ = false;
    changed_.notify_all();
}

// Decides the fate of one datagram: true means lost, otherwise `delay` says whether it is held
// back. Both directions draw from the same generator, and a share of 0 draws nothing. With
// dropShare 0.1 a draw of 0.05 loses the datagram; a draw of 0.5 keeps it, and a second draw then
// decides the delay.
bool KcpEndpoint::Lossy(bool& delay) {
    std::uniform_real_distribution<double> share(0.0, 1.0);
    delay = false;
    if (options_.dropShare > 0 && share(random_) < options_.dropShare) return true;
    delay = options_.delayShare > 0 && options_.delayMs > 0 && share(random_) < options_.delayShare;
    return false;
}

void KcpEndpoint::SendNow(const std::string& peer, const std::vector<uint8_t>& bytes) {
    ::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(peer.data()),
             static_cast<socklen_t>(peer.size()));
}

// Counts the bytes before the loss is drawn, so dropped datagrams are included. A delayed one
// later goes out through SendNow, so it is neither counted nor drawn again.
void KcpEndpoint::Emit(const std::string& peer, std::vector<uint8_t> bytes) {
    traffic_.serverDatagramBytes += bytes.size();
    bool delay;
    if (Lossy(delay)) return;
    if (delay) {
        pending_.push_back(Pending{std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.delayMs),
                                   std::move(bytes), peer, false});
        return;
    }
    SendNow(peer, bytes);
}

void KcpEndpoint::Loop(std::stop_token stop) {
    // 64 KiB is more than the largest UDP payload, so no datagram is cut off.
    std::vector<uint8_t> buffer(64 * 1024);
    while (!stop.stop_requested()) {
        int waitMs;
        {
            // Released before poll, so other threads can push or query while the loop sleeps.
            std::lock_guard<std::mutex> guard(mutex_);
            // The timeout also paces Flush: queued messages and resends wait at most about 5 ms
            // for a turn, and 1 ms while delayed datagrams have to be released on time.
            waitMs = pending_.empty() ? 5 : 1;
        }
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        int n = ::poll(fds, 2, waitMs);
        // An interrupted poll still runs the turn, since the reads below do not block.
        if (n < 0 && errno != EINTR) return;
        if (stop.stop_requested()) return;
        // At most 256 datagrams a turn, so a flood cannot keep the delayed datagrams and the core
        // timers from being served.
        for (int i = 0; i < 256; ++i) {
            sockaddr_storage from{};
            socklen_t fromLength = sizeof(from);
            ssize_t got = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (got < 0) break;
            std::string peer(reinterpret_cast<const char*>(&from), fromLength);
            std::vector<uint8_t> dgram(buffer.begin(), buffer.begin() + got);
            // Locked for each datagram rather than for the whole batch, so callers on other
            // threads get in between.
            std::lock_guard<std::mutex> guard(mutex_);
            traffic_.clientDatagramBytes += dgram.size();
            bool delay;
            if (Lossy(delay)) continue;
            if (delay) {
                pending_.push_back(Pending{std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.delayMs),
                                           std::move(dgram), peer, true});
                continue;
            }
            Handle(dgram, peer);
        }
        {
            std::lock_guard<std::mutex> guard(mutex_);
            const auto now = std::chrono::steady_clock::now();
            // Due datagrams are moved out first, because Handle can make a core send, and Emit may
            // then append to pending_ and invalidate an iterator over it.
            std::vector<Pending> due;
            for (auto it = pending_.begin(); it != pending_.end();) {
                if (it->due <= now) {
                    due.push_back(std::move(*it));
                    it = pending_.erase(it);
                } else {
                    ++it;
                }
            }
            for (Pending& p : due) {
                if (p.inbound) Handle(p.bytes, p.peer);
                else SendNow(p.peer, p.bytes);
            }
            Flush(NowMs());
        }
        // The waits rely on this wake-up after every turn; the handlers do not signal their own
        // changes.
        changed_.notify_all();
    }
}

void KcpEndpoint::Flush(int64_t now) {
    for (auto& [peer, s] : handshakes_) s->kcp.Update(now);
    for (auto& [conv, s] : links_) s->kcp.Update(now);
}

void KcpEndpoint::Handle(const std::vector<uint8_t>& dgram, const std::string& peer) {
    // Also guarantees the header bytes that the handlers read by fixed offset, such as the command
    // at 4 and the sequence number at 12 to 15.
    if (dgram.size() < static_cast<size_t>(Kcp::IKCP_OVERHEAD)) return;
    // Conversation 0 is reserved for handshakes; link ids are handed out from 0x1000 upwards.
    if (GetBE(dgram.data(), 4) == 0) HandleHandshake(dgram, peer);
    else HandleLink(dgram, peer);
}

void KcpEndpoint::HandleHandshake(const std::vector<uint8_t>& dgram, const std::string& peer) {
    auto& session = handshakes_[peer];
    // A first request (sequence number 0) from a peer we already talked to is a new attempt with a
    // fresh core: start a fresh conversation for it.
    const bool fresh = dgram[4] == kPush && GetBE(dgram.data() + 12, 4) == 0;
    // A new peer has a null entry from operator[] above. While nothing has been delivered yet, the
    // existing core is still waiting for its first message and is kept.
    if (!session || (fresh && session->delivered > 0)) session = std::make_unique<Session>(*this, 0, peer, false);
    ByteBuf in{std::vector<uint8_t>(dgram)};
    // `session` refers into the map, so it must not be touched after the erase.
    if (session->kcp.Input(in) < 0) {
        handshakes_.erase(peer);
        return;
    }
    // A negative size means that no complete message is waiting.
    for (int32_t size = session->kcp.PeekSize(); size >= 0; size = session->kcp.PeekSize()) {
        ByteBuf message(size);
        if (session->kcp.Receive(message) < 0) break;
        ++session->delivered;
        std::vector<uint8_t> m = Bytes(message);
        if (m.empty()) continue;
        if (m[0] == kRequest) {
            ++handshakeRequests_;
            if (!answerHandshake_) continue;
            // The fixed answer leaves `offered` unchanged, so in a session that was never offered
            // an id a later confirm starts no link.
            if (!handshakeAnswer_.empty()) {
                session->Send(handshakeAnswer_);
                continue;
            }
            // Each request gets a new id, sent highest byte first: the first one, 0x1000, goes out
            // as 71, 0, 0, 0x10, 0.
            session->offered = nextConv_++;
            const uint32_t c = session->offered;
            session->Send({kAnswer, uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        } else if (m[0] == kConfirm && session->offered != 0 && !links_.count(session->offered)) {
            links_[session->offered] = std::make_unique<Session>(*this, session->offered, peer, true);
            ++linksStarted_;
        }
    }
    session->kcp.Update(NowMs());
}

void KcpEndpoint::HandleLink(const std::vector<uint8_t>& dgram, const std::string& peer) {
    const uint32_t conv = GetBE(dgram.data(), 4);
    auto it = links_.find(conv);
    // An id alone is not enough: a datagram from another address or port than the one that
    // confirmed the link is ignored.
    if (it == links_.end() || it->second->peer != peer) return;
    Session& s = *it->second;
    // Recorded before the core sees it, so it is kept even when Input rejects the datagram and the
    // link is dropped.
    if (dgram[4] == Kcp::IKCP_CMD_CLOSE_CONNECTION && options_.recordMessages) closeSegments_.push_back(dgram);
    ByteBuf in{std::vector<uint8_t>(dgram)};
    if (s.kcp.Input(in) < 0) {
        links_.erase(it);
        return;
    }
    // Input has already run, so acknowledgements still count while reading is off. Messages left
    // in the core are taken when the next datagram for this link arrives after reading is back on.
    if (!reading_) return;
    for (int32_t size = s.kcp.PeekSize(); size >= 0; size = s.kcp.PeekSize()) {
        ByteBuf message(size);
        if (s.kcp.Receive(message) < 0) break;
        ++s.delivered;
        std::vector<uint8_t> m = Bytes(message);
        // The client header is 13 bytes: four that are not read here, then seqNo at 4, extId at 8,
        // cmd, flag and upTag at 10 to 12. A 15-byte message thus has a 2-byte body; a shorter one
        // than 13 is dropped without being counted.
        if (m.size() < 13) continue;
        Received r;
        r.conv = conv;
        r.seqNo = static_cast<int32_t>(GetBE(m.data() + 4, 4));
        r.extId = static_cast<int16_t>(GetBE(m.data() + 8, 2));
        r.cmd = m[10];
        r.flag = m[11];
        r.upTag = m[12];
        r.body.assign(m.begin() + 13, m.end());
        // The time the message left the core, so any delay or resend on the way is included.
        r.arrival = std::chrono::steady_clock::now();
        traffic_.clientMessageBytes += m.size();
        ++receivedCount_;
        // Must come before the move below, which empties r.body. downTag is a byte and goes from
        // 255 back to 0.
        if (echo_) s.Send(DemoServer::EncodeServerMessage(r.extId, r.cmd, 0, r.upTag, s.downTag++, r.body));
        if (options_.recordMessages) received_.push_back(std::move(r));
    }
}

void KcpEndpoint::SetEcho(bool echo) {
    std::lock_guard<std::mutex> guard(mutex_);
    echo_ = echo;
}

void KcpEndpoint::SetReading(bool reading) {
    std::lock_guard<std::mutex> guard(mutex_);
    reading_ = reading;
}

void KcpEndpoint::SetHandshakeAnswer(std::vector<uint8_t> bytes) {
    std::lock_guard<std::mutex> guard(mutex_);
    handshakeAnswer_ = std::move(bytes);
}

void KcpEndpoint::SetAnswerHandshake(bool answer) {
    std::lock_guard<std::mutex> guard(mutex_);
    answerHandshake_ = answer;
}

int KcpEndpoint::Push(int16_t extId, uint8_t cmd, int16_t resultCode, const std::vector<uint8_t>& body) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Every link numbers its own messages, so the same push can carry different downTags. The
    // up-tag is 0 because no client message is being answered.
    for (auto& [conv, s] : links_) s->Send(DemoServer::EncodeServerMessage(extId, cmd, resultCode, 0, s->downTag++, body));
    return static_cast<int>(links_.size());
}

int KcpEndpoint::PushRaw(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Goes out without a header from here and uses up no downTag.
    for (auto& [conv, s] : links_) s->Send(bytes);
    return static_cast<int>(links_.size());
}

// Builds the segment by hand and sends it past the core and Emit, so it is never dropped, delayed
// or counted in the traffic, and it is not resent.
int KcpEndpoint::SendEnding(uint8_t command) {
    std::lock_guard<std::mutex> guard(mutex_);
    int n = 0;
    for (auto& [conv, s] : links_) {
        std::vector<uint8_t> segment(Kcp::IKCP_OVERHEAD, 0);
        segment[0] = uint8_t(conv >> 24);
        segment[1] = uint8_t(conv >> 16);
        segment[2] = uint8_t(conv >> 8);
        segment[3] = uint8_t(conv);
        segment[4] = command;
        SendNow(s->peer, segment);
        ++n;
    }
    // Whatever the cores still had queued goes with them, and later datagrams for these ids are
    // ignored by HandleLink.
    links_.clear();
    // Runs on the caller's thread, so waiters are told here and not only after the loop's next
    // turn.
    changed_.notify_all();
    return n;
}

int KcpEndpoint::LinkCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<int>(links_.size());
}

int KcpEndpoint::LinksStarted() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return linksStarted_;
}

int KcpEndpoint::PendingSegments() const {
    std::lock_guard<std::mutex> guard(mutex_);
    int n = 0;
    for (auto& [conv, s] : links_) n += s->kcp.WaitSnd();
    return n;
}

int KcpEndpoint::HandshakeRequests() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return handshakeRequests_;
}

size_t KcpEndpoint::ReceivedCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return receivedCount_;
}

std::vector<KcpEndpoint::Received> KcpEndpoint::ReceivedMessages() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return received_;
}

std::vector<std::vector<uint8_t>> KcpEndpoint::CloseSegments() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return closeSegments_;
}

KcpEndpoint::Traffic KcpEndpoint::GetTraffic() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return traffic_;
}

bool KcpEndpoint::WaitForLinks(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts the links open now, not those ever started; one that has ended no longer helps to
    // reach `count`.
    return changed_.wait_for(lock, timeout, [&] { return static_cast<int>(links_.size()) >= count; });
}

bool KcpEndpoint::WaitForReceived(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Uses the counter, so it works without recordMessages.
    return changed_.wait_for(lock, timeout, [&] { return receivedCount_ >= count; });
}

bool KcpEndpoint::WaitForCloseSegments(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Without recordMessages the list stays empty, and any count above 0 runs into the timeout.
    return changed_.wait_for(lock, timeout, [&] { return closeSegments_.size() >= count; });
}

bool KcpEndpoint::WaitForAcked(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Messages still queued count as unacknowledged, so a push made just before is waited for.
    // With no links this is true at once; wait for the link first.
    return changed_.wait_for(lock, timeout, [&] {
        for (auto& [conv, s] : links_)
            if (s->kcp.WaitSnd() != 0) return false;
        return true;
    });
}

}  // namespace selvane::tools
