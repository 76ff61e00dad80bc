// Value types at the boundary: glm::vec2/vec3/vec4 <-> Vector2/Vector3/Vector4, glm::quat <-> Quaternion,
// engine::Rect <-> Rect, and colours <-> Color. On the script side they are plain tables ({x=, y=, z=})
// with the metatables of the layer's base scripts, so scripts build them with Vector3.New(1, 2, 3) or as
// literals. A colour type with float members r, g, b, a converts with:
//   template <> struct script::Value<MyColor> : script::ColorValue<MyColor> {};
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/color.h"
#include "engine/math.h"
#include "script/values.h"

namespace script::detail {
// Pushes a new table with the metatable registered as "selvane.<name>".
void PushValueTable(lua_State* L, const char* metatable, int fields);
// Reads a numeric field of the table at `index` (missing fields read as `fallback`).
float NumberField(lua_State* L, int index, const char* name, float fallback);
void SetNumberField(lua_State* L, const char* name, float v);
}  // namespace script::detail

namespace script {

template <>
struct Value<glm::vec2> {
    static constexpr bool kObject = false;
    static void Push(lua_State* L, const glm::vec2& v) {
        detail::PushValueTable(L, "selvane.Vector2", 2);
        detail::SetNumberField(L, "x", v.x);
        detail::SetNumberField(L, "y", v.y);
    }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
    static glm::vec2 Get(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TTABLE) detail::ThrowKind(L, i, "Vector2");
        return {detail::NumberField(L, i, "x", 0), detail::NumberField(L, i, "y", 0)};
    }
};

template <>
struct Value<glm::vec3> {
    static constexpr bool kObject = false;
    static void Push(lua_State* L, const glm::vec3& v) {
        detail::PushValueTable(L, "selvane.Vector3", 3);
        detail::SetNumberField(L, "x", v.x);
        detail::SetNumberField(L, "y", v.y);
        detail::SetNumberField(L, "z", v.z);
    }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
    static glm::vec3 Get(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TTABLE) detail::ThrowKind(L, i, "Vector3");
        return {detail::NumberField(L, i, "x", 0), detail::NumberField(L, i, "y", 0), detail::NumberField(L, i, "z", 0)};
    }
};

template <>
struct Value<glm::vec4> {
    static constexpr bool kObject = false;
    static void Push(lua_State* L, const glm::vec4& v) {
        detail::PushValueTable(L, "selvane.Vector4", 4);
        detail::SetNumberField(L, "x", v.x);
        detail::SetNumberField(L, "y", v.y);
        detail::SetNumberField(L, "z", v.z);
        detail::SetNumberField(L, "w", v.w);
    }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
    static glm::vec4 Get(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TTABLE) detail::ThrowKind(L, i, "Vector4");
        return {detail::NumberField(L, i, "x", 0), detail::NumberField(L, i, "y", 0), detail::NumberField(L, i, "z", 0),
                detail::NumberField(L, i, "w", 0)};
    }
};

template <>
struct Value<glm::quat> {
    static constexpr bool kObject = false;
    static void Push(lua_State* L, const glm::quat& q) {
        detail::PushValueTable(L, "selvane.Quaternion", 4);
        detail::SetNumberField(L, "x", q.x);
        detail::SetNumberField(L, "y", q.y);
        detail::SetNumberField(L, "z", q.z);
        detail::SetNumberField(L, "w", q.w);
    }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
    static glm::quat Get(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TTABLE) detail::ThrowKind(L, i, "Quaternion");
        // glm::quat's constructor takes w first.
        return glm::quat(detail::NumberField(L, i, "w", 1), detail::NumberField(L, i, "x", 0),
                         detail::NumberField(L, i, "y", 0), detail::NumberField(L, i, "z", 0));
    }
};

template <>
struct Value<engine::Rect> {
    static constexpr bool kObject = false;
    static void Push(lua_State* L, const engine::Rect& r) {
        detail::PushValueTable(L, "selvane.Rect", 4);
        detail::SetNumberField(L, "x", r.x);
        detail::SetNumberField(L, "y", r.y);
        detail::SetNumberField(L, "width", r.width);
        detail::SetNumberField(L, "height", r.height);
    }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
    static engine::Rect Get(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TTABLE) detail::ThrowKind(L, i, "Rect");
        return {detail::NumberField(L, i, "x", 0), detail::NumberField(L, i, "y", 0),
                detail::NumberField(L, i, "width", 0), detail::NumberField(L, i, "height", 0)};
    }
};

template <class C>
struct ColorValue {
    static constexpr bool kObject = false;
    static void Push(lua_State* L, const C& c) {
        detail::PushValueTable(L, "selvane.Color", 4);
        detail::SetNumberField(L, "r", c.r);
        detail::SetNumberField(L, "g", c.g);
        detail::SetNumberField(L, "b", c.b);
        detail::SetNumberField(L, "a", c.a);
    }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
    static C Get(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TTABLE) detail::ThrowKind(L, i, "Color");
        C c{};
        c.r = detail::NumberField(L, i, "r", 0);
        c.g = detail::NumberField(L, i, "g", 0);
        c.b = detail::NumberField(L, i, "b", 0);
        c.a = detail::NumberField(L, i, "a", 1);
        return c;
    }
};

// The engine's colour crosses as Color: declared once here, so that every file converting colours sees it.
template <>
struct Value<engine::Color> : ColorValue<engine::Color> {};

}  // namespace script
