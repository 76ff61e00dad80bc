/*
 * Turns raw bytes into engine assets, covering texts, textures, sprites and sound clips, and
 * encodes textures back to image files. A Texture2D holds two shared pixel buffers: setters change
 * the working one, and Apply hands that same buffer to the renderer's side, so the first write
 * after an upload has to separate them. Image bytes pass a check of their header before decoding,
 * and the result replaces the working buffer and is uploaded at once. WAV bytes are parsed chunk
 * by chunk into floats and go through the same validating factory as other clips. Destruction
 * empties an asset in place, because shared owners may still hold the object.
 */
#include "engine/asset.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace engine {

SELVANE_REGISTER(Asset);
SELVANE_REGISTER(TextAsset);
SELVANE_REGISTER(Texture);
SELVANE_REGISTER(Texture2D);
SELVANE_REGISTER(Sprite);
SELVANE_REGISTER(AudioClip);

// The payload goes first and the dead mark second; a repeated call stops at the alive test, so
// ReleasePayload is not run again on an asset already marked dead. The call is virtual, so each
// kind of asset frees its own data here.
void Asset::DestroyNow() {
    if (!IsAlive()) return;
    ReleasePayload();
    MarkDead();
}

// ---------------------------------------------------------------------------------------------------

TextAsset::TextAsset(std::string name, std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
    SetName(std::move(name));
}

// Swapping with an empty temporary frees the memory now; clear() would empty the vector but could
// keep its capacity.
void TextAsset::ReleasePayload() { std::vector<uint8_t>().swap(bytes_); }

// ---------------------------------------------------------------------------------------------------

Texture2D::Texture2D() : pixels_(std::make_shared<std::vector<glm::u8vec4>>()) {}

Texture2D::Texture2D(int width, int height, TextureFormat format) : Texture2D() {
    Resize(width, height, format);
    Apply();
}

// Every argument is checked before a member changes, so a rejected call leaves the texture as it
// was. Zero sizes are accepted and give an empty pixel vector.
void Texture2D::Resize(int width, int height, TextureFormat format) {
    if (width < 0 || height < 0) throw std::invalid_argument("Texture2D: negative size");
    if (width > kMaxSize || height > kMaxSize) throw std::invalid_argument("Texture2D: size above the largest texture");
    if (format != TextureFormat::Alpha8 && format != TextureFormat::RGB24 && format != TextureFormat::RGBA32) {
        throw std::invalid_argument("Texture2D: unknown format");
    }
    // The format must be set before the fill below, because Normalize reads format_. A 2 x 2 RGB24
    // texture therefore starts as four texels of (0, 0, 0, 255).
    format_ = format;
    width_ = width;
    height_ = height;
    // A new vector, not a resize in place: device_ may still share the old one, and the renderer
    // keeps sampling it until Apply.
    pixels_ = std::make_shared<std::vector<glm::u8vec4>>(static_cast<size_t>(width) * static_cast<size_t>(height),
                                                         Normalize(glm::u8vec4(0)));
}

glm::u8vec4 Texture2D::Normalize(glm::u8vec4 t) const {
    switch (format_) {
    case TextureFormat::RGB24: return {t.r, t.g, t.b, 255};
    case TextureFormat::Alpha8: return {255, 255, 255, t.a};
    case TextureFormat::RGBA32: break;
    }
    return t;
}

// Equal pointers mean that the last upload and the working pixels are one buffer, so it is copied
// before a write can reach the renderer. Later writes find different pointers and go straight in,
// until the next Apply joins them again. Code that changes texels in place must get them through
// here.
std::vector<glm::u8vec4>& Texture2D::WritablePixels() {
    if (pixels_.get() == device_.get()) pixels_ = std::make_shared<std::vector<glm::u8vec4>>(*pixels_);
    return *pixels_;
}

