#pragma once
// EventCenter: a table from an integer event id to the listeners of that id, all of one signature
// (no argument, or one to four typed arguments). Main thread only; nothing is locked.
//
//   EventCenter::AddListener(7, Callback<int>(this, &Hud::OnProgress));
//   EventCenter::Broadcast<int>(7, 42);
//   EventCenter::RemoveListener(7, Callback<int>(this, &Hud::OnProgress));
//
// A broadcast matches the listeners' callback type exactly: name the argument types where a literal
// would deduce another one (Broadcast<std::string>(id, "text"), not Broadcast(id, "text")).

#include <any>
#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "core/delegate.h"

namespace Framework {

// A multicast listener of one signature: handlers run in the order they were combined. A handler made
// from (object, method) equals any other made from the same pair, so removal works with a fresh copy.
template <class... Args>
class Callback {
public:
    static_assert(sizeof...(Args) <= 4, "callbacks take at most four arguments");
    using Handler = Delegate<Args...>;

    Callback() = default;
    Callback(std::nullptr_t) {}
    Callback(Handler handler) {
        if (handler) list_.push_back(std::move(handler));
    }
    template <class F, class = std::enable_if_t<std::is_constructible_v<Handler, F&&> &&
                                                !std::is_same_v<std::decay_t<F>, Callback> &&
                                                !std::is_same_v<std::decay_t<F>, Handler>>>
    Callback(F&& f) : Callback(Handler(std::forward<F>(f))) {}
    template <class T, class U>
    Callback(T* target, void (U::*method)(Args...)) : Callback(Handler(target, method)) {}
    template <class T, class U>
    Callback(const std::shared_ptr<T>& target, void (U::*method)(Args...)) : Callback(Handler(target, method)) {}

    // "Callback" for no argument, "Callback`N" for N arguments.
    static std::string TypeName() {
        if constexpr (sizeof...(Args) == 0) {
            return "Callback";
        } else {
            return "Callback`" + std::to_string(sizeof...(Args));
        }
    }

    explicit operator bool() const { return !list_.empty(); }
    std::size_t Count() const { return list_.size(); }

    // Appends other's handlers.
    void Combine(const Callback& other) { list_.insert(list_.end(), other.list_.begin(), other.list_.end()); }

    // Removes the last occurrence of other's handlers (as one run); nothing when absent.
    void Remove(const Callback& other) {
        const auto& sub = other.list_;
        if (sub.empty() || sub.size() > list_.size()) return;
        for (std::size_t start = list_.size() - sub.size() + 1; start-- > 0;) {
            bool match = true;
            for (std::size_t k = 0; k < sub.size() && match; ++k) match = list_[start + k] == sub[k];
            if (match) {
                list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(start),
                            list_.begin() + static_cast<std::ptrdiff_t>(start + sub.size()));
                return;
            }
        }
    }

    // Calls the handlers present when the call starts, in order.
    void operator()(Args... args) const {
        std::vector<Handler> snapshot = list_;
        for (const Handler& h : snapshot) h(args...);
    }

    Callback& operator+=(const Callback& other) {
        Combine(other);
        return *this;
    }
    Callback& operator-=(const Callback& other) {
        Remove(other);
        return *this;
    }

    friend bool operator==(const Callback& a, const Callback& b) { return a.list_ == b.list_; }

private:
    std::vector<Handler> list_;
};

// An event with named parameters, broadcast by SendEvent as the one argument of its id.
class Event {
public:
    Event() = default;
    explicit Event(int id) : _eventId(id) {}

    int GetEventId() const { return _eventId; }
    // Sets or replaces.
    void AddParam(const std::string& name, std::any value) { _paramList[name] = std::move(value); }
    // The value, or an empty std::any when absent.
    std::any GetParam(const std::string& name) const {
        auto it = _paramList.find(name);
        return it == _paramList.end() ? std::any() : it->second;
    }
    bool HasParam(const std::string& name) const { return _paramList.count(name) != 0; }
    int GetParamCount() const { return static_cast<int>(_paramList.size()); }
    std::map<std::string, std::any>& GetParamList() { return _paramList; }

private:
    int _eventId = 0;
    std::map<std::string, std::any> _paramList;
};

class EventCenter {
public:
    EventCenter() = delete;

    class ListenerException : public std::logic_error {
    public:
        using std::logic_error::logic_error;
    };
    class BroadcastException : public std::logic_error {
    public:
        using std::logic_error::logic_error;
    };

    // A null handler leaves (or creates) an entry holding null.
    template <class... Args>
    static void AddListener(int eventType, const Callback<Args...>& handler) {
        Entry& entry = OnListenerAdding(eventType, typeid(Callback<Args...>), Callback<Args...>::TypeName());
        Callback<Args...> combined;
        if (entry.value.has_value()) combined = std::any_cast<const Callback<Args...>&>(entry.value);
        combined.Combine(handler);
        Store(entry, std::move(combined));
    }

    template <class... Args>
    static void RemoveListener(int eventType, const Callback<Args...>& handler) {
        Entry& entry = OnListenerRemoving(eventType, typeid(Callback<Args...>), Callback<Args...>::TypeName());
        Callback<Args...> combined = std::any_cast<const Callback<Args...>&>(entry.value);
        combined.Remove(handler);
        Store(entry, std::move(combined));
        OnListenerRemoved(eventType);
    }

    // Calls the listeners registered when the broadcast starts, in registration order.
    template <class... Args>
    static void Broadcast(int eventType, Args... args) {
        auto& table = EventTable();
        auto it = table.find(eventType);
        if (it == table.end()) return;
        if (!it->second.value.has_value() || it->second.type != std::type_index(typeid(Callback<Args...>)))
            throw CreateBroadcastSignatureException(eventType);
        Callback<Args...> snapshot = std::any_cast<const Callback<Args...>&>(it->second.value);
        snapshot(args...);
    }

    // Broadcasts evt under its id; a null evt throws std::invalid_argument.
    static void SendEvent(Event* evt);

    // Ids that Cleanup keeps (an id may be marked twice).
    static void MarkAsPermanent(int eventType);
    // Drops every id that is not permanent, with its listeners.
    static void Cleanup();

    // Inspection (tests, tools): whether the id has an entry, and its listener count (0 for a null entry).
    static bool HasEvent(int eventType);
    static int ListenerCount(int eventType);

    static BroadcastException CreateBroadcastSignatureException(int eventType);

private:
    struct Entry {
        std::any value;  // Callback<Args...> with at least one handler, or empty for null
        std::type_index type = typeid(void);
        std::string typeName;
        std::size_t count = 0;
    };

    template <class C>
    static void Store(Entry& entry, C combined) {
        if (combined) {
            entry.count = combined.Count();
            entry.type = typeid(C);
            entry.typeName = C::TypeName();
            entry.value = std::move(combined);
        } else {
            entry.value.reset();
            entry.count = 0;
        }
    }

    static std::map<int, Entry>& EventTable();
    static std::vector<int>& PermanentMessages();
    static Entry& OnListenerAdding(int eventType, const std::type_info& type, const std::string& typeName);
    static Entry& OnListenerRemoving(int eventType, const std::type_info& type, const std::string& typeName);
    static void OnListenerRemoved(int eventType);
};

}  // namespace Framework
