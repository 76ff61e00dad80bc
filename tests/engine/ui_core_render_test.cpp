// Masks and rectangle clips in a small rendered frame, compared with a checked-in reference.

#include "ui_core_fixture.h"

#include "render_test_util.h"

#include "engine/render/render_pass.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/mask.h"

#include <gtest/gtest.h>

using engine::Color;

namespace {
glm::u8vec4 Pixel(int x, int y) {
    const auto& fb = engine::ScreenBuffer::buffer();
    return fb.colors()[static_cast<size_t>(y) * fb.width() + x];
}
}  // namespace

TEST_F(UiCoreTest, MasksAndClipsLimitWhatIsDrawn) {
    // Left: a blue mask (shown) with a red bar wider than it, a nested hidden mask with a green bar,
    // and a white bar that is not maskable; after the mask, a magenta bar across it, unmasked.
    auto* mask = AddGraphic("Mask", {16, 24}, {20, 20});
    mask->SetColor({0, 0, 1, 1});
    mask->sceneObject()->AddComponent<engine::Mask>();
    auto* red = AddGraphic("Red", {10, 14}, {40, 4}, mask->transform());
    red->SetColor({1, 0, 0, 1});
    auto* inner = AddGraphic("Inner", {14, 6}, {12, 12}, mask->transform());  // spans 8..20 x 0..12
    inner->sceneObject()->AddComponent<engine::Mask>()->SetShowMaskGraphic(false);
    auto* green = AddGraphic("Green", {0, 6}, {40, 4}, inner->transform());  // a band across both masks
    green->SetColor({0, 1, 0, 1});
    auto* white = AddGraphic("White", {10, 22}, {40, 2}, mask->transform());
    white->SetMaskable(false);
    auto* magenta = AddGraphic("Magenta", {16, 20}, {30, 2});
    magenta->SetColor({1, 0, 1, 1});

    // Right: a clip with a yellow bar wider than it, a half-transparent cyan bar in a nested clip,
    // and a bar entirely outside the clip.
    auto* viewport = engine::SceneObject::CreateWithRect("Viewport", root->transform());
    auto* vrt = viewport->rectTransform();
    vrt->SetAnchorMin({0, 0});
    vrt->SetAnchorMax({0, 0});
    vrt->SetSizeDelta({20, 20});
    vrt->SetAnchoredPosition({50, 24});  // 40..60 x 14..34
    viewport->AddComponent<engine::RectClip>();
    auto* yellow = AddGraphic("Yellow", {10, 14}, {40, 4}, viewport->transform());
    yellow->SetColor({1, 1, 0, 1});
    auto* nestedClip = engine::SceneObject::CreateWithRect("NestedClip", viewport->transform());
    auto* nrt = nestedClip->rectTransform();
    nrt->SetAnchorMin({0, 0});
    nrt->SetAnchorMax({0, 0});
    nrt->SetSizeDelta({10, 20});
    nrt->SetAnchoredPosition({15, 10});  // the right half of the viewport
    nestedClip->AddComponent<engine::RectClip>();
    nestedClip->AddComponent<engine::CanvasGroup>()->SetAlpha(0.5f);
    auto* cyan = AddGraphic("Cyan", {0, 4}, {60, 4}, nestedClip->transform());
    cyan->SetColor({0, 1, 1, 1});
    auto* outside = AddGraphic("Outside", {10, -20}, {4, 4}, viewport->transform());

    Frame();
    EXPECT_TRUE(outside->canvasRenderer()->culled());
    EXPECT_EQ(outside->depth(), -1);
    EXPECT_FALSE(yellow->canvasRenderer()->culled());
    EXPECT_EQ(inner->canvasRenderer()->stencilDepth(), 1);
    EXPECT_EQ(green->canvasRenderer()->stencilDepth(), 2);
    // Spot checks beside the reference: red stops at the mask's edge, magenta does not.
    EXPECT_EQ(Pixel(7, 29), glm::u8vec4(255, 0, 0, 255));     // inside the mask
    EXPECT_EQ(Pixel(4, 29), glm::u8vec4(0, 0, 0, 255));       // left of it
    EXPECT_EQ(Pixel(3, 20), glm::u8vec4(255, 0, 255, 255));   // magenta outside the mask
    EXPECT_EQ(Pixel(41, 27), glm::u8vec4(255, 255, 0, 255));  // yellow inside the clip
    EXPECT_EQ(Pixel(38, 27), glm::u8vec4(0, 0, 0, 255));      // and not outside
    render_test::ExpectMatchesReference(engine::ScreenBuffer::buffer(), "ui_core_mask_clip");
}

