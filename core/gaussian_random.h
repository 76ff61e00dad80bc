#pragma once
// Normally distributed numbers (Box-Muller, sine branch) for native code.

#include <functional>

namespace Framework {

class GaussianRandom {
public:
    // Shared by every instance.
    static inline double Mean = 0.0;
    static inline double StdDev = 1.0;

    // A uniform source of doubles in [0, 1). Without one, a generator seeded from the clock is made.
    using Uniform = std::function<double()>;

    explicit GaussianRandom(Uniform uniform = {});

    // Mean + z x StdDev with z = sqrt(-2 ln u1) x sin(2 pi u2), for two uniform draws u1 and u2 (a first
    // draw of exactly 0 counts as 1, so the result is always finite). Consumes two draws.
    float NextGaussian();

private:
    Uniform rand;
};

} // namespace Framework
