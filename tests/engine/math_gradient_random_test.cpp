#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/gradient.h"
#include "engine/math.h"
#include "engine/random.h"

namespace {

using engine::Color;

TEST(MathGradient, EvaluatesClampedAndBetweenKeys) {
    engine::Gradient g;
    // Given out of order; red until 0.25, blue from 0.75; alpha fades out over the whole range.
    g.SetKeys({{Color{0, 0, 1}, 0.75f}, {Color{1, 0, 0}, 0.25f}}, {{0.0f, 1.0f}, {1.0f, 0.0f}});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float t;
        Color want;
    } cases[] = {
        {-1.0f, {1, 0, 0, 1}}, {0.0f, {1, 0, 0, 1}},   {0.25f, {1, 0, 0, 0.75f}}, {0.5f, {0.5f, 0, 0.5f, 0.5f}},
        {0.75f, {0, 0, 1, 0.25f}}, {1.0f, {0, 0, 1, 0}}, {3.0f, {0, 0, 1, 0}},     {nan, {1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(engine::ApproxEqual(g.Evaluate(c.t).vec(), c.want.vec())) << "t " << c.t;
    }
}

TEST(MathGradient, DefaultsAndHardSteps) {
    engine::Gradient g;
    EXPECT_EQ(g.Evaluate(0.3f), Color::white());
    g.SetKeys({}, {});
    EXPECT_EQ(g.Evaluate(0.3f), Color::white());
    // Two keys at one time make a step: the later one holds from that time on.
    g.SetKeys({{Color::black(), 0.5f}, {Color::white(), 0.5f}}, {{0.2f, 0.4f}});
    EXPECT_EQ(g.Evaluate(0.49f), (Color{0, 0, 0, 0.2f}));
    EXPECT_EQ(g.Evaluate(0.5f), (Color{1, 1, 1, 0.2f}));
}

TEST(MathRandom, SeededDrawsRepeat) {
    engine::Random a(7), b(7), c(8);
    std::vector<float> first;
    for (int i = 0; i < 50; ++i) {
        float v = a.value();
        first.push_back(v);
        EXPECT_EQ(v, b.value());
        EXPECT_EQ(a.insideUnitSphere(), b.insideUnitSphere());
        EXPECT_EQ(a.Range(-3.0f, 5.0f), b.Range(-3.0f, 5.0f));
        EXPECT_EQ(a.Range(0, 100), b.Range(0, 100));
    }
    EXPECT_NE(first.front(), c.value());
    a.SetSeed(7);
    EXPECT_EQ(a.value(), first.front());

    // The draws come from the generator's bits, not from a library's distribution: the default seed of
    // std::mt19937 first gives 3499211612, whose top 24 bits are 13668795.
    engine::Random standard(5489);
    EXPECT_EQ(standard.value(), 13668795.0f / 16777215.0f);
}

TEST(MathRandom, DrawsStayInTheirRanges) {
    engine::Random r(12345);
    for (int i = 0; i < 2000; ++i) {
        float v = r.value();
        ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;
        glm::vec3 p = r.insideUnitSphere();
        ASSERT_LE(glm::dot(p, p), 1.0f);
        float f = r.Range(0.1f, 0.3f);
        ASSERT_TRUE(f >= 0.1f && f <= 0.3f) << f;
        float back = r.Range(2.0f, -2.0f);
        ASSERT_TRUE(back >= -2.0f && back <= 2.0f) << back;
        int32_t k = r.Range(-2, 3);
        ASSERT_TRUE(k >= -2 && k < 3) << k;
        int32_t wide = r.Range(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
        ASSERT_LT(wide, std::numeric_limits<int32_t>::max());
    }
    EXPECT_EQ(r.Range(5, 5), 5);
    EXPECT_EQ(r.Range(5, -1), 5);
}

}  // namespace
