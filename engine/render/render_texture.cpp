/*
 * Wraps a frame buffer as a texture, so that what is drawn into it can be sampled, and holds the
 * process-wide active target. The inherited size is set and zeroed together with the buffer.
 */
#include "engine/render/render_texture.h"

#include "engine/render/render_internal.h"

#include <stdexcept>

namespace engine {

SELVANE_REGISTER(RenderTexture);

namespace {
std::shared_ptr<RenderTexture>& Active() {
    static auto* active = new std::shared_ptr<RenderTexture>;
    return *active;
}
}  // namespace

RenderTexture::RenderTexture(int width, int height, int depthBits, RenderTextureFormat format) : format_(format) {
    if (width < 1 || height < 1 || width > kMaxSize || height > kMaxSize) {
        throw std::invalid_argument("RenderTexture: size outside 1.." + std::to_string(kMaxSize));
    }
    if (format != RenderTextureFormat::ARGB32 && format != RenderTextureFormat::Default) {
        throw std::invalid_argument("RenderTexture: unknown format");
    }
    // Rounds up to the next kept value, and anything above 16 brings a stencil: 10 becomes 16
    // without one, 20 becomes 24 with one.
    depthBits_ = depthBits <= 0 ? 0 : depthBits <= 16 ? 16 : depthBits <= 24 ? 24 : 32;
    width_ = width;
    height_ = height;
    buffer_.Allocate(width, height, depthBits_ > 0, depthBits_ > 16);
}

TexelView RenderTexture::DeviceTexels() const {
    if (buffer_.colors().empty()) return {};
    return {buffer_.colors().data(), buffer_.width(), buffer_.height()};
}

void RenderTexture::ReleasePayload() {
    buffer_.Release();
    width_ = height_ = 0;
}

std::shared_ptr<RenderTexture> RenderTexture::active() {
    auto& a = Active();
    // The slot shares ownership, so a destroyed texture can still be held here; it is dropped when
    // next read.
    if (a && !a->IsAlive()) a.reset();
    return a;
}

void RenderTexture::SetActive(std::shared_ptr<RenderTexture> texture) { Active() = std::move(texture); }

namespace detail {
void ResetActiveRenderTexture() { Active().reset(); }
}  // namespace detail

}  // namespace engine
