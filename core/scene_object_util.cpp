/*
 * Finds, creates, re-parents, walks and destroys scene objects through the engine's transform
 * tree, holding no state of its own. Lookups go through FindLogged, which turns a failure into a
 * log entry and null, while functions that cannot work without their object throw through
 * RequireObject before touching the scene. The functions that add a child all end in
 * AddChildToParent. Destroy and ClearChildren split on whether a UI rectangle is present, since UI
 * objects are switched off first and destroyed after a delay.
 */
#include "core/scene_object_util.h"

#include <stdexcept>
#include <vector>

#include "core/clogger.h"

namespace Framework {

namespace {

// Backs both searches: `path` picks the engine's path lookup, otherwise only direct children are
// compared. Finding no match is a normal result and gives null without a log entry; only an
// exception is logged.
engine::SceneObject* FindLogged(engine::SceneObject* root, std::string_view name, bool path) {
    try {
        // Thrown into the handler below, so a missing root is reported in the same way as an
        // exception from the engine.
        if (!root) throw std::invalid_argument("the root object is missing");
        engine::Transform* rootTransform = root->transform();
        if (path) {
            engine::Transform* found = rootTransform->Find(name);
            return found ? found->sceneObject() : nullptr;
        }
        for (int i = 0; i < rootTransform->childCount(); ++i) {
            engine::Transform* child = rootTransform->GetChild(i);
            // Among children with the same name the first in child order wins. A transform without
            // a scene object is passed over.
            if (child->sceneObject() && child->sceneObject()->name() == name) return child->sceneObject();
        }
        return nullptr;
    } catch (const std::exception& e) {
        // The exception may be the missing root itself, so root is tested again before its name is
        // read.
        if (root) {
            CLogger::LogError("SceneObject FindChild Error:" + root->name() + "|" + std::string(name) + "@" + e.what());
        } else {
            CLogger::LogError("SceneObject FindChild root null:" + std::string(name) + "@" + e.what());
        }
        return nullptr;
    }
}

// No name leaves the object as it is, whereas an empty string is still a name and is applied.
void Rename(engine::SceneObject* object, const std::optional<std::string>& name) {
    if (object && name) object->SetName(*name);
}

// Calls f on the object before its children, and reads the child count again at each step. f must
// leave the object alive, because its transform is read afterwards. The recursion goes as deep as
// the hierarchy.
template <class F>
void DepthFirst(engine::SceneObject* object, F&& f) {
    f(object);
    engine::Transform* t = object->transform();
    for (int i = 0; i < t->childCount(); ++i) {
        if (engine::SceneObject* child = t->GetChild(i)->sceneObject()) DepthFirst(child, f);
    }
}

}  // namespace

void SceneObjectUtil::RequireObject(const void* object, std::string_view operation) {
    if (!object) throw std::invalid_argument("SceneObjectUtil." + std::string(operation) + ": the object is missing");
}

engine::Component* SceneObjectUtil::AddComponentOnce(engine::SceneObject* object, const engine::TypeInfo& type) {
    if (!object) return nullptr;
    if (engine::Component* existing = object->GetComponent(type)) return existing;
    return object->AddComponent(type);
}

engine::SceneObject* SceneObjectUtil::FindChild(engine::SceneObject* root, std::string_view name) {
    return FindLogged(root, name, false);
}

engine::SceneObject* SceneObjectUtil::FindOffspring(engine::SceneObject* root, std::string_view path) {
    return FindLogged(root, path, true);
}

engine::Component* SceneObjectUtil::FindOffspringComponent(engine::SceneObject* root, const engine::TypeInfo& type,
                                                           std::string_view path) {
    // Null covers both cases: nothing at the path, or an object there without the component.
    engine::SceneObject* found = FindOffspring(root, path);
    return found ? found->GetComponent(type) : nullptr;
}

engine::SceneObject* SceneObjectUtil::Clone(const engine::PrefabAsset* templ, const std::optional<std::string>& name) {
    RequireObject(templ, "Clone");
    engine::SceneObject* copy = templ->Instantiate(nullptr);
    Rename(copy, name);
    return copy;
}

engine::SceneObject* SceneObjectUtil::CloneAndSetParent(const engine::PrefabAsset* templ, engine::Transform* parent,
                                                        const std::optional<std::string>& name) {
    RequireObject(templ, "CloneAndSetParent");
    RequireObject(parent, "CloneAndSetParent");
    engine::SceneObject* copy = templ->Instantiate(parent);
    Rename(copy, name);
    return copy;
}

engine::SceneObject* SceneObjectUtil::AddChildToParent(engine::SceneObject* parent, engine::SceneObject* child,
                                                       const std::optional<std::string>& childName) {
    RequireObject(parent, "AddChildToParent");
    RequireObject(child, "AddChildToParent");
    child->transform()->SetParent(parent->transform(), false);
    Rename(child, childName);
    return child;
}

engine::SceneObject* SceneObjectUtil::AddNewChildToParent(engine::SceneObject* parent,
                                                          const std::optional<std::string>& childName) {
    // Checked before Create runs, so a missing parent throws without leaving a stray new object in
    // the scene.
    RequireObject(parent, "AddNewChildToParent");
    return AddChildToParent(parent, engine::SceneObject::Create(), childName);
}

engine::SceneObject* SceneObjectUtil::AddTemplateChildToParent(engine::SceneObject* parent,
                                                               const engine::PrefabAsset* templ,
                                                               const std::optional<std::string>& childName) {
    RequireObject(parent, "AddTemplateChildToParent");
    // The copy is made without a name, so it is renamed once, after it has been parented. A
    // missing template is reported by Clone under its own name.
    return AddChildToParent(parent, Clone(templ), childName);
}

// Works in two passes: the first schedules the children for destruction, last child first, and the
// second detaches whatever still hangs under the object. Destruction comes later, so without the
// second pass the child count would not be zero on return.
void SceneObjectUtil::ClearChildren(engine::SceneObject* object) {
    RequireObject(object, "ClearChildren");
    // Decided once from the parent, so all the children get the same treatment whatever they carry
    // themselves.
    const bool isUI = object->rectTransform() != nullptr;
    engine::Transform* t = object->transform();
    // Deactivating a UI child runs its disable callbacks, which may destroy or move its siblings: walk
    // a list taken first, and leave alone whoever died or left this parent meanwhile.
    std::vector<engine::Ref<engine::SceneObject>> children;
    children.reserve(static_cast<size_t>(t->childCount()));
    for (int i = 0; i < t->childCount(); ++i) children.emplace_back(t->GetChild(i)->sceneObject());
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        engine::SceneObject* child = it->get();
        if (!child || child->transform()->parent() != t) continue;
        if (isUI) {
            child->SetActive(false);
            engine::Object::Destroy(child, UI_DESTROY_DELAY);
        } else {
            engine::Object::Destroy(child);
        }
    }
    while (t->childCount() > 0) t->GetChild(t->childCount() - 1)->SetParent(nullptr, false);
}

