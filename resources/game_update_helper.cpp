#include "resources/game_update_helper.h"

#include <atomic>
#include <stdexcept>

#include "core/clogger.h"
#include "core/event_center.h"
#include "resources/hot_update_events.h"

namespace Framework {

namespace {

// Set when the event centre's table is destroyed at process exit. A facade the scripts or the slot
// still hold then has nothing left to unsubscribe from.
std::atomic<bool> eventCentreGone{false};

struct EventCentreLife {
    // Built right after the table (which HasEvent makes on first use), so destroyed just before it.
    EventCentreLife() { EventCenter::HasEvent(0); }
    ~EventCentreLife() { eventCentreGone = true; }
};

void WatchEventCentre() { static EventCentreLife life; }

std::shared_ptr<GameUpdateHelper>& Slot() {
    WatchEventCentre();
    static std::shared_ptr<GameUpdateHelper> instance;
    return instance;
}

}  // namespace

GameUpdateHelper::~GameUpdateHelper() { UnsubscribeForwarders(); }

void GameUpdateHelper::ReleaseForQuit() {
    if (std::shared_ptr<GameUpdateHelper> helper = Slot()) {
        helper->UnsubscribeForwarders();
        helper->handlerMap.clear();
        helper->nextAction = nullptr;
    }
    Slot().reset();
}

void ShutdownHotUpdate() {
    // Each step on its own: a failure of one must not keep the other from its end.
    try {
        // The flow first: its progress tick, then the download worker (joined after its last save),
        // then the extraction (stopped inside its entry and joined); nothing of it runs on afterwards.
        if (GameUpdateMgr::Exists()) GameUpdateMgr::Instance().Dispose();
    } catch (const std::exception& e) {
        CLogger::LogWarn(std::string("ShutdownHotUpdate: ending the update failed: ") + e.what());
    }
    try {
        // Then the facade, whatever the scripts left registered: its forwarders leave the event centre
        // and its script callbacks and next action go while the script host still stands.
        GameUpdateHelper::ReleaseForQuit();
    } catch (const std::exception& e) {
        CLogger::LogWarn(std::string("ShutdownHotUpdate: releasing the update facade failed: ") + e.what());
    }
}

std::shared_ptr<GameUpdateHelper> GameUpdateHelper::Instance() {
    auto& slot = Slot();
    if (!slot) slot = std::make_shared<GameUpdateHelper>();
    return slot;
}

void GameUpdateHelper::SetInstance(std::shared_ptr<GameUpdateHelper> helper) { Slot() = std::move(helper); }

void GameUpdateHelper::AddListener(int eventTypeId, script::LuaFunction handler, script::LuaTable handlerTarget) {
    if (handlerMap.count(eventTypeId))
        throw std::invalid_argument("An item with the same key has already been added. Key: " +
                                    std::to_string(eventTypeId));
    handlerMap.emplace(eventTypeId, LuaHandlerEntry(std::move(handler), std::move(handlerTarget)));
}

void GameUpdateHelper::ClearListeners() { handlerMap.clear(); }

template <class... A>
void GameUpdateHelper::CallScript(int id, A&&... args) {
    auto it = handlerMap.find(id);
    if (it == handlerMap.end()) return;
    LuaHandlerEntry entry = it->second;  // the callback may clear the map
    entry.Call(std::forward<A>(args)...);
}

void GameUpdateHelper::UnsubscribeForwarders() {
    if (!eventCentreGone.load())
        for (auto& undo : _unsubscribe) undo();
    _unsubscribe.clear();
}

void GameUpdateHelper::SubscribeForwarders() {
    WatchEventCentre();
    // Whatever was subscribed before goes first, so each event reaches a callback exactly once.
    UnsubscribeForwarders();
    std::weak_ptr<GameUpdateHelper> weak = weak_from_this();
    auto add = [this](int id, auto callback) {
        EventCenter::AddListener(id, callback);
        _unsubscribe.push_back([id, callback] {
            if (!EventCenter::HasEvent(id)) return;
            try {
                EventCenter::RemoveListener(id, callback);
            } catch (const std::exception&) {
                // The id was dropped and re-registered with another signature: nothing of ours is left.
            }
        });
    };
    using T = HotUpdateEventType;
    auto self = [weak] { return weak.lock(); };

    add(EventId(T::RequestRemoteVersionFail), Callback<std::string, UpdateAction>([self](std::string e, UpdateAction a) {
            if (auto h = self()) {
                h->nextAction = std::move(a);
                h->CallScript(EventId(T::RequestRemoteVersionFail), e);
            }
        }));
    add(EventId(T::RequestRemoteVersionSuccess),
        Callback<ResponseVersionManifestData>([self](ResponseVersionManifestData m) {
            if (auto h = self())
                h->CallScript(EventId(T::RequestRemoteVersionSuccess), m.version, m.zoneId, m.review, m.loginUrl,
                              m.force);
        }));
    add(EventId(T::RequestRemoteProjectManifestFail),
        Callback<std::string, UpdateAction>([self](std::string e, UpdateAction a) {
            if (auto h = self()) {
                h->nextAction = std::move(a);
                h->CallScript(EventId(T::RequestRemoteProjectManifestFail), e);
            }
        }));
    for (T t : {T::RequestRemoteProjectManifestSuccess, T::HotUpdateAllDownloadSuccess, T::StartUnzipNotify,
                T::DiskSpaceInsufficient, T::UnzipSuccess, T::HotUpdateComplete}) {
        const int id = EventId(t);
        add(id, Callback<>([self, id] {
                if (auto h = self()) h->CallScript(id);
            }));
    }
    add(EventId(T::NeedPackageUpdate), Callback<std::string>([self](std::string appUrl) {
            if (auto h = self()) h->CallScript(EventId(T::NeedPackageUpdate), appUrl);
        }));
    add(EventId(T::StartHotUpdateNotify),
        Callback<int64_t, int64_t, UpdateAction>([self](int64_t got, int64_t total, UpdateAction start) {
            if (auto h = self()) {
                h->nextAction = std::move(start);
                h->CallScript(EventId(T::StartHotUpdateNotify), got, total);
            }
        }));
    add(EventId(T::HotUpdateDownloadProgress), Callback<int64_t, int64_t>([self](int64_t got, int64_t total) {
            if (auto h = self()) h->CallScript(EventId(T::HotUpdateDownloadProgress), got, total);
        }));
    add(EventId(T::HotUpdateDownloadFail),
        Callback<DownloadTaskPtr, std::string, UpdateAction>([self](DownloadTaskPtr task, std::string e, UpdateAction a) {
            if (auto h = self()) {
                h->nextAction = std::move(a);
                if (task)
                    h->CallScript(EventId(T::HotUpdateDownloadFail), task->url, static_cast<int>(task->errorCode),
                                  task->file, task->fileLength, e);
            }
        }));
    add(EventId(T::UnzipProgress), Callback<float>([self](float p) {
            if (auto h = self()) h->CallScript(EventId(T::UnzipProgress), p);
        }));
    add(EventId(T::UnzipFail), Callback<UnzipStatus, UpdateAction>([self](UnzipStatus s, UpdateAction a) {
            if (auto h = self()) {
                h->nextAction = std::move(a);
                h->CallScript(EventId(T::UnzipFail), static_cast<int>(s));
            }
        }));
}

void GameUpdateHelper::StartUpdate(const std::string& domain, const std::string& appCode, int32_t platform,
                                   const std::string& channel, int32_t versionCode, const std::string& packageName) {
    SubscribeForwarders();
    GameUpdateMgr::Instance().CheckUpdate(domain, appCode, platform, channel, versionCode, packageName);
}

void GameUpdateHelper::StartUpdate(const std::string& domain, const std::string& appCode, int32_t platform,
                                   const std::string& channel) {
    SubscribeForwarders();
    GameUpdateMgr::Instance().CheckUpdate(domain, appCode, platform, channel);
}

void GameUpdateHelper::StartUpdate(const std::string& versionManifestUrl, const std::string& projectManifestUrl) {
    SubscribeForwarders();
    GameUpdateMgr::Instance().CheckUpdate(versionManifestUrl, projectManifestUrl);
}

void GameUpdateHelper::RequestRemoteVersion(const std::string& domain, const std::string& appCode, int32_t platform,
                                            const std::string& channel, int32_t versionCode,
                                            const std::string& packageName) {
    std::weak_ptr<GameUpdateHelper> weak = weak_from_this();
    GameUpdateMgr::Instance().RequestRemoteVersion(
        [weak](const std::string& e) {
            if (auto h = weak.lock()) h->CallScript(EventId(HotUpdateEventType::RequestRemoteVersionFail), e);
        },
        [weak](const ResponseVersionManifestData& m) {
            if (auto h = weak.lock())
                h->CallScript(EventId(HotUpdateEventType::RequestRemoteVersionSuccess), m.version, m.zoneId, m.review,
                              m.loginUrl, m.force);
        },
        domain, appCode, platform, channel, versionCode, packageName);
}

void GameUpdateHelper::DoNext() {
    if (!nextAction) return;
    UpdateAction action = nextAction;  // the action stays stored, and may replace it while it runs
    action();
}

}  // namespace Framework
