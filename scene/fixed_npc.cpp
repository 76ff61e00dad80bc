/*
 * Keeps a registry of NPC markers for lookup by name or code, and reports a story NPC's ground
 * position to the scripts. A marker adds itself to SceneFixedNpcMgr on waking and leaves on
 * destruction, and lookups walk the list in registration order. StoryNpcUtil finds its script unit
 * on waking, then calls a script function whenever x or z changes. Its function references are
 * shared by all helpers and tied to one Lua state, so Stale is checked before they are used and
 * LookUpFunctions renews them.
 */
#include "scene/fixed_npc.h"

#include <algorithm>
#include <stdexcept>

#include "core/clogger.h"
#include "core/lua_client.h"
#include "core/lua_component_container.h"
#include "engine/application.h"
#include "engine/asset_prefab.h"

namespace Framework {

SELVANE_REGISTER(SceneFixedNpc);
SELVANE_REGISTER(StoryNpcUtil);

namespace {
// The constant exists only so that its initializer runs once during static initialization and
// registers both fields.
const bool fieldsRegistered = [] {
    engine::ComponentFields::Register(&SceneFixedNpc::RecordCode, "RecordCode");
    engine::ComponentFields::Register(&SceneFixedNpc::autoDisable, "autoDisable");
    return true;
}();
}  // namespace

// ---- markers ----

void SceneFixedNpc::RegisterSelf() {
    // Listed before it is deactivated, and deactivation does not unlist it, so lookups still find
    // a marker whose object is off.
    SceneFixedNpcMgr::Instance().Add(this);
    if (autoDisable && sceneObject()) sceneObject()->SetActive(false);
}

void SceneFixedNpc::UnregisterSelf() { SceneFixedNpcMgr::Instance().Remove(this); }

void SceneFixedNpcMgr::Add(SceneFixedNpc* npc) {
    if (!npc) return;
    // Duplicates are not checked: a marker registered twice is listed twice and can fill two slots
    // of GetByRecord.
    list.emplace_back(npc);
    // Decided by the code at registration. A code set later does not bring the marker into
    // recordList, though GetByRecord finds it, since that walks list and reads the current code.
    if (npc->RecordCode != 0) recordList.emplace_back(npc);
}

void SceneFixedNpcMgr::Remove(SceneFixedNpc* npc) {
    // By identity: a code changed since registration must not leave the marker listed. Entries of
    // markers already gone are dropped on the way.
    auto gone = [npc](const engine::Ref<SceneFixedNpc>& r) { return !r || r.get() == npc; };
    // remove_if keeps the remaining entries in order, which the first-match lookups rely on.
    list.erase(std::remove_if(list.begin(), list.end(), gone), list.end());
    recordList.erase(std::remove_if(recordList.begin(), recordList.end(), gone), recordList.end());
}

std::vector<SceneFixedNpc*> SceneFixedNpcMgr::Live(const std::vector<engine::Ref<SceneFixedNpc>>& refs) {
    std::vector<SceneFixedNpc*> out;
    out.reserve(refs.size());
    for (const auto& r : refs) {
        if (r) out.push_back(r.get());
    }
    return out;
}

SceneFixedNpc* SceneFixedNpcMgr::GetFixedNpcByName(const std::string& fixedNpcName) const {
    engine::Debug::Log("GetFixedNpcByName:" + fixedNpcName);
    engine::Debug::Log("ListCount:" + std::to_string(list.size()));
    for (const auto& r : list) {
        SceneFixedNpc* npc = r.get();
        if (!npc || !npc->sceneObject()) continue;
        engine::Debug::Log("check:" + npc->sceneObject()->name());
        if (npc->sceneObject()->name() == fixedNpcName) return npc;
    }
    return nullptr;
}

void SceneFixedNpcMgr::GetByRecord(int recordCode, SceneFixedNpc*& sceneFixedNpc1, SceneFixedNpc*& sceneFixedNpc2,
                                   SceneFixedNpc*& sceneFixedNpc3, SceneFixedNpc*& sceneFixedNpc4) const {
    SceneFixedNpc** slots[] = {&sceneFixedNpc1, &sceneFixedNpc2, &sceneFixedNpc3, &sceneFixedNpc4};
    // Cleared first, so slots without a match come back null rather than with the caller's old
    // pointers.
    for (SceneFixedNpc** s : slots) *s = nullptr;
    // The negation in 64 bits: -INT_MIN does not fit an int.
    const int64_t code = recordCode;
    size_t filled = 0;
    for (const auto& r : list) {
        SceneFixedNpc* npc = r.get();
        if (!npc) continue;
        const int64_t own = npc->RecordCode;
        // A recordCode of 5 takes markers with 5 and -5. A recordCode of 0 takes the markers that
        // have no code.
        if (own != code && own != -code) continue;
        if (filled < 4) {
            *slots[filled++] = npc;
        } else {
            engine::Debug::LogError("sceneFixedNpc needs more return Num by record:" + std::to_string(recordCode));
        }
    }
}

// ---- story NPCs ----

StoryNpcUtil::Functions& StoryNpcUtil::Shared() {
    static Functions functions;
    return functions;
}

namespace {
// Gives null for no host, no state or a disposed state, so callers need just one test.
script::LuaState* RunningState() {
    LuaClient* host = LuaClient::Instance();
    script::LuaState* state = host ? host->luaState() : nullptr;
    return state && !state->IsDisposed() ? state : nullptr;
}
}  // namespace

bool StoryNpcUtil::Stale() {
    const Functions& f = Shared();
    script::LuaState* state = RunningState();
    if (!state) return false;  // nothing better to look in
    // Before the first lookup f.state is null, so any running state counts as new here.
    if (f.state != state->L()) return true;
    // A new state may sit where a disposed one was: the references know whether theirs is closed.
    for (const script::LuaFunction* fn : {&f.setPos, &f.playerX, &f.playerZ}) {
        if (*fn && !fn->MainState()) return true;
    }
    return false;
}

bool StoryNpcUtil::LookUpFunctions() {
    script::LuaState* state = RunningState();
    if (!state) return false;
    Functions& f = Shared();
    if (Stale()) {
        // Emptying the slots makes the loop below fetch all three again; otherwise references to
        // the old state would be kept as already known.
        f = Functions{};
        f.state = state->L();
    }
    struct Slot {
        script::LuaFunction* fn;
        const char* name;
        const char* label;
    };
    for (const Slot& s : {Slot{&f.setPos, kSetPosName, "applyPosFun:"}, Slot{&f.playerX, kPlayerXName, "getPlayerXFun:"},
                          Slot{&f.playerZ, kPlayerZName, "getPlayerZFun:"}}) {
        // Slots already filled are skipped, so a later call retries only the functions that were
        // not defined before.
        if (*s.fn) continue;
        *s.fn = state->GetFunction(s.name);
        if (*s.fn && CLogger::enableLog) CLogger::Log(std::string(s.label) + s.name);
    }
    // True means a state was running, not that every function was found; users still test each
    // one.
    return true;
}

void StoryNpcUtil::Awake() {
    if (!LookUpFunctions()) CLogger::LogError("StoryNpcUtil: no script host is running; the unit's position is not pushed");
    unit = script::LuaTable();
    unitCompName.clear();
    LuaComponentContainer* container = LuaComponentContainer::Get(sceneObject());
    if (!container) return;
    for (const auto& entry : container->_entries()) {
        // rfind with position 0 is a prefix test. There is no break, so with several matching
        // components the last one is kept.
        if (entry && entry->compName.rfind("Unit", 0) == 0) {
            unit = entry->compTarget;
            unitCompName = entry->compName;
        }
    }
}

void StoryNpcUtil::Update() {
    const glm::vec3 p = transform()->position();
    // Height is ignored. As lastX and lastZ start at 0, an object standing at (0, 0) is not
    // reported until it moves.
    if (p.x == lastX && p.z == lastZ) return;
    // Functions of a state that has gone are of no use: look them up in the running one.
    if (Stale()) LookUpFunctions();
    const script::LuaFunction& setPos = Shared().setPos;
    // Update looks functions up only when they are stale, so a missing one is not searched for
    // again here; another helper waking does that.
    if (!setPos) throw std::runtime_error(std::string("StoryNpcUtil: the script function ") + kSetPosName + " is not defined");
    setPos.Call(unit, p.x, p.z);
    // Recorded after the call, so if it throws, the move still counts as unreported in the next
    // frame.
    lastX = p.x;
    lastZ = p.z;
}

void StoryNpcUtil::ShowOffset() {
    if (Stale()) LookUpFunctions();
    const Functions& f = Shared();
    // Both are tested before either is called, so the offsets keep their old values when one is
    // missing.
    if (!f.playerX || !f.playerZ) {
        throw std::runtime_error(std::string("StoryNpcUtil: the script functions ") + kPlayerXName + " and " + kPlayerZName +
                                 " are needed");
    }
    const glm::vec3 p = transform()->position();
    // With the object at x 12 and the player at x 10, offsetX is 2.
    offsetX = p.x - f.playerX.Call<float>();
    offsetZ = p.z - f.playerZ.Call<float>();
}

}  // namespace Framework
