/*
 * Looks up or creates the entry of an address, queues it, downloads it in a coroutine and then
 * calls the waiting handlers. A new request goes through GetResource, Load, StartQueued, Download
 * and Complete; Download ends by calling StartQueued again, so each finished download pulls in the
 * next waiting one. The table, the handler lists, the queue and the loading set share the same
 * entry objects, compared by pointer rather than address. Handlers may call back into the cache or
 * destroy it, so the bookkeeping is settled before they run.
 */
#include "resources/www_image_cache.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <stdexcept>

#include "core/clogger.h"
#include "engine/web_request.h"
#include "script/error.h"

namespace Framework {

namespace {

// True for an empty string too, as all_of is on an empty range. The unsigned char parameter
// matters: isspace is undefined for negative values, which bytes above 127 give where char is
// signed.
bool IsBlank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

WWWImageResourcePtr WWWImageCache::GetResource(const std::optional<std::string>& url, const LoadHandler& onComplete) {
    return GetResource(url, Listener{onComplete, {}, {}});
}

WWWImageResourcePtr WWWImageCache::GetResource(const std::optional<std::string>& url,
                                               const script::LuaFunction& luaHandler,
                                               const script::LuaTable& luaTarget) {
    return GetResource(url, Listener{{}, luaHandler, luaTarget});
}

WWWImageResourcePtr WWWImageCache::GetResource(const std::optional<std::string>& url, Listener listener) {
    if (!url || IsBlank(*url)) {
        CLogger::LogError("[url=" + url.value_or("") + "], www image path is empty!");
        // A missing address is the caller's error; an empty or blank one becomes an entry that fails.
        if (!url) throw std::invalid_argument("WWWImageCache.GetResource: no url");
    }
    // Taken before the listener is moved from below.
    const bool hasHandler = listener.handler || listener.luaHandler;
    if (auto it = _imgResources.find(*url); it != _imgResources.end()) {
        // A copy of the pointer, since a handler called below may remove the entry from the table.
        WWWImageResourcePtr res = it->second;
        if (!res->IsDone()) {
            if (hasHandler) AddListener(res, std::move(listener));
        } else if (hasHandler) {
            if (listener.handler) listener.handler(res);
            if (listener.luaHandler) script::LuaCallback(listener.luaHandler, listener.luaTarget).Call(res);
        }
        return res;
    }
    auto res = std::make_shared<WWWImageResource>(*url);
    // The entry and its handler are registered before Load, because Load may start the download
    // within this call and completion looks both up.
    _imgResources[*url] = res;
    res->Retain();
    if (hasHandler) AddListener(res, std::move(listener));
    Load(res);
    return res;
}

void WWWImageCache::AddListener(const WWWImageResourcePtr& res, Listener listener) {
    _completeHandlers[res].push_back(std::move(listener));
}

void WWWImageCache::RemoveListenerWhere(const std::string& url, const std::function<bool(const Listener&)>& match) {
    auto it = _imgResources.find(url);
    if (it == _imgResources.end()) return;
    auto handlers = _completeHandlers.find(it->second);
    if (handlers == _completeHandlers.end()) return;
    auto& list = handlers->second;
    // Erases the earliest match only: a handler registered twice is still called once.
    if (auto l = std::find_if(list.begin(), list.end(), match); l != list.end()) list.erase(l);
}

void WWWImageCache::RemoveListener(const std::string& url, const LoadHandler& onComplete) {
    if (!onComplete) return;
    RemoveListenerWhere(url, [&](const Listener& l) { return l.handler && l.handler == onComplete; });
}

void WWWImageCache::RemoveListener(const std::string& url, const script::LuaFunction& luaHandler) {
    if (!luaHandler) return;
    RemoveListenerWhere(url, [&](const Listener& l) { return l.luaHandler && l.luaHandler == luaHandler; });
}

// Does nothing for an entry that is already waiting or running, so the queue's reference is taken
// once. A new entry goes from count 1 to 2 here and returns to 1 when Download releases it.
void WWWImageCache::Load(const WWWImageResourcePtr& res) {
    if (_loadingDict.contains(res) || std::find(_waitLoadQueue.begin(), _waitLoadQueue.end(), res) != _waitLoadQueue.end())
        return;
    res->Retain();
    _waitLoadQueue.push_back(res);
    StartQueued();
}

// With a limit of 3 and five new addresses, three start and two wait; each finish lets one more
// start.
void WWWImageCache::StartQueued() {
    while (_concurCount < MAX_CONCUR_COUNT && !_waitLoadQueue.empty()) {
        WWWImageResourcePtr res = _waitLoadQueue.front();
        _waitLoadQueue.pop_front();
        // Marked as loading before the routine starts, so the entry is never in neither the queue
        // nor the loading set while its download runs.
        _loadingDict.insert(res);
        // The routine's first step counts it as running, inside this call, before the limit is tested again.
        StartTask(Download(res));
    }
}

// Takes the pointer by value: the coroutine's own copy keeps the entry alive across the wait,
// whatever happens to the table.
engine::Task WWWImageCache::Download(WWWImageResourcePtr res) {
    ++_concurCount;
    std::shared_ptr<engine::WebRequest> request = engine::WebRequest::GetTexture(res->url);
    request->SetMaxBodySize(kMaxImageBytes);
    request->SetTimeout(downloadTimeOutSeconds);
    // Disposed on every way out, also when the component goes while the request runs.
    struct Disposer {
        std::shared_ptr<engine::WebRequest> request;
        ~Disposer() { request->Dispose(); }
    } disposer{request};
    request->Send();
    co_await engine::Await(request);

    if (request->error().empty() && request->texture()) {
        res->_tex2D = request->texture();
    } else {
        // The text must not be empty, because IsSuccess judges a finished entry by its empty error
        // text. An answer without error but without texture therefore gets a text of its own.
        res->_errorText = request->error().empty() ? std::string("no picture") : request->error();
        CLogger::LogError("Load www image [" + res->url + "] failed");
    }
    request->Dispose();

    engine::Ref<WWWImageCache> self(this);
    // The slot is freed and the entry marked done before the handlers run. A handler asking for a
    // new address can then start it at once, and one asking for this address gets the finished
    // entry.
    --_concurCount;
    if (_concurCount < 0) CLogger::LogError("The count of download concurrence instances < 0!");
    res->_isDone = true;
    res->Release();  // the queue's reference
    _loadingDict.erase(res);
    Complete(res);
    if (self) StartQueued();  // a handler may have destroyed the cache
}

void WWWImageCache::Complete(const WWWImageResourcePtr& res) {
    engine::Ref<WWWImageCache> self(this);  // a handler may destroy the cache
    std::vector<Listener> listeners;
    if (auto it = _completeHandlers.find(res); it != _completeHandlers.end()) {
        // Moved out first, so handlers can add or remove registrations without disturbing the
        // loop. Removing a listener from inside a handler no longer affects this round.
        listeners = std::move(it->second);
        _completeHandlers.erase(it);
    }
    for (const Listener& l : listeners) {
        try {
            if (l.handler) l.handler(res);
            if (l.luaHandler) script::LuaCallback(l.luaHandler, l.luaTarget).Call(res);
        } catch (const script::ScriptError& e) {
            CLogger::LogError("WWWImageResource Handle Error=====>" + res->url + "@" + e.message() + "@" + e.traceback());
        } catch (const std::exception& e) {
            CLogger::LogError("WWWImageResource Handle Error=====>" + res->url + "@" + e.what() + "@");
        }
    }
    if (!res->IsSuccess()) {
        // Out of the table whatever its count, so that the next request downloads again.
        if (self) {
            auto it = _imgResources.find(res->url);
            // The pointer check protects a successor: a handler may have destroyed this entry and
            // requested the address again, which puts a new entry under the same key.
            if (it != _imgResources.end() && it->second == res) _imgResources.erase(it);
        }
        res->Destroy();
    }
}

void WWWImageCache::DestroyResource(const std::string& url) {
    if (auto it = _imgResources.find(url); it != _imgResources.end()) DestroyResource(WWWImageResourcePtr(it->second));
}

void WWWImageCache::DestroyResource(const WWWImageResourcePtr& res) {
    if (!res || res->IsDestroy()) return;
    // The argument may refer to a slot in the table or queue that is erased below; this copy keeps
    // the entry valid until Destroy.
    WWWImageResourcePtr keep = res;
    auto forget = [&] {
        if (auto it = _imgResources.find(keep->url); it != _imgResources.end() && it->second == keep) _imgResources.erase(it);
    };
    if (keep->IsDone()) {
        // Count 1 is the cache's own reference; anything above it means a user still retains the
        // picture, so the entry stays.
        if (keep->RefCount() > 1) {
            CLogger::LogError("DestroyWWWImageResource[url=" + keep->url + "],RefCount>1.");
            return;
        }
        forget();
    } else {
        // An unfinished entry loses its handlers whatever its count. If it is running, the
        // download continues and the entry stays in the table; if it is waiting, it leaves both
        // table and queue and is destroyed.
        _completeHandlers.erase(keep);
        if (IsLoading(keep)) return;
        forget();
        RemoveResource(keep);
    }
    keep->Destroy();
}

void WWWImageCache::DestroyUnusedResources() {
    _destroyTmpList.clear();
    // Works on a snapshot, because DestroyResource erases from the table being walked. Waiting and
    // running entries are passed over, as the queue's reference lifts them to 2.
    for (const auto& [url, res] : _imgResources) _destroyTmpList.push_back(res);
    for (const WWWImageResourcePtr& res : _destroyTmpList) {
        if (!res->IsDestroy() && res->RefCount() <= 1) DestroyResource(res);
    }
    _destroyTmpList.clear();
}

bool WWWImageCache::IsLoading(const WWWImageResourcePtr& res) const { return res && _loadingDict.contains(res); }

void WWWImageCache::RemoveResource(const WWWImageResourcePtr& res) {
    if (!res || IsLoading(res)) return;
    auto it = std::find(_waitLoadQueue.begin(), _waitLoadQueue.end(), res);
    if (it == _waitLoadQueue.end()) return;
    _waitLoadQueue.erase(it);
    // Released only when the entry was really found in the queue, so that reference is given back
    // once.
    res->Release();
}

WWWImageResourcePtr WWWImageCache::Find(const std::string& url) const {
    auto it = _imgResources.find(url);
    return it == _imgResources.end() ? nullptr : it->second;
}

void WWWImageCache::OnDestroy() {
    // The download routines end with the component; nothing is called for what they leave.
    _completeHandlers.clear();
    _waitLoadQueue.clear();
    _loadingDict.clear();
    // Entries are dropped without Destroy, so a user still holding a pointer keeps its texture.
    _imgResources.clear();
    _concurCount = 0;
    SingletonComponent<WWWImageCache>::OnDestroy();
}

}  // namespace Framework

SELVANE_REGISTER(Framework::WWWImageCache);
