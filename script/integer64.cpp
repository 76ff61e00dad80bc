// 64-bit integers at the script edge: LuaJIT's boxed int64_t / uint64_t cdata values.
//
// The C API cannot see a cdata value's C type, nor make one, so a state gets three small Lua functions
// over the ffi library the first time it needs them (kept in the registry): one reads a boxed 64-bit
// integer into native memory and says whether it was signed or unsigned, two box a native value. Values
// cross as the bits behind a light userdata pointer, never as doubles.

#include <cmath>
#include <cstdint>
#include <string>

#include "script/values.h"

namespace script {

namespace {

// Registry key of the helper table (or of false when the state has no ffi library).
const char kHelpersKey = 0;

constexpr uint64_t kMaxExact = uint64_t{1} << 53;

const char kHelperChunk[] = R"(
local ffi = ...
local istype, cast, typeof = ffi.istype, ffi.cast, ffi.typeof
local i64, u64 = typeof("int64_t"), typeof("uint64_t")
local pi64, pu64 = typeof("int64_t *"), typeof("uint64_t *")
return {
    function(v, p)
        if istype(i64, v) then cast(pi64, p)[0] = v return 1 end
        if istype(u64, v) then cast(pu64, p)[0] = v return 2 end
        return 0
    end,
    function(p) return cast(pi64, p)[0] end,
    function(p) return cast(pu64, p)[0] end,
}
)";

// Pushes the ffi module as `require "ffi"` would find it (LuaJIT preloads it without loading it), or
// nothing and false.
bool PushFfi(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_getfield(L, -1, "ffi");
    if (lua_istable(L, -1)) {
        lua_remove(L, -2);
        return true;
    }
    lua_pop(L, 1);
    lua_getfield(L, -1, "package");
    if (lua_istable(L, -1)) lua_getfield(L, -1, "preload");
    else lua_pushnil(L);
    if (lua_istable(L, -1)) lua_getfield(L, -1, "ffi");
    else lua_pushnil(L);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 4);
        return false;
    }
    lua_pushliteral(L, "ffi");
    if (lua_pcall(L, 1, 1, 0) != 0 || !lua_istable(L, -1)) {
        lua_pop(L, 4);
        return false;
    }
    // Registered as loaded, as require does, so that the scripts' own require gets the same module.
    lua_pushvalue(L, -1);
    lua_setfield(L, -5, "ffi");
    lua_replace(L, -4);
    lua_pop(L, 2);
    return true;
}

// Pushes helper `which` (1 read, 2 box int64_t, 3 box uint64_t); false (and nothing pushed) without ffi.
bool PushHelper(lua_State* L, int which) {
    lua_pushlightuserdata(L, const_cast<char*>(&kHelpersKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        bool made = false;
        if (PushFfi(L)) {
            if (luaL_loadbuffer(L, kHelperChunk, sizeof kHelperChunk - 1, "=integer64") == 0) {
                lua_insert(L, -2);
                made = lua_pcall(L, 1, 1, 0) == 0 && lua_istable(L, -1);
                if (!made) lua_pop(L, 1);
            } else {
                lua_pop(L, 2);
            }
        }
        if (!made) lua_pushboolean(L, 0);
        lua_pushlightuserdata(L, const_cast<char*>(&kHelpersKey));
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_rawgeti(L, -1, which);
    lua_remove(L, -2);
    return true;
}

// 0 not a boxed 64-bit integer, 1 int64_t, 2 uint64_t.
int ReadCdata(lua_State* L, int index, uint64_t& bits) {
    if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
    if (!PushHelper(L, 1)) return 0;
    lua_pushvalue(L, index);
    lua_pushlightuserdata(L, &bits);
    lua_call(L, 2, 1);
    const int kind = static_cast<int>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return kind;
}

void PushBoxed(lua_State* L, int which, uint64_t bits, double fallback) {
    if (!PushHelper(L, which)) {
        lua_pushnumber(L, fallback);
        return;
    }
    lua_pushlightuserdata(L, &bits);
    lua_call(L, 1, 1);
}

}  // namespace

std::string ScriptInteger::ToString() const {
    if (!negative) return std::to_string(bits);
    return "-" + std::to_string(uint64_t{0} - bits);
}

IntegerRead ReadScriptInteger(lua_State* L, int index, ScriptInteger& out) {
    const int t = lua_type(L, index);
    if (t == LUA_TNUMBER) {
        const double d = lua_tonumber(L, index);
        if (d != std::floor(d)) return std::isinf(d) ? IntegerRead::OutOfRange : IntegerRead::Fraction;
        // Both bounds are powers of two, exact as doubles.
        if (d < -std::ldexp(1.0, 63) || d >= std::ldexp(1.0, 64)) return IntegerRead::OutOfRange;
        out.negative = d < 0;
        out.bits = out.negative ? static_cast<uint64_t>(static_cast<int64_t>(d)) : static_cast<uint64_t>(d);
        return IntegerRead::Ok;
    }
    if (t != kLuaTypeCdata) return IntegerRead::WrongKind;
    uint64_t bits = 0;
    const int kind = ReadCdata(L, index, bits);
    if (kind == 0) return IntegerRead::WrongKind;
    out.bits = bits;
    out.negative = kind == 1 && static_cast<int64_t>(bits) < 0;
    return IntegerRead::Ok;
}

bool IsInteger64Cdata(lua_State* L, int index) {
    if (lua_type(L, index) != kLuaTypeCdata) return false;
    uint64_t bits = 0;
    return ReadCdata(L, index, bits) != 0;
}

void PushInt64(lua_State* L, int64_t v) {
    const uint64_t magnitude = v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    if (magnitude <= kMaxExact) {
        lua_pushnumber(L, static_cast<lua_Number>(v));
        return;
    }
    PushBoxed(L, 2, static_cast<uint64_t>(v), static_cast<double>(v));
}

void PushUInt64(lua_State* L, uint64_t v) {
    if (v <= kMaxExact) {
        lua_pushnumber(L, static_cast<lua_Number>(v));
        return;
    }
    PushBoxed(L, 3, v, static_cast<double>(v));
}

void PushScriptInteger(lua_State* L, const ScriptInteger& v) {
    if (v.negative) PushInt64(L, static_cast<int64_t>(v.bits));
    else PushUInt64(L, v.bits);
}

namespace detail {

void ThrowScriptIntegerRange(int index, const ScriptInteger& v, const char* typeName) {
    throw ArgError(index, "integer " + v.ToString() + " out of range for " + typeName);
}

}  // namespace detail

}  // namespace script
