// The asset source of the Direct load mode: the loose files of a project folder, looked up by their
// project path ("Assets/GameAssets/ui/icon.png" is <root>/Assets/GameAssets/ui/icon.png).
//
//   engine::DirectAssetSource::SetRoot("/path/to/project");
//   auto asset = engine::DirectAssetSource::LoadAssetAtPath("Assets/GameAssets/ui/icon.png");
//
// Without a root (the device client) every look-up gives null. Main thread only.
#pragma once

#include "engine/asset.h"

#include <memory>
#include <string>
#include <string_view>

namespace engine {

class DirectAssetSource {
public:
    // An empty folder removes the source. Forgets the assets handed out so far.
    static void SetRoot(std::string folder);
    static std::string root();
    static bool available();

    // The asset of the file at `path`, by its extension: ".png", ".jpg", ".jpeg", ".tga" textures
    // (a sprite of the whole image, pivot (0.5, 0.5) and 100 pixels per unit, when `type` asks for a
    // sprite), ".wav" audio clips, ".prefab" prefabs, anything else a text asset. Null when there is no
    // source, the file is missing or does not decode, the asset is not of `type`, or the path is
    // absolute or climbs out of the root with "..". The same path gives the same object while it lives.
    static std::shared_ptr<Asset> LoadAssetAtPath(std::string_view path, const TypeInfo* type = nullptr);
};

}  // namespace engine
