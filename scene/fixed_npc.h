#pragma once
// Fixed NPC markers that the scripts find by object name or by record code, and the story NPC helper
// that pushes its object's ground position to its script unit. Main thread only.
//
//   auto* npc = go->AddComponent<SceneFixedNpc>();     // listed when it wakes, unlisted when destroyed
//   SceneFixedNpcMgr::Instance().GetFixedNpcByName("Smith");
//   SceneFixedNpc *a, *b, *c, *d;
//   SceneFixedNpcMgr::Instance().GetByRecord(5, a, b, c, d);   // markers of code 5 or -5, up to four

#include <string>
#include <vector>

#include "core/singleton.h"
#include "engine/scene_object.h"
#include "script/lua_ref.h"

namespace Framework {

class SceneFixedNpc : public engine::Behaviour {
    SELVANE_OBJECT(SceneFixedNpc, engine::Behaviour, "Framework.SceneFixedNpc")

public:
    int RecordCode = 0;  // 0: none
    bool autoDisable = false;

    // What waking and destruction do; the scripts may call them too. Registering appends the marker
    // (and, with a code, to the record list) and deactivates its object when autoDisable is set;
    // unregistering takes every entry of this marker off both lists, whatever its code is now.
    void RegisterSelf();
    void UnregisterSelf();

protected:
    void Awake() override { RegisterSelf(); }
    void OnDestroy() override { UnregisterSelf(); }
};

class SceneFixedNpcMgr : public Singleton<SceneFixedNpcMgr> {
public:
    // The first listed marker whose object has this name, or null; the walk is written to the console.
    SceneFixedNpc* GetFixedNpcByName(const std::string& fixedNpcName) const;
    // The first four listed markers whose code is recordCode or -recordCode, in listing order; each
    // further one is reported as an error on the console and not given.
    void GetByRecord(int recordCode, SceneFixedNpc*& sceneFixedNpc1, SceneFixedNpc*& sceneFixedNpc2,
                     SceneFixedNpc*& sceneFixedNpc3, SceneFixedNpc*& sceneFixedNpc4) const;
    std::vector<SceneFixedNpc*> GetList() const { return Live(list); }
    std::vector<SceneFixedNpc*> GetRecordList() const { return Live(recordList); }

    void Add(SceneFixedNpc* npc);
    void Remove(SceneFixedNpc* npc);

    std::vector<engine::Ref<SceneFixedNpc>> list;
    std::vector<engine::Ref<SceneFixedNpc>> recordList;

private:
    static std::vector<SceneFixedNpc*> Live(const std::vector<engine::Ref<SceneFixedNpc>>& refs);
};

// Pushes the object's world (x, z) to its script unit through "UnitKirnBase.setPos"(unit, x, z) in every
// frame where it changed. The three script functions are looked up when a helper wakes and shared by
// all helpers; they belong to the script state they came from and are looked up again once that state
// is gone (a reloaded script host).
class StoryNpcUtil : public engine::Behaviour {
    SELVANE_OBJECT(StoryNpcUtil, engine::Behaviour, "Framework.StoryNpcUtil")

public:
    static constexpr const char* kSetPosName = "UnitKirnBase.setPos";
    static constexpr const char* kPlayerXName = "TaskCmdControllerBase.getStoryMainPlayerX";
    static constexpr const char* kPlayerZName = "TaskCmdControllerBase.getStoryMainPlayerZ";

    std::string unitCompName;
    script::LuaTable unit;
    float lastX = 0.0f;
    float lastZ = 0.0f;
    float offsetX = 0.0f;
    float offsetZ = 0.0f;

    // The offset of the object from the story's main player, read through the two player functions.
    void ShowOffset();

    // The shared functions (null when not looked up or not defined).
    static const script::LuaFunction& applyPosFun() { return Shared().setPos; }
    static const script::LuaFunction& getPlayerXFun() { return Shared().playerX; }
    static const script::LuaFunction& getPlayerZFun() { return Shared().playerZ; }

protected:
    void Awake() override;
    void Update() override;

private:
    struct Functions {
        script::LuaFunction setPos, playerX, playerZ;
        lua_State* state = nullptr;  // the state they were looked up in
    };
    static Functions& Shared();
    // Looks up the functions not yet known in the running host's state; a new state forgets the old
    // ones first. False when no host is running.
    static bool LookUpFunctions();
    // The shared functions belong to a state other than the running host's (or to a closed one).
    static bool Stale();
};

}  // namespace Framework
