// Canvas placement, the scaler's factor, canvas groups and drawing order.

#include "ui_core_fixture.h"

#include "engine/render/camera.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/canvas_scaler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using engine::CanvasScaleMode;
using engine::CanvasScaler;

// The factor is computed by a static function from its arguments alone, so the table needs neither
// a canvas nor a frame.
TEST(UiCanvasScaler, FactorTable) {
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        CanvasScaleMode mode;
        float constant;
        glm::vec2 reference;
        float match;
        glm::vec2 screen;
        float expected;  // with 7 as the current factor
    };
    // Width and height ratios are blended as logarithms. For the half case 3200 / 800 = 4 and 150
    // / 600 = 1/4 have the base-2 logarithms 2 and -2; their mean is 0, so the factor is 1. A
    // plain average would give 2.125.
    const Case cases[] = {
        {"constant", CanvasScaleMode::ConstantPixelSize, 2.0f, {800, 600}, 0, {1600, 1200}, 2.0f},
        {"constant not above 0 keeps", CanvasScaleMode::ConstantPixelSize, 0.0f, {800, 600}, 0, {1600, 1200}, 7.0f},
        {"width match", CanvasScaleMode::ScaleWithScreenSize, 1, {800, 600}, 0, {1600, 600}, 2.0f},
        {"height match", CanvasScaleMode::ScaleWithScreenSize, 1, {800, 600}, 1, {1600, 300}, 0.5f},
        {"half: log blend of 4 and 1/4", CanvasScaleMode::ScaleWithScreenSize, 1, {800, 600}, 0.5f, {3200, 150}, 1.0f},
        {"quarter: 2^(0.75*1 + 0.25*3)", CanvasScaleMode::ScaleWithScreenSize, 1, {100, 100}, 0.25f, {200, 800},
         std::exp2(1.5f)},
        {"match above 1 clamps", CanvasScaleMode::ScaleWithScreenSize, 1, {800, 600}, 5.0f, {1600, 300}, 0.5f},
        {"match NaN counts as 0", CanvasScaleMode::ScaleWithScreenSize, 1, {800, 600}, kNaN, {1600, 300}, 2.0f},
        {"zero reference keeps", CanvasScaleMode::ScaleWithScreenSize, 1, {0, 600}, 0, {1600, 300}, 7.0f},
        {"zero screen keeps", CanvasScaleMode::ScaleWithScreenSize, 1, {800, 600}, 0, {0, 0}, 7.0f},
        {"infinite screen keeps", CanvasScaleMode::ScaleWithScreenSize, 1, {800, 600}, 0, {kInf, 600}, 7.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument is the factor in force so far. No valid row expects 7, so getting 7
        // back shows that the bad input was refused and the old factor kept.
        EXPECT_NEAR(CanvasScaler::ComputeScaleFactor(c.mode, c.constant, c.reference, c.match, c.screen, 7.0f),
                    c.expected, 1e-5f);
    }
}

TEST_F(UiCoreTest, OverlayCanvasCoversTheScreenInScaledUnits) {
    auto* scaler = root->AddComponent<CanvasScaler>();
    scaler->SetScaleMode(CanvasScaleMode::ScaleWithScreenSize);
    scaler->SetReferenceResolution({32, 24});  // the 64 x 48 screen is twice the reference
    Frame();
    EXPECT_FLOAT_EQ(canvas->scaleFactor(), 2.0f);
    auto* rt = root->rectTransform();
    // The rect is in canvas units, 64 / 2 by 48 / 2, while the position below is in screen pixels.
    // The screen's centre, (32, 24), has the same numbers by coincidence.
    EXPECT_EQ(rt->rect().size(), glm::vec2(32, 24));
    EXPECT_EQ(rt->position(), glm::vec3(32, 24, 0));
    EXPECT_EQ(rt->localScale(), glm::vec3(2.0f));
    // A canvas unit at its lower-left corner lands on screen pixel (2, 2).
    const glm::vec3 p = rt->TransformPoint({-16 + 1, -12 + 1, 0});
    // Relative to the centre pivot the point is (-15, -11); times 2 plus (32, 24) gives (2, 2).
    EXPECT_EQ(p, glm::vec3(2, 2, 0));

    engine::Screen::SetResolution(128, 48);  // width x4, height x2: width matched
    Frame();
    // 128 / 32 = 4 across and 48 / 24 = 2 down; the scaler's match was left at its default, which
    // takes the width.
    EXPECT_FLOAT_EQ(canvas->scaleFactor(), 4.0f);
    scaler->SetEnabled(false);
    // Disabling the scaler puts the factor back to 1 immediately, so no frame is run before the
    // check.
    EXPECT_FLOAT_EQ(canvas->scaleFactor(), 1.0f);
}

