// Native objects as userdata: identity cache, class resolution, checks and error texts.
#include <cstdio>
#include <new>

#include "script/class_info.h"
#include "script/lua_state.h"
#include "script/values.h"

namespace script::detail {

std::string ClassNameOf(lua_State* L, const void* tag) {
    LuaState* state = LuaState::From(L);
    ClassInfo* cls = state ? state->FindClass(tag) : nullptr;
    return cls && !cls->fullName.empty() ? cls->fullName : std::string("an unexported class");
}

std::string TypeNameAt(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TNONE) return "no value";
    if (Box* b = ToBox(L, index)) return b->cls->fullName;
    return luaL_typename(L, index);
}

void ThrowKind(lua_State* L, int index, const char* expected) {
    throw ArgError(index, std::string(expected) + " expected, got " + TypeNameAt(L, index));
}

void ThrowIntegerRange(lua_State* L, int index, const char* typeName) {
    lua_Number d = lua_tonumber(L, index);
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", static_cast<double>(d));
    if (d != d || d == HUGE_VAL || d == -HUGE_VAL || d == std::floor(d)) {
        throw ArgError(index, std::string("number ") + text + " out of range for " + typeName);
    }
    throw ArgError(index, std::string("number ") + text + " has no integer representation");
}

void ThrowWrongClass(lua_State* L, int index, const void* tag) {
    throw ArgError(index, ClassNameOf(L, tag) + " expected, got " + TypeNameAt(L, index));
}

void* UpcastSlow(const Box* box, const void* tag) {
    void* p = box->ptr;
    for (const ClassInfo* c = box->cls; c; c = c->base) {
        if (c->tag == tag) return p;
        if (c->toBase) {
            p = c->toBase(p);
        } else if (c->base && c->toObject && c->base->fromObject) {
            p = c->base->fromObject(c->toObject(p));  // a base taken from the engine type
        } else {
            return nullptr;
        }
    }
    return nullptr;
}

namespace {

// Leaves the cached userdata for `key` (already pushed) on the stack and returns true, or pops and
// returns false. Stack on entry: ... cache key.
bool FromCache(lua_State* L) {
    lua_pushvalue(L, -1);
    lua_rawget(L, -3);
    if (!lua_isnil(L, -1)) {
        lua_replace(L, -3);  // ... value key
        lua_pop(L, 1);
        return true;
    }
    lua_pop(L, 1);
    return false;
}

// Stack on entry: ... cache key. Leaves the new userdata.
Box* NewBox(lua_State* L, const ClassInfo* cls) {
    void* mem = lua_newuserdata(L, sizeof(Box));
    Box* box = new (mem) Box();
    box->cls = cls;
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatable);
    lua_setmetatable(L, -2);
    // cache[key] = userdata
    lua_pushvalue(L, -2);
    lua_pushvalue(L, -2);
    lua_rawset(L, -5);
    lua_replace(L, -3);  // ... userdata key
    lua_pop(L, 1);
    return box;
}

LuaState& StateOf(lua_State* L) {
    LuaState* state = LuaState::From(L);
    if (!state) throw std::logic_error("lua_State not owned by a script::LuaState");
    return *state;
}

}  // namespace

void PushEngineObject(lua_State* L, engine::Object* object, const void* staticTag) {
    if (!object || !object->IsAlive()) {
        lua_pushnil(L);
        return;
    }
    LuaState& state = StateOf(L);
    ClassInfo* cls = nullptr;
    for (const engine::TypeInfo* t = &object->GetType(); t && !cls; t = t->base) cls = state.FindClass(t);
    ClassInfo* known = state.FindClass(staticTag);
    if (!cls || (known && known->declared && !cls->IsA(staticTag))) cls = known;
    if (!cls || !cls->declared || !cls->fromObject) {
        throw std::logic_error("cannot pass an object of the unexported type " + object->GetType().fullName +
                               " to the scripts");
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, state.objectCacheRef());
    lua_pushinteger(L, object->GetInstanceID());
    if (FromCache(L)) {
        // The object was first handed out while only a more general class was known (its own class was
        // exported later, or it came back through a base pointer before): the one userdata becomes the
        // exact class, so that neither this caller nor an earlier holder keeps the general view.
        Box* box = ToBox(L, -1);
        if (box && box->cls != cls && cls->IsA(box->cls->tag)) {
            box->cls = cls;
            box->ptr = cls->fromObject(object);
            lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatable);
            lua_setmetatable(L, -2);
        }
        return;
    }
    Box* box = NewBox(L, cls);
    box->ptr = cls->fromObject(object);
    box->ref = engine::Ref<engine::Object>(object);
}

void PushPlainObject(lua_State* L, std::shared_ptr<void> owner, void* ptr, const void* staticTag,
                     const void* identity, const std::type_info* dynamicType) {
    LuaState& state = StateOf(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, state.objectCacheRef());
    lua_pushlightuserdata(L, const_cast<void*>(identity));
    if (FromCache(L)) {
        Box* box = ToBox(L, -1);
        if (box && !box->owner && owner) box->owner = std::move(owner);  // a shared push takes ownership
        return;
    }
    ClassInfo* cls = nullptr;
    if (dynamicType) {
        ClassInfo* dyn = state.FindClass(*dynamicType);
        if (dyn && dyn->declared && dyn->IsA(staticTag)) {
            cls = dyn;
            ptr = const_cast<void*>(identity);  // the complete object is exactly of the exported type
        }
    }
    if (!cls) cls = state.FindClass(staticTag);
    if (!cls || !cls->declared || cls->staticOnly) {
        lua_pop(L, 2);
        throw std::logic_error(std::string("cannot pass an object of an unexported class") +
                               (dynamicType ? std::string(" (") + dynamicType->name() + ")" : std::string()) +
                               " to the scripts");
    }
    Box* box = NewBox(L, cls);
    box->ptr = ptr;
    box->owner = std::move(owner);
}

}  // namespace script::detail

namespace script {

bool IsNull(lua_State* L, int index) {
    if (lua_isnoneornil(L, index)) return true;
    detail::Box* box = detail::ToBox(L, index);
    return box && box->cls->engineObject && !box->ref;
}

}  // namespace script