// Costs no pixel copy: only the pointer and the size are taken over. The size is stored beside the
// buffer because Resize changes width_ and height_ while the renderer still uses the old upload.
void Texture2D::Apply() {
    if (!IsAlive()) return;
    device_ = pixels_;
    deviceWidth_ = width_;
    deviceHeight_ = height_;
}

TexelView Texture2D::DeviceTexels() const {
    if (!device_ || device_->empty()) return {};
    return {device_->data(), deviceWidth_, deviceHeight_};
}

// Built on the first call and then shared by all callers, so a write to it followed by Apply would
// show everywhere it is used.
const std::shared_ptr<Texture2D>& Texture2D::whiteTexture() {
    static const std::shared_ptr<Texture2D> white = [] {
        auto t = std::make_shared<Texture2D>(4, 4);
        t->SetName("White");
        t->SetPixels32(std::vector<glm::u8vec4>(16, glm::u8vec4(255)));
        // The constructor has already uploaded transparent black, and SetPixels32 put the white
        // texels in a new buffer, so a second upload is needed for them to be seen.
        t->Apply();
        return t;
    }();
    return white;
}

const std::shared_ptr<Texture2D>& Texture2D::blackTexture() {
    static const std::shared_ptr<Texture2D> black = [] {
        auto t = std::make_shared<Texture2D>(4, 4);
        t->SetName("Black");
        t->SetPixels32(std::vector<glm::u8vec4>(16, glm::u8vec4(0, 0, 0, 255)));
        t->Apply();
        return t;
    }();
    return black;
}

std::shared_ptr<Texture2D> Texture2D::Decode(std::span<const uint8_t> data, std::string name) {
    auto tex = std::make_shared<Texture2D>();
    if (!tex->LoadImage(data)) return nullptr;
    tex->SetName(std::move(name));
    return tex;
}

namespace {

// Needs four readable bytes at p. Each byte is widened before its shift, so a top byte of 0x80 or
// more does not overflow a signed int. The bytes 00 00 01 02 give 258.
uint32_t ReadBigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// The decoder trusts what a file claims: a PNG chunk's length sizes its buffers, and the header's
// dimensions size the picture. Both are checked against the bytes that are there and the largest
// texture before a byte is decoded, so a broken or hostile file costs a failed load, never gigabytes.
bool ClaimsFitTheData(std::span<const uint8_t> data) {
    static constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 64 Mpixels (a 8192 x 8192 picture, 256 MiB of texels) is more than any game picture needs.
    static constexpr uint64_t kMaxPixels = uint64_t{1} << 26;
    // Deflate expands at most about 1032 times; a little slack for the smallest files.
    static constexpr uint64_t kMaxDeflateRatio = 1032;
    int w = 0, h = 0, comp = 0;
    if (!stbi_info_from_memory(data.data(), static_cast<int>(data.size()), &w, &h, &comp)) return false;
    if (w <= 0 || h <= 0 || w > Texture2D::kMaxSize || h > Texture2D::kMaxSize) return false;
    if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > kMaxPixels) return false;
    if (data.size() >= 8 && std::memcmp(data.data(), kPngSignature, 8) == 0) {
        uint64_t compressed = 0;
        size_t at = 8;
        for (;;) {
            // Neither subtraction can wrap: at starts at 8 in data of at least 8 bytes, and the
            // length test below keeps the next position within the data. A file that ends without
            // an IEND chunk fails here.
            if (data.size() - at < 12) return false;  // every chunk has a length, a type and a CRC
            const uint32_t length = ReadBigEndian32(data.data() + at);
            if (length > data.size() - at - 12) return false;
            // Picture data may be split over several IDAT chunks, so their lengths are added up.
            if (std::memcmp(data.data() + at + 4, "IDAT", 4) == 0) compressed += length;
            const bool end = std::memcmp(data.data() + at + 4, "IEND", 4) == 0;
            at += 12 + static_cast<size_t>(length);
            if (end) break;
        }
        // The smallest rows a picture of this size can have: one bit a pixel plus the filter byte.
        const uint64_t leastRaw = static_cast<uint64_t>(h) * ((static_cast<uint64_t>(w) + 7) / 8 + 1);
        // A claimed 8192 x 8192 picture needs at least 8192 * (1024 + 1) = 8396800 raw bytes, so
        // fewer than 8136 bytes of IDAT data are refused.
        if (compressed * kMaxDeflateRatio + 1024 < leastRaw) return false;
    }
    return true;
}

}  // namespace

