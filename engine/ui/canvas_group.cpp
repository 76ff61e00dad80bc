/*
 * Combines the settings of the canvas groups that apply to an object. The three static queries
 * share one walk from the object towards the root and differ only in how they fold each group's
 * value. Nothing is cached, so a changed group shows in the next query.
 */
#include "engine/ui/canvas_group.h"

#include <algorithm>
#include <cmath>

namespace engine {

SELVANE_REGISTER(CanvasGroup);

void CanvasGroup::SetAlpha(float a) {
    // std::clamp would let NaN through, and it would then spoil each product in AlphaAt.
    if (std::isnan(a)) return;
    alpha_ = std::clamp(a, 0.0f, 1.0f);
}

bool CanvasGroup::IsRaycastLocationValid(const glm::vec2&, EventCamera*) { return blocksRaycasts_; }

namespace {
// Calls f on each group that applies to the object, nearest first.
template <class F>
void ForEachGroup(const SceneObject* object, F&& f) {
    if (!object || !object->activeInHierarchy()) return;
    // Read in place (no list made): this runs for every selectable every frame.
    for (Transform* t = object->transform(); t; t = t->parent()) {
        // The walk stops only after the whole object is read, so other groups beside one that
        // ignores its parents still count.
        bool stop = false;
        const SceneObject* o = t->sceneObject();
        for (int i = 0, n = o->componentCount(); i < n; ++i) {
            auto* g = dynamic_cast<CanvasGroup*>(o->GetComponentAt(i));
            if (!g || !g->IsAlive() || !g->enabled()) continue;
            f(*g);
            if (g->ignoreParentGroups()) stop = true;
        }
        if (stop) return;
    }
}
}  // namespace

float CanvasGroup::AlphaAt(const SceneObject* object) {
    float a = 1.0f;
    // Groups with alpha 0.5 and 0.4 give 0.2.
    ForEachGroup(object, [&](CanvasGroup& g) { a *= g.alpha(); });
    return a;
}

bool CanvasGroup::InteractableAt(const SceneObject* object) {
    bool on = true;
    ForEachGroup(object, [&](CanvasGroup& g) { on = on && g.interactable(); });
    return on;
}

bool CanvasGroup::BlocksRaycastsAt(const SceneObject* object) {
    bool on = true;
    ForEachGroup(object, [&](CanvasGroup& g) { on = on && g.blocksRaycasts(); });
    return on;
}

}  // namespace engine
