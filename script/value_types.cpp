/*
 * Builds and reads value-type tables, one named float field at a time.
 */
#include "script/value_types.h"

namespace script::detail {

void PushValueTable(lua_State* L, const char* metatable, int fields) {
    lua_createtable(L, 0, fields);
    lua_getfield(L, LUA_REGISTRYINDEX, metatable);
    lua_setmetatable(L, -2);
}

float NumberField(lua_State* L, int index, const char* name, float fallback) {
    lua_getfield(L, index, name);
    // A numeric string also gives the fallback.
    float v = lua_type(L, -1) == LUA_TNUMBER ? static_cast<float>(lua_tonumber(L, -1)) : fallback;
    lua_pop(L, 1);
    return v;
}

void SetNumberField(lua_State* L, const char* name, float v) {
    lua_pushnumber(L, v);
    // Pops the number, leaving the table on top for the next field.
    lua_setfield(L, -2, name);
}

}  // namespace script::detail
