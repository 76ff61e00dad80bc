#pragma once
// Singletons: a plain object created on first use (Singleton<T>), a component that registers itself when
// its scene object creates it (SingletonComponent<T>), and a component that creates its own scene object
// on first use (SpawningSingletonComponent<T>, in singleton_component.h).

#include <atomic>
#include <memory>
#include <mutex>

namespace Framework {

// Created once on first use from any thread; a thread that sees the instance sees it fully built.
// Lives to the end of the process. There is no release.
template <class T>
class Singleton {
public:
    static T& Instance() {
        T* p = instance_.load(std::memory_order_acquire);
        if (!p) {
            std::lock_guard<std::mutex> guard(lock_);
            p = instance_.load(std::memory_order_relaxed);
            if (!p) {
                storage_ = std::make_unique<T>();
                p = storage_.get();
                instance_.store(p, std::memory_order_release);
            }
        }
        return *p;
    }

    static bool Exists() { return instance_.load(std::memory_order_acquire) != nullptr; }

protected:
    Singleton() = default;
    ~Singleton() = default;

private:
    static inline std::mutex lock_;
    static inline std::atomic<T*> instance_{nullptr};
    static inline std::unique_ptr<T> storage_;
};

}  // namespace Framework
