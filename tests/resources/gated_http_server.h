// An HTTP server on 127.0.0.1 for the resource tests: fixed answers per path, and gated paths that
// answer only once released (or after a bound), so a test holds a download open for as long as it
// needs. Paths the tests name get `prefix` put before them.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

class GatedHttpServer {
public:
    GatedHttpServer(std::string contentType, std::string prefix, std::chrono::seconds bound)
        : contentType_(std::move(contentType)), prefix_(std::move(prefix)), bound_(bound) {
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); });
        server_.set_keep_alive_max_count(1);  // one request per connection: stop() never waits on idle ones
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::jthread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~GatedHttpServer() {
        ReleaseAll();
        server_.stop();
    }
    GatedHttpServer(const GatedHttpServer&) = delete;
    GatedHttpServer& operator=(const GatedHttpServer&) = delete;

    std::string Root() const { return "http://127.0.0.1:" + std::to_string(port_); }

    void Set(const std::string& path, std::string body, int status = 200, bool gated = false) {
        std::lock_guard lock(m_);
        routes_[prefix_ + path] = {status, std::move(body)};
        if (gated) gated_.insert(prefix_ + path);
    }
    void Release(const std::string& path) {
        std::lock_guard lock(m_);
        gated_.erase(prefix_ + path);
        cv_.notify_all();
    }
    void ReleaseAll() {
        std::lock_guard lock(m_);
        gated_.clear();
        cv_.notify_all();
    }
    int Hits(const std::string& path) {
        std::lock_guard lock(m_);
        return hits_[prefix_ + path];
    }
    // Requests held at a gate now.
    int Waiting() {
        std::lock_guard lock(m_);
        return waiting_;
    }

private:
    void Serve(const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lock(m_);
        ++hits_[req.path];
        ++waiting_;
        cv_.wait_for(lock, bound_, [&] { return !gated_.contains(req.path); });
        --waiting_;
        auto it = routes_.find(req.path);
        if (it == routes_.end()) {
            res.status = 404;
            return;
        }
        res.status = it->second.first;
        res.set_content(it->second.second, contentType_);
    }

    const std::string contentType_;
    const std::string prefix_;
    const std::chrono::seconds bound_;
    httplib::Server server_;
    int port_ = 0;
    std::jthread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    std::map<std::string, std::pair<int, std::string>> routes_;
    std::set<std::string> gated_;
    std::map<std::string, int> hits_;
    int waiting_ = 0;
};
