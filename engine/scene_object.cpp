/*
 * Runs the life of scene objects and their components: ownership, callbacks, delayed calls,
 * transforms and searches. An object is owned by its parent's transform or, as a root, by its
 * scene, and Detach and Attach move that ownership. Activation flows down the tree through
 * RefreshActive, while RunPhase drives the per-frame callbacks from a flat registry in creation
 * order. Component callbacks go through Lifecycle::Call, which logs exceptions; since a callback
 * may add or destroy objects, the loops around them work on snapshots or recheck state after a
 * call. Destruction marks first, calls back next and frees memory last.
 */
#include "engine/scene_object.h"

#include "engine/application.h"
#include "engine/internal.h"
#include "engine/scene_manager.h"
#include "engine/tags.h"
#include "engine/time.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace engine {

SELVANE_REGISTER(Component);
SELVANE_REGISTER(Behaviour);
SELVANE_REGISTER(Transform);
SELVANE_REGISTER(RectTransform);
SELVANE_REGISTER(SceneObject);

// ---------------------------------------------------------------------------------------------------
// Call order registry

namespace detail {

namespace {
// `entries` stays sorted by order, because orders only grow and new entries go to the back.
// `holes` counts the entries set to null but not yet erased. Orders start at 1, so 0 on a
// component means "not registered".
struct ComponentRegistry {
    std::vector<ComponentEntry> entries;
    uint64_t nextOrder = 1;
    size_t holes = 0;
};
ComponentRegistry& Registry() {
    static auto* registry = new ComponentRegistry;  // outlives every component, see SceneManager's state
    return *registry;
}
}  // namespace

std::vector<ComponentEntry>& ComponentList() { return Registry().entries; }

void RegisterComponent(Component* c) { Lifecycle::Register(c); }
void UnregisterComponent(Component* c) { Lifecycle::Unregister(c); }

// The transform made in SceneObject's constructor does not pass through here, so RunPhase and the
// broadcasts do not visit it.
void Lifecycle::Register(Component* c) {
    auto& r = Registry();
    c->creationOrder_ = r.nextOrder++;
    r.entries.push_back({c->creationOrder_, c});
}

void Lifecycle::Unregister(Component* c) {
    auto& r = Registry();
    // Makes a second call harmless: the destroy functions unregister first, and ~Component does it
    // again.
    if (c->creationOrder_ == 0) return;
    // The list is sorted by order, so a binary search finds the entry.
    auto it = std::lower_bound(r.entries.begin(), r.entries.end(), c->creationOrder_,
                               [](const ComponentEntry& e, uint64_t order) { return e.order < order; });
    if (it != r.entries.end() && it->order == c->creationOrder_ && it->component == c) {
        // The entry is set to null, not erased, because a loop over the list may be running by
        // index; erasing would shift later components and make it skip one.
        it->component = nullptr;
        ++r.holes;
    }
    c->creationOrder_ = 0;
}

// Erasing moves the entries, so this must not run inside a loop over the component list. The erase
// keeps the order that Unregister's binary search relies on.
void CompactComponents() {
    auto& r = Registry();
    if (r.holes == 0) return;
    std::erase_if(r.entries, [](const ComponentEntry& e) { return e.component == nullptr; });
    r.holes = 0;
}

std::string Lifecycle::Describe(const Component* c) {
    std::string text(c->GetType().fullName);
    text += " on object \"";
    text += c->sceneObject() ? c->sceneObject()->name() : c->name();
    text += "\"";
    return text;
}

// Keeps one failing callback from stopping the loop that sent it: the exception is logged with the
// callback, the component's type and its object, and the caller carries on as if the callback had
// returned.
template <class F>
void Lifecycle::Call(Component* c, const char* callback, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        Debug::LogException(e.what(), std::string(e.what()) + "\n  in " + callback + " of " + Describe(c));
    } catch (...) {
        Debug::LogException("unknown exception", std::string("unknown exception\n  in ") + callback + " of " + Describe(c));
    }
}

// The frame test holds a new component back: one added in frame 7 first qualifies in frame 8.
bool Lifecycle::Eligible(const Component* c, int64_t frame) {
    return c && !c->destroying_ && c->addedFrame_ < frame && c->awoken_ && c->owner_ &&
           c->owner_->activeInHierarchy() && c->IsEnabled();
}

SceneObject* Lifecycle::New(std::string name, bool withRect) { return new SceneObject(std::move(name), withRect); }

// Takes the object out of its parent or scene and hands the ownership to the caller; dropping the
// result deletes the object and everything below it. Its scene pointer is cleared either way. The
// result is null when the object was in neither list.
std::unique_ptr<SceneObject> Lifecycle::Detach(SceneObject* o) {
    std::unique_ptr<SceneObject> owned;
    Transform* t = o->transform_;
    if (Transform* p = t->parent_) {
        auto it = std::find(p->children_.begin(), p->children_.end(), t);
        if (it != p->children_.end()) {
            size_t i = static_cast<size_t>(it - p->children_.begin());
            // `children_` and `ownedChildren_` run in parallel, entry for entry, so the index
            // found in one serves the other and both must lose the same entry.
            owned = std::move(p->ownedChildren_[i]);
            p->children_.erase(it);
            p->ownedChildren_.erase(p->ownedChildren_.begin() + static_cast<std::ptrdiff_t>(i));
        }
        t->parent_ = nullptr;
        TransformChildrenChanged(p);
    } else if (Scene* s = o->scene_) {
        auto it = std::find_if(s->roots_.begin(), s->roots_.end(), [o](auto& r) { return r.get() == o; });
        if (it != s->roots_.end()) {
            owned = std::move(*it);
            s->roots_.erase(it);
        }
    }
    o->scene_ = nullptr;
    return owned;
}

// The counterpart of Detach; it appends at the end of the new list. Only a root stores its scene:
// a child's stays null, and scene() climbs to the root to find it. This sets no active state, so
// callers that change the parent call RefreshActive afterwards.
void Lifecycle::Attach(std::unique_ptr<SceneObject> o, Transform* parent, Scene* scene) {
    if (!o) return;
    if (parent) {
        o->transform_->parent_ = parent;
        o->scene_ = nullptr;
        parent->children_.push_back(o->transform_);
        parent->ownedChildren_.push_back(std::move(o));
        TransformChildrenChanged(parent);
    } else {
        if (!scene) throw std::logic_error("A root scene object needs a scene");
        o->scene_ = scene;
        scene->roots_.push_back(std::move(o));
    }
}

std::vector<SceneObject*> Lifecycle::Roots(Scene* scene) {
    std::vector<SceneObject*> out;
    for (auto& r : scene->roots_) out.push_back(r.get());
    return out;
}

