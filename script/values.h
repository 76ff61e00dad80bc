// Conversions between native values and the Lua stack.
//
//   numbers        float, double; integers are checked: a non-integral or out-of-range number is an error
//                  naming the argument ("bad argument #2 to 'Foo:SetLayer' (number 300 out of range for uint8)")
//   64-bit ints    int64_t / uint64_t also take LuaJIT's boxed 64-bit integers (1LL, 1ULL,
//                  ffi.new("int64_t", x)); results are plain numbers while |v| <= 2^53 (exact in a double)
//                  and int64_t / uint64_t cdata beyond, so no value is rounded on its way to a script
//   ScriptInteger  any whole number or 64-bit integer cdata in [-2^63, 2^64), kept with its sign
//   bool, nil      bool (nil reads as false); std::nullptr_t pushes nil
//   strings        std::string, std::string_view, const char*; bytes with zeros pass unchanged
//   bytes          std::vector<uint8_t> and std::span<const uint8_t> are Lua strings
//   lists          std::vector<T> is a 1-based table
//   optional       std::optional<T>: nil <-> nullopt
//   enums          as their underlying integer; LuaState::ExportEnum gives the scripts the constants
//   objects        T* and engine::Ref<T> for engine objects, std::shared_ptr<T> for plain classes
//   references     LuaRef, LuaFunction, LuaTable; std::function<Sig> parameters take a script function
//   value types    glm vectors and quaternion, Color, Rect: see script/value_types.h
//
// Get throws ArgError for a value of the wrong kind; Is answers whether a value is of the kind (used to
// choose among overloads).
#pragma once

#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/object.h"
#include "script/class_info.h"
#include "script/error.h"
#include "script/lua_ref.h"

namespace script {

// Primary template: a class type without a specialisation is an exported object type (passed by pointer,
// reference, engine::Ref or shared_ptr).
template <class T, class Enable>
struct Value {
    static constexpr bool kObject = true;
};

template <class T>
constexpr bool IsObjectType = std::is_class_v<T> && Value<T>::kObject;

namespace detail {
[[noreturn]] void ThrowKind(lua_State* L, int index, const char* expected);
[[noreturn]] void ThrowIntegerRange(lua_State* L, int index, const char* typeName);
template <class T>
constexpr const char* IntegerName() {
    if constexpr (std::is_same_v<T, int8_t>) return "int8";
    else if constexpr (std::is_same_v<T, uint8_t>) return "uint8";
    else if constexpr (std::is_same_v<T, int16_t>) return "int16";
    else if constexpr (std::is_same_v<T, uint16_t>) return "uint16";
    else if constexpr (std::is_same_v<T, int32_t>) return "int32";
    else if constexpr (std::is_same_v<T, uint32_t>) return "uint32";
    else if constexpr (std::is_same_v<T, int64_t>) return "int64";
    else if constexpr (std::is_same_v<T, uint64_t>) return "uint64";
    else if constexpr (std::is_signed_v<T>) return "integer";
    else return "unsigned integer";
}
}  // namespace detail

// ---- 64-bit integers ----
//
// A script integer of up to 64 bits: a whole Lua number or a boxed int64_t / uint64_t cdata value.
struct ScriptInteger {
    uint64_t bits = 0;      // the value's 64 bits (two's complement when negative)
    bool negative = false;  // the value is static_cast<int64_t>(bits) < 0; otherwise it is bits itself

    template <class T>
    bool Fits() const {
        static_assert(std::is_integral_v<T>);
        if (negative) {
            return std::is_signed_v<T> &&
                   static_cast<int64_t>(bits) >= static_cast<int64_t>(std::numeric_limits<T>::min());
        }
        return bits <= static_cast<uint64_t>(std::numeric_limits<T>::max());
    }
    std::string ToString() const;  // decimal
};

enum class IntegerRead { Ok, WrongKind, Fraction, OutOfRange };

// Reads the value at `index`: a Lua number that is whole and in [-2^63, 2^64), or an int64_t / uint64_t
// cdata value. Other values are WrongKind (strings are not read here).
IntegerRead ReadScriptInteger(lua_State* L, int index, ScriptInteger& out);
// True for a boxed int64_t or uint64_t cdata value.
bool IsInteger64Cdata(lua_State* L, int index);
// A plain number when |v| <= 2^53, else a boxed int64_t (uint64_t) cdata value. In a state without the
// ffi library the number is pushed as it is.
void PushInt64(lua_State* L, int64_t v);
void PushUInt64(lua_State* L, uint64_t v);
void PushScriptInteger(lua_State* L, const ScriptInteger& v);

// lua_type of a cdata value in LuaJIT (the C API has no name for it).
inline constexpr int kLuaTypeCdata = 10;

namespace detail {
[[noreturn]] void ThrowScriptIntegerRange(int index, const ScriptInteger& v, const char* typeName);
}  // namespace detail

template <>
struct Value<bool> {
    static constexpr bool kObject = false;
    static void Push(lua_State* L, bool v) { lua_pushboolean(L, v); }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN; }
    static bool Get(lua_State* L, int i) {
        int t = lua_type(L, i);
        if (t == LUA_TBOOLEAN) return lua_toboolean(L, i) != 0;
        if (t <= LUA_TNIL) return false;
        detail::ThrowKind(L, i, "boolean");
    }
};

