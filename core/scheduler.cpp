#include "core/scheduler.h"

#include <stdexcept>

#include "core/clogger.h"
#include "engine/time.h"

namespace Framework {

void SchedulerEntry::Update(float dt) {
    _elapsed += dt;
    if (_interval < _elapsed) {
        _elapsed = 0.0f;
        _handler();
    }
}

void SchedulerEntry::Reset() {
    _interval = 0.0f;
    _status = EntryStatus::Idle;
    _elapsed = 0.0f;
    _handler = nullptr;
}

ObjectPool<SchedulerEntry>& Scheduler::Pool() { return ObjectPool<SchedulerEntry>::Instance(); }

void Scheduler::Awake() {
    SpawningSingletonComponent<Scheduler>::Awake();
    Pool().SetCapacity(MAX_POOL_ENTRY);
}

void Scheduler::Update() { Tick(engine::Time::deltaTime()); }

bool Scheduler::HasListener(const ScheduleHandler& handler) const {
    int count = 0;
    for (const EntryPtr& e : *_listeners)
        if (e->Handler() == handler) ++count;
    if (!_isDispatching) return count > 0;
    // Replay the pending changes as the end of the tick will apply them.
    for (const EntryPtr& e : _pendings) {
        if (!(e->Handler() == handler)) continue;
        if (e->Status() == EntryStatus::ToInsert) {
            ++count;
        } else if (e->Status() == EntryStatus::ToDelete && count > 0) {
            --count;
        }
    }
    return count > 0;
}

void Scheduler::AddListener(const ScheduleHandler& handler, float interval) {
    if (!handler) throw std::invalid_argument("Scheduler.AddListener: the handler is null");
    if (HasListener(handler)) return;
    EntryPtr entry = Pool().GetObject();
    entry->SetInterval(interval);
    entry->SetElapsed(0.0f);
    entry->SetHandler(handler);
    if (_isDispatching) {
        entry->SetStatus(EntryStatus::ToInsert);
        _pendings.push_back(std::move(entry));
    } else {
        entry->SetStatus(EntryStatus::Active);
        _listeners->push_back(std::move(entry));
    }
}

void Scheduler::RemoveListener(const ScheduleHandler& handler) {
    if (!_isDispatching) {
        Remove(handler);
        return;
    }
    // A removal that would find nothing at the end of the tick is left out: it could only confuse the
    // replay of later changes.
    if (!HasListener(handler)) return;
    EntryPtr entry = Pool().GetObject();
    entry->SetStatus(EntryStatus::ToDelete);
    entry->SetHandler(handler);
    _pendings.push_back(std::move(entry));
}

void Scheduler::Remove(const ScheduleHandler& handler) {
    std::vector<EntryPtr>& listeners = *_listeners;
    for (size_t i = listeners.size(); i-- > 0;) {
        if (listeners[i]->Handler() == handler) {
            EntryPtr entry = std::move(listeners[i]);
            listeners.erase(listeners.begin() + static_cast<std::ptrdiff_t>(i));
            Pool().DisposeObject(std::move(entry));
            return;
        }
    }
}

void Scheduler::Tick(float dt) {
    // While a handler runs it may destroy this component on the spot: the list (and the entry being
    // called) stay alive through `listeners`, and `self` tells whether anything of `this` may still be
    // touched. Changes during the tick are pending, so the list itself does not change meanwhile.
    const std::shared_ptr<std::vector<EntryPtr>> listeners = _listeners;
    const engine::Ref<Scheduler> self(this);
    _isDispatching = true;
    try {
        for (size_t i = 0; i < listeners->size(); ++i) {
            SchedulerEntry& entry = *(*listeners)[i];
            if (!entry.Handler().Alive()) {
                RemoveListener(entry.Handler());
                continue;
            }
            entry.Update(dt);
            if (!self) return;
        }
    } catch (const std::exception& e) {
        CLogger::LogException(e);
    } catch (...) {
        CLogger::LogError("Scheduler: a handler threw an unknown exception");
    }
    if (!self) return;
    _isDispatching = false;
    ApplyPendings();
}

void Scheduler::ApplyPendings() {
    std::vector<EntryPtr> pendings;
    pendings.swap(_pendings);
    for (EntryPtr& entry : pendings) {
        if (entry->Status() == EntryStatus::ToInsert) {
            entry->SetStatus(EntryStatus::Active);
            _listeners->push_back(std::move(entry));
        } else {
            Remove(entry->Handler());
            Pool().DisposeObject(std::move(entry));
        }
    }
}

}  // namespace Framework

SELVANE_REGISTER(Framework::Scheduler);