void Lifecycle::MarkUnloaded(Scene* scene) { scene->loaded_ = false; }

// Sends one callback to the eligible components in creation order. Eligibility is tested just
// before each call, so a component switched off or destroyed by an earlier one in the same phase
// is passed over. Entries are read by index each time, since a callback that adds a component can
// reallocate the list.
void Lifecycle::RunPhase(Phase phase) {
    int64_t frame = FrameIndex();
    auto& entries = ComponentList();
    size_t n = entries.size();  // components added meanwhile wait for the next frame anyway
    for (size_t i = 0; i < n; ++i) {
        Component* c = entries[i].component;
        if (!Eligible(c, frame)) continue;
        switch (phase) {
            case Phase::Start:
                if (!c->started_) {
                    // Set before the call, so Start runs once even if it throws.
                    c->started_ = true;
                    Call(c, "Start", [c] { c->Start(); });
                }
                break;
            case Phase::Update:
                // A component enabled after this frame's Start phase has not started yet, so it
                // gets no Update until a later Start phase has reached it.
                if (c->started_) Call(c, "Update", [c] { c->Update(); });
                break;
            case Phase::LatePhase:
                if (c->started_) Call(c, "LatePhase", [c] { c->LatePhase(); });
                break;
            case Phase::FixedStep:
                if (c->started_) Call(c, "FixedStep", [c] { c->FixedStep(); });
                break;
        }
    }
}

// Brings the object's effective state in line with its own flag and its parent's, then does the
// same for its children. When nothing changed it returns at once, which prunes the whole subtree.
// Parents are notified before children, and for each component Awake comes directly before its
// OnEnable, not after all the other Awakes.
void Lifecycle::RefreshActive(SceneObject* o) {
    Transform* parent = o->transform_->parent_;
    bool parentActive = parent ? parent->owner_->activeInHierarchy_ : true;
    bool now = o->activeSelf_ && parentActive && !o->destroying_;
    if (now == o->activeInHierarchy_) return;
    // Stored before any callback, so a nested call compares against the new state, and a component
    // added by a callback is woken by SceneObject::Attach itself.
    o->activeInHierarchy_ = now;
    Ref<SceneObject> self(o);
    if (parent) TransformChildrenChanged(parent);
    if (!self) return;
    // Components added from here on are left to SceneObject::Attach. The second bound in the loop
    // covers callbacks that remove components and shorten the list.
    size_t n = o->components_.size();
    for (size_t i = 0; i < n && self && i < o->components_.size(); ++i) {
        Component* c = o->components_[i].get();
        if (c->destroying_) continue;
        if (now) {
            if (!o->activeInHierarchy_) break;  // switched off again by an earlier callback
            // `awoken_` makes Awake a once-only call; later activations send just OnEnable.
            if (!c->awoken_) {
                c->awoken_ = true;
                Ref<Component> alive(c);
                Call(c, "Awake", [c] { c->Awake(); });
                // Awake may have destroyed its own component, and `c` must not be touched then.
                if (!alive) continue;
            }
            // `enabledNotified_` pairs the callbacks: OnEnable is sent only when the last one sent
            // was not OnEnable. Awake may already have caused it by toggling the object or the
            // component.
            if (c->IsEnabled() && !c->enabledNotified_ && o->activeInHierarchy_) {
                c->enabledNotified_ = true;
                Call(c, "OnEnable", [c] { c->OnEnable(); });
            }
        } else {
            // A callback switched the object on again, and the nested call has already sent what
            // was due.
            if (o->activeInHierarchy_) break;
            if (c->enabledNotified_) {
                c->enabledNotified_ = false;
                Call(c, "OnDisable", [c] { c->OnDisable(); });
            }
        }
    }
    if (!self) return;
    // References, not the live list, because a child's callbacks may destroy or move its siblings.
    // Each surviving child works out its state from its current parent.
    std::vector<Ref<SceneObject>> children;
    children.reserve(o->transform_->children_.size());
    for (Transform* t : o->transform_->children_) children.emplace_back(t->owner_);
    for (auto& child : children) {
        if (child) RefreshActive(child.get());
    }
}

// Destroys one component at once. A component that never woke gets no OnDestroy, and one whose
// OnEnable was not sent gets no OnDisable.
void Lifecycle::DestroyComponent(Component* c) {
    if (c->destroying_ || !c->IsAlive()) return;
    // Other code counts on a transform being there, at index 0 of the component list, for as long
    // as the object lives.
    if (c->Is<Transform>() && c->owner_) {
        Debug::LogError("Destroying the transform component is not permitted; destroy the scene object instead",
                        Describe(c));
        return;
    }
    // Set first, so a callback that destroys the same component again returns at the top.
    c->destroying_ = true;
    StopAllTasks(c);
    if (c->enabledNotified_) {
        c->enabledNotified_ = false;
        Call(c, "OnDisable", [c] { c->OnDisable(); });
    }
    if (c->awoken_) Call(c, "OnDestroy", [c] { c->OnDestroy(); });
    UnregisterComponent(c);
    SceneObject* owner = c->owner_;
    // A component never attached to an object has no owning list, so it is deleted directly.
    if (!owner) {
        delete c;
        return;
    }
    auto it = std::find_if(owner->components_.begin(), owner->components_.end(),
                           [c](const auto& p) { return p.get() == c; });
    if (it != owner->components_.end()) {
        // Taken out of the list before it is deleted at the end of this block, so nothing run by
        // its destructor can find it among the object's components.
        std::unique_ptr<Component> doomed = std::move(*it);
        owner->components_.erase(it);
    }
}

// Destroys the object and its subtree at once, the deepest objects first. `destroying_` is set
// before any callback: it stops a nested destroy of the same object, keeps RefreshActive from
// switching it on and makes SceneObject::Attach refuse new components.
void Lifecycle::DestroyObject(SceneObject* o) {
    if (o->destroying_ || !o->IsAlive()) return;
    o->destroying_ = true;
    // Children first, each with its whole subtree.
    auto destroyChildren = [o] {
        // A snapshot, since each destroyed child detaches itself from the list being read.
        std::vector<Ref<SceneObject>> children;
        for (Transform* t : o->transform_->children_) children.emplace_back(t->owner_);
        for (auto& child : children) {
            if (child) DestroyObject(child.get());
        }
    };
    destroyChildren();
    std::vector<Ref<Component>> components;
    for (auto& c : o->components_) {
        if (!c->Is<Transform>()) components.emplace_back(c.get());
    }
    // Two passes: the components are disabled in the first and get OnDestroy in the second, so
    // OnDestroy runs when its sibling components have already had their OnDisable.
    for (auto& ref : components) {
        Component* c = ref.get();
        if (!c) continue;
        c->destroying_ = true;
        StopAllTasks(c);
        if (c->enabledNotified_) {
            c->enabledNotified_ = false;
            Call(c, "OnDisable", [c] { c->OnDisable(); });
        }
    }
    for (auto& ref : components) {
        Component* c = ref.get();
        if (!c) continue;
        if (c->awoken_) Call(c, "OnDestroy", [c] { c->OnDestroy(); });
        UnregisterComponent(c);
    }
    // Anything a callback hung under the object meanwhile goes with it.
    destroyChildren();
    o->activeInHierarchy_ = false;
    // Marked dead before the detach, so the parent's change notice, sent from Detach, comes when
    // the object already counts as destroyed.
    o->MarkDead();
    // Holds the last ownership; leaving the function deletes the object with its components.
    std::unique_ptr<SceneObject> owned = Detach(o);
}