// Members are assigned only after decoding has succeeded, which is what leaves the texture
// unchanged on a false return. The size limit comes first because the decoder takes the length as
// an int.
bool Texture2D::LoadImage(std::span<const uint8_t> data) {
    if (data.empty() || data.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
    if (!ClaimsFitTheData(data)) return false;
    int w = 0, h = 0, comp = 0;
    // The last argument asks for four channels whatever the file has, so the rows below can be
    // copied as RGBA texels; comp only reports the file's own count.
    stbi_uc* decoded = stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &w, &h, &comp, 4);
    if (!decoded) return false;
    std::vector<glm::u8vec4> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
    // The decoder gives the top row first; textures keep the bottom row first.
    for (int row = 0; row < h; ++row) {
        // With h = 3, row 0 is copied from file row 2, row 1 from row 1 and row 2 from row 0.
        const stbi_uc* src = decoded + static_cast<size_t>(h - 1 - row) * static_cast<size_t>(w) * 4;
        std::memcpy(&pixels[static_cast<size_t>(row) * static_cast<size_t>(w)], src, static_cast<size_t>(w) * 4);
    }
    stbi_image_free(decoded);
    format_ = TextureFormat::RGBA32;
    width_ = w;
    height_ = h;
    pixels_ = std::make_shared<std::vector<glm::u8vec4>>(std::move(pixels));
    Apply();
    return true;
}

// Encodes the working pixels, so writes not yet applied are included. Rows are flipped back to top
// first and packed to three bytes a texel.
std::vector<uint8_t> Texture2D::EncodeToJPG(int quality) const {
    std::vector<uint8_t> out;
    if (width_ <= 0 || height_ <= 0 || pixels_->empty()) return out;
    quality = std::clamp(quality, 1, 100);
    std::vector<uint8_t> rgb(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3);
    for (int row = 0; row < height_; ++row) {
        const glm::u8vec4* src = &(*pixels_)[static_cast<size_t>(height_ - 1 - row) * static_cast<size_t>(width_)];
        uint8_t* dst = &rgb[static_cast<size_t>(row) * static_cast<size_t>(width_) * 3];
        for (int x = 0; x < width_; ++x) {
            dst[x * 3 + 0] = src[x].r;
            dst[x * 3 + 1] = src[x].g;
            dst[x * 3 + 2] = src[x].b;
        }
    }
    // The encoder may call this many times with pieces of the file, so each piece is appended to
    // the vector passed as context.
    auto sink = [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::vector<uint8_t>*>(context);
        auto* p = static_cast<const uint8_t*>(data);
        bytes->insert(bytes->end(), p, p + size);
    };
    // A failed encode may already have delivered some pieces; clearing them makes failure an empty
    // result, not a truncated file.
    if (!stbi_write_jpg_to_func(sink, &out, width_, height_, 3, rgb.data(), quality)) out.clear();
    return out;
}

std::vector<uint8_t> Texture2D::EncodeToPNG() const {
    std::vector<uint8_t> out;
    if (width_ <= 0 || height_ <= 0 || pixels_->empty()) return out;
    // Alpha8 also takes four channels: its texels are stored as white plus alpha, and three
    // channels would lose the only part that varies.
    const int channels = format_ == TextureFormat::RGB24 ? 3 : 4;
    const size_t rowBytes = static_cast<size_t>(width_) * static_cast<size_t>(channels);
    std::vector<uint8_t> image(rowBytes * static_cast<size_t>(height_));
    for (int row = 0; row < height_; ++row) {
        const glm::u8vec4* src = &(*pixels_)[static_cast<size_t>(height_ - 1 - row) * static_cast<size_t>(width_)];
        uint8_t* dst = &image[static_cast<size_t>(row) * rowBytes];
        for (int x = 0; x < width_; ++x) {
            for (int c = 0; c < channels; ++c) dst[x * channels + c] = src[x][c];
        }
    }
    auto sink = [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::vector<uint8_t>*>(context);
        auto* p = static_cast<const uint8_t*>(data);
        bytes->insert(bytes->end(), p, p + size);
    };
    if (!stbi_write_png_to_func(sink, &out, width_, height_, channels, image.data(), static_cast<int>(rowBytes))) {
        out.clear();
    }
    return out;
}

