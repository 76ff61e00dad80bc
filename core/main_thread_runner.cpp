/*
 * Collects routines from any thread in two locked queues and runs them from the runner's Update,
 * in posting order within each queue. RunOnMainThread first tries to have a runner exist, then
 * appends or drops the work according to the open flag, which Awake sets and OnDestroy clears.
 * DrainQueues takes one item at a time, runs it with no lock held and logs what it throws. The
 * delayed calls bypass the queues and run as tasks started on the runner.
 */
#include "core/main_thread_runner.h"

#include <deque>
#include <mutex>
#include <string>

#include "core/clogger.h"
#include "script/error.h"

namespace Framework {

namespace {

struct Queued {
    MainThreadRunner::Routine routine;
    // Filled from source_location::function_name, whose text has static storage, so the bare
    // pointer stays valid while the item waits.
    const char* name = "";
};

struct QueuedWithPara {
    MainThreadRunner::RoutineWithPara routine;
    const char* name = "";
};

// Each queue has its own lock; a routine and its argument travel together under the second one.
struct Queues {
    std::mutex methodsLock;
    std::deque<Queued> _methods;
    std::mutex paraLock;
    std::deque<QueuedWithPara> _methodsWithPara;
    // Entry i belongs to entry i of _methodsWithPara. The two are pushed, popped and swapped
    // together under paraLock, so their lengths match whenever the lock is free.
    std::deque<std::any> _paras;
    // True while a runner is registered: calls outside that window drop their work.
    bool open = false;          // guarded by both locks (written under both, read under either)
    bool everOpened = false;    // guarded by both locks
};

Queues& TheQueues() {
    // Never freed: threads that post during the application's end never touch released memory.
    static Queues* queues = new Queues;
    return *queues;
}

// Opens the queues for a runner that is about to exist, from the main thread, when none does yet.
bool EnsureRunner() {
    // RunOnMainThread ignores the result and goes by the open flag, which it reads under the lock.
    if (MainThreadRunner::Exists()) return true;
    if (!engine::Application::IsMainThread()) return false;
    return MainThreadRunner::Instance() != nullptr;
}

// Only work posted before the first runner is reported; drops after the runner's end are silent.
void WarnDropped(bool everOpened) {
    if (!everOpened) CLogger::LogWarn("MainThreadRunner: no runner exists yet; the queued work is dropped");
}

std::string StackOf(const std::exception& e) {
    if (auto* se = dynamic_cast<const script::ScriptError*>(&e)) return se->traceback();
    return {};
}

// The routine is taken by value so that the coroutine owns it across the wait; a reference would
// dangle once WaitAndExecute has returned.
engine::Task WaitSecondsThen(float delay, MainThreadRunner::Routine routine) {
    co_await engine::WaitSeconds(delay);
    if (routine) routine();
}

engine::Task WaitFramesThen(int count, MainThreadRunner::Routine routine) {
    // A count of zero or less skips the loop, and the routine runs without waiting for a frame.
    for (int i = 0; i < count; ++i) co_await engine::WaitFrameEnd();
    if (routine) routine();
}

}  // namespace

void MainThreadRunner::RunOnMainThread(Routine routine, std::source_location where) {
    // This must come before the lock: Awake takes both locks, so creating a runner while holding
    // one would deadlock.
    EnsureRunner();
    Queues& q = TheQueues();
    bool everOpened;
    {
        std::lock_guard<std::mutex> guard(q.methodsLock);
        if (q.open) {
            q._methods.push_back(Queued{std::move(routine), where.function_name()});
            return;
        }
        everOpened = q.everOpened;
    }
    // Logged after the lock is released, so logging does not hold up other posting threads.
    WarnDropped(everOpened);
}

void MainThreadRunner::RunOnMainThread(RoutineWithPara routine, std::any para, std::source_location where) {
    EnsureRunner();
    Queues& q = TheQueues();
    bool everOpened;
    {
        std::lock_guard<std::mutex> guard(q.paraLock);
        if (q.open) {
            q._methodsWithPara.push_back(QueuedWithPara{std::move(routine), where.function_name()});
            q._paras.push_back(std::move(para));
            return;
        }
        everOpened = q.everOpened;
    }
    WarnDropped(everOpened);
}

int MainThreadRunner::PendingCount() {
    Queues& q = TheQueues();
    // scoped_lock takes both locks without risk of deadlock, whatever order other threads use. A
    // routine that is already running is not counted, since it is popped first.
    std::scoped_lock guard(q.methodsLock, q.paraLock);
    return static_cast<int>(q._methods.size() + q._methodsWithPara.size());
}

void MainThreadRunner::Awake() {
    SpawningSingletonComponent<MainThreadRunner>::Awake();
    // Checked after the base Awake; a runner that did not become the registered one leaves the
    // queues as they are.
    if (Registered() != this) return;
    Queues& q = TheQueues();
    std::scoped_lock guard(q.methodsLock, q.paraLock);
    q.open = true;
    q.everOpened = true;
}

void MainThreadRunner::OnDestroy() {
    // The destruction of an unregistered runner must not close the queues of the registered one.
    // The test comes before the base OnDestroy, while the registration can still be compared.
    if (Registered() == this) {
        Queues& q = TheQueues();
        std::deque<Queued> droppedMethods;
        std::deque<QueuedWithPara> droppedWithPara;
        std::deque<std::any> droppedParas;
        {
            std::scoped_lock guard(q.methodsLock, q.paraLock);
            q.open = false;
            droppedMethods.swap(q._methods);
            droppedWithPara.swap(q._methodsWithPara);
            droppedParas.swap(q._paras);
        }
        // The dropped routines are released here, outside the locks (their captures may post again).
    }
    SpawningSingletonComponent<MainThreadRunner>::OnDestroy();
}

void MainThreadRunner::Update() { DrainQueues(); }

void MainThreadRunner::DrainQueues() {
    Queues& q = TheQueues();
    for (;;) {
        Queued item;
        {
            std::lock_guard<std::mutex> guard(q.methodsLock);
            if (q._methods.empty()) break;
            // The item is moved out and popped before it runs, so a routine may post more work or
            // call DrainQueues itself: it meets no held lock and is not run twice.
            item = std::move(q._methods.front());
            q._methods.pop_front();
        }
        // Calling an empty std::function would throw std::bad_function_call and log an error for a
        // routine that is allowed to be null.
        if (!item.routine) continue;
        try {
            item.routine();
        } catch (const std::exception& e) {
            // A throw ends only this routine and the loop goes on. The entry holds the message,
            // the posting function and, for script errors, the script traceback.
            CLogger::LogError(std::string(e.what()) + "\n" + item.name + "\n" + StackOf(e));
        } catch (...) {
            CLogger::LogError(std::string("unknown exception\n") + item.name + "\n");
        }
    }
    // The plain queue is not revisited after this point: a plain routine posted by a one-argument
    // routine waits for the next drain.
    for (;;) {
        QueuedWithPara item;
        std::any para;
        {
            std::lock_guard<std::mutex> guard(q.paraLock);
            if (q._methodsWithPara.empty()) break;
            item = std::move(q._methodsWithPara.front());
            q._methodsWithPara.pop_front();
            para = std::move(q._paras.front());
            q._paras.pop_front();
        }
        if (!item.routine) continue;
        try {
            item.routine(std::move(para));
        } catch (const std::exception& e) {
            CLogger::LogError(std::string(e.what()) + "\n" + item.name);
        } catch (...) {
            CLogger::LogError(std::string("unknown exception\n") + item.name);
        }
    }
}

engine::TaskHandle MainThreadRunner::WaitAndExecute(float delay, Routine routine) {
    return StartTask(WaitSecondsThen(delay, std::move(routine)));
}

engine::TaskHandle MainThreadRunner::WaitOneFrame(Routine routine) {
    return StartTask(WaitFramesThen(1, std::move(routine)));
}

engine::TaskHandle MainThreadRunner::WaitFramesAndExecute(int count, Routine routine) {
    return StartTask(WaitFramesThen(count, std::move(routine)));
}

}  // namespace Framework

SELVANE_REGISTER(Framework::MainThreadRunner);
