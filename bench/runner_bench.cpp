// Hand-off from background threads to the main thread: MainThreadRunner against a plain mutex-guarded
// vector swap doing the same work. Each iteration: 4 producer threads queue kPerThread routines each,
// then the main thread drains everything.
#include <benchmark/benchmark.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/main_thread_runner.h"

namespace {

constexpr int kProducers = 4;
constexpr int kPerThread = 2000;

void BM_runner_handoff(benchmark::State& state) {
    Framework::MainThreadRunner* runner = Framework::MainThreadRunner::Instance();
    if (!runner) {
        state.SkipWithError("no runner");
        return;
    }
    long sum = 0;
    for (auto _ : state) {
        {
            std::vector<std::jthread> producers;
            for (int t = 0; t < kProducers; ++t) {
                producers.emplace_back([&sum] {
                    for (int i = 0; i < kPerThread; ++i)
                        Framework::MainThreadRunner::RunOnMainThread([&sum, i] { sum += i; });
                });
            }
        }
        runner->DrainQueues();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kProducers * kPerThread);
}
BENCHMARK(BM_runner_handoff)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The baseline: one lock, one vector, swapped out and run by the consumer.
void BM_runner_handoff_Baseline(benchmark::State& state) {
    std::mutex lock;
    std::vector<std::function<void()>> queue;
    std::vector<std::function<void()>> draining;
    long sum = 0;
    for (auto _ : state) {
        {
            std::vector<std::jthread> producers;
            for (int t = 0; t < kProducers; ++t) {
                producers.emplace_back([&] {
                    for (int i = 0; i < kPerThread; ++i) {
                        std::lock_guard<std::mutex> guard(lock);
                        queue.emplace_back([&sum, i] { sum += i; });
                    }
                });
            }
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            draining.swap(queue);
        }
        for (auto& f : draining) f();
        draining.clear();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kProducers * kPerThread);
}
BENCHMARK(BM_runner_handoff_Baseline)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
