#pragma once
// Calls registered handlers on the main thread at intervals of game time. Each frame every entry's
// accumulated time grows by the frame time; a handler fires (once at most per tick) when the accumulated
// time is strictly above its interval, and the count starts again from 0. Handlers may add and remove
// handlers, themselves included, while the scheduler calls them: such changes are applied in request
// order when the tick ends.
//
//   Scheduler::Instance()->AddListener(MakeHandler(this, &Download::OnTick), 1.0f);
//   Scheduler::Instance()->RemoveListener(MakeHandler(this, &Download::OnTick));
//
// Handlers compare by (target, method). A handler whose engine object (or shared_ptr owner) is gone is
// never called again and is dropped from the list.

#include <memory>
#include <vector>

#include "core/delegate.h"
#include "core/object_pool.h"
#include "core/singleton_component.h"

namespace Framework {

using ScheduleHandler = Delegate<>;

enum class EntryStatus { Idle = 0, Active = 1, ToDelete = 2, ToInsert = 3 };

class SchedulerEntry : public IPoolableObject {
public:
    float Interval() const { return _interval; }
    void SetInterval(float v) { _interval = v; }
    EntryStatus Status() const { return _status; }
    void SetStatus(EntryStatus v) { _status = v; }
    float Elapsed() const { return _elapsed; }
    void SetElapsed(float v) { _elapsed = v; }
    const ScheduleHandler& Handler() const { return _handler; }
    void SetHandler(ScheduleHandler h) { _handler = std::move(h); }

    // Adds dt; fires (and restarts from 0, dropping the remainder) when strictly above the interval.
    void Update(float dt);
    void Reset() override;

private:
    float _interval = 0.0f;
    EntryStatus _status = EntryStatus::Idle;
    float _elapsed = 0.0f;
    ScheduleHandler _handler;
};

class Scheduler : public SpawningSingletonComponent<Scheduler> {
    SELVANE_OBJECT(Scheduler, SpawningSingletonComponent<Scheduler>, "Framework.Scheduler")

public:
    static constexpr int MAX_POOL_ENTRY = 10;

    // Does nothing when the handler is already registered (or its addition is pending). A null handler
    // throws std::invalid_argument.
    void AddListener(const ScheduleHandler& handler, float interval);
    // Nothing happens when the handler is not registered.
    void RemoveListener(const ScheduleHandler& handler);
    // What the list will hold once the changes pending in the current tick are applied.
    bool HasListener(const ScheduleHandler& handler) const;

    // Advances every entry by dt seconds, then applies the pending changes. A handler that throws ends
    // the tick there (later handlers wait for the next one); the error is logged and the pending changes
    // are still applied, so one broken handler cannot stop the scheduler. A handler that destroys the
    // scheduler's object ends the tick there too; nothing more is called.
    void Tick(float dt);

    int ListenerCount() const { return static_cast<int>(_listeners->size()); }
    bool IsDispatching() const { return _isDispatching; }

protected:
    void Awake() override;
    void Update() override;

private:
    using EntryPtr = std::unique_ptr<SchedulerEntry>;
    static ObjectPool<SchedulerEntry>& Pool();
    void Remove(const ScheduleHandler& handler);
    void ApplyPendings();

    // Shared with a running tick: a handler may destroy the scheduler's object at once, and the tick
    // must still be able to leave the entry it is calling, and the list it walks, intact.
    std::shared_ptr<std::vector<EntryPtr>> _listeners = std::make_shared<std::vector<EntryPtr>>();
    bool _isDispatching = false;
    std::vector<EntryPtr> _pendings;
};

}  // namespace Framework
