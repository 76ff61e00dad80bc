#pragma once
// Native callables that compare by what they call rather than by wrapper identity.
//
// A Delegate built from (object, member function) equals any other Delegate built from the same object
// and the same member function, so a handler can be removed with a freshly made copy, as the scheduler
// and the event centre expect. A Delegate built from a free function compares by the function. A
// Delegate built from any other callable (a lambda) gets a fresh identity that its copies share.
//
// A stored Delegate never calls into a destroyed object: for engine objects it holds an engine::Ref, for
// shared_ptr-owned objects a weak_ptr; a dead target turns the call into a no-op and Alive() false.
// Plain objects given by raw pointer must remove their handlers before they die.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "engine/object.h"

namespace Framework {

// What a Delegate calls: target identity and method bytes (or a unique id for plain callables).
struct DelegateKey {
    const void* target = nullptr;
    const std::type_info* methodType = nullptr;
    std::array<unsigned char, 16> method{};
    uint64_t id = 0;

    friend bool operator==(const DelegateKey& a, const DelegateKey& b) {
        return a.target == b.target && a.id == b.id && a.method == b.method &&
               (a.methodType == b.methodType ||
                (a.methodType && b.methodType && *a.methodType == *b.methodType));
    }

    template <class M>
    static DelegateKey Of(const void* target, M method) {
        static_assert(sizeof(M) <= 16, "member pointer too large for a delegate key");
        DelegateKey key;
        key.target = target;
        key.methodType = &typeid(M);
        std::memcpy(key.method.data(), &method, sizeof(M));
        return key;
    }

    static DelegateKey Unique() {
        static std::atomic<uint64_t> next{1};
        DelegateKey key;
        key.id = next.fetch_add(1, std::memory_order_relaxed);
        return key;
    }
};

template <class... Args>
class Delegate {
public:
    using Function = std::function<void(Args...)>;

    // The null delegate.
    Delegate() = default;
    Delegate(std::nullptr_t) {}

    // Any callable: a fresh identity shared by the copies of this Delegate.
    template <class F, class = std::enable_if_t<std::is_invocable_v<F&, Args...> &&
                                                !std::is_same_v<std::decay_t<F>, Delegate> &&
                                                !std::is_pointer_v<std::decay_t<F>>>>
    Delegate(F&& f) : key_(DelegateKey::Unique()), fn_(std::forward<F>(f)) {}

    // A free function: identity is the function.
    Delegate(void (*f)(Args...)) {
        if (f) {
            key_ = DelegateKey::Of(nullptr, f);
            fn_ = f;
        }
    }

    // (target, method): identity is the pair. Engine objects are held by Ref, so a call after the
    // object's destruction does nothing.
    template <class T, class U, class = std::enable_if_t<std::is_base_of_v<U, T>>>
    Delegate(T* target, void (U::*method)(Args...)) {
        if (!target || !method) return;
        if constexpr (std::is_base_of_v<engine::Object, T>) {
            engine::Ref<T> ref(target);
            key_ = DelegateKey::Of(target->Handle().get(), method);
            fn_ = [ref, method](Args... args) {
                if (T* p = ref.get()) (p->*method)(std::forward<Args>(args)...);
            };
            std::weak_ptr<engine::detail::ObjectHandle> handle = target->Handle();
            alive_ = [handle] {
                auto h = handle.lock();
                return h && h->object != nullptr;
            };
        } else {
            key_ = DelegateKey::Of(target, method);
            fn_ = [target, method](Args... args) { (target->*method)(std::forward<Args>(args)...); };
        }
    }

    // (shared target, method): held weakly.
    template <class T, class U, class = std::enable_if_t<std::is_base_of_v<U, T>>>
    Delegate(const std::shared_ptr<T>& target, void (U::*method)(Args...)) {
        if (!target || !method) return;
        key_ = DelegateKey::Of(target.get(), method);
        std::weak_ptr<T> weak = target;
        fn_ = [weak, method](Args... args) {
            if (auto p = weak.lock()) ((*p).*method)(std::forward<Args>(args)...);
        };
        alive_ = [weak] { return !weak.expired(); };
    }

    explicit operator bool() const { return static_cast<bool>(fn_); }
    bool Alive() const { return fn_ && (!alive_ || alive_()); }
    const DelegateKey& Key() const { return key_; }

    void operator()(Args... args) const {
        if (fn_) fn_(std::forward<Args>(args)...);
    }

    friend bool operator==(const Delegate& a, const Delegate& b) {
        if (!a.fn_ || !b.fn_) return !a.fn_ && !b.fn_;
        return a.key_ == b.key_;
    }

private:
    DelegateKey key_;
    Function fn_;
    std::function<bool()> alive_;
};

template <class T, class U, class... Args>
Delegate<Args...> MakeHandler(T* target, void (U::*method)(Args...)) {
    return Delegate<Args...>(target, method);
}

template <class T, class U, class... Args>
Delegate<Args...> MakeHandler(const std::shared_ptr<T>& target, void (U::*method)(Args...)) {
    return Delegate<Args...>(target, method);
}

}  // namespace Framework
