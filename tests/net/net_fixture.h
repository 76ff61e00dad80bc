// Shared fixture of the connection tests: a fresh engine on a fake clock, the runner and a SocketMgr on a
// start-up object, a script state with the exports, a log capture for every thread, and an injectable
// socket whose connect, reads and writes the test scripts.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/clogger.h"
#include "core/game_device.h"
#include "core/main_thread_runner.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/time.h"
#include "net/socket_factory.h"
#include "net/socket_io.h"
#include "net/socket_mgr.h"
#include "script/class.h"
#include "script/lua_state.h"

namespace nettest {

// A socket whose behaviour the test sets: how the connect ends, what each read returns, how much each
// write takes.
class FakeSocket final : public Framework::ISocket {
public:
    // AtOnce and Refused make StartConnect return true, but Refused leaves connected_ false, so
    // EndConnect throws. Later and Never return false and leave the outcome to WaitConnect, which
    // succeeds without delay for Later and blocks until Close for Never.
    enum class Connect { AtOnce, Later, Never, Refused };
    Connect connectMode = Connect::AtOnce;
    size_t sendPiece = 0;      // 0: every write takes everything
    bool failSends = false;    // writes fail with EPIPE
    bool blockSends = false;   // writes wait until the socket is closed (a peer that reads nothing)

    bool StartConnect(const Framework::IPEndPoint&) override {
        switch (connectMode) {
            case Connect::AtOnce: connected_ = true; return true;
            case Connect::Refused: return true;
            default: return false;
        }
    }
    void WaitConnect() override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (connectMode == Connect::Later) {
            connected_ = true;
            return;
        }
        changed_.wait(lock, [this] { return closed_; });
    }
    bool Connected() const override {
        std::lock_guard<std::mutex> g(mutex_);
        // Close wins over an earlier successful connect. The method takes mutex_ itself and
        // std::mutex is not recursive, so no caller may hold it; EndConnect calls it unlocked for
        // that reason.
        return connected_ && !closed_;
    }
    void EndConnect() override {
        if (!Connected()) throw Framework::SocketError(111, "connect: Connection refused");
    }
    size_t Receive(uint8_t* buffer, size_t length) override {
        std::unique_lock<std::mutex> lock(mutex_);
        // Counted and announced before the wait, so that WaitDrained wakes when the reader comes
        // back for more.
        ++readsWaiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return closed_ || !chunks_.empty(); });
        --readsWaiting_;
        // Closed with nothing left reads as end of stream. Chunks fed before Close are still
        // handed out first, because the queue is checked here, not closed_.
        if (chunks_.empty()) return 0;
        std::vector<uint8_t>& front = chunks_.front();
        // One read never joins two chunks, but a short buffer splits one: 14 fed bytes read with
        // length 12 give 12, then 2. An empty chunk makes the read return 0, just as a closed
        // socket does.
        size_t n = std::min(length, front.size());
        std::copy(front.begin(), front.begin() + static_cast<long>(n), buffer);
        front.erase(front.begin(), front.begin() + static_cast<long>(n));
        if (front.empty()) chunks_.pop_front();
        // The end comes with the read that takes the last chunk, not with Feed, so the reader gets
        // all data before its next call returns 0.
        if (chunks_.empty() && endAfterData_) closed_ = true;
        return n;
    }
    size_t Send(const uint8_t* buffer, size_t length) override {
        std::unique_lock<std::mutex> g(mutex_);
        if (blockSends) {
            ++sendsBlocked_;
            changed_.notify_all();
            // The wait releases the mutex, which lets Close get in; the write then fails below
            // with error 32 because closed_ is set.
            changed_.wait(g, [this] { return closed_; });
        }
        if (failSends || closed_) throw Framework::SocketError(32, "send: Broken pipe");
        // A sendPiece of 5 takes 13 bytes as 5, 5 and 3, provided the caller sends the remainder
        // again. sendCalls_ counts these three writes, while writes that threw are not counted.
        size_t n = sendPiece ? std::min(sendPiece, length) : length;
        sent_.insert(sent_.end(), buffer, buffer + n);
        ++sendCalls_;
        changed_.notify_all();
        return n;
    }
    void SetNoDelay(bool on) override { noDelay = on; }
    void SetReceiveTimeout(int ms) override { timeout = ms; }
    void Close() override {
        std::lock_guard<std::mutex> g(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    bool IsClosed() const override {
        std::lock_guard<std::mutex> g(mutex_);
        return closed_;
    }

    // Each chunk is what one read returns (split further only by the reader's length).
    void Feed(std::vector<std::vector<uint8_t>> chunks, bool closeAfter = false) {
        std::lock_guard<std::mutex> g(mutex_);
        for (auto& c : chunks) chunks_.push_back(std::move(c));
        endAfterData_ = closeAfter;
        changed_.notify_all();
    }
    // True once everything fed was read and the reader waits again (the last message is queued).
    bool WaitDrained(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        // An empty queue alone is not enough: the reader may still be working on the last bytes.
        // Its next Receive shows that it has finished with them. False means the timeout passed.
        return changed_.wait_for(lock, timeout, [this] { return chunks_.empty() && (readsWaiting_ > 0 || closed_); });
    }
    bool WaitSent(size_t bytes, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return sent_.size() >= bytes; });
    }
    std::vector<uint8_t> Sent() const {
        std::lock_guard<std::mutex> g(mutex_);
        return sent_;
    }
    int SendCalls() const {
        std::lock_guard<std::mutex> g(mutex_);
        return sendCalls_;
    }
    // Writes that have waited (or wait) for a peer that reads nothing.
    int SendsBlocked() const {
        std::lock_guard<std::mutex> g(mutex_);
        return sendsBlocked_;
    }
    // Bytes fed and not read yet.
    size_t Unread() const {
        std::lock_guard<std::mutex> g(mutex_);
        size_t n = 0;
        for (auto& c : chunks_) n += c.size();
        return n;
    }

    std::atomic<bool> noDelay{false};
    std::atomic<int> timeout{-1};

