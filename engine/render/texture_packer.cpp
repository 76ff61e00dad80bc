/*
 * Packs several textures into one atlas and returns where each landed, as fractions of the atlas
 * in input order. PackTextures sorts the items tallest first, measures them with Layout at each
 * power-of-two width, then runs Layout again at the best width to get the positions. Each failure
 * returns an empty list before the atlas is touched.
 */
#include "engine/render/texture_packer.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace engine {

namespace {

struct Placement {
    int x = 0;
    int y = 0;
};

// Shelf layout of the sizes (taken in `order`) in a row width of `width`; the height it needs, or -1
// when an item is wider than the row.
int64_t Layout(const std::vector<glm::ivec2>& sizes, const std::vector<size_t>& order, int width, int padding,
               std::vector<Placement>* out) {
    // With width 64 and padding 2, items 40x30, 30x20 and 20x10 go to (0, 0), (0, 32) and (32,
    // 32), and the height is 52. Padding lies only between items, so one exactly as wide as the
    // row still fits.
    int64_t x = 0, y = 0, shelf = 0;
    for (size_t i : order) {
        const glm::ivec2 s = sizes[i];
        if (s.x <= 0 || s.y <= 0) {
            if (out) (*out)[i] = {0, 0};  // takes no room
            continue;
        }
        if (s.x > width) return -1;
        if (x > 0 && x + s.x > width) {
            y += shelf + padding;
            x = 0;
            shelf = 0;
        }
        if (out) (*out)[i] = {static_cast<int>(x), static_cast<int>(y)};
        x += s.x + padding;
        shelf = std::max<int64_t>(shelf, s.y);
    }
    return y + shelf;
}

int NextPowerOfTwo(int64_t v) {
    int p = 1;
    while (p < v) p *= 2;
    return p;
}

}  // namespace

std::vector<Rect> PackTextures(Texture2D& atlas, std::span<const std::shared_ptr<Texture2D>> textures, int padding,
                               int maxSize) {
    if (textures.empty()) return {};
    padding = std::max(padding, 0);
    maxSize = std::clamp(maxSize, 1, Texture::kMaxSize);
    std::vector<glm::ivec2> sizes;
    sizes.reserve(textures.size());
    for (const auto& t : textures) {
        if (!t || !t->IsAlive()) return {};
        sizes.push_back({t->width(), t->height()});
    }
    std::vector<size_t> order(sizes.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Tallest first keeps items of similar height on one shelf, wasting less room; equal heights
    // stay in input order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a].y > sizes[b].y; });

    int bestW = 0, bestH = 0;
    for (int w = 1; w <= maxSize; w *= 2) {
        const int64_t need = Layout(sizes, order, w, padding, nullptr);
        if (need < 0) continue;
        const int h = NextPowerOfTwo(std::max<int64_t>(need, 1));
        if (h > maxSize) continue;
        // Strictly smaller, so on equal areas the narrower atlas stays: 64 x 128 is kept over 128
        // x 64.
        if (bestW == 0 || int64_t{w} * h < int64_t{bestW} * bestH) {
            bestW = w;
            bestH = h;
        }
    }
    if (bestW == 0) return {};

    std::vector<Placement> at(sizes.size());
    Layout(sizes, order, bestW, padding, &at);
    std::vector<glm::u8vec4> pixels(static_cast<size_t>(bestW) * static_cast<size_t>(bestH), glm::u8vec4(0));
    std::vector<Rect> rects;
    rects.reserve(sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        const auto& src = textures[i]->GetPixels32();
        const int w = sizes[i].x, h = sizes[i].y;
        for (int row = 0; row < h; ++row) {
            std::copy_n(src.begin() + static_cast<ptrdiff_t>(row) * w, w,
                        pixels.begin() + static_cast<ptrdiff_t>(at[i].y + row) * bestW + at[i].x);
        }
        rects.push_back({static_cast<float>(at[i].x) / bestW, static_cast<float>(at[i].y) / bestH,
                         static_cast<float>(w) / bestW, static_cast<float>(h) / bestH});
    }
    // Resized only after all sources are copied into pixels, so an atlas that is also an input is
    // read before it is replaced.
    atlas.Resize(bestW, bestH, TextureFormat::RGBA32);
    atlas.SetPixels32(std::move(pixels));
    atlas.Apply();
    return rects;
}

}  // namespace engine
