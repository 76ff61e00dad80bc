// Shared pieces of the UI layout tests: rectangles, where a child sits in its parent, an item with
// sizes set by the test that counts its measures, and a camera.
#pragma once

#include "engine_fixture.h"

#include "engine/render/camera.h"
#include "engine/scene_object.h"
#include "engine/ui/layout_element.h"
#include "engine/ui/layout_fitter.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/layout_rebuild.h"
#include "engine/ui/layout_rect.h"

#include <ostream>
#include <string>

namespace layout_test {

inline engine::RectTransform* MakeRect(const std::string& name, engine::Transform* parent, glm::vec2 size) {
    engine::RectTransform* rect = engine::SceneObject::CreateWithRect(name, parent)->rectTransform();
    rect->SetSizeDelta(size);
    return rect;
}

// A child's rectangle inside its parent's: distance of its left edge from the parent's left edge, of
// its top edge from the parent's top edge, and its size.
struct Placement {
    float left = 0.0f;
    float top = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    friend bool operator==(const Placement& a, const Placement& b) {
        auto near = [](float x, float y) { return std::fabs(x - y) < 1e-3f; };
        return near(a.left, b.left) && near(a.top, b.top) && near(a.width, b.width) && near(a.height, b.height);
    }
    friend std::ostream& operator<<(std::ostream& os, const Placement& p) {
        return os << "{left " << p.left << ", top " << p.top << ", " << p.width << " x " << p.height << "}";
    }
};

inline Placement PlacementOf(const engine::RectTransform* child) {
    auto* parent = dynamic_cast<const engine::RectTransform*>(child->parent());
    engine::Rect pr = parent ? parent->rect() : engine::Rect{};
    engine::Rect r = child->rect();
    glm::vec3 pivot = child->localPosition();
    float left = pivot.x + r.xMin() - pr.xMin();
    float top = pr.yMax() - (pivot.y + r.yMax());
    return {left, top, r.width, r.height};
}

// Sizes set by the test (-1: none given), and how often each measure ran.
class FixedItem : public engine::Behaviour, public engine::LayoutItem {
    SELVANE_OBJECT(FixedItem, engine::Behaviour, "Test.FixedItem")

public:
    glm::vec2 min{-1.0f};
    glm::vec2 preferred{-1.0f};
    glm::vec2 flexible{-1.0f};
    int priority = 0;
    int horizontalMeasures = 0;
    int verticalMeasures = 0;

    void MeasureHorizontal() override { ++horizontalMeasures; }
    void MeasureVertical() override { ++verticalMeasures; }
    float minWidth() const override { return min.x; }
    float preferredWidth() const override { return preferred.x; }
    float flexibleWidth() const override { return flexible.x; }
    float minHeight() const override { return min.y; }
    float preferredHeight() const override { return preferred.y; }
    float flexibleHeight() const override { return flexible.y; }
    int layoutPriority() const override { return priority; }
};

// A camera at the origin looking along +z: perspective (60 degrees) or orthographic (half height 5).
inline engine::Camera* MakeCamera(bool orthographic) {
    auto* camera = engine::SceneObject::Create("camera")->AddComponent<engine::Camera>();
    camera->SetOrthographic(orthographic);
    return camera;
}

}  // namespace layout_test