template <class T>
struct Value<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static constexpr bool kObject = false;
    // Doubles hold every 32-bit value exactly; 64-bit values need the boxed form beyond 2^53.
    static constexpr bool kWide = sizeof(T) > 4;
    static void Push(lua_State* L, T v) {
        if constexpr (!kWide) lua_pushnumber(L, static_cast<lua_Number>(v));
        else if constexpr (std::is_signed_v<T>) PushInt64(L, static_cast<int64_t>(v));
        else PushUInt64(L, static_cast<uint64_t>(v));
    }
    static bool Is(lua_State* L, int i) {
        const int t = lua_type(L, i);
        if constexpr (kWide) return t == LUA_TNUMBER || (t == kLuaTypeCdata && IsInteger64Cdata(L, i));
        else return t == LUA_TNUMBER;
    }
    static T Get(lua_State* L, int i) {
        if constexpr (kWide) {
            if (lua_type(L, i) == kLuaTypeCdata) {
                ScriptInteger v;
                if (ReadScriptInteger(L, i, v) != IntegerRead::Ok) detail::ThrowKind(L, i, "number");
                if (!v.Fits<T>()) detail::ThrowScriptIntegerRange(i, v, detail::IntegerName<T>());
                return static_cast<T>(v.bits);
            }
        }
        if (lua_type(L, i) != LUA_TNUMBER) detail::ThrowKind(L, i, "number");
        lua_Number d = lua_tonumber(L, i);
        // Bounds as doubles: max() + 1 is a power of two and exact, so `d < hi` is the right test even for
        // 64-bit types whose max() itself rounds up.
        constexpr lua_Number lo = static_cast<lua_Number>(std::numeric_limits<T>::min());
        constexpr lua_Number hi = static_cast<lua_Number>(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
        if (!(d >= lo && d < hi) || d != std::floor(d)) detail::ThrowIntegerRange(L, i, detail::IntegerName<T>());
        return static_cast<T>(d);
    }
};

// Any integer a script holds, signed or unsigned, with its sign kept: for native code that takes a value's
// 64 bits whichever way the script wrote it (a seed may arrive as -1 or as 0xFFFFFFFFFFFFFFFFULL).
template <>
struct Value<ScriptInteger> {
    static constexpr bool kObject = false;
    static void Push(lua_State* L, const ScriptInteger& v) { PushScriptInteger(L, v); }
    static bool Is(lua_State* L, int i) {
        const int t = lua_type(L, i);
        return t == LUA_TNUMBER || (t == kLuaTypeCdata && IsInteger64Cdata(L, i));
    }
    static ScriptInteger Get(lua_State* L, int i) {
        ScriptInteger v;
        switch (ReadScriptInteger(L, i, v)) {
            case IntegerRead::Ok: return v;
            case IntegerRead::WrongKind: detail::ThrowKind(L, i, "integer");
            case IntegerRead::Fraction:
            case IntegerRead::OutOfRange: detail::ThrowIntegerRange(L, i, "a 64-bit integer");
        }
        detail::ThrowKind(L, i, "integer");
    }
};

template <class T>
struct Value<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static constexpr bool kObject = false;
    static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static T Get(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TNUMBER) detail::ThrowKind(L, i, "number");
        return static_cast<T>(lua_tonumber(L, i));
    }
};

template <class T>
struct Value<T, std::enable_if_t<std::is_enum_v<T>>> {
    static constexpr bool kObject = false;
    using U = std::underlying_type_t<T>;
    static void Push(lua_State* L, T v) { Value<U>::Push(L, static_cast<U>(v)); }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static T Get(lua_State* L, int i) { return static_cast<T>(Value<U>::Get(L, i)); }
};

template <>
struct Value<std::string_view> {
    static constexpr bool kObject = false;
    static void Push(lua_State* L, std::string_view v) { lua_pushlstring(L, v.data(), v.size()); }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    // Valid while the value stays on the stack (the duration of a bound call).
    static std::string_view Get(lua_State* L, int i) {
        int t = lua_type(L, i);
        if (t != LUA_TSTRING && t != LUA_TNUMBER) detail::ThrowKind(L, i, "string");
        size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        return {s, n};
    }
};

