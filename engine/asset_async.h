// The services behind the asset layer's asynchronous operations (engine::AsyncOperation, task.h).
//
// Bundle loads, asset loads and web requests do their work on background threads and complete on the
// main thread, inside PlatformServices::PollMainThread(), which the frame loop calls once per frame:
//
//   auto op = engine::AssetBundle::LoadFromFileAsync(path);
//   op->completed().Connect([](engine::AsyncOperation&) { ... });
//   ...
//   engine::PlatformServices::PollMainThread();   // completes finished operations, runs callbacks
//
// A resumable task waits for one with co_await engine::Await(op). An operation is never completed
// inside the call that started it: the earliest is the next poll.
#pragma once

#include "engine/task.h"

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace engine {

class PlatformServices {
public:
    // Main thread: runs every completion queued so far (in the order queued). Completions queued while
    // this runs wait for the next call. An exception escaping a completion is logged and the rest run.
    static void PollMainThread();

    // Runs on the main thread, in the next PollMainThread(), when a job throws; `what` says why. A job
    // that completes a request passes one that completes it with a failure, so that nothing waits for
    // ever behind a job that could not finish.
    using JobFailure = std::function<void(const std::string& what)>;

    // Queues `job` for the background worker, which runs its jobs one at a time in the order queued.
    // The stop token is set when the services shut down; a job that is still queued then is dropped
    // without running.
    static void RunInBackground(std::function<void(std::stop_token)> job, JobFailure onFailure = {});

    // Queues `job` for the decode threads (two or three), which run their jobs side by side: they start
    // in the order queued but may end in any order, also relative to the background worker's jobs. For
    // work whose results are put back in order by their user (bundle fetches). Shutdown as above.
    static void RunInParallel(std::function<void(std::stop_token)> job, JobFailure onFailure = {});

    // Any thread: queues `fn` for the next PollMainThread().
    static void PostToMainThread(std::function<void()> fn);

    // Number of completions waiting for PollMainThread (tests use it to bound their loops).
    static size_t PendingMainThreadCount();

    // Stops and joins the background worker, the decode threads and the web worker, abandons running
    // transfers and drops queued completions. The services start again on next use. Called at exit and
    // by test fixtures.
    static void Shutdown();
};

namespace detail {
// Builds the background worker and the decode threads (and the main-thread queue) now, so that objects
// built after them, whose threads post to them, are destroyed before them at exit.
void EnsureBackgroundWorker();
}  // namespace detail

}  // namespace engine
