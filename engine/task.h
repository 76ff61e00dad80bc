// Resumable tasks (C++20 coroutines) hosted by components.
//
//   engine::Task Blink(Light* l) {
//       for (;;) {
//           co_await engine::WaitSeconds(0.5f);      // game time, scaled
//           l->Toggle();
//       }
//   }
//   engine::TaskHandle h = component->StartTask(Blink(light));   // first step runs here
//   h.Stop();
//
// A task runs its first step inside StartTask, up to its first co_await. It ends when it returns, when
// it is stopped, or when its host component is destroyed (its frame is destroyed then, running the
// destructors of its locals). An exception escaping a step ends the task and is logged as an Exception
// console message. Awaitables: WaitNextFrame, WaitSeconds (game time), WaitRealSeconds
// (the clock), WaitFrameEnd (after cameras render, before pending destroys), WaitFixedStep
// (after the next fixed step's FixedStep), WaitUntil(predicate), a TaskHandle (waits until that task
// ends), another Task (started on the same host, then awaited) and an AsyncOperation (until it is done).
// Time-based and condition waits are checked once per frame, after Update, from the next frame on.
#pragma once

#include "engine/object.h"
#include "engine/signal.h"

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace engine {

class Component;
class Task;

namespace detail {

enum class TaskWait : uint8_t { None, NextFrame, GameTime, RealTime, Predicate, OtherTask, EndOfFrame, FixedStep };

struct TaskState {
    std::coroutine_handle<> coroutine;
    Ref<Component> host;
    TaskWait wait = TaskWait::None;
    int64_t stamp = 0;   // pass counter when the wait began
    double until = 0.0;  // GameTime / RealTime
    std::function<bool()> predicate;
    std::shared_ptr<TaskState> awaited;
    bool running = false;
    bool stopped = false;
    bool done = false;
};

// Suspends the current task with the given wait (implemented in task.cpp).
void BeginWait(TaskState& state, TaskWait wait);
void BeginTimedWait(TaskState& state, TaskWait wait, double seconds);
void BeginPredicateWait(TaskState& state, std::function<bool()> predicate);
// Returns false when `awaited` already ended (no suspension then).
bool BeginTaskWait(TaskState& state, std::shared_ptr<TaskState> awaited);
std::shared_ptr<TaskState> StartTaskOn(Component* host, Task task);
void LogTaskException(TaskState* state);

}  // namespace detail

class Task {
public:
    struct promise_type {
        detail::TaskState* state = nullptr;

        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() { detail::LogTaskException(state); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (handle_) handle_.destroy();
    }

    // The coroutine, handed over to whoever starts it (null once started).
    Handle Release() { return std::exchange(handle_, nullptr); }

    // Awaiting a Task starts it on the awaiting task's host and waits until it ends.
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<promise_type> awaiting);
    void await_resume() const noexcept {}

private:
    explicit Task(Handle h) : handle_(h) {}
    Handle handle_;
};

// A started task. Copies refer to the same task. A default handle refers to none.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}

    // Ends the task (also from inside its own step: it ends when the step suspends). Idempotent.
    void Stop();
    // True until the task returns, fails, is stopped or loses its host.
    bool IsRunning() const;
    explicit operator bool() const { return IsRunning(); }
    bool SameTask(const TaskHandle& other) const { return state_ == other.state_; }

    bool await_ready() const noexcept { return !IsRunning(); }
    bool await_suspend(std::coroutine_handle<Task::promise_type> awaiting) {
        return detail::BeginTaskWait(*awaiting.promise().state, state_);
    }
    void await_resume() const noexcept {}

    const std::shared_ptr<detail::TaskState>& state() const { return state_; }

private:
    std::shared_ptr<detail::TaskState> state_;
};

// Starts `task` on `host` (throws std::invalid_argument for a null or destroyed host).
TaskHandle StartTask(Component* host, Task task);
// Stops every task hosted by `host`.
void StopAllTasks(Component* host);

struct WaitNextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<Task::promise_type> h) {
        detail::BeginWait(*h.promise().state, detail::TaskWait::NextFrame);
    }
    void await_resume() const noexcept {}
};

struct WaitSeconds {
    float seconds;
    explicit WaitSeconds(float s) : seconds(s) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<Task::promise_type> h) {
        detail::BeginTimedWait(*h.promise().state, detail::TaskWait::GameTime, seconds);
    }
    void await_resume() const noexcept {}
};

struct WaitRealSeconds {
    float seconds;
    explicit WaitRealSeconds(float s) : seconds(s) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<Task::promise_type> h) {
        detail::BeginTimedWait(*h.promise().state, detail::TaskWait::RealTime, seconds);
    }
    void await_resume() const noexcept {}
};

struct WaitFrameEnd {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<Task::promise_type> h) {
        detail::BeginWait(*h.promise().state, detail::TaskWait::EndOfFrame);
    }
    void await_resume() const noexcept {}
};

struct WaitFixedStep {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<Task::promise_type> h) {
        detail::BeginWait(*h.promise().state, detail::TaskWait::FixedStep);
    }
    void await_resume() const noexcept {}
};

// GCC 12 destroys a lambda's captures twice when the lambda is written inside the co_await expression
// itself. Captures that own something (shared_ptr, strings, Refs) must be built first:
//   engine::WaitUntil until([op] { return op->isDone(); });
//   co_await until;
// Reference and plain-value captures ([&], pointers, numbers) are safe either way.
struct WaitUntil {
    std::function<bool()> predicate;
    explicit WaitUntil(std::function<bool()> p) : predicate(std::move(p)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<Task::promise_type> h) {
        detail::BeginPredicateWait(*h.promise().state, std::move(predicate));
    }
    void await_resume() const noexcept {}
};

// Something finishing later on the main thread (scene loads). Awaitable through a shared_ptr:
//   co_await engine::Await(op);
class AsyncOperation {
public:
    bool isDone() const { return done_; }
    float progress() const { return progress_; }
    // Called once, on the main thread, when the operation completes.
    Signal<AsyncOperation&>& completed() { return completed_; }

    // For the operation's owner.
    void SetProgress(float p) { progress_ = p; }
    void Complete();

private:
    bool done_ = false;
    float progress_ = 0.0f;
    Signal<AsyncOperation&> completed_;
};

inline WaitUntil Await(std::shared_ptr<AsyncOperation> op) {
    return WaitUntil([op = std::move(op)] { return !op || op->isDone(); });
}

}  // namespace engine
