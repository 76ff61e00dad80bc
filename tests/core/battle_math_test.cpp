/*
 * Pins the exact results of the battle arithmetic: the 64-bit Mersenne Twister, the ranged draws
 * built on it, the fixed-point fraction functions and the Gaussian source. The random tests run a
 * raw generator with the same seed beside the object under test and derive each expected value
 * from its output. The fraction tests compare numerator and denominator pairs, which depend on a
 * static scale; the fixture sets that scale to 1000 around each of its tests. Rounding, 32-bit
 * wrapping and the type of a raised error count as results here, so a change that is merely closer
 * to the true mathematics fails.
 */
#include "core/battle_math.h"
#include "core/gaussian_random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Framework;

namespace {

// The two 32-bit limits feed the cases in which a difference, an absolute value or a quotient does
// not fit an int.
constexpr int kIntMin = std::numeric_limits<int32_t>::min();
constexpr int kIntMax = std::numeric_limits<int32_t>::max();

// Every test starts from, and leaves behind, the default scale.
class FixedPointTest : public ::testing::Test {
protected:
    void SetUp() override { FixedPointUtil::SetFixedPointAmount(1000); }
    // Some tests write 0, 10 or 100 into the static scale, and without this step the next test in
    // the process would inherit it.
    void TearDown() override { FixedPointUtil::SetFixedPointAmount(1000); }
};

// Returns both out parameters as one pair, so a single expectation checks numerator and
// denominator together. Errors from ConvertFraction pass through to the caller, which the range
// and zero-scale checks rely on.
std::pair<int, int> Fraction(int64_t v) {
    int rn = 0, rd = 0;
    FixedPointUtil::ConvertFraction(v, rn, rd);
    return {rn, rd};
}

} // namespace

TEST(Mt19937Test, ReferenceOutputsForTheDefaultSeed) {
    mt19937 g;
    // The cast makes the comparison unsigned, because the expected value lies above the signed
    // 64-bit maximum.
    EXPECT_EQ(static_cast<uint64_t>(g.genrand()), 14514284786278117030ULL);
    // The check above took output 1 and this loop takes outputs 2 to 9999, so the next call yields
    // the 10000th.
    for (int i = 2; i < 10000; ++i) g.genrand();
    // The 10000th output of MT19937-64 seeded with 5489 is a published reference value.
    EXPECT_EQ(static_cast<uint64_t>(g.genrand()), 9981545732273789042ULL);

    mt19937 seeded;
    seeded.sgenrand(5489);
    mt19937 unseeded;
    // This generator refills its 312-word state in one go, so 700 draws cover more than two
    // refills and not just the first block.
    for (int i = 0; i < 700; ++i) ASSERT_EQ(seeded.genrand(), unseeded.genrand()) << "draw " << i;

    // Seeding again restarts the sequence.
    seeded.sgenrand(5489);
    EXPECT_EQ(static_cast<uint64_t>(seeded.genrand()), 14514284786278117030ULL);
}

TEST(BattleRandomTest, SameSeedGivesTheSameSequences) {
    BattleRandom a, b;
    a.SetSeed(-42);
    b.SetSeed(-42);
    // Mixing the three kinds of draw keeps both objects under test as a pair: if one method used
    // up a different number of generator outputs on one side, the draws after it would differ too.
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(a.RandomRange(-50, 50), b.RandomRange(-50, 50));
        ASSERT_EQ(a.Random10000(), b.Random10000());
        int an, ad, bn, bd;
        a.RandomSNumber(1, 3, 7, 2, an, ad);
        b.RandomSNumber(1, 3, 7, 2, bn, bd);
        ASSERT_EQ(std::make_pair(an, ad), std::make_pair(bn, bd));
    }
    // An unseeded object draws like one seeded with 5489.
    BattleRandom fresh, fixed;
    fixed.SetSeed(5489);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(fresh.Random10000(), fixed.Random10000());
}

TEST(BattleRandomTest, Random10000CoversZeroTo10000Inclusive) {
    BattleRandom r;
    r.SetSeed(7);
    bool sawTop = false, sawZero = false;
    // The loop stops as soon as both ends have been seen; 300000 is only a cap. With 10001 equally
    // likely values, the chance of missing a given end that long is about e^-30, and the fixed
    // seed makes the outcome repeat.
    for (int i = 0; i < 300000 && !(sawTop && sawZero); ++i) {
        const int v = r.Random10000();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 10000);
        sawTop = sawTop || v == 10000;
        sawZero = sawZero || v == 0;
    }
    EXPECT_TRUE(sawTop);
    EXPECT_TRUE(sawZero);
}

