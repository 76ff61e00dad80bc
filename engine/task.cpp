/*
 * Runs coroutines one step at a time for their host components. StartTaskOn registers a TaskState
 * and runs the first step; an awaitable then records in that state what the task waits for, and
 * the three passes walk the registry and resume the tasks whose wait is over. Waiting for another
 * task is not polled: Finish resumes the waiters itself. Ended tasks stay in the registry, marked
 * done, until CompactTasks erases them.
 */
#include "engine/task.h"

#include "engine/application.h"
#include "engine/internal.h"
#include "engine/scene_object.h"
#include "engine/time.h"

#include <stdexcept>

namespace engine {

namespace {
struct TaskRegistry {
    std::vector<std::shared_ptr<detail::TaskState>> tasks;  // in start order
    int64_t fixedPasses = 0;
    int64_t endOfFramePasses = 0;
};
TaskRegistry& Tasks() {
    static auto* registry = new TaskRegistry;  // outlives every component that hosts tasks
    return *registry;
}

void Finish(const std::shared_ptr<detail::TaskState>& st);

// Resumes the task up to its next suspension. The running check stops re-entry: resuming a
// coroutine that is not suspended is undefined behaviour.
void Step(const std::shared_ptr<detail::TaskState>& st) {
    if (st->done || st->running || !st->coroutine) return;
    if (st->stopped || !st->host) {
        Finish(st);
        return;
    }
    // The old wait is cleared before resuming, because the next co_await writes the new one during
    // resume.
    st->wait = detail::TaskWait::None;
    st->predicate = nullptr;
    st->awaited.reset();
    st->running = true;
    st->coroutine.resume();
    st->running = false;
    // A Stop from inside the step could only set the flag, since a running frame cannot be
    // destroyed; it takes effect here. A step that threw also arrives here with its coroutine
    // done.
    if (st->stopped || st->coroutine.done()) Finish(st);
}

void Finish(const std::shared_ptr<detail::TaskState>& st) {
    if (st->done) return;
    // Set before the frame is destroyed: destructors of the task's locals may call Stop on it,
    // which then returns early.
    st->done = true;
    st->stopped = true;
    st->predicate = nullptr;
    st->awaited.reset();
    if (auto h = std::exchange(st->coroutine, nullptr)) h.destroy();
    // Wake the tasks that wait for this one.
    std::vector<std::shared_ptr<detail::TaskState>> waiters;
    // Waiters are collected before any is resumed, because a resumed step can start tasks and so
    // change this vector.
    for (auto& t : Tasks().tasks) {
        if (t->wait == detail::TaskWait::OtherTask && t->awaited == st && !t->done) waiters.push_back(t);
    }
    for (auto& w : waiters) Step(w);
}

template <class Ready>
void RunPass(Ready&& ready) {
    // Steps may add or erase entries, so the loop uses indices and rechecks the size. Fixing n
    // leaves tasks started during the pass for a later one, and the shared_ptr copy keeps the
    // state alive through its step.
    auto& tasks = Tasks().tasks;
    size_t n = tasks.size();
    for (size_t i = 0; i < n && i < tasks.size(); ++i) {
        std::shared_ptr<detail::TaskState> st = tasks[i];
        if (st->done || st->running) continue;
        if (st->stopped || !st->host) {
            Finish(st);
            continue;
        }
        if (ready(*st)) Step(st);
    }
}
}  // namespace

namespace detail {

void BeginWait(TaskState& state, TaskWait wait) {
    // The stamp is the current count of the pass that will check the wait, and a pass needs a
    // smaller stamp than its own number. A fixed-step wait begun during pass 7 is stamped 7 and
    // ends in pass 8.
    state.wait = wait;
    switch (wait) {
        case TaskWait::EndOfFrame: state.stamp = Tasks().endOfFramePasses; break;
        case TaskWait::FixedStep: state.stamp = Tasks().fixedPasses; break;
        default: state.stamp = FrameIndex(); break;
    }
}

void BeginTimedWait(TaskState& state, TaskWait wait, double seconds) {
    BeginWait(state, wait);
    double now = wait == TaskWait::RealTime ? Time::realtimeSinceStartupAsDouble() : static_cast<double>(Time::time());
    // Zero, negative and NaN durations all become 0, so such a wait ends on the next frame.
    state.until = now + (seconds > 0 ? seconds : 0.0);
}

void BeginPredicateWait(TaskState& state, std::function<bool()> predicate) {
    BeginWait(state, TaskWait::Predicate);
    state.predicate = std::move(predicate);
}

bool BeginTaskWait(TaskState& state, std::shared_ptr<TaskState> awaited) {
    if (!awaited || awaited->done || awaited->stopped) return false;
    BeginWait(state, TaskWait::OtherTask);
    state.awaited = std::move(awaited);
    return true;
}

std::shared_ptr<TaskState> StartTaskOn(Component* host, Task task) {
    if (!host || !host->IsAlive()) throw std::invalid_argument("A task needs a live host component");
    Task::Handle h = task.Release();
    if (!h) throw std::invalid_argument("This task has already been started");
    auto st = std::make_shared<TaskState>();
    st->coroutine = h;
    st->host = Ref<Component>(host);
    // Must precede the first step, since awaitables find the TaskState through the promise.
    h.promise().state = st.get();
    Tasks().tasks.push_back(st);
    Step(st);
    return st;
}

void LogTaskException(TaskState* state) {
    // Steps only run while the host lives, so it can still describe itself here.
    Component* host = state ? state->host.get() : nullptr;
    std::string where = "\n  in a task hosted by " + (host ? Lifecycle::Describe(host) : std::string("a destroyed component"));
    try {
        // Rethrows the exception being handled to learn its type, so this function may be called
        // only while one is being handled.
        throw;
    } catch (const std::exception& e) {
        Debug::LogException(e.what(), std::string(e.what()) + where);
    } catch (...) {
        Debug::LogException("unknown exception", "unknown exception" + where);
    }
}

void RunFrameTaskPass() {
    int64_t frame = FrameIndex();
    double gameTime = Time::time();
    RunPass([&](TaskState& st) {
        if (st.stamp >= frame) return false;
        switch (st.wait) {
            case TaskWait::NextFrame: return true;
            // Frame times are floats: 5 x 0.02f falls a hair short of 0.1f, which must still count.
            case TaskWait::GameTime: return gameTime + 1e-6 >= st.until;
            case TaskWait::RealTime: return Time::realtimeSinceStartupAsDouble() >= st.until;
            case TaskWait::Predicate: {
                if (!st.predicate) return true;
                try {
                    return st.predicate();
                } catch (...) {
                    LogTaskException(&st);
                    st.stopped = true;  // the pass finishes it
                    return true;
                }
            }
            default: return false;
        }
    });
}

void RunFixedTaskPass() {
    int64_t pass = ++Tasks().fixedPasses;
    RunPass([pass](TaskState& st) { return st.wait == TaskWait::FixedStep && st.stamp < pass; });
}

void RunEndOfFrameTaskPass() {
    int64_t pass = ++Tasks().endOfFramePasses;
    RunPass([pass](TaskState& st) { return st.wait == TaskWait::EndOfFrame && st.stamp < pass; });
}

void StopEveryTask() {
    // Works on a copy because Finish can resume waiters that start new tasks.
    auto tasks = Tasks().tasks;
    for (auto& st : tasks) {
        st->stopped = true;
        if (!st->running) Finish(st);
    }
    CompactTasks();
}

void CompactTasks() {
    std::erase_if(Tasks().tasks, [](const auto& st) { return st->done; });
}

}  // namespace detail

bool Task::await_suspend(std::coroutine_handle<promise_type> awaiting) {
    detail::TaskState* outer = awaiting.promise().state;
    Component* host = outer ? outer->host.get() : nullptr;
    // The inner task's first step runs here. If it ends at once, BeginTaskWait returns false and
    // the outer task continues without suspending. The inner task has its own registry entry, so
    // stopping the outer one does not stop it.
    auto inner = detail::StartTaskOn(host, std::move(*this));
    return detail::BeginTaskWait(*outer, std::move(inner));
}

void TaskHandle::Stop() {
    if (!state_ || state_->done) return;
    state_->stopped = true;
    if (!state_->running) Finish(state_);
}

bool TaskHandle::IsRunning() const { return state_ && !state_->done && !state_->stopped; }

TaskHandle StartTask(Component* host, Task task) { return TaskHandle(detail::StartTaskOn(host, std::move(task))); }

void StopAllTasks(Component* host) {
    if (!host) return;
    const auto& handle = host->Handle();
    std::vector<std::shared_ptr<detail::TaskState>> hosted;
    for (auto& st : Tasks().tasks) {
        if (!st->done && st->host.RawHandle() == handle) hosted.push_back(st);
    }
    for (auto& st : hosted) {
        st->stopped = true;
        if (!st->running) Finish(st);
    }
}

void AsyncOperation::Complete() {
    if (done_) return;
    // State is updated before Invoke so that handlers see a finished operation.
    done_ = true;
    progress_ = 1.0f;
    completed_.Invoke(*this);
}

}  // namespace engine
