#pragma once
// Helpers over scene objects: points between objects, hiding UI by depth, the first tagged parent,
// recursive search by name and the active scene's roots. Main thread only; a missing object is an
// error (std::invalid_argument) unless a member says otherwise.

#include <string>
#include <string_view>

#include "engine/scene_object.h"

namespace Framework {

class GoUtil {
public:
    GoUtil() = delete;

    static inline const std::string TAG_UNTAGGED = "Untagged";

    // Where `child`'s local position lies in the world when taken under `parent`.
    static void TransformPoint(engine::SceneObject* parent, engine::SceneObject* child, float& x, float& y, float& z);
    // `from`'s world position in the local space of `to`.
    static void InverseTransformPoint(engine::SceneObject* to, engine::SceneObject* from, float& x, float& y, float& z);
    // Visible: the anchored z of a UI object becomes 0 (nothing for other objects). Hidden: the world z
    // becomes -100, for any object.
    static void SetUIVisible(engine::SceneObject* object, bool visible);
    // The object or the first of up to nine ancestors whose tag is not "Untagged"; else the object.
    static engine::SceneObject* FindFirstTaggedParent(engine::SceneObject* object);
    // Breadth over each level first: a direct child named `name` wins over a deeper match below an
    // earlier sibling. Null when none, and for any failure (a missing root), without a log line.
    static engine::SceneObject* FindChildRecursively(engine::SceneObject* root, std::string_view name);
    // The first root object of the active scene named exactly `name`; null when none.
    static engine::SceneObject* FindSceneRootChild(std::string_view name);
};

}  // namespace Framework