TEST(BattleRandomTest, RandomRangeFollowsTheWidthRuleIncludingWrappedWidths) {
    struct Case {
        int min, max;
        uint64_t width; // |max - min| + 1 in 32 bits, widened with its sign
    };
    // For 10 and 5 the difference is -5, so the width is 5 + 1 = 6 and the offsets 0 to 5 give 10
    // to 15. For INT_MIN and INT_MAX the wrapped difference is -1, so the width is 2 and only
    // INT_MIN and INT_MIN + 1 can come out.
    const std::vector<Case> cases = {
        {7, 7, 1},
        {0, 9, 10},
        {10, 5, 6},                              // grows upward from min: 10 to 15
        {-3, 3, 7},
        {kIntMin, kIntMax, 2},                   // the 32-bit difference wraps to -1
        {kIntMax, kIntMin, 2},
        {0, kIntMin, 0xFFFFFFFF80000001ULL},     // |INT_MIN| + 1 reads as a negative int
        {0, kIntMax, 0xFFFFFFFF80000000ULL},
    };
    for (const Case& c : cases) {
        BattleRandom r;
        mt19937 g;
        // Both sides get the same seed, so output i of the raw generator is the one RandomRange
        // uses for draw i. This also proves that each call takes exactly one output.
        r.SetSeed(99);
        g.sgenrand(99);
        for (int i = 0; i < 200; ++i) {
            const uint64_t out = static_cast<uint64_t>(g.genrand());
            // The sum is taken in unsigned 32-bit arithmetic, where wrapping is defined. From
            // INT_MAX with width 2, an offset of 1 lands on INT_MIN.
            const int expected = static_cast<int32_t>(static_cast<uint32_t>(c.min) +
                                                      static_cast<uint32_t>(out % c.width));
            ASSERT_EQ(r.RandomRange(c.min, c.max), expected) << c.min << ".." << c.max << " draw " << i;
        }
    }
    BattleRandom r;
    for (int i = 0; i < 1000; ++i) {
        const int v = r.RandomRange(10, 5);
        ASSERT_GE(v, 10);
        ASSERT_LE(v, 15);
    }
}

TEST_F(FixedPointTest, RandomSNumberDrawsFromMinUpward) {
    BattleRandom r;
    mt19937 g;
    r.SetSeed(3);
    g.sgenrand(3);
    for (int i = 0; i < 200; ++i) {
        // 1/2 to 3/2: D = 4, base = 2, span = 4; N / D stays below the scale, so over 1000.
        int rn = 0, rd = 0;
        r.RandomSNumber(1, 2, 3, 2, rn, rd);
        // n runs from 2 to 6, so the results are 500, 750, 1000, 1250 or 1500 over 1000, with both
        // ends of the range included.
        const int64_t n = 2 + static_cast<int64_t>(static_cast<uint64_t>(g.genrand()) % 5);
        ASSERT_EQ(rd, 1000);
        ASSERT_EQ(rn, 1000 * n / 4);
    }
    // Whole numbers of the scale or more come back over 1.
    int rn = 0, rd = 0;
    r.RandomSNumber(5000, 1, 6000, 1, rn, rd);
    EXPECT_EQ(rd, 1);
    EXPECT_GE(rn, 5000);
    EXPECT_LE(rn, 6000);
    // One zero denominator is enough for the error, although the upper bound 2/1 is valid.
    EXPECT_THROW(r.RandomSNumber(1, 0, 2, 1, rn, rd), std::domain_error);
}

