#pragma once
// A colour gradient over t in [0, 1]: colour keys give r, g, b and alpha keys give a, each blended
// linearly between its neighbouring keys. Evaluation clamps: before the first key the first key's value,
// after the last key the last key's value; t outside [0, 1] (and NaN, read as 0) is clamped first.
//
//   engine::Gradient g;
//   g.SetKeys({{engine::Color{1, 0, 0}, 0.0f}, {engine::Color{0, 0, 1}, 1.0f}}, {{1.0f, 0.0f}, {0.0f, 1.0f}});
//   engine::Color mid = g.Evaluate(0.5f);     // {0.5, 0, 0.5, 0.5}
//
// A new gradient is opaque white. Keys are kept sorted by time (keys at the same time keep their given
// order: at that time the later one wins, which makes a hard step). An empty list of colour keys reads
// as white, an empty list of alpha keys as 1.

#include <vector>

#include "engine/color.h"

namespace engine {

struct GradientColorKey {
    Color color;  // its alpha is not used
    float time = 0.0f;
};

struct GradientAlphaKey {
    float alpha = 1.0f;
    float time = 0.0f;
};

class Gradient {
public:
    Gradient();

    void SetKeys(std::vector<GradientColorKey> colorKeys, std::vector<GradientAlphaKey> alphaKeys);
    const std::vector<GradientColorKey>& colorKeys() const { return colorKeys_; }
    const std::vector<GradientAlphaKey>& alphaKeys() const { return alphaKeys_; }

    Color Evaluate(float t) const;

private:
    std::vector<GradientColorKey> colorKeys_;
    std::vector<GradientAlphaKey> alphaKeys_;
};

}  // namespace engine
