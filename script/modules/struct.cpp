// The scripts' "struct" module: binary packing of numbers and strings by a format string.
//
//   struct.pack(fmt, ...)        -> string
//   struct.unpack(fmt, s [, i])  -> values..., next position
//   struct.size(fmt)             -> byte count of a fixed-size format
//
// Format letters: "<" little endian, ">" big endian, "!" [N] alignment (N a power of two; "!" alone is 8,
// the alignment of double), "b B h H i I l L" integers (signed / unsigned, default sizes 1, 2, 4 and 4,
// optional size 1..8: "i2", "I8"),
// "f" float, "d" double, "s" and "z" zero-terminated strings, "c"N N chars ("c0": the whole string when
// packing; when unpacking, the length is the integer read just before, which it consumes), "x" one zero
// byte, spaces ignored. The default is the machine's byte order and no alignment.
//
// "l" and "L" are 4 bytes on every build: the size of long on the 32-bit ARM devices the game runs on,
// so that one format packs one layout on the device, on a 64-bit desktop build and for the servers.
//
// Integers are packed from Lua numbers that must be whole, or from LuaJIT's boxed 64-bit integers (1LL,
// 1ULL), and must fit N bytes as either a signed or an unsigned value: the bytes are what counts, so -1
// packs as "I4" and 200 as "b" (LuaJIT's bit library hands out signed 32-bit results), and the letter
// only chooses how unpack reads them. Unpacked integers are Lua numbers while their magnitude is at most
// 2^53 (exact in a double) and boxed int64_t ("i", signed letters) or uint64_t values beyond, so no
// value is rounded.
//
// Everything here is plain C data: errors are raised with luaL_error/luaL_argerror, and the output is built
// in a luaL_Buffer so no C++ object is alive when an error unwinds the stack.

#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "script/values.h"

