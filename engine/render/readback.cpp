// Read-back of a render target into a texture: Texture2D::ReadPixels.
#include "engine/asset.h"
#include "engine/render/render_pass.h"
#include "engine/render/render_texture.h"

#include <algorithm>
#include <cmath>

namespace engine {

void Texture2D::ReadPixels(const Rect& source, int destX, int destY) {
    if (!IsAlive()) return;
    const FrameBuffer* fb = nullptr;
    if (auto rt = RenderTexture::active()) {
        fb = &rt->buffer();
    } else {
        fb = ScreenBuffer::Ensure();
    }
    if (!fb || fb->width() == 0 || fb->height() == 0 || width_ == 0 || height_ == 0) return;
    // Coordinates far outside any target are pulled in so that the arithmetic below cannot overflow.
    static constexpr int kFar = 1 << 28;
    auto floorInt = [](float v) { return std::clamp(ToIntGuarded(std::floor(static_cast<double>(v))), -kFar, kFar); };
    destX = std::clamp(destX, -kFar, kFar);
    destY = std::clamp(destY, -kFar, kFar);
    int sx = floorInt(source.x), sy = floorInt(source.y);
    int sx1 = floorInt(source.x + source.width), sy1 = floorInt(source.y + source.height);
    // Cut the source to the target, moving the destination along with it.
    if (sx < 0) {
        destX -= sx;
        sx = 0;
    }
    if (sy < 0) {
        destY -= sy;
        sy = 0;
    }
    sx1 = std::min(sx1, fb->width());
    sy1 = std::min(sy1, fb->height());
    if (destX < 0) {
        sx -= destX;
        destX = 0;
    }
    if (destY < 0) {
        sy -= destY;
        destY = 0;
    }
    const int w = std::min(sx1 - sx, width_ - destX), h = std::min(sy1 - sy, height_ - destY);
    if (w <= 0 || h <= 0) return;
    std::vector<glm::u8vec4>& pixels = WritablePixels();
    for (int row = 0; row < h; ++row) {
        const glm::u8vec4* src = fb->colorRow(sy + row) + sx;
        glm::u8vec4* dst = &pixels[static_cast<size_t>(destY + row) * static_cast<size_t>(width_) + static_cast<size_t>(destX)];
        for (int x = 0; x < w; ++x) dst[x] = Normalize(src[x]);
    }
}

}  // namespace engine
