// The on-disk form of a bundle, shared by the reader (engine/bundle.h) and the builder (tools/).
//
// A bundle is a zip file. Its entry "bundle.json" is the index:
//   {"format": 1,
//    "assets": [{"name": "assets/gameassets/ui/icon.png", "type": "Texture2D"},
//               {"name": "assets/gameassets/ui/icon_sprite.png", "type": "Sprite",
//                "rect": [0, 0, 32, 32], "pivot": [0.5, 0.5], "border": [0, 0, 0, 0], "pixelsPerUnit": 100},
//               ...]}
// Every listed asset's data is the zip entry of the same name; entries are stored or deflated, and
// none may exceed engine::bundle_reader::kMaxEntrySize uncompressed. The index order is the order of the
// bundle's asset names. Types: "TextAsset" (any bytes), "Texture2D" (PNG or JPEG), "Sprite" (PNG or
// JPEG plus the optional sprite fields above; defaults: the whole image, pivot (0.5, 0.5), no border,
// 100 pixels per unit), "AudioClip" (WAV), "Font" (TrueType, OpenType or a TrueType collection, with
// an optional "faceIndex" field picking the face of a collection, default 0), "Prefab" (a
// scene-object template, JSON) and "BundleManifest" (the main manifest, JSON):
//   {"bundles": [{"name": "ui/icon.png.data", "dependencies": ["ui/atlas.png.data"],
//                 "allDependencies": ["ui/atlas.png.data"], "hash": "<32 hex digits>"}, ...]}
#pragma once

namespace engine::bundle_format {

inline constexpr int kVersion = 1;
inline constexpr const char* kIndexEntry = "bundle.json";
// The asset name of the main manifest inside its bundle.
inline constexpr const char* kManifestAssetName = "assetbundlemanifest";

inline constexpr const char* kTypeText = "TextAsset";
inline constexpr const char* kTypeTexture = "Texture2D";
inline constexpr const char* kTypeSprite = "Sprite";
inline constexpr const char* kTypeAudioClip = "AudioClip";
inline constexpr const char* kTypeFont = "Font";
inline constexpr const char* kTypePrefab = "Prefab";
inline constexpr const char* kTypeManifest = "BundleManifest";

}  // namespace engine::bundle_format
