#pragma once
// Pictures by web address: each address is downloaded once into a texture that its users share with a
// reference count; at most three downloads run at once, the others wait in arrival order.
//
//   auto* cache = Framework::WWWImageCache::Instance();          // placed on a persistent object
//   auto res = cache->GetResource(url, [](std::shared_ptr<Framework::WWWImageResource> r) {
//       if (r->IsSuccess()) { show(r->tex2D()); r->Retain(); }  // Release() when no longer shown
//   });
//   cache->DestroyUnusedResources();                             // drops what nobody retains
//
// Reference count of an entry: 1 for the cache from creation, 1 more while it waits for or runs its
// download, and 1 for each Retain of a user. A lookup of an existing entry adds nothing. A failed
// download calls its handlers with the failed entry, then destroys it, so that the next request of the
// address downloads again. A handler that throws is logged and the next one runs.
//
// Downloaded bytes are outside input: a body above kMaxImageBytes, a picture that does not decode and a
// server silent for downloadTimeOutSeconds all end as a failed download with an error text.
// The component is never created on demand: the start-up or the scripts put it on a persistent object.
// Main thread only.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/delegate.h"
#include "core/singleton_component.h"
#include "engine/asset.h"
#include "engine/task.h"
#include "script/lua_ref.h"

namespace Framework {

class WWWImageResource {
public:
    explicit WWWImageResource(std::string url) : url(std::move(url)) {}

    const std::string url;

    bool IsDone() const { return _isDone; }
    const std::string& ErrorText() const { return _errorText; }
    bool IsSuccess() const { return _isDone && _errorText.empty(); }
    bool IsDestroy() const { return _isDestroy; }
    int RefCount() const { return _refCount; }
    // None until the download succeeded, after destruction, and once the texture itself was destroyed.
    std::shared_ptr<engine::Texture2D> tex2D() const { return _tex2D && _tex2D->IsAlive() ? _tex2D : nullptr; }

    void Retain() { ++_refCount; }
    void Release() {
        if (_refCount > 0) --_refCount;
    }
    // Drops the texture reference and marks the entry destroyed, once. The texture object is left to
    // the engine's sweep of unused assets.
    void Destroy() {
        if (_isDestroy) return;
        _isDestroy = true;
        _tex2D.reset();
    }

private:
    friend class WWWImageCache;
    bool _isDone = false;
    std::string _errorText;
    bool _isDestroy = false;
    std::shared_ptr<engine::Texture2D> _tex2D;
    int _refCount = 0;
};

using WWWImageResourcePtr = std::shared_ptr<WWWImageResource>;

class WWWImageCache : public SingletonComponent<WWWImageCache> {
    SELVANE_OBJECT(WWWImageCache, SingletonComponent<WWWImageCache>, "Framework.WWWImageCache")

public:
    using LoadHandler = Delegate<WWWImageResourcePtr>;

    static inline int MAX_CONCUR_COUNT = 3;
    static constexpr size_t kMaxImageBytes = size_t{16} << 20;
    static inline int downloadTimeOutSeconds = 30;

    // The entry of the address, made and queued when new. A blank address is logged as an error and
    // goes on (its download fails). A finished entry calls onComplete at once, successful or not.
    WWWImageResourcePtr GetResource(const std::optional<std::string>& url, const LoadHandler& onComplete = {});
    WWWImageResourcePtr GetResource(const std::optional<std::string>& url, const script::LuaFunction& luaHandler,
                                    const script::LuaTable& luaTarget = {});
    // Removes one registration of that handler from the address's pending handlers.
    void RemoveListener(const std::string& url, const LoadHandler& onComplete);
    void RemoveListener(const std::string& url, const script::LuaFunction& luaHandler);

    void DestroyResource(const std::string& url);
    void DestroyResource(const WWWImageResourcePtr& res);
    // Destroys every entry whose count is at most 1 and that is not destroyed yet.
    void DestroyUnusedResources();
    bool IsLoading(const WWWImageResourcePtr& res) const;
    // Takes a queued entry (not loading) out of the queue, with the queue's reference.
    void RemoveResource(const WWWImageResourcePtr& res);

    // For tests and diagnostics.
    WWWImageResourcePtr Find(const std::string& url) const;
    int ConcurrentCount() const { return _concurCount; }
    size_t WaitingCount() const { return _waitLoadQueue.size(); }

protected:
    void OnDestroy() override;

private:
    struct Listener {
        LoadHandler handler;
        script::LuaFunction luaHandler;
        script::LuaTable luaTarget;
    };

    WWWImageResourcePtr GetResource(const std::optional<std::string>& url, Listener listener);
    void AddListener(const WWWImageResourcePtr& res, Listener listener);
    void RemoveListenerWhere(const std::string& url, const std::function<bool(const Listener&)>& match);
    void Load(const WWWImageResourcePtr& res);
    void StartQueued();
    engine::Task Download(WWWImageResourcePtr res);
    void Complete(const WWWImageResourcePtr& res);

    std::map<std::string, WWWImageResourcePtr, std::less<>> _imgResources;
    std::map<WWWImageResourcePtr, std::vector<Listener>> _completeHandlers;
    std::vector<WWWImageResourcePtr> _destroyTmpList;
    std::deque<WWWImageResourcePtr> _waitLoadQueue;
    int _concurCount = 0;
    std::set<WWWImageResourcePtr> _loadingDict;
};

}  // namespace Framework
