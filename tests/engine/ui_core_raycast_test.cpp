// The graphic raycaster: which graphics are hit at a point, in which order, through which filters.

#include "ui_core_fixture.h"

#include "engine/input/event_data.h"
#include "engine/input/raycaster.h"
#include "engine/render/camera.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/graphic_raycaster.h"
#include "engine/ui/mask.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A graphic whose own filter refuses the left half of its screen rectangle.
class RightHalfOnly : public engine::Graphic {
    SELVANE_OBJECT(RightHalfOnly, engine::Graphic, "Test.RightHalfOnly")
public:
    bool IsRaycastLocationValid(const glm::vec2& p, engine::EventCamera*) override { return p.x >= 30; }
};

// A filter component that runs an action when asked, and passes.
class ActingFilter : public engine::Behaviour, public engine::RaycastFilter {
    SELVANE_OBJECT(ActingFilter, engine::Behaviour, "Test.ActingFilter")
public:
    std::function<void()> action;
    bool IsRaycastLocationValid(const glm::vec2&, engine::EventCamera*) override {
        if (action) std::exchange(action, nullptr)();
        return true;
    }
};

class UiRaycastTest : public UiCoreTest {
protected:
    void SetUp() override {
        UiCoreTest::SetUp();
        raycaster = root->AddComponent<engine::GraphicRaycaster>();
    }
    std::string Hits(glm::vec2 point) {
        engine::PointerEventData data;
        data.position = point;
        std::vector<engine::RaycastResult> out;
        raycaster->Raycast(data, out);
        std::string s;
        for (auto& r : out) s += (s.empty() ? "" : " ") + (r.object ? r.object->name() : std::string("?"));
        return s;
    }
    engine::GraphicRaycaster* raycaster = nullptr;
};

}  // namespace

TEST_F(UiRaycastTest, HitsFrontFirstThroughTargetsGroupsMasksClipsAndFilters) {
    auto* back = AddGraphic("Back", {20, 20}, {40, 40});          // 0..40 x 0..40
    AddGraphic("Front", {10, 10}, {10, 10}, back->transform());    // 5..15 x 5..15
    AddGraphic("NoTarget", {30, 10}, {10, 10}, back->transform())->SetRaycastTarget(false);  // 25..35 x 5..15
    auto* grouped = AddGraphic("Grouped", {10, 30}, {10, 10}, back->transform());  // 5..15 x 25..35
    grouped->sceneObject()->AddComponent<engine::CanvasGroup>()->SetBlocksRaycasts(false);
    AddGraphic<RightHalfOnly>("Half", {30, 30}, {10, 10}, back->transform());  // 25..35 x 25..35
    auto* mask = AddGraphic("Mask", {50, 10}, {10, 10});  // 45..55 x 5..15
    mask->sceneObject()->AddComponent<engine::Mask>();
    AddGraphic("Masked", {5, 5}, {20, 4}, mask->transform());  // 40..60 x 8..12, seen inside the mask only
    auto* clip = AddGraphic("Clip", {50, 30}, {10, 10});  // 45..55 x 25..35
    clip->sceneObject()->AddComponent<engine::RectClip>();
    AddGraphic("Gone", {5, -20}, {4, 4}, clip->transform());  // far outside the clip: culled
    Frame();

    struct Case {
        glm::vec2 point;
        const char* hits;
    };
    const Case cases[] = {
        {{10, 10}, "Front Back"},
        {{5, 5}, "Front Back"},         // lower-left edge in
        {{15, 10}, "Back"},             // right edge out
        {{30, 10}, "Back"},             // not a raycast target
        {{10, 30}, "Back"},             // its group does not block raycasts
        {{27, 30}, "Back"},             // its own filter refuses the left half
        {{32, 30}, "Half Back"},
        {{50, 10}, "Masked Mask"},
        {{42, 10}, ""},                 // outside the mask: refused by it
        {{50, 4}, ""},                  // in Gone's rect, but it is clipped away: not drawn, not hit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        EXPECT_EQ(Hits(c.point), c.hits);
    }

    // Depth, sorting order and the screen point travel with the hits.
    canvas->SetSortingOrder(7);
    engine::PointerEventData data;
    data.position = {10, 10};
    std::vector<engine::RaycastResult> out;
    raycaster->Raycast(data, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_GT(out[0].depth, out[1].depth);
    EXPECT_EQ(out[0].sortingOrder, 7);
    EXPECT_EQ(out[0].screenPosition, glm::vec2(10, 10));
    EXPECT_FALSE(out[0].camera);
}

TEST_F(UiRaycastTest, ThroughACameraAndWithFiltersThatDestroy) {
    auto* camObject = engine::SceneObject::Create("Cam");
    auto* cam = camObject->AddComponent<engine::Camera>();
    cam->SetRect({0, 0, 0.5f, 1});  // the left half of the screen: 32 x 48 pixels
    canvas->SetRenderMode(engine::CanvasRenderMode::ScreenSpaceCamera);
    canvas->SetWorldCamera(cam);
    canvas->SetPlaneDistance(10);
    AddGraphic("Wide", {16, 24}, {200, 8});          // reaches far beyond the camera's view
    auto* a = AddGraphic("A", {16, 24}, {8, 8});  // canvas units are the camera's pixels
    auto* filter = a->sceneObject()->AddComponent<ActingFilter>();
    AddGraphic("B", {16, 24}, {8, 8});
    Frame();
    EXPECT_EQ(Hits({16, 24}), "B A Wide");
    EXPECT_EQ(Hits({40, 24}), "");  // outside the camera's pixel rectangle, though Wide lies under it

    engine::PointerEventData data;
    data.position = {16, 24};
    std::vector<engine::RaycastResult> out;
    raycaster->Raycast(data, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_NEAR(out[0].distance, 10.0f - cam->nearClipPlane(), 1e-3);  // rays start on the near plane
    EXPECT_EQ(out[0].camera.component(), cam);

    // A filter that destroys the raycaster's object mid-raycast: no crash, and nothing dangling.
    filter->action = [&] { engine::Object::DestroyImmediate(root); };
    out.clear();
    raycaster->Raycast(data, out);
    for (auto& r : out) EXPECT_FALSE(r.object);
}
