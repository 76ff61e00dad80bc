// Scene objects, components and the component lifecycle.
//
//   auto* go = engine::SceneObject::Create("Player");          // a root of the active scene
//   auto* child = engine::SceneObject::Create("Hat", go->transform());
//   auto* mover = go->AddComponent<Mover>();                    // Awake (+ OnEnable) now: go is active
//   go->SetActive(false);                                       // OnDisable
//   engine::Object::Destroy(go);                                // at the end of the frame
//
// Ownership: a scene owns its root objects, a transform owns its children's objects, a scene object
// owns its components. Keep a Ref<T> to anything kept beyond the current call.
//
// Lifecycle (override the protected virtuals):
//   - added to an object active in the hierarchy: Awake at once, then OnEnable if enabled;
//   - added to an inactive one: nothing until the object first becomes active in the hierarchy;
//   - Start once before the first Update; Update and LatePhase every frame; FixedStep per fixed step;
//   - OnDisable when disabled or deactivated, OnDestroy when destroyed (only after Awake);
//   - OnApplicationPause(bool), OnApplicationFocus(bool), OnApplicationQuit.
// Per-frame calls go only to enabled components on active objects, in creation order; a component
// added during a frame is first called in the next frame. Exceptions escaping a callback are logged.
#pragma once

#include "engine/math.h"
#include "engine/object.h"
#include "engine/task.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Scene;
class SceneObject;
class Transform;
namespace detail {
struct Lifecycle;
// The frame loop's pass of delayed calls (see Component::CallLater).
void RunDelayedCalls();
// OnBecameVisible / OnBecameInvisible on the object's enabled components (the render pass decides when).
void NotifyVisibility(SceneObject* object, bool visible);
}

class Component : public Object {
    SELVANE_OBJECT(Component, Object, "Engine.Component")

public:
    Component();
    ~Component() override;

    SceneObject* sceneObject() const { return owner_; }
    Transform* transform() const;
    const std::string& tag() const;
    bool CompareTag(std::string_view tag) const;

    template <class T>
    T* GetComponent() const;

    // Whether per-frame calls reach this component (a Behaviour's enabled flag; true for others).
    virtual bool IsEnabled() const { return true; }
    // Enabled and on an object active in the hierarchy.
    bool isActiveAndEnabled() const;

    // Resumable tasks hosted by this component (see engine/task.h).
    TaskHandle StartTask(Task task) { return engine::StartTask(this, std::move(task)); }
    void StopAllTasks() { engine::StopAllTasks(this); }

    // DeliverMessage receivers: a component opts in by registering a handler per method name.
    void RegisterMessageHandler(std::string method, std::function<void(const std::string&)> handler);
    bool HasMessageHandler(std::string_view method) const;

    // Delayed and repeating calls of this component's methods by name, in game time. A component
    // registers the methods that may be called so, as it registers message handlers (registering a name
    // again replaces its method). Pending calls go on while the component is disabled or its object is
    // inactive, and end with the component: none runs on a destroyed component or one being destroyed.
    // Due calls run once per frame, after Update and the tasks resumed after it, before the tweens, in
    // the order they fall due (ties in the order scheduled); a call scheduled during a frame is first due
    // in the next one. A repeating call behind by several intervals runs once per interval passed (at
    // most 100 times in one frame; then it skips to its next interval). An exception escaping the method
    // is logged as an Exception console message; a repeating call goes on.
    void RegisterCallableMethod(std::string method, std::function<void()> fn);
    bool HasCallableMethod(std::string_view method) const;
    // Once, `seconds` of game time from now. Throws std::invalid_argument for a method that is not
    // registered and for a NaN or infinite time; a negative time counts as 0. Ignored on a destroyed
    // component.
    void CallLater(std::string_view method, float seconds);
    // After `delay`, then every `interval` seconds; the interval must be finite and above 0.
    void CallRepeating(std::string_view method, float delay, float interval);
    // Cancels every pending call of that method (including a repeating one calling itself now).
    void CancelCalls(std::string_view method);
    void CancelAllCalls();
    bool IsCallPending(std::string_view method) const;
    bool IsAnyCallPending() const { return pendingCalls_ > 0; }