glm::u8vec4 Texture2D::GetPixel32(int x, int y) const {
    // Must precede the clamps: with a width of 0 the upper bound would be -1, below the lower one,
    // which std::clamp does not allow.
    if (width_ <= 0 || height_ <= 0 || pixels_->empty()) return glm::u8vec4(0);
    x = std::clamp(x, 0, width_ - 1);
    y = std::clamp(y, 0, height_ - 1);
    return (*pixels_)[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

void Texture2D::SetPixel32(int x, int y, glm::u8vec4 color) {
    // Tested before WritablePixels, so a write outside the texture does not trigger a copy of the
    // whole buffer.
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || pixels_->empty()) return;
    WritablePixels()[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)] = Normalize(color);
}

// Takes the four texels around the point and blends along x, then along y. With a width of 4, u =
// 0.5 gives fx = 1.5, so x0 = 1 and tx = 0.5: an equal mix of columns 1 and 2. At u = 0, fx is
// -0.5 and columns -1 and 0 both clamp to 0, giving the plain edge texel.
glm::vec4 Texture2D::GetPixelBilinear(float u, float v) const {
    if (width_ <= 0 || height_ <= 0 || pixels_->empty()) return glm::vec4(0.0f);
    if (!std::isfinite(u)) u = 0.0f;
    if (!std::isfinite(v)) v = 0.0f;
    float fx = u * static_cast<float>(width_) - 0.5f;
    float fy = v * static_cast<float>(height_) - 0.5f;
    float x0f = std::floor(fx);
    float y0f = std::floor(fy);
    float tx = fx - x0f;
    float ty = fy - y0f;
    int x0 = ToIntGuarded(x0f);
    int y0 = ToIntGuarded(y0f);
    auto px = [this](int x, int y) { return glm::vec4(GetPixel32(x, y)) / 255.0f; };
    glm::vec4 bottom = px(x0, y0) * (1.0f - tx) + px(x0 + 1, y0) * tx;
    glm::vec4 top = px(x0, y0 + 1) * (1.0f - tx) + px(x0 + 1, y0 + 1) * tx;
    return bottom * (1.0f - ty) + top * ty;
}

// Takes over the caller's vector as a new buffer, so an upload still in use stays untouched
// without the copy that WritablePixels would make. The new pixels are not seen by the renderer
// until Apply.
void Texture2D::SetPixels32(std::vector<glm::u8vec4> pixels) {
    if (pixels.size() != static_cast<size_t>(width_) * static_cast<size_t>(height_)) {
        throw std::invalid_argument("Texture2D::SetPixels32: pixel count does not match the size");
    }
    if (format_ != TextureFormat::RGBA32) {
        for (auto& p : pixels) p = Normalize(p);
    }
    pixels_ = std::make_shared<std::vector<glm::u8vec4>>(std::move(pixels));
}

std::vector<Color> Texture2D::GetPixels() const {
    std::vector<Color> out;
    out.reserve(pixels_->size());
    for (const auto& p : *pixels_) out.push_back(ToColor(Color32FromTexel(p)));
    return out;
}

void Texture2D::SetPixels(const std::vector<Color>& pixels) {
    std::vector<glm::u8vec4> texels;
    texels.reserve(pixels.size());
    for (const auto& c : pixels) texels.push_back(TexelFromColor32(ToColor32(c)));
    SetPixels32(std::move(texels));
}

