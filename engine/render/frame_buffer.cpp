/*
 * Manages parallel pixel vectors, stored row after row, so one index formula (y * width + x)
 * serves colour, depth and stencil. Allocate sets size and contents together, and Clear then
 * overwrites a clipped rectangle. An empty depth or stencil vector means that the buffer does not
 * exist.
 */
#include "engine/render/frame_buffer.h"

#include "engine/asset.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace engine {

void FrameBuffer::Allocate(int width, int height, bool withDepth, bool withStencil) {
    if (width < 0 || height < 0 || width > Texture::kMaxSize || height > Texture::kMaxSize) {
        throw std::invalid_argument("FrameBuffer: size outside 0.." + std::to_string(Texture::kMaxSize));
    }
    // The size check comes before any member changes, so a rejected size leaves the old buffers
    // intact.
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    width_ = width;
    height_ = height;
    color_.assign(n, glm::u8vec4(0));
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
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
    // Fill the first row, then copy it to the others.
    auto clear = [&](auto& buffer, auto value) {
        // With width 64 and an area starting at x 8, y 2, the first index is 2 * 64 + 8 = 136 and
        // the next row starts at 200.
        const size_t first = static_cast<size_t>(r.y) * static_cast<size_t>(width_) + static_cast<size_t>(r.x);
        std::fill_n(buffer.begin() + first, r.width, value);
        const size_t bytes = static_cast<size_t>(r.width) * sizeof(value);
        for (int y = r.y + 1; y < r.yMax(); ++y) {
            const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(r.x);
            std::memcpy(buffer.data() + row, buffer.data() + first, bytes);
        }
    };
    if (color) clear(color_, *color);
    if (depth && !depth_.empty()) clear(depth_, *depth);
    if (stencil && !stencil_.empty()) clear(stencil_, *stencil);
}

}  // namespace engine
