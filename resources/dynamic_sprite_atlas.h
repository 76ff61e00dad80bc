#pragma once
// A sprite atlas made at run time: icon textures, each at one or more sizes, packed into one texture,
// with one sprite per icon and size.
//
//   auto atlas = Framework::DynamicSpriteAtlas::Create(256, 256);
//   atlas->AddIcon("ui/icons/sword", 64, 64);
//   atlas->AddIcon("ui/icons/sword", 32, 32);
//   atlas->AddIcon("ui/icons/shield");                       // 0 x 0: the texture's own size
//   atlas->Pack([] { ... });                                  // once every added icon has loaded
//   auto s = atlas->GetSprite("ui/icons/sword", 32, 32);      // named "ui/icons/sword_32_32"
//   atlas->Destroy();                                          // sprites, texture and references go
//
// Each icon path is requested once (a bundle, no asset preload) and held with one reference until it
// is packed or the atlas is destroyed. Packing waits until Pack has been asked for and every added
// path has loaded; an icon that fails to load keeps it waiting (Destroy is the way out). An icon that
// completes inside AddIcon (already loaded) counts as loaded but starts no packing by itself. Once
// packed, the atlas packs nothing more until Destroy; icons added meanwhile are held until then.
// Packing copies each texture per size (resized when both sides are above 0, bilinear), packs the
// copies with 2 pixels of padding into one texture of power-of-two sides (at most kMaxAtlasSize) and
// makes sprites with the pivot at the lower left and 100 pixels per unit. A size wider or taller than
// kMaxAtlasSize is refused with an error line (no sprite for it); when the copies together do not
// fit, packing logs an error and makes no sprites. The callback is called either way. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/asset.h"
#include "resources/resource.h"
#include "script/lua_ref.h"

namespace Framework {

class DynamicSpriteAtlas : public std::enable_shared_from_this<DynamicSpriteAtlas> {
public:
    static constexpr int kPadding = 2;
    static constexpr int kMaxAtlasSize = 4096;

    static std::shared_ptr<DynamicSpriteAtlas> Create(int width, int height);
    DynamicSpriteAtlas(int width, int height) : width(width), height(height) {}
    ~DynamicSpriteAtlas();

    void AddIcon(const std::string& iconPath, int width = 0, int height = 0);
    // The callback runs once packing ends: with callbackSelf as its only argument when given.
    void Pack(const script::LuaFunction& callback = {}, const script::LuaTable& callbackSelf = {});
    void Pack(std::function<void()> callback);
    // The sprite of that path and size once packed; none before, after Destroy, or for a size never
    // added.
    std::shared_ptr<engine::Sprite> GetSprite(const std::string& iconPath, int width = 0, int height = 0) const;
    void RemovePackCallback();
    void Destroy();

    static std::string SpriteName(const std::string& iconPath, int width, int height);

    int Width() const { return width; }
    int Height() const { return height; }
    int LoadedIconCount() const { return loadedIconCount; }
    bool IsPacking() const { return isPacking; }
    bool IsPacked() const { return packed; }
    const std::shared_ptr<engine::Texture2D>& SpriteAltas() const { return spriteAltas; }
    size_t SpriteCount() const { return nameToSprite.size(); }

private:
    struct Icon {
        std::string path;
        ResourcePtr resource;
        std::vector<std::pair<int, int>> sizes;  // without repeats, in request order
        bool loaded = false;
    };

    void OnIconLoaded(ResourcePtr res);
    bool AllLoaded() const;
    void HandlePackerSprite();
    void ReleaseIcons();
    ResourceListener::CompleteHandler Handler();

    int width;
    int height;
    std::vector<Icon> icons;  // in the order the paths were added
    int loadedIconCount = 0;
    std::shared_ptr<engine::Texture2D> spriteAltas;
    std::map<std::string, std::shared_ptr<engine::Sprite>> nameToSprite;
    script::LuaFunction callback;
    script::LuaTable callbackSelf;
    std::function<void()> nativeCallback;
    bool isPacking = false;
    bool packed = false;
    bool adding = false;  // inside AddIcon's request
};

}  // namespace Framework