TEST_F(FixedPointTest, ConversionsBetweenFractionsAndFixedValues) {
    EXPECT_EQ(FixedPointUtil::ConvertFixedPoint(3, 2), 1500);
    // 2001/2 is 1000.5, which has reached the scale of 1000, so only 1000 * 1000 remains.
    EXPECT_EQ(FixedPointUtil::ConvertFixedPoint(2001, 2), 1000000);  // fraction dropped from the scale up
    EXPECT_EQ(FixedPointUtil::ConvertFixedPoint(-3001, 2), -1500500); // negative values keep it
    // The result is 64 bits wide; the expected value is widened before multiplying, as the product
    // does not fit an int.
    EXPECT_EQ(FixedPointUtil::ConvertFixedPoint(kIntMax, 1), int64_t{kIntMax} * 1000);

    EXPECT_EQ(Fraction(1500), std::make_pair(1500, 1000));
    // The form changes at a magnitude of 1000000, the scale squared: 999999 stays over 1000, while
    // 1000000 becomes 1000 over 1. Negative values follow the same limit.
    EXPECT_EQ(Fraction(1500000), std::make_pair(1500, 1));
    EXPECT_EQ(Fraction(-999999), std::make_pair(-999999, 1000));
    EXPECT_EQ(Fraction(-1000000), std::make_pair(-1000, 1));
    try {
        // The whole part is one more than INT_MAX. The message names that whole part, so the extra
        // 5, less than one unit of the scale, does not show in it.
        Fraction(int64_t{2147483648} * 1000 + 5);
        FAIL() << "expected an out-of-range error";
    } catch (const std::overflow_error& e) {
        EXPECT_STREQ(e.what(), "the fixed number[2147483648] out of integer range");
    }
}

TEST_F(FixedPointTest, FractionArithmetic) {
    struct Case {
        void (*op)(int, int, int, int, int&, int&);
        int an, ad, bn, bd, rn, rd;
    };
    // Operands are brought to the scale before the operation: 1/2 is 500 and 1/3 is 333. That
    // gives 833 for the sum, 166 for the product (166.5 cut) and 167 for the difference, where
    // cutting the exact 1/6 would give 166.
    const std::vector<Case> cases = {
        {FixedPointUtil::SNumberAdd, 1, 2, 1, 3, 833, 1000},
        {FixedPointUtil::SNumberMul, 1, 2, 1, 3, 166, 1000},
        {FixedPointUtil::SNumberSub, 1, 2, 1, 3, 167, 1000},
        {FixedPointUtil::SNumberAdd, 1500, 1, 1, 2, 1500, 1},   // 1500.5 drops its fraction
        {FixedPointUtil::SNumberDiv, 1, 2, 1, 4, 2000, 1000},   // quotient 2 is not above the scale
        {FixedPointUtil::SNumberDiv, 3000, 1, 2, 1, 1500, 1},   // quotient above the scale
        {FixedPointUtil::SNumberDiv, -1, 2, 1, 4, -2000, 1000},
    };
    for (const Case& c : cases) {
        int rn = 0, rd = 0;
        c.op(c.an, c.ad, c.bn, c.bd, rn, rd);
        EXPECT_EQ(std::make_pair(rn, rd), std::make_pair(c.rn, c.rd))
            << c.an << "/" << c.ad << " op " << c.bn << "/" << c.bd;
    }

    int v = 0;
    FixedPointUtil::SNumberNormalize(3, 2, v);
    EXPECT_EQ(v, 1500);
    // Floor yields the integer quotient cut toward zero, so -3.5 gives -3. Ceil is one more than
    // that quotient when a remainder is left: -2 for -7/2, 4 for 7/2, and still 4 for 8/2.
    FixedPointUtil::SNumberFloor(-7, 2, v);
    EXPECT_EQ(v, -3);
    FixedPointUtil::SNumberCeil(-7, 2, v);
    EXPECT_EQ(v, -2);
    FixedPointUtil::SNumberCeil(7, 2, v);
    EXPECT_EQ(v, 4);
    FixedPointUtil::SNumberCeil(8, 2, v);
    EXPECT_EQ(v, 4);
    FixedPointUtil::SNumberSqrt(1, 4, v); // sqrt(1/4) with the fixed iteration counts
    // The expected value is built from Sqrt itself, on the scaled numerator 1000 and denominator
    // 4000, so it follows the approximation and not the exact root.
    EXPECT_EQ(v, 1000 * FixedPointUtil::Sqrt(1000) / FixedPointUtil::Sqrt(4000));
}