void Lifecycle::BroadcastPause(bool paused) {
    auto& entries = ComponentList();
    size_t n = entries.size();
    for (size_t i = 0; i < n; ++i) {
        Component* c = entries[i].component;
        // Looser than Eligible: disabled components and ones added in this very frame are told as
        // well, as long as they have woken on an active object.
        if (c && !c->destroying_ && c->awoken_ && c->owner_ && c->owner_->activeInHierarchy())
            Call(c, "OnApplicationPause", [c, paused] { c->OnApplicationPause(paused); });
    }
}

void Lifecycle::BroadcastFocus(bool focused) {
    auto& entries = ComponentList();
    size_t n = entries.size();
    for (size_t i = 0; i < n; ++i) {
        Component* c = entries[i].component;
        if (c && !c->destroying_ && c->awoken_ && c->owner_ && c->owner_->activeInHierarchy())
            Call(c, "OnApplicationFocus", [c, focused] { c->OnApplicationFocus(focused); });
    }
}

// Sends a notice to the woken, enabled components, leaving out the transform. The targets are
// gathered first, then each is checked again before its call, because an earlier one may have
// destroyed or disabled it. With `whileActive`, the round also stops once the object is switched
// off.
template <class F>
void Lifecycle::NotifyComponents(SceneObject* o, bool whileActive, const char* callback, F notice) {
    Ref<SceneObject> alive(o);
    std::vector<Ref<Component>> targets;
    for (auto& c : o->components_) {
        if (c.get() != o->transform_ && c->awoken_ && !c->destroying_ && c->IsEnabled()) targets.emplace_back(c.get());
    }
    for (auto& ref : targets) {
        Component* c = ref.get();
        if (!alive || (whileActive && !o->activeInHierarchy_)) return;
        if (!c || c->destroying_ || !c->IsEnabled()) continue;
        Call(c, callback, [c, &notice] { notice(c); });
    }
}

void Lifecycle::NotifyRectDimensionsChanged(SceneObject* o) {
    // With fewer than two components there is only the transform, which gets no notice, so the
    // snapshot is not worth building.
    if (!o || o->destroying_ || !o->activeInHierarchy_ || o->components_.size() < 2) return;
    NotifyComponents(o, true, "OnRectDimensionsChanged", [](Component* c) { c->OnRectDimensionsChanged(); });
}

void NotifyVisibility(SceneObject* o, bool visible) {
    if (!o || !o->IsAlive() || o->destroying_) return;
    // Unlike the rectangle notice, this one also reaches components on an inactive object.
    if (visible) Lifecycle::NotifyComponents(o, false, "OnBecameVisible", [](Component* c) { c->OnBecameVisible(); });
    else Lifecycle::NotifyComponents(o, false, "OnBecameInvisible", [](Component* c) { c->OnBecameInvisible(); });
}

