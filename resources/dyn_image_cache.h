#pragma once
// Icons by resource path on UI images: every image that shows the same path shares one sprite made
// from one loaded bundle resource.
//
//   auto& icons = Framework::DynImageCache::Instance();
//   icons.SetImage(image, "ui/icons/sword", [](float w, float h) { ... });   // shown now or once loaded
//   icons.ClearImage(image);                                                // hidden and detached
//   icons.ReleaseAllUnused();                                               // drops what no image shows
//
// An entry per path holds one reference on its resource and the sprite (the whole texture, pivot at the
// lower left, 100 pixels per unit) once loaded. The last image leaving an entry releases nothing; only
// ReleaseAllUnused does. A path whose load failed keeps its entry, without a resource, while images
// wait on it: their callbacks stay pending and the path is not requested again until the entry goes.
// A destroyed image counts as gone: it is skipped when an icon arrives and leaves its entry at the next
// ReleaseAllUnused. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/singleton.h"
#include "engine/asset.h"
#include "engine/scene_object.h"
#include "engine/ui/image.h"
#include "resources/resource.h"

namespace Framework {

// One shared icon.
struct DynImageResource {
    ResourcePtr res;                          // held with one reference once loaded
    std::shared_ptr<engine::Sprite> sprite;   // none until loaded
    std::string url;
    std::vector<engine::Ref<engine::Image>> users;  // in attachment order
};

class DynImageCache : public Singleton<DynImageCache> {
public:
    using Image = engine::Image;
    using SizeCallback = std::function<void(float width, float height)>;

    // A missing or empty path clears the image. Setting the path the image already shows (or waits
    // for) does nothing, and the callback given then is neither kept nor called. A null image is ignored.
    void SetImage(Image* image, const std::optional<std::string>& iconUrl, SizeCallback callback = {});
    // Disables the image, clears its sprite and override sprite, detaches it and drops its callback.
    void ClearImage(Image* image);
    // Drops every entry that no live image uses: a loaded one destroys its sprite and releases its
    // resource once; a loading or failed one stops listening for its path.
    void ReleaseAllUnused();

    // For tests and diagnostics.
    const DynImageResource* Entry(const std::string& iconUrl) const;
    size_t EntryCount() const { return _resDict.size(); }
    // Forgets every entry without releasing anything (test fixtures reset the resource cache too).
    void ResetForTests();

private:
    using Key = const void*;
    static Key KeyOf(const Image* image) { return image->Handle().get(); }

    void OnIconResLoaded(ResourcePtr res);
    void Detach(Key key);

    std::map<std::string, std::shared_ptr<DynImageResource>, std::less<>> _resDict;
    // Keyed by the image's handle, which its Ref in the entry keeps alive, so a key is never reused
    // while the image is listed.
    std::map<Key, std::shared_ptr<DynImageResource>> _useFlags;
    std::map<Key, SizeCallback> _reqCallbacks;
    std::vector<std::string> _toDelete;
};

}  // namespace Framework
