#pragma once
// A small HTTP content server on loopback for the update machinery's tests, benchmarks and demo: it
// serves the files of a folder, answers byte ranges with 206 and Content-Range, and can be told to
// misbehave per path: cut a transfer after N body bytes, answer a range request with 200 and the whole
// file, wait before answering, stall mid-body, send a body without end, or fail with a status.
//
//   ContentServer server(folder);                        // 127.0.0.1, a free port
//   server.Set("/patches/a.zip", {.cutAfterBytes = 4096, .times = 1});
//   std::string url = server.Url("/patches/a.zip");
//
// Requests are served on the server's own threads; it stops (and joins them) when destroyed.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace selvane::tools {

class ContentServer {
public:
    struct Behaviour {
        int64_t cutAfterBytes = -1;  // end the connection after this many body bytes (-1: never)
        bool ignoreRange = false;    // answer a range request with 200 and the whole file
        int delayMs = 0;             // wait before answering
        int failStatus = 0;          // answer with this status and no file (0: serve normally)
        int times = -1;              // how many requests behave so before the path is served normally (-1: all)
        int64_t stallAfterBytes = -1;  // after this many body bytes send nothing more, holding the connection
        bool endless = false;        // a body of filler bytes without end instead of the file (200, no length)
        int pauseMs = 0;             // wait before each body chunk of 64 KiB
    };
    struct Request {
        std::string path;
        std::string range;  // the Range header, empty when none
    };

    // port 0 picks a free port. Throws std::runtime_error when it cannot listen.
    explicit ContentServer(std::string root, int port = 0);
    ~ContentServer();
    ContentServer(const ContentServer&) = delete;
    ContentServer& operator=(const ContentServer&) = delete;

    int port() const { return port_; }
    std::string Url(const std::string& path = "") const;
    const std::string& root() const { return root_; }

    // Behaviour of one request path ("/a/b.zip"), or of every path when path is "*".
    void Set(const std::string& path, Behaviour behaviour);
    void Clear();
    std::vector<Request> requests() const;
    void ClearRequests();
    // Bodies that ended because the client went away before their end.
    int abandonedBodies() const { return abandoned_.load(); }
    // Ends the server (idempotent); the destructor calls it.
    void Stop();

private:
    bool TakeBehaviour(const std::string& path, Behaviour& out);
    // Waits ms milliseconds unless the server stops first; false when it stops.
    bool Pause(int ms) const;

    std::string root_;
    int port_ = 0;
    std::unique_ptr<httplib::Server> server_;
    std::jthread thread_;
    mutable std::mutex lock_;
    std::map<std::string, Behaviour> behaviours_;
    std::vector<Request> requests_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> abandoned_{0};
};

}  // namespace selvane::tools
