#include "engine/render/frame_buffer.h"

#include "engine/asset.h"

#include <algorithm>
#include <stdexcept>

namespace engine {

void FrameBuffer::Allocate(int width, int height, bool withDepth, bool withStencil) {
    if (width < 0 || height < 0 || width > Texture::kMaxSize || height > Texture::kMaxSize) {
        throw std::invalid_argument("FrameBuffer: size outside 0.." + std::to_string(Texture::kMaxSize));
    }
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    width_ = width;
    height_ = height;
    color_.assign(n, glm::u8vec4(0));
    if (withDepth) depth_.assign(n, 1.0f);
    else std::vector<float>().swap(depth_);
    if (withStencil) stencil_.assign(n, 0);
    else std::vector<uint8_t>().swap(stencil_);
}

void FrameBuffer::Release() {
    width_ = height_ = 0;
    std::vector<glm::u8vec4>().swap(color_);
    std::vector<float>().swap(depth_);
    std::vector<uint8_t>().swap(stencil_);
}

void FrameBuffer::Clear(const RectInt& area, std::optional<glm::u8vec4> color, std::optional<float> depth,
                        std::optional<uint8_t> stencil) {
    const RectInt r = RectInt::Intersect(area, bounds());
    if (r.empty()) return;
    for (int y = r.y; y < r.yMax(); ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(r.x);
        if (color) std::fill_n(color_.begin() + row, r.width, *color);
        if (depth && !depth_.empty()) std::fill_n(depth_.begin() + row, r.width, *depth);
        if (stencil && !stencil_.empty()) std::fill_n(stencil_.begin() + row, r.width, *stencil);
    }
}

}  // namespace engine