void SceneObjectUtil::Destroy(engine::Object* object) {
    if (!object || !object->IsAlive()) return;
    // Only a scene object takes the delayed route. A component passed in is destroyed by itself,
    // even when it sits on a UI object.
    auto* sceneObject = dynamic_cast<engine::SceneObject*>(object);
    if (sceneObject && sceneObject->rectTransform()) {
        // UI objects leave the layout at once but stay a moment, so that running fades and clicks on
        // them end cleanly.
        sceneObject->transform()->SetParent(nullptr, false);
        // Done after detaching, so disable callbacks run when the object has already left its old
        // parent; ClearChildren deactivates its children while they are still attached.
        sceneObject->SetActive(false);
        engine::Object::Destroy(sceneObject, UI_DESTROY_DELAY);
        return;
    }
    engine::Object::Destroy(object);
}

void SceneObjectUtil::Reset(engine::SceneObject* object) {
    RequireObject(object, "Reset");
    engine::Transform* t = object->transform();
    t->SetLocalPosition(glm::vec3(0.0f));
    // glm's quaternion constructor takes w first, so this is the identity rotation.
    t->SetLocalRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    t->SetLocalScale(glm::vec3(1.0f));
}

// Returns a snapshot of the direct children in child order. The pointers are plain ones and do not
// notice when an object is destroyed later.
std::vector<engine::SceneObject*> SceneObjectUtil::GetChildren(engine::SceneObject* root) {
    RequireObject(root, "GetChildren");
    std::vector<engine::SceneObject*> children;
    engine::Transform* t = root->transform();
    children.reserve(static_cast<size_t>(t->childCount()));
    for (int i = 0; i < t->childCount(); ++i) children.push_back(t->GetChild(i)->sceneObject());
    return children;
}

void SceneObjectUtil::SetLayerRecursively(engine::SceneObject* root, int layer) {
    if (!root) return;
    DepthFirst(root, [layer](engine::SceneObject* o) { o->SetLayer(layer); });
}

void SceneObjectUtil::SetTagRecursively(engine::SceneObject* root, const std::string& tag) {
    RequireObject(root, "SetTagRecursively");
    // Capturing the tag by reference is enough, because DepthFirst finishes before this function
    // returns.
    DepthFirst(root, [&tag](engine::SceneObject* o) { o->SetTag(tag); });
}

}  // namespace Framework
