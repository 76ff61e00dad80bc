#pragma once
// Chance and random integers for native code.
//
//   if (RandomUtil::IsHitPercent(250)) ...        // 250 per mille: hits with chance 251/1000
//   if (RandomUtil::IsHitPercent(0.25f)) ...      // the same, as a fraction
//   int n = RandomUtil::GenerateRandom(6);        // 0..5 from a generator seeded by the clock
//
// IsHitPercent draws from the program's shared generator; GenerateRandom makes a new generator per
// number, seeded from the local time in 100-nanosecond ticks since 0001-01-01 (low 32 bits). Main
// thread only.

#include <cstdint>
#include <functional>
#include <vector>

namespace Framework {

class RandomUtil {
public:
    RandomUtil() = default;

    // A per-mille hit test: `percent` of 1000 or more always hits, 0 or less never does; otherwise a
    // draw r from 0 to 999 hits when r <= percent, so the chance is (percent + 1) / 1000.
    static bool IsHitPercent(int32_t percent);
    // The fraction form: percent x 1000, truncated toward zero (0.25 is 250 per mille). NaN never hits;
    // values beyond the int range saturate (so infinity always hits).
    static bool IsHitPercent(float percent);

    // 0..max-1 from a new generator seeded with the clock's ticks (0 when max is 0); a negative max
    // throws std::invalid_argument.
    static int32_t GenerateRandom(int32_t max);
    // iNum numbers from 0 to iMax - 1, element i from a new generator seeded with i x ticks (wrapping at
    // 32 bits, the time read anew for each), so element 0 always comes from seed 0. iNum <= 0 gives an
    // empty list; a negative iMax throws std::invalid_argument (when there is an element to draw).
    static std::vector<int32_t> GenerateRandom(int32_t iMax, int32_t iNum);

    // The low 32 bits of the local time in 100-nanosecond ticks since 0001-01-01.
    static uint32_t LocalTicksLow32();

    // The shared generator's draw of an integer in [minInclusive, maxExclusive). Replaceable, so that a
    // test can fix the draws; an empty function restores the default generator.
    using SharedDraw = std::function<int32_t(int32_t minInclusive, int32_t maxExclusive)>;
    static void SetSharedDraw(SharedDraw draw);
};

} // namespace Framework
