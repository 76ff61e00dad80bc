// Base of everything the engine layer hands out by identity: scene objects, components and assets.
//
// Lifetime is owned elsewhere (a scene owns its roots, a transform its children, a scene object its
// components, assets are shared_ptr). Everybody else keeps a Ref<T>, a weak handle that reads as null
// once the object is destroyed, which is how "a destroyed object compares equal to null" works in
// native code and in scripts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace engine {

class Object;

// A registered type: its full name ("Framework.Scheduler"), its base, and an optional factory used to
// create instances by name (components added by registered name, prefab instantiation).
struct TypeInfo {
    std::string fullName;
    const TypeInfo* base = nullptr;
    Object* (*factory)() = nullptr;

    // Short name: the part after the last '.'.
    std::string_view ShortName() const;
    bool IsA(const TypeInfo& other) const;

    // Registry of every type declared with SELVANE_OBJECT. Lookup by full name; nullptr when unknown.
    static const TypeInfo* Find(std::string_view fullName);
    static std::vector<const TypeInfo*> All();
    static void Register(const TypeInfo* type);
};

namespace detail {
// Shared between an object and every Ref to it; cleared when the object dies.
struct ObjectHandle {
    Object* object = nullptr;
};
}  // namespace detail

class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    static const TypeInfo& StaticType();
    virtual const TypeInfo& GetType() const { return StaticType(); }

    int32_t GetInstanceID() const { return instanceId_; }
    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    // False once the object is destroyed (or marked for an end-of-frame destroy and processed).
    bool IsAlive() const { return handle_->object != nullptr; }

    template <class T>
    bool Is() const { return GetType().IsA(T::StaticType()); }

    const std::shared_ptr<detail::ObjectHandle>& Handle() const { return handle_; }

    // Destroys the object at the end of the current frame (or `delay` seconds of game time later).
    // Null and already destroyed objects are ignored; asking twice keeps the earlier time.
    static void Destroy(Object* object, float delay = 0.0f);
    // Destroys the object now. A scene object takes its children (first) and components with it.
    static void DestroyImmediate(Object* object);

protected:
    // Called by the owner when the object dies: Refs read null from here on. Idempotent.
    void MarkDead() { handle_->object = nullptr; }
    // What destroying means for this kind of object; the base only marks it dead.
    virtual void DestroyNow() { MarkDead(); }

private:
    std::shared_ptr<detail::ObjectHandle> handle_;
    int32_t instanceId_;
    std::string name_;
};

// Weak handle to an engine object. Null once the object is destroyed. Main thread only for reads;
// copying and dropping a Ref is safe on any thread.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* object) : handle_(object ? object->Handle() : nullptr), cached_(object) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : handle_(other.RawHandle()), cached_(other.get()) {}

    T* get() const { return handle_ && handle_->object ? cached_ : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }

    // Checked downcast; null when the object is dead or not a U.
    template <class U>
    Ref<U> As() const { return Ref<U>(dynamic_cast<U*>(get())); }

    // Identity, valid even after death: two Refs to the same (possibly dead) object are equal.
    bool SameObject(const Ref& other) const { return handle_ == other.handle_; }
    friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
    friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }

    const std::shared_ptr<detail::ObjectHandle>& RawHandle() const { return handle_; }

private:
    std::shared_ptr<detail::ObjectHandle> handle_;
    T* cached_ = nullptr;
};

template <class T>
Ref<T> MakeRef(T* object) { return Ref<T>(object); }

namespace detail {
template <class T>
Object* DefaultFactory() {
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
        return new T();
    } else {
        return nullptr;
    }
}
struct TypeRegistrar {
    explicit TypeRegistrar(const TypeInfo* type) { TypeInfo::Register(type); }
};
}  // namespace detail

}  // namespace engine

// Declares a registered type inside a class body:
//   class Scheduler : public engine::Component { SELVANE_OBJECT(Scheduler, engine::Component, "Framework.Scheduler") ... };
// and in one .cpp: SELVANE_REGISTER(Framework::Scheduler);
// A type is registered on its first StaticType() call and, with SELVANE_REGISTER, at start-up, so that
// lookups by name find types no code has touched yet. Registering twice is harmless.
#define SELVANE_OBJECT(Class, Base, FullName)                                                  \
public:                                                                                        \
    static const ::engine::TypeInfo& StaticType() {                                            \
        static const ::engine::TypeInfo info{FullName, &Base::StaticType(),                    \
                                             &::engine::detail::DefaultFactory<Class>};        \
        static const ::engine::detail::TypeRegistrar registrar{&info};                         \
        (void)registrar;                                                                       \
        return info;                                                                           \
    }                                                                                          \
    const ::engine::TypeInfo& GetType() const override { return StaticType(); }                \
                                                                                               \
private:

#define SELVANE_REGISTER_CONCAT2(a, b) a##b
#define SELVANE_REGISTER_CONCAT(a, b) SELVANE_REGISTER_CONCAT2(a, b)
#define SELVANE_REGISTER(Class)                                                                \
    static const ::engine::detail::TypeRegistrar SELVANE_REGISTER_CONCAT(selvaneTypeRegistrar_, \
                                                                         __LINE__){&Class::StaticType()}
