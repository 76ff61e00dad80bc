/*
 * Answers questions about scene objects through their transforms: it converts points between
 * objects, moves an object in depth to show or hide it, and walks up or down the hierarchy.
 * Nothing is kept between calls. The point, visibility and tag helpers throw through Require
 * before they write anything, while the two searches by name report failure as null.
 */
#include "core/go_util.h"

#include <stdexcept>

#include "engine/scene_manager.h"

namespace Framework {

namespace {
void Require(const void* object, const char* operation) {
    if (!object) throw std::invalid_argument(std::string("GoUtil.") + operation + ": the object is missing");
}
}  // namespace

void GoUtil::TransformPoint(engine::SceneObject* parent, engine::SceneObject* child, float& x, float& y, float& z) {
    Require(parent, "TransformPoint");
    Require(child, "TransformPoint");
    // Uses the child's local position even when it hangs under another object, so the result is
    // its real world position when parent is its direct parent, but not in general.
    const glm::vec3 p = parent->transform()->TransformPoint(child->transform()->localPosition());
    x = p.x;
    y = p.y;
    z = p.z;
}

void GoUtil::InverseTransformPoint(engine::SceneObject* to, engine::SceneObject* from, float& x, float& y, float& z) {
    Require(to, "InverseTransformPoint");
    Require(from, "InverseTransformPoint");
    const glm::vec3 p = to->transform()->InverseTransformPoint(from->transform()->position());
    x = p.x;
    y = p.y;
    z = p.z;
}

void GoUtil::SetUIVisible(engine::SceneObject* object, bool visible) {
    Require(object, "SetUIVisible");
    if (visible) {
        if (engine::RectTransform* rect = object->rectTransform()) {
            glm::vec3 p = rect->localPosition();
            p.z = 0.0f;
            rect->SetLocalPosition(p);
        }
        return;
    }
    engine::Transform* t = object->transform();
    glm::vec3 p = t->position();
    p.z = -100.0f;
    t->SetPosition(p);
}

engine::SceneObject* GoUtil::FindFirstTaggedParent(engine::SceneObject* object) {
    Require(object, "FindFirstTaggedParent");
    engine::Transform* t = object->transform();
    // Level 0 tests the object itself, so the tenth and last test is its ninth ancestor.
    for (int level = 0; level < 10 && t; ++level, t = t->parent()) {
        engine::SceneObject* o = t->sceneObject();
        if (o && o->tag() != TAG_UNTAGGED) return o;
    }
    return object;
}

engine::SceneObject* GoUtil::FindChildRecursively(engine::SceneObject* root, std::string_view name) {
    // Each recursive call catches its own exceptions, so a failure inside one subtree gives null
    // there and the caller goes on to the next sibling.
    try {
        if (!root) return nullptr;
        engine::Transform* t = root->transform();
        for (int i = 0; i < t->childCount(); ++i) {
            engine::SceneObject* child = t->GetChild(i)->sceneObject();
            if (child && child->name() == name) return child;
        }
        // Subtrees are searched whole, one after another: a match three levels down under child 0
        // wins over one two levels down under child 1.
        for (int i = 0; i < t->childCount(); ++i) {
            if (engine::SceneObject* found = FindChildRecursively(t->GetChild(i)->sceneObject(), name)) return found;
        }
    } catch (const std::exception&) {
    }
    return nullptr;
}

engine::SceneObject* GoUtil::FindSceneRootChild(std::string_view name) {
    engine::Scene* scene = engine::SceneManager::GetActiveScene();
    if (!scene) return nullptr;
    for (engine::SceneObject* root : scene->RootObjects())
        if (root && root->name() == name) return root;
    return nullptr;
}

}  // namespace Framework
