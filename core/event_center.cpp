/*
 * Holds the listener table and the checks around it, while the templates in the header combine,
 * store and call the typed callbacks. Adding a listener passes through OnListenerAdding before the
 * new callback is stored; removing one passes through OnListenerRemoving, the store and then
 * OnListenerRemoved, which drops an entry left empty. The checks must come first because the
 * templates then cast the stored std::any to the exact callback type.
 */
#include "core/event_center.h"

#include <algorithm>

namespace Framework {

// Function-local statics are built on first use, so code running during static initialisation can
// already register listeners.
std::map<int, EventCenter::Entry>& EventCenter::EventTable() {
    static std::map<int, Entry> table;
    return table;
}

std::vector<int>& EventCenter::PermanentMessages() {
    static std::vector<int> ids;
    return ids;
}

// Returns the entry for the id, creating an empty one if needed. An entry holding null accepts a
// listener of any signature.
EventCenter::Entry& EventCenter::OnListenerAdding(int eventType, const std::type_info& type,
                                                  const std::string& typeName) {
    auto& table = EventTable();
    auto it = table.find(eventType);
    if (it == table.end()) it = table.emplace(eventType, Entry{}).first;
    Entry& entry = it->second;
    // Exact types are compared, but the message shows only the argument count: Callback<int> and
    // Callback<std::string> both read "Callback`1".
    if (entry.value.has_value() && entry.type != std::type_index(type)) {
        throw ListenerException("Attempting to add listener with inconsistent signature for event type " +
                                std::to_string(eventType) + ". Current listeners have type " + entry.typeName +
                                " and listener being added has type " + typeName);
    }
    return entry;
}

EventCenter::Entry& EventCenter::OnListenerRemoving(int eventType, const std::type_info& type,
                                                    const std::string& typeName) {
    auto& table = EventTable();
    auto it = table.find(eventType);
    if (it == table.end()) {
        throw ListenerException("Attempting to remove listener for type \"" + std::to_string(eventType) +
                                "\" but Messenger doesn't know about this event type.");
    }
    Entry& entry = it->second;
    // Tested before the type, since a null entry may still carry the type of its former listeners.
    if (!entry.value.has_value()) {
        throw ListenerException("Attempting to remove listener with for event type \"" +
                                std::to_string(eventType) + "\" but current listener is null.");
    }
    if (entry.type != std::type_index(type)) {
        throw ListenerException("Attempting to remove listener with inconsistent signature for event type " +
                                std::to_string(eventType) + ". Current listeners have type " + entry.typeName +
                                " and listener being removed has type " + typeName);
    }
    return entry;
}

// Must run after the reduced callback is stored; an entry with remaining listeners stays.
void EventCenter::OnListenerRemoved(int eventType) {
    auto& table = EventTable();
    auto it = table.find(eventType);
    if (it != table.end() && !it->second.value.has_value()) table.erase(it);
}

// Only builds the exception; Broadcast throws it, also for an entry that holds null.
EventCenter::BroadcastException EventCenter::CreateBroadcastSignatureException(int eventType) {
    return BroadcastException("Broadcasting message \"" + std::to_string(eventType) +
                              "\" but listeners have a different signature than the broadcaster.");
}

void EventCenter::SendEvent(Event* evt) {
    if (!evt) throw std::invalid_argument("EventCenter.SendEvent: the event is null");
    // Listeners must be registered as Callback<Event*> to match. Only the pointer is passed on, so
    // evt has to outlive the call.
    Broadcast<Event*>(evt->GetEventId(), evt);
}

// The id needs no listeners yet; marks are looked up when Cleanup runs.
void EventCenter::MarkAsPermanent(int eventType) { PermanentMessages().push_back(eventType); }

void EventCenter::Cleanup() {
    auto& table = EventTable();
    const auto& keep = PermanentMessages();
    for (auto it = table.begin(); it != table.end();) {
        if (std::find(keep.begin(), keep.end(), it->first) == keep.end()) {
            // Erasing invalidates the current iterator, so the loop continues from the one erase
            // returns.
            it = table.erase(it);
        } else {
            ++it;
        }
    }
}

bool EventCenter::HasEvent(int eventType) { return EventTable().count(eventType) != 0; }

int EventCenter::ListenerCount(int eventType) {
    auto& table = EventTable();
    auto it = table.find(eventType);
    return it == table.end() ? 0 : static_cast<int>(it->second.count);
}

}  // namespace Framework
