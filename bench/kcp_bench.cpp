// The KCP transport. Two cores wired back to back in memory: messages per second through Send, Input,
// Receive and Update (BM_kcp_core_throughput, items_per_second). And the battle link against the demo
// server's KCP endpoint over loopback UDP: 200-byte messages at 30 per second, once with 10% of the
// datagrams lost each way and 15 ms added each way (30 ms round trip), once without either. Each run
// lasts kRunSeconds (20 s; the runs happen once and every repetition of the bench script reports the same
// figures). Figures, as manual times:
//   kcp_p50_ms_loss10, kcp_p99_ms_loss10     one-way delivery latency, client send to server receipt (ms)
//   kcp_bytes_per_delivered_loss10           client datagram bytes sent (lost ones included) per byte
//                                            of byte message delivered (reported in seconds: 1 s = 1.0)
// and the same three with _noloss.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/clogger.h"
#include "core/main_thread_runner.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/time.h"
#include "net/byte_buf.h"
#include "net/kcp.h"
#include "net/socket_client.h"
#include "net/socket_mgr.h"
#include "net/udp_handle.h"
#include "script/class.h"
#include "script/lua_state.h"
#include "tools/demo-server/kcp_endpoint.h"

namespace {

using Framework::ByteBuf;
using Framework::Kcp;

constexpr size_t kBody = 200;
constexpr int kRate = 30;
constexpr int kRunSeconds = 20;

// Collects what a core sends instead of passing it on at once, so a core's Input is not entered
// from inside the other core's Output.
struct Pipe final : Framework::IKcpOutput {
    std::vector<ByteBuf> out;
    void Output(ByteBuf msg, Kcp&, void*) override { out.push_back(std::move(msg)); }
};

// Hands over the datagrams in order and without loss. The receiving core writes to the other pipe,
// so from.out does not grow while it is being walked.
void Deliver(Pipe& from, Kcp& to) {
    for (ByteBuf& d : from.out) to.Input(d);
    from.out.clear();
}

void BM_kcp_core_throughput(benchmark::State& state) {
    constexpr int kBatch = 64;
    Pipe toB, toA;
    // The wiring is crossed: what a sends lands in toB and is fed to b, and what b sends lands in
    // toA.
    Kcp a(7, &toB, nullptr), b(7, &toA, nullptr);
    for (Kcp* k : {&a, &b}) {
        k->NoDelay(1, 10, 2, 1);
        k->WndSize(512, 512);
    }
    const std::vector<uint8_t> body(kBody, 0x5A);
    // t is simulated time in milliseconds, moved on by 10 in each round, so the loop does not wait
    // for a real clock.
    int64_t t = 0, received = 0, sent = 0;
    // One round trip: a flushes, b takes in the datagrams and is drained, then b flushes and its
    // acknowledgements reach a before the next batch is sent.
    auto round = [&] {
        t += 10;
        a.Update(t);
        Deliver(toB, b);
        // A negative size means that no complete message is waiting; otherwise it is the exact
        // size of the buffer to receive into.
        for (int32_t size = b.PeekSize(); size >= 0; size = b.PeekSize()) {
            ByteBuf m(size);
            if (b.Receive(m) < 0) break;
            ++received;
        }
        b.Update(t);
        Deliver(toA, a);
    };
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            // Each message gets its own copy of the body, so that copy is part of the measured
            // cost.
            ByteBuf m{std::vector<uint8_t>(body)};
            a.Send(m);
        }
        sent += kBatch;
        round();
    }
    // Messages still under way when timing ends get up to 1,000 more rounds, which is 10 seconds
    // of simulated time. After that, any difference between sent and received is an error.
    for (int i = 0; i < 1000 && received < sent; ++i) round();
    if (received != sent) state.SkipWithError("messages lost in memory");
    state.SetItemsProcessed(received);
}
BENCHMARK(BM_kcp_core_throughput)->UseRealTime()->MinTime(1.0);

// ok stays false unless every message sent was matched with an arrival, so zero figures from a
// failed connection are not taken for results.
struct LinkFigures {
    double p50Ms = 0, p99Ms = 0, bytesPerDelivered = 0;
    bool ok = false;
};

// Works on its own copy because it sorts. It picks the nearest rank without interpolating: for 600
// values, p = 0.50 gives index 300 and p = 0.99 gives index 593. An empty list gives 0.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