template <>
struct Value<std::string> {
    static constexpr bool kObject = false;
    static void Push(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static std::string Get(lua_State* L, int i) { return std::string(Value<std::string_view>::Get(L, i)); }
};

template <>
struct Value<const char*> {
    static constexpr bool kObject = false;
    static void Push(lua_State* L, const char* v) {
        if (v) lua_pushstring(L, v);
        else lua_pushnil(L);
    }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static const char* Get(lua_State* L, int i) {
        if (lua_isnil(L, i)) return nullptr;
        return Value<std::string_view>::Get(L, i).data();
    }
};
template <>
struct Value<char*> : Value<const char*> {};
template <size_t N>
struct Value<char[N]> {
    static constexpr bool kObject = false;
    static void Push(lua_State* L, const char* v) { lua_pushstring(L, v); }
};

template <>
struct Value<std::nullptr_t> {
    static constexpr bool kObject = false;
    static void Push(lua_State* L, std::nullptr_t) { lua_pushnil(L); }
    static bool Is(lua_State* L, int i) { return lua_isnoneornil(L, i); }
    static std::nullptr_t Get(lua_State*, int) { return nullptr; }
};

// Byte arrays are Lua strings.
template <>
struct Value<std::vector<uint8_t>> {
    static constexpr bool kObject = false;
    static void Push(lua_State* L, const std::vector<uint8_t>& v) {
        lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
    }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static std::vector<uint8_t> Get(lua_State* L, int i) {
        if (lua_isnil(L, i)) return {};
        std::string_view s = Value<std::string_view>::Get(L, i);
        return {reinterpret_cast<const uint8_t*>(s.data()), reinterpret_cast<const uint8_t*>(s.data()) + s.size()};
    }
};

template <>
struct Value<std::span<const uint8_t>> {
    static constexpr bool kObject = false;
    static void Push(lua_State* L, std::span<const uint8_t> v) {
        lua_pushlstring(L, reinterpret_cast<const char*>(v.data()), v.size());
    }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static std::span<const uint8_t> Get(lua_State* L, int i) {
        if (lua_isnil(L, i)) return {};
        std::string_view s = Value<std::string_view>::Get(L, i);
        return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
    }
};

// Lists are 1-based tables.
template <class T, class A>
struct Value<std::vector<T, A>, std::enable_if_t<!std::is_same_v<T, uint8_t>>> {
    static constexpr bool kObject = false;
    static void Push(lua_State* L, const std::vector<T, A>& v) {
        lua_createtable(L, static_cast<int>(v.size()), 0);
        for (size_t k = 0; k < v.size(); ++k) {
            Value<T>::Push(L, v[k]);
            lua_rawseti(L, -2, static_cast<int>(k + 1));
        }
    }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
    static std::vector<T, A> Get(lua_State* L, int i) {
        if (lua_isnil(L, i)) return {};
        if (lua_type(L, i) != LUA_TTABLE) detail::ThrowKind(L, i, "table");
        if (i < 0) i = lua_gettop(L) + i + 1;
        std::vector<T, A> out;
        size_t n = lua_objlen(L, i);
        out.reserve(n);
        for (size_t k = 1; k <= n; ++k) {
            lua_rawgeti(L, i, static_cast<int>(k));
            try {
                out.push_back(Value<T>::Get(L, -1));
            } catch (const ArgError& e) {
                lua_pop(L, 1);
                throw ArgError(i, "element " + std::to_string(k) + ": " + e.what());
            }
            lua_pop(L, 1);
        }
        return out;
    }
};

template <class T>
struct Value<std::optional<T>> {
    static constexpr bool kObject = false;
    static void Push(lua_State* L, const std::optional<T>& v) {
        if (v) Value<T>::Push(L, *v);
        else lua_pushnil(L);
    }
    static bool Is(lua_State* L, int i) { return lua_isnoneornil(L, i) || Value<T>::Is(L, i); }
    static std::optional<T> Get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return std::nullopt;
        return Value<T>::Get(L, i);
    }
};

