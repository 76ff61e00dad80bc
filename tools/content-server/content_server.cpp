#include "tools/content-server/content_server.h"

#include <httplib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace selvane::tools {

namespace {

namespace fs = std::filesystem;

// The most bytes one provider call sends, and so the step at which pauseMs applies: a 1 MiB body
// takes 16 chunks, at 100 ms each at least 1.6 seconds.
constexpr size_t kChunk = 64 * 1024;

bool SafeRequestPath(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) return false;
    // Whole components are compared, so /a/../b is refused while /a..b passes.
    for (const auto& part : fs::path(path.substr(1)))
        if (part == "..") return false;
    return true;
}

// One "bytes=a-b" or "bytes=a-" range; false for anything else (served whole).
bool ParseRange(const std::string& header, int64_t& first, int64_t& last) {
    constexpr std::string_view unit = "bytes=";
    if (header.rfind(unit, 0) != 0 || header.find(',') != std::string::npos) return false;
    const std::string range = header.substr(unit.size());
    const size_t dash = range.find('-');
    // A suffix range such as bytes=-500 has its dash first and is refused here, so the caller
    // sends the whole file.
    if (dash == std::string::npos || dash == 0) return false;
    try {
        first = std::stoll(range.substr(0, dash));
        // An open end is stored as -1: bytes=40- gives first 40 and last -1, which the handler
        // turns into the file's last index.
        last = dash + 1 < range.size() ? std::stoll(range.substr(dash + 1)) : -1;
    } catch (const std::exception&) {
        return false;
    }
    return first >= 0 && (last == -1 || last >= first);
}

}  // namespace

