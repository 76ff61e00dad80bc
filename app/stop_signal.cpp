#include "app/stop_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

namespace selvane::app::StopSignal {

namespace {

using Clock = std::chrono::steady_clock;

// How long the frame loop has to take the stop before the running script is interrupted, and how
// long after that before the process is ended without its quit.
constexpr std::chrono::seconds kInterruptAfter{1};
constexpr std::chrono::seconds kEndAfter{3};

// The stop signals are blocked in every thread and read by the watchdog from a signalfd, so that no
// handler has to run on whatever thread the signal lands on (a thread busy in a script would run it
// late, or never, under some run-time checkers). A thread started before Install would not block
// them: for it the handler below writes the signal's number into the wake pipe, which is
// async-signal-safe. Shutdown wakes the watchdog through the same pipe with a 0.
int signalFd = -1;
int wakePipe[2] = {-1, -1};
std::atomic<int> signalNumber{0};

struct Watch {
    std::mutex mutex;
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
    const unsigned char number = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t written = write(wakePipe[1], &number, 1);
}

[[noreturn]] void End(int sig, const char* line) {
    std::fputs(line, stderr);
    std::fflush(stderr);
    _exit(128 + sig);
}

// The next signal's number; 0 for a wake-up or when the wait timed out.
int WaitForSignal(std::optional<Clock::time_point> until) {
    int timeout = -1;
    if (until) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
        timeout = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd fds[2] = {{signalFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
    if (::poll(fds, 2, timeout) <= 0) return 0;
    if (fds[0].revents & POLLIN) {
        signalfd_siginfo info{};
        if (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) return static_cast<int>(info.ssi_signo);
    }
    if (fds[1].revents & POLLIN) {
        unsigned char number = 0;
        if (::read(wakePipe[0], &number, 1) == 1) return number;
    }
    return 0;
}

void Watchdog() {
    Watch& w = W();
    std::optional<Clock::time_point> interruptAt, endAt;
    for (;;) {
        const int sig = WaitForSignal(interruptAt ? interruptAt : endAt);
        std::lock_guard lock(w.mutex);
        if (w.shuttingDown) return;
        if (sig != 0 && signalNumber.load() != 0) End(sig, "selvane: a second stop signal; ending at once\n");
        if (sig != 0) {
            signalNumber.store(sig);
            interruptAt = Clock::now() + kInterruptAfter;
        }
        if (w.taken) {
            interruptAt.reset();
            endAt.reset();
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (interruptAt && now >= *interruptAt) {
            w.interrupting = true;
            Hook(w);
            interruptAt.reset();
            endAt = now + kEndAfter;
        }
        if (endAt && now >= *endAt) {
            End(signalNumber.load(),
                "selvane: the main thread did not come back to the frame loop within a few seconds of the stop "
                "signal (a script loop the JIT compiled, or a call that does not return); ending without the quit\n");
        }
    }
}

}  // namespace

void Install() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // Every thread started from here on inherits the mask (the watchdog's included).
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    signalFd = ::signalfd(-1, &stops, SFD_CLOEXEC);
    if (::pipe2(wakePipe, O_CLOEXEC) != 0 || signalFd < 0) {
        // Without them the signals keep their default action, which ends the process at once.
        std::perror("selvane: stop signals");
        pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
        return;
    }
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
            // Only the standard library on exhaustion throws here; the stop is then left to the
            // frame loop alone.
        }
    });
}

bool TakeStop() {
    if (signalNumber.load() == 0) return false;
    Watch& w = W();
    std::lock_guard lock(w.mutex);
    if (w.taken) return false;
    w.taken = true;
    if (w.hooked) lua_sethook(w.state, nullptr, 0, 0);
    w.hooked = false;
    w.interrupting = false;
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
    }
    if (wakePipe[1] >= 0) {
        const unsigned char wake = 0;
        [[maybe_unused]] ssize_t written = write(wakePipe[1], &wake, 1);
    }
    if (w.thread.joinable()) w.thread.join();
}

}  // namespace selvane::app::StopSignal