void Lifecycle::BroadcastQuit() {
    auto& entries = ComponentList();
    size_t n = entries.size();
    for (size_t i = 0; i < n; ++i) {
        Component* c = entries[i].component;
        if (c && !c->destroying_ && c->awoken_ && c->owner_ && c->owner_->activeInHierarchy())
            Call(c, "OnApplicationQuit", [c] { c->OnApplicationQuit(); });
    }
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------------
// Component

Component::Component() = default;

// Tasks and calls are dropped before MarkDead, while the component's handle still identifies them.
// After a normal destroy, the unregistering here finds nothing left to do.
Component::~Component() {
    StopAllTasks();
    CancelAllCalls();
    detail::UnregisterComponent(this);
    MarkDead();
}

Transform* Component::transform() const { return owner_ ? owner_->transform() : nullptr; }

const std::string& Component::tag() const {
    static const std::string untagged = "Untagged";
    return owner_ ? owner_->tag() : untagged;
}

bool Component::CompareTag(std::string_view tag) const { return this->tag() == tag; }

bool Component::isActiveAndEnabled() const {
    return owner_ && owner_->activeInHierarchy() && IsEnabled() && !destroying_;
}

void Component::RegisterMessageHandler(std::string method, std::function<void(const std::string&)> handler) {
    if (!handler) throw std::invalid_argument("RegisterMessageHandler needs a handler");
    messageHandlers_[std::move(method)] = std::move(handler);
}

bool Component::HasMessageHandler(std::string_view method) const {
    return messageHandlers_.find(method) != messageHandlers_.end();
}

void Component::DestroyNow() { detail::Lifecycle::DestroyComponent(this); }

// ---------------------------------------------------------------------------------------------------
// Delayed calls

namespace detail {
namespace {
// `interval` and `due` are doubles, so a repeating call that adds its interval many times gathers
// little rounding error. `id` tells apart two calls of the same method.
struct DelayedCall {
    uint64_t id;
    Ref<Component> host;
    std::string method;
    double due;       // game time
    double interval;  // 0: once
    int64_t frame;    // the frame it was scheduled in
    bool cancelled;
};
struct DelayedCalls {
    std::vector<DelayedCall> calls;  // in the order scheduled
    uint64_t nextId = 1;
    bool running = false;
};
DelayedCalls& Calls() {
    static auto* calls = new DelayedCalls;  // outlives every component
    return *calls;
}
constexpr int kMaxCatchUp = 100;

// Does nothing while RunDelayedCalls is running, because that loop holds indexes into the list;
// cancelled entries stay marked until it ends.
void Compact() {
    auto& r = Calls();
    if (!r.running) std::erase_if(r.calls, [](const DelayedCall& c) { return c.cancelled || !c.host; });
}
}  // namespace

// Runs what is due, earliest first, searching the whole list again after each call because the
// method may have changed it. Repeating calls catch up in time order with the others: at time
// 0.35, one due every 0.1 from 0.1 and a single one due at 0.25 run as 0.1, 0.2, 0.25, 0.3. The
// `running` flag turns a nested call into a no-op.
void RunDelayedCalls() {
    auto& r = Calls();
    if (r.calls.empty() || r.running) return;
    const int64_t frame = FrameIndex();
    // Frame times are floats: 5 x 0.02f falls a hair short of 0.1f, which must still count.
    const double now = static_cast<double>(Time::time()) + 1e-6;
    r.running = true;
    struct Done {
        DelayedCalls& r;
        ~Done() {
            // Must be cleared before Compact, which otherwise skips its work.
            r.running = false;
            Compact();
        }
    } done{r};
    // Keeps the host's pendingCalls_ in step with the list; the count lets the cancel and query
    // functions skip the scan when it is 0.
    auto drop = [](DelayedCall& call) {
        call.cancelled = true;
        if (Component* host = call.host.get()) --host->pendingCalls_;
    };
    // Counts the runs of each repeating call in this pass, by id.
    std::map<uint64_t, int> runs;
    for (;;) {
        size_t best = r.calls.size();
        for (size_t i = 0; i < r.calls.size(); ++i) {
            const DelayedCall& c = r.calls[i];
            // A call scheduled in this frame waits for a later one even with no delay, so a method
            // that schedules itself with delay 0 cannot loop here forever.
            if (c.cancelled || c.frame >= frame || c.due > now) continue;
            if (best == r.calls.size() || c.due < r.calls[best].due) best = i;  // ties: scheduled first
        }
        if (best == r.calls.size()) return;
        DelayedCall& call = r.calls[best];
        Component* host = call.host.get();
        if (!host || host->destroying_) {
            drop(call);
            continue;
        }
        // Copied, since `call` may be gone from this place by the time the name is used in the log
        // text.
        const std::string method = call.method;
        if (call.interval > 0.0) {
            // Moved on before the method runs, so a method that throws still repeats at the next
            // interval.
            call.due += call.interval;
            // Limits a long stall to 100 runs per call. With interval 0.5, first due at 0 and now
            // at 100, the runs for 0 to 49.5 are made; `due` is then 50, and the lines below move
            // it on to 100.5.
            if (++runs[call.id] >= kMaxCatchUp && call.due <= now) {
                // Too far behind: on from the next interval after now.
                call.due += std::ceil((now - call.due) / call.interval) * call.interval;
                if (call.due <= now) call.due += call.interval;
            }
        } else {
            // Dropped before it runs, so inside its own method the call no longer counts as
            // pending and the method can schedule itself afresh.
            drop(call);
        }
        // `call` may move from here on: the method can schedule or cancel calls.
        auto it = host->callableMethods_.find(method);
        if (it == host->callableMethods_.end()) continue;
        std::function<void()> fn = it->second;  // the method may register itself again
        const std::string where = "the delayed call of " + method;
        Lifecycle::Call(host, where.c_str(), [&] { fn(); });
    }
}

}  // namespace detail

void Component::RegisterCallableMethod(std::string method, std::function<void()> fn) {
    if (!fn) throw std::invalid_argument("RegisterCallableMethod needs a method");
    callableMethods_[std::move(method)] = std::move(fn);
}

bool Component::HasCallableMethod(std::string_view method) const {
    return callableMethods_.find(method) != callableMethods_.end();
}

// Shared by the single and the repeating form; an interval of 0 means once. A negative delay
// counts as 0. The name must be registered beforehand, and on a component being destroyed the
// request is silently ignored.
void Component::ScheduleCall(std::string_view method, float delay, double interval) {
    if (!std::isfinite(delay)) throw std::invalid_argument("A delayed call needs a finite time");
    if (!HasCallableMethod(method)) {
        throw std::invalid_argument("No method named \"" + std::string(method) + "\" can be called by name on " +
                                    detail::Lifecycle::Describe(this));
    }
    if (!IsAlive() || destroying_) return;
    auto& r = detail::Calls();
    const double due = static_cast<double>(Time::time()) + (delay > 0.0f ? delay : 0.0f);
    r.calls.push_back({r.nextId++, Ref<Component>(this), std::string(method), due, interval, detail::FrameIndex(), false});
    ++pendingCalls_;
}

void Component::CallLater(std::string_view method, float seconds) { ScheduleCall(method, seconds, 0.0); }

void Component::CallRepeating(std::string_view method, float delay, float interval) {
    // Written as a negated comparison so that NaN is refused too.
    if (!(interval > 0.0f) || std::isinf(interval))
        throw std::invalid_argument("A repeating call needs a finite interval above 0");
    ScheduleCall(method, delay, interval);
}

// Matches by handle and name, so the same method scheduled on another component is left alone.
// Entries are only marked, then removed by Compact once no run is in progress.
void Component::CancelCalls(std::string_view method) {
    if (pendingCalls_ == 0) return;
    for (auto& c : detail::Calls().calls) {
        if (!c.cancelled && c.method == method && c.host.RawHandle() == Handle()) {
            c.cancelled = true;
            --pendingCalls_;
        }
    }
    detail::Compact();
}

void Component::CancelAllCalls() {
    if (pendingCalls_ == 0) return;
    for (auto& c : detail::Calls().calls) {
        if (c.host.RawHandle() == Handle()) c.cancelled = true;
    }
    // Set to 0 rather than counted down, because the loop above also marks entries that were
    // already cancelled.
    pendingCalls_ = 0;
    detail::Compact();
}

bool Component::IsCallPending(std::string_view method) const {
    if (pendingCalls_ == 0) return false;
    for (const auto& c : detail::Calls().calls) {
        if (!c.cancelled && c.method == method && c.host.RawHandle() == Handle()) return true;
    }
    return false;
}

// On an inactive or not yet woken object only the flag changes; RefreshActive asks IsEnabled()
// when the object is switched on. `enabledNotified_` is set before each call, so a callback that
// flips the state again still gets matching pairs.
void Behaviour::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    SceneObject* o = sceneObject();
    if (!o || !o->activeInHierarchy() || !awoken_ || destroying_) return;
    if (enabled && !enabledNotified_) {
        enabledNotified_ = true;
        detail::Lifecycle::Call(this, "OnEnable", [this] { OnEnable(); });
    } else if (!enabled && enabledNotified_) {
        enabledNotified_ = false;
        detail::Lifecycle::Call(this, "OnDisable", [this] { OnDisable(); });
    }
}

// ---------------------------------------------------------------------------------------------------
// Transform

Transform::Transform() = default;
Transform::~Transform() = default;

Transform* Transform::root() const {
    const Transform* t = this;
    while (t->parent_) t = t->parent_;
    return const_cast<Transform*>(t);
}

// A transform counts as a child of itself.
bool Transform::IsChildOf(const Transform* ancestor) const {
    for (const Transform* t = this; t; t = t->parent_) {
        if (t == ancestor) return true;
    }
    return false;
}

