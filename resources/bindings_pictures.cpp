// Script exports of the picture helpers: the icon cache, the picture cache by web address, the shader
// cache, the runtime sprite atlas, the sprite holder and the sprite colour helpers, and the engine's
// sprite renderer they draw with. Scripts pass engine assets (sprites, shaders) as the objects they
// received; colour texts and paths are UTF-8 texts.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/render/sprite_renderer.h"
#include "resources/dyn_image_cache.h"
#include "resources/dynamic_sprite_atlas.h"
#include "resources/shader_cache.h"
#include "resources/sprite_holder.h"
#include "resources/sprite_util.h"
#include "resources/www_image_cache.h"
#include "script/class.h"
#include "script/shared_asset.h"
#include "script/value_types.h"

namespace {

using namespace Framework;
using script::LuaFunction;
using script::LuaTable;

// The getters hand scripts a bare engine::Object pointer or a plain value, and the setters go
// straight to the renderer's own methods. Only sprite needs a conversion on the way in. size has
// no setter here, so scripts can read it but not assign it.
void BindSpriteRenderer(script::LuaState& state) {
    script::Class<engine::SpriteRenderer>(state, "Engine.SpriteRenderer")
        .Base<engine::Behaviour>()
        .Property("sprite", [](engine::SpriteRenderer& r) -> engine::Object* { return r.sprite().get(); },
                  [](engine::SpriteRenderer& r, engine::Object* s) {
                      // A script holds the sprite as a plain engine::Object, while SetSprite takes
                      // the shared form, so the pointer is converted first. The text names the
                      // property on whose behalf the conversion is made; keep it in step with the
                      // exported name.
                      r.SetSprite(script::SharedAsset<engine::Sprite>(s, "SpriteRenderer.sprite"));
                  })
        .Property("color", [](engine::SpriteRenderer& r) { return r.color(); }, &engine::SpriteRenderer::SetColor)
        .Property("flipX", &engine::SpriteRenderer::flipX, &engine::SpriteRenderer::SetFlipX)
        .Property("flipY", &engine::SpriteRenderer::flipY, &engine::SpriteRenderer::SetFlipY)
        .Property("sortingOrder", &engine::SpriteRenderer::sortingOrder, &engine::SpriteRenderer::SetSortingOrder)
        .Property("size", &engine::SpriteRenderer::size);
}

// Registers two image caches, the resource object that the second one gives out, and the shader
// cache, which has no instance.
void BindImageCaches(script::LuaState& state) {
    // The url of SetImage is optional, so nil arrives as std::nullopt and not as an empty text. A
    // call without the third argument gets an empty SizeCallback from the defaults.
    script::Class<DynImageCache>(state, "Framework.DynImageCache")
        .StaticProperty("Instance", [] { return &DynImageCache::Instance(); })
        .Method("SetImage",
                [](DynImageCache& c, engine::Image* image, std::optional<std::string> url,
                   DynImageCache::SizeCallback callback) { c.SetImage(image, url, std::move(callback)); },
                script::Defaults(DynImageCache::SizeCallback()))
        .Method("ClearImage", [](DynImageCache& c, engine::Image* image) { c.ClearImage(image); })
        .Method("ReleaseAllUnused", &DynImageCache::ReleaseAllUnused);

    // Retain and Release are exported as they are, so a script that takes a reference has to give
    // it back itself. The state properties have no setters and can't be changed from a script.
    script::Class<WWWImageResource>(state, "Framework.WWWImageResource")
        .Property("url", [](WWWImageResource& r) { return r.url; })
        .Property("IsDone", &WWWImageResource::IsDone)
        .Property("ErrorText", [](WWWImageResource& r) -> std::optional<std::string> {
            // An empty error text becomes nil. In Lua an empty string counts as true, so without
            // this step a test such as "if res.ErrorText then" would also pass for a resource
            // without an error.
            if (r.ErrorText().empty()) return std::nullopt;
            return r.ErrorText();
        })
        .Property("IsSuccess", &WWWImageResource::IsSuccess)
        .Property("IsDestroy", &WWWImageResource::IsDestroy)
        .Property("RefCount", &WWWImageResource::RefCount)
        .Property("tex2D", [](WWWImageResource& r) -> engine::Object* { return r.tex2D().get(); })
        .Method("Retain", &WWWImageResource::Retain)
        .Method("Release", &WWWImageResource::Release)
        .Method("Destroy", &WWWImageResource::Destroy);

    // Exists can be asked without going through Instance. MAX_CONCUR_COUNT is read through a
    // function at each access and has no setter. DestroyResource has two forms, told apart by the
    // argument type: a resource object or its url.
    script::Class<WWWImageCache>(state, "Framework.WWWImageCache")
        .StaticProperty("Instance", [] { return WWWImageCache::Instance(); })
        .StaticProperty("Exists", [] { return WWWImageCache::Exists(); })
        .StaticProperty("MAX_CONCUR_COUNT", [] { return WWWImageCache::MAX_CONCUR_COUNT; })
        .Method("GetResource",
                [](WWWImageCache& c, std::optional<std::string> url, LuaFunction onComplete, LuaTable self) {
                    // A script may leave out onComplete and self: GetResource(url) arrives with an
                    // empty LuaFunction and an empty LuaTable. A nil url is passed on as
                    // std::nullopt, so the cache has to deal with it.
                    return c.GetResource(url, onComplete, self);
                },
                script::Defaults(LuaFunction(), LuaTable()))
        .Method("RemoveListener", [](WWWImageCache& c, std::string url, LuaFunction onComplete) {
            // Unlike GetResource, this takes a required url and no self table, so a listener is
            // named by its url and function alone.
            c.RemoveListener(url, onComplete);
        })
        .Method("DestroyResource", [](WWWImageCache& c, std::shared_ptr<WWWImageResource> res) { c.DestroyResource(res); })
        .Method("DestroyResource", [](WWWImageCache& c, std::string url) { c.DestroyResource(url); })
        .Method("DestroyUnusedResources", &WWWImageCache::DestroyUnusedResources)
        .Method("IsLoading", [](WWWImageCache& c, std::shared_ptr<WWWImageResource> res) { return c.IsLoading(res); })
        .Method("RemoveResource", [](WWWImageCache& c, std::shared_ptr<WWWImageResource> res) { c.RemoveResource(res); });

    // Exported as a static class: scripts call the two functions on the name itself, and there is
    // no Instance to fetch.
    script::StaticClass(state, "Framework.ShaderCache")
        .Static("AddShader",
                [](engine::Object* s) {
                    // The shader takes the same path as a sprite: a plain engine::Object from the
                    // script, turned into the shared form that AddShader takes. Find goes the
                    // other way and returns the bare pointer.
                    ShaderCache::AddShader(script::SharedAsset<engine::Shader>(s, "ShaderCache.AddShader"));
                })
        .Static("Find", [](std::string name) -> engine::Object* { return ShaderCache::Find(name).get(); });
}

// Covers the atlas, the holder component and the colour helpers. Where a C++ method can't be bound
// as it stands, a small lambda settles the argument types.
void BindSprites(script::LuaState& state) {
    // Scripts get an atlas from the static Create. The width and height of AddIcon and GetSprite
    // both default to 0, so AddIcon(path) arrives as w = 0 and h = 0. Keep the two defaults equal,
    // so that an icon added without a size is also asked for with the same values.
    script::Class<DynamicSpriteAtlas>(state, "Framework.DynamicSpriteAtlas")
        .Static("Create", &DynamicSpriteAtlas::Create)
        .Property("width", &DynamicSpriteAtlas::Width)
        .Property("height", &DynamicSpriteAtlas::Height)
        .Property("loadedIconCount", &DynamicSpriteAtlas::LoadedIconCount)
        .Property("isPacking", &DynamicSpriteAtlas::IsPacking)
        .Property("spriteAltas", [](DynamicSpriteAtlas& a) -> engine::Object* { return a.SpriteAltas().get(); })
        .Method("AddIcon", [](DynamicSpriteAtlas& a, std::string path, int w, int h) { a.AddIcon(path, w, h); },
                script::Defaults(0, 0))
        .Method("Pack", [](DynamicSpriteAtlas& a, LuaFunction cb, LuaTable self) { a.Pack(cb, self); },
                script::Defaults(LuaFunction(), LuaTable()))
        .Method("GetSprite",
                [](DynamicSpriteAtlas& a, std::string path, int w, int h) -> engine::Object* {
                    // Only the bare pointer goes to the script; this lambda passes on no share in
                    // the sprite's ownership.
                    return a.GetSprite(path, w, h).get();
                },
                script::Defaults(0, 0))
        .Method("RemovePackCallback", &DynamicSpriteAtlas::RemovePackCallback)
        .Method("Destroy", &DynamicSpriteAtlas::Destroy);

    // Exported with engine::Behaviour as its base, as the renderer is. Get is a static function
    // that takes the scene object, while pivot, url and spriteRenderer are read-only properties;
    // changes go through the Set methods.
    script::Class<SpriteHolder>(state, "Framework.SpriteHolder")
        .Base<engine::Behaviour>()
        .Static("Get", [](engine::SceneObject* go) { return SpriteHolder::Get(go); })
        .Property("pivot", &SpriteHolder::Pivot)
        .Property("url", &SpriteHolder::Url)
        .Property("spriteRenderer", &SpriteHolder::Renderer)
        .Method("SetSpriteUrl", [](SpriteHolder& h, std::string url) { h.SetSpriteUrl(url); })
        .Method("SetSprite",
                [](SpriteHolder& h, engine::Object* s) {
                    // Same conversion as for SpriteRenderer.sprite, with this method's name as the
                    // label.
                    h.SetSprite(script::SharedAsset<engine::Sprite>(s, "SpriteHolder.SetSprite"));
                })
        .Method("Clear", &SpriteHolder::Clear)
        .Method("SetPivot", &SpriteHolder::SetPivot)
        .Method("SetFlipX", &SpriteHolder::SetFlipX)
        .Method("SetFlipY", &SpriteHolder::SetFlipY)
        .Method("SetColor", &SpriteHolder::SetColor)
        .Method("SetColorRGBA", &SpriteHolder::SetColorRGBA)
        .Method("GetSize", &SpriteHolder::GetSize);

    // SetSpriteColor and DOColor take the colour as a text, which the lambdas receive as a
    // std::string before calling the helper. SetAlpha and DOFade are bound directly.
    script::StaticClass(state, "Framework.SpriteUtil")
        .Static("SetSpriteColor", [](engine::SceneObject* go, std::string c) { SpriteUtil::SetSpriteColor(go, c); })
        .Static("SetAlpha", &SpriteUtil::SetAlpha)
        .Static("DOFade", &SpriteUtil::DOFade)
        .Static("DOColor", [](engine::SceneObject* go, std::string c, float d) { SpriteUtil::DOColor(go, c, d); });
}

// Runs the three binders together, so the single registration below covers every class of this
// group; a new binder has to be called from here to take effect.
void BindPictures(script::LuaState& state) {
    BindSpriteRenderer(state);
    BindImageCaches(state);
    BindSprites(state);
}

// A namespace-scope object: its constructor runs during static initialisation and passes on
// BindPictures under this name, so no other code has to call the binder by name.
script::BindRegistration picturesBindings("resources.pictures", &BindPictures);

}  // namespace
