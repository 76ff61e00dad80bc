// Exporting native classes to the scripts: one declaration per class, in the folder's bindings file.
//
//   // net/bindings.cpp
//   static void BindNet(script::LuaState& state) {
//       script::Class<Framework::SocketMgr>(state, "Framework.SocketMgr")
//           .Base<engine::Component>()
//           .Static("Instance", &Framework::SocketMgr::Instance)
//           .Method("Send", &Framework::SocketMgr::Send, script::Defaults(0))   // last parameter optional
//           .Property("Throughput", &Framework::SocketMgr::GetThroughput, &Framework::SocketMgr::SetThroughput);
//   }
//   static script::BindRegistration netBindings("net", &BindNet);   // BindAll(state) runs it
//
// Members:
//   Static(name, f)            function or lambda; called as Class.name(...)
//   Method(name, f)            member function pointer, or a callable whose first parameter is T& / T*
//   Property(name, get[, set]) getter/setter member functions or callables; obj.name / obj.name = v
//   Field(name, &T::field)     read and write a data member
//   StaticProperty / StaticField   the same on the class table (assigning a read-only one is an error;
//                              other names assigned on a class table stay plain fields)
//   Constructor<Args...>()     plain classes: Class.New(args...) returns a shared_ptr-held object
//   Base<B>()                  inherits B's members (B may be declared before or after). An engine class
//                              declared without it takes the nearest exported class among its registered
//                              type's ancestors (Framework.NativeMgr -> Engine.Behaviour); a C++ type with
//                              no registered type of its own must name its base, else the declaration
//                              throws std::logic_error when it commits.
// Declaring a name twice makes an overload set; a call picks the first overload (in declaration order)
// whose argument count and kinds fit. Defaults(v...) supplies the last parameters when the script omits
// them (or passes nil). Non-const lvalue reference parameters of value types (int&, std::string& ...) are
// out parameters: the script does not pass them and receives them as extra results after the return
// value. A C++ exception thrown by a bound function becomes a Lua error with its message.
//
// Classes are reachable under their dotted name (Framework.SocketMgr) and under the short name
// (SocketMgr) while no other class has the same short name. StaticClass(state, "Framework.Util") declares
// a class with static members only. script::IsNull(obj) / the global IsNull(obj) tests for nil or a
// destroyed object.
//
// Calls cost a table lookup and one C call: instances' __index is a two-line Lua function over one flat
// method table that already holds the inherited members (the JIT inlines it into a hash lookup);
// properties are looked up only when no method has the name. Arguments convert without allocating
// (numbers, booleans, std::string_view; std::string parameters copy).
#pragma once

#include <lua.hpp>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "script/class_info.h"
#include "script/lua_state.h"
#include "script/values.h"