    bool awoken() const { return awoken_; }
    bool started() const { return started_; }

protected:
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LatePhase() {}
    virtual void FixedStep() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationFocus(bool /*focused*/) {}
    virtual void OnApplicationQuit() {}
    // The object's RectTransform's resolved rectangle changed: its size, or where it lies around the
    // pivot (its own anchors, pivot, size delta or offsets, a new parent, or the parent's size through
    // stretched anchors). Only enabled components on active objects hear it, at once, inside the call
    // that made the change (engine/ui/layout_rebuild.h says how layout rebuilds take part).
    virtual void OnRectDimensionsChanged() {}
    // One of the object's renderers came into some camera's view, or is now in no camera's view
    // (decided from each camera's frustum when the cameras render; engine/render/render_pass.h says
    // exactly when). Each renderer of the object is followed on its own. Every enabled component that
    // has woken hears it, on an inactive object too (its renderer just left every view).
    virtual void OnBecameVisible() {}
    virtual void OnBecameInvisible() {}

    void DestroyNow() override;

private:
    friend class SceneObject;
    friend class Behaviour;
    friend struct detail::Lifecycle;
    friend void detail::RunDelayedCalls();
    friend void detail::NotifyVisibility(SceneObject* object, bool visible);

    void ScheduleCall(std::string_view method, float delay, double interval);

    SceneObject* owner_ = nullptr;
    int64_t addedFrame_ = 0;      // frame during which it was added
    uint64_t creationOrder_ = 0;  // position in the engine's call order
    bool awoken_ = false;
    bool started_ = false;
    bool enabledNotified_ = false;  // OnEnable delivered and not yet matched by OnDisable
    bool destroying_ = false;
    std::map<std::string, std::function<void(const std::string&)>, std::less<>> messageHandlers_;
    std::map<std::string, std::function<void()>, std::less<>> callableMethods_;
    int pendingCalls_ = 0;
};

// A component that can be switched on and off.
class Behaviour : public Component {
    SELVANE_OBJECT(Behaviour, Component, "Engine.Behaviour")

public:
    bool enabled() const { return enabled_; }
    // OnEnable / OnDisable follow when the object is active in the hierarchy (and Awake has run).
    void SetEnabled(bool enabled);
    bool IsEnabled() const override { return enabled_; }

private:
    bool enabled_ = true;
};

class Transform : public Component {
    SELVANE_OBJECT(Transform, Component, "Engine.Transform")

public:
    Transform();
    ~Transform() override;

    Transform* parent() const { return parent_; }
    // worldPositionStays keeps the world position, rotation and (approximately) scale; otherwise the
    // local values are kept. A null parent makes the object a root of its scene. Throws
    // std::invalid_argument when the parent is this transform or one of its descendants.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    Transform* root() const;
    bool IsChildOf(const Transform* ancestor) const;  // true for itself too

    int childCount() const { return static_cast<int>(children_.size()); }
    Transform* GetChild(int index) const;  // std::out_of_range
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);  // clamped to the valid range
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();
    // Descendant by a "/"-separated path of child names (inactive ones included); null when missing.
    Transform* Find(std::string_view path) const;

    virtual glm::vec3 localPosition() const { return localPosition_; }
    virtual void SetLocalPosition(const glm::vec3& p) { localPosition_ = p; }
    const glm::quat& localRotation() const { return localRotation_; }
    void SetLocalRotation(const glm::quat& q);
    glm::vec3 localEulerAngles() const { return EulerFromQuat(localRotation_); }
    void SetLocalEulerAngles(const glm::vec3& degrees) { SetLocalRotation(QuatFromEuler(degrees)); }
    const glm::vec3& localScale() const { return localScale_; }
    void SetLocalScale(const glm::vec3& s) { localScale_ = s; }

    glm::vec3 position() const;
    void SetPosition(const glm::vec3& worldPosition);
    glm::quat rotation() const;
    void SetRotation(const glm::quat& worldRotation);
    glm::vec3 eulerAngles() const { return EulerFromQuat(rotation()); }
    void SetEulerAngles(const glm::vec3& degrees) { SetRotation(QuatFromEuler(degrees)); }
    glm::vec3 lossyScale() const;

    glm::mat4 localToWorldMatrix() const;
    glm::mat4 worldToLocalMatrix() const;
    glm::vec3 TransformPoint(const glm::vec3& p) const;
    glm::vec3 InverseTransformPoint(const glm::vec3& p) const;
    glm::vec3 TransformDirection(const glm::vec3& d) const;
    glm::vec3 InverseTransformDirection(const glm::vec3& d) const;
    glm::vec3 forward() const { return rotation() * kVectorForward; }
    glm::vec3 right() const { return rotation() * kVectorRight; }
    glm::vec3 up() const { return rotation() * kVectorUp; }