LinkFigures RunLink(bool lossy) {
    LinkFigures figures;
    // A process may run the link twice, lossy and lossless, so global state is reset before each
    // run and again at its end.
    engine::ResetForTests();
    Framework::CLogger::ResetForTests();
    Framework::CLogger::enableLog = false;
    Framework::SpawningSingletonComponent<Framework::MainThreadRunner>::ResetForTests();
    // The engine gets a fake clock, while the latencies are taken from steady_clock and do not
    // depend on it.
    engine::Time::SetClock(std::make_shared<engine::FakeClock>());
    Framework::MainThreadRunner::Instance();
    Framework::UdpManager::Instance().Close();
    auto* object = engine::SceneObject::Create("Starter");
    auto* mgr = object->AddComponent<Framework::SocketMgr>();
    {
        // The OnMsg callback lives in this state, so the manager is disposed of at the end of the
        // block, before lua is destroyed.
        script::LuaState lua;
        script::BindAll(lua);
        lua.DoString("function OnMsg() end; Framework.SocketMgr.Instance:Init(0, OnMsg)");
        selvane::tools::KcpEndpoint::Options options;
        options.recordMessages = true;  // the latencies come from the record
        if (lossy) {
            options.dropShare = 0.10;
            options.delayShare = 1.0;
            options.delayMs = 15;
        }
        selvane::tools::KcpEndpoint server(options);
        server.Start();
        // With echo off the messages flow one way, from client to server.
        server.SetEcho(false);
        const int type = Framework::SocketType::BATTLE;
        mgr->BeginConnect("127.0.0.1", server.Port(), type);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The engine is ticked while waiting, for at most 20 seconds. If the link does not come
        // up, the figures stay at zero and ok stays false.
        while (!mgr->IsConnected(type) && std::chrono::steady_clock::now() < deadline) {
            engine::Engine::Tick(0.001f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (mgr->IsConnected(type) && server.WaitForLinks(1, std::chrono::seconds(5))) {
            // Taken once the link is up, so traffic from connecting is subtracted from the totals.
            const auto before = server.GetTraffic();
            const int total = kRate * kRunSeconds;
            std::map<int32_t, std::chrono::steady_clock::time_point> sentAt;
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < total; ++i) {
                // Each send time is counted from the start rather than from the previous send, so
                // a late message does not shift those after it. Message 31 is due at 1,033,333
                // microseconds.
                std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * i / kRate));
                std::vector<uint8_t> body(kBody, 0x5A);
                // The first bytes of the body carry the message number, which is how an arrival is
                // matched with its send time.
                std::memcpy(body.data(), &i, sizeof(i));
                // Stamped before the send, so time spent queued in the client counts as latency.
                sentAt[i] = std::chrono::steady_clock::now();
                mgr->SendProtoMsg(1, 1, std::move(body), type);
                engine::Engine::Tick(1.0f / kRate);
            }
            // Gives late messages up to 10 seconds. The outcome is not checked here, because the
            // count behind ok shows whether any are missing.
            server.WaitForReceived(static_cast<size_t>(total), std::chrono::seconds(10));
            const auto after = server.GetTraffic();
            std::vector<double> latencies;
            for (const auto& r : server.ReceivedMessages()) {
                int32_t i;
                if (r.body.size() < sizeof(i)) continue;
                std::memcpy(&i, r.body.data(), sizeof(i));
                auto it = sentAt.find(i);
                if (it == sentAt.end()) continue;
                // Both times come from the same clock in the same process, so the difference is a
                // true one-way delay.
                latencies.push_back(std::chrono::duration<double, std::milli>(r.arrival - it->second).count());
            }
            const double delivered = static_cast<double>(after.clientMessageBytes - before.clientMessageBytes);
            figures.p50Ms = Percentile(latencies, 0.50);
            figures.p99Ms = Percentile(latencies, 0.99);
            // For example, 180,000 datagram bytes for 120,000 delivered message bytes give 1.5.
            // Nothing delivered gives 0 instead of a division by zero.
            figures.bytesPerDelivered =
                delivered > 0 ? static_cast<double>(after.clientDatagramBytes - before.clientDatagramBytes) / delivered : 0;
            figures.ok = latencies.size() == static_cast<size_t>(total);
        }
        // The client is closed while the server is still running, then the server is stopped.
        mgr->Dispose();
        server.Stop();
    }
    engine::ResetForTests();
    Framework::UdpManager::Instance().Close();
    return figures;
}

// Runs each kind of link once and keeps the figures, so six benchmarks cost two runs. Map entries
// do not move, so a returned reference stays valid when the other kind is added.
const LinkFigures& Figures(bool lossy) {
    static std::map<bool, LinkFigures> cache;
    auto it = cache.find(lossy);
    if (it == cache.end()) it = cache.emplace(lossy, RunLink(lossy)).first;
    return it->second;
}

void Report(benchmark::State& state, bool lossy, double LinkFigures::*figure, double scale) {
    const LinkFigures& f = Figures(lossy);
    for (auto _ : state) state.SetIterationTime(f.*figure * scale);
    if (!f.ok) state.SkipWithError("not every message was delivered");
    state.counters["p50_ms"] = f.p50Ms;
    state.counters["p99_ms"] = f.p99Ms;
    state.counters["bytes_per_delivered"] = f.bytesPerDelivered;
}

void BM_kcp_p50_ms_loss10(benchmark::State& s) { Report(s, true, &LinkFigures::p50Ms, 1e-3); }
void BM_kcp_p99_ms_loss10(benchmark::State& s) { Report(s, true, &LinkFigures::p99Ms, 1e-3); }
void BM_kcp_bytes_per_delivered_loss10(benchmark::State& s) { Report(s, true, &LinkFigures::bytesPerDelivered, 1.0); }
void BM_kcp_p50_ms_noloss(benchmark::State& s) { Report(s, false, &LinkFigures::p50Ms, 1e-3); }
void BM_kcp_p99_ms_noloss(benchmark::State& s) { Report(s, false, &LinkFigures::p99Ms, 1e-3); }
void BM_kcp_bytes_per_delivered_noloss(benchmark::State& s) { Report(s, false, &LinkFigures::bytesPerDelivered, 1.0); }

// One iteration is enough, since further ones would report the same stored figure.
BENCHMARK(BM_kcp_p50_ms_loss10)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kcp_p99_ms_loss10)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kcp_bytes_per_delivered_loss10)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_kcp_p50_ms_noloss)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kcp_p99_ms_noloss)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kcp_bytes_per_delivered_noloss)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