ContentServer::ContentServer(std::string root, int port) : root_(std::move(root)), server_(std::make_unique<httplib::Server>()) {
    // A client that goes away mid-body makes the next write fail; without this it would end the whole
    // process hosting the server (a test, the benchmark) with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    server_->set_keep_alive_max_count(100000);
    server_->set_keep_alive_timeout(1);  // also bounds how long a stop waits for idle connections
    server_->Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string range = req.has_header("Range") ? req.get_header_value("Range") : std::string();
        {
            // This guard must end before TakeBehaviour, which locks the same non-recursive mutex.
            // Logging comes first, so requests that fail or stall are recorded too.
            std::lock_guard<std::mutex> guard(lock_);
            requests_.push_back({req.path, range});
        }
        Behaviour b;
        TakeBehaviour(req.path, b);
        // Sleeping in steps of 10 ms lets a stop cut the delay short; 25 ms is rounded up to three
        // steps, 30 ms.
        for (int waited = 0; waited < b.delayMs && !stopping_.load(); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A failure status wins over endless, and both are decided before the file lookup, so
        // neither needs an existing file.
        if (b.failStatus > 0) {
            res.status = b.failStatus;
            res.set_content("failure on request", "text/plain");
            return;
        }
        if (b.endless) {
            auto filler = std::make_shared<std::vector<char>>(kChunk, 'x');
            const int pause = b.pauseMs;
            res.status = 200;
            res.set_chunked_content_provider("application/octet-stream",
                                             [this, filler, pause](size_t, httplib::DataSink& sink) {
                                                 if (!Pause(pause)) return false;
                                                 if (sink.write(filler->data(), filler->size())) return true;
                                                 ++abandoned_;
                                                 return false;
                                             });
            return;
        }
        if (!SafeRequestPath(req.path)) {
            res.status = 403;
            return;
        }
        const fs::path file = fs::path(root_) / req.path.substr(1);
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        const int64_t size = static_cast<int64_t>(fs::file_size(file, ec));
        int64_t first = 0;
        // Inclusive, so an empty file gives -1 and a length of 0, and the first provider call ends
        // the body.
        int64_t last = size - 1;
        int64_t rfirst = 0, rlast = 0;
        if (!range.empty() && !b.ignoreRange && ParseRange(range, rfirst, rlast)) {
            if (rfirst >= size) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(size));
                return;
            }
            first = rfirst;
            // An end at or past the last byte means "to the end".
            last = (rlast == -1 || rlast >= size) ? size - 1 : rlast;
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                std::to_string(size));
        } else {
            res.status = 200;
        }
        // With 100 bytes, both bytes=40- and bytes=40-500 end at index 99, which makes 60 bytes.
        const int64_t length = last - first + 1;
        auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
        in->seekg(first);
        auto buffer = std::make_shared<std::vector<char>>(kChunk);
        const int64_t cut = b.cutAfterBytes;
        const int64_t stall = b.stallAfterBytes;
        const int pause = b.pauseMs;
        // Chunked bodies: the server library rewrites ranges of sized bodies on its own.
        res.set_chunked_content_provider(
            "application/octet-stream",
            [this, in, buffer, length, cut, stall, pause](size_t offset, httplib::DataSink& sink) {
                // Counts body bytes, not file positions: a cut or stall in a range answer is
                // measured from the range's first byte.
                const auto sent = static_cast<int64_t>(offset);
                if (stopping_.load()) return false;
                if (sent >= length) {
                    sink.done();
                    return true;
                }
                int64_t want = std::min<int64_t>(static_cast<int64_t>(buffer->size()), length - sent);
                if (cut >= 0) {
                    if (sent >= cut) return false;  // ends the connection mid-body
                    // A cut at 100000 sends 65536 bytes, then 34464, and the next call ends the
                    // connection. A cut at or past the length has no effect, as the finished body
                    // is checked first.
                    want = std::min(want, cut - sent);
                }
                if (stall >= 0) {
                    if (sent >= stall) {
                        // Silent until the server stops: the client's time-out or its own end decides.
                        while (!stopping_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        return false;
                    }
                    want = std::min(want, stall - sent);
                }
                if (!Pause(pause)) return false;
                in->read(buffer->data(), want);
                const std::streamsize got = in->gcount();
                if (got <= 0) return false;
                if (sink.write(buffer->data(), static_cast<size_t>(got))) return true;
                ++abandoned_;
                return false;
            });
    });
    if (port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
    } else {
        port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (port_ <= 0) throw std::runtime_error("content server: cannot listen on 127.0.0.1");
    thread_ = std::jthread([this] { server_->listen_after_bind(); });
    // Serving before returning: a stop that came before the listen loop started would be missed.
    for (int i = 0; i < 5000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ContentServer::~ContentServer() { Stop(); }

bool ContentServer::Pause(int ms) const {
    for (int waited = 0; waited < ms && !stopping_.load(); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !stopping_.load();
}

void ContentServer::Stop() {
    // Set before stop(), so handlers in a delay, pause or stall return; otherwise the join below
    // would wait for them, and a stall would never end.
    stopping_ = true;
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string ContentServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void ContentServer::Set(const std::string& path, Behaviour behaviour) {
    std::lock_guard<std::mutex> guard(lock_);
    behaviours_[path] = behaviour;
}

void ContentServer::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    behaviours_.clear();
}

std::vector<ContentServer::Request> ContentServer::requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

void ContentServer::ClearRequests() {
    std::lock_guard<std::mutex> guard(lock_);
    requests_.clear();
}

bool ContentServer::TakeBehaviour(const std::string& path, Behaviour& out) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = behaviours_.find(path);
    // An exact path wins; the * entry covers the rest, and also takes over once an exact entry has
    // been used up.
    if (it == behaviours_.end()) it = behaviours_.find("*");
    if (it == behaviours_.end()) return false;
    out = it->second;
    // With times 2 the first request leaves 1 and the second removes the entry. Values of 0 and
    // below are not counted down, so such an entry stays until Clear or a new Set.
    if (it->second.times > 0 && --it->second.times == 0) behaviours_.erase(it);
    return true;
}

}  // namespace selvane::tools
