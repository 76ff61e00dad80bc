/*
 * Answers chance questions and draws random integers from two separate sources. IsHitPercent uses
 * one shared generator, or the replacement set by SetSharedDraw; GenerateRandom builds a fresh
 * generator for a number, seeded from the local clock, and ignores that replacement.
 */
#include "core/random_util.h"

#include <time.h>

#include <chrono>
#include <random>
#include <stdexcept>

#include "engine/math.h"

namespace Framework {

namespace {

// The program's shared generator: seeded once, from the system's entropy.
int32_t DefaultDraw(int32_t minInclusive, int32_t maxExclusive) {
    static std::mt19937 engine{std::random_device{}()};
    // The distribution includes both ends, hence the minus one; maxExclusive must be greater than
    // minInclusive.
    return std::uniform_int_distribution<int32_t>(minInclusive, maxExclusive - 1)(engine);
}

RandomUtil::SharedDraw& Draw() {
    static RandomUtil::SharedDraw draw;
    return draw;
}

int32_t SharedRange(int32_t minInclusive, int32_t maxExclusive) {
    const auto& draw = Draw();
    return draw ? draw(minInclusive, maxExclusive) : DefaultDraw(minInclusive, maxExclusive);
}

// A new generator's first integer in [0, max).
int32_t FirstFrom(uint32_t seed, int32_t max) {
    if (max < 0) throw std::invalid_argument("GenerateRandom: max must not be negative");
    // Both 0 and 1 give 0; for 0 the distribution below would otherwise get the invalid range 0 to
    // -1.
    if (max <= 1) return 0;
    std::mt19937 engine(seed);
    return std::uniform_int_distribution<int32_t>(0, max - 1)(engine);
}

} // namespace

bool RandomUtil::IsHitPercent(int32_t percent) {
    if (percent >= 1000) return true;
    if (percent <= 0) return false;
    return SharedRange(0, 1000) <= percent;
}

// The float is a fraction and the integer form counts thousandths: 0.25 becomes 250.
bool RandomUtil::IsHitPercent(float percent) {
    // Guarded: a NaN or out-of-range product never reaches a plain float-to-int conversion.
    return IsHitPercent(engine::ToIntGuarded(static_cast<double>(percent * 1000.0f), 0));
}

int32_t RandomUtil::GenerateRandom(int32_t max) { return FirstFrom(LocalTicksLow32(), max); }

std::vector<int32_t> RandomUtil::GenerateRandom(int32_t iMax, int32_t iNum) {
    std::vector<int32_t> out;
    // Returns before iMax is looked at, so a negative iMax throws only when iNum is positive.
    if (iNum <= 0) return out;
    out.reserve(static_cast<size_t>(iNum));
    for (int32_t i = 0; i < iNum; ++i) {
        const uint32_t seed = static_cast<uint32_t>(i) * LocalTicksLow32();  // wraps at 32 bits
        out.push_back(FirstFrom(seed, iMax));
    }
    return out;
}

uint32_t RandomUtil::LocalTicksLow32() {
    using namespace std::chrono;
    // Ticks from 0001-01-01 to 1970-01-01.
    constexpr int64_t kEpochTicks = 621355968000000000LL;
    const auto now = system_clock::now();
    const int64_t unix100ns = duration_cast<duration<int64_t, std::ratio<1, 10000000>>>(now.time_since_epoch()).count();
    const time_t seconds = system_clock::to_time_t(now);
    struct tm local {};
    localtime_r(&seconds, &local);
    const int64_t offsetTicks = static_cast<int64_t>(local.tm_gmtoff) * 10000000LL;
    // Keeping the low 32 bits makes the value wrap about every 429 seconds.
    return static_cast<uint32_t>(static_cast<uint64_t>(unix100ns + kEpochTicks + offsetTicks));
}

// An empty draw brings the default generator back, since SharedRange tests it on each call.
void RandomUtil::SetSharedDraw(SharedDraw draw) { Draw() = std::move(draw); }

} // namespace Framework
