/*
 * Sizes, places and anchors UI rectangles by forwarding to the engine and GeometryUtil, and
 * converts points between a rectangle's space and the world. No state is kept between calls. Apart
 * from SetSize, each function passes its rectangles through Need first, so a null one throws
 * before anything is changed or an output is written.
 */
#include "core/rect_transform_util.h"

#include <stdexcept>
#include <string>

#include "core/geometry_util.h"

namespace Framework {

namespace {

// Hands the pointer back, so the check can sit inside the call that uses it. SetPivot on null
// throws with "RectTransformUtil.SetPivot: the UI rectangle is missing".
template <class T>
T* Need(T* p, const char* member, const char* what = "UI rectangle") {
    if (!p) throw std::invalid_argument(std::string("RectTransformUtil.") + member + ": the " + what + " is missing");
    return p;
}

}  // namespace

void RectTransformUtil::SetSize(engine::SceneObject* object, float width, float height) {
    engine::RectTransform* rect = object ? object->rectTransform() : nullptr;
    if (!rect) return;
    GeometryUtil::SetWidth(rect, width);
    GeometryUtil::SetHeight(rect, height);
}

void RectTransformUtil::GetPositionWithPivot(const engine::RectTransform* rect, float pivotX, float pivotY, float& x,
                                             float& y, float& z) {
    Need(rect, "GetPositionWithPivot");
    const engine::Transform* parent = Need(rect->parent(), "GetPositionWithPivot", "parent of the UI rectangle");
    const engine::Rect r = rect->rect();
    const glm::vec3 local = rect->localPosition();
    // The local position is where the rectangle's own pivot sits in its parent, so the point is a
    // shift from there. With size 200 x 100, pivot (0.5, 0.5) and local position (10, 20), asking
    // for (0, 1) gives (-100 + 10, 50 + 20) = (-90, 70).
    const glm::vec3 point{(pivotX - rect->pivot().x) * r.width + local.x, (pivotY - rect->pivot().y) * r.height + local.y,
                          local.z};
    const glm::vec3 world = parent->TransformPoint(point);
    x = world.x;
    y = world.y;
    z = world.z;
}

void RectTransformUtil::TransPos(const engine::RectTransform* target, const engine::RectTransform* child, float& posX,
                                 float& posY) {
    Need(target, "TransPos", "target UI rectangle");
    Need(child, "TransPos", "child UI rectangle");
    // The depth of the converted point is dropped.
    const glm::vec3 local = target->InverseTransformPoint(child->position());
    posX = local.x;
    posY = local.y;
}

void RectTransformUtil::SetScale(engine::RectTransform* rect, float x, float y, float z) {
    Need(rect, "SetScale")->SetLocalScale({x, y, z});
}

void RectTransformUtil::SetAnchoredPosition(engine::RectTransform* rect, float x, float y, float /*z*/) {
    Need(rect, "SetAnchoredPosition")->SetAnchoredPosition({x, y});
}

void RectTransformUtil::SetPivot(engine::RectTransform* rect, float x, float y) { Need(rect, "SetPivot")->SetPivot({x, y}); }

void RectTransformUtil::SetOffset(engine::RectTransform* rect, float maxX, float maxY, float minX, float minY) {
    // Need has checked rect here, so the second setter uses it directly.
    Need(rect, "SetOffset")->SetOffsetMax({maxX, maxY});
    rect->SetOffsetMin({minX, minY});
}

void RectTransformUtil::SetAnchor(engine::RectTransform* rect, float maxX, float maxY, float minX, float minY) {
    Need(rect, "SetAnchor")->SetAnchorMax({maxX, maxY});
    rect->SetAnchorMin({minX, minY});
}

}  // namespace Framework