private:
    mutable std::mutex mutex_;
    // One condition variable serves waits with different predicates, so changes are announced with
    // notify_all; notify_one could wake a waiter that has no use for the change and leave the
    // right one asleep.
    std::condition_variable changed_;
    bool connected_ = false;
    bool closed_ = false;
    bool endAfterData_ = false;
    int readsWaiting_ = 0;
    int sendCalls_ = 0;
    int sendsBlocked_ = 0;
    std::deque<std::vector<uint8_t>> chunks_;
    std::vector<uint8_t> sent_;
};

class FakeProvider final : public Framework::ISocketProvider {
public:
    std::function<void(FakeSocket&)> configure;
    std::vector<std::shared_ptr<FakeSocket>> made;
    std::vector<bool> families;  // true for IPv6
    std::shared_ptr<Framework::ISocket> CreateTcp(bool ipv6) override {
        auto s = std::make_shared<FakeSocket>();
        // Runs before the socket is handed out, so connectMode and the send switches are in place
        // when StartConnect is called.
        if (configure) configure(*s);
        made.push_back(s);
        families.push_back(ipv6);
        return s;
    }
};

// A server message: 12-byte header and body.
inline std::vector<uint8_t> ServerMessage(int16_t extId, uint8_t cmd, int16_t resultCode, uint8_t downTag,
                                          std::vector<uint8_t> body, int64_t packetSize = -1) {
    // The size field leaves out its own four bytes: a 2-byte body gives 8 + 2 = 10 in a message of
    // 14 bytes. A packetSize of 0 or more is written as given, so a test can announce a length
    // that does not fit the body.
    uint32_t size = packetSize >= 0 ? static_cast<uint32_t>(packetSize) : static_cast<uint32_t>(8 + body.size());
    std::vector<uint8_t> out;
    out.reserve(12 + body.size());
    for (uint8_t b : {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size),
                      uint8_t(uint16_t(extId) >> 8), uint8_t(extId), cmd, uint8_t(0),
                      uint8_t(uint16_t(resultCode) >> 8), uint8_t(resultCode), uint8_t(0), downTag})
        out.push_back(b);
    for (uint8_t b : body) out.push_back(b);
    return out;
}

class NetTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        // The log files take their lock in Init; the connection threads log from the start.
        Framework::CLogger::Init();
        Framework::CLogger::enableLog = true;
        Framework::CLogger::enableWarnLog = true;
        clock = std::make_shared<engine::FakeClock>();
        engine::Time::SetClock(clock);
        // The callback can run on a connection thread, hence logMutex. It captures this, so
        // TearDown must disconnect it before the fixture goes away.
        hook = engine::Application::logMessageReceivedThreaded().Connect(
            [this](const std::string& m, const std::string&, engine::LogType) {
                std::lock_guard<std::mutex> g(logMutex);
                logs.push_back(m);
            });
        Framework::MainThreadRunner::Instance();
        starter = engine::SceneObject::Create("Starter");
        mgr = starter->AddComponent<Framework::SocketMgr>();
        state = std::make_unique<script::LuaState>();
        script::BindAll(*state);
        // Record turns one call into one string, with every table written as 'self', and Dump
        // joins the calls with ';'. Record('lost', 1) followed by Record(0, '') dumps as
        // "lost,1;0," with an empty last field. Using select('#') keeps nil arguments, which
        // appear as nil.
        state->DoString(R"(
            got = {}
            function Record(...)
                local parts = {}
                for i = 1, select('#', ...) do
                    local v = select(i, ...)
                    parts[#parts + 1] = type(v) == 'table' and 'self' or tostring(v)
                end
                got[#got + 1] = table.concat(parts, ',')
            end
            function Dump() return table.concat(got, ';') end
            function Count() return #got end
            function Clear() got = {} end
        )");
    }
    void TearDown() override {
        Reset();  // destroys the manager: its connections stop and join their threads
        engine::Application::logMessageReceivedThreaded().Disconnect(hook);
        // Released last: the manager was given functions of this state through Init and the
        // callback setters, so the state has to outlive it.
        state.reset();
    }
    // Runs before and after each test because this state is process-wide. The socket provider is
    // cleared too, so InstallFakes has to be called after SetUp.
    static void Reset() {
        engine::ResetForTests();
        Framework::CLogger::ResetForTests();
        Framework::SpawningSingletonComponent<Framework::MainThreadRunner>::ResetForTests();
        Framework::SocketFactory::ResetForTests();
        Framework::SetSocketProvider(nullptr);
        Framework::GameDevice::isRunning = true;
    }

    std::shared_ptr<FakeProvider> InstallFakes(std::function<void(FakeSocket&)> configure = {}) {
        auto p = std::make_shared<FakeProvider>();
        p->configure = std::move(configure);
        Framework::SetSocketProvider(p);
        return p;
    }

    static void Frame(float dt = 0.02f) { engine::Engine::Tick(dt); }
    // Runs frames until pred holds; bounded by 10 seconds of real time.
    static bool PumpUntil(const std::function<bool()>& pred) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            // The frame comes before the check, so even a condition that already holds costs one
            // tick. Each round passes 0.02 s to the engine but sleeps about 1 ms, so frame time
            // can run well ahead of real time.
            Frame();
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return pred();
    }

    // Waits, without running frames, until another thread makes pred true; bounded by 10 seconds of
    // real time.
    static bool WaitUntil(const std::function<bool()>& pred) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // pred runs on the calling thread while others change what it reads, so it has to do its
        // own locking, as the FakeSocket getters do.
        while (!pred()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    void Lua(const std::string& code) { state->DoString(code); }
    std::string Dump() { return state->Call<std::string>("Dump"); }
    int Count() { return state->Call<int>("Count"); }

    void ClearLogs() {
        std::lock_guard<std::mutex> g(logMutex);
        logs.clear();
    }
    int LogCount(const std::string& part) {
        std::lock_guard<std::mutex> g(logMutex);
        int n = 0;
        for (auto& l : logs) n += l.find(part) != std::string::npos;
        return n;
    }
    std::vector<std::string> LogsWith(const std::string& part) {
        std::lock_guard<std::mutex> g(logMutex);
        std::vector<std::string> out;
        for (auto& l : logs)
            if (l.find(part) != std::string::npos) out.push_back(l);
        return out;
    }

    std::shared_ptr<engine::FakeClock> clock;
    engine::SceneObject* starter = nullptr;
    Framework::SocketMgr* mgr = nullptr;
    std::unique_ptr<script::LuaState> state;
    std::mutex logMutex;
    std::vector<std::string> logs;
    engine::ConnectionId hook = 0;
};

}  // namespace nettest
