#pragma once
// Helpers over scene objects: get-or-add a component, find a child or descendant, clone and parent, the
// destroy rule for UI objects, recursive layer and tag. Main thread only.
//
// A missing object is a null pointer (the script binding turns a destroyed object into one). Where a
// member does not say what a missing object does, it throws std::invalid_argument, which a script call
// reports as a script error.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/asset_prefab.h"
#include "engine/scene_object.h"

namespace Framework {

class SceneObjectUtil {
public:
    SceneObjectUtil() = delete;

    // Seconds a UI object stays, detached and inactive, before the engine destroys it.
    static constexpr float UI_DESTROY_DELAY = 0.3f;

    // The object's T, added when it has none; null for a missing object.
    template <class T>
    static T* AddComponentOnce(engine::SceneObject* object) {
        if (!object) return nullptr;
        if (T* existing = object->GetComponent<T>()) return existing;
        return object->AddComponent<T>();
    }
    static engine::Component* AddComponentOnce(engine::SceneObject* object, const engine::TypeInfo& type);

    // The first direct child named exactly `name`; null when none. A failed search (a missing root) is
    // logged as an error and gives null.
    static engine::SceneObject* FindChild(engine::SceneObject* root, std::string_view name);
    // The descendant at a "/"-separated path of exact child names; null when none. Failures as FindChild.
    static engine::SceneObject* FindOffspring(engine::SceneObject* root, std::string_view path);

    template <class T>
    static T* FindChildComponent(engine::SceneObject* root, std::string_view name) {
        engine::SceneObject* child = FindChild(root, name);
        return child ? child->GetComponent<T>() : nullptr;
    }
    template <class T>
    static T* FindOffspringComponent(engine::SceneObject* root, std::string_view path) {
        engine::SceneObject* found = FindOffspring(root, path);
        return found ? found->GetComponent<T>() : nullptr;
    }
    static engine::Component* FindOffspringComponent(engine::SceneObject* root, const engine::TypeInfo& type,
                                                     std::string_view path);

    template <class T>
    static void RemoveComponent(engine::SceneObject* object) {
        RequireObject(object, "RemoveComponent");
        engine::Object::Destroy(object->GetComponent<T>());
    }

    // A copy of the template at the scene root (or under `parent`), renamed when `name` is given (an
    // empty name renames it to ""); without a name it keeps the engine's clone name.
    static engine::SceneObject* Clone(const engine::PrefabAsset* templ, const std::optional<std::string>& name = {});
    static engine::SceneObject* CloneAndSetParent(const engine::PrefabAsset* templ, engine::Transform* parent,
                                                  const std::optional<std::string>& name = {});

    // Re-parents `child` under `parent` keeping its local position, rotation and scale; renames it when
    // `childName` is given. Returns `child`.
    static engine::SceneObject* AddChildToParent(engine::SceneObject* parent, engine::SceneObject* child,
                                                 const std::optional<std::string>& childName = {});
    static engine::SceneObject* AddNewChildToParent(engine::SceneObject* parent,
                                                    const std::optional<std::string>& childName = {});
    static engine::SceneObject* AddTemplateChildToParent(engine::SceneObject* parent, const engine::PrefabAsset* templ,
                                                         const std::optional<std::string>& childName = {});

    // Leaves the object childless at once: children of a UI object are deactivated and destroyed after
    // UI_DESTROY_DELAY, other children at the end of the frame.
    static void ClearChildren(engine::SceneObject* object);
    // A UI scene object is detached, deactivated and destroyed after UI_DESTROY_DELAY; anything else is
    // destroyed at the end of the frame. Null does nothing.
    static void Destroy(engine::Object* object);
    // Local position zero, rotation identity, scale one.
    static void Reset(engine::SceneObject* object);
    static std::vector<engine::SceneObject*> GetChildren(engine::SceneObject* root);
    // The root, then its descendants depth first in child order. A missing root does nothing.
    static void SetLayerRecursively(engine::SceneObject* root, int layer);
    // The same order; a missing root is an error.
    static void SetTagRecursively(engine::SceneObject* root, const std::string& tag);

    // Throws std::invalid_argument naming the operation when `object` is missing.
    static void RequireObject(const void* object, std::string_view operation);
};

}  // namespace Framework
