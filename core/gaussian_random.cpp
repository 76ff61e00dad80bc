#include "core/gaussian_random.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>

namespace Framework {

GaussianRandom::GaussianRandom(Uniform uniform) : rand(std::move(uniform)) {
    if (rand) return;
    const auto ticks = std::chrono::system_clock::now().time_since_epoch().count();
    auto engine = std::make_shared<std::mt19937_64>(static_cast<uint64_t>(ticks));
    // 53 random bits scaled to [0, 1): never 1.0, unlike some generate_canonical implementations.
    rand = [engine] { return static_cast<double>((*engine)() >> 11) * 0x1.0p-53; };
}

float GaussianRandom::NextGaussian() {
    double u1 = rand();
    const double u2 = rand();
    // A first draw of exactly 0 would make the logarithm infinite (and the result infinite or NaN): it
    // counts as 1, which keeps the draws uniform over (0, 1] and gives z = 0. Every other draw in [0, 1)
    // is used as it is. A source that strays outside [0, 1) is treated the same way.
    if (!(u1 > 0.0) || u1 > 1.0) u1 = 1.0;
    const double z = std::sqrt(-2.0 * std::log(u1)) * std::sin(6.283185307179586 * u2);
    return static_cast<float>(Mean + z * StdDev);
}

} // namespace Framework