TEST_F(FixedPointTest, SquareRootKeepsItsFixedIterationResults) {
    // A fixed number of steps does not always reach the root: 250000 gives 649 where the exact
    // root is 500, and 2000000 gives 1000 instead of about 1414. The table holds the function to
    // these values.
    const std::vector<std::pair<int64_t, int>> cases = {
        {0, 0}, {250000, 649}, {1000000, 1000}, {2000000, 1000}, {25000000, 5000},
    };
    for (auto [f, r] : cases) EXPECT_EQ(FixedPointUtil::Sqrt(f), r) << f;

    int v = 0;
    FixedPointUtil::Vector2Lenght(3, 1, 4, 1, v);
    EXPECT_EQ(v, 5000);
    // The parts scale to 300 and 400, whose squares add up to 250000, the input that gives 649 in
    // the table above. With 3 and 4 the sum is 25000000, which gives exactly 5000.
    FixedPointUtil::Vector2Lenght(3, 10, 4, 10, v);
    EXPECT_EQ(v, 649);
    FixedPointUtil::Vector3Lenght(3, 1, 0, 1, 4, 1, v);
    EXPECT_EQ(v, 5000);

    try {
        FixedPointUtil::Sqrt(-1);
        FAIL() << "expected Input Error";
    } catch (const std::domain_error& e) {
        EXPECT_STREQ(e.what(), "Input Error");
    }
    // f + One wraps negative: reported, not undefined.
    try {
        FixedPointUtil::Sqrt(std::numeric_limits<int64_t>::max(), 1);
        FAIL() << "expected Overflow";
    } catch (const std::overflow_error& e) {
        EXPECT_STREQ(e.what(), "Overflow");
    }
}

TEST_F(FixedPointTest, VectorNormalizeAndScale) {
    int r[6] = {};
    // The length is 5000, so 3000 and 4000 become 0.6 and 0.8. The array holds numerator and
    // denominator in turn for each axis.
    FixedPointUtil::Vector3Normalize(3, 1, 4, 1, 0, 1, r[0], r[1], r[2], r[3], r[4], r[5]);
    EXPECT_EQ(std::vector<int>(r, r + 6), (std::vector<int>{600, 1000, 800, 1000, 0, 1000}));
    // A zero vector has length 0 and comes back as zeros over 1000, without a division error.
    FixedPointUtil::Vector3Normalize(0, 1, 0, 1, 0, 1, r[0], r[1], r[2], r[3], r[4], r[5]);
    EXPECT_EQ(std::vector<int>(r, r + 6), (std::vector<int>{0, 1000, 0, 1000, 0, 1000}));
    FixedPointUtil::Vector3Scale(1, 1, 2, 1, 3, 1, 1, 2, r[0], r[1], r[2], r[3], r[4], r[5]);
    EXPECT_EQ(std::vector<int>(r, r + 6), (std::vector<int>{500, 1000, 1000, 1000, 1500, 1000}));
    FixedPointUtil::Vector3NormalizeAndScale(3, 1, 4, 1, 0, 1, 2, 1, r[0], r[1], r[2], r[3], r[4], r[5]);
    EXPECT_EQ(std::vector<int>(r, r + 6), (std::vector<int>{1200, 1000, 1600, 1000, 0, 1000}));
    FixedPointUtil::Vector3NormalizeAndScale(0, 1, 0, 1, 0, 1, 2, 1, r[0], r[1], r[2], r[3], r[4], r[5]);
    EXPECT_EQ(std::vector<int>(r, r + 6), (std::vector<int>{0, 1000, 0, 1000, 0, 1000}));
}

TEST_F(FixedPointTest, DivisorAndMultipleWithoutSignedAbsoluteValues) {
    struct Case {
        int a, b, gcd, lcm;
    };
    const std::vector<Case> cases = {
        {12, 18, 6, 36}, {-12, 18, 6, 36}, {18, -12, 6, 36}, {0, 5, 5, 0}, {7, 7, 7, 7},
        {kIntMin, 2, 2, kIntMin}, // 2^31 wraps to INT_MIN like any 32-bit result
        {kIntMin, 0, kIntMin, 0},
    };
    for (const Case& c : cases) {
        // No case expects -1, so an output that was never written shows up as a failure.
        int g = -1, l = -1;
        FixedPointUtil::MaxCommonDivisor(c.a, c.b, g);
        FixedPointUtil::MinCommonMultiple(c.a, c.b, l);
        EXPECT_EQ(g, c.gcd) << c.a << "," << c.b;
        EXPECT_EQ(l, c.lcm) << c.a << "," << c.b;
    }
    int g = -1;
    // This pair stands apart from the table because its least common multiple raises an error,
    // while its divisor is 0.
    FixedPointUtil::MaxCommonDivisor(0, 0, g);
    EXPECT_EQ(g, 0);
}

