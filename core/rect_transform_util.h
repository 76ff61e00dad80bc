#pragma once
// Setters and placement helpers for UI rectangles, in the shapes the scripts call them.
//
//   RectTransformUtil::SetSize(panel, 300, 200);        // nothing when panel has no UI rectangle
//   float x, y, z;
//   RectTransformUtil::GetPositionWithPivot(rect, 0, 1, x, y, z);   // its upper-left corner, world
//
// A missing rectangle is an error (std::invalid_argument), except in SetSize.

#include "engine/scene_object.h"

namespace Framework {

class RectTransformUtil {
public:
    RectTransformUtil() = default;

    // GeometryUtil::SetWidth then SetHeight when the object has a UI rectangle; else nothing.
    static void SetSize(engine::SceneObject* object, float width, float height);
    // Where the point at pivot (pivotX, pivotY) of the rectangle lies in the world: the local point
    // ((pivotX - pivot.x) * width + local x, (pivotY - pivot.y) * height + local y, local z) carried
    // through the parent's transform (the rectangle's own scale and rotation are not applied). The
    // rectangle must have a parent (std::invalid_argument).
    static void GetPositionWithPivot(const engine::RectTransform* rect, float pivotX, float pivotY, float& x,
                                     float& y, float& z);
    // The child's world position in the target's local space.
    static void TransPos(const engine::RectTransform* target, const engine::RectTransform* child, float& posX,
                         float& posY);
    static void SetScale(engine::RectTransform* rect, float x, float y, float z);
    // z is ignored.
    static void SetAnchoredPosition(engine::RectTransform* rect, float x, float y, float z);
    static void SetPivot(engine::RectTransform* rect, float x, float y);
    // The upper-right offset first, then the lower-left one.
    static void SetOffset(engine::RectTransform* rect, float maxX, float maxY, float minX, float minY);
    // The upper anchor first, then the lower one.
    static void SetAnchor(engine::RectTransform* rect, float maxX, float maxY, float minX, float minY);
};

}  // namespace Framework
