// The storage a camera or the overlay pass draws into: RGBA8 colour, float depth and 8-bit stencil,
// row 0 at the bottom. Render textures and the screen each own one.
//
//   engine::FrameBuffer fb;
//   fb.Allocate(64, 64, /*withDepth=*/true, /*withStencil=*/true);
//   fb.Clear(fb.bounds(), glm::u8vec4(0, 0, 0, 255), 1.0f, 0);
#pragma once

#include "engine/render/render_types.h"

#include <glm/vec4.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace engine {

class FrameBuffer {
public:
    int width() const { return width_; }
    int height() const { return height_; }
    RectInt bounds() const { return {0, 0, width_, height_}; }
    bool hasDepth() const { return !depth_.empty(); }
    bool hasStencil() const { return !stencil_.empty(); }

    // New buffers of the given size, colour transparent black, depth 1 (farthest), stencil 0. Sizes
    // outside 0..Texture::kMaxSize throw std::invalid_argument.
    void Allocate(int width, int height, bool withDepth, bool withStencil);
    void Release();

    // Clears what of `area` lies inside the buffer; each buffer only when a value is given and the
    // buffer exists.
    void Clear(const RectInt& area, std::optional<glm::u8vec4> color, std::optional<float> depth,
               std::optional<uint8_t> stencil);

    glm::u8vec4* colorRow(int y) { return color_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_); }
    const glm::u8vec4* colorRow(int y) const {
        return color_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_);
    }
    float* depthRow(int y) { return depth_.empty() ? nullptr : depth_.data() + static_cast<size_t>(y) * width_; }
    uint8_t* stencilRow(int y) {
        return stencil_.empty() ? nullptr : stencil_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_);
    }

    glm::u8vec4 GetPixel(int x, int y) const { return colorRow(y)[x]; }
    float GetDepth(int x, int y) const { return depth_[static_cast<size_t>(y) * width_ + x]; }
    uint8_t GetStencil(int x, int y) const { return stencil_[static_cast<size_t>(y) * width_ + x]; }
    const std::vector<glm::u8vec4>& colors() const { return color_; }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<glm::u8vec4> color_;
    std::vector<float> depth_;
    std::vector<uint8_t> stencil_;
};

}  // namespace engine
