// The protocol-buffer engine behind the scripts' "pb" and "protobuf.c" modules.
//
// Each opened module owns one engine: a descriptor pool built from the schemas the scripts load
// (serialized FileDescriptorSets, or .proto texts through libprotobuf's own parser), a dynamic-message
// factory over it, the decode options, and the scripts' decode hooks and default tables. Tables become
// messages and back through libprotobuf's reflection; the wire format is libprotobuf's own.
//
// Lua value rules (encode accepts, decode produces):
//   - messages are tables keyed by field name; an unknown field name is an error, and so are two members
//     of one oneof set in one table;
//   - repeated fields are arrays: keys 1..n with no hole ({"a", nil, "c"} is an error, never a shorter
//     list) and no other key; map fields are tables of key -> value;
//   - enums decode to their value name ("enum_as_name", the default) or number ("enum_as_value"); a
//     number outside the enum stays a number; encode accepts a name or a number;
//   - string and bytes fields are Lua strings (proto3 string fields must be valid UTF-8: a field that is
//     not is named in the error, both ways);
//   - bool fields are booleans, float and double fields numbers;
//   - integers: encode takes a whole number in the field's range, a LuaJIT 64-bit integer (1LL, 1ULL,
//     ffi.new("int64_t", x)), or a string of decimal digits or "0x" hex digits, optionally after "#" and
//     a "-". A 64-bit field decodes to a number when its magnitude is at most 2^53 (exact in a double);
//     beyond that, by the int64 option: an int64_t / uint64_t cdata value ("int64_as_number", the
//     default), "#" and decimal digits ("int64_as_string"), or "#", an optional "-" and "0x" hex digits
//     ("int64_as_hexstring"). Map keys beyond 2^53 are decimal strings under "int64_as_number", since
//     cdata keys do not look up by value;
//   - on decode, a field the message does not carry is absent from the table; with default values on
//     (always under "use_default_values", for proto3 files under "auto_default_values", the default;
//     never under "no_default_values") the table starts as a copy of the type's default table: every
//     singular scalar that is not a oneof member (proto3 `optional` fields included) at its default.
//     Messages absent from the wire are nil; repeated and map fields are always tables, empty when
//     absent. Required fields are not enforced either way;
//   - with "enable_hooks" (off by default) a decode calls the hook set for a message type with each
//     decoded table of that type, innermost first; an error in a hook fails the decode.
//
// The Lua functions here raise script errors for bad input; the C++ work runs in a scope that has ended
// before lua_error unwinds the stack.
#pragma once

#include <lua.hpp>

namespace script::modules::proto {

// Module functions; each expects its engine as upvalue 1.
int Load(lua_State* L);        // load(bytes) -> true, next position | false, failing position, error
int LoadFile(lua_State* L);    // loadfile(path) -> as load
int LoadProto(lua_State* L);   // loadproto(text [, name]) -> true | false, error
int Register(lua_State* L);    // register(bytes): raises the error instead
int Encode(lua_State* L);      // encode(typeName, table) -> bytes
int Decode(lua_State* L);      // decode(typeName, bytes [, table]) -> table
int Clear(lua_State* L);       // clear([typeName]): forgets every loaded type, or one
int Types(lua_State* L);       // types() -> iterator of name, basename, kind
int Type(lua_State* L);        // type(name) -> name, basename, "message" | "map" | "enum"; nil when unknown
int Fields(lua_State* L);      // fields(messageName) -> iterator of the field rows below
int Field(lua_State* L);       // field(messageName, fieldName) -> name, number, type, default, label,
                               //   oneof name, oneof index; nil when the message has no such field
int Enum(lua_State* L);        // enum(enumName, name | number) -> number | name | nil
int Defaults(lua_State* L);    // defaults(messageName [, table | nil]) -> the default table (the old one
                               //   when setting)
int Hook(lua_State* L);        // hook(messageName [, function | nil]) -> the hook (the old one when setting)
int Option(lua_State* L);      // option(name)

// Creates the module table with `functions`, each closing over one new engine.
void NewModule(lua_State* L, const luaL_Reg* functions);

}  // namespace script::modules::proto