Transform* Transform::GetChild(int index) const {
    if (index < 0 || index >= childCount()) throw std::out_of_range("Transform child index out of range");
    return children_[static_cast<size_t>(index)];
}

// The position among the parent's children or, for a root, in its scene's root list; 0 when there
// is no scene.
int Transform::GetSiblingIndex() const {
    if (parent_) {
        auto it = std::find(parent_->children_.begin(), parent_->children_.end(), this);
        return static_cast<int>(it - parent_->children_.begin());
    }
    SceneObject* self = sceneObject();
    Scene* scene = self ? self->scene() : nullptr;
    if (!scene) return 0;
    auto& roots = scene->roots_;
    auto it = std::find_if(roots.begin(), roots.end(), [self](auto& r) { return r.get() == self; });
    return static_cast<int>(it - roots.begin());
}

namespace {
// `to` is the final position, counted after the item has been taken out: moving index 1 to 3 in A
// B C D gives A C D B.
template <class V>
void MoveWithin(V& v, size_t from, size_t to) {
    if (from == to) return;
    auto item = std::move(v[from]);
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(from));
    v.insert(v.begin() + static_cast<std::ptrdiff_t>(to), std::move(item));
}
}  // namespace

// Out-of-range indexes are clamped, so a negative one means first and a huge one means last.
void Transform::SetSiblingIndex(int index) {
    int from = GetSiblingIndex();
    if (parent_) {
        int last = parent_->childCount() - 1;
        int to = std::clamp(index, 0, std::max(last, 0));
        if (from == to) return;
        MoveWithin(parent_->children_, static_cast<size_t>(from), static_cast<size_t>(to));
        // Must repeat the move above exactly: Detach uses one index for both lists.
        MoveWithin(parent_->ownedChildren_, static_cast<size_t>(from), static_cast<size_t>(to));
        detail::TransformChildrenChanged(parent_);
        return;
    }
    Scene* scene = sceneObject() ? sceneObject()->scene() : nullptr;
    if (!scene || scene->roots_.empty()) return;
    int last = static_cast<int>(scene->roots_.size()) - 1;
    int to = std::clamp(index, 0, last);
    MoveWithin(scene->roots_, static_cast<size_t>(from), static_cast<size_t>(to));
}

void Transform::SetAsLastSibling() { SetSiblingIndex(std::numeric_limits<int>::max()); }

// Walks down one name at a time. An empty path gives this transform; a leading, doubled or
// trailing "/" gives null. At each level the first child with the name is taken and never
// reconsidered: with two children "A", "A/B" finds B only under the first.
Transform* Transform::Find(std::string_view path) const {
    const Transform* current = this;
    while (!path.empty() && current) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (part.empty()) return nullptr;
        const Transform* next = nullptr;
        for (Transform* child : current->children_) {
            if (child->sceneObject()->name() == part) {
                next = child;
                break;
            }
        }
        current = next;
        if (slash != std::string_view::npos && path.empty()) return nullptr;  // trailing "/"
    }
    return const_cast<Transform*>(current);
}

void Transform::SetLocalRotation(const glm::quat& q) { localRotation_ = glm::normalize(q); }

glm::mat4 Transform::localToWorldMatrix() const {
    // Applied to a point from right to left: scaled, then rotated, then moved.
    glm::mat4 local = glm::translate(glm::mat4(1.0f), localPosition()) * glm::mat4_cast(localRotation_) *
                      glm::scale(glm::mat4(1.0f), localScale_);
    return parent_ ? parent_->localToWorldMatrix() * local : local;
}

glm::mat4 Transform::worldToLocalMatrix() const { return glm::inverse(localToWorldMatrix()); }

glm::vec3 Transform::TransformPoint(const glm::vec3& p) const {
    // The 1 in the fourth component makes the translation count; directions, below, use the
    // rotation alone and keep their length.
    return glm::vec3(localToWorldMatrix() * glm::vec4(p, 1.0f));
}
glm::vec3 Transform::InverseTransformPoint(const glm::vec3& p) const {
    return glm::vec3(worldToLocalMatrix() * glm::vec4(p, 1.0f));
}
glm::vec3 Transform::TransformDirection(const glm::vec3& d) const { return rotation() * d; }
glm::vec3 Transform::InverseTransformDirection(const glm::vec3& d) const { return glm::inverse(rotation()) * d; }

glm::vec3 Transform::position() const {
    return parent_ ? parent_->TransformPoint(localPosition()) : localPosition();
}
void Transform::SetPosition(const glm::vec3& p) {
    SetLocalPosition(parent_ ? parent_->InverseTransformPoint(p) : p);
}
glm::quat Transform::rotation() const { return parent_ ? parent_->rotation() * localRotation_ : localRotation_; }
void Transform::SetRotation(const glm::quat& q) {
    // World rotation is parent times local, so the local one is the parent's inverse times the
    // target.
    SetLocalRotation(parent_ ? glm::inverse(parent_->rotation()) * q : q);
}
// Multiplies the scales axis by axis and ignores rotations, so under a rotated, unevenly scaled
// parent it is only an approximation.
glm::vec3 Transform::lossyScale() const { return parent_ ? parent_->lossyScale() * localScale_ : localScale_; }

// Moves the object, with its subtree, under another parent, or to the root of its current scene
// when `parent` is null. With `worldPositionStays` the local values are worked out anew from the
// world ones; otherwise they are kept, and the object moves along with its new parent.
void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    // A cycle would make every walk up the parents endless.
    if (parent == this || (parent && parent->IsChildOf(this)))
        throw std::invalid_argument("A transform cannot be parented to itself or to one of its descendants");
    if (parent == parent_) return;
    SceneObject* owner = sceneObject();
    if (!owner) throw std::logic_error("SetParent on a transform without a scene object");
    auto* asRect = dynamic_cast<RectTransform*>(this);
    Rect rectBefore = asRect ? asRect->rect() : Rect{};
    // World values and the target scene are read before Detach, which clears the parent and scene
    // pointers they come from.
    glm::vec3 worldPos = position();
    glm::quat worldRot = rotation();
    glm::vec3 worldScale = lossyScale();
    Scene* targetScene = parent ? parent->sceneObject()->scene() : owner->scene();
    std::unique_ptr<SceneObject> self = detail::Lifecycle::Detach(owner);
    detail::Lifecycle::Attach(std::move(self), parent, targetScene);
    if (worldPositionStays) {
        SetRotation(worldRot);
        if (parent) {
            glm::vec3 ps = parent->lossyScale();
            // A world scale of 2 under a parent scaled by 4 becomes a local 0.5. On an axis where
            // the parent's scale is 0 no local value could restore it, so the old one stays.
            localScale_ = glm::vec3(ps.x != 0 ? worldScale.x / ps.x : localScale_.x,
                                    ps.y != 0 ? worldScale.y / ps.y : localScale_.y,
                                    ps.z != 0 ? worldScale.z / ps.z : localScale_.z);
        } else {
            localScale_ = worldScale;
        }
        SetPosition(worldPos);
    }
    // The new parent may differ in active state, and the callbacks this sets off can destroy the
    // transform.
    Ref<Transform> alive(this);
    detail::Lifecycle::RefreshActive(owner);
    // A stretched rectangle takes its size from the parent, so a new parent can change it with no
    // setter called.
    if (asRect && alive) asRect->ReportRectChange(rectBefore);
}

