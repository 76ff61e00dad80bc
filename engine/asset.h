// Assets: texts, textures, sprites and audio clips.
//
// Assets are shared (std::shared_ptr) between bundles, caches and their users.
// Object::DestroyImmediate(asset) releases an asset's payload (pixels, samples, bytes) and marks it
// dead, so every Ref to it reads null; the shared_ptrs that remain keep an empty object.
//
// Texture pixels are RGBA8, row 0 at the bottom (GetPixel32(0, 0) is the lower-left pixel).
#pragma once

#include "engine/color.h"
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

// How a texture's pixels are kept. Every format is stored as RGBA8 texels so that the renderer samples
// them all alike; the format fixes what a write keeps: RGB24 stores alpha 255, Alpha8 stores white
// with the written alpha (font atlases: the renderer tints them with the vertex colour). The values
// are the bytes per texel of the format.
enum class TextureFormat : uint8_t { Alpha8 = 1, RGB24 = 3, RGBA32 = 4 };

// What a sample outside 0..1 reads: Repeat tiles, Clamp takes the edge texel, Mirror tiles with every
// other copy mirrored, MirrorOnce mirrors once about 0 and clamps beyond.
enum class TextureWrapMode : uint8_t { Repeat = 0, Clamp = 1, Mirror = 2, MirrorOnce = 3 };

// Point takes the nearest texel; Bilinear blends the four nearest texel centres.
enum class FilterMode : uint8_t { Point = 0, Bilinear = 1 };

// The texels the renderer samples, row 0 at the bottom; texels is null when there are none. Valid
// until the texture is next uploaded, resized or destroyed.
struct TexelView {
    const glm::u8vec4* texels = nullptr;
    int width = 0;
    int height = 0;
};

// Anything the renderer can sample: textures made from pixels (Texture2D) and render targets
// (RenderTexture, engine/render/render_texture.h). Wrap and filter modes are sampling state and take
// effect at once.
class Texture : public Asset {
    SELVANE_OBJECT(Texture, Asset, "Engine.Texture")
public:
    // Largest width or height a texture or render target is made with.
    static constexpr int kMaxSize = 16384;

    int width() const { return width_; }
    int height() const { return height_; }

    TextureWrapMode wrapModeU() const { return wrapU_; }
    TextureWrapMode wrapModeV() const { return wrapV_; }
    // The horizontal mode (both are the same unless set apart).
    TextureWrapMode wrapMode() const { return wrapU_; }
    void SetWrapMode(TextureWrapMode mode) { wrapU_ = wrapV_ = mode; }
    void SetWrapModeU(TextureWrapMode mode) { wrapU_ = mode; }
    void SetWrapModeV(TextureWrapMode mode) { wrapV_ = mode; }
    FilterMode filterMode() const { return filter_; }
    void SetFilterMode(FilterMode mode) { filter_ = mode; }

    // The texels as the renderer sees them.
    virtual TexelView DeviceTexels() const { return {}; }

protected:
    int width_ = 0;
    int height_ = 0;

private:
    TextureWrapMode wrapU_ = TextureWrapMode::Repeat;
    TextureWrapMode wrapV_ = TextureWrapMode::Repeat;
    FilterMode filter_ = FilterMode::Bilinear;
};

// A texture made from pixels. Writes (SetPixel*, ReadPixels, Resize) change the pixels this object
// holds; the renderer samples what the last Apply uploaded. Creating a texture and loading an image
// upload at once. An upload shares the pixels with the renderer until the next write, which copies
// them first, so a texture that is only read keeps one copy.
class Texture2D : public Texture {
    SELVANE_OBJECT(Texture2D, Texture, "Engine.Texture2D")
public:
    Texture2D();
    // A width x height texture of transparent black (RGB24: opaque black; Alpha8: white, alpha 0).
    // Negative sizes and sizes above kMaxSize throw std::invalid_argument.
    Texture2D(int width, int height, TextureFormat format = TextureFormat::RGBA32);

