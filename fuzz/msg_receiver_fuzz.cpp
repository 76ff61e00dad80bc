// A TCP connection's receive side reading a server's byte stream: headers and bodies as they come,
// in pieces, until the stream ends.
//
// Input: [piece] [stream...]. The connection's socket hands out the stream `piece` bytes per read (0:
// all at once) and then reports the peer closed. The messages handed to the connection's handler must
// be exactly the complete messages at the front of the stream, in order, up to the first that cannot be
// followed (a packet size below 8, a body above the largest a server may send); then the connection
// ends, once.
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "core/main_thread_runner.h"
#include "fuzz/fuzz_support.h"
#include "net/byte_msg_packet.h"
#include "net/socket_factory.h"
#include "net/socket_io.h"
#include "net/tcp_socket_client.h"

namespace {

using namespace Framework;

// A connected socket whose reads hand out the pieces and then report the peer closed.
class StreamSocket final : public ISocket {
public:
    explicit StreamSocket(std::deque<std::vector<uint8_t>> pieces) : pieces_(std::move(pieces)) {}

    bool StartConnect(const IPEndPoint&) override { return true; }
    void WaitConnect() override {}
    bool Connected() const override {
        std::lock_guard<std::mutex> g(mutex_);
        return !closed_;
    }
    void EndConnect() override {}
    size_t Receive(uint8_t* buffer, size_t length) override {
        std::lock_guard<std::mutex> g(mutex_);
        if (closed_ || pieces_.empty()) return 0;
        std::vector<uint8_t>& front = pieces_.front();
        const size_t n = std::min(length, front.size());
        std::copy_n(front.begin(), n, buffer);
        front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n));
        if (front.empty()) pieces_.pop_front();
        return n;
    }
    size_t Send(const uint8_t*, size_t length) override {
        std::lock_guard<std::mutex> g(mutex_);
        if (closed_) throw SocketError(32, "send: Broken pipe");
        return length;
    }
    void SetNoDelay(bool) override {}
    void SetReceiveTimeout(int) override {}
    void Close() override {
        std::lock_guard<std::mutex> g(mutex_);
        closed_ = true;
    }
    bool IsClosed() const override {
        std::lock_guard<std::mutex> g(mutex_);
        return closed_;
    }

private:
    mutable std::mutex mutex_;
    bool closed_ = false;
    std::deque<std::vector<uint8_t>> pieces_;
};

class OneSocket final : public ISocketProvider {
public:
    explicit OneSocket(std::shared_ptr<ISocket> socket) : socket_(std::move(socket)) {}
    std::shared_ptr<ISocket> CreateTcp(bool) override { return socket_; }

private:
    std::shared_ptr<ISocket> socket_;
};

struct Message {
    int16_t extId = 0;
    uint8_t cmd = 0;
    int16_t resultCode = 0;
    uint8_t downTag = 0;
    std::vector<uint8_t> body;
    bool operator==(const Message&) const = default;
};

uint32_t BigEndianAt(std::span<const uint8_t> b, size_t at, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

// The messages a server stream holds, read by the byte message's layout alone.
std::vector<Message> MessagesIn(std::span<const uint8_t> stream) {
    constexpr size_t kHead = ByteMsgPacket::RECEIVE_HEADER_SIZE;
    std::vector<Message> out;
    size_t at = 0;
    while (stream.size() - at >= kHead) {
        const auto packetSize = static_cast<int32_t>(BigEndianAt(stream, at, 4));
        const int64_t bodyLength = int64_t{packetSize} + 4 - static_cast<int64_t>(kHead);
        if (packetSize < 8 || bodyLength > ByteMsgPacket::MAX_RECV_SIZE) break;
        if (static_cast<uint64_t>(bodyLength) > stream.size() - at - kHead) break;
        Message m;
        m.extId = static_cast<int16_t>(BigEndianAt(stream, at + 4, 2));
        m.cmd = stream[at + 6];
        m.resultCode = static_cast<int16_t>(BigEndianAt(stream, at + 8, 2));
        m.downTag = stream[at + 11];
        const auto body = stream.subspan(at + kHead, static_cast<size_t>(bodyLength));
        m.body.assign(body.begin(), body.end());
        out.push_back(std::move(m));
        at += kHead + static_cast<size_t>(bodyLength);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Prepare();
    if (!SocketFactory::IsInit()) SocketFactory::Init();

    fuzz::Reader in(data, size);
    const size_t piece = in.Byte();
    const auto stream = in.Rest();
    std::deque<std::vector<uint8_t>> pieces;
    for (size_t at = 0; at < stream.size(); at += piece ? piece : stream.size())
        pieces.push_back(fuzz::Vector(stream.subspan(at, std::min(piece ? piece : stream.size(), stream.size() - at))));

    SetSocketProvider(std::make_shared<OneSocket>(std::make_shared<StreamSocket>(std::move(pieces))));
    std::vector<Message> got;
    int disconnects = 0;
    {
        auto client = std::make_shared<SocketClient>(1, [&got](const std::shared_ptr<IMsgPacket>& p, int) {
            got.push_back({p->ExtId(), p->Cmd(), p->ResultCode(), p->DownTag(), p->Buffer()});
        });
        client->SetDisConnectCallback([&disconnects](int) { ++disconnects; });
        FUZZ_CHECK(client->BeginConnect("127.0.0.1", 9000), "the connection did not start");
        MainThreadRunner::Instance()->DrainQueues();  // the connect completion
        FUZZ_CHECK(client->Status() == SocketStatus::Connected, "the connection did not connect");

        // The frames of a client: each one dispatches what the receive thread has queued.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (client->Status() != SocketStatus::DisConnect) {
            client->Update();
            FUZZ_CHECK(std::chrono::steady_clock::now() < deadline, "the end of the stream never ended the connection");
            std::this_thread::yield();
        }
    }  // the connection goes: its threads are joined
    SetSocketProvider(nullptr);
    engine::Application::FlushPendingLogMessages();

    const std::vector<Message> want = MessagesIn(stream);
    FUZZ_CHECK(got.size() == want.size(),
               "handed on " + std::to_string(got.size()) + " messages of " + std::to_string(want.size()));
    for (size_t i = 0; i < got.size(); ++i) FUZZ_CHECK(got[i] == want[i], "message " + std::to_string(i) + " differs");
    FUZZ_CHECK(disconnects == 1, "the end was reported " + std::to_string(disconnects) + " times");
    return 0;
}
