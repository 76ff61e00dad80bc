#pragma once
// Texture helpers: save as JPEG, scale, and alpha-blend one texture onto another.
//
//   auto small = TextureUtil::ScaleTexture(*shot, 256, 144);   // new texture, source untouched
//   TextureUtil::DrawTexture(*badge, *small, 8, 8);            // badge's lower-left corner at (8, 8)
//   TextureUtil::SaveTextureToPath(small.get(), path);         // writes the JPEG, then destroys small
//
// Pixels are addressed from the lower-left corner (row 0 at the bottom). A missing or destroyed texture
// is an error (std::invalid_argument). Main thread only.

#include <memory>
#include <string>

#include "engine/asset.h"

namespace Framework {

class TextureUtil {
public:
    TextureUtil() = delete;

    // The JPEG quality SaveTextureToPath encodes with.
    static constexpr int kJpegQuality = 75;

    // Encodes the texture as JPEG, writes the bytes to `savePath` (replacing the file whole), then
    // destroys the texture. The file's folder must exist. A file error throws std::system_error and
    // leaves the texture alive.
    static void SaveTextureToPath(engine::Texture2D* texture, const std::string& savePath);

    // A new targetWidth x targetHeight texture in the source's format: pixel (x, y) is the source
    // sampled bilinearly at (x / targetWidth, y / targetHeight), the lower-left corner of the target
    // pixel (so even a same-size copy blends each pixel with its lower-left neighbours). Uploaded. Sizes
    // the engine refuses throw std::invalid_argument.
    static std::shared_ptr<engine::Texture2D> ScaleTexture(const engine::Texture2D* source, int targetWidth,
                                                           int targetHeight);

    // Blends the source onto the target with its lower-left corner at (startPosX, startPosY): each
    // covered target pixel becomes source * source alpha + target * (1 - source alpha) in red, green
    // and blue, with alpha 1. Source pixels that fall outside the target (on any side) are skipped.
    // The target is uploaded once at the end.
    static void DrawTexture(const engine::Texture2D* source, engine::Texture2D* target, int startPosX, int startPosY);
};

}  // namespace Framework
