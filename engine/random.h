#pragma once
// A seedable random source for the scene and the scripts. The same seed gives the same draws on every
// device: the generator is std::mt19937 (its sequence is fixed by the C++ standard) and the floats are
// made from its bits here rather than by the library's distributions, whose results differ between
// standard libraries.
//
//   engine::Random r(42);
//   float v = r.value();                  // [0, 1], both ends included
//   glm::vec3 p = r.insideUnitSphere();    // |p| <= 1
//   float f = r.Range(-2.0f, 2.0f);       // [-2, 2]
//   int32_t i = r.Range(0, 6);            // 0..5
//
// engine::SharedRandom() is the program's source (seeded from the clock at start), used by the scripts'
// Engine.Random. Main thread only.

#include <cstdint>
#include <random>

#include <glm/vec3.hpp>

namespace engine {

class Random {
public:
    Random();  // seeded from the clock
    explicit Random(uint32_t seed) { SetSeed(seed); }

    void SetSeed(uint32_t seed) { gen_.seed(seed); }

    // Uniform in [0, 1] in steps of 1 / (2^24 - 1), so both 0 and 1 can come out.
    float value();
    // Uniform in the ball of radius 1 (by rejection from the cube).
    glm::vec3 insideUnitSphere();
    // Uniform in [min, max] (from min toward max, so min > max also works).
    float Range(float min, float max);
    // Uniform integer in [min, max); min when max <= min.
    int32_t Range(int32_t min, int32_t max);

private:
    std::mt19937 gen_;
};

Random& SharedRandom();

}  // namespace engine
