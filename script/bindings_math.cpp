// Script exports of the maths the scripts need natively: rotations built and read with the engine's
// conventions (degrees, Euler angles applied z, x, y and read back in [0, 360)), colour gradients and the
// seedable random source. Quaternions and vectors are the base scripts' value tables.
//
//   local q = Engine.Quaternion.Euler(30, 45, 0)
//   local look = Engine.Quaternion.LookRotation(target - position)      -- up defaults to +y
//   local e = Engine.Quaternion.EulerAngles(q)                            -- Vector3, each in [0, 360)
//   if Engine.Quaternion.ApproxEqual(a, b) then ... end
//
//   local g = Engine.Gradient.New()
//   g:SetKeys({{color = Color.New(1, 0, 0), time = 0}, {color = Color.New(0, 0, 1), time = 1}},
//             {{alpha = 1, time = 0}, {alpha = 0, time = 1}})
//   local c = g:Evaluate(0.5)                                             -- clamped to [0, 1]
//
//   Engine.Random.InitState(42)                                           -- repeatable from here on
//   local v = Engine.Random.value                                         -- [0, 1]
//   local p = Engine.Random.insideUnitSphere
//   local f = Engine.Random.Range(-1, 1)                                  -- [-1, 1]
//   local i = Engine.Random.RangeInt(0, 6)                                -- 0..5
#include <memory>

#include "engine/gradient.h"
#include "engine/math.h"
#include "engine/random.h"
#include "script/class.h"
#include "script/value_types.h"

namespace script {

// Gradient keys are tables {color = Color, time = t} and {alpha = a, time = t}.
template <>
struct Value<engine::GradientColorKey> {
    static constexpr bool kObject = false;
    static void Push(lua_State* L, const engine::GradientColorKey& k) {
        lua_createtable(L, 0, 2);
        Value<engine::Color>::Push(L, k.color);
        lua_setfield(L, -2, "color");
        detail::SetNumberField(L, "time", k.time);
    }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
    static engine::GradientColorKey Get(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TTABLE) detail::ThrowKind(L, i, "GradientColorKey");
        if (i < 0) i = lua_gettop(L) + i + 1;
        engine::GradientColorKey k;
        lua_getfield(L, i, "color");
        if (!lua_isnil(L, -1)) k.color = Value<engine::Color>::Get(L, lua_gettop(L));
        lua_pop(L, 1);
        k.time = detail::NumberField(L, i, "time", 0);
        return k;
    }
};

template <>
struct Value<engine::GradientAlphaKey> {
    static constexpr bool kObject = false;
    static void Push(lua_State* L, const engine::GradientAlphaKey& k) {
        lua_createtable(L, 0, 2);
        detail::SetNumberField(L, "alpha", k.alpha);
        detail::SetNumberField(L, "time", k.time);
    }
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
    static engine::GradientAlphaKey Get(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TTABLE) detail::ThrowKind(L, i, "GradientAlphaKey");
        return {detail::NumberField(L, i, "alpha", 1), detail::NumberField(L, i, "time", 0)};
    }
};

void BindMath(LuaState& state) {
    StaticClass(state, "Engine.Quaternion")
        .Static("Euler", [](float x, float y, float z) { return engine::QuatFromEuler({x, y, z}); })
        .Static("Euler", [](glm::vec3 degrees) { return engine::QuatFromEuler(degrees); })
        .Static("EulerAngles", [](glm::quat q) { return engine::EulerFromQuat(q); })
        .Static("AngleAxis", [](float degrees, glm::vec3 axis) { return engine::AngleAxis(degrees, axis); })
        .Static("LookRotation", [](glm::vec3 forward, glm::vec3 up) { return engine::LookRotation(forward, up); },
                Defaults(engine::kVectorUp))
        .Static("ApproxEqual", [](glm::quat a, glm::quat b) { return engine::ApproxEqual(a, b); });

    Class<engine::Gradient>(state, "Engine.Gradient")
        .Constructor<>()
        .Method("SetKeys", &engine::Gradient::SetKeys)
        .Property("colorKeys", [](engine::Gradient& g) { return g.colorKeys(); })
        .Property("alphaKeys", [](engine::Gradient& g) { return g.alphaKeys(); })
        .Method("Evaluate", &engine::Gradient::Evaluate);

    // The program's shared source; InitState makes the following draws repeatable.
    StaticClass(state, "Engine.Random")
        .Static("InitState", [](double seed) { engine::SharedRandom().SetSeed(static_cast<uint32_t>(engine::ToIntGuarded(seed))); })
        .StaticProperty("value", [] { return engine::SharedRandom().value(); })
        .StaticProperty("insideUnitSphere", [] { return engine::SharedRandom().insideUnitSphere(); })
        .Static("Range", [](float min, float max) { return engine::SharedRandom().Range(min, max); })
        .Static("RangeInt", [](double min, double max) {
            return engine::SharedRandom().Range(engine::ToIntGuarded(min), engine::ToIntGuarded(max));
        });
}

}  // namespace script