TEST_F(UiCoreTest, CameraCanvasFillsTheCameraViewAtThePlaneDistance) {
    auto* camObject = engine::SceneObject::Create("Cam");
    camObject->transform()->SetPosition({1, 2, 3});
    auto* cam = camObject->AddComponent<engine::Camera>();
    // At 90 degrees half the view's height equals the distance, so a plane 10 away is 20 units
    // high.
    cam->SetFieldOfView(90);
    canvas->SetRenderMode(engine::CanvasRenderMode::ScreenSpaceCamera);
    canvas->SetWorldCamera(cam);
    canvas->SetPlaneDistance(10);
    Frame();
    auto* rt = root->rectTransform();
    // The unrotated camera looks along +z, so the canvas centre lies 10 in front of it: z = 3 + 10
    // = 13, with x and y unchanged.
    EXPECT_NEAR(glm::distance(rt->position(), glm::vec3(1, 2, 13)), 0.0f, 1e-4);
    // The canvas's corners project onto the screen's corners.
    const auto corner = rt->TransformPoint({rt->rect().xMax(), rt->rect().yMax(), 0});
    const glm::vec3 s = cam->WorldToScreenPoint(corner);
    EXPECT_NEAR(s.x, 64, 1e-2);
    EXPECT_NEAR(s.y, 48, 1e-2);
    // Without a live camera it is drawn as an overlay.
    engine::Object::DestroyImmediate(camObject);
    // The destroyed camera reads as none straight away; the placement, checked below, follows with
    // the next frame and returns to the screen's centre.
    EXPECT_EQ(canvas->eventCamera(), nullptr);
    Frame();
    EXPECT_EQ(rt->position(), glm::vec3(32, 24, 0));
}

