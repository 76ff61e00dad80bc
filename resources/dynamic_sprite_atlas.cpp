/*
 * Collects icon textures through the resource cache and packs them into one texture with a sprite
 * per path and size. AddIcon lists a path and requests it, completions mark it loaded, and Pack
 * stores the callback to run at the end. Whichever comes last, Pack or the final completion
 * outside AddIcon, starts HandlePackerSprite, which copies, packs, cuts the sprites, gives the
 * icon resources back and then calls back. The flags isPacking, packed and adding decide when that
 * step may run, and Destroy resets the atlas so that it can be filled again.
 */
#include "resources/dynamic_sprite_atlas.h"

#include <algorithm>

#include "core/clogger.h"
#include "engine/render/texture_packer.h"
#include "resources/resource_cache.h"

namespace Framework {

namespace {

// A copy of the texture at w x h (its own size when either is 0), sampled bilinearly.
std::shared_ptr<engine::Texture2D> SizedCopy(const engine::Texture2D& src, int w, int h) {
    // A texture that already has the wanted size is copied pixel by pixel, without going through
    // the sampler.
    const bool resize = w > 0 && h > 0 && (w != src.width() || h != src.height());
    if (!resize) {
        auto copy = std::make_shared<engine::Texture2D>(src.width(), src.height());
        copy->SetPixels32(src.GetPixels32());
        return copy;
    }
    auto copy = std::make_shared<engine::Texture2D>(w, h);
    std::vector<glm::u8vec4> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Samples at pixel centres: for w = 4 the x coordinates are 0.125, 0.375, 0.625 and
            // 0.875, so the picture is not shifted by half a pixel.
            const glm::vec4 c = src.GetPixelBilinear((x + 0.5f) / w, (y + 0.5f) / h);
            pixels[static_cast<size_t>(y) * w + x] = {engine::ToByte(c.r), engine::ToByte(c.g), engine::ToByte(c.b),
                                                      engine::ToByte(c.a)};
        }
    }
    copy->SetPixels32(std::move(pixels));
    return copy;
}

}  // namespace

// The atlas has to be owned by a shared_ptr, because Handler calls shared_from_this, which throws
// without an owner.
std::shared_ptr<DynamicSpriteAtlas> DynamicSpriteAtlas::Create(int width, int height) {
    return std::make_shared<DynamicSpriteAtlas>(width, height);
}

// Cannot use ReleaseIcons: it builds a Handler, and shared_from_this throws once the last owner is
// gone.
DynamicSpriteAtlas::~DynamicSpriteAtlas() {
    // Handlers hold the atlas weakly; only the references are left to give back.
    for (Icon& icon : icons) {
        if (icon.resource) icon.resource->Release();
    }
}

// Built from the requested numbers, not the final ones: an icon added as 0 x 0 ends in "_0_0"
// whatever its texture measures, so GetSprite needs the same values as AddIcon.
std::string DynamicSpriteAtlas::SpriteName(const std::string& iconPath, int w, int h) {
    return iconPath + "_" + std::to_string(w) + "_" + std::to_string(h);
}

ResourceListener::CompleteHandler DynamicSpriteAtlas::Handler() {
    return ResourceListener::CompleteHandler(shared_from_this(), &DynamicSpriteAtlas::OnIconLoaded);
}

void DynamicSpriteAtlas::AddIcon(const std::string& iconPath, int w, int h) {
    auto it = std::find_if(icons.begin(), icons.end(), [&](const Icon& i) { return i.path == iconPath; });
    // A path that is already listed only gains a size; it is not requested again, and a repeated
    // size is dropped.
    if (it != icons.end()) {
        if (std::find(it->sizes.begin(), it->sizes.end(), std::make_pair(w, h)) == it->sizes.end())
            it->sizes.emplace_back(w, h);
        return;
    }
    // The path is listed before it is requested: a completion inside the request finds it.
    icons.push_back(Icon{iconPath, nullptr, {{w, h}}, false});
    // A completion inside the request arrives before the resource is stored below. Packing at that
    // moment would find no texture for this icon, so the flag holds it back.
    adding = true;
    ResourcePtr res;
    try {
        res = ResourceCache::Instance().GetResource(iconPath, Handler(), ResourceType::ASSET_BUNDLE, false);
    } catch (...) {
        adding = false;
        // A path left listed after a failed request would never count as loaded and would block
        // packing, and adding it again would only add a size.
        std::erase_if(icons, [&](const Icon& i) { return i.path == iconPath; });
        throw;
    }
    adding = false;
    // Looked up again because code run by the request may have changed the vector, which would
    // make an earlier iterator invalid.
    auto icon = std::find_if(icons.begin(), icons.end(), [&](const Icon& i) { return i.path == iconPath; });
    if (icon == icons.end()) return;  // destroyed by its own completion's callback
    if (res) {
        icon->resource = res;
        res->Retain();
    }
}

void DynamicSpriteAtlas::OnIconLoaded(ResourcePtr res) {
    if (!res) return;
    auto it = std::find_if(icons.begin(), icons.end(), [&](const Icon& i) { return i.path == res->ResPath(); });
    // The loaded check makes each path count once, and a failed load leaves the path unloaded.
    if (it == icons.end() || it->loaded || !res->IsSuccess()) return;
    it->loaded = true;
    ++loadedIconCount;
    if (!adding && isPacking && !packed && AllLoaded()) HandlePackerSprite();
}

bool DynamicSpriteAtlas::AllLoaded() const {
    // all_of is true for an empty list, so the emptiness check keeps an atlas without icons from
    // counting as loaded.
    return !icons.empty() && std::all_of(icons.begin(), icons.end(), [](const Icon& i) { return i.loaded; });
}

