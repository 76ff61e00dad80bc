#include "app/stop_signal.h"

#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace selvane::app::StopSignal {

namespace {

// How long the frame loop has to take the stop before the running script is interrupted, and how
// long after that before the process is ended without its quit.
constexpr std::chrono::seconds kInterruptAfter{1};
constexpr std::chrono::seconds kEndAfter{3};

// Touched by the signal handler: lock-free atomics and a semaphore only.
std::atomic<int> signalCount{0};
std::atomic<int> signalNumber{0};
static_assert(std::atomic<int>::is_always_lock_free);
sem_t wake;

struct Watch {
    std::mutex mutex;
    std::condition_variable changed;
    lua_State* state = nullptr;  // the running script state
    bool interrupting = false;   // the hook goes on every state until the stop is taken
    bool hooked = false;         // the hook is on `state`
    bool taken = false;
    bool shuttingDown = false;
    std::thread thread;
};

// Never destroyed: a signal may come while the process exits.
Watch& W() {
    static Watch* watch = new Watch;
    return *watch;
}

// Raised from a count hook: the error unwinds the running script to whoever called it from native code
// (the start-up, a per-frame call), which logs it. The hook stays until the stop is taken, so a loop
// that catches the error with pcall meets it again at its next instruction.
void InterruptHook(lua_State* L, lua_Debug*) {
    luaL_where(L, 0);
    lua_pushfstring(L, "%sinterrupted: the client received a stop signal", lua_tostring(L, -1));
    lua_error(L);
}

void Hook(Watch& w) {
    if (w.state && !w.hooked) {
        lua_sethook(w.state, &InterruptHook, LUA_MASKCOUNT, 1);
        w.hooked = true;
    }
}

void OnSignal(int sig) {
    if (signalCount.fetch_add(1) == 0) {
        signalNumber.store(sig);
        sem_post(&wake);
        return;
    }
    static const char kLine[] = "selvane: a second stop signal; ending at once\n";
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, kLine, sizeof kLine - 1);
    _exit(128 + sig);
}

void Watchdog() {
    while (sem_wait(&wake) != 0 && errno == EINTR) {
    }
    Watch& w = W();
    std::unique_lock lock(w.mutex);
    const auto done = [&] { return w.taken || w.shuttingDown; };
    if (done() || w.changed.wait_for(lock, kInterruptAfter, done)) return;
    w.interrupting = true;
    Hook(w);
    if (w.changed.wait_for(lock, kEndAfter, done)) return;
    const int sig = signalNumber.load();
    std::fprintf(stderr,
                 "selvane: the main thread did not come back to the frame loop within %lld seconds of the stop "
                 "signal (a script loop the JIT compiled, or a call that does not return); ending without the quit\n",
                 static_cast<long long>((kInterruptAfter + kEndAfter).count()));
    std::fflush(stderr);
    _exit(128 + sig);
}

}  // namespace

void Install() {
    sem_init(&wake, 0, 0);
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    W().thread = std::thread([] {
        try {
            Watchdog();
        } catch (...) {
            // Nothing in it throws but the standard library on exhaustion; the stop then ends the
            // process through a second signal only.
        }
    });
}

bool TakeStop() {
    if (signalCount.load() == 0) return false;
    Watch& w = W();
    std::lock_guard lock(w.mutex);
    if (w.taken) return false;
    w.taken = true;
    if (w.hooked) lua_sethook(w.state, nullptr, 0, 0);
    w.hooked = false;
    w.interrupting = false;
    w.changed.notify_all();
    return true;
}

int Signal() { return signalNumber.load(); }

void SetScriptState(lua_State* L) {
    Watch& w = W();
    std::lock_guard lock(w.mutex);
    w.state = L;
    w.hooked = false;
    if (w.interrupting) Hook(w);
}

void Shutdown() {
    Watch& w = W();
    {
        std::lock_guard lock(w.mutex);
        w.shuttingDown = true;
        w.state = nullptr;
        w.changed.notify_all();
    }
    sem_post(&wake);
    if (w.thread.joinable()) w.thread.join();
}

}  // namespace selvane::app::StopSignal