protected:
    glm::vec3 localPosition_{0.0f};

private:
    friend class SceneObject;
    friend class Scene;
    friend struct detail::Lifecycle;

    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;  // their scene objects are owned through `ownedChildren_`
    std::vector<std::unique_ptr<SceneObject>> ownedChildren_;  // same order as children_
    glm::quat localRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 localScale_{1.0f};
};

// A transform laid out as a rectangle inside its parent's rectangle (the usual anchor model).
// anchorMin/anchorMax and pivot are in the parent's normalised space; anchoredPosition and sizeDelta in
// pixels. The pivot's local position is the anchor reference point plus anchoredPosition, where the
// reference point is the anchors' rectangle inside the parent's rectangle, interpolated at the pivot.
// Without a RectTransform parent the parent rectangle is empty (size zero at the origin).
class RectTransform : public Transform {
    SELVANE_OBJECT(RectTransform, Transform, "Engine.RectTransform")

public:
    // The setters of anchors, pivot, size delta and offsets raise OnRectDimensionsChanged on the
    // object's components (and on stretched children whose size follows) when rect() changes.
    const glm::vec2& anchorMin() const { return anchorMin_; }
    void SetAnchorMin(const glm::vec2& v);
    const glm::vec2& anchorMax() const { return anchorMax_; }
    void SetAnchorMax(const glm::vec2& v);
    const glm::vec2& pivot() const { return pivot_; }
    void SetPivot(const glm::vec2& v);
    // Moves the rectangle without changing rect() (it is relative to the pivot): no notice.
    const glm::vec2& anchoredPosition() const { return anchoredPosition_; }
    void SetAnchoredPosition(const glm::vec2& v) { anchoredPosition_ = v; }
    const glm::vec2& sizeDelta() const { return sizeDelta_; }
    void SetSizeDelta(const glm::vec2& v);

    // Offsets of the rectangle's lower-left and upper-right corners from their anchors.
    glm::vec2 offsetMin() const { return anchoredPosition_ - sizeDelta_ * pivot_; }
    glm::vec2 offsetMax() const { return anchoredPosition_ + sizeDelta_ * (glm::vec2(1.0f) - pivot_); }
    void SetOffsetMin(const glm::vec2& v);  // moves the lower-left corner only
    void SetOffsetMax(const glm::vec2& v);  // moves the upper-right corner only

    // The rectangle in local space (pivot at the origin), resolved from the parent's now.
    Rect rect() const;
    // The parent's rectangle (empty without a RectTransform parent).
    Rect parentRect() const;

    glm::vec3 localPosition() const override;
    void SetLocalPosition(const glm::vec3& p) override;

private:
    friend class Transform;
    glm::vec2 AnchorReference() const;
    // rect() for a parent rectangle of this size.
    Rect RectIn(const glm::vec2& parentSize) const;
    // Raises the dimensions notice when rect() now differs from `before`.
    void ReportRectChange(const Rect& before);

    glm::vec2 anchorMin_{0.5f, 0.5f};
    glm::vec2 anchorMax_{0.5f, 0.5f};
    glm::vec2 pivot_{0.5f, 0.5f};
    glm::vec2 anchoredPosition_{0.0f};
    glm::vec2 sizeDelta_{100.0f, 100.0f};
};

// Where a transform lies in the world (a 3 x 3 part and a translation: the product of
// localToWorldMatrix) and its rectangle, worked out from its parent's placement by the rules of
// RectTransform::rect and localPosition. A walk that places a whole hierarchy (a raycast) places each
// object once instead of resolving its parents again.
struct Placement {
    glm::mat3 linear{1.0f};
    glm::vec3 translation{0.0f};
    Rect rect;            // the rectangle in local space; empty for a plain transform
    bool isRect = false;  // the transform is a RectTransform

    static Placement Of(const Transform& t, const Placement& parent);
};

class SceneObject : public Object {
    SELVANE_OBJECT(SceneObject, Object, "Engine.SceneObject")

public:
    ~SceneObject() override;

    // A new active object: a root of the active scene, or a child of `parent` (in its scene).
    static SceneObject* Create(std::string name = "New Game Object", Transform* parent = nullptr);
    // The same with a RectTransform in place of the Transform.
    static SceneObject* CreateWithRect(std::string name = "New Game Object", Transform* parent = nullptr);

    Transform* transform() const { return transform_; }
    // Null when it is not a RectTransform.
    RectTransform* rectTransform() const;
    Scene* scene() const;