// Each overload clears the other's callback, so only the latest one is kept. If every icon has
// loaded, packing runs inside this call and the callback fires before Pack returns.
void DynamicSpriteAtlas::Pack(const script::LuaFunction& cb, const script::LuaTable& self) {
    callback = cb;
    callbackSelf = self;
    nativeCallback = nullptr;
    isPacking = true;
    if (!packed && loadedIconCount > 0 && AllLoaded()) HandlePackerSprite();
}

void DynamicSpriteAtlas::Pack(std::function<void()> cb) {
    callback = {};
    callbackSelf = {};
    nativeCallback = std::move(cb);
    isPacking = true;
    if (!packed && loadedIconCount > 0 && AllLoaded()) HandlePackerSprite();
}

void DynamicSpriteAtlas::HandlePackerSprite() {
    // Set first, so that neither a late completion nor a Pack call from the callback starts a
    // second packing.
    packed = true;
    std::vector<std::shared_ptr<engine::Texture2D>> copies;
    std::vector<std::string> names;
    for (const Icon& icon : icons) {
        auto texture = icon.resource ? std::dynamic_pointer_cast<engine::Texture2D>(icon.resource->GetAsset()) : nullptr;
        if (!texture || !texture->IsAlive()) {
            CLogger::LogError("DynamicSpriteAtlas: the asset of [" + icon.path + "] is not a texture");
            continue;
        }
        for (const auto& [w, h] : icon.sizes) {
            // Both sides must be above 0: 64 x 0 uses the texture's own size, though its name
            // still ends in "_64_0".
            const bool resize = w > 0 && h > 0;
            const int cw = resize ? w : texture->width(), ch = resize ? h : texture->height();
            if (cw > kMaxAtlasSize || ch > kMaxAtlasSize) {
                // Could never fit: refused before a copy of that size is made.
                CLogger::LogError("DynamicSpriteAtlas: " + SpriteName(icon.path, w, h) + " is larger than " +
                                  std::to_string(kMaxAtlasSize) + " pixels");
                continue;
            }
            copies.push_back(SizedCopy(*texture, w, h));
            // names and copies grow together, so the rectangle at index i belongs to the name at
            // index i.
            names.push_back(SpriteName(icon.path, w, h));
        }
    }
    if (!copies.empty()) {
        // The 1 x 1 size is only a start: the final sides are read back after packing and replace
        // the ones given to Create.
        spriteAltas = std::make_shared<engine::Texture2D>(1, 1);
        spriteAltas->SetName("DynamicSpriteAtlas");
        const std::vector<engine::Rect> rects = engine::PackTextures(*spriteAltas, copies, kPadding, kMaxAtlasSize);
        for (auto& copy : copies) engine::Object::DestroyImmediate(copy.get());
        if (rects.empty()) {
            CLogger::LogError("DynamicSpriteAtlas: " + std::to_string(copies.size()) + " icons do not fit in " +
                              std::to_string(kMaxAtlasSize) + " x " + std::to_string(kMaxAtlasSize));
            engine::Object::DestroyImmediate(spriteAltas.get());
            spriteAltas.reset();
        } else {
            width = spriteAltas->width();
            height = spriteAltas->height();
            for (size_t i = 0; i < rects.size(); ++i) {
                // The packer's rectangles are fractions of the atlas. In a 256 x 128 atlas, 0.5,
                // 0.25, 0.25, 0.5 becomes x 128, y 32, width 64, height 64.
                const engine::Rect px{rects[i].x * width, rects[i].y * height, rects[i].width * width,
                                      rects[i].height * height};
                auto sprite = engine::Sprite::Create(spriteAltas, px, glm::vec2(0.0f), 100.0f);
                sprite->SetName(names[i]);
                nameToSprite[names[i]] = std::move(sprite);
            }
        }
    }
    // Done before the callback, so that a callback which adds icons or destroys the atlas starts
    // from an empty list.
    ReleaseIcons();
    // A script error reaches whoever ended the packing (Pack, or the resource cache's guarded handler).
    if (nativeCallback) {
        // Called through a copy, because the callback may call RemovePackCallback or Destroy,
        // which clear the member while it runs.
        std::function<void()> cb = nativeCallback;
        cb();
    } else if (callback) {
        if (callbackSelf) callback.Call(callbackSelf);
        else callback.Call();
    }
}

void DynamicSpriteAtlas::ReleaseIcons() {
    // The list is moved out first, so that nothing reached from the calls below can change it
    // during the loop.
    std::vector<Icon> held = std::move(icons);
    icons.clear();
    for (Icon& icon : held) {
        ResourceCache::Instance().RemoveListener(icon.path, Handler());
        if (icon.resource) icon.resource->Release();
    }
}

std::shared_ptr<engine::Sprite> DynamicSpriteAtlas::GetSprite(const std::string& iconPath, int w, int h) const {
    auto it = nameToSprite.find(SpriteName(iconPath, w, h));
    if (it == nameToSprite.end() || !it->second->IsAlive()) return nullptr;
    return it->second;
}

void DynamicSpriteAtlas::RemovePackCallback() {
    callback = {};
    callbackSelf = {};
    nativeCallback = nullptr;
}

void DynamicSpriteAtlas::Destroy() {
    // Callbacks go first, so nothing is reported for a packing that was cut short. The sprites are
    // destroyed before the texture they are cut from.
    RemovePackCallback();
    isPacking = false;
    packed = false;
    loadedIconCount = 0;
    ReleaseIcons();
    for (auto& [name, sprite] : nameToSprite) engine::Object::DestroyImmediate(sprite.get());
    nameToSprite.clear();
    if (spriteAltas) engine::Object::DestroyImmediate(spriteAltas.get());
    spriteAltas.reset();
}

}  // namespace Framework
