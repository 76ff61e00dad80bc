// Builds bundles and the main manifest (engine/bundle_format.h describes the output).
//
//   tools::BundleDesc b{"ui/icon.png.data", {"ui/common.png.data"},
//                       {{"assets/gameassets/ui/icon.png", "Texture2D", pngBytes}}};
//   std::vector<uint8_t> zip = tools::BuildBundle(b);
//   std::vector<uint8_t> manifestZip = tools::BuildManifestBundle({b, common});
//
// Mistakes in the input (duplicate names, unknown types, data that does not decode as its type, a
// dependency on a bundle that is not part of the build, a path that climbs out of its folder) throw
// std::invalid_argument with a message naming the culprit; file problems throw std::runtime_error.
#pragma once

#include "engine/bundle_manifest.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tools {

struct AssetDesc {
    std::string name;  // the asset's name inside the bundle
    std::string type;  // "TextAsset", "Texture2D", "Sprite", "AudioClip", "Font", "Prefab" or "BundleManifest"
    std::vector<uint8_t> data;
    // Extra index fields (a sprite's "rect", "pivot", "border", "pixelsPerUnit"; a font's "faceIndex").
    nlohmann::json fields = nlohmann::json::object();
};

struct BundleDesc {
    std::string name;                       // the bundle's file name, e.g. "ui/icon.png.data"
    std::vector<std::string> dependencies;  // names of other bundles of the same build
    std::vector<AssetDesc> assets;
};

struct BuildDescription {
    std::vector<BundleDesc> bundles;
    // The manifest bundle's resource path, as the scripts pass it to LoadMainManifest (e.g. "Android");
    // empty: no manifest. Its file takes the cache's bundle naming (ManifestFileName).
    std::string manifestName;
};

// The file the cache loads for the manifest's resource path: the path with ".data" appended unless it
// already ends with it ("Android" -> "Android.data").
std::string ManifestFileName(const std::string& manifestName);

// The asset name of a file of the project: "assets/gameassets/" + path, lower-cased.
std::string DefaultAssetName(const std::string& relativePath);
// The asset type of a file by its extension: images are textures, ".wav" audio clips, ".ttf", ".otf"
// and ".ttc" fonts, ".prefab" prefabs, everything else text assets.
std::string DefaultAssetType(const std::string& relativePath);

// The zip bytes of one bundle. The same input gives the same bytes.
std::vector<uint8_t> BuildBundle(const BundleDesc& bundle);
// The 128-bit content hash of a bundle (its assets' names, types, fields and data).
engine::Hash128 ContentHash(const BundleDesc& bundle);
// The manifest of a build: every bundle in the given order, its dependencies and all dependencies
// (depth first, each once), and its content hash.
std::vector<engine::BundleManifest::Entry> BuildManifestEntries(const std::vector<BundleDesc>& bundles);
// The manifest bundle: one asset, "assetbundlemanifest", of type BundleManifest.
std::vector<uint8_t> BuildManifestBundle(const std::vector<BundleDesc>& bundles);

// Reads a description file (see the README) and the asset files it names. Bundle names must end with
// ".data": the cache loads the resource path P from the file P + ".data".
BuildDescription LoadDescription(const std::filesystem::path& descriptionFile);
// Writes every bundle under outDir (sub-folders as the names say) and the manifest bundle, as
// ManifestFileName, when the description names one. Returns the written files in that order.
std::vector<std::filesystem::path> WriteBuild(const BuildDescription& build, const std::filesystem::path& outDir);

}  // namespace tools