void Texture2D::ReleasePayload() {
    // An empty vector, not null, keeps the accessors valid on a dead texture, and the zero sizes
    // send the pixel readers and encoders to their early returns.
    pixels_ = std::make_shared<std::vector<glm::u8vec4>>();
    device_.reset();
    width_ = 0;
    height_ = 0;
    deviceWidth_ = 0;
    deviceHeight_ = 0;
}

// ---------------------------------------------------------------------------------------------------

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture2D> texture, const Rect& rect, glm::vec2 pivot,
                                       float pixelsPerUnit, glm::vec4 border) {
    if (!texture || !texture->IsAlive()) throw std::invalid_argument("Sprite::Create: no texture");
    auto finite = [](float v) { return std::isfinite(v); };
    // The finite tests are needed as well as the ranges: comparisons with NaN are false, so a NaN
    // would pass every range test. A rect that ends exactly on the texture's edge is accepted, and
    // so is an empty one.
    if (!finite(rect.x) || !finite(rect.y) || !finite(rect.width) || !finite(rect.height) || rect.x < 0 ||
        rect.y < 0 || rect.width < 0 || rect.height < 0 || rect.xMax() > static_cast<float>(texture->width()) ||
        rect.yMax() > static_cast<float>(texture->height())) {
        throw std::invalid_argument("Sprite::Create: rect outside the texture");
    }
    // Written as a negated comparison so that NaN is refused too; infinity passes it and is caught
    // by the second test.
    if (!(pixelsPerUnit > 0.0f) || !finite(pixelsPerUnit)) {
        throw std::invalid_argument("Sprite::Create: pixelsPerUnit must be positive");
    }
    if (!finite(pivot.x) || !finite(pivot.y)) throw std::invalid_argument("Sprite::Create: bad pivot");
    auto sprite = std::make_shared<Sprite>();
    sprite->texture_ = std::move(texture);
    sprite->rect_ = rect;
    sprite->pivot_ = pivot;
    sprite->border_ = border;
    sprite->pixelsPerUnit_ = pixelsPerUnit;
    // The name is read through the sprite because the texture parameter was moved from above and
    // is now null.
    sprite->SetName(sprite->texture_->name());
    return sprite;
}

// Gives up only this sprite's share; the texture itself is not destroyed and lives on with its
// other owners.
void Sprite::ReleasePayload() { texture_.reset(); }

// ---------------------------------------------------------------------------------------------------

std::shared_ptr<AudioClip> AudioClip::Create(std::string name, int samplesPerChannel, int channels, int frequency,
                                             std::vector<float> data) {
    // A negative length has to be refused before the cast below, which would turn it into a huge
    // unsigned count.
    if (channels < 1 || frequency < 1 || samplesPerChannel < 0) {
        throw std::invalid_argument("AudioClip::Create: bad channels, frequency or length");
    }
    if (data.size() != static_cast<size_t>(samplesPerChannel) * static_cast<size_t>(channels)) {
        throw std::invalid_argument("AudioClip::Create: sample count does not match");
    }
    auto clip = std::make_shared<AudioClip>();
    clip->SetName(std::move(name));
    clip->samples_ = samplesPerChannel;
    clip->channels_ = channels;
    clip->frequency_ = frequency;
    clip->data_ = std::move(data);
    return clip;
}

namespace {
// Little-endian, as WAV files store numbers. Only the top byte needs widening, since the other
// three fit in an int after their shifts.
uint32_t ReadU32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
}  // namespace

