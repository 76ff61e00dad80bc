// Loopback round trips of 1 KiB byte messages: the client's SendProtoMsg, the demo server's echo and the
// script handler, against two plain blocking sockets doing the same framing in one process. Both keep
// the same number of messages in flight. The figure to compare is items_per_second (messages per
// second; the "msgs" counter says the same).

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/clogger.h"
#include "core/main_thread_runner.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/time.h"
#include "net/socket_mgr.h"
#include "script/class.h"
#include "script/lua_state.h"
#include "tools/demo-server/demo_server.h"

namespace {

// Measures how many 1 KiB messages per second make the round trip, once through the engine's
// socket manager and Lua and once through raw sockets. In the first benchmark the main thread
// sends, then ticks the engine until the Lua handler has counted enough replies. In the second it
// writes frames itself and reads the replies back, while a second thread echoes them. Both count
// sent and received messages and use the gap between them as a sliding window, so the sender waits
// whenever the window is full.
constexpr size_t kBody = 1024;
// Window size. A send that brings the gap to 16 blocks until a reply brings it back to 15, so each
// iteration ends with at most 15 replies outstanding.
constexpr int64_t kInFlight = 16;

// Sending and reply handling share this thread: replies are counted only while Engine::Tick runs,
// so every wait here must tick rather than sleep.
void BM_tcp_roundtrip_throughput(benchmark::State& state) {
    engine::ResetForTests();
    Framework::CLogger::ResetForTests();
    Framework::CLogger::enableLog = false;  // as in a release build: no traffic lines
    Framework::SpawningSingletonComponent<Framework::MainThreadRunner>::ResetForTests();
    engine::Time::SetClock(std::make_shared<engine::FakeClock>());
    Framework::MainThreadRunner::Instance();
    auto* object = engine::SceneObject::Create("Starter");
    auto* mgr = object->AddComponent<Framework::SocketMgr>();
    {
        // The handler given to Init lives in this Lua state, so the manager is disposed of inside
        // this block, before the state is destroyed.
        script::LuaState lua;
        script::BindAll(lua);
        lua.DoString(R"(
            received = 0
            function OnMsg(resultCode, extId, cmd, body, downTag, socketType) received = received + 1 end
            Framework.SocketMgr.Instance:Init(1000000, OnMsg)
        )");
        lua_State* L = lua.L();
        // Reads the script's counter through the Lua stack. The pop balances the push from
        // lua_getglobal; without it each poll would leave one more value on the stack.
        auto received = [L] {
            lua_getglobal(L, "received");
            int64_t n = static_cast<int64_t>(lua_tonumber(L, -1));
            lua_pop(L, 1);
            return n;
        };

        selvane::tools::DemoServer::Options options;
        options.recordMessages = false;
        selvane::tools::DemoServer server(options);
        server.Start();
        if (!mgr->BeginConnect("127.0.0.1", server.Port(), 1)) throw std::runtime_error("connect refused");
        // The limit is taken from steady_clock because the engine runs on the fake clock and is
        // ticked with a zero step.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!mgr->IsConnected(1) && std::chrono::steady_clock::now() < deadline) engine::Engine::Tick(0.0f);
        if (!mgr->IsConnected(1)) {
            state.SkipWithError("no connection to the demo server");
        } else {
            mgr->NoDelay(1, 0, 0, 0, 1);
            const std::vector<uint8_t> body(kBody, 0x5A);
            int64_t sent = 0;
            for (auto _ : state) {
                mgr->SendProtoMsg(1, 1, body, 1);
                ++sent;
                while (sent - received() >= kInFlight) engine::Engine::Tick(0.0f);
            }
            while (received() < sent) engine::Engine::Tick(0.0f);
            // The last replies are drained first, so every message counted here has completed its
            // round trip.
            state.SetItemsProcessed(sent);
            state.counters["msgs"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
        }
        mgr->Dispose();
        server.Stop();
    }
    engine::ResetForTests();
}
BENCHMARK(BM_tcp_roundtrip_throughput)->UseRealTime()->MinTime(1.0);

// Reads exactly n bytes, looping because recv may return fewer than asked for. False means the
// peer closed the connection or an error occurred, and the buffer may then be partly filled. With
// n of 0 it returns true without touching the socket.
bool ReadAll(int fd, uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// Counterpart of ReadAll for partial sends. MSG_NOSIGNAL turns a write to a closed connection into
// an error return instead of a SIGPIPE that would end the process.
bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Big-endian decode of a length field: bytes 00 00 04 09 give 4 * 256 + 9 = 1033.
uint32_t BE32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

void BM_tcp_roundtrip_throughput_Baseline(benchmark::State& state) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    ::listen(listener, 1);
    // The port was left at zero, so bind let the kernel pick a free one; getsockname fetches it
    // for the connect below.
    socklen_t len = sizeof(a);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    // One thread can connect and then accept, because the kernel completes the handshake from the
    // listen backlog.
    int server = ::accept(listener, nullptr, nullptr);
    int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));