namespace script {

// Values for the trailing parameters a script may leave out.
template <class... D>
struct Defaults {
    std::tuple<D...> values;
    explicit Defaults(D... d) : values(std::move(d)...) {}
};
template <class... D>
Defaults(D...) -> Defaults<D...>;

// Registration of a folder's bindings; BindAll exports the engine's classes (script/bindings_engine.cpp)
// and then runs every registered function in registration order.
using BindFunction = void (*)(LuaState&);
struct BindRegistration {
    BindRegistration(const char* name, BindFunction function);
};
void BindAll(LuaState& state);
// Names of the registered bindings, in order, "engine" first (for diagnostics).
std::vector<std::string> RegisteredBindings();
// The engine's classes alone (scene objects, transforms, time, screen, application); BindAll includes them.
void BindEngine(LuaState& state);

// What a state exports, sorted by name (classes, then each class's own members by name and kind), for
// the generated API reference. Built from what the declarations recorded when they committed.
using detail::MemberKind;
struct ApiMember {
    std::string name;
    MemberKind kind;
    int overloads;  // functions
    bool writable;  // properties and fields
};
struct ApiClass {
    std::string fullName;
    std::string base;        // full name; empty for none
    bool staticOnly = false;
    bool shortName = false;  // also reachable under its short name
    std::vector<ApiMember> members;
};
struct ApiEnum {
    std::string fullName;
    std::vector<std::pair<std::string, double>> constants;  // by value, then name
};
struct ApiDescription {
    std::vector<ApiClass> classes;
    std::vector<ApiEnum> enums;
};
ApiDescription DescribeApi(const LuaState& state);
// "static function", "method", "property", "field", "static property", "static field".
const char* MemberKindName(MemberKind kind);

namespace detail {

template <class... T>
struct TypeList {};

template <class F>
struct FnTraits : FnTraits<decltype(&std::remove_cvref_t<F>::operator())> {};
template <class R, class... P>
struct FnTraits<R (*)(P...)> {
    using Ret = R;
    using Args = TypeList<P...>;
};
template <class R, class... P>
struct FnTraits<R (*)(P...) noexcept> : FnTraits<R (*)(P...)> {};
template <class R, class... P>
struct FnTraits<R(P...)> : FnTraits<R (*)(P...)> {};
#define SELVANE_SCRIPT_MEMBER_TRAITS(QUAL)                       \
    template <class C, class R, class... P>                      \
    struct FnTraits<R (C::*)(P...) QUAL> : FnTraits<R (*)(P...)> { \
        using Class = C;                                         \
    };
SELVANE_SCRIPT_MEMBER_TRAITS()
SELVANE_SCRIPT_MEMBER_TRAITS(const)
SELVANE_SCRIPT_MEMBER_TRAITS(noexcept)
SELVANE_SCRIPT_MEMBER_TRAITS(const noexcept)
#undef SELVANE_SCRIPT_MEMBER_TRAITS

template <class P>
constexpr bool IsObjectRef = std::is_reference_v<P> && IsObjectType<std::remove_cvref_t<P>>;
template <class P>
constexpr bool IsOut = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>> &&
                       !IsObjectType<std::remove_cvref_t<P>>;

template <class P>
using Holder = std::conditional_t<IsObjectRef<P>, std::remove_cvref_t<P>*, std::remove_cvref_t<P>>;

template <class P>
bool ArgIs(lua_State* L, int index) {
    if constexpr (IsObjectRef<P>) {
        Box* b = ToBox(L, index);
        return b && b->cls->IsA(TagOf<std::remove_cvref_t<P>>());
    } else {
        return Value<std::remove_cvref_t<P>>::Is(L, index);
    }
}

template <class P>
Holder<P> ArgGet(lua_State* L, int index) {
    if constexpr (IsObjectRef<P>) {
        return static_cast<Holder<P>>(ToObject(L, index, TagOf<std::remove_cvref_t<P>>(), false, false));
    } else {
        return Value<std::remove_cvref_t<P>>::Get(L, index);
    }
}

template <class P>
decltype(auto) ArgPass(Holder<P>& h) {
    if constexpr (IsObjectRef<P>) return static_cast<P>(*h);
    else if constexpr (std::is_lvalue_reference_v<P>) return static_cast<P>(h);
    else return std::move(h);
}

template <class R>
int PushResult(lua_State* L, R&& r) {
    using U = std::remove_cvref_t<R>;
    if constexpr (IsObjectType<U>) {
        PushObjectPointer(L, &r);
    } else {
        Value<U>::Push(L, std::forward<R>(r));
    }
    return 1;
}

// Calls `f` with parameters P... taken from the stack from `first` on. D are defaults for the trailing
// script-visible parameters.
template <class Sig>
struct Invoker;

template <class R, class... P>
struct Invoker<R(TypeList<P...>)> {
    static constexpr size_t kCount = sizeof...(P);
    static constexpr std::array<bool, kCount + 1> kOut = {IsOut<P>..., false};
    static constexpr size_t kVisible = (size_t{0} + ... + (IsOut<P> ? 0 : 1));
    // Stack offset (from `first`) of each parameter; out parameters take none.
    static constexpr std::array<int, kCount + 1> kOffset = [] {
        std::array<int, kCount + 1> a{};
        int n = 0;
        for (size_t i = 0; i < kCount; ++i) {
            a[i] = n;
            if (!kOut[i]) ++n;
        }
        a[kCount] = n;
        return a;
    }();

    template <class... D>
    static bool Matches(lua_State* L, int first, const Defaults<D...>*) {
        constexpr int maxArgs = static_cast<int>(kVisible);
        constexpr int minArgs = maxArgs - static_cast<int>(sizeof...(D));
        int given = lua_gettop(L) - first + 1;
        if (given < minArgs || given > maxArgs) return false;
        return MatchEach<0, D...>(L, first, given);
    }

