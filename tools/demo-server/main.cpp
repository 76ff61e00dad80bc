// demo-server: the local game server of the demo. Listens on a literal loopback address, echoes every
// client message and stops on SIGINT/SIGTERM or after its time limit. The KCP endpoint listens on UDP
// at the same port number as the TCP listener (when that UDP port is free; otherwise an ephemeral one,
// printed).
//
//   demo-server [--host 127.0.0.1] [--port 0] [--seconds 600] [--split BYTES] [--loss PERCENT]
//               [--delay MS]

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "tools/demo-server/demo_server.h"
#include "tools/demo-server/kcp_endpoint.h"

namespace {
// Set in the signal handler and polled by the wait loop in main. A handler may portably write
// little more than a volatile sig_atomic_t, so all shutdown work stays in main.
volatile sig_atomic_t stopRequested = 0;
void OnSignal(int) { stopRequested = 1; }
}  // namespace

int main(int argc, char** argv) {
    selvane::tools::DemoServer::Options options;
    long seconds = 600;
    long split = 0;
    double loss = 0;
    long delay = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Moves i on to the option's value, so the loop's own ++i then reaches the next option. An
        // option at the end of the line exits with status 2 instead of reading past argv.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "demo-server: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        // The numbers are read with atoi, atol and atof, which give 0 for text that is not a
        // number: that leaves split, loss and delay off and sends seconds back to 600.
        if (arg == "--host") options.host = value();
        else if (arg == "--port") options.port = std::atoi(value());
        else if (arg == "--seconds") seconds = std::atol(value());
        else if (arg == "--split") split = std::atol(value());
        else if (arg == "--loss") loss = std::atof(value());
        else if (arg == "--delay") delay = std::atol(value());
        else {
            std::fprintf(stderr, "usage: demo-server [--host ADDR] [--port N] [--seconds N] [--split BYTES] [--loss PERCENT] "
                         "[--delay MS]\n");
            return 2;
        }
    }
    // Compared as text, so "localhost" is refused too.
    if (options.host != "127.0.0.1" && options.host != "::1") {
        std::fprintf(stderr, "demo-server: only loopback addresses (127.0.0.1, ::1) are served\n");
        return 2;
    }
    // Out-of-range times go back to the default instead of being clamped: 90000 gives 600, not
    // 86400.
    if (seconds <= 0 || seconds > 24 * 3600) seconds = 600;
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    // Without this, writing to a connection the client has already closed would end the whole
    // process; ignored, the write just fails.
    signal(SIGPIPE, SIG_IGN);

    selvane::tools::DemoServer server(options);
    try {
        server.Start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    if (split > 0) server.SetSplitWrites(static_cast<size_t>(split));
    selvane::tools::KcpEndpoint::Options kcpOptions;
    kcpOptions.host = options.host;
    // Asked of the server after Start(), not copied from options.port, which may be 0.
    kcpOptions.port = server.Port();
    // Percent to share: 5 becomes 0.05. Values of 0 or less, or 100 and more, leave the option's
    // default.
    if (loss > 0 && loss < 100) kcpOptions.dropShare = loss / 100.0;
    if (delay > 0 && delay <= 10000) {
        kcpOptions.delayShare = 1.0;
        kcpOptions.delayMs = static_cast<int>(delay);
    }
    auto kcp = std::make_unique<selvane::tools::KcpEndpoint>(kcpOptions);
    try {
        kcp->Start();
    } catch (const std::exception&) {
        // Port 0 lets the system pick a free UDP port. A fresh endpoint replaces the one that
        // failed to start, and a second failure ends the program with status 1.
        kcpOptions.port = 0;
        kcp = std::make_unique<selvane::tools::KcpEndpoint>(kcpOptions);
        try {
            kcp->Start();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    std::printf("demo-server listening on %s:%d\n", options.host.c_str(), server.Port());
    std::printf("demo-server kcp on %s:%d\n", options.host.c_str(), kcp->Port());
    // Output to a pipe or file is buffered, so without the flush a launching script would not see
    // the ports while the server runs.
    std::fflush(stdout);
    // The steady clock keeps the time limit unaffected by changes to the system time. A stop
    // request is noticed after one 50 ms sleep at the latest.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!stopRequested && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kcp->Stop();
    server.Stop();
    std::printf("demo-server stopped after %d TCP connections and %d KCP links, %zu TCP and %zu KCP messages\n",
                server.AcceptedCount(), kcp->LinksStarted(), server.ReceivedCount(), kcp->ReceivedCount());
    return 0;
}