namespace {

constexpr int kMaxIntSize = 8;
constexpr int kNativeAlign = 8;
// sizeof(long) on the 32-bit device, whatever this build's long is.
constexpr size_t kLongSize = 4;
constexpr uint64_t kMaxExactInteger = uint64_t{1} << 53;

bool NativeLittle() {
    const uint16_t one = 1;
    uint8_t first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

struct Header {
    bool little;
    int align;
};

void InitHeader(Header& h) {
    h.little = NativeLittle();
    h.align = 1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads an optional decimal count after a letter; `def` when none is written.
size_t ReadCount(lua_State* L, const char** fmt, size_t def) {
    if (!IsDigit(**fmt)) return def;
    size_t n = 0;
    while (IsDigit(**fmt)) {
        if (n > (SIZE_MAX - 9) / 10) luaL_error(L, "count too large in format");
        n = n * 10 + static_cast<size_t>(**fmt - '0');
        ++*fmt;
    }
    return n;
}

enum class Kind { Int, Float, Double, ZString, Chars, Pad, None };

struct Item {
    Kind kind;
    size_t size;
    bool isSigned;
};

// Parses one option and updates the header; Kind::None for header-only options and spaces.
Item NextItem(lua_State* L, const char** fmt, Header& h) {
    const char opt = *(*fmt)++;
    switch (opt) {
        case 'b': case 'B': case 'h': case 'H': case 'i': case 'I': case 'l': case 'L': {
            size_t def = 4;
            if (opt == 'b' || opt == 'B') def = 1;
            else if (opt == 'h' || opt == 'H') def = 2;
            else if (opt == 'l' || opt == 'L') def = kLongSize;
            const size_t size = ReadCount(L, fmt, def);
            if (size < 1 || size > kMaxIntSize) {
                luaL_error(L, "integral size %d is out of limits [1,%d]", static_cast<int>(size), kMaxIntSize);
            }
            return {Kind::Int, size, opt == 'b' || opt == 'h' || opt == 'i' || opt == 'l'};
        }
        case 'f': return {Kind::Float, sizeof(float), false};
        case 'd': return {Kind::Double, sizeof(double), false};
        case 's': case 'z': return {Kind::ZString, 0, false};
        case 'c': return {Kind::Chars, ReadCount(L, fmt, 1), false};
        case 'x': return {Kind::Pad, 1, false};
        case ' ': return {Kind::None, 0, false};
        case '<': h.little = true; return {Kind::None, 0, false};
        case '>': h.little = false; return {Kind::None, 0, false};
        case '!': {
            const size_t a = ReadCount(L, fmt, kNativeAlign);
            if (a < 1 || a > 16 || (a & (a - 1)) != 0) {
                luaL_error(L, "alignment %d is not a power of 2 in [1,16]", static_cast<int>(a));
            }
            h.align = static_cast<int>(a);
            return {Kind::None, 0, false};
        }
        default:
            luaL_error(L, "invalid format option '%c'", opt);
            return {Kind::None, 0, false};
    }
}

// Padding needed before an item at `pos`: numbers align to their own size, capped by the header.
size_t Padding(const Item& item, size_t pos, const Header& h) {
    if (item.kind != Kind::Int && item.kind != Kind::Float && item.kind != Kind::Double) return 0;
    size_t align = item.size;
    if (align > static_cast<size_t>(h.align)) align = static_cast<size_t>(h.align);
    if ((align & (align - 1)) != 0) return 0;  // odd integer sizes ("i3") are never aligned
    return (align - (pos & (align - 1))) & (align - 1);
}

void PutBytes(luaL_Buffer* b, uint64_t v, size_t size, bool little) {
    char bytes[kMaxIntSize];
    for (size_t i = 0; i < size; ++i) {
        const size_t at = little ? i : size - 1 - i;
        bytes[at] = static_cast<char>(v & 0xFF);
        v >>= 8;
    }
    luaL_addlstring(b, bytes, size);
}

uint64_t GetBytes(const char* p, size_t size, bool little) {
    uint64_t v = 0;
    for (size_t i = 0; i < size; ++i) {
        const size_t at = little ? size - 1 - i : i;
        v = (v << 8) | static_cast<uint8_t>(p[at]);
    }
    return v;
}

uint64_t CheckInteger(lua_State* L, int arg, size_t size) {
    // A numeric string packs as its number, as Lua's own number arguments do.
    if (lua_type(L, arg) == LUA_TSTRING) {
        lua_pushnumber(L, luaL_checknumber(L, arg));
        lua_replace(L, arg);
    }
    script::ScriptInteger v;
    switch (script::ReadScriptInteger(L, arg, v)) {
        case script::IntegerRead::Ok: break;
        case script::IntegerRead::Fraction: luaL_argerror(L, arg, "integer expected, got a fraction or NaN"); break;
        case script::IntegerRead::OutOfRange: luaL_argerror(L, arg, "integer out of range for its size"); break;
        case script::IntegerRead::WrongKind: luaL_checknumber(L, arg); break;
    }
    // Anything from the signed minimum to the unsigned maximum of the size fits its bytes.
    if (size < 8) {
        const unsigned bits = static_cast<unsigned>(size * 8);
        const bool fits = v.negative ? static_cast<int64_t>(v.bits) >= -(int64_t{1} << (bits - 1))
                                     : v.bits < (uint64_t{1} << bits);
        if (!fits) luaL_argerror(L, arg, "integer out of range for its size");
    }
    return v.bits;
}

// Pushes an unpacked integer: a number while exact, else a boxed 64-bit integer.
void PushUnpacked(lua_State* L, uint64_t v, bool isSigned) {
    const bool negative = isSigned && static_cast<int64_t>(v) < 0;
    const uint64_t magnitude = negative ? uint64_t{0} - v : v;
    if (magnitude <= kMaxExactInteger) {
        const auto n = static_cast<lua_Number>(magnitude);
        lua_pushnumber(L, negative ? -n : n);
    } else if (isSigned) {
        script::PushInt64(L, static_cast<int64_t>(v));
    } else {
        script::PushUInt64(L, v);
    }
}

int Pack(lua_State* L) {
    const char* fmt = luaL_checkstring(L, 1);
    Header h;
    InitHeader(h);
    const int top = lua_gettop(L);  // taken before the buffer, which may push onto the stack
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    int arg = 2;
    size_t total = 0;
    while (*fmt) {
        const Item item = NextItem(L, &fmt, h);
        if (item.kind == Kind::None) continue;
        for (size_t pad = Padding(item, total, h); pad > 0; --pad) {
            luaL_addchar(&b, '\0');
            ++total;
        }
        if (item.kind == Kind::Pad) {
            luaL_addchar(&b, '\0');
            ++total;
            continue;
        }
        if (arg > top) luaL_argerror(L, arg, "format past its arguments");
        switch (item.kind) {
            case Kind::Int:
                PutBytes(&b, CheckInteger(L, arg, item.size), item.size, h.little);
                total += item.size;
                break;
            case Kind::Float: {
                const float f = static_cast<float>(luaL_checknumber(L, arg));
                uint32_t bits;
                std::memcpy(&bits, &f, sizeof bits);
                PutBytes(&b, bits, sizeof bits, h.little);
                total += sizeof bits;
                break;
            }
            case Kind::Double: {
                const double d = luaL_checknumber(L, arg);
                uint64_t bits;
                std::memcpy(&bits, &d, sizeof bits);
                PutBytes(&b, bits, sizeof bits, h.little);
                total += sizeof bits;
                break;
            }
            case Kind::ZString: {
                size_t len;
                const char* s = luaL_checklstring(L, arg, &len);
                if (std::memchr(s, '\0', len) != nullptr) {
                    luaL_argerror(L, arg, "string contains zeros");
                }
                luaL_addlstring(&b, s, len);
                luaL_addchar(&b, '\0');
                total += len + 1;
                break;
            }
            case Kind::Chars: {
                size_t len;
                const char* s = luaL_checklstring(L, arg, &len);
                size_t n = item.size;
                if (n == 0) n = len;
                if (len < n) luaL_argerror(L, arg, "string too short");
                luaL_addlstring(&b, s, n);
                total += n;
                break;
            }
            default:
                break;
        }
        ++arg;
    }
    luaL_pushresult(&b);
    return 1;
}

int Unpack(lua_State* L) {
    const char* fmt = luaL_checkstring(L, 1);
    size_t len;
    const char* data = luaL_checklstring(L, 2, &len);
    const lua_Number start = luaL_optnumber(L, 3, 1);
    if (!(start == std::floor(start)) || start < 1 || start > static_cast<lua_Number>(len) + 1) {
        luaL_argerror(L, 3, "initial position out of range");
    }
    size_t pos = static_cast<size_t>(start) - 1;
    Header h;
    InitHeader(h);
    int results = 0;
    bool lastWasInteger = false;
    // The last integer read, for a "c0" after it (a boxed value cannot be read back as a number).
    uint64_t lastInteger = 0;
    bool lastNegative = false;
    while (*fmt) {
        const Item item = NextItem(L, &fmt, h);
        if (item.kind == Kind::None) continue;
        const size_t pad = Padding(item, pos, h);
        if (pad > len - pos) luaL_argerror(L, 2, "data string too short");
        pos += pad;
        luaL_checkstack(L, 2, "too many results");
        const bool wasInteger = lastWasInteger;
        lastWasInteger = false;
        switch (item.kind) {
            case Kind::Int: {
                if (item.size > len - pos) luaL_argerror(L, 2, "data string too short");
                uint64_t v = GetBytes(data + pos, item.size, h.little);
                if (item.isSigned && item.size < 8) {
                    const uint64_t sign = uint64_t{1} << (item.size * 8 - 1);
                    if (v & sign) v |= ~((sign << 1) - 1);
                }
                PushUnpacked(L, v, item.isSigned);
                pos += item.size;
                ++results;
                lastWasInteger = true;
                lastInteger = v;
                lastNegative = item.isSigned && static_cast<int64_t>(v) < 0;
                break;
            }
            case Kind::Float: {
                if (sizeof(float) > len - pos) luaL_argerror(L, 2, "data string too short");
                const uint32_t bits = static_cast<uint32_t>(GetBytes(data + pos, sizeof(float), h.little));
                float f;
                std::memcpy(&f, &bits, sizeof f);
                lua_pushnumber(L, f);
                pos += sizeof(float);
                ++results;
                break;
            }
            case Kind::Double: {
                if (sizeof(double) > len - pos) luaL_argerror(L, 2, "data string too short");
                const uint64_t bits = GetBytes(data + pos, sizeof(double), h.little);
                double d;
                std::memcpy(&d, &bits, sizeof d);
                lua_pushnumber(L, d);
                pos += sizeof(double);
                ++results;
                break;
            }
            case Kind::ZString: {
                const void* end = std::memchr(data + pos, '\0', len - pos);
                if (end == nullptr) luaL_argerror(L, 2, "data string too short (unfinished string)");
                const size_t n = static_cast<const char*>(end) - (data + pos);
                lua_pushlstring(L, data + pos, n);
                pos += n + 1;
                ++results;
                break;
            }
            case Kind::Chars: {
                size_t n = item.size;
                if (n == 0) {
                    // The length was the integer just read; it is replaced by the string.
                    if (!wasInteger) luaL_error(L, "format 'c0' needs a preceding integer for its length");
                    if (lastNegative) luaL_argerror(L, 2, "negative length for 'c0'");
                    if (lastInteger > static_cast<uint64_t>(len - pos)) luaL_argerror(L, 2, "data string too short");
                    n = static_cast<size_t>(lastInteger);
                    lua_pop(L, 1);
                    --results;
                }
                if (n > len - pos) luaL_argerror(L, 2, "data string too short");
                lua_pushlstring(L, data + pos, n);
                pos += n;
                ++results;
                break;
            }
            case Kind::Pad:
                if (1 > len - pos) luaL_argerror(L, 2, "data string too short");
                pos += 1;
                break;
            default:
                break;
        }
    }
    lua_pushnumber(L, static_cast<lua_Number>(pos + 1));
    return results + 1;
}

int Size(lua_State* L) {
    const char* fmt = luaL_checkstring(L, 1);
    Header h;
    InitHeader(h);
    size_t total = 0;
    while (*fmt) {
        const Item item = NextItem(L, &fmt, h);
        if (item.kind == Kind::None) continue;
        if (item.kind == Kind::ZString) luaL_argerror(L, 1, "options 's' and 'z' have no fixed size");
        if (item.kind == Kind::Chars && item.size == 0) luaL_argerror(L, 1, "option 'c0' has no fixed size");
        total += Padding(item, total, h) + item.size;
    }
    lua_pushnumber(L, static_cast<lua_Number>(total));
    return 1;
}

const luaL_Reg kFunctions[] = {
    {"pack", Pack},
    {"unpack", Unpack},
    {"size", Size},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int luaopen_struct(lua_State* L) {
    lua_newtable(L);
    luaL_register(L, nullptr, kFunctions);
    return 1;
}
