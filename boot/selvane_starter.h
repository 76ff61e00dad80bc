#pragma once
// The start-up: on the start-up object's first frame it sets up the screen, the directory layout, the
// logger and the managers, reads the load-mode text, initialises the resource cache, loads the two
// script bundles and starts the script host with "bootstrap/starter_lua.lua". It can also tear the host
// down and start it again (the reload the scripts ask for through StarterExtention.ReloadLuaClient).
//
// A failed step is logged and recorded in startupFailure(); the client then stays where it is (no
// retry), and the executable reports the failure in its exit status. A later start of the scripts that
// succeeds (a reload the failed start script had asked for) clears it.

#include <string>

#include "engine/scene_object.h"
#include "engine/task.h"
#include "resources/resource.h"

namespace Framework {

class SelvaneStarter : public engine::Behaviour {
    SELVANE_OBJECT(SelvaneStarter, engine::Behaviour, "Framework.SelvaneStarter")

public:
    static inline int TargetFrameRate = 36;
    static inline const std::string StartLuaFile = "bootstrap/starter_lua.lua";

    // Whether this build lets the "gameLuaFromText" setting replace bundled scripts with files from
    // the (user-writable) local resource root: development builds only.
    static bool AllowsScriptFiles();

    virtual void LoadLuaClient(bool isLuaBundle);
    // Starts the reload task; a request while one runs is ignored with a log line. A reload runs until
    // the host is started again (or a script bundle fails), not only until the bundles are requested.
    virtual void ReloadLuaClient();
    virtual engine::Task HandleReloadLuaClient();
    virtual void StartLua();

    void OnRuntimeBundleLoaded(ResourcePtr res);
    void OnBootstrapBundleLoaded(ResourcePtr res);

    const ResourcePtr& runtimeRes() const { return _runtimeRes; }
    const ResourcePtr& bootstrapRes() const { return _bootstrapRes; }
    bool IsReloading() const { return reloading_; }
    // Empty while nothing failed; else the failed step ("StartLua", "loading the script bundle ...").
    const std::string& startupFailure() const { return failure_; }
    // The first line of the failure's cause (the log has it whole).
    const std::string& startupFailureCause() const { return failureCause_; }
    // True once a start script ran to its end in this run; a reload does not undo it (a reload that
    // fails records a failure instead).
    bool HasStarted() const { return started_; }
    // Where the start-up is while the scripts are not running: "framework set-up", "loading the script
    // bundles ...", "StartLua" or "reloading the script host"; empty while they run.
    const std::string& startupStep() const { return step_; }

protected:
    void Start() override;

private:
    void SetUp();
    void Fail(const std::string& step, const std::string& detail);
    // Holds a loaded bundle in `field` and registers it with the script locator; false on failure.
    bool TakeBundle(ResourcePtr& field, const ResourcePtr& res, const char* handlerName);

    ResourcePtr _runtimeRes;
    ResourcePtr _bootstrapRes;
    bool reloading_ = false;
    bool started_ = false;
    std::string step_ = "framework set-up";
    std::string failure_;
    std::string failureCause_;
};

}  // namespace Framework