// ---------------------------------------------------------------------------------------------------
// RectTransform

Rect RectTransform::parentRect() const {
    // A type check rather than a cast: layout resolves rectangles along every chain it walks.
    const Transform* p = parent();
    return p && p->Is<RectTransform>() ? static_cast<const RectTransform*>(p)->rect() : Rect{};
}

Rect RectTransform::rect() const { return RectIn(parentRect().size()); }

// The rectangle is relative to its own pivot, which is why moving it changes nothing here. Parent
// 800 x 600, anchors (0,0) to (1,1) and sizeDelta (-20,-10) give 780 x 590; with the pivot at the
// centre the corner is (-390,-295).
Rect RectTransform::RectIn(const glm::vec2& parentSize) const {
    glm::vec2 size = parentSize * (anchorMax_ - anchorMin_) + sizeDelta_;
    return Rect{-pivot_.x * size.x, -pivot_.y * size.y, size.x, size.y};
}

// Setters take `before` ahead of their write and call this after it. A pivot change moves the
// rectangle's corner but not its size, and is reported too, with two equal sizes.
void RectTransform::ReportRectChange(const Rect& before) {
    Rect now = rect();
    // A NaN anywhere compares unequal: such a write is always reported.
    if (now == before) return;
    detail::RectDimensionsChanged(this, before.size(), now.size());
}

void RectTransform::SetAnchorMin(const glm::vec2& v) {
    if (v == anchorMin_) return;
    Rect before = rect();
    anchorMin_ = v;
    ReportRectChange(before);
}

void RectTransform::SetAnchorMax(const glm::vec2& v) {
    if (v == anchorMax_) return;
    Rect before = rect();
    anchorMax_ = v;
    ReportRectChange(before);
}

void RectTransform::SetPivot(const glm::vec2& v) {
    if (v == pivot_) return;
    Rect before = rect();
    pivot_ = v;
    ReportRectChange(before);
}

void RectTransform::SetSizeDelta(const glm::vec2& v) {
    if (v == sizeDelta_) return;
    Rect before = rect();
    sizeDelta_ = v;
    ReportRectChange(before);
}

// The point in the parent's space that anchoredPosition is measured from: the pivot's place
// between the two anchors. In an 800 x 600 parent with a centred pivot, both anchors at (1,1) give
// (400,300).
glm::vec2 RectTransform::AnchorReference() const {
    Rect pr = parentRect();
    glm::vec2 anchor = anchorMin_ + (anchorMax_ - anchorMin_) * pivot_;
    return pr.min() + pr.size() * anchor;
}

// Works out a transform's world placement from its parent's in one step, without climbing the
// chain, so a walk from the top down does each transform once. The rectangle arithmetic repeats
// RectIn and AnchorReference and must be kept in step with them.
Placement Placement::Of(const Transform& t, const Placement& parent) {
    Placement out;
    glm::vec3 position;
    if (t.Is<RectTransform>()) {
        const auto& rt = static_cast<const RectTransform&>(t);
        const Rect pr = parent.isRect ? parent.rect : Rect{};
        const glm::vec2 span = rt.anchorMax() - rt.anchorMin();
        const glm::vec2 size = pr.size() * span + rt.sizeDelta();
        out.rect = Rect{-rt.pivot().x * size.x, -rt.pivot().y * size.y, size.x, size.y};
        out.isRect = true;
        const glm::vec2 xy = pr.min() + pr.size() * (rt.anchorMin() + span * rt.pivot()) + rt.anchoredPosition();
        // A RectTransform's x and y come from its anchors; it keeps its z where a Transform keeps its position.
        position = {xy.x, xy.y, t.Transform::localPosition().z};
    } else {
        position = t.localPosition();
    }
    glm::mat3 local = glm::mat3_cast(t.localRotation());
    // Scaling the columns of the rotation matrix equals multiplying it by the scale on the right,
    // as localToWorldMatrix does.
    const glm::vec3& scale = t.localScale();
    local[0] *= scale.x;
    local[1] *= scale.y;
    local[2] *= scale.z;
    out.linear = parent.linear * local;
    out.translation = parent.linear * position + parent.translation;
    return out;
}

glm::vec3 RectTransform::localPosition() const {
    glm::vec2 xy = AnchorReference() + anchoredPosition_;
    return {xy.x, xy.y, localPosition_.z};
}

// Inverse of localPosition(): x and y are stored as an offset from the anchor point, so they
// depend on the parent's rectangle at the time of the call.
void RectTransform::SetLocalPosition(const glm::vec3& p) {
    anchoredPosition_ = glm::vec2(p.x, p.y) - AnchorReference();
    localPosition_.z = p.z;
}

void RectTransform::SetOffsetMin(const glm::vec2& v) {
    glm::vec2 offset = v - offsetMin();
    Rect before = rect();
    sizeDelta_ -= offset;
    anchoredPosition_ += offset * (glm::vec2(1.0f) - pivot_);
    ReportRectChange(before);
}

// The mirror case: the size grows by the offset and the position moves by the pivot's share of it,
// so the lower left corner stays in place.
void RectTransform::SetOffsetMax(const glm::vec2& v) {
    glm::vec2 offset = v - offsetMax();
    Rect before = rect();
    sizeDelta_ += offset;
    anchoredPosition_ += offset * pivot_;
    ReportRectChange(before);
}

// ---------------------------------------------------------------------------------------------------
// SceneObject

SceneObject::SceneObject(std::string name, bool withRect) {
    SetName(std::move(name));
    std::unique_ptr<Transform> t = withRect ? std::make_unique<RectTransform>() : std::make_unique<Transform>();
    t->owner_ = this;
    // Marked as woken, so RefreshActive sends the transform no Awake.
    t->awoken_ = true;
    t->SetName(this->name());
    transform_ = t.get();
    // The transform is the first component; AddComponent relies on finding it at index 0.
    components_.push_back(std::move(t));
}

SceneObject::~SceneObject() { MarkDead(); }

