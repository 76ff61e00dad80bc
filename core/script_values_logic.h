// Script conversions for the value kinds of the text and filter helpers.
//
//   StringUtil::Value   nil, boolean, number or string. A number holding a whole value that fits 64 bits
//                       arrives as an integer, any other number as a double, so that "{0:D}" formats and
//                       ToStringSafe(3) gives "3". Tables, functions and objects are refused.
//   ScriptChar          one UTF-16 code unit, seen by the scripts as a one-character string ("*"). A
//                       code number (42) is accepted too; anything else is refused with a clear error.
//
// Include this header wherever these types cross the boundary, so every file sees the same converter.
#pragma once

#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/string_util.h"
#include "core/text_units.h"
#include "script/values.h"

namespace Framework {

// A character as the filter stores it (a UTF-16 unit), wrapped so that its conversion does not change
// how plain char16_t numbers cross the boundary elsewhere.
struct ScriptChar {
    char16_t unit = 0;
};

}  // namespace Framework

namespace script {

template <>
struct Value<Framework::StringUtil::Value, void> {
    using V = Framework::StringUtil::Value;
    static constexpr bool kObject = false;

    static void Push(lua_State* L, const V& v) {
        struct Visitor {
            lua_State* L;
            void operator()(std::monostate) const { lua_pushnil(L); }
            void operator()(bool b) const { lua_pushboolean(L, b); }
            void operator()(int64_t i) const { lua_pushnumber(L, static_cast<lua_Number>(i)); }
            void operator()(double d) const { lua_pushnumber(L, d); }
            void operator()(const std::string& s) const { lua_pushlstring(L, s.data(), s.size()); }
        };
        std::visit(Visitor{L}, v);
    }
    static bool Is(lua_State* L, int i) {
        const int t = lua_type(L, i);
        return t <= LUA_TNIL || t == LUA_TBOOLEAN || t == LUA_TNUMBER || t == LUA_TSTRING;
    }
    static V Get(lua_State* L, int i) {
        switch (lua_type(L, i)) {
            case LUA_TNONE:
            case LUA_TNIL:
                return std::monostate{};
            case LUA_TBOOLEAN:
                return lua_toboolean(L, i) != 0;
            case LUA_TNUMBER: {
                const double d = lua_tonumber(L, i);
                // 2^63 is exact as a double; whole values below it in magnitude fit int64_t.
                if (std::isfinite(d) && d == std::floor(d) && d >= -9223372036854775808.0 &&
                    d < 9223372036854775808.0)
                    return static_cast<int64_t>(d);
                return d;
            }
            case LUA_TSTRING: {
                size_t n = 0;
                const char* s = lua_tolstring(L, i, &n);
                return std::string(s, n);
            }
            default:
                detail::ThrowKind(L, i, "nil, boolean, number or string");
        }
    }
};

template <>
struct Value<Framework::ScriptChar, void> {
    static constexpr bool kObject = false;

    static void Push(lua_State* L, Framework::ScriptChar c) {
        const std::string text = Framework::TextUnits::ToUtf8(std::u16string_view(&c.unit, 1));
        lua_pushlstring(L, text.data(), text.size());
    }
    static bool Is(lua_State* L, int i) {
        const int t = lua_type(L, i);
        return t == LUA_TSTRING || t == LUA_TNUMBER;
    }
    static Framework::ScriptChar Get(lua_State* L, int i) {
        const int t = lua_type(L, i);
        if (t == LUA_TNUMBER) return {Value<char16_t>::Get(L, i)};
        if (t != LUA_TSTRING) detail::ThrowKind(L, i, "one-character string");
        size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        const std::u16string units = Framework::TextUnits::ToUtf16(std::string_view(s, n));
        if (units.size() != 1)
            throw ArgError(i, "one character expected, got a string of " + std::to_string(units.size()) +
                                  " UTF-16 units");
        return {units[0]};
    }
};

}  // namespace script
