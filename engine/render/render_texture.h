// A texture the renderer draws into: a camera's target, then sampled like any texture.
//
//   auto rt = std::make_shared<engine::RenderTexture>(256, 256, 24);   // colour, depth and stencil
//   camera->SetTargetTexture(rt);                                      // the camera draws into it
//   engine::RenderTexture::SetActive(rt);                              // ReadPixels reads from it
//   tex->ReadPixels({0, 0, 256, 256}, 0, 0);
//   engine::RenderTexture::SetActive(nullptr);                         // back to the screen
//
// The colour buffer is RGBA8 whatever the format; depth is a float per pixel; 24 or more depth bits
// also give an 8-bit stencil buffer. Destroying the texture (DestroyImmediate) frees its buffers; a
// camera whose target is destroyed draws to the screen.
#pragma once

#include "engine/asset.h"
#include "engine/render/frame_buffer.h"

#include <memory>

namespace engine {

// Colour formats of render targets. Both store RGBA8.
enum class RenderTextureFormat : uint8_t { ARGB32 = 0, Default = 1 };

class RenderTexture : public Texture {
    SELVANE_OBJECT(RenderTexture, Texture, "Engine.RenderTexture")
public:
    RenderTexture() = default;
    // depthBits: 0 none, up to 16 depth, more than 16 depth and stencil (the value is kept as 0, 16,
    // 24 or 32). Sizes must be 1..Texture::kMaxSize, else std::invalid_argument. Starts transparent
    // black, depth farthest, stencil 0.
    RenderTexture(int width, int height, int depthBits, RenderTextureFormat format = RenderTextureFormat::ARGB32);

    int depth() const { return depthBits_; }
    RenderTextureFormat format() const { return format_; }
    bool hasStencil() const { return buffer_.hasStencil(); }

    FrameBuffer& buffer() { return buffer_; }
    const FrameBuffer& buffer() const { return buffer_; }

    TexelView DeviceTexels() const override;

    // The target ReadPixels reads from; null means the screen. A destroyed texture reads as null.
    static std::shared_ptr<RenderTexture> active();
    static void SetActive(std::shared_ptr<RenderTexture> texture);

protected:
    void ReleasePayload() override;

private:
    int depthBits_ = 0;
    RenderTextureFormat format_ = RenderTextureFormat::ARGB32;
    FrameBuffer buffer_;
};

}  // namespace engine
