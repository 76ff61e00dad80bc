#pragma once
// Pools that keep idle objects of a type for reuse. Main thread only; nothing here takes a lock.
//
// Pooled objects travel as std::unique_ptr: handing one back moves it into the pool, so the caller's
// handle is empty afterwards and the same object cannot be returned twice.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/singleton.h"

namespace Framework {

// Reset() is called when an object goes back into an ObjectPool<T>.
class IPoolableObject {
public:
    virtual ~IPoolableObject() = default;
    virtual void Reset() = 0;
};

// One idle queue and one capacity per T, shared by every user of the pool (first in, first out).
template <class T>
class ObjectPool : public Singleton<ObjectPool<T>> {
public:
    static constexpr int DEFAULT_CAPACITY = 30;

    // The oldest idle object, or a new T built from args.
    template <class... Args>
    std::unique_ptr<T> GetObject(Args&&... args) {
        if (_head < _objects.size()) {
            std::unique_ptr<T> obj = std::move(_objects[_head++]);
            if (_head == _objects.size()) {
                _objects.clear();
                _head = 0;
            }
            return obj;
        }
        return std::make_unique<T>(std::forward<Args>(args)...);
    }

    // Resets the object (when T is poolable) and keeps it while fewer than the capacity are idle.
    void DisposeObject(std::unique_ptr<T> obj) {
        if (!obj) return;
        if constexpr (std::is_base_of_v<IPoolableObject, T>) {
            static_cast<IPoolableObject&>(*obj).Reset();
        }
        if (GetObjectCount() >= _capactiy) return;
        // The queue is a vector read from _head: taking and returning objects in a steady state then
        // allocates nothing (a deque would allocate and free a block every few dozen objects). The
        // taken slots are dropped once they are the larger part, so the vector stays bounded.
        if (_head > 0 && _head * 2 >= _objects.size()) {
            _objects.erase(_objects.begin(), _objects.begin() + static_cast<std::ptrdiff_t>(_head));
            _head = 0;
        }
        _objects.push_back(std::move(obj));
    }

    // Idle objects already kept are not trimmed.
    void SetCapacity(int capacity) { _capactiy = capacity; }
    int GetCapacity() const { return _capactiy; }
    int GetObjectCount() const { return static_cast<int>(_objects.size() - _head); }
    void ClearObjects() {
        _objects.clear();
        _head = 0;
    }

private:
    static inline std::vector<std::unique_ptr<T>> _objects;  // idle objects from _head on, oldest first
    static inline size_t _head = 0;
    static inline int _capactiy = DEFAULT_CAPACITY;
};

// Like ObjectPool<T>, but a settable reset action replaces IPoolableObject::Reset.
template <class T>
class ObjectPoolEx : public Singleton<ObjectPoolEx<T>> {
public:
    static constexpr int DEFAULT_CAPACITY = 30;

    template <class... Args>
    std::unique_ptr<T> GetObject(Args&&... args) {
        if (!_objects.empty()) {
            std::unique_ptr<T> obj = std::move(_objects.front());
            _objects.pop_front();
            return obj;
        }
        return std::make_unique<T>(std::forward<Args>(args)...);
    }

    void DisposeObject(std::unique_ptr<T> obj) {
        if (!obj) return;
        if (_onReset) _onReset(*obj);
        if (static_cast<int>(_objects.size()) < _capactiy) _objects.push_back(std::move(obj));
    }

    void SetResetAction(std::function<void(T&)> action) { _onReset = std::move(action); }
    void SetCapacity(int capacity) { _capactiy = capacity; }
    int GetCapacity() const { return _capactiy; }
    int GetObjectCount() const { return static_cast<int>(_objects.size()); }
    void ClearObjects() { _objects.clear(); }

private:
    static inline std::deque<std::unique_ptr<T>> _objects;
    static inline int _capactiy = DEFAULT_CAPACITY;
    std::function<void(T&)> _onReset;
};

// Empty lists for reuse, kept in the shared ObjectPoolEx<std::vector<T>>, which clears them on return.
template <class T>
class ListPool : public Singleton<ListPool<T>> {
public:
    using List = std::vector<T>;

    ListPool() : _listPool(ObjectPoolEx<List>::Instance()) {
        _listPool.SetResetAction([](List& list) { list.clear(); });
    }

    std::unique_ptr<List> Get() { return _listPool.GetObject(); }
    void Dispose(std::unique_ptr<List> list) { _listPool.DisposeObject(std::move(list)); }

private:
    ObjectPoolEx<List>& _listPool;
};

// A last-in first-out pool with optional actions on get and on recycle, counting what it created.
template <class T>
class Pool {
public:
    using Action = std::function<void(T&)>;

    explicit Pool(Action actionOnGet = nullptr, Action actionOnRecycle = nullptr)
        : _actionOnGet(std::move(actionOnGet)), _actionOnRecycle(std::move(actionOnRecycle)) {}

    std::unique_ptr<T> Get() {
        std::unique_ptr<T> element;
        if (_stack.empty()) {
            element = std::make_unique<T>();
            ++count;
        } else {
            element = std::move(_stack.back());
            _stack.pop_back();
        }
        if (_actionOnGet) _actionOnGet(*element);
        return element;
    }

    void Recycle(std::unique_ptr<T> element) {
        if (!element) return;
        if (_actionOnRecycle) _actionOnRecycle(*element);
        _stack.push_back(std::move(element));
    }

    void Clear() {
        _stack.clear();
        count = 0;
    }

    int activeCount() const { return count - inactiveCount(); }
    int inactiveCount() const { return static_cast<int>(_stack.size()); }

    // Objects created by this pool since the last Clear.
    int count = 0;

private:
    std::vector<std::unique_ptr<T>> _stack;
    Action _actionOnGet;
    Action _actionOnRecycle;
};

namespace Collections {

// One shared Pool of lists that are cleared when recycled.
template <class T>
class ListPool {
public:
    using List = std::vector<T>;

    static std::unique_ptr<List> Get() { return Shared().Get(); }
    static void Recycle(std::unique_ptr<List> list) { Shared().Recycle(std::move(list)); }

private:
    static Pool<List>& Shared() {
        static Pool<List> pool(nullptr, [](List& list) { list.clear(); });
        return pool;
    }
};

}  // namespace Collections

}  // namespace Framework