// Walks the chunks after the 12-byte header, skipping unknown ones, and stops at the first data
// chunk, so the format chunk must come before it. The size in the RIFF header is not consulted;
// every read is bounded by the bytes actually given.
std::shared_ptr<AudioClip> AudioClip::DecodeWav(std::span<const uint8_t> data, std::string name) {
    if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 || std::memcmp(data.data() + 8, "WAVE", 4) != 0) {
        return nullptr;
    }
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    bool haveFormat = false;
    const uint8_t* samples = nullptr;
    size_t sampleBytes = 0;
    size_t pos = 12;
    while (pos + 8 <= data.size()) {
        const uint8_t* chunk = data.data() + pos;
        uint32_t size = ReadU32(chunk + 4);
        size_t bodyStart = pos + 8;
        size_t available = data.size() - bodyStart;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The fields read below end at byte 16 of the body; the extensible sub-format ends at
            // byte 26, hence the second size test.
            if (size < 16 || size > available) return nullptr;
            const uint8_t* f = data.data() + bodyStart;
            format = ReadU16(f);
            channels = ReadU16(f + 2);
            rate = ReadU32(f + 4);
            bits = ReadU16(f + 14);
            // WAVE_FORMAT_EXTENSIBLE carries the real format in its sub-format's first two bytes.
            if (format == 0xFFFE) {
                if (size < 26) return nullptr;
                format = ReadU16(f + 24);
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            samples = data.data() + bodyStart;
            // A writer that could not seek back leaves the size too large: take what is there.
            sampleBytes = std::min<size_t>(size, available);
            break;
        }
        if (size > available) return nullptr;
        // Chunks start on even offsets, so an odd body is followed by a pad byte: a 5-byte body at
        // 20 puts the next chunk at 26. If the pad takes pos past the end, the loop condition ends
        // the walk.
        pos = bodyStart + size + (size & 1u);
    }
    // Zero channels would divide by zero in the frame count. A data chunk of length 0 still sets
    // samples, so it gives a clip without samples and not null.
    if (!haveFormat || !samples || channels == 0 || rate == 0 || rate > static_cast<uint32_t>(std::numeric_limits<int>::max())) {
        return nullptr;
    }
    bool isFloat = format == 3;
    if (!(format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) && !(isFloat && bits == 32)) {
        return nullptr;
    }
    size_t bytesPerSample = bits / 8;
    // Rounds down, dropping an incomplete last frame: 10 bytes of 16-bit stereo, at 4 bytes a
    // frame, give 2 frames and 4 values.
    size_t frames = sampleBytes / (bytesPerSample * channels);
    if (frames > static_cast<size_t>(std::numeric_limits<int>::max())) return nullptr;
    std::vector<float> out(frames * channels);
    for (size_t i = 0; i < out.size(); ++i) {
        const uint8_t* s = samples + i * bytesPerSample;
        float v = 0.0f;
        if (isFloat) {
            uint32_t raw = ReadU32(s);
            std::memcpy(&v, &raw, sizeof v);
        } else if (bits == 8) {
            // 8-bit samples are unsigned with silence at 128: 0 becomes -1, 128 becomes 0 and 255
            // becomes about 0.992.
            v = (static_cast<int>(s[0]) - 128) / 128.0f;
        } else if (bits == 16) {
            v = static_cast<int16_t>(ReadU16(s)) / 32768.0f;
        } else if (bits == 24) {
            // The three bytes are placed in the top of a 32-bit value so that the shift back down
            // by 8 extends the sign: FF FF FF becomes -1, not 16777215.
            int32_t x = static_cast<int32_t>((s[0] << 8) | (s[1] << 16) | (static_cast<uint32_t>(s[2]) << 24)) >> 8;
            v = static_cast<float>(x) / 8388608.0f;
        } else {
            // Divided as a double, which holds every 32-bit integer exactly, so rounding happens
            // only once, in the cast to float.
            v = static_cast<float>(static_cast<int32_t>(ReadU32(s)) / 2147483648.0);
        }
        out[i] = v;
    }
    return Create(std::move(name), static_cast<int>(frames), channels, static_cast<int>(rate), std::move(out));
}

// Channels and frequency are kept; with samples_ at 0, length() gives 0.
void AudioClip::ReleasePayload() {
    std::vector<float>().swap(data_);
    samples_ = 0;
}

}  // namespace engine
