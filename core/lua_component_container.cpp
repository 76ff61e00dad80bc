/*
 * Attaches script instances to scene objects and passes the object's lifecycle calls on to them.
 * AttachClass finds or builds an instance, AddEntry stores it with its handler functions, and
 * Forward then calls the handler that fits an engine notice. The flags for creation, enabling and
 * destruction decide whether a late entry is woken at once, left to a coming pass or refused.
 * Since scripts may change the container from inside a call, passes run over snapshots, and a
 * disposed entry is recognised by its empty table. LuaScriptExecutor attaches one class by its
 * global name and then goes away.
 */
#include "core/lua_component_container.h"

#include <algorithm>

#include "core/clogger.h"
#include "core/lua_client.h"
#include "core/scene_object_util.h"
#include "script/lua_state.h"

namespace Framework {

SELVANE_REGISTER(LuaContainerBase);
SELVANE_REGISTER(LuaComponentContainer);
SELVANE_REGISTER(SimpleLuaComponentContainer);
SELVANE_REGISTER(LuaScriptExecutor);

namespace {

// Runs inside lua_pcall with the table at index 1 and the key at 2; lua_gettable swaps the key for
// the value, which is returned as the single result.
int GetTableField(lua_State* L) {
    lua_gettable(L, 1);
    return 1;
}

// table[key] with metamethods (script classes answer through their metatables), protected so that a
// failing __index becomes a ScriptError instead of unwinding native frames. Null for a null table.
template <class R>
R GetField(const script::LuaRef& table, const char* key) {
    lua_State* L = table.MainState();
    if (!L) return R();
    script::detail::StackGuard guard(L);
    lua_pushcfunction(L, &GetTableField);
    table.Push(L);
    lua_pushstring(L, key);
    if (lua_pcall(L, 2, 1, 0) != 0) {
        const char* msg = lua_tostring(L, -1);
        throw script::ScriptError(msg ? msg : "error while reading a script field");
    }
    return R::FromStack(L, -1);
}

std::optional<std::string> GetName(const script::LuaRef& table) {
    lua_State* L = table.MainState();
    if (!L) return std::nullopt;
    script::detail::StackGuard guard(L);
    lua_pushcfunction(L, &GetTableField);
    table.Push(L);
    lua_pushstring(L, "__cname");
    if (lua_pcall(L, 2, 1, 0) != 0) {
        const char* msg = lua_tostring(L, -1);
        throw script::ScriptError(msg ? msg : "error while reading a script class name");
    }
    if (lua_type(L, -1) != LUA_TSTRING) return std::nullopt;
    size_t len = 0;
    const char* s = lua_tolstring(L, -1, &len);
    return std::string(s, len);
}

// Class chains deeper than this are taken for broken (a "super" that never ends).
constexpr int kMaxClassDepth = 100;

const void* Identity(const script::LuaRef& table) {
    lua_State* L = table.MainState();
    if (!L) return nullptr;
    script::detail::StackGuard guard(L);
    table.Push(L);
    return lua_topointer(L, -1);
}

// Holds the depth of nested forwarding passes and gives each its own snapshot list.
struct PassScope {
    size_t& depth;
    explicit PassScope(size_t& d) : depth(d) { ++depth; }
    ~PassScope() { --depth; }
};

}  // namespace

// Entries are shared with running snapshots, so removal empties the entry instead of relying on
// its deletion; Forward skips it by the empty compTarget.
void LuaComponentEntry::Dispose() {
    container = nullptr;
    compName.clear();
    compTarget.Reset();
    awakeFunc.Reset();
    enableFunc.Reset();
    updateFunc.Reset();
    disableFunc.Reset();
    destroyFunc.Reset();
    triggerEnterFunc.Reset();
    triggerExitFunc.Reset();
}

const script::LuaFunction& LuaContainerBase::FunctionOf(const LuaComponentEntry& e, Slot slot) {
    switch (slot) {
        case Slot::Awake: return e.awakeFunc;
        case Slot::Enable: return e.enableFunc;
        case Slot::Update: return e.updateFunc;
        case Slot::Disable: return e.disableFunc;
        case Slot::Destroy: return e.destroyFunc;
        case Slot::TriggerEnter: return e.triggerEnterFunc;
        case Slot::TriggerExit: return e.triggerExitFunc;
    }
    return e.awakeFunc;
}

void LuaContainerBase::Forward(Slot slot, engine::Component* collider) {
    if (entries_.empty()) return;
    PassScope scope(passDepth_);
    while (snapshots_.size() < passDepth_) snapshots_.push_back(std::make_unique<std::vector<EntryPtr>>());
    // An outer pass has depth 1 and uses list 0; a pass started by one of its scripts has depth 2
    // and uses list 1, so the outer loop's list stays as it was.
    std::vector<EntryPtr>& snapshot = *snapshots_[passDepth_ - 1];
    snapshot.assign(entries_.begin(), entries_.end());
    struct Clear {
        std::vector<EntryPtr>& list;
        // Cleared on every way out, a script error included, so a finished pass keeps no entry
        // alive; the list's storage remains for reuse.
        ~Clear() { list.clear(); }
    } clear{snapshot};
    // Each depth owns its list (held by pointer, so a nested pass growing snapshots_ moves nothing).
    for (size_t i = 0; i < snapshot.size(); ++i) {
        EntryPtr entry = snapshot[i];
        if (!entry->compTarget) continue;  // detached meanwhile
        if (!entry->compTarget.MainState()) {
            // Its script state is gone (the host was reloaded or quit): say so once and drop it, rather
            // than having every later pass refused.
            CLogger::LogWarn("LuaComponentContainer: \"" + entry->compName + "\" on \"" +
                             (sceneObject() ? sceneObject()->name() : std::string()) +
                             "\" belonged to a disposed script state and is detached");
            DropEntry(entry);
            continue;
        }
        const script::LuaFunction& fn = FunctionOf(*entry, slot);
        if (!fn) continue;
        script::LuaFunction call = fn;  // the entry may be disposed by the call
        if (slot == Slot::TriggerEnter || slot == Slot::TriggerExit) call.Call(entry->compTarget, collider);
        else call.Call(entry->compTarget);
    }
}

// Callers pass a pointer of their own, as Forward does: a reference into entries_ would no longer
// name this entry after the erase, yet the entry is still needed. Dispose comes last because it
// clears the name searched for here.
void LuaContainerBase::DropEntry(const EntryPtr& entry) {
    auto name = std::find(compNames_.begin(), compNames_.end(), entry->compName);
    if (name != compNames_.end()) compNames_.erase(name);
    entries_.erase(std::remove(entries_.begin(), entries_.end(), entry), entries_.end());
    entry->Dispose();
}

void LuaContainerBase::Awake() {
    // Set before the pass, so an entry that an Awake script attaches is woken by
    // CallAwakeAndEnable; this pass's snapshot does not hold it.
    _isAwakeInvoked = true;
    Forward(Slot::Awake);
}

// An entry attached from here on gets its OnEnable from the attach (the pass's snapshot does not hold
// it); one attached before, during the creation pass included, gets it from this pass only.
void LuaContainerBase::OnEnable() {
    enableDelivered_ = true;
    Forward(Slot::Enable);
}

void LuaContainerBase::OnDisable() {
    enableDelivered_ = false;
    Forward(Slot::Disable);
}

void LuaContainerBase::OnDestroy() {
    // From here on AddEntry, RemoveEntry and AttachClass do nothing, so an OnDestroy script can
    // neither attach nor remove instances during the pass.
    destroying_ = true;
    struct DropAll {
        LuaContainerBase& self;
        // Runs after the pass, even when an OnDestroy script throws, so the references into the
        // script state are released in either case.
        ~DropAll() {
            for (auto& e : self.entries_) e->Dispose();
            self.entries_.clear();
            self.entries_.shrink_to_fit();
            self.compNames_.clear();
            self.compNames_.shrink_to_fit();
        }
    } drop{*this};
    Forward(Slot::Destroy);
}

bool LuaContainerBase::ChainHolds(const LuaComponentEntry& entry, const std::string& cname) const {
    // A "super" that leads back into the chain (or never ends) would keep the main thread here for
    // ever: the walk stops at a class it has seen or past kMaxClassDepth, with a warning.
    std::vector<const void*> seen;
    // The walk begins at the instance itself, which may answer through its metatable. With Player
    // deriving from Unit and Unit sought, the first name read is "Player", "super" then gives
    // Unit, and the second round matches. A class without "super" ends the loop.
    script::LuaTable t = entry.compTarget;
    for (int depth = 0; t; ++depth) {
        const void* id = Identity(t);
        if (depth >= kMaxClassDepth || std::find(seen.begin(), seen.end(), id) != seen.end()) {
            CLogger::LogWarn("LuaComponentContainer: the class chain of \"" + entry.compName + "\" on \"" +
                             (sceneObject() ? sceneObject()->name() : std::string()) +
                             "\" loops or runs deeper than " + std::to_string(kMaxClassDepth) +
                             " classes through \"super\"; the search stops there");
            return false;
        }
        seen.push_back(id);
        if (GetName(t) == cname) return true;
        t = GetField<script::LuaTable>(t, "super");
    }
    return false;
}

LuaContainerBase::EntryPtr LuaContainerBase::FindByClass(const script::LuaTable& tableClass) const {
    std::optional<std::string> cname = GetName(tableClass);
    if (!cname) return nullptr;
    // Entries are tried in the order they were attached, so when two instances derive from the
    // class sought, the earlier one is taken.
    for (const EntryPtr& entry : entries_) {
        if (entry->compTarget && ChainHolds(*entry, *cname)) return entry;
    }
    return nullptr;
}

script::LuaTable LuaContainerBase::GetLuaComponent(const script::LuaTable& tableClass) const {
    EntryPtr entry = FindByClass(tableClass);
    return entry ? entry->compTarget : script::LuaTable();
}

std::optional<std::string> LuaContainerBase::GetLuaComponentName(const script::LuaTable& tableClass) const {
    EntryPtr entry = FindByClass(tableClass);
    if (!entry) return std::nullopt;
    return entry->compName;
}

LuaContainerBase::EntryPtr LuaContainerBase::AddEntry(const std::string& compName, const script::LuaTable& compTarget) {
    if (destroying_) return nullptr;
    if (std::find(compNames_.begin(), compNames_.end(), compName) != compNames_.end()) return nullptr;
    auto entry = std::make_shared<LuaComponentEntry>();
    entry->container = this;
    entry->compName = compName;
    entry->compTarget = compTarget;
    // All lookups come before the lists are touched: a ScriptError from a failing __index leaves
    // the container unchanged.
    entry->awakeFunc = GetField<script::LuaFunction>(compTarget, "Awake");
    entry->enableFunc = GetField<script::LuaFunction>(compTarget, "OnEnable");
    entry->disableFunc = GetField<script::LuaFunction>(compTarget, "OnDisable");
    entry->destroyFunc = GetField<script::LuaFunction>(compTarget, "OnDestroy");
    // A simple container leaves these three empty, and Forward passes over empty functions.
    if (full_) {
        entry->updateFunc = GetField<script::LuaFunction>(compTarget, "Update");
        entry->triggerEnterFunc = GetField<script::LuaFunction>(compTarget, "OnTriggerEnter");
        entry->triggerExitFunc = GetField<script::LuaFunction>(compTarget, "OnTriggerExit");
    }
    compNames_.push_back(compName);
    entries_.push_back(entry);
    return entry;
}

void LuaContainerBase::RemoveEntry(const std::string& compName) {
    if (destroying_) return;
    auto name = std::find(compNames_.begin(), compNames_.end(), compName);
    if (name == compNames_.end()) return;
    // Both lists forget the entry before its last handlers are called, so a pass or an attach
    // started by them no longer meets it. compName must not be an element of compNames_, since it
    // is compared again after this erase.
    compNames_.erase(name);
    auto it = std::find_if(entries_.rbegin(), entries_.rend(), [&](const EntryPtr& e) { return e->compName == compName; });
    if (it == entries_.rend()) return;
    EntryPtr entry = *it;
    // A reverse iterator's base() is one place further on, hence the std::next: with three entries
    // and a match at index 1, it.base() is index 2 and std::next(it).base() is index 1, the one to
    // erase.
    entries_.erase(std::next(it).base());
    struct DisposeAtEnd {
        EntryPtr& e;
        ~DisposeAtEnd() { e->Dispose(); }
    } dispose{entry};
    const bool active = sceneObject() && sceneObject()->activeInHierarchy() && enabled();
    if (active && entry->disableFunc) entry->disableFunc.Call(entry->compTarget);
    if (entry->destroyFunc) script::LuaFunction(entry->destroyFunc).Call(entry->compTarget);
}

void LuaContainerBase::CallAwakeAndEnable(const EntryPtr& entry) {
    if (!_isAwakeInvoked) return;  // the creation handler wakes every entry later
    // Held separately, because an Awake that removes its own entry empties compTarget during the
    // call.
    script::LuaTable target = entry->compTarget;
    if (entry->awakeFunc) script::LuaFunction(entry->awakeFunc).Call(target);
    // Before the container's own enable notice the enable pass still comes and reaches this entry.
    const bool active = enableDelivered_ && sceneObject() && sceneObject()->activeInHierarchy() && enabled();
    if (active && entry->enableFunc && entry->compTarget) script::LuaFunction(entry->enableFunc).Call(target);
}

script::LuaTable LuaContainerBase::AttachClass(const script::LuaTable& tableClass, const std::optional<std::string>& param) {
    if (destroying_ || !tableClass) return {};
    // The match includes derived classes: with a Player attached, asking for its base Unit returns
    // that Player, and no Unit is built.
    if (script::LuaTable attached = GetLuaComponent(tableClass)) return attached;
    std::optional<std::string> compName = GetName(tableClass);
    script::LuaFunction create = GetField<script::LuaFunction>(tableClass, "New");
    if (!compName || !create) return {};
    script::LuaRef made = param ? create.Call<script::LuaRef>(static_cast<LuaContainerBase*>(this), *param)
                                : create.Call<script::LuaRef>(static_cast<LuaContainerBase*>(this));
    if (made.Type() != LUA_TTABLE) return {};
    lua_State* L = made.MainState();
    script::LuaTable instance;
    {
        script::detail::StackGuard guard(L);
        made.Push(L);
        instance = script::LuaTable::FromStack(L, -1);
    }
    // AddEntry gives null when New itself has registered the name or the container began to be
    // destroyed meanwhile; Awake is then not called from here, but the instance is still returned.
    if (EntryPtr entry = AddEntry(*compName, instance)) CallAwakeAndEnable(entry);
    return instance;
}

// ---------------------------------------------------------------------------------------------------

LuaComponentContainer* LuaComponentContainer::Get(engine::SceneObject* object) {
    return SceneObjectUtil::AddComponentOnce<LuaComponentContainer>(object);
}

script::LuaTable LuaComponentContainer::Get(engine::SceneObject* object, const script::LuaTable& tableClass) {
    // A plain lookup, unlike Get(object): asking for an instance leaves no container on an object
    // that had none.
    auto* container = object ? object->GetComponent<LuaComponentContainer>() : nullptr;
    return container ? container->GetLuaComponent(tableClass) : script::LuaTable();
}

script::LuaTable LuaComponentContainer::Add(engine::SceneObject* object, const script::LuaTable& tableClass) {
    LuaComponentContainer* container = Get(object);
    return container ? container->AttachClass(tableClass, std::nullopt) : script::LuaTable();
}

void LuaComponentContainer::Remove(engine::SceneObject* object, const script::LuaTable& tableClass) {
    auto* container = object ? object->GetComponent<LuaComponentContainer>() : nullptr;
    if (!container) return;
    // The attached instance's name is used and not the name of tableClass: removing Unit can
    // remove a Player that derives from it.
    if (auto name = container->GetLuaComponentName(tableClass); name && !name->empty()) container->RemoveEntry(*name);
}

SimpleLuaComponentContainer* SimpleLuaComponentContainer::Get(engine::SceneObject* object) {
    return SceneObjectUtil::AddComponentOnce<SimpleLuaComponentContainer>(object);
}

script::LuaTable SimpleLuaComponentContainer::Get(engine::SceneObject* object, const script::LuaTable& tableClass) {
    auto* container = object ? object->GetComponent<SimpleLuaComponentContainer>() : nullptr;
    return container ? container->GetLuaComponent(tableClass) : script::LuaTable();
}

script::LuaTable SimpleLuaComponentContainer::Add(engine::SceneObject* object, const script::LuaTable& tableClass) {
    SimpleLuaComponentContainer* container = Get(object);
    return container ? container->AttachClass(tableClass, std::nullopt) : script::LuaTable();
}

void SimpleLuaComponentContainer::Remove(engine::SceneObject* object, const script::LuaTable& tableClass) {
    // Looks only at the simple container; an instance held by a LuaComponentContainer on the same
    // object is left alone.
    auto* container = object ? object->GetComponent<SimpleLuaComponentContainer>() : nullptr;
    if (!container) return;
    if (auto name = container->GetLuaComponentName(tableClass); name && !name->empty()) container->RemoveEntry(*name);
}

// ---------------------------------------------------------------------------------------------------

void LuaScriptExecutor::Start() {
    // Declared first, so the component removes itself on each way out: after attaching, after the
    // warning and when an exception leaves the method.
    struct DestroySelf {
        LuaScriptExecutor* self;
        ~DestroySelf() { engine::Object::Destroy(self); }
    } destroySelf{this};
    LuaClient* host = LuaClient::Instance();
    script::LuaState* state = host ? host->luaState() : nullptr;
    script::LuaTable cls;
    if (state && !state->IsDisposed()) {
        // Read untyped first to separate two cases: a global of another type throws, while an
        // absent one leaves cls empty and ends in the warning below.
        script::LuaRef value = state->GetGlobal(name);
        if (value && value.Type() != LUA_TTABLE)
            throw script::ScriptError("LuaScriptExecutor: the global \"" + name + "\" is not a script class");
        cls = state->GetTable(name);
    }
    if (!cls) {
        if (state) state->Log(script::LogLevel::Warning, "there is not a lua class " + name);
        else CLogger::LogWarn("there is not a lua class " + name);
        return;
    }
    // param is handed over even when empty, so New gets a second argument here, unlike with
    // LuaComponentContainer::Add.
    if (engine::SceneObject* object = sceneObject()) {
        if (auto* container = SceneObjectUtil::AddComponentOnce<LuaComponentContainer>(object))
            container->AttachClass(cls, param);
    }
}

}  // namespace Framework