    template <size_t I, class... D>
    static bool MatchEach([[maybe_unused]] lua_State* L, [[maybe_unused]] int first, [[maybe_unused]] int given) {
        if constexpr (I == kCount) {
            return true;
        } else {
            using Pi = std::tuple_element_t<I, std::tuple<P...>>;
            if constexpr (!IsOut<Pi>) {
                constexpr int off = kOffset[I];
                constexpr bool hasDefault = off >= static_cast<int>(kVisible) - static_cast<int>(sizeof...(D));
                if (off < given) {
                    int idx = first + off;
                    bool ok = ArgIs<Pi>(L, idx) || (hasDefault && lua_isnil(L, idx));
                    if (!ok) return false;
                }
            }
            return MatchEach<I + 1, D...>(L, first, given);
        }
    }

    template <size_t I, class Tuple>
    static Holder<std::tuple_element_t<I, std::tuple<P...>>> Fetch(lua_State* L, int first, const Tuple& defaults) {
        using Pi = std::tuple_element_t<I, std::tuple<P...>>;
        if constexpr (IsOut<Pi>) {
            return Holder<Pi>{};
        } else {
            constexpr int off = kOffset[I];
            constexpr int nDefaults = static_cast<int>(std::tuple_size_v<Tuple>);
            constexpr int firstDefault = static_cast<int>(kVisible) - nDefaults;
            int idx = first + off;
            if constexpr (off >= firstDefault) {
                if (lua_isnoneornil(L, idx)) return Holder<Pi>(std::get<off - firstDefault>(defaults));
            }
            return ArgGet<Pi>(L, idx);
        }
    }

    template <class F, class Tuple, size_t... I>
    static int Run(lua_State* L, F& f, [[maybe_unused]] int first, [[maybe_unused]] const Tuple& defaults,
                   std::index_sequence<I...>) {
        // Braced initialisation fetches the arguments left to right.
        std::tuple<Holder<P>...> args{Fetch<I>(L, first, defaults)...};
        int n = 0;
        if constexpr (std::is_void_v<R>) {
            f(ArgPass<P>(std::get<I>(args))...);
        } else {
            n += PushResult<R>(L, f(ArgPass<P>(std::get<I>(args))...));
        }
        n += (0 + ... + PushOut<I>(L, args));
        return n;
    }

    template <size_t I, class Tuple>
    static int PushOut(lua_State* L, Tuple& args) {
        using Pi = std::tuple_element_t<I, std::tuple<P...>>;
        if constexpr (IsOut<Pi>) {
            Value<Holder<Pi>>::Push(L, std::get<I>(args));
            return 1;
        } else {
            return 0;
        }
    }

    template <class F, class... D>
    static int Call(lua_State* L, F& f, int first, const Defaults<D...>& defaults) {
        return Run(L, f, first, defaults.values, std::index_sequence_for<P...>{});
    }
};

struct BoundBase {
    std::string name;  // "SocketMgr:Send" for methods, "SocketMgr.Instance" for statics
    bool isMethod = false;
    virtual ~BoundBase() = default;
    virtual int Invoke(lua_State* L) = 0;
    virtual bool Matches(lua_State* L) const = 0;
};

template <class F, class Sig, class D>
struct Bound final : BoundBase {
    F f;
    D defaults;
    Bound(F fn, D d) : f(std::move(fn)), defaults(std::move(d)) {}
    int Invoke(lua_State* L) override { return Invoker<Sig>::Call(L, f, 1, defaults); }
    bool Matches(lua_State* L) const override { return Invoker<Sig>::Matches(L, 1, &defaults); }
};

struct OverloadSet final : BoundBase {
    std::vector<BoundBase*> overloads;
    int Invoke(lua_State* L) override;
    bool Matches(lua_State* L) const override;
};

// Formats "bad argument #n to 'name' (detail)" (or "calling 'name' on bad self") with the caller's
// position, and leaves it on the stack.
void PushArgErrorMessage(lua_State* L, const BoundBase& bound, const ArgError& e);
void PushErrorMessage(lua_State* L, const char* what);

// The one C function behind every bound member. The native work happens inside the try block; its
// objects are gone before lua_error unwinds the Lua frame.
template <class B>
int Thunk(lua_State* L) {
    B* bound = static_cast<B*>(lua_touserdata(L, lua_upvalueindex(1)));
    try {
        return bound->B::Invoke(L);
    } catch (const ArgError& e) {
        PushArgErrorMessage(L, *bound, e);
    } catch (const std::exception& e) {
        PushErrorMessage(L, e.what());
    }
    return lua_error(L);
}

// Non-template part of the builder (script/class.cpp).
class ClassBuilderBase {
public:
    ClassBuilderBase(LuaState& state, const void* tag, std::string_view fullName, bool staticOnly);
    ~ClassBuilderBase();
    ClassBuilderBase(const ClassBuilderBase&) = delete;
    ClassBuilderBase& operator=(const ClassBuilderBase&) = delete;

protected:
    enum class Slot { Method, Getter, Setter, Static, StaticGetter, StaticSetter };
    void Add(Slot slot, const std::string& name, std::unique_ptr<BoundBase> bound, lua_CFunction thunk);
    void SetBase(const void* baseTag, void* (*toBase)(void*));
    // The getter/setter pair of `name` came from Field / StaticField (for the listing only).
    void MarkField(const std::string& name, bool isStatic) { fields_[isStatic ? 1 : 0].insert(name); }
    // Throws std::logic_error for a declaration that cannot work (an engine class that has no type of its
    // own and names no base).
    void Commit();
    void CommitFromDestructor() noexcept(false);
    void RecordMembers();