    // The server side: read a 13-byte client header and its body, answer with a 12-byte header and the body.
    std::jthread echo([server] {
        uint8_t head[13];
        std::vector<uint8_t> body;
        uint8_t downTag = 0;
        while (ReadAll(server, head, sizeof(head))) {
            // The length field counts what follows it: 9 more header bytes plus the body, so 1033
            // means a 1024-byte body.
            body.resize(BE32(head) - 9);
            if (!ReadAll(server, body.data(), body.size())) break;
            std::vector<uint8_t> reply(12 + body.size());
            // A reply has 8 header bytes after its length, so a 1024-byte body gives 1032. The tag
            // in the last byte wraps from 255 to 0.
            uint32_t size = static_cast<uint32_t>(8 + body.size());
            uint8_t h[12] = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size),
                             head[8], head[9], head[10], 0, 0, 0, head[12], downTag++};
            std::memcpy(reply.data(), h, 12);
            std::memcpy(reply.data() + 12, body.data(), body.size());
            if (!WriteAll(server, reply.data(), reply.size())) break;
        }
    });

    const std::vector<uint8_t> payload(kBody, 0x5A);
    int64_t sent = 0, received = 0;
    int32_t seq = 0;
    uint8_t head[12];
    std::vector<uint8_t> in;
    // Takes one whole reply off the stream. The body must be consumed even though it is not used,
    // or the next header would be read from the middle of it.
    auto readOne = [&] {
        if (!ReadAll(client, head, sizeof(head))) return false;
        in.resize(BE32(head) - 8);
        if (!ReadAll(client, in.data(), in.size())) return false;
        ++received;
        return true;
    };
    for (auto _ : state) {
        std::vector<uint8_t> out(13 + payload.size());
        uint32_t size = static_cast<uint32_t>(9 + payload.size());
        uint8_t h[13] = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size),
                         uint8_t(seq >> 24), uint8_t(seq >> 16), uint8_t(seq >> 8), uint8_t(seq), 0, 1, 1, 0, 0};
        ++seq;
        std::memcpy(out.data(), h, 13);
        std::memcpy(out.data() + 13, payload.data(), payload.size());
        WriteAll(client, out.data(), out.size());
        ++sent;
        while (sent - received >= kInFlight)
            if (!readOne()) break;
    }
    // Collects the replies still outstanding after the timed loop, and stops early if the
    // connection fails.
    while (received < sent)
        if (!readOne()) break;
    state.SetItemsProcessed(sent);
    state.counters["msgs"] = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
    // Shutting down the client makes the echo thread's read return 0, which ends its loop. Its
    // socket is closed only after the join, so the thread never uses a closed descriptor.
    echo.join();
    ::close(server);
    ::close(listener);
}
// Wall time is needed because the echo thread's work and the time blocked in recv do not show in
// this thread's CPU time.
BENCHMARK(BM_tcp_roundtrip_throughput_Baseline)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