namespace {
SceneObject* CreateObject(std::string name, Transform* parent, bool withRect) {
    if (parent && !parent->IsAlive()) throw std::invalid_argument("Cannot create a scene object under a destroyed parent");
    std::unique_ptr<SceneObject> o(detail::Lifecycle::New(std::move(name), withRect));
    SceneObject* raw = o.get();
    Scene* scene = parent ? parent->sceneObject()->scene() : detail::ActiveScene();
    detail::Lifecycle::Attach(std::move(o), parent, scene);
    // Settles the active state only once the object hangs in its place, so one created under an
    // inactive parent stays inactive.
    detail::Lifecycle::RefreshActive(raw);
    return raw;
}
}  // namespace

SceneObject* SceneObject::Create(std::string name, Transform* parent) { return CreateObject(std::move(name), parent, false); }
SceneObject* SceneObject::CreateWithRect(std::string name, Transform* parent) {
    return CreateObject(std::move(name), parent, true);
}

RectTransform* SceneObject::rectTransform() const { return dynamic_cast<RectTransform*>(transform_); }

Scene* SceneObject::scene() const {
    const Transform* r = transform_->root();
    return r->sceneObject()->scene_;
}

void SceneObject::SetTag(std::string tag) {
    Tags::Require(tag, "SetTag");
    tag_ = std::move(tag);
}

void SceneObject::SetLayer(int layer) {
    if (layer < 0 || layer > 31) throw std::invalid_argument("A layer must be between 0 and 31");
    layer_ = layer;
}

void SceneObject::SetActive(bool active) {
    if (activeSelf_ == active) return;
    // Only the object's own wish; under an inactive parent it has no effect until the parent is
    // switched on.
    activeSelf_ = active;
    detail::Lifecycle::RefreshActive(this);
}

// Takes ownership and, on an active object, sends Awake and OnEnable before returning; on an
// inactive one RefreshActive sends them later. Owner, name and registration are in place before
// Awake, which may use them.
Component* SceneObject::Attach(std::unique_ptr<Component> component) {
    if (destroying_ || !IsAlive()) throw std::logic_error("Cannot add a component to a destroyed scene object");
    Component* c = component.get();
    c->owner_ = this;
    c->SetName(name());
    c->addedFrame_ = detail::FrameIndex();
    detail::RegisterComponent(c);
    components_.push_back(std::move(component));
    if (activeInHierarchy_) {
        Ref<Component> alive(c);
        c->awoken_ = true;
        detail::Lifecycle::Call(c, "Awake", [c] { c->Awake(); });
        // Awake may have destroyed or disabled the component, switched the object off, or already
        // brought about OnEnable. `alive` is tested first because the rest reads members that may
        // be gone.
        if (alive && activeInHierarchy_ && c->IsEnabled() && !c->enabledNotified_ && !c->destroying_) {
            c->enabledNotified_ = true;
            detail::Lifecycle::Call(c, "OnEnable", [c] { c->OnEnable(); });
        }
        // Null when the component was destroyed by its own callbacks.
        return alive.get();
    }
    return c;
}

Component* SceneObject::AddComponent(std::string_view typeName) {
    const TypeInfo* type = TypeInfo::Find(typeName);
    if (!type) throw std::invalid_argument("AddComponent: no registered type named \"" + std::string(typeName) + "\"");
    return AddComponent(*type);
}

Component* SceneObject::AddComponent(const TypeInfo& type) {
    if (!type.IsA(Component::StaticType()))
        throw std::invalid_argument("AddComponent: \"" + type.fullName + "\" is not a component type");
    if (type.IsA(Transform::StaticType())) {
        // Asking for a transform the object already has, by its type or a base type, gives the
        // existing one.
        if (transform_->GetType().IsA(type)) return transform_;
        if (&type != &RectTransform::StaticType())
            throw std::invalid_argument("AddComponent: a scene object has exactly one transform");
        // Turn the plain transform into a rectangle one, keeping its place in the hierarchy.
        auto rect = std::make_unique<RectTransform>();
        Transform* old = transform_;
        rect->owner_ = this;
        rect->awoken_ = true;
        rect->SetName(name());
        rect->parent_ = old->parent_;
        // The children change hands before the old transform is deleted, as it would otherwise
        // take the child objects with it.
        rect->children_ = std::move(old->children_);
        rect->ownedChildren_ = std::move(old->ownedChildren_);
        for (Transform* child : rect->children_) child->parent_ = rect.get();
        // Only the parent's transform pointers change; its owning list holds scene objects, and
        // this object stays the same.
        if (old->parent_) std::replace(old->parent_->children_.begin(), old->parent_->children_.end(), old, static_cast<Transform*>(rect.get()));
        rect->SetLocalRotation(old->localRotation());
        rect->SetLocalScale(old->localScale());
        // Comes after `parent_` is set, because the anchored position is worked out from the
        // parent's rectangle.
        rect->SetLocalPosition(old->localPosition());
        transform_ = rect.get();
        components_[0] = std::move(rect);  // the old transform dies here
        if (Transform* parent = transform_->parent_) detail::TransformChildrenChanged(parent);
        return transform_;
    }
    if (!type.factory) throw std::invalid_argument("AddComponent: \"" + type.fullName + "\" cannot be created by name");
    Object* made = type.factory();
    auto* c = dynamic_cast<Component*>(made);
    if (!c) {
        delete made;
        throw std::invalid_argument("AddComponent: \"" + type.fullName + "\" did not create a component");
    }
    return Attach(std::unique_ptr<Component>(c));
}

namespace {
// Goes up the base types, so asking for a base name also finds derived components; full and short
// names both count.
bool MatchesName(const TypeInfo& type, std::string_view name) {
    for (const TypeInfo* t = &type; t; t = t->base) {
        if (t->fullName == name || t->ShortName() == name) return true;
    }
    return false;
}
bool Matches(const Component* c, const TypeInfo* type, std::string_view name) {
    if (!c->IsAlive()) return false;
    // A null type means the name was not found among the registered types, so names are compared
    // instead.
    return type ? c->GetType().IsA(*type) : MatchesName(c->GetType(), name);
}
Component* FindOn(const SceneObject* o, const TypeInfo* type, std::string_view name) {
    for (Component* c : o->GetComponents()) {
        if (Matches(c, type, name)) return c;
    }
    return nullptr;
}
// Depth first, the object itself before its children. An inactive object ends the search in its
// branch, since nothing below it can be active.
Component* FindInChildren(const SceneObject* o, const TypeInfo* type, std::string_view name, bool includeInactive) {
    if (!includeInactive && !o->activeInHierarchy()) return nullptr;
    if (Component* c = FindOn(o, type, name)) return c;
    Transform* t = o->transform();
    for (int i = 0; i < t->childCount(); ++i) {
        if (Component* c = FindInChildren(t->GetChild(i)->sceneObject(), type, name, includeInactive)) return c;
    }
    return nullptr;
}
Component* FindInParent(const SceneObject* o, const TypeInfo* type, std::string_view name, bool includeInactive) {
    for (Transform* t = o->transform(); t; t = t->parent()) {
        // Goes on upward instead of stopping: an inactive object can still have active ancestors.
        if (!includeInactive && !t->sceneObject()->activeInHierarchy()) continue;
        if (Component* c = FindOn(t->sceneObject(), type, name)) return c;
    }
    return nullptr;
}
}  // namespace

