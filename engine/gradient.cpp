/*
 * Keeps two independent lists of keys, sorted on the way in, and samples each by binary search.
 * SetKeys must leave both sorted, since Evaluate relies on that order without checking it; either
 * list may hold a single key or none.
 */
#include "engine/gradient.h"

#include <algorithm>

namespace engine {

namespace {

// Index of the first key later than t, or the key count; keys are sorted by time.
template <class Key>
size_t After(const std::vector<Key>& keys, float t) {
    // With times 0, 0.5, 0.5, 1 and t = 0.5 this gives 3, so the blend starts from the later of
    // the two equal keys.
    return static_cast<size_t>(
        std::upper_bound(keys.begin(), keys.end(), t, [](float v, const Key& k) { return v < k.time; }) - keys.begin());
}

// The blend factor between two keys; keys at the same time step to the later one.
float Between(float t, float t0, float t1) { return t1 > t0 ? (t - t0) / (t1 - t0) : 1.0f; }

}  // namespace

Gradient::Gradient() {
    SetKeys({{Color::white(), 0.0f}, {Color::white(), 1.0f}}, {{1.0f, 0.0f}, {1.0f, 1.0f}});
}

void Gradient::SetKeys(std::vector<GradientColorKey> colorKeys, std::vector<GradientAlphaKey> alphaKeys) {
    auto byTime = [](const auto& a, const auto& b) { return a.time < b.time; };
    std::stable_sort(colorKeys.begin(), colorKeys.end(), byTime);
    std::stable_sort(alphaKeys.begin(), alphaKeys.end(), byTime);
    colorKeys_ = std::move(colorKeys);
    alphaKeys_ = std::move(alphaKeys);
}

Color Gradient::Evaluate(float t) const {
    t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;  // NaN reads as 0

    Color out = Color::white();
    if (!colorKeys_.empty()) {
        size_t i = After(colorKeys_, t);
        if (i == 0) {
            out = colorKeys_.front().color;
        } else if (i == colorKeys_.size()) {
            out = colorKeys_.back().color;
        } else {
            const GradientColorKey& a = colorKeys_[i - 1];
            const GradientColorKey& b = colorKeys_[i];
            // Here a.time <= t < b.time, so f lies in [0, 1). For keys at 0.2 and 0.6, t = 0.3
            // gives 0.25.
            float f = Between(t, a.time, b.time);
            out = {a.color.r + (b.color.r - a.color.r) * f, a.color.g + (b.color.g - a.color.g) * f,
                   a.color.b + (b.color.b - a.color.b) * f, 1.0f};
        }
    }
    // Overwrites whatever alpha a clamped colour key brought along, so alpha comes from the alpha
    // keys alone.
    out.a = 1.0f;
    if (!alphaKeys_.empty()) {
        size_t i = After(alphaKeys_, t);
        if (i == 0) {
            out.a = alphaKeys_.front().alpha;
        } else if (i == alphaKeys_.size()) {
            out.a = alphaKeys_.back().alpha;
        } else {
            const GradientAlphaKey& a = alphaKeys_[i - 1];
            const GradientAlphaKey& b = alphaKeys_[i];
            out.a = a.alpha + (b.alpha - a.alpha) * Between(t, a.time, b.time);
        }
    }
    return out;
}

}  // namespace engine
