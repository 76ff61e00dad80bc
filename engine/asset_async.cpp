#include "engine/asset_async.h"

#include "engine/application.h"
#include "engine/web_request.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace engine {

namespace {

// One worker thread for file reads, zip opening and decoding. Jobs run in the order queued.
class BackgroundWorker {
public:
    ~BackgroundWorker() { Stop(); }

    void Push(std::function<void(std::stop_token)> job) {
        std::lock_guard lock(mutex_);
        // A job queued by a job that is finishing during a shutdown is dropped, not given a new thread.
        if (stopping_) return;
        if (!thread_.joinable()) {
            thread_ = std::jthread([this](std::stop_token st) { Run(st); });
        }
        jobs_.push_back(std::move(job));
        cv_.notify_one();
    }

    void Stop() {
        std::jthread thread;
        {
            std::lock_guard lock(mutex_);
            thread = std::move(thread_);
            stopping_ = true;
        }
        if (thread.joinable()) {
            thread.request_stop();
            cv_.notify_all();
            thread.join();
        }
        std::deque<std::function<void(std::stop_token)>> dropped;
        std::lock_guard lock(mutex_);
        dropped.swap(jobs_);
        stopping_ = false;
    }

private:
    void Run(std::stop_token st) {
        while (!st.stop_requested()) {
            std::function<void(std::stop_token)> job;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, st, [this] { return !jobs_.empty(); });
                if (st.stop_requested()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            try {
                job(st);
            } catch (const std::exception& e) {
                Debug::LogException(e, "background job");
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable_any cv_;
    std::deque<std::function<void(std::stop_token)>> jobs_;
    bool stopping_ = false;
    std::jthread thread_;
};

struct MainQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> items;
};

MainQueue& Queue();

BackgroundWorker& Worker() {
    // The queue is built first so that it outlives the worker, whose jobs post to it.
    Queue();
    static BackgroundWorker worker;
    return worker;
}

MainQueue& Queue() {
    static MainQueue queue;
    return queue;
}

}  // namespace

void PlatformServices::PollMainThread() {
    std::deque<std::function<void()>> items;
    {
        std::lock_guard lock(Queue().mutex);
        items.swap(Queue().items);
    }
    for (auto& fn : items) {
        try {
            fn();
        } catch (const std::exception& e) {
            Debug::LogException(e, "asynchronous completion");
        }
    }
}

void PlatformServices::RunInBackground(std::function<void(std::stop_token)> job) {
    Worker().Push(std::move(job));
}

void PlatformServices::PostToMainThread(std::function<void()> fn) {
    std::lock_guard lock(Queue().mutex);
    Queue().items.push_back(std::move(fn));
}

size_t PlatformServices::PendingMainThreadCount() {
    std::lock_guard lock(Queue().mutex);
    return Queue().items.size();
}

void detail::EnsureBackgroundWorker() { Worker(); }

void PlatformServices::Shutdown() {
    detail::ShutdownWebWorker();
    Worker().Stop();
    std::deque<std::function<void()>> items;
    {
        std::lock_guard lock(Queue().mutex);
        items.swap(Queue().items);
    }
    // Destroyed outside the lock: a dropped completion may own the last reference to an operation.
    items.clear();
}

}  // namespace engine
