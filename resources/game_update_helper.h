#pragma once
// The scripts' facade of the launch-time hot update: one script callback per event id, the start of
// the check, and DoNext to resume the flow where it waits (a failure, or the confirmation before the
// download).
//
//   local h = Framework.GameUpdateHelper.Instance
//   h:AddListener(Framework.HotUpdateEventType.StartHotUpdateNotify, function(self, got, total) ... end, self)
//   h:StartUpdate(versionManifestUrl, projectManifestUrl)
//   ...
//   h:DoNext()
//
// StartUpdate subscribes the facade's forwarders on the event centre once: a second StartUpdate in a
// run reaches each callback once, not twice. A facade that outlives the event centre at process exit
// leaves it alone. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/lua_handler_entry.h"
#include "resources/hot_update_mgr.h"

namespace Framework {

class GameUpdateHelper : public std::enable_shared_from_this<GameUpdateHelper> {
public:
    GameUpdateHelper() = default;
    ~GameUpdateHelper();
    GameUpdateHelper(const GameUpdateHelper&) = delete;
    GameUpdateHelper& operator=(const GameUpdateHelper&) = delete;

    // The facade, made on first use; the scripts may replace it.
    static std::shared_ptr<GameUpdateHelper> Instance();
    static void SetInstance(std::shared_ptr<GameUpdateHelper> helper);
    // At quit: the facade in the slot unsubscribes, drops its script callbacks and next action, and
    // the slot lets it go. Part of ShutdownHotUpdate.
    static void ReleaseForQuit();

    // One callback per id; an id that has one already throws std::invalid_argument.
    void AddListener(int eventTypeId, script::LuaFunction handler, script::LuaTable handlerTarget = {});
    void ClearListeners();

    void StartUpdate(const std::string& domain, const std::string& appCode, int32_t platform,
                     const std::string& channel, int32_t versionCode, const std::string& packageName);
    void StartUpdate(const std::string& domain, const std::string& appCode, int32_t platform,
                     const std::string& channel);
    void StartUpdate(const std::string& versionManifestUrl, const std::string& projectManifestUrl);
    // Version-only query: the callbacks of ids 2 and 1 get the answer; nothing is decided or stored.
    void RequestRemoteVersion(const std::string& domain, const std::string& appCode, int32_t platform,
                              const std::string& channel, int32_t versionCode, const std::string& packageName);
    // Runs the stored next action, which stays stored.
    void DoNext();

    bool HasNextAction() const { return static_cast<bool>(nextAction); }
    bool HasListener(int eventTypeId) const { return handlerMap.count(eventTypeId) != 0; }

private:
    void SubscribeForwarders();
    void UnsubscribeForwarders();
    template <class... A>
    void CallScript(int id, A&&... args);

    std::map<int, LuaHandlerEntry> handlerMap;
    UpdateAction nextAction;
    std::vector<std::function<void()>> _unsubscribe;  // one per forwarder while subscribed
};

// Ends the launch-time hot update at application quit, before the event centre and the script host
// go: the flow is disposed (download worker and extraction thread stopped and joined, the transfer
// state saved) and the scripts' facade released, whatever the scripts left registered. Main thread;
// safe to call when no update ever ran, and more than once.
void ShutdownHotUpdate();

}  // namespace Framework
