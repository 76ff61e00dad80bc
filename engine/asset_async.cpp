#include "engine/asset_async.h"

#include "engine/application.h"
#include "engine/web_request.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

namespace {

// Worker threads for file reads, zip opening and decoding. With one thread, jobs run in the order
// queued.
class WorkerPool {
public:
    explicit WorkerPool(size_t threads) : size_(threads) {}
    ~WorkerPool() { Stop(); }

    void Push(std::function<void(std::stop_token)> job, PlatformServices::JobFailure onFailure) {
        bool wake;
        {
            std::lock_guard lock(mutex_);
            // A job queued by a job that is finishing during a shutdown is dropped, not given a new thread.
            if (stopping_) return;
            if (threads_.empty()) {
                for (size_t i = 0; i < size_; ++i) threads_.emplace_back([this](std::stop_token st) { Run(st); });
            }
            jobs_.push_back(Job{std::move(job), std::move(onFailure)});
            // A thread between two jobs takes this one without being woken.
            wake = sleeping_ > 0;
        }
        if (wake) cv_.notify_one();
    }

    void Stop() {
        std::vector<std::jthread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
            stopping_ = true;
        }
        for (auto& t : threads) t.request_stop();
        cv_.notify_all();
        for (auto& t : threads) t.join();
        std::deque<Job> dropped;
        std::lock_guard lock(mutex_);
        dropped.swap(jobs_);
        stopping_ = false;
    }

private:
    struct Job {
        std::function<void(std::stop_token)> run;
        PlatformServices::JobFailure onFailure;
    };

    // False when the pool stops.
    bool Take(Job& job, std::stop_token st) {
        std::unique_lock lock(mutex_);
        ++sleeping_;
        const bool got = cv_.wait(lock, st, [this] { return !jobs_.empty(); });
        --sleeping_;
        if (!got || st.stop_requested()) return false;
        job = std::move(jobs_.front());
        jobs_.pop_front();
        return true;
    }

    static void Failed(const Job& job, const std::string& what) {
        if (job.onFailure) {
            PlatformServices::PostToMainThread([onFailure = job.onFailure, what] { onFailure(what); });
        }
    }

    void Run(std::stop_token st) {
        while (!st.stop_requested()) {
            Job job;
            if (!Take(job, st)) return;
            // Nothing escapes the thread: a failing job is logged and its failure handed over.
            try {
                job.run(st);
            } catch (const std::exception& e) {
                try {
                    Debug::LogException(e, "background job");
                    Failed(job, e.what());
                } catch (...) {
                }
            } catch (...) {
                try {
                    Debug::LogError("background job: an unknown exception");
                    Failed(job, "an unknown exception");
                } catch (...) {
                }
            }
        }
    }

    const size_t size_;
    std::mutex mutex_;
    std::condition_variable_any cv_;
    std::deque<Job> jobs_;
    int sleeping_ = 0;  // threads waiting on cv_ (under mutex_)
    bool stopping_ = false;
    std::vector<std::jthread> threads_;
};

struct MainQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> items;
};

MainQueue& Queue();

WorkerPool& Worker() {
    // The queue is built first so that it outlives the worker, whose jobs post to it.
    Queue();
    static WorkerPool worker(1);
    return worker;
}

WorkerPool& DecodeThreads() {
    Queue();
    static WorkerPool pool(std::thread::hardware_concurrency() >= 4 ? 3 : 2);
    return pool;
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

void PlatformServices::RunInBackground(std::function<void(std::stop_token)> job, JobFailure onFailure) {
    Worker().Push(std::move(job), std::move(onFailure));
}

void PlatformServices::RunInParallel(std::function<void(std::stop_token)> job, JobFailure onFailure) {
    DecodeThreads().Push(std::move(job), std::move(onFailure));
}

void PlatformServices::PostToMainThread(std::function<void()> fn) {
    std::lock_guard lock(Queue().mutex);
    Queue().items.push_back(std::move(fn));
}

size_t PlatformServices::PendingMainThreadCount() {
    std::lock_guard lock(Queue().mutex);
    return Queue().items.size();
}

void detail::EnsureBackgroundWorker() {
    Worker();
    DecodeThreads();
}

void PlatformServices::Shutdown() {
    detail::ShutdownWebWorker();
    DecodeThreads().Stop();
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
