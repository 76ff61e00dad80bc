// Rectangle geometry: screen points to local and world points (overlay and through a camera), world
// corners, and sizing along an axis with the current anchors.
#include "layout_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using engine::RectAxis;
using engine::RectGeometry;
using engine::RectTransform;
using layout_test::MakeRect;

namespace {

class LayoutRectTest : public EngineTest {};


// Overlay cases spell out the screen point; camera cases derive it by projecting the expected
// local point, so they are round trips. Local points are relative to the pivot, so here x runs
// from -100 to 100 and y from -50 to 50.
TEST_F(LayoutRectTest, ScreenPointsMeetTheRectanglePlane) {
    struct Case {
        const char* name;
        std::function<void(RectTransform*)> pose;  // applied to a 200 x 100 rectangle pivoted at its centre
        glm::vec2 screen;
        bool camera;                               // through a camera at the origin, else overlay
        bool ok;
        glm::vec2 local;
        // The left and lower edges belong to the rectangle, the right and upper ones do not:
        // {-100, -50} is inside, {100, 0} is not. False wherever the conversion fails.
        bool inside;
    };
    // The inner lambda copies p, since it runs after this call has returned.
    auto at = [](glm::vec3 p) { return [p](RectTransform* r) { r->SetPosition(p); }; };
    // Overlay results come from undoing the pose. {510, 320} lies {10, 20} from the pivot at {500,
    // 300}, which a scale of 2 turns into {5, 10}. A 60 degree tilt about y halves the width seen
    // (cos 60 = 0.5), so 10 units on screen are 20 on the rectangle.
    std::vector<Case> cases = {
        {"overlay, inside", at({500, 300, 0}), {510, 320}, false, true, {10, 20}, true},
        {"overlay, the plane's depth does not matter", at({500, 300, 40}), {510, 320}, false, true, {10, 20}, true},
        {"overlay, lower-left corner is inside", at({500, 300, 0}), {400, 250}, false, true, {-100, -50}, true},
        {"overlay, right edge is outside", at({500, 300, 0}), {600, 300}, false, true, {100, 0}, false},
        {"overlay, upper edge is outside", at({500, 300, 0}), {500, 350}, false, true, {0, 50}, false},
        {"overlay, scaled twice", [](RectTransform* r) { r->SetPosition({500, 300, 0}); r->SetLocalScale({2, 2, 1}); },
         {510, 320}, false, true, {5, 10}, true},
        {"overlay, turned a quarter about z", [](RectTransform* r) { r->SetPosition({500, 300, 0}); r->SetLocalEulerAngles({0, 0, 90}); },
         {500, 310}, false, true, {10, 0}, true},
        {"overlay, tilted 60 degrees about y", [](RectTransform* r) { r->SetPosition({500, 300, 0}); r->SetLocalEulerAngles({0, 60, 0}); },
         {510, 300}, false, true, {20, 0}, true},
        {"overlay, seen edge-on", [](RectTransform* r) { r->SetPosition({500, 300, 0}); r->SetLocalEulerAngles({0, 90, 0}); },
         {500, 300}, false, false, {}, false},
        {"overlay, zero z scale converts", [](RectTransform* r) { r->SetPosition({500, 300, 0}); r->SetLocalScale({1, 1, 0}); },
         {510, 320}, false, true, {10, 20}, true},
        {"overlay, zero x scale has no plane", [](RectTransform* r) { r->SetPosition({500, 300, 0}); r->SetLocalScale({0, 1, 1}); },
         {500, 300}, false, false, {}, false},
        // Through a camera the screen point is where the camera shows the expected local point
        // (Camera::WorldToScreenPoint), or the screen's centre for the cases that fail.
        {"camera, in front", at({0, 0, 10}), {}, true, true, {10, 0}, true},
        {"camera, farther away, off centre", at({30, -20, 200}), {}, true, true, {-60, 45}, true},
        {"camera, outside the rectangle", at({0, 0, 10}), {}, true, true, {150, 0}, false},
        {"camera, tilted 45 degrees about x", [](RectTransform* r) { r->SetPosition({0, 0, 50}); r->SetLocalEulerAngles({45, 0, 0}); },
         {}, true, true, {20, -30}, true},
        {"camera, behind the camera", at({0, 0, -10}), {}, true, false, {}, false},
        {"camera, seen edge-on", [](RectTransform* r) { r->SetPosition({0, 0, 10}); r->SetLocalEulerAngles({0, 90, 0}); },
         {}, true, false, {}, false},
    };
    for (bool orthographic : {false, true}) {
        engine::Camera* camera = layout_test::MakeCamera(orthographic);
        for (const Case& c : cases) {
            // Overlay cases pass no camera, so a second run would only repeat the first.
            if (orthographic && !c.camera) continue;
            SCOPED_TRACE(testing::Message() << c.name << (orthographic ? " (orthographic)" : ""));
            RectTransform* rect = MakeRect(c.name, nullptr, {200, 100});
            c.pose(rect);
            const engine::Camera* cam = c.camera ? camera : nullptr;
            glm::vec2 screen = c.screen;
            if (c.camera) {
                // The projected depth is dropped, so the conversion has to find it again from the
                // rectangle's plane. Cases meant to fail have no point to project.
                screen = c.ok ? glm::vec2(camera->WorldToScreenPoint(rect->TransformPoint({c.local, 0})))
                              : glm::vec2(engine::Screen::width() / 2.0f, engine::Screen::height() / 2.0f);
            }
            // A marker no case expects as its result, so that a write by a failed conversion shows
            // up below.
            glm::vec2 local{-7, -7};
            EXPECT_EQ(RectGeometry::ScreenPointToLocalPoint(rect, screen, cam, local), c.ok);
            if (c.ok) {
                EXPECT_NEAR(local.x, c.local.x, 1e-2f);
                EXPECT_NEAR(local.y, c.local.y, 1e-2f);
                glm::vec3 world;
                // The world point has no initial value, so the test stops here on failure instead
                // of comparing garbage.
                ASSERT_TRUE(RectGeometry::ScreenPointToWorldPoint(rect, screen, cam, world));
                glm::vec3 back = rect->TransformPoint({c.local, 0});
                EXPECT_NEAR(glm::distance(world, back), 0.0f, 1e-2f);
            } else {
                EXPECT_EQ(local, glm::vec2(-7, -7)) << "a failed conversion leaves the out value alone";
            }
            EXPECT_EQ(RectGeometry::ContainsScreenPoint(rect, screen, cam), c.inside);
        }
    }
}

TEST_F(LayoutRectTest, DestroyedOrMissingRectanglesConvertNothing) {
    RectTransform* rect = MakeRect("gone", nullptr, {10, 10});
    engine::Ref<RectTransform> ref(rect);
    // Later lines must go through the ref, which reads null once its object is destroyed; the raw
    // pointer must not be used again.
    engine::Object::DestroyImmediate(rect->sceneObject());
    glm::vec2 local;
    EXPECT_FALSE(RectGeometry::ScreenPointToLocalPoint(ref.get(), {0, 0}, nullptr, local));
    EXPECT_FALSE(RectGeometry::ContainsScreenPoint(nullptr, {0, 0}, nullptr));
    auto corners = RectGeometry::WorldCorners(nullptr);
    EXPECT_EQ(corners[2], glm::vec3(0.0f));
}

TEST_F(LayoutRectTest, WorldCornersGoClockwiseFromLowerLeft) {
    RectTransform* parent = MakeRect("parent", nullptr, {0, 0});
    parent->SetPosition({10, 20, 5});
    RectTransform* rect = MakeRect("rect", parent, {200, 100});
    // With the pivot in the lower-left corner, the first corner lands on the parent's position and
    // the others are offset by the full 200 and 100.
    rect->SetPivot({0, 0});
    auto corners = RectGeometry::WorldCorners(rect);
    std::array<glm::vec3, 4> expected = {glm::vec3(10, 20, 5), glm::vec3(10, 120, 5), glm::vec3(210, 120, 5),
                                         glm::vec3(210, 20, 5)};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(glm::distance(corners[i], expected[i]), 0.0f, 1e-4f) << i;

    parent->SetLocalScale({2, 1, 1});
    parent->SetLocalEulerAngles({0, 0, 90});  // local x now points up, local y left
    corners = RectGeometry::WorldCorners(rect);
    // The upper-right corner is local {200, 100}. The parent's scale makes it {400, 100}, the
    // quarter turn {-100, 400}, and adding the position gives {-90, 420, 5}. Turning before
    // scaling would give {-200, 200} instead.
    EXPECT_NEAR(glm::distance(corners[2], glm::vec3(10 - 100, 20 + 400, 5)), 0.0f, 1e-3f);
}

TEST_F(LayoutRectTest, SizeAlongAnAxisKeepsTheAnchorsAndThePivot) {
    struct Case {
        glm::vec2 anchorMin, anchorMax;
        float expectedDelta;  // size delta x for a width of 100 in a 400-wide parent
    };
    // The size delta is the wanted width less the part the anchors span: 100 - 400 * (max.x -
    // min.x). Anchors at one point give 100, full stretch 100 - 400 = -300, and a span of half the
    // parent 100 - 200 = -100.
    std::vector<Case> cases = {
        {{0.5f, 0.5f}, {0.5f, 0.5f}, 100},
        {{0, 0}, {1, 1}, -300},
        {{0.25f, 0}, {0.75f, 1}, -100},
    };
    RectTransform* parent = MakeRect("parent", nullptr, {400, 300});
    for (const Case& c : cases) {
        RectTransform* rect = MakeRect("child", parent, {30, 40});
        rect->SetAnchorMin(c.anchorMin);
        rect->SetAnchorMax(c.anchorMax);
        rect->SetPivot({0, 1});
        // Taken after the anchors and pivot are set, so that only the resize can make the
        // comparison at the end fail.
        glm::vec3 before = rect->localPosition();
        RectGeometry::SetSizeAlongAxis(rect, RectAxis::Horizontal, 100);
        EXPECT_FLOAT_EQ(rect->sizeDelta().x, c.expectedDelta);
        EXPECT_FLOAT_EQ(rect->rect().width, 100);
        EXPECT_FLOAT_EQ(rect->sizeDelta().y, 40) << "the other axis is untouched";
        EXPECT_EQ(rect->anchorMin(), c.anchorMin);
        EXPECT_EQ(rect->localPosition(), before) << "the pivot stays put";
    }
}

}  // namespace