    // Decodes a PNG or JPEG image into a new texture; null when the data is not a readable image.
    static std::shared_ptr<Texture2D> Decode(std::span<const uint8_t> data, std::string name = {});

    // Shared 4x4 textures of opaque white and opaque black: what an unset texture property samples.
    static const std::shared_ptr<Texture2D>& whiteTexture();
    static const std::shared_ptr<Texture2D>& blackTexture();

    TextureFormat format() const { return format_; }

    // Replaces size and pixels with the decoded PNG or JPEG image (format RGBA32) and uploads them.
    // False (texture unchanged) when the data cannot be decoded.
    bool LoadImage(std::span<const uint8_t> data);
    // JPEG bytes of the texture (alpha dropped); quality 1..100 (clamped). Empty for a 0x0 texture.
    std::vector<uint8_t> EncodeToJPG(int quality = 75) const;
    // PNG bytes of the texture, top row first as image files are: RGB for RGB24, RGBA otherwise, so
    // that decoding gives back exactly GetPixels32(). Empty for a 0x0 texture.
    std::vector<uint8_t> EncodeToPNG() const;

    // Pixel at (x, y), coordinates clamped to the texture. A 0x0 texture gives (0, 0, 0, 0).
    glm::u8vec4 GetPixel32(int x, int y) const;
    Color GetPixel(int x, int y) const { return ToColor(Color32FromTexel(GetPixel32(x, y))); }
    // Sets one pixel (as the format keeps it); outside the texture nothing happens.
    void SetPixel32(int x, int y, glm::u8vec4 color);
    void SetPixel(int x, int y, const Color& color) { SetPixel32(x, y, TexelFromColor32(ToColor32(color))); }
    // Bilinear sample at texture coordinates (u, v) in 0..1, texel centres at (i + 0.5) / size,
    // clamped at the edges. Channels 0..1.
    glm::vec4 GetPixelBilinear(float u, float v) const;

    // Row by row from the bottom, width() * height() entries.
    const std::vector<glm::u8vec4>& GetPixels32() const { return *pixels_; }
    std::vector<Color> GetPixels() const;
    // Size must be width() * height(), else std::invalid_argument. Stored as the format keeps them.
    void SetPixels32(std::vector<glm::u8vec4> pixels);
    void SetPixels(const std::vector<Color>& pixels);

    // Uploads the pixels: the renderer samples them from now on.
    void Apply();
    // New size (and format), every pixel as a new texture's; the renderer keeps the last upload until
    // Apply. Sizes as for the constructor, else std::invalid_argument.
    void Resize(int width, int height) { Resize(width, height, format_); }
    void Resize(int width, int height, TextureFormat format);

    // Copies the rectangle `source` (pixels, origin lower-left, whole pixels: the corners are
    // floored) of the active render target (RenderTexture::active(), or the screen when none is
    // active) into this texture with its lower-left corner at (destX, destY). Parts outside the
    // target or the texture are skipped. Apply to show the result.
    void ReadPixels(const Rect& source, int destX, int destY);

    TexelView DeviceTexels() const override;

protected:
    void ReleasePayload() override;

private:
    static Color32 Color32FromTexel(glm::u8vec4 t) { return {t.r, t.g, t.b, t.a}; }
    static glm::u8vec4 TexelFromColor32(Color32 c) { return {c.r, c.g, c.b, c.a}; }
    // The texel as this format keeps it.
    glm::u8vec4 Normalize(glm::u8vec4 t) const;
    // Gives the pixels a copy of their own when the renderer shares them.
    std::vector<glm::u8vec4>& WritablePixels();

    TextureFormat format_ = TextureFormat::RGBA32;
    std::shared_ptr<std::vector<glm::u8vec4>> pixels_;
    std::shared_ptr<const std::vector<glm::u8vec4>> device_;  // the last upload
    int deviceWidth_ = 0;
    int deviceHeight_ = 0;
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