    const std::string& tag() const { return tag_; }  // default "Untagged"
    // A tag of the tag table (engine/tags.h); std::invalid_argument for any other.
    void SetTag(std::string tag);
    bool CompareTag(std::string_view tag) const { return tag_ == tag; }
    int layer() const { return layer_; }
    void SetLayer(int layer);  // 0..31, else std::invalid_argument (names: engine::Layers)

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void SetActive(bool active);

    // Components in the order added (the transform first).
    template <class T>
    T* AddComponent();
    // By registered full name; throws std::invalid_argument for an unknown or non-component type.
    // Adding a RectTransform to an object with a plain Transform replaces the Transform in place
    // (children, parent and local values are kept; Refs to the old Transform read null).
    Component* AddComponent(std::string_view typeName);
    Component* AddComponent(const TypeInfo& type);

    template <class T>
    T* GetComponent() const { return static_cast<T*>(GetComponent(T::StaticType())); }
    Component* GetComponent(const TypeInfo& type) const;
    // By registered full name, or by short name when no type has that full name; null when absent.
    Component* GetComponent(std::string_view typeName) const;
    std::vector<Component*> GetComponents() const;
    // The components by position without copying the list (0 is the transform); for code that walks
    // many objects. GetComponentAt throws std::out_of_range outside 0 .. componentCount() - 1.
    int componentCount() const { return static_cast<int>(components_.size()); }
    Component* GetComponentAt(int index) const;
    std::vector<Component*> GetComponents(const TypeInfo& type) const;
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (Component* c : GetComponents(T::StaticType())) out.push_back(static_cast<T*>(c));
        return out;
    }

    // This object first, then its descendants depth first; inactive objects only when asked.
    Component* GetComponentInChildren(const TypeInfo& type, bool includeInactive = false) const;
    Component* GetComponentInChildren(std::string_view typeName, bool includeInactive = false) const;
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        return static_cast<T*>(GetComponentInChildren(T::StaticType(), includeInactive));
    }
    // This object first, then its ancestors; inactive objects only when asked.
    Component* GetComponentInParent(const TypeInfo& type, bool includeInactive = false) const;
    Component* GetComponentInParent(std::string_view typeName, bool includeInactive = false) const;
    template <class T>
    T* GetComponentInParent(bool includeInactive = false) const {
        return static_cast<T*>(GetComponentInParent(T::StaticType(), includeInactive));
    }

    // Calls the handler registered for `method` on every component of this object that has one, in
    // component order. Returns false (with a console warning) when no component receives it.
    bool DeliverMessage(std::string_view method, const std::string& value = {});

    // Searches look at the objects active in the hierarchy of every loaded scene, in hierarchy order:
    // the active scene's roots in order, then those kept across scene loads, each object before its
    // children and children in sibling order (depth first).
    //
    // The first active object with this name. A name with "/" is a path of names: "a/b" is an object
    // named b whose parent is named a, anywhere in the hierarchy; "/a/b" starts at a root object.
    static SceneObject* Find(std::string_view name);
    // The first, or all, active objects with this tag, in the order above. std::invalid_argument for
    // a tag that is not in the tag table.
    static SceneObject* FindWithTag(std::string_view tag);
    static std::vector<SceneObject*> FindObjectsWithTag(std::string_view tag);

    // Keeps this root object (and its children) alive across scene loads. On a child it only warns.
    void KeepAcrossSceneLoads();
    static void KeepAcrossSceneLoads(SceneObject* object) {
        if (object) object->KeepAcrossSceneLoads();
    }

protected:
    void DestroyNow() override;

private:
    friend class Transform;
    friend class Scene;
    friend struct detail::Lifecycle;
    friend void detail::NotifyVisibility(SceneObject* object, bool visible);
    SceneObject(std::string name, bool withRect);

    Component* Attach(std::unique_ptr<Component> component);

    Transform* transform_ = nullptr;
    Scene* scene_ = nullptr;  // meaningful on roots; children read their root's
    std::vector<std::unique_ptr<Component>> components_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = false;
    bool destroying_ = false;
};

template <class T>
T* Component::GetComponent() const {
    return owner_ ? owner_->GetComponent<T>() : nullptr;
}

template <class T>
T* SceneObject::AddComponent() {
    static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a component type");
    if constexpr (std::is_base_of_v<Transform, T>) {
        return static_cast<T*>(AddComponent(T::StaticType()));
    } else {
        return static_cast<T*>(Attach(std::make_unique<T>()));
    }
}

}  // namespace engine
