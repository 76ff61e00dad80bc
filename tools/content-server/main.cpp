// content-server: serves a folder over HTTP on 127.0.0.1 for the demo and manual runs.
//
//   content-server --root DIR [--port N] [--seconds S] [--cut BYTES] [--ignore-range] [--delay MS]
//                  [--fail STATUS]
//
// The misbehaviour options apply to every request. The server ends after --seconds (default 600) or
// on SIGINT/SIGTERM.

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "tools/content-server/content_server.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
    std::string root;
    int port = 0;
    int seconds = 600;
    selvane::tools::ContentServer::Behaviour b;
    bool misbehave = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "missing value for " << a << "\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--root") root = next();
        else if (a == "--port") port = std::stoi(next());
        else if (a == "--seconds") seconds = std::stoi(next());
        else if (a == "--cut") b.cutAfterBytes = std::stoll(next()), misbehave = true;
        else if (a == "--ignore-range") b.ignoreRange = true, misbehave = true;
        else if (a == "--delay") b.delayMs = std::stoi(next()), misbehave = true;
        else if (a == "--fail") b.failStatus = std::stoi(next()), misbehave = true;
        else {
            std::cerr << "usage: content-server --root DIR [--port N] [--seconds S] [--cut BYTES] [--ignore-range]"
                         " [--delay MS] [--fail STATUS]\n";
            return 2;
        }
    }
    if (root.empty()) {
        std::cerr << "content-server: --root is required\n";
        return 2;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    try {
        selvane::tools::ContentServer server(root, port);
        if (misbehave) server.Set("*", b);
        std::cout << "content-server: serving " << root << " at " << server.Url("/") << std::endl;
        for (int i = 0; i < seconds * 10 && !g_stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } catch (const std::exception& e) {
        std::cerr << "content-server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
