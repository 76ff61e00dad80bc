// Packs several textures into one, so that many small pictures draw from a single texture.
//
//   std::vector<engine::Rect> uv = engine::PackTextures(*atlas, {a, b, c}, 2);
//   // uv[i]: where texture i lies in atlas, in fractions of the atlas's width and height
//
// The packed texture is the smallest (by area, then by width) of power-of-two sizes, at most maxSize on
// each side, that holds every texture on rows ("shelves") filled from the bottom left, the tallest
// first, `padding` transparent pixels apart. The pixels are copied unchanged; the rest is transparent
// black. An empty (0 x 0) texture takes no room and lies at the origin. The atlas is resized (RGBA32)
// and uploaded.
#pragma once

#include "engine/asset.h"

#include <memory>
#include <span>
#include <vector>

namespace engine {

// One rectangle per texture, in order. Empty, with the atlas unchanged, when the list is empty, holds
// a missing or destroyed texture, or does not fit in maxSize x maxSize (maxSize is capped at
// Texture::kMaxSize); a negative padding counts as 0.
std::vector<Rect> PackTextures(Texture2D& atlas, std::span<const std::shared_ptr<Texture2D>> textures, int padding,
                               int maxSize = 4096);

}  // namespace engine