TEST_F(FixedPointTest, DivisionFaultsRaiseErrorsInsteadOfTrapping) {
    int rn = 0, rd = 0, v = 0;
    // In C++, integer division by zero and INT_MIN / -1 are both undefined, the latter because
    // 2^31 does not fit an int. Each function must therefore detect them before dividing.
    const std::vector<std::pair<const char*, std::function<void()>>> faults = {
        {"zero denominator", [] { FixedPointUtil::ConvertFixedPoint(1, 0); }},
        {"INT_MIN / -1", [] { FixedPointUtil::ConvertFixedPoint(kIntMin, -1); }},
        {"zero divisor", [&] { FixedPointUtil::SNumberDiv(1, 1, 0, 1, rn, rd); }},
        {"zero in add", [&] { FixedPointUtil::SNumberAdd(1, 1, 1, 0, rn, rd); }},
        {"sqrt over 0", [&] { FixedPointUtil::SNumberSqrt(1, 0, v); }},
        {"floor INT_MIN / -1", [&] { FixedPointUtil::SNumberFloor(kIntMin, -1, v); }},
        {"ceil INT_MIN / -1", [&] { FixedPointUtil::SNumberCeil(kIntMin, -1, v); }},
        {"ceil over 0", [&] { FixedPointUtil::SNumberCeil(1, 0, v); }},
        {"lcm(0, 0)", [&] { FixedPointUtil::MinCommonMultiple(0, 0, v); }},
        {"vector over 0", [&] { FixedPointUtil::Vector2Lenght(1, 0, 1, 1, v); }},
    };
    for (const auto& [name, f] : faults) EXPECT_THROW(f(), std::domain_error) << name;

    // With the scale set to 0 the fixed-value division is by zero too.
    FixedPointUtil::One = 0;
    EXPECT_THROW(Fraction(int64_t{1} << 40), std::domain_error);
}

TEST_F(FixedPointTest, ScaleIsProcessWide) {
    FixedPointUtil::SetFixedPointAmount(100);
    // The limit is the scale squared, 100 * 100, which is why 20000 below comes back as 200 over
    // 1.
    EXPECT_EQ(FixedPointUtil::LimitValue, 10000);
    EXPECT_EQ(FixedPointUtil::ConvertFixedPoint(3, 2), 150);
    EXPECT_EQ(Fraction(150), std::make_pair(150, 100));
    EXPECT_EQ(Fraction(20000), std::make_pair(200, 1));

    // Writing One alone leaves the other values as they were.
    FixedPointUtil::One = 10;
    EXPECT_EQ(FixedPointUtil::OneI, 100);
    EXPECT_EQ(FixedPointUtil::FIXED_POINT, 100);
    EXPECT_EQ(FixedPointUtil::LimitValue, 10000);
    // 3/2 becoming 15 shows that the conversion reads One, since OneI and FIXED_POINT still hold
    // 100.
    EXPECT_EQ(FixedPointUtil::ConvertFixedPoint(3, 2), 15);
}

TEST(GaussianRandomTest, ZeroDrawNeverReachesTheLogarithm) {
    // The draws are used in pairs: (0, 0.25), (0.5, 0.25) and (0, 0). The list holds just the six
    // values that three numbers need.
    std::vector<double> draws = {0.0, 0.25, 0.5, 0.25, 0.0, 0.0};
    size_t next = 0;
    GaussianRandom g([&] { return draws[next++]; });
    // Mean and StdDev are static, so they are saved here and put back before the checks, leaving
    // later users of the class unaffected.
    const double savedMean = GaussianRandom::Mean, savedDev = GaussianRandom::StdDev;
    GaussianRandom::Mean = 10.0;
    GaussianRandom::StdDev = 2.0;

    const float first = g.NextGaussian();
    const float second = g.NextGaussian();
    const float third = g.NextGaussian();
    GaussianRandom::Mean = savedMean;
    GaussianRandom::StdDev = savedDev;

    EXPECT_EQ(next, 6u); // two uniform draws per number
    for (float v : {first, second, third}) EXPECT_TRUE(std::isfinite(v));
    EXPECT_FLOAT_EQ(first, 10.0f);                                   // u1 = 0 gives z = 0
    // The radius is sqrt(2 ln 2), about 1.1774, and a second draw of 0.25 makes the sine 1, so the
    // result is about 12.355.
    EXPECT_NEAR(second, 10.0 + 2.0 * std::sqrt(2.0 * std::log(2.0)), 1e-5); // u1 = 0.5, sin = 1
    EXPECT_FLOAT_EQ(third, 10.0f);

    GaussianRandom timeSeeded;
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(std::isfinite(timeSeeded.NextGaussian()));
}
