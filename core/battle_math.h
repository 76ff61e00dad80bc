#pragma once
// Integer-only battle arithmetic. A battle computed from the same inputs and seed must give the same
// result on every device, so nothing here touches floating point, and every overflow wraps the way a
// two's-complement machine wraps (done in unsigned arithmetic, where wrapping is defined). Quirks of the
// original arithmetic (the fixed-iteration square root, ranges that grow upward from min, the 10001
// values of Random10000) are kept on purpose: changing them would change battle outcomes.
//
// Failures throw: std::domain_error for a division by zero, for MIN / -1 and for a negative square
// root; std::overflow_error when a result leaves its range. The script binding turns them into errors.

#include <array>
#include <cstdint>

namespace Framework {

// 64-bit Mersenne Twister MT19937-64.
class mt19937 {
public:
    static constexpr int N = 312;
    static constexpr int M = 156;
    static constexpr uint64_t MATRIX_A = 0xB5026F5AA96619E9ULL;
    static constexpr uint64_t UPPER_MASK = 0xFFFFFFFF80000000ULL;
    static constexpr uint64_t LOWER_MASK = 0x7FFFFFFFULL;
    static constexpr uint64_t TEMPERING_MASK_B = 0x71D67FFFEDA60000ULL;
    static constexpr uint64_t TEMPERING_MASK_C = 0xFFF7EEE000000000ULL;

    void sgenrand(uint64_t seed);
    // The next output; its bits are the generator's unsigned output.
    int64_t genrand();

    static constexpr uint64_t TEMPERING_SHIFT_U(uint64_t y) { return y >> 29; }
    static constexpr uint64_t TEMPERING_SHIFT_S(uint64_t y) { return y << 17; }
    static constexpr uint64_t TEMPERING_SHIFT_T(uint64_t y) { return y << 37; }
    static constexpr uint64_t TEMPERING_SHIFT_L(uint64_t y) { return y >> 43; }

private:
    std::array<uint64_t, N> mt{};
    int mti = N + 1; // N + 1: never seeded
    uint64_t mag01[2] = {0, MATRIX_A};
};

class BattleRandom {
public:
    BattleRandom() = default;

    void SetSeed(int64_t seed);
    // min + (g mod (|max - min| + 1)): always from min upward, also when max < min.
    int RandomRange(int min, int max);
    // 0 to 10000 inclusive.
    int Random10000();
    void RandomSNumber(int minN, int minD, int maxN, int maxD, int& rn, int& rd);

private:
    uint64_t Next() { return static_cast<uint64_t>(randomGenerate.genrand()); }

    mt19937 randomGenerate;
};

// Fractions n/d (as the scripts pass them) and fixed values F meaning F / One.
class FixedPointUtil {
public:
    FixedPointUtil() = delete;

    // The scale is process-wide; writing One alone changes only One.
    static inline int FIXED_POINT = 1000;
    static inline int64_t One = 1000;
    static inline int OneI = 1000;
    static inline int64_t LimitValue = 1000000;

    static void SetFixedPointAmount(int fixedPoint);

    static int64_t ConvertFixedPoint(int n, int d);
    static void ConvertFraction(int64_t v, int& rn, int& rd);
    static int Sqrt(int64_t f);
    static int Sqrt(int64_t f, int NumberOfIterations);

    static void SNumberAdd(int an, int ad, int bn, int bd, int& rn, int& rd);
    static void SNumberSub(int an, int ad, int bn, int bd, int& rn, int& rd);
    static void SNumberMul(int an, int ad, int bn, int bd, int& rn, int& rd);
    static void SNumberDiv(int an, int ad, int bn, int bd, int& rn, int& rd);
    static void SNumberNormalize(int n, int d, int& v);
    static void SNumberFloor(int n, int d, int& v);
    static void SNumberCeil(int n, int d, int& v);
    static void SNumberSqrt(int n, int d, int& v);
    static void MaxCommonDivisor(int a, int b, int& r);
    static void MinCommonMultiple(int a, int b, int& r);

    static void Vector2Lenght(int xn, int xd, int yn, int yd, int& v);
    static void Vector3Lenght(int xn, int xd, int yn, int yd, int zn, int zd, int& v);
    static void Vector3Normalize(int xn, int xd, int yn, int yd, int zn, int zd, int& rxn, int& rxd,
                                 int& ryn, int& ryd, int& rzn, int& rzd);
    static void Vector3Scale(int xn, int xd, int yn, int yd, int zn, int zd, int scaleN, int scaleD,
                             int& rxn, int& rxd, int& ryn, int& ryd, int& rzn, int& rzd);
    static void Vector3NormalizeAndScale(int xn, int xd, int yn, int yd, int zn, int zd, int scaleN,
                                         int scaleD, int& rxn, int& rxd, int& ryn, int& ryd, int& rzn,
                                         int& rzd);
};

} // namespace Framework
