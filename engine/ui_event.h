// The event list carried by UI controls (a button's click, a scroll view's value change).
//
//   engine::UIEvent<float> onValueChanged;
//   onValueChanged.AddPersistentListener([](float v) { ... });   // from the object's template
//   auto id = onValueChanged.AddListener([](float v) { ... });   // added by code
//   onValueChanged.Invoke(0.5f);   // persistent listeners first, then run-time ones, each in order
//   onValueChanged.RemoveAllListeners();   // run-time listeners only
//
// Listeners added or removed during Invoke take effect from the next Invoke.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace engine {

template <class... Args>
class UIEvent {
public:
    using Listener = std::function<void(Args...)>;
    using ListenerId = uint64_t;

    ListenerId AddListener(Listener listener) {
        runtime_.push_back({++nextId_, std::move(listener)});
        return nextId_;
    }
    // Removes a run-time listener; unknown ids are ignored.
    void RemoveListener(ListenerId id) {
        std::erase_if(runtime_, [id](const Entry& e) { return e.id == id; });
    }
    void RemoveAllListeners() { runtime_.clear(); }
    // Removes the first run-time listener for which match(listener) is true (a binding finds the one a
    // script function backs); returns whether one was removed.
    template <class Match>
    bool RemoveFirstListener(Match&& match) {
        auto it = std::find_if(runtime_.begin(), runtime_.end(), [&](const Entry& e) { return match(e.listener); });
        if (it == runtime_.end()) return false;
        runtime_.erase(it);
        return true;
    }

    ListenerId AddPersistentListener(Listener listener) {
        persistent_.push_back({++nextId_, std::move(listener)});
        return nextId_;
    }
    void RemovePersistentListener(ListenerId id) {
        std::erase_if(persistent_, [id](const Entry& e) { return e.id == id; });
    }
    int GetPersistentEventCount() const { return static_cast<int>(persistent_.size()); }
    int GetRuntimeEventCount() const { return static_cast<int>(runtime_.size()); }

    void Invoke(Args... args) const {
        auto persistent = persistent_;
        auto runtime = runtime_;
        for (auto& e : persistent) e.listener(args...);
        for (auto& e : runtime) e.listener(args...);
    }

private:
    struct Entry {
        ListenerId id;
        Listener listener;
    };
    std::vector<Entry> persistent_;
    std::vector<Entry> runtime_;
    ListenerId nextId_ = 0;
};

}  // namespace engine
