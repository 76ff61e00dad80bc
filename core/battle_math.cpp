/*
 * Computes on fractions and seeded random numbers with integers alone. Fraction and vector
 * arithmetic turns each n/d into a 64-bit fixed value with ConvertFixedPoint, works on it with the
 * wrapping helpers and the throwing Div64, and returns it through ConvertFraction or as a plain
 * fixed int. The scale lives in static fields that all these methods read, so it must be set
 * before the work starts and fixed values must not be carried across a change. BattleRandom takes
 * its draws from one mt19937, so the number and order of calls decide every later result.
 */
#include "core/battle_math.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace Framework {

namespace {

// Wrapping 64-bit and 32-bit arithmetic: done on unsigned values, where overflow is defined, then read
// back as two's complement (a defined conversion since C++20).
int64_t Add64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t Sub64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t Mul64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
int32_t Add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t Mul32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// Keeps the low 32 bits without a range check: 2^32 + 5 becomes 5.
int32_t Low32(int64_t v) { return static_cast<int32_t>(v); }

[[noreturn]] void ThrowDivideByZero() { throw std::domain_error("division by zero"); }
[[noreturn]] void ThrowDivideOverflow() {
    throw std::domain_error("integer overflow in division (minimum value divided by -1)");
}

// Truncating division that reports the two cases the hardware would trap on.
int64_t Div64(int64_t a, int64_t b) {
    if (b == 0) ThrowDivideByZero();
    if (b == -1 && a == std::numeric_limits<int64_t>::min()) ThrowDivideOverflow();
    return a / b;
}
int32_t Div32(int32_t a, int32_t b) {
    if (b == 0) ThrowDivideByZero();
    if (b == -1 && a == std::numeric_limits<int32_t>::min()) ThrowDivideOverflow();
    return a / b;
}

// |v| without ever forming -INT_MIN in signed arithmetic.
uint32_t Abs32(int32_t v) {
    // For INT_MIN this is 0 - 2^31 modulo 2^32, which is 2^31 and fits the unsigned result.
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}
uint64_t Abs64(int64_t v) {
    return v < 0 ? 0u - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

// The iteration count grows with the magnitude so that the root stays within a few units of the
// Newton fixed point for the lengths battles use; the exact counts are part of every result.
int Iterations(int64_t x) {
    // The root starts from about half of x and roughly halves while it is far too large, so a
    // larger x needs more rounds.
    if (x < 409601) return 8;
    if (x < 4096001) return 12;
    return 16;
}

uint32_t Gcd(uint32_t x, uint32_t y) {
    // Euclid's algorithm. If x is the smaller, the first round just swaps the two: 12 and 18 go to
    // (18, 12), (12, 6), (6, 0) and give 6. With y = 0 the result is x, so two zeros give 0.
    while (y != 0) {
        uint32_t t = x % y;
        x = y;
        y = t;
    }
    return x;
}

} // namespace

// ---- mt19937 ----

void mt19937::sgenrand(uint64_t seed) {
    mt[0] = seed;
    for (int i = 1; i < N; ++i)
        mt[i] = 6364136223846793005ULL * (mt[i - 1] ^ (mt[i - 1] >> 62)) + static_cast<uint64_t>(i);
    // Marks the block as used up, so the next genrand rebuilds all N words before it returns one.
    mti = N;
}

int64_t mt19937::genrand() {
    uint64_t y;
    if (mti >= N) {
        // A generator that was never seeded gets this fixed seed, so it too yields the same
        // sequence on every run.
        if (mti == N + 1) sgenrand(5489ULL);
        int kk = 0;
        // The block is renewed in place, in three stretches, because the partner word M places
        // ahead wraps round the end. mag01 picks 0 or MATRIX_A by the lowest bit of y, which saves
        // a branch.
        for (; kk < N - M; ++kk) {
            y = (mt[kk] & UPPER_MASK) | (mt[kk + 1] & LOWER_MASK);
            mt[kk] = mt[kk + M] ^ (y >> 1) ^ mag01[y & 1];
        }
        for (; kk < N - 1; ++kk) {
            y = (mt[kk] & UPPER_MASK) | (mt[kk + 1] & LOWER_MASK);
            // M - N is -156, so these words read partners already renewed by the first loop. The
            // order of the loops therefore matters.
            mt[kk] = mt[kk + (M - N)] ^ (y >> 1) ^ mag01[y & 1];
        }
        // The last word takes its low bits from mt[0], which has already been renewed.
        y = (mt[N - 1] & UPPER_MASK) | (mt[0] & LOWER_MASK);
        mt[N - 1] = mt[M - 1] ^ (y >> 1) ^ mag01[y & 1];
        mti = 0;
    }
    y = mt[mti++];
    // Each tempering step works on the result of the step before, so the four lines cannot be
    // reordered.
    y ^= TEMPERING_SHIFT_U(y) & 0x5555555555555555ULL;
    y ^= TEMPERING_SHIFT_S(y) & TEMPERING_MASK_B;
    y ^= TEMPERING_SHIFT_T(y) & TEMPERING_MASK_C;
    y ^= TEMPERING_SHIFT_L(y);
    return static_cast<int64_t>(y);
}

// ---- BattleRandom ----

void BattleRandom::SetSeed(int64_t seed) { randomGenerate.sgenrand(static_cast<uint64_t>(seed)); }

int BattleRandom::RandomRange(int min, int max) {
    // The width is a 32-bit value: |max - min| + 1 wraps like the original int arithmetic and is then
    // widened with its sign, so a full-range request draws modulo a huge unsigned number.
    const int32_t diff = static_cast<int32_t>(static_cast<uint32_t>(max) - static_cast<uint32_t>(min));
    // RandomRange(5, 2) has a difference of -3 and a width of 4, so it yields 5 to 8.
    const int32_t width = static_cast<int32_t>(Abs32(diff) + 1u); // never 0: |diff| <= 2^31
    const uint64_t w = static_cast<uint64_t>(static_cast<int64_t>(width));
    // One draw is taken even when min equals max. Skipping it there would shift all later draws.
    const uint64_t g = Next();
    return Add32(min, static_cast<int32_t>(static_cast<uint32_t>(g % w)));
}

int BattleRandom::Random10000() { return static_cast<int>(Next() % 10001u); }

void BattleRandom::RandomSNumber(int minN, int minD, int maxN, int maxD, int& rn, int& rd) {
    // Both bounds are brought to the denominator D. For 1/2 to 3/4, D is 8, the base is 4 and the
    // span is 2, so n is 4, 5 or 6 eighths; n = 5 gives 625/1000.
    const int64_t D = static_cast<int64_t>(minD) * maxD;
    const int64_t base = static_cast<int64_t>(minN) * maxD;
    const uint64_t span = Abs64(Sub64(static_cast<int64_t>(maxN) * minD, base));
    const uint64_t g = Next();
    // Abs64 returns at most 2^63, so span + 1 cannot wrap to 0.
    const int64_t n = Add64(base, static_cast<int64_t>(g % (span + 1)));
    const int64_t q = Div64(n, D);
    // From the scale upward the result is a whole number over 1 and its fraction is dropped, the
    // same threshold that ConvertFixedPoint uses.
    if (q >= FixedPointUtil::One) {
        rn = Low32(q);
        rd = 1;
    } else {
        rn = Low32(Div64(Mul64(FixedPointUtil::One, n), D));
        rd = Low32(FixedPointUtil::One);
    }
}

// ---- FixedPointUtil ----

void FixedPointUtil::SetFixedPointAmount(int fixedPoint) {
    FIXED_POINT = fixedPoint;
    One = fixedPoint;
    OneI = fixedPoint;
    LimitValue = static_cast<int64_t>(fixedPoint) * fixedPoint;
}

int64_t FixedPointUtil::ConvertFixedPoint(int n, int d) {
    // The whole part selects the branch. At scale 1000, 7/2 has 3 and gives 3500; 2001/2 has 1000
    // and gives 1000000, losing its half. A zero denominator throws here.
    const int32_t q = Div32(n, d);
    if (q < One) return Div64(Mul64(n, One), d);
    // From the scale upward the fraction part is dropped.
    return Mul64(q, One);
}

void FixedPointUtil::ConvertFraction(int64_t v, int& rn, int& rd) {
    // Both bounds are exclusive. At scale 1000, 3500 comes back as 3500/1000, while 1234567 comes
    // back as 1234/1 without its fraction.
    if (-LimitValue < v && v < LimitValue) {
        rn = Low32(v);
        rd = OneI;
        return;
    }
    const int64_t q = Div64(v, One);
    if (q < std::numeric_limits<int32_t>::min() || q > std::numeric_limits<int32_t>::max())
        throw std::overflow_error("the fixed number[" + std::to_string(q) + "] out of integer range");
    rn = static_cast<int32_t>(q);
    rd = 1;
}

int FixedPointUtil::Sqrt(int64_t f, int NumberOfIterations) {
    if (f < 0) throw std::domain_error("Input Error");
    // Zero has to leave early: the halving below would bring r down to 0 and then divide by it.
    if (f == 0) return 0;
    int64_t r = Add64(f, One) >> 1; // arithmetic shift
    // Newton's step, the mean of r and f / r, run a fixed number of times with no test for
    // convergence. For f = 4 at scale 1000, r goes 502, 251, 125, 62, 31, 15, 7, 3, 2.
    for (int i = 0; i < NumberOfIterations; ++i) r = Add64(r, Div64(f, r)) >> 1;
    if (r < 0) throw std::overflow_error("Overflow");
    return Low32(r);
}

int FixedPointUtil::Sqrt(int64_t f) {
    // Negative input also takes this path, and the other overload throws for it.
    if (f <= LimitValue) return Sqrt(f, Iterations(f));
    // Large values are rooted in two pieces (integer part and remainder), not as a whole.
    const int64_t q = Div64(f, LimitValue);
    const int64_t r = Sub64(f, Mul64(q, LimitValue));
    // At scale 1000, 25000000 splits into q = 25 and r = 0, and gives 0 + 5 * 1000 = 5000. The
    // remainder is below LimitValue, so the recursion goes one level deep.
    return Add32(Sqrt(r), Mul32(Sqrt(q, Iterations(q)), OneI));
}

void FixedPointUtil::SNumberAdd(int an, int ad, int bn, int bd, int& rn, int& rd) {
    // Each operand is truncated before the sum: 1/2 + 1/3 is 500 + 333 = 833, returned as
    // 833/1000.
    ConvertFraction(Add64(ConvertFixedPoint(an, ad), ConvertFixedPoint(bn, bd)), rn, rd);
}

void FixedPointUtil::SNumberSub(int an, int ad, int bn, int bd, int& rn, int& rd) {
    ConvertFraction(Sub64(ConvertFixedPoint(an, ad), ConvertFixedPoint(bn, bd)), rn, rd);
}

void FixedPointUtil::SNumberMul(int an, int ad, int bn, int bd, int& rn, int& rd) {
    const int64_t a = ConvertFixedPoint(an, ad);
    const int64_t b = ConvertFixedPoint(bn, bd);
    // The product carries the scale twice, so one division takes it out: 1500 * 2500 / 1000 =
    // 3750, which is 3.75.
    ConvertFraction(Div64(Mul64(a, b), One), rn, rd);
}

void FixedPointUtil::SNumberDiv(int an, int ad, int bn, int bd, int& rn, int& rd) {
    const int64_t a = ConvertFixedPoint(an, ad);
    const int64_t b = ConvertFixedPoint(bn, bd);
    // Throws when b is 0, which also happens for a divisor too small for the scale: 1/2000
    // converts to 0 at scale 1000.
    const int64_t q = Div64(a, b);
    if (q > One)
        ConvertFraction(Mul64(q, One), rn, rd);
    else
        ConvertFraction(Div64(Mul64(a, One), b), rn, rd);
}

// The fixed value is cut to 32 bits, so at scale 1000 whole parts above 2147483 wrap.
void FixedPointUtil::SNumberNormalize(int n, int d, int& v) { v = Low32(ConvertFixedPoint(n, d)); }

void FixedPointUtil::SNumberFloor(int n, int d, int& v) { v = Div32(n, d); }

void FixedPointUtil::SNumberCeil(int n, int d, int& v) {
    const int32_t q = Div32(n, d); // checks d == 0 and MIN / -1 before the remainder is taken
    // 7/2 leaves a remainder and goes from 3 to 4, while 6/2 stays 3.
    v = (n % d != 0) ? Add32(q, 1) : q;
}

void FixedPointUtil::SNumberSqrt(int n, int d, int& v) {
    int32_t a;
    int64_t e;
    // Scaling numerator and denominator alike cancels out in the quotient and gives the integer
    // roots more digits. 4/1 becomes the roots of 4000 and 1000, 63 and 31, and the result is
    // 2032. Past the limit both go unscaled.
    if (n > LimitValue || d > LimitValue) {
        a = Sqrt(n);
        e = d;
    } else {
        a = Sqrt(Mul64(n, One));
        e = Mul64(d, One);
    }
    const int32_t b = Sqrt(e);
    v = Low32(Div64(Mul64(a, One), b));
}

void FixedPointUtil::MaxCommonDivisor(int a, int b, int& r) {
    // gcd(INT_MIN, 0) is 2^31, which reads back as INT_MIN like every other wrapped int result.
    r = static_cast<int32_t>(Gcd(Abs32(a), Abs32(b)));
}

void FixedPointUtil::MinCommonMultiple(int a, int b, int& r) {
    const uint32_t ua = Abs32(a);
    const uint32_t ub = Abs32(b);
    const uint32_t g = ua > ub ? Gcd(ua, ub) : Gcd(ub, ua);
    // The divisor is 0 only when both inputs are 0. A single zero gives 0.
    if (g == 0) ThrowDivideByZero();
    // Dividing first is exact and keeps the product small: for 4 and 6 it is 6 * (4 / 2) = 12.
    r = static_cast<int32_t>(ub * (ua / g)); // wraps at 32 bits
}

void FixedPointUtil::Vector2Lenght(int xn, int xd, int yn, int yd, int& v) {
    const int64_t x = ConvertFixedPoint(xn, xd);
    const int64_t y = ConvertFixedPoint(yn, yd);
    // The squares carry the scale twice and the root takes one away, so v is a fixed value: 3/1
    // and 4/1 give 5000.
    v = Sqrt(Add64(Mul64(x, x), Mul64(y, y)));
}

void FixedPointUtil::Vector3Lenght(int xn, int xd, int yn, int yd, int zn, int zd, int& v) {
    const int64_t x = ConvertFixedPoint(xn, xd);
    const int64_t y = ConvertFixedPoint(yn, yd);
    const int64_t z = ConvertFixedPoint(zn, zd);
    v = Sqrt(Add64(Add64(Mul64(x, x), Mul64(y, y)), Mul64(z, z)));
}

void FixedPointUtil::Vector3Normalize(int xn, int xd, int yn, int yd, int zn, int zd, int& rxn,
                                      int& rxd, int& ryn, int& ryd, int& rzn, int& rzd) {
    const int64_t x = ConvertFixedPoint(xn, xd);
    const int64_t y = ConvertFixedPoint(yn, yd);
    const int64_t z = ConvertFixedPoint(zn, zd);
    const int32_t l = Sqrt(Add64(Add64(Mul64(x, x), Mul64(y, y)), Mul64(z, z)));
    // Reached also when the components are so small that they convert to 0. Returning zeros avoids
    // the division by l.
    if (l == 0) {
        ConvertFraction(0, rxn, rxd);
        ConvertFraction(0, ryn, ryd);
        ConvertFraction(0, rzn, rzd);
        return;
    }
    // For (3, 4, 0) the length is 5000 and x becomes 3000 * 1000 / 5000 = 600, that is 600/1000.
    ConvertFraction(Div64(Mul64(x, One), l), rxn, rxd);
    ConvertFraction(Div64(Mul64(y, One), l), ryn, ryd);
    ConvertFraction(Div64(Mul64(z, One), l), rzn, rzd);
}

void FixedPointUtil::Vector3Scale(int xn, int xd, int yn, int yd, int zn, int zd, int scaleN,
                                  int scaleD, int& rxn, int& rxd, int& ryn, int& ryd, int& rzn,
                                  int& rzd) {
    const int64_t x = ConvertFixedPoint(xn, xd);
    const int64_t y = ConvertFixedPoint(yn, yd);
    const int64_t z = ConvertFixedPoint(zn, zd);
    // The factor is converted once and applied as in SNumberMul: 1500 scaled by 2000 gives 3000.
    const int64_t s = ConvertFixedPoint(scaleN, scaleD);
    ConvertFraction(Div64(Mul64(x, s), One), rxn, rxd);
    ConvertFraction(Div64(Mul64(y, s), One), ryn, ryd);
    ConvertFraction(Div64(Mul64(z, s), One), rzn, rzd);
}

void FixedPointUtil::Vector3NormalizeAndScale(int xn, int xd, int yn, int yd, int zn, int zd,
                                              int scaleN, int scaleD, int& rxn, int& rxd, int& ryn,
                                              int& ryd, int& rzn, int& rzd) {
    const int64_t x = ConvertFixedPoint(xn, xd);
    const int64_t y = ConvertFixedPoint(yn, yd);
    const int64_t z = ConvertFixedPoint(zn, zd);
    const int64_t s = ConvertFixedPoint(scaleN, scaleD);
    const int32_t l = Sqrt(Add64(Add64(Mul64(x, x), Mul64(y, y)), Mul64(z, z)));
    if (l == 0) {
        ConvertFraction(0, rxn, rxd);
        ConvertFraction(0, ryn, ryd);
        ConvertFraction(0, rzn, rzd);
        return;
    }
    // One stands on both sides and cancels unless a 64-bit product wraps, so removing it would
    // change results for very large inputs. (3, 4, 0) scaled by 2 gives 1200 for x. Each component
    // is truncated once here, not twice as with Vector3Normalize followed by Vector3Scale.
    const int64_t denom = Mul64(l, One);
    ConvertFraction(Div64(Mul64(Mul64(x, s), One), denom), rxn, rxd);
    ConvertFraction(Div64(Mul64(Mul64(y, s), One), denom), ryn, ryd);
    ConvertFraction(Div64(Mul64(Mul64(z, s), One), denom), rzn, rzd);
}

} // namespace Framework
