// A minimal HTTP/1.1 server on loopback for the manifest fetches: one response per connection, chosen by
// the request path (the query is recorded, not matched). Unknown paths answer 404.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Runs a blocking accept loop on its own thread and answers from a table that the test fills
// through Set. Serve reads up to the blank line after the request headers, records the target,
// looks up the part before the query and closes the connection after one answer, so clients are
// served one at a time. The test thread and the serving thread share the table and the recorded
// targets under one mutex, while the port is stored before the thread starts and needs no lock.
class HttpStub {
public:
    HttpStub() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (listener_ < 0) throw std::runtime_error("HttpStub: socket");
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port; getsockname below reads back the number that
        // Url needs.
        addr.sin_port = 0;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 16) != 0)
            throw std::runtime_error("HttpStub: bind/listen");
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
    }

    // The wake-up makes accept fail, which ends Serve. The descriptor is closed only after the
    // join, when the loop can no longer use it.
    ~HttpStub() {
        thread_.request_stop();
        ::shutdown(listener_, SHUT_RDWR);  // wakes accept()
        thread_.join();
        ::close(listener_);
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    void Set(const std::string& path, std::string body, int status = 200) {
        std::lock_guard<std::mutex> guard(lock_);
        routes_[path] = {status, std::move(body)};
    }

    // Request targets received so far ("/path?query").
    std::vector<std::string> targets() const {
        std::lock_guard<std::mutex> guard(lock_);
        return targets_;
    }

private:
    struct Route {
        int status;
        std::string body;
    };

    void Serve(std::stop_token stop) {
        while (!stop.stop_requested()) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            // For "GET /p.png?x=1 HTTP/1.1" start is 4, the target is the ten characters
            // "/p.png?x=1" and the path is "/p.png".
            const size_t start = request.find(' ') + 1;
            const std::string target = request.substr(start, request.find(' ', start) - start);
            const std::string path = target.substr(0, target.find('?'));
            Route route{404, "not here"};
            {
                // The route is copied under the lock, so a Set during the send cannot change the
                // body being sent.
                std::lock_guard<std::mutex> guard(lock_);
                targets_.push_back(target);
                if (auto it = routes_.find(path); it != routes_.end()) route = it->second;
            }
            const std::string reason = route.status == 200 ? "OK" : "Not Found";
            const std::string response = "HTTP/1.1 " + std::to_string(route.status) + " " + reason +
                                         "\r\nContent-Length: " + std::to_string(route.body.size()) +
                                         "\r\nConnection: close\r\n\r\n" + route.body;
            ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    mutable std::mutex lock_;
    std::map<std::string, Route> routes_;
    std::vector<std::string> targets_;
    std::jthread thread_;
};