    LuaState& state_;
    ClassInfo& cls_;
    struct Entry {
        std::vector<BoundBase*> overloads;
        lua_CFunction thunk = nullptr;
    };
    std::map<std::string, Entry> slots_[6];
    std::set<std::string> fields_[2];
    bool committed_ = false;
};

// True when T declares its own registered type (SELVANE_OBJECT in T itself) rather than inheriting its
// base's StaticType(): each declaration registers the factory instantiated for its own class.
template <class T>
bool HasOwnEngineType() {
    if constexpr (std::is_same_v<T, engine::Object>) return true;  // the root type has no factory
    else return T::StaticType().factory == &engine::detail::DefaultFactory<T>;
}

}  // namespace detail

template <class T>
class Class : public detail::ClassBuilderBase {
public:
    static constexpr bool kStatic = std::is_void_v<T>;
    struct NoInstance {};
    using Self = std::conditional_t<kStatic, NoInstance, T>;

    Class(LuaState& state, std::string_view fullName)
        : ClassBuilderBase(state, TagFor(state, fullName), fullName, kStatic) {
        if constexpr (!kStatic) {
            if constexpr (std::is_base_of_v<engine::Object, T>) {
                cls_.engineObject = true;
                cls_.fromObject = [](engine::Object* o) -> void* { return static_cast<T*>(o); };
                cls_.toObject = [](void* p) -> engine::Object* { return static_cast<T*>(p); };
                // A class without its own registered type shares an ancestor's; it must not claim it.
                if (!cls_.engineType && detail::HasOwnEngineType<T>()) cls_.engineType = &T::StaticType();
            }
            if constexpr (std::is_polymorphic_v<T> && !std::is_base_of_v<engine::Object, T>) {
                state.MapClass(cls_, nullptr, &typeid(T));
            }
        }
    }
    // Commits the declaration at the end of the full expression (a declaration that cannot work throws
    // std::logic_error from here).
    ~Class() noexcept(false) { CommitFromDestructor(); }

    template <class B>
    Class& Base() {
        static_assert(!kStatic && std::is_base_of_v<B, T>, "Base<B>: B must be a base class of T");
        SetBase(detail::TagOf<B>(), [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); });
        return *this;
    }

    template <class F, class... D>
    Class& Static(const std::string& name, F f, Defaults<D...> defaults = Defaults<>()) {
        AddCallable(Slot::Static, name, std::move(f), std::move(defaults), false);
        return *this;
    }

    template <class F, class... D>
    Class& Method(const std::string& name, F f, Defaults<D...> defaults = Defaults<>()) {
        static_assert(!kStatic, "a static class has no instance methods");
        if constexpr (std::is_member_function_pointer_v<F>) {
            AddCallable(Slot::Method, name, WrapMember(f), std::move(defaults), true);
        } else {
            AddCallable(Slot::Method, name, std::move(f), std::move(defaults), true);
        }
        return *this;
    }

