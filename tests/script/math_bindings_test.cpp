// The maths exports as the scripts see them (script::BindAll): values cross as the base scripts'
// Quaternion, Vector3 and Color tables.
#include <gtest/gtest.h>

#include "script/class.h"
#include "script/lua_state.h"
#include "tests/script_fixture.h"

namespace {

// Checks that rotations, gradients and random numbers keep their values and their script-side
// types when they cross between Lua and the engine, with the state and Eval coming from the base
// fixture.
class MathBindingsTest : public ScriptEngineTest {
protected:
    void SetUp() override {
        // The base set-up goes first because BindAll needs the state it provides.
        ScriptEngineTest::SetUp();
        script::BindAll(*state);
    }
};

TEST_F(MathBindingsTest, RotationsGradientsAndSeededRandom) {
    state->DoString(R"(
        Q = Engine.Quaternion
        q = Q.Euler(-30, -45, 0)
        e = Q.EulerAngles(q)
        look = Q.LookRotation(Vector3.New(1, 0, 0))
        turned = look * Vector3.New(0, 0, 1)
        g = Engine.Gradient.New()
        g:SetKeys({{color = Color.New(1, 0, 0), time = 0}, {color = Color.New(0, 0, 1), time = 1}},
                  {{alpha = 1, time = 0}, {alpha = 0, time = 1}})
        mid = g:Evaluate(0.5)
        Engine.Random.InitState(9)
        a = {Engine.Random.value, Engine.Random.Range(-1, 1), Engine.Random.RangeInt(0, 6)}
        Engine.Random.InitState(9)
        b = {Engine.Random.value, Engine.Random.Range(-1, 1), Engine.Random.RangeInt(0, 6)}
    )");
    EXPECT_EQ(Eval("getmetatable(q) == Quaternion"), "true");
    // Angles come back within 0 to 360, so -30 reads as 330 and -45 as 315.
    EXPECT_EQ(Eval("string.format('%.3f %.3f %.3f', e.x, e.y, e.z)"), "330.000 315.000 0.000");
    // Looking along +x is a quarter turn about y, which also carries (0, 0, 1) to (1, 0, 0).
    EXPECT_EQ(Eval("Q.ApproxEqual(look, Q.Euler(Vector3.New(0, 90, 0)))"), "true");
    EXPECT_EQ(Eval("Q.ApproxEqual(Q.AngleAxis(90, Vector3.New(0, 1, 0)), look)"), "true");
    EXPECT_EQ(Eval("math.abs(turned.x - 1) < 1e-5 and math.abs(turned.z) < 1e-5"), "true");
    // Halfway between the keys, red falls from 1 to 0.5, blue rises to 0.5 and alpha falls to 0.5.
    EXPECT_EQ(Eval("string.format('%.2f %.2f %.2f', mid.r, mid.b, mid.a)"), "0.50 0.50 0.50");
    EXPECT_EQ(Eval("#g.colorKeys .. ' ' .. g.alphaKeys[2].alpha"), "2 0");
    // Seeding with 9 again must repeat all three draws in the same order.
    EXPECT_EQ(Eval("a[1] == b[1] and a[2] == b[2] and a[3] == b[3]"), "true");
    EXPECT_EQ(Eval("Engine.Random.insideUnitSphere:Magnitude() <= 1"), "true");
}

}  // namespace
