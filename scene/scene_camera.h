#pragma once
// A scene camera as far as the client needs one so far: its normalised viewport rectangle
// (x, y, width, height in 0..1 screen units, full screen by default).

#include "engine/math.h"
#include "engine/scene_object.h"

namespace Framework {

class Camera : public engine::Behaviour {
    SELVANE_OBJECT(Camera, engine::Behaviour, "Framework.Camera")

public:
    const engine::Rect& rect() const { return rect_; }
    void SetRect(const engine::Rect& r) { rect_ = r; }

private:
    engine::Rect rect_{0.0f, 0.0f, 1.0f, 1.0f};
};

}  // namespace Framework
