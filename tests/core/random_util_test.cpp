// The per-mille hit test, the clock-seeded integers and the Gaussian draws.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/gaussian_random.h"
#include "core/random_util.h"

using Framework::GaussianRandom;
using Framework::RandomUtil;
using ::testing::ElementsAre;

namespace {

class RandomUtilTest : public ::testing::Test {
protected:
    // The shared draw is static, and the boundary test installs a lambda that refers to its own
    // locals, so it must be cleared even when an assertion ends a test early.
    void TearDown() override { RandomUtil::SetSharedDraw({}); }
};

TEST_F(RandomUtilTest, PerMilleHitsBoundaries) {
    struct Case {
        double percent;  // the int form when whole and `asInt`
        bool asInt;
        int draw;  // what the shared generator gives
        bool hit;
    };
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    // Zero or less misses even on draw 0. Above that, a draw up to and including the value hits:
    // 250 hits on 250 and misses on 251. The float form is a fraction scaled by 1000, so 0.25 acts
    // as 250, while 0.0009 gives 0.9 and counts as 0.
    const Case cases[] = {
        {-5, true, 0, false},     {0, true, 0, false},      {1, true, 1, true},       {1, true, 2, false},
        {250, true, 250, true},   {250, true, 251, false},  {999, true, 999, true},   {1000, true, 999, true},
        {5000, true, 999, true},  {1.0, false, 999, true},  {0.0, false, 0, false},   {0.0009, false, 0, false},
        {0.25, false, 250, true}, {0.25, false, 251, false}, {-0.5, false, 0, false}, {nan, false, 0, false},
        {inf, false, 999, true},  {-inf, false, 0, false},  {1e30, false, 999, true},
    };
    for (const Case& c : cases) {
        int asked = 0;
        RandomUtil::SetSharedDraw([&](int32_t lo, int32_t hi) {
            EXPECT_EQ(lo, 0);
            EXPECT_EQ(hi, 1000);
            ++asked;
            return c.draw;
        });
        // The casts pick the overload: an int32_t is read as per mille, a float as a fraction of
        // one.
        const bool hit = c.asInt ? RandomUtil::IsHitPercent(static_cast<int32_t>(c.percent))
                                 : RandomUtil::IsHitPercent(static_cast<float>(c.percent));
        EXPECT_EQ(hit, c.hit) << c.percent << (c.asInt ? " per mille" : " as a fraction") << ", draw " << c.draw;
        // Sure results may skip the generator, but a test must not consume two draws.
        EXPECT_LE(asked, 1);
    }
    // With the real generator the sure cases stay sure.
    RandomUtil::SetSharedDraw({});
    // The upper bound 1000 is exclusive, so 999 covers the largest possible draw.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(RandomUtil::IsHitPercent(999));
        ASSERT_FALSE(RandomUtil::IsHitPercent(0));
    }
}

TEST_F(RandomUtilTest, ClockSeededIntegers) {
    EXPECT_THAT(RandomUtil::GenerateRandom(0, 5), ElementsAre(0, 0, 0, 0, 0));
    EXPECT_TRUE(RandomUtil::GenerateRandom(10, 0).empty());
    EXPECT_TRUE(RandomUtil::GenerateRandom(10, -3).empty());
    // A count of zero wins over the negative bound, which throws only when numbers are really
    // asked for.
    EXPECT_TRUE(RandomUtil::GenerateRandom(-1, 0).empty());
    EXPECT_THROW(RandomUtil::GenerateRandom(-1, 2), std::invalid_argument);
    EXPECT_THROW(RandomUtil::GenerateRandom(-1), std::invalid_argument);
    EXPECT_EQ(RandomUtil::GenerateRandom(0), 0);
    EXPECT_EQ(RandomUtil::GenerateRandom(1), 0);
    // Element 0 comes from seed 0 on every call.
    const int32_t first = RandomUtil::GenerateRandom(1000000, 1).at(0);
    // Only element 0 can be compared between calls; the others are checked for range alone.
    for (int i = 0; i < 5; ++i) {
        std::vector<int32_t> three = RandomUtil::GenerateRandom(1000000, 3);
        ASSERT_EQ(three.size(), 3u);
        EXPECT_EQ(three[0], first);
        for (int32_t v : three) EXPECT_TRUE(v >= 0 && v < 1000000);
    }
    for (int i = 0; i < 100; ++i) {
        const int32_t v = RandomUtil::GenerateRandom(7);
        ASSERT_TRUE(v >= 0 && v < 7);
    }
}

// The expected value is Mean + StdDev * sqrt(-2 ln u1) * sin(2 pi u2). For u1 = 0.5 and u2 = 1/12,
// z is about 1.1774 * 0.5 = 0.589, giving about 2.766 with the mean and deviation set below.
TEST(GaussianRandomTest, KnownDrawsGiveTheBoxMullerValue) {
    struct Case {
        double u1, u2;
        double z;
    };
    const double pi = 3.14159265358979323846;
    const Case cases[] = {
        {0.1, 0.25, std::sqrt(-2.0 * std::log(0.1))},          // sin(pi/2) = 1
        {0.9, 0.75, -std::sqrt(-2.0 * std::log(0.9))},         // sin(3pi/2) = -1
        {0.5, 1.0 / 12, std::sqrt(2.0 * std::log(2.0)) * std::sin(pi / 6)},
        {0.0, 0.25, 0.0},  // a zero draw counts as 1: finite
        {std::nan(""), 0.25, 0.0},
        {1.5, 0.25, 0.0},
    };
    // Mean and StdDev are static and shared with other users, so they are put back at the end. The
    // EXPECT checks do not return early, so a mismatch still reaches the restore.
    const double savedMean = GaussianRandom::Mean, savedDev = GaussianRandom::StdDev;
    GaussianRandom::Mean = 1.0;
    GaussianRandom::StdDev = 3.0;
    for (const Case& c : cases) {
        std::vector<double> draws = {c.u1, c.u2};
        size_t next = 0;
        // The first draw feeds the logarithm and the second the angle. A third draw would make
        // at() throw.
        GaussianRandom g([&] { return draws.at(next++); });
        const float v = g.NextGaussian();
        EXPECT_NEAR(v, 1.0 + 3.0 * c.z, 1e-5) << c.u1 << ", " << c.u2;
        EXPECT_EQ(next, 2u);
    }
    GaussianRandom::Mean = savedMean;
    GaussianRandom::StdDev = savedDev;
}

}  // namespace
