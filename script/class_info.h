// How native objects live in a script state (used by values.h and class.h; bindings files do not need it).
//
// An exported object is a full userdata holding a Box: its class, a pointer of that class's type, and what
// keeps it valid: an engine::Ref for engine objects (the box then reads as destroyed once the object dies)
// or a std::shared_ptr for plain classes. A weak-valued cache per state maps each object (instance id for
// engine objects, address for plain ones) to its userdata, so one object is always one userdata.
#pragma once

#include <lua.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/object.h"
#include "script/error.h"

namespace script::detail {

// One address per C++ type identifies a class independently of the state.
template <class T>
struct TypeTag {
    static constexpr char id = 0;
};
template <class T>
constexpr const void* TagOf() {
    return &TypeTag<std::remove_cv_t<T>>::id;
}

// What a declaration put on a class, kept for listing the exported API (calls never look at it).
enum class MemberKind { StaticFunction, Method, Property, Field, StaticProperty, StaticField };
struct MemberInfo {
    std::string name;
    MemberKind kind = MemberKind::Method;
    int overloads = 1;      // functions: how many signatures share the name
    bool writable = false;  // properties and fields: a script may assign it
};

struct ClassInfo {
    const void* tag = nullptr;
    std::string fullName;   // "Framework.SocketMgr"
    std::string shortName;  // "SocketMgr"
    bool declared = false;  // false while only known as someone's base
    bool staticOnly = false;
    bool engineObject = false;
    ClassInfo* base = nullptr;
    // Engine classes without a declared base take the nearest exported class of their registered type's
    // ancestors (re-linked as nearer ones are declared); a declared base is kept as it is.
    bool explicitBase = false;
    // This class's pointer to its base's pointer; null for a base taken from the engine type, where the
    // conversion goes through engine::Object (toObject, then the base's fromObject).
    void* (*toBase)(void*) = nullptr;
    void* (*fromObject)(engine::Object*) = nullptr;      // engine classes: Object* to this class's pointer
    engine::Object* (*toObject)(void*) = nullptr;
    const engine::TypeInfo* engineType = nullptr;       // null when the C++ type has no type of its own
    std::vector<ClassInfo*> derived;
    std::vector<MemberInfo> members;                     // declared on this class itself

    // Registry references (LUA_NOREF until declared).
    int metatable = LUA_NOREF;    // instances' metatable
    int methods = LUA_NOREF;      // flat method table, inherited members included
    int getters = LUA_NOREF;      // name -> getter(self)
    int setters = LUA_NOREF;      // name -> setter(self, value)
    int classTable = LUA_NOREF;   // the table scripts see as Framework.SocketMgr
    int staticGetters = LUA_NOREF;
    int staticSetters = LUA_NOREF;
    // Members declared on this class itself, before inheritance is folded in.
    int ownMethods = LUA_NOREF;
    int ownGetters = LUA_NOREF;
    int ownSetters = LUA_NOREF;

    bool IsA(const void* otherTag) const {
        for (const ClassInfo* c = this; c; c = c->base) {
            if (c->tag == otherTag) return true;
        }
        return false;
    }
};

inline constexpr uint64_t kBoxMagic = 0x53656c76426f7831ull;

struct Box {
    uint64_t magic = kBoxMagic;
    const ClassInfo* cls = nullptr;
    void* ptr = nullptr;                    // pointer of cls's type
    engine::Ref<engine::Object> ref;        // engine objects
    std::shared_ptr<void> owner;            // plain objects (may be empty for a non-owning push)
};

// The Box at `index`, or null when the value is not one of ours.
inline Box* ToBox(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(Box)) return nullptr;
    Box* box = static_cast<Box*>(lua_touserdata(L, index));
    return box->magic == kBoxMagic ? box : nullptr;
}

// Slow paths (script/class_info.cpp).
void* UpcastSlow(const Box* box, const void* tag);
[[noreturn]] void ThrowWrongClass(lua_State* L, int index, const void* tag);
std::string ClassNameOf(lua_State* L, const void* tag);
std::string TypeNameAt(lua_State* L, int index);  // "number", "Framework.SocketMgr", ...

// The object at `index` as a pointer of the class `tag`. nil gives null (when allowNil) and a destroyed
// engine object gives null (when allowDead); otherwise errors are thrown.
inline void* ToObject(lua_State* L, int index, const void* tag, bool allowNil, bool allowDead) {
    Box* box = ToBox(L, index);
    if (!box) {
        if (allowNil && lua_isnoneornil(L, index)) return nullptr;
        ThrowWrongClass(L, index, tag);
    }
    if (box->cls->engineObject && !box->ref) {
        if (allowDead) return nullptr;
        throw DestroyedObjectError(box->cls->shortName);
    }
    if (box->cls->tag == tag) return box->ptr;
    void* p = UpcastSlow(box, tag);
    if (!p) ThrowWrongClass(L, index, tag);
    return p;
}

// Pushes an engine object (nil when null or dead). `staticTag` is the class the caller knows it as; a more
// derived exported class of the object's registered type wins.
void PushEngineObject(lua_State* L, engine::Object* object, const void* staticTag);
// Pushes a plain object. `identity` is the address of the complete object (the cache key), `dynamicType`
// its dynamic type when polymorphic (an exported class of exactly that type wins), or null.
void PushPlainObject(lua_State* L, std::shared_ptr<void> owner, void* ptr, const void* staticTag,
                     const void* identity, const std::type_info* dynamicType);

}  // namespace script::detail
