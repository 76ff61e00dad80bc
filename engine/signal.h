// A small multicast notification used by the engine's notices (scene loaded, low memory, console hooks).
//
//   auto id = signal.Connect([](int x) { ... });
//   signal.Invoke(3);          // handlers in connection order, on the calling thread
//   signal.Disconnect(id);
// Connect, Disconnect and Invoke may be called from any thread and from inside a handler: Invoke calls
// the handlers connected when it started, skipping any disconnected meanwhile.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace engine {

using ConnectionId = uint64_t;

template <class... Args>
class Signal {
public:
    using Handler = std::function<void(Args...)>;

    ConnectionId Connect(Handler handler) {
        std::lock_guard lock(mutex_);
        auto entry = std::make_shared<Entry>();
        entry->id = ++nextId_;
        entry->handler = std::move(handler);
        entries_.push_back(std::move(entry));
        return nextId_;
    }

    // Unknown ids are ignored.
    void Disconnect(ConnectionId id) {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(), [id](auto& e) { return e->id == id; });
        if (it != entries_.end()) {
            (*it)->connected = false;
            entries_.erase(it);
        }
    }

    void DisconnectAll() {
        std::lock_guard lock(mutex_);
        for (auto& e : entries_) e->connected = false;
        entries_.clear();
    }

    size_t Count() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

    void Invoke(Args... args) const {
        std::vector<std::shared_ptr<Entry>> snapshot;
        {
            std::lock_guard lock(mutex_);
            snapshot = entries_;
        }
        for (auto& e : snapshot) {
            if (e->connected) e->handler(args...);
        }
    }

private:
    struct Entry {
        ConnectionId id = 0;
        Handler handler;
        std::atomic<bool> connected{true};
    };
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
    ConnectionId nextId_ = 0;
};

}  // namespace engine
