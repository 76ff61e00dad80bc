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

    // Consumes two uniform draws.
    float NextGaussian();

private:
    Uniform rand;
};

} // namespace Framework