    template <class G>
    Class& Property(const std::string& name, G getter) {
        static_assert(!kStatic, "use StaticProperty on a static class");
        if constexpr (std::is_member_function_pointer_v<G>) {
            AddCallable(Slot::Getter, name, WrapMember(getter), Defaults<>(), true);
        } else {
            AddCallable(Slot::Getter, name, std::move(getter), Defaults<>(), true);
        }
        return *this;
    }
    template <class G, class S>
    Class& Property(const std::string& name, G getter, S setter) {
        Property(name, std::move(getter));
        if constexpr (std::is_member_function_pointer_v<S>) {
            AddCallable(Slot::Setter, name, WrapMember(setter), Defaults<>(), true);
        } else {
            AddCallable(Slot::Setter, name, std::move(setter), Defaults<>(), true);
        }
        return *this;
    }

    template <class M>
    Class& Field(const std::string& name, M Self::*field) {
        static_assert(!kStatic, "use StaticField on a static class");
        AddCallable(Slot::Getter, name, [field](Self& self) -> const M& { return self.*field; }, Defaults<>(), true);
        AddCallable(Slot::Setter, name, [field](Self& self, M v) { self.*field = std::move(v); }, Defaults<>(), true);
        MarkField(name, false);
        return *this;
    }

    template <class G>
    Class& StaticProperty(const std::string& name, G getter) {
        AddCallable(Slot::StaticGetter, name, std::move(getter), Defaults<>(), false);
        return *this;
    }
    template <class G, class S>
    Class& StaticProperty(const std::string& name, G getter, S setter) {
        StaticProperty(name, std::move(getter));
        AddCallable(Slot::StaticSetter, name, std::move(setter), Defaults<>(), false);
        return *this;
    }
    template <class M>
    Class& StaticField(const std::string& name, M* field) {
        AddCallable(Slot::StaticGetter, name, [field]() -> std::remove_cv_t<M> { return *field; }, Defaults<>(), false);
        if constexpr (!std::is_const_v<M>) {
            AddCallable(Slot::StaticSetter, name, [field](std::remove_volatile_t<M> v) { *field = v; }, Defaults<>(), false);
        }
        MarkField(name, true);
        return *this;
    }

    template <class... A>
    Class& Constructor() {
        static_assert(!kStatic && !std::is_base_of_v<engine::Object, T>,
                      "Constructor is for plain classes; engine objects are created by the engine");
        return Static("New", [](A... a) { return std::make_shared<T>(std::forward<A>(a)...); });
    }

private:
    static const void* TagFor(LuaState& state, std::string_view fullName) {
        if constexpr (kStatic) return StaticTag(state, fullName);
        else return detail::TagOf<T>();
    }
    static const void* StaticTag(LuaState& state, std::string_view fullName);

    template <class M>
    static auto WrapMember(M m) {
        using Tr = detail::FnTraits<M>;
        return WrapMemberWith(m, typename Tr::Args{}, std::type_identity<typename Tr::Ret>{});
    }
    template <class M, class... P, class R>
    static auto WrapMemberWith(M m, detail::TypeList<P...>, std::type_identity<R>) {
        return [m](Self& self, P... p) -> R { return (self.*m)(std::forward<P>(p)...); };
    }

    template <class F, class... D>
    void AddCallable(Slot slot, const std::string& name, F f, Defaults<D...> defaults, bool isMethod) {
        using Tr = detail::FnTraits<F>;
        using Sig = typename Tr::Ret(typename Tr::Args);
        using B = detail::Bound<F, Sig, Defaults<D...>>;
        auto bound = std::make_unique<B>(std::move(f), std::move(defaults));
        bound->isMethod = isMethod;
        bound->name = cls_.shortName + (isMethod ? ":" : ".") + name;
        Add(slot, name, std::move(bound), &detail::Thunk<B>);
    }
};

const void* StaticClassTag(LuaState& state, std::string_view fullName);

template <class T>
const void* Class<T>::StaticTag(LuaState& state, std::string_view fullName) {
    return StaticClassTag(state, fullName);
}

// A class with static members only ("Framework.LuaUtil").
inline Class<void> StaticClass(LuaState& state, std::string_view fullName) { return Class<void>(state, fullName); }

// True for nil and for a destroyed engine object (the value at `index`).
bool IsNull(lua_State* L, int index);

}  // namespace script
