#pragma once
// Script components: instances of script classes attached to a scene object, receiving the object's
// lifecycle. A script class is a table with "__cname", an optional "super" and a "New" that builds an
// instance; an instance may define "Awake", "OnEnable", "Update", "OnDisable", "OnDestroy",
// "OnTriggerEnter" and "OnTriggerExit", looked up once when it is attached.
//
//   LuaComponentContainer.Add(go, Player)        -- Lua: attaches Player.New(container), returns it
//   LuaComponentContainer.Get(go, Unit)          -- the attached instance of Unit or of a derived class
//   LuaComponentContainer.Remove(go, Unit)
//
// LuaComponentContainer forwards all of these; SimpleLuaComponentContainer only creation, enabling,
// disabling and destruction. Every forwarding pass works on its own snapshot of the entries, so a
// script that adds, removes or triggers another pass (an "Awake" that deactivates its object, an
// "OnDestroy" that destroys a sibling) changes what the next pass sees and never what the running one
// calls. A script error ends the pass and leaves it. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/physics/collider.h"
#include "engine/scene_object.h"
#include "script/lua_ref.h"

namespace Framework {

class LuaContainerBase;

struct LuaComponentEntry {
    LuaContainerBase* container = nullptr;
    std::string compName;
    script::LuaTable compTarget;
    script::LuaFunction awakeFunc;
    script::LuaFunction enableFunc;
    script::LuaFunction updateFunc;
    script::LuaFunction disableFunc;
    script::LuaFunction destroyFunc;
    script::LuaFunction triggerEnterFunc;
    script::LuaFunction triggerExitFunc;

    // Drops the name, the table and every function reference.
    void Dispose();
};

class LuaContainerBase : public engine::Behaviour {
    SELVANE_OBJECT(LuaContainerBase, engine::Behaviour, "Framework.LuaContainerBase")

public:
    using EntryPtr = std::shared_ptr<LuaComponentEntry>;

    const std::vector<std::string>& compNames() const { return compNames_; }
    const std::vector<EntryPtr>& _entries() const { return entries_; }
    bool IsAwakeInvoked() const { return _isAwakeInvoked; }
    void SetIsAwakeInvoked(bool value) { _isAwakeInvoked = value; }
    // True once the container's destroy pass has begun: it takes no entries any more.
    bool IsDestroying() const { return destroying_; }

    // The attached instance whose class chain holds a class named like tableClass's "__cname". A chain
    // whose "super" loops (or runs past 100 classes) is searched no further, with a warning.
    script::LuaTable GetLuaComponent(const script::LuaTable& tableClass) const;
    std::optional<std::string> GetLuaComponentName(const script::LuaTable& tableClass) const;
    // Registers an instance under a name; null when the name is attached already or the container is
    // being destroyed.
    EntryPtr AddEntry(const std::string& compName, const script::LuaTable& compTarget);
    void RemoveEntry(const std::string& compName);

    // Attaches an instance of tableClass (New(container, extra...)); the attached one when the class
    // matches an attached instance; null when the class has no "New" or "New" gives no table.
    script::LuaTable AttachClass(const script::LuaTable& tableClass, const std::optional<std::string>& param);

protected:
    explicit LuaContainerBase(bool forwardsFrameCalls) : full_(forwardsFrameCalls) {}
    LuaContainerBase() : full_(true) {}

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    enum class Slot { Awake, Enable, Update, Disable, Destroy, TriggerEnter, TriggerExit };
    // One forwarding pass over a snapshot of the entries.
    void Forward(Slot slot, engine::Component* collider = nullptr);

private:
    static const script::LuaFunction& FunctionOf(const LuaComponentEntry& e, Slot slot);
    // The first entry whose class chain (the instance, then each "super") holds a class named like
    // tableClass's "__cname".
    EntryPtr FindByClass(const script::LuaTable& tableClass) const;
    bool ChainHolds(const LuaComponentEntry& entry, const std::string& cname) const;
    void CallAwakeAndEnable(const EntryPtr& entry);
    // Detaches an entry without calling it.
    void DropEntry(const EntryPtr& entry);

    bool full_;
    std::vector<std::string> compNames_;
    std::vector<EntryPtr> entries_;
    // One reusable snapshot list per nesting depth of forwarding passes.
    std::vector<std::unique_ptr<std::vector<EntryPtr>>> snapshots_;
    size_t passDepth_ = 0;
    bool _isAwakeInvoked = false;
    // Between the container's enable notice and its disable notice.
    bool enableDelivered_ = false;
    bool destroying_ = false;
};

class LuaComponentContainer : public LuaContainerBase, public engine::ContactReceiver {
    SELVANE_OBJECT(LuaComponentContainer, LuaContainerBase, "Framework.LuaComponentContainer")

public:
    LuaComponentContainer() : LuaContainerBase(true) {}

    static LuaComponentContainer* Get(engine::SceneObject* object);
    static script::LuaTable Get(engine::SceneObject* object, const script::LuaTable& tableClass);
    static script::LuaTable Add(engine::SceneObject* object, const script::LuaTable& tableClass);
    static void Remove(engine::SceneObject* object, const script::LuaTable& tableClass);

    // Trigger contacts of the object's colliders, from the physics layer's contact pass: "OnTriggerEnter"
    // and "OnTriggerExit" get (instance, the other collider); the other collider is nil when it was
    // destroyed. Stays and collisions are not forwarded.
    void OnTriggerEnter(engine::Collider* collider) override { Forward(Slot::TriggerEnter, collider); }
    void OnTriggerExit(engine::Collider* collider) override { Forward(Slot::TriggerExit, collider); }

protected:
    void Update() override { Forward(Slot::Update); }
};

class SimpleLuaComponentContainer : public LuaContainerBase {
    SELVANE_OBJECT(SimpleLuaComponentContainer, LuaContainerBase, "Framework.SimpleLuaComponentContainer")

public:
    SimpleLuaComponentContainer() : LuaContainerBase(false) {}

    static SimpleLuaComponentContainer* Get(engine::SceneObject* object);
    static script::LuaTable Get(engine::SceneObject* object, const script::LuaTable& tableClass);
    static script::LuaTable Add(engine::SceneObject* object, const script::LuaTable& tableClass);
    static void Remove(engine::SceneObject* object, const script::LuaTable& tableClass);
};

// Placed on an object in the editor: attaches the global script class `name` with `param` on its first
// frame, then removes itself.
class LuaScriptExecutor : public engine::Behaviour {
    SELVANE_OBJECT(LuaScriptExecutor, engine::Behaviour, "Framework.LuaScriptExecutor")

public:
    std::string name;
    std::string param;

protected:
    void Start() override;
};

}  // namespace Framework
