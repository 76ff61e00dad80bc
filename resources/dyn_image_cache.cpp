/*
 * Shares one loaded icon among the UI images that show the same path. SetImage ties an image to
 * its path's entry and requests the resource only when that entry is new; the completion handler
 * builds the sprite, gives it to the images still waiting and runs their size callbacks. Three
 * maps have to agree: entries by path, the entry each image uses, and the callbacks still pending.
 * Changing or clearing an image only detaches it, so an entry without users can be reused until
 * ReleaseAllUnused drops it.
 */
#include "resources/dyn_image_cache.h"

#include <algorithm>
#include <exception>

#include "core/clogger.h"
#include "resources/resource_cache.h"
#include "script/error.h"

namespace Framework {

namespace {

// Script errors have their own handler because they carry a traceback for the log; for other
// standard exceptions the part after the second @ stays empty.
void CallSizeCallback(const DynImageCache::SizeCallback& callback, const std::string& url, float w, float h) {
    if (!callback) return;
    // One image's failing callback must not keep the icon from the images after it.
    try {
        callback(w, h);
    } catch (const script::ScriptError& e) {
        CLogger::LogError("DynImageCache callback error=====>" + url + "@" + e.message() + "@" + e.traceback());
    } catch (const std::exception& e) {
        CLogger::LogError("DynImageCache callback error=====>" + url + "@" + e.what() + "@");
    }
}

}  // namespace

void DynImageCache::SetImage(Image* image, const std::optional<std::string>& iconUrl, SizeCallback callback) {
    if (!image || !image->IsAlive()) return;
    if (!iconUrl || iconUrl->empty()) {
        ClearImage(image);
        return;
    }
    const Key key = KeyOf(image);
    if (auto it = _useFlags.find(key); it != _useFlags.end()) {
        if (it->second->url == *iconUrl) return;
        // An image belongs to one entry at a time, so it leaves the old one, along with any
        // pending callback, before it joins the next.
        Detach(key);
    }
    image->SetEnabled(false);
    image->SetSprite(nullptr);

    if (auto it = _resDict.find(*iconUrl); it != _resDict.end()) {
        std::shared_ptr<DynImageResource> entry = it->second;
        entry->users.emplace_back(image);
        _useFlags[key] = entry;
        if (entry->res && entry->sprite) {
            image->SetSprite(entry->sprite);
            image->SetEnabled(true);
            const auto& tex = entry->sprite->texture();
            CallSizeCallback(callback, entry->url, tex ? static_cast<float>(tex->width()) : 0.0f,
                             tex ? static_cast<float>(tex->height()) : 0.0f);
        } else if (callback) {
            _reqCallbacks[key] = std::move(callback);
        }
        return;
    }

    auto entry = std::make_shared<DynImageResource>();
    entry->url = *iconUrl;
    entry->users.emplace_back(image);
    _useFlags[key] = entry;
    if (callback) _reqCallbacks[key] = std::move(callback);
    _resDict[*iconUrl] = entry;
    // The handler may run inside this call when the resource is already loaded: the entry is in place.
    ResourceCache::Instance().GetResource(*iconUrl, ResourceListener::CompleteHandler(this, &DynImageCache::OnIconResLoaded),
                                          ResourceType::ASSET_BUNDLE, true);
}

void DynImageCache::ClearImage(Image* image) {
    if (!image) return;
    if (image->IsAlive()) {
        image->SetEnabled(false);
        image->SetOverrideSprite(nullptr);
        image->SetSprite(nullptr);
    }
    // A destroyed image skips the visual changes above but is still detached, since its handle is
    // all the key needs.
    Detach(KeyOf(image));
}

void DynImageCache::Detach(Key key) {
    if (auto it = _useFlags.find(key); it != _useFlags.end()) {
        // Compares raw handles, which a Ref keeps after its image is destroyed, when get() gives
        // null.
        std::erase_if(it->second->users,
                      [key](const engine::Ref<Image>& u) { return u.RawHandle().get() == key; });
        _useFlags.erase(it);
    }
    _reqCallbacks.erase(key);
}

void DynImageCache::OnIconResLoaded(ResourcePtr res) {
    if (!res || !res->IsSuccess()) return;
    auto it = _resDict.find(res->ResPath());
    if (it == _resDict.end()) return;
    std::shared_ptr<DynImageResource> entry = it->second;
    if (entry->res) return;  // already shown (a second completion of the same path)

    auto texture = std::dynamic_pointer_cast<engine::Texture2D>(res->GetAsset());
    if (!texture || !texture->IsAlive()) {
        // No sprite can be made: the entry stays as a failed one.
        CLogger::LogError("DynImageCache: the asset of [" + res->ResPath() + "] is not a texture");
        return;
    }
    // A non-null res marks the entry as loaded: later completions return early, and
    // ReleaseAllUnused knows there is a reference to give back.
    entry->res = res;
    res->Retain();
    const float w = static_cast<float>(texture->width());
    const float h = static_cast<float>(texture->height());
    // A 128 x 64 texture gives the rectangle 0, 0, 128, 64, which is 1.28 x 0.64 units.
    entry->sprite = engine::Sprite::Create(texture, engine::Rect{0.0f, 0.0f, w, h}, glm::vec2(0.0f), 100.0f);

    // A callback may set or clear images: walk a copy, and show only images still waiting on this entry.
    const std::vector<engine::Ref<Image>> users = entry->users;
    for (const engine::Ref<Image>& user : users) {
        Image* image = user.get();
        if (!image) continue;
        const Key key = KeyOf(image);
        auto use = _useFlags.find(key);
        // If the first image's callback moves the second to another path, the second is still in
        // the copy, but its use now points to a different entry and it is passed over.
        if (use == _useFlags.end() || use->second != entry) continue;
        image->SetSprite(nullptr);
        image->SetSprite(entry->sprite);
        image->SetEnabled(true);
        if (auto cb = _reqCallbacks.find(key); cb != _reqCallbacks.end()) {
            // Taken out of the map before the call: the callback may set or clear this same image,
            // which would erase the function while it runs.
            SizeCallback callback = std::move(cb->second);
            _reqCallbacks.erase(cb);
            CallSizeCallback(callback, entry->url, w, h);
        }
    }
}

void DynImageCache::ReleaseAllUnused() {
    // Destroyed images leave their entries first.
    for (auto it = _useFlags.begin(); it != _useFlags.end();) {
        const Key key = it->first;
        auto& users = it->second->users;
        auto user = std::find_if(users.begin(), users.end(),
                                 [key](const engine::Ref<Image>& u) { return u.RawHandle().get() == key; });
        if (user != users.end() && *user) {
            ++it;
            continue;
        }
        if (user != users.end()) users.erase(user);
        _reqCallbacks.erase(key);
        it = _useFlags.erase(it);
    }
    _toDelete.clear();
    for (auto& [path, entry] : _resDict) {
        if (!entry->users.empty()) continue;
        if (entry->res) {
            // The sprite is built on the resource's texture, so it goes before the reference does.
            if (entry->sprite) engine::Object::DestroyImmediate(entry->sprite.get());
            entry->res->Release();
            entry->sprite.reset();
            entry->res.reset();
        } else {
            // No reference was taken for this entry, so only the listener has to go. The handler
            // is built from the same object and method as in SetImage.
            ResourceCache::Instance().RemoveListener(path, ResourceListener::CompleteHandler(this, &DynImageCache::OnIconResLoaded));
        }
        // Only noted here and erased after the loop, because erasing the current map element would
        // invalidate the range-for's iterator.
        _toDelete.push_back(path);
    }
    for (const std::string& path : _toDelete) _resDict.erase(path);
    _toDelete.clear();
}

const DynImageResource* DynImageCache::Entry(const std::string& iconUrl) const {
    auto it = _resDict.find(iconUrl);
    return it == _resDict.end() ? nullptr : it->second.get();
}

void DynImageCache::ResetForTests() {
    _resDict.clear();
    _useFlags.clear();
    _reqCallbacks.clear();
    _toDelete.clear();
}

}  // namespace Framework