// References.
template <>
struct Value<LuaRef> {
    static constexpr bool kObject = false;
    static void Push(lua_State* L, const LuaRef& v) { v.Push(L); }
    static bool Is(lua_State*, int) { return true; }
    static LuaRef Get(lua_State* L, int i) { return LuaRef::FromStack(L, i); }
};
template <>
struct Value<LuaFunction> {
    static constexpr bool kObject = false;
    static void Push(lua_State* L, const LuaFunction& v) { v.Push(L); }
    static bool Is(lua_State* L, int i) { return lua_isfunction(L, i) || lua_isnoneornil(L, i); }
    static LuaFunction Get(lua_State* L, int i) {
        if (!lua_isfunction(L, i) && !lua_isnoneornil(L, i)) detail::ThrowKind(L, i, "function");
        return LuaFunction::FromStack(L, i);
    }
};
template <>
struct Value<LuaTable> {
    static constexpr bool kObject = false;
    static void Push(lua_State* L, const LuaTable& v) { v.Push(L); }
    static bool Is(lua_State* L, int i) { return lua_istable(L, i) || lua_isnoneornil(L, i); }
    static LuaTable Get(lua_State* L, int i) {
        if (!lua_istable(L, i) && !lua_isnoneornil(L, i)) detail::ThrowKind(L, i, "table");
        return LuaTable::FromStack(L, i);
    }
};

// Objects.
namespace detail {
template <class T>
void PushObjectPointer(lua_State* L, T* p) {
    if (!p) {
        lua_pushnil(L);
    } else if constexpr (std::is_base_of_v<engine::Object, T>) {
        PushEngineObject(L, const_cast<std::remove_cv_t<T>*>(p), TagOf<T>());
    } else {
        // A raw pointer to a plain object is pushed without ownership (singletons, static helpers):
        // return std::shared_ptr when the script may keep the object beyond its owner.
        using U = std::remove_cv_t<T>;
        U* q = const_cast<U*>(p);
        const void* identity = q;
        const std::type_info* dyn = nullptr;
        if constexpr (std::is_polymorphic_v<U>) {
            identity = dynamic_cast<const void*>(q);
            dyn = &typeid(*q);
        }
        PushPlainObject(L, std::shared_ptr<void>(), q, TagOf<U>(), identity, dyn);
    }
}
}  // namespace detail

template <class T>
struct Value<T*, std::enable_if_t<std::is_class_v<T> && Value<std::remove_cv_t<T>>::kObject>> {
    static constexpr bool kObject = false;
    static void Push(lua_State* L, T* p) { detail::PushObjectPointer(L, p); }
    static bool Is(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return true;
        detail::Box* b = detail::ToBox(L, i);
        return b && b->cls->IsA(detail::TagOf<T>());
    }
    // nil and destroyed engine objects give null.
    static T* Get(lua_State* L, int i) {
        return static_cast<T*>(detail::ToObject(L, i, detail::TagOf<T>(), true, true));
    }
};

template <class T>
struct Value<engine::Ref<T>> {
    static constexpr bool kObject = false;
    static void Push(lua_State* L, const engine::Ref<T>& r) { detail::PushObjectPointer(L, r.get()); }
    static bool Is(lua_State* L, int i) { return Value<T*>::Is(L, i); }
    // nil and destroyed engine objects give a null Ref.
    static engine::Ref<T> Get(lua_State* L, int i) { return engine::Ref<T>(Value<T*>::Get(L, i)); }
};

template <class T>
struct Value<std::shared_ptr<T>> {
    static constexpr bool kObject = false;
    static void Push(lua_State* L, const std::shared_ptr<T>& p) {
        using U = std::remove_cv_t<T>;
        if (!p) {
            lua_pushnil(L);
            return;
        }
        U* q = const_cast<U*>(p.get());
        const void* identity = q;
        const std::type_info* dyn = nullptr;
        if constexpr (std::is_polymorphic_v<U>) {
            identity = dynamic_cast<const void*>(q);
            dyn = &typeid(*q);
        }
        detail::PushPlainObject(L, std::const_pointer_cast<U>(p), q, detail::TagOf<U>(), identity, dyn);
    }
    static bool Is(lua_State* L, int i) { return Value<T*>::Is(L, i); }
    static std::shared_ptr<T> Get(lua_State* L, int i) {
        T* p = Value<T*>::Get(L, i);
        if (!p) return nullptr;
        detail::Box* b = detail::ToBox(L, i);
        // Share ownership with the box (aliasing: the same control block, this class's pointer).
        return std::shared_ptr<T>(b->owner, p);
    }
};

// A std::function parameter takes a script function (nil gives an empty function); see script/delegate.h.
template <class R, class... A>
struct Value<std::function<R(A...)>> {
    static constexpr bool kObject = false;
    static bool Is(lua_State* L, int i) { return lua_isfunction(L, i) || lua_isnoneornil(L, i); }
    static std::function<R(A...)> Get(lua_State* L, int i);
    static void Push(lua_State* L, const std::function<R(A...)>& f);
};

}  // namespace script

#include "script/delegate.h"
