#pragma once
// Component singletons.
//
// SingletonComponent<T>: the component registers itself when it is created (Awake) and clears its
// registration when destroyed; Instance() never creates one.
// SpawningSingletonComponent<T>: the same, and Instance() creates a scene object named
// "Singleton <full type name>" with a T on it when none is registered, except while the application
// quits and except off the main thread (a background thread only ever reads the registration).
//
// Derived classes that override Awake, OnApplicationQuit or OnDestroy call the base from the override.
// The registration is atomic, so Instance() and Exists() may be read from any thread.

#include <atomic>
#include <stdexcept>
#include <string>
#include <utility>  // engine/task.h uses std::exchange

#include "engine/application.h"
#include "engine/scene_object.h"

namespace Framework {

namespace detail {
inline void KeepAcrossLoads(engine::Component* component) {
    engine::SceneObject* object = component->sceneObject();
    // Only a root object can be kept; a child goes with its root.
    if (object && object->transform() && object->transform()->parent() == nullptr) object->KeepAcrossSceneLoads();
}
}  // namespace detail

template <class T>
class SingletonComponent : public engine::Behaviour {
public:
    static T* Instance() { return uniqueInstance.load(std::memory_order_acquire); }
    static bool Exists() { return exists.load(std::memory_order_acquire); }

protected:
    void Awake() override {
        T* self = static_cast<T*>(this);
        T* current = uniqueInstance.load(std::memory_order_acquire);
        if (current == nullptr || !registered_) {
            registered_ = engine::Ref<T>(self);
            uniqueInstance.store(self, std::memory_order_release);
            exists.store(true, std::memory_order_release);
            detail::KeepAcrossLoads(this);
        } else if (current != self) {
            throw std::logic_error("Cannot have two instances of a SingletonComponent : " +
                                   T::StaticType().fullName + ".");
        }
    }

    void OnDestroy() override {
        if (uniqueInstance.load(std::memory_order_acquire) == static_cast<T*>(this)) {
            exists.store(false, std::memory_order_release);
            uniqueInstance.store(nullptr, std::memory_order_release);
            registered_ = nullptr;
        }
    }

private:
    static inline std::atomic<T*> uniqueInstance{nullptr};
    static inline std::atomic<bool> exists{false};
    static inline engine::Ref<T> registered_;  // main thread only
};

template <class T>
class SpawningSingletonComponent : public engine::Behaviour {
public:
    static T* Instance() {
        if (exists.load(std::memory_order_acquire)) return uniqueInstance.load(std::memory_order_acquire);
        if (applicationQuitting.load() || engine::Application::isQuitting()) return nullptr;
        if (engine::Application::isEditor() && !engine::Application::isPlaying()) return nullptr;
        // Scene objects belong to the main thread: elsewhere only an existing registration is read.
        if (!engine::Application::IsMainThread()) return nullptr;
        engine::SceneObject* object = engine::SceneObject::Create("Singleton " + T::StaticType().fullName);
        object->AddComponent<T>();
        return uniqueInstance.load(std::memory_order_acquire);
    }

    static bool Exists() { return exists.load(std::memory_order_acquire); }
    static bool ApplicationQuitting() { return applicationQuitting.load(); }

    // The registered component, or null; never creates one.
    static T* Registered() { return uniqueInstance.load(std::memory_order_acquire); }

    // Clears the quitting flag, so that a later test may spawn again. For test fixtures.
    static void ResetForTests() { applicationQuitting.store(false); }

protected:
    void Awake() override {
        T* self = static_cast<T*>(this);
        T* current = uniqueInstance.load(std::memory_order_acquire);
        if (current == nullptr || !registered_) {
            registered_ = engine::Ref<T>(self);
            uniqueInstance.store(self, std::memory_order_release);
        } else if (current != self) {
            throw std::logic_error("Cannot have two instance of a Component Singleton : " +
                                   T::StaticType().fullName + ".");
        }
        detail::KeepAcrossLoads(this);
        exists.store(true, std::memory_order_release);
    }

    void OnApplicationQuit() override { applicationQuitting.store(true); }

    void OnDestroy() override {
        if (uniqueInstance.load(std::memory_order_acquire) == static_cast<T*>(this)) {
            exists.store(false, std::memory_order_release);
            uniqueInstance.store(nullptr, std::memory_order_release);
            registered_ = nullptr;
        }
    }

private:
    static inline std::atomic<bool> applicationQuitting{false};
    static inline std::atomic<T*> uniqueInstance{nullptr};
    static inline std::atomic<bool> exists{false};
    static inline engine::Ref<T> registered_;  // main thread only
};

}  // namespace Framework
