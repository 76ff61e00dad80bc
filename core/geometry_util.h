#pragma once
// UI geometry helpers. For now only what the start-up needs (the letterbox bars' height); the rest of
// the class comes with the UI helpers.

#include "engine/scene_object.h"

namespace Framework {

class GeometryUtil {
public:
    GeometryUtil() = delete;

    // The tolerance of every float comparison of this class.
    static constexpr float epsilon = 0.01f;

    // Sets the rectangle's height keeping its current anchors: with stretched anchors the size delta
    // is what the height adds to the anchors' span of the parent.
    static void SetHeight(engine::RectTransform* rect, float height);
};

}  // namespace Framework
