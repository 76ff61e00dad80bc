#include "engine/random.h"

#include <chrono>

namespace engine {

Random::Random() {
    SetSeed(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
}

float Random::value() {
    // The top 24 bits fit a float exactly; the division keeps the result in [0, 1].
    uint32_t bits = gen_() >> 8;
    return static_cast<float>(bits) / 16777215.0f;
}

glm::vec3 Random::insideUnitSphere() {
    for (;;) {
        glm::vec3 p{value() * 2.0f - 1.0f, value() * 2.0f - 1.0f, value() * 2.0f - 1.0f};
        // About half the cube's draws land in the ball, so the loop ends quickly.
        if (p.x * p.x + p.y * p.y + p.z * p.z <= 1.0f) return p;
    }
}

float Random::Range(float min, float max) {
    float v = min + (max - min) * value();
    // Rounding of the sum may step one unit past an end.
    float lo = min < max ? min : max, hi = min < max ? max : min;
    return v < lo ? lo : (v > hi ? hi : v);
}

int32_t Random::Range(int32_t min, int32_t max) {
    if (max <= min) return min;
    uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min);
    // Multiply-shift maps 32 random bits onto the span without a modulo's skew toward small values.
    uint64_t k = (static_cast<uint64_t>(gen_()) * span) >> 32;
    return static_cast<int32_t>(static_cast<int64_t>(min) + static_cast<int64_t>(k));
}

Random& SharedRandom() {
    static Random shared;
    return shared;
}

}  // namespace engine
