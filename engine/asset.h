// Assets: texts, textures, sprites and audio clips.
//
// Assets are shared (std::shared_ptr) between bundles, caches and their users.
// Object::DestroyImmediate(asset) releases an asset's payload (pixels, samples, bytes) and marks it
// dead, so every Ref to it reads null; the shared_ptrs that remain keep an empty object.
//
// Texture pixels are RGBA8, row 0 at the bottom (GetPixel32(0, 0) is the lower-left pixel).
#pragma once

#include "engine/math.h"
#include "engine/object.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace engine {

// Assets made with std::make_shared (every loader's) can give out a shared_ptr to themselves
// (weak_from_this), which is how a script's reference to one becomes a shared owner.
class Asset : public Object, public std::enable_shared_from_this<Asset> {
    SELVANE_OBJECT(Asset, Object, "Engine.Asset")
protected:
    // Destroying an asset releases its payload and marks it dead; the object itself stays with its
    // shared owners.
    void DestroyNow() override;
    virtual void ReleasePayload() {}
};

// Text or raw bytes shipped as an asset (".txt", ".xml", ".bytes", ...).
class TextAsset : public Asset {
    SELVANE_OBJECT(TextAsset, Asset, "Engine.TextAsset")
public:
    TextAsset() = default;
    TextAsset(std::string name, std::vector<uint8_t> bytes);

    // The bytes as text (UTF-8, unchanged).
    std::string text() const { return std::string(bytes_.begin(), bytes_.end()); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

protected:
    void ReleasePayload() override;

private:
    std::vector<uint8_t> bytes_;
};

class Texture2D : public Asset {
    SELVANE_OBJECT(Texture2D, Asset, "Engine.Texture2D")
public:
    Texture2D() = default;
    // A width x height texture of transparent black. Negative sizes throw std::invalid_argument.
    Texture2D(int width, int height);

    // Decodes a PNG or JPEG image into a new texture; null when the data is not a readable image.
    static std::shared_ptr<Texture2D> Decode(std::span<const uint8_t> data, std::string name = {});

    int width() const { return width_; }
    int height() const { return height_; }

    // Replaces size and pixels with the decoded PNG or JPEG image. False (texture unchanged) when the
    // data cannot be decoded.
    bool LoadImage(std::span<const uint8_t> data);
    // JPEG bytes of the texture (alpha dropped); quality 1..100 (clamped). Empty for a 0x0 texture.
    std::vector<uint8_t> EncodeToJPG(int quality = 75) const;

    // Pixel at (x, y), coordinates clamped to the texture. A 0x0 texture gives (0, 0, 0, 0).
    glm::u8vec4 GetPixel32(int x, int y) const;
    // Sets one pixel; outside the texture nothing happens.
    void SetPixel32(int x, int y, glm::u8vec4 color);
    // Bilinear sample at texture coordinates (u, v) in 0..1, texel centres at (i + 0.5) / size,
    // clamped at the edges. Channels 0..1.
    glm::vec4 GetPixelBilinear(float u, float v) const;

    // Row by row from the bottom, width() * height() entries.
    const std::vector<glm::u8vec4>& GetPixels32() const { return pixels_; }
    // Size must be width() * height(), else std::invalid_argument.
    void SetPixels32(std::vector<glm::u8vec4> pixels);
    // Uploads the pixels to the device; the headless layer keeps them in memory only.
    void Apply() {}

protected:
    void ReleasePayload() override;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<glm::u8vec4> pixels_;
};

// A rectangle of a texture drawn as a 2D picture.
class Sprite : public Asset {
    SELVANE_OBJECT(Sprite, Asset, "Engine.Sprite")
public:
    Sprite() = default;

    // rect in texture pixels (must lie inside the texture), pivot normalised to the rect (0..1 is
    // inside it), border (left, bottom, right, top) in pixels, pixelsPerUnit > 0. A missing texture or
    // a bad argument throws std::invalid_argument.
    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture2D> texture, const Rect& rect,
                                          glm::vec2 pivot, float pixelsPerUnit = 100.0f,
                                          glm::vec4 border = glm::vec4(0.0f));

    const std::shared_ptr<Texture2D>& texture() const { return texture_; }
    const Rect& rect() const { return rect_; }
    // The region of the texture the sprite draws from (the rect: sprites here are never repacked).
    const Rect& textureRect() const { return rect_; }
    glm::vec2 pivot() const { return pivot_; }
    glm::vec4 border() const { return border_; }
    float pixelsPerUnit() const { return pixelsPerUnit_; }

protected:
    void ReleasePayload() override;

private:
    std::shared_ptr<Texture2D> texture_;
    Rect rect_;
    glm::vec2 pivot_{0.5f, 0.5f};
    glm::vec4 border_{0.0f};
    float pixelsPerUnit_ = 100.0f;
};

// Decoded PCM: interleaved float samples in -1..1.
class AudioClip : public Asset {
    SELVANE_OBJECT(AudioClip, Asset, "Engine.AudioClip")
public:
    AudioClip() = default;

    // `data` holds samplesPerChannel * channels values; channels >= 1 and frequency >= 1, else
    // std::invalid_argument.
    static std::shared_ptr<AudioClip> Create(std::string name, int samplesPerChannel, int channels, int frequency,
                                             std::vector<float> data);
    // Decodes a RIFF WAVE file (integer PCM of 8, 16, 24 or 32 bits, or 32-bit float); null when the
    // data is not such a file.
    static std::shared_ptr<AudioClip> DecodeWav(std::span<const uint8_t> data, std::string name = {});

    int samples() const { return samples_; }  // per channel
    int channels() const { return channels_; }
    int frequency() const { return frequency_; }
    float length() const { return frequency_ > 0 ? static_cast<float>(samples_) / frequency_ : 0.0f; }
    const std::vector<float>& data() const { return data_; }

protected:
    void ReleasePayload() override;

private:
    int samples_ = 0;
    int channels_ = 0;
    int frequency_ = 0;
    std::vector<float> data_;
};

}  // namespace engine