TEST_F(UiCoreTest, CanvasesDrawByRenderModeAndSortingOrder) {
    // A camera canvas with two overlapping graphics, a second camera canvas sorting above it, and the
    // overlay canvas over both.
    auto* cam = engine::SceneObject::Create("Cam")->AddComponent<engine::Camera>();
    auto* camRoot = engine::SceneObject::CreateWithRect("CamCanvas");
    auto* camCanvas = camRoot->AddComponent<engine::Canvas>();
    camCanvas->SetRenderMode(engine::CanvasRenderMode::ScreenSpaceCamera);
    camCanvas->SetWorldCamera(cam);
    camCanvas->SetPlaneDistance(50);
    camCanvas->SetSortingOrder(1);
    auto* upperRoot = engine::SceneObject::CreateWithRect("UpperCanvas");
    auto* upper = upperRoot->AddComponent<engine::Canvas>();
    upper->SetRenderMode(engine::CanvasRenderMode::ScreenSpaceCamera);
    upper->SetWorldCamera(cam);
    upper->SetPlaneDistance(80);  // farther, yet drawn later: its sorting order is higher
    upper->SetSortingOrder(2);

    AddGraphic("Red", {16, 24}, {20, 20}, camRoot->transform())->SetColor({1, 0, 0, 1});    // 6..26
    AddGraphic("Green", {20, 24}, {8, 8}, camRoot->transform())->SetColor({0, 1, 0, 1});    // 16..24
    AddGraphic("Blue", {24, 24}, {4, 4}, upperRoot->transform())->SetColor({0, 0, 1, 1});   // 22..26
    AddGraphic("White", {12, 24}, {2, 2})->SetColor({1, 1, 1, 1});                           // 11..13, overlay
    Frame();
    EXPECT_EQ(Pixel(8, 24), glm::u8vec4(255, 0, 0, 255));
    EXPECT_EQ(Pixel(18, 24), glm::u8vec4(0, 255, 0, 255));    // later sibling over earlier
    EXPECT_EQ(Pixel(23, 24), glm::u8vec4(0, 0, 255, 255));    // higher sorting order over nearer canvas
    EXPECT_EQ(Pixel(12, 24), glm::u8vec4(255, 255, 255, 255));  // the overlay over the cameras
    EXPECT_EQ(Pixel(40, 24), glm::u8vec4(0, 0, 0, 255));
}

TEST_F(UiCoreTest, AMaskLetsChildrenThroughOnlyWhereItsTextureShows) {
    // The mask's texture: opaque on its left half, fully transparent on its right half.
    auto tex = std::make_shared<engine::Texture2D>(2, 1);
    tex->SetPixel32(0, 0, glm::u8vec4(255, 255, 255, 255));
    tex->SetPixel32(1, 0, glm::u8vec4(255, 255, 255, 0));
    tex->SetFilterMode(engine::FilterMode::Point);
    tex->Apply();
    auto material = engine::Material::DefaultUIMaterial()->Copy();
    material->SetMainTexture(tex);
    auto* mask = AddGraphic("Mask", {20, 20}, {20, 20});  // 10..30
    mask->SetMaterial(material);
    mask->sceneObject()->AddComponent<engine::Mask>()->SetShowMaskGraphic(false);
    AddGraphic("Red", {10, 10}, {20, 20}, mask->transform())->SetColor({1, 0, 0, 1});
    Frame();
    EXPECT_EQ(Pixel(14, 20), glm::u8vec4(255, 0, 0, 255));
    EXPECT_EQ(Pixel(26, 20), glm::u8vec4(0, 0, 0, 255));
    EXPECT_FALSE(material->IsKeywordEnabled("ALPHA_CLIP"));  // the graphic's own material is untouched
}