Component* SceneObject::GetComponent(const TypeInfo& type) const { return FindOn(this, &type, {}); }

Component* SceneObject::GetComponent(std::string_view typeName) const {
    return FindOn(this, TypeInfo::Find(typeName), typeName);
}

Component* SceneObject::GetComponentAt(int index) const {
    if (index < 0 || index >= componentCount()) throw std::out_of_range("component index out of range");
    return components_[static_cast<size_t>(index)].get();
}

std::vector<Component*> SceneObject::GetComponents() const {
    std::vector<Component*> out;
    out.reserve(components_.size());
    for (auto& c : components_) out.push_back(c.get());
    return out;
}

std::vector<Component*> SceneObject::GetComponents(const TypeInfo& type) const {
    std::vector<Component*> out;
    for (auto& c : components_) {
        if (Matches(c.get(), &type, {})) out.push_back(c.get());
    }
    return out;
}

Component* SceneObject::GetComponentInChildren(const TypeInfo& type, bool includeInactive) const {
    return FindInChildren(this, &type, {}, includeInactive);
}
Component* SceneObject::GetComponentInChildren(std::string_view typeName, bool includeInactive) const {
    return FindInChildren(this, TypeInfo::Find(typeName), typeName, includeInactive);
}
Component* SceneObject::GetComponentInParent(const TypeInfo& type, bool includeInactive) const {
    return FindInParent(this, &type, {}, includeInactive);
}
Component* SceneObject::GetComponentInParent(std::string_view typeName, bool includeInactive) const {
    return FindInParent(this, TypeInfo::Find(typeName), typeName, includeInactive);
}

// The receivers are gathered before the first handler runs, since a handler may add or destroy
// components. The result tells whether a receiver existed, not whether its handler succeeded: an
// exception is only logged.
bool SceneObject::DeliverMessage(std::string_view method, const std::string& value) {
    std::vector<Ref<Component>> receivers;
    for (auto& c : components_) {
        if (c->HasMessageHandler(method)) receivers.emplace_back(c.get());
    }
    if (receivers.empty()) {
        Debug::LogWarning("DeliverMessage " + std::string(method) + " has no receiver on \"" + name() + "\"");
        return false;
    }
    for (auto& ref : receivers) {
        Component* c = ref.get();
        if (!c) continue;
        auto it = c->messageHandlers_.find(method);
        if (it == c->messageHandlers_.end()) continue;
        auto handler = it->second;  // a handler may re-register itself
        detail::Lifecycle::Call(c, "DeliverMessage", [&] { handler(value); });
    }
    return true;
}

namespace {
// Visits active objects from the top down and, with `firstOnly`, stops at the first hit.
template <class Pred>
void CollectActive(SceneObject* o, Pred& pred, std::vector<SceneObject*>& out, bool firstOnly) {
    if (!o->activeInHierarchy() || (firstOnly && !out.empty())) return;
    if (pred(o)) {
        out.push_back(o);
        if (firstOnly) return;
    }
    Transform* t = o->transform();
    for (int i = 0; i < t->childCount(); ++i) CollectActive(t->GetChild(i)->sceneObject(), pred, out, firstOnly);
}
template <class Pred>
std::vector<SceneObject*> Search(Pred pred, bool firstOnly) {
    std::vector<SceneObject*> out;
    // The active scene comes first in this list, so its objects win over kept ones of the same
    // name or tag.
    for (Scene* s : detail::LoadedScenes()) {
        for (SceneObject* root : s->RootObjects()) {
            CollectActive(root, pred, out, firstOnly);
            if (firstOnly && !out.empty()) return out;
        }
    }
    return out;
}
}  // namespace

namespace {
// Whether `o` is named by the last of `names` and its ancestors, nearest first, by the ones before;
// `fromRoot`: the first name must be a root object's.
bool MatchesPath(const SceneObject* o, const std::vector<std::string_view>& names, bool fromRoot) {
    const Transform* t = o->transform();
    for (size_t i = names.size(); i-- > 0;) {
        if (!t || t->sceneObject()->name() != names[i]) return false;
        t = t->parent();
    }
    return !fromRoot || t == nullptr;
}
}  // namespace

// Without a "/" the name may match at any depth. "World/Door" finds a Door directly under a World
// anywhere, while "/World/Door" also requires World to be a root. Inactive objects are not found.
SceneObject* SceneObject::Find(std::string_view name) {
    if (name.find('/') == std::string_view::npos) {
        auto found = Search([name](SceneObject* o) { return o->name() == name; }, true);
        return found.empty() ? nullptr : found.front();
    }
    std::string_view path = name;
    const bool fromRoot = path.front() == '/';
    if (fromRoot) path.remove_prefix(1);
    std::vector<std::string_view> names;
    // Splits at each "/" and keeps empty parts: "A/" gives "A" and "", which matches only a child
    // with an empty name.
    for (;;) {
        const size_t slash = path.find('/');
        names.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    auto found = Search([&](SceneObject* o) { return MatchesPath(o, names, fromRoot); }, true);
    return found.empty() ? nullptr : found.front();
}

SceneObject* SceneObject::FindWithTag(std::string_view tag) {
    Tags::Require(tag, "FindWithTag");
    auto found = Search([tag](SceneObject* o) { return o->tag() == tag; }, true);
    return found.empty() ? nullptr : found.front();
}

std::vector<SceneObject*> SceneObject::FindObjectsWithTag(std::string_view tag) {
    Tags::Require(tag, "FindObjectsWithTag");
    return Search([tag](SceneObject* o) { return o->tag() == tag; }, false);
}

void SceneObject::KeepAcrossSceneLoads() {
    if (transform_->parent()) {
        Debug::LogWarning("KeepAcrossSceneLoads only works for root objects: \"" + name() + "\" has a parent");
        return;
    }
    Scene* kept = detail::KeptScene();
    if (scene() == kept) return;
    // A root moves between scenes without any callback, and its active state does not change.
    std::unique_ptr<SceneObject> self = detail::Lifecycle::Detach(this);
    detail::Lifecycle::Attach(std::move(self), nullptr, kept);
}

void SceneObject::DestroyNow() { detail::Lifecycle::DestroyObject(this); }

}  // namespace engine
