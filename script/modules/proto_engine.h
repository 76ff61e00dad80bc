// The protocol-buffer engine behind the scripts' "pb" and "protobuf.c" modules.
//
// Each opened module owns one engine: a descriptor pool built from the serialized FileDescriptorSets the
// scripts load, and a dynamic-message factory over it. Tables become messages and back through
// libprotobuf's reflection; the wire format is libprotobuf's own.
//
// Lua value rules (encode accepts, decode produces):
//   - messages are tables keyed by field name; an unknown field name is an error;
//   - repeated fields are arrays (1..n, no holes); map fields are tables of key -> value;
//   - enums decode to their value name (a number not in the enum stays a number); encode accepts a name
//     or a number;
//   - string and bytes fields are Lua strings (proto3 string fields must be valid UTF-8);
//   - bool fields are booleans, float and double fields numbers;
//   - integers are Lua numbers. A 64-bit value decodes to a number when its magnitude is at most 2^53
//     (every such value is exact in a double) and otherwise to a string of its decimal digits; encode
//     accepts a whole number in the field's range or such a decimal string, so every value round-trips;
//   - on decode, a field with presence (proto2 optional and required, proto3 optional, messages, oneof
//     members) is nil when absent; a proto3 scalar without presence always carries its value; repeated and
//     map fields are always tables, empty when absent. Required fields are not enforced either way.
//
// The Lua functions here raise script errors for bad input; the C++ work runs in a scope that has ended
// before lua_error unwinds the stack.
#pragma once

#include <lua.hpp>

namespace script::modules::proto {

// Pushes a new engine (a userdata that frees the pool when collected).
void PushEngine(lua_State* L);

// Module functions; each expects its engine as upvalue 1.
int Load(lua_State* L);      // load(bytes) -> true | false, error
int Register(lua_State* L);  // register(bytes): raises the error instead
int Encode(lua_State* L);    // encode(typeName, table) -> bytes
int Decode(lua_State* L);    // decode(typeName, bytes) -> table
int Clear(lua_State* L);     // clear(): forgets every loaded type
int Type(lua_State* L);      // type(name) -> short name, full name, "message" | "enum"; nil when unknown
int Fields(lua_State* L);    // fields(messageName) -> { {name, number, type, label, typeName}, ... } | nil
int Enum(lua_State* L);      // enum(enumName, name | number) -> number | name | nil

// Creates the module table with `functions`, each closing over one new engine.
void NewModule(lua_State* L, const luaL_Reg* functions);

}  // namespace script::modules::proto
