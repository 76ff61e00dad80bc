/*
 * Saves, resamples and blends the pixels of engine textures. Each public function first checks its
 * textures with Need, so a missing one throws before anything is written or drawn. Scaling and
 * blending finish all pixels and then call Apply once on the texture they changed. Saving uses up
 * its texture: it is destroyed as the last step, so a throw before that leaves it with the caller.
 */
#include "core/texture_util.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "engine/file_io.h"

namespace Framework {

namespace {

template <class T>
T* Need(T* texture, const char* member, const char* what = "texture") {
    // The null test must come first, because IsAlive is called through the pointer.
    if (!texture || !texture->IsAlive()) {
        throw std::invalid_argument(std::string("TextureUtil.") + member + ": the " + what + " is missing");
    }
    return texture;
}

}  // namespace

void TextureUtil::SaveTextureToPath(engine::Texture2D* texture, const std::string& savePath) {
    Need(texture, "SaveTextureToPath");
    const std::vector<uint8_t> jpeg = texture->EncodeToJPG(kJpegQuality);
    // The file goes only into a folder that is there: a wrong path is the caller's error, not a reason
    // to make folders.
    const std::filesystem::path folder = std::filesystem::path(savePath).parent_path();
    std::error_code ec;
    // A bare file name has an empty parent path and skips this test. The error_code overload
    // doesn't throw, so a folder whose status can't be read counts as absent and ends in the error
    // below.
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                "TextureUtil.SaveTextureToPath: no folder for " + savePath);
    }
    engine::ReplaceFile(savePath, jpeg);
    engine::Object::DestroyImmediate(texture);
}

std::shared_ptr<engine::Texture2D> TextureUtil::ScaleTexture(const engine::Texture2D* source, int targetWidth,
                                                             int targetHeight) {
    Need(source, "ScaleTexture", "source texture");
    auto scaled = std::make_shared<engine::Texture2D>(targetWidth, targetHeight, source->format());
    // The factors are widened before multiplying, so the product isn't computed in int. The
    // texture constructor above sees the sizes before a negative one could turn into a huge count
    // here.
    std::vector<glm::u8vec4> pixels(static_cast<size_t>(targetWidth) * static_cast<size_t>(targetHeight));
    for (int y = 0; y < targetHeight; ++y) {
        const float v = static_cast<float>(y) / static_cast<float>(targetHeight);
        for (int x = 0; x < targetWidth; ++x) {
            const glm::vec4 c = source->GetPixelBilinear(static_cast<float>(x) / static_cast<float>(targetWidth), v);
            // Rows are stored one after another from row 0: with a width of 4, pixel (1, 2) goes
            // to index 9.
            pixels[static_cast<size_t>(y) * targetWidth + x] =
                glm::u8vec4(engine::ToByte(c.r), engine::ToByte(c.g), engine::ToByte(c.b), engine::ToByte(c.a));
        }
    }
    scaled->SetPixels32(std::move(pixels));
    scaled->Apply();
    return scaled;
}

void TextureUtil::DrawTexture(const engine::Texture2D* source, engine::Texture2D* target, int startPosX, int startPosY) {
    Need(source, "DrawTexture", "source texture");
    Need(target, "DrawTexture", "target texture");
    // A copy of the source, so that drawing a texture onto itself reads the pixels as they were.
    const std::vector<glm::u8vec4> from = source->GetPixels32();
    const int sw = source->width();
    // Only the source pixels that land inside the target: the loop ranges are cut on all four sides.
    const int64_t i0 = std::max<int64_t>(0, -static_cast<int64_t>(startPosX));
    // Widened before the minus sign, since negating the lowest int would overflow.
    const int64_t j0 = std::max<int64_t>(0, -static_cast<int64_t>(startPosY));
    const int64_t i1 = std::min<int64_t>(sw, static_cast<int64_t>(target->width()) - startPosX);
    const int64_t j1 = std::min<int64_t>(source->height(), static_cast<int64_t>(target->height()) - startPosY);
    // A source 10 wide drawn at startPosX -3 on a target 5 wide gives i0 = 3 and i1 = 8, so
    // columns 3 to 7 land on 0 to 4. With no overlap the end isn't above the start and nothing is
    // drawn.
    for (int64_t j = j0; j < j1; ++j) {
        for (int64_t i = i0; i < i1; ++i) {
            const engine::Color s = engine::ToColor({from[j * sw + i].r, from[j * sw + i].g, from[j * sw + i].b,
                                                     from[j * sw + i].a});
            // The cut ranges keep both sums inside the target, so narrowing to int loses nothing.
            const int tx = static_cast<int>(startPosX + i);
            const int ty = static_cast<int>(startPosY + j);
            const engine::Color t = target->GetPixel(tx, ty);
            const float a = s.a;
            // With source red 1, alpha 0.25 and target red 0.2, the result is 0.25 + 0.15 = 0.4. A
            // source alpha of 0 keeps the target's colour but still sets its alpha to 1.
            target->SetPixel(tx, ty, {s.r * a + t.r * (1.0f - a), s.g * a + t.g * (1.0f - a), s.b * a + t.b * (1.0f - a), 1.0f});
        }
    }
    target->Apply();
}

}  // namespace Framework