TEST_F(UiCoreTest, CanvasGroupsCombineDownTheHierarchy) {
    using engine::CanvasGroup;
    auto* outer = AddGraphic("Outer", {10, 10}, {20, 20});
    auto* inner = AddGraphic("Inner", {5, 5}, {4, 4}, outer->transform());
    auto* g1 = outer->sceneObject()->AddComponent<CanvasGroup>();
    auto* g2 = inner->sceneObject()->AddComponent<CanvasGroup>();
    g1->SetAlpha(0.5f);
    g2->SetAlpha(0.5f);
    // Raycasts and interaction are switched off on the outer group only. The inner one keeps its
    // defaults, so a false result for the inner object must have come from its parent.
    g1->SetBlocksRaycasts(false);
    g1->SetInteractable(false);
    // The steps build on each other. Once the inner group is disabled, its earlier request to
    // ignore its parents no longer counts, and the outer group applies again.
    struct Step {
        const char* name;
        void (*change)(CanvasGroup* outer, CanvasGroup* inner);
        float innerAlpha;
        bool innerBlocks, innerInteractable;
    };
    // The alphas multiply: 0.5 * 0.5 = 0.25 with both groups, and 0.5 with either one alone.
    // Setting 3 is limited to 1, and the NaN after it leaves that 1 in place.
    const Step steps[] = {
        {"both apply", [](CanvasGroup*, CanvasGroup*) {}, 0.25f, false, false},
        {"inner ignores parents", [](CanvasGroup*, CanvasGroup* i) { i->SetIgnoreParentGroups(true); }, 0.5f, true, true},
        {"disabled inner: outer only", [](CanvasGroup*, CanvasGroup* i) { i->SetEnabled(false); }, 0.5f, false, false},
        {"alpha clamps", [](CanvasGroup* o, CanvasGroup*) { o->SetAlpha(3.0f); }, 1.0f, false, false},
        {"NaN alpha ignored", [](CanvasGroup* o, CanvasGroup*) { o->SetAlpha(NAN); }, 1.0f, false, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change(g1, g2);
        // The static queries walk the hierarchy as it is now and are right before a frame has run;
        // the renderer's inherited alpha is read after Frame, which brings it up to date.
        EXPECT_FLOAT_EQ(CanvasGroup::AlphaAt(inner->sceneObject()), s.innerAlpha);
        EXPECT_EQ(CanvasGroup::BlocksRaycastsAt(inner->sceneObject()), s.innerBlocks);
        EXPECT_EQ(CanvasGroup::InteractableAt(inner->sceneObject()), s.innerInteractable);
        Frame();
        EXPECT_FLOAT_EQ(inner->canvasRenderer()->inheritedAlpha(), s.innerAlpha);
    }
}

TEST_F(UiCoreTest, DrawingOrderIsHierarchyOrderAndNestedCanvasesSortOnTheirOwn) {
    auto* a = AddGraphic("A", {10, 10}, {4, 4});
    auto* a1 = AddGraphic("A1", {1, 1}, {2, 2}, a->transform());
    auto* b = AddGraphic("B", {20, 10}, {4, 4});
    Frame();
    EXPECT_EQ(canvas->drawnGraphics(), (std::vector<engine::Graphic*>{a, a1, b}));
    // Depth is the index in drawing order. A parent is drawn before its children and a whole
    // subtree before the next sibling, so A, A1 and B get 0, 1 and 2.
    EXPECT_EQ(b->depth(), 2);
    // Moving A to the end takes its child along, so A1 still follows directly after it.
    a->transform()->SetAsLastSibling();
    Frame();
    EXPECT_EQ(canvas->drawnGraphics(), (std::vector<engine::Graphic*>{b, a, a1}));

    // A nested canvas draws with its parent until it overrides sorting.
    auto* nested = a->sceneObject()->AddComponent<engine::Canvas>();
    nested->SetSortingOrder(5);
    Frame();
    EXPECT_EQ(canvas->drawnGraphics().size(), 3u);
    // The 5 is stored but has no effect yet: without the override the nested canvas reports its
    // parent's order, 0. It shows up further down, once the override is on.
    EXPECT_EQ(nested->sortingOrder(), 0);
    nested->SetOverrideSorting(true);
    Frame();
    // With the override on, A and its child leave the parent's list for that of the nested canvas,
    // which sits on A's own object.
    EXPECT_EQ(canvas->drawnGraphics(), (std::vector<engine::Graphic*>{b}));
    EXPECT_EQ(nested->drawnGraphics(), (std::vector<engine::Graphic*>{a, a1}));
    EXPECT_EQ(nested->sortingOrder(), 5);
    EXPECT_EQ(a->canvas(), nested);
    EXPECT_EQ(nested->rootCanvas(), canvas);
    // Destroying a drawn graphic leaves the list at once.
    engine::Object::DestroyImmediate(a1->sceneObject());
    // No frame runs in between, as a list that still held A1 would be left with a pointer to a
    // destroyed graphic.
    EXPECT_EQ(nested->drawnGraphics(), (std::vector<engine::Graphic*>{a}));
}

TEST_F(UiCoreTest, PixelPerfectCanvasesRoundCornersToWholePixels) {
    // Centred at (10.3, 10.6), 4.4 x 4: screen corners x 8.1 .. 12.5, y 8.6 .. 12.6.
    auto* g = AddGraphic("G", {10.3f, 10.6f}, {4.4f, 4.0f});
    Frame();
    const engine::Rect plain = g->GetPixelAdjustedRect();
    // The rect is local to the graphic's centred pivot, so its left edge is -4.4 / 2 = -2.2.
    EXPECT_NEAR(plain.x, -2.2f, 1e-4);
    EXPECT_NEAR(plain.width, 4.4f, 1e-4);
    canvas->SetPixelPerfect(true);
    const engine::Rect snapped = g->GetPixelAdjustedRect();
    // x 8.1 -> 8 and 12.5 -> 12 (halves to even); y 8.6 -> 9 and 12.6 -> 13; back in local space.
    EXPECT_NEAR(snapped.x, 8.0f - 10.3f, 1e-4);
    // Each edge is rounded by itself, not the position and the size, so the width may change: from
    // 8 to 12 it is 4 instead of 4.4.
    EXPECT_NEAR(snapped.xMax(), 12.0f - 10.3f, 1e-4);
    EXPECT_NEAR(snapped.y, 9.0f - 10.6f, 1e-4);
    EXPECT_NEAR(snapped.yMax(), 13.0f - 10.6f, 1e-4);
    canvas->SetRenderMode(engine::CanvasRenderMode::WorldSpace);  // world canvases are never snapped
    // The rect must equal the unsnapped one exactly, even though pixel perfect is still switched
    // on.
    EXPECT_EQ(g->GetPixelAdjustedRect(), plain);
}
