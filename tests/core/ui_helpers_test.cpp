// The UI geometry, colour and texture helpers and the tester switches.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "core/color_util.h"
#include "core/geometry_util.h"
#include "core/hack_tool.h"
#include "core/image_util.h"
#include "core/layer_util.h"
#include "core/rect_transform_util.h"
#include "core/texture_util.h"
#include "engine/application.h"
#include "engine/asset.h"
#include "engine/engine.h"
#include "engine/render/camera.h"
#include "engine/scene_object.h"
#include "engine/tween/tween.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_scaler.h"
#include "engine/ui/image.h"
#include "script/class.h"
#include "script/lua_state.h"
#include "ui/virtual_joystick.h"

using engine::Color;
using engine::Ref;
using engine::SceneObject;
using engine::Texture2D;
using Framework::GeometryUtil;
using Framework::RectTransformUtil;
using Framework::TextureUtil;

namespace {

// The helpers work on engine state shared by the whole process, so it is reset on both sides of
// each test and no test depends on the one before.
class UiHelpersTest : public ::testing::Test {
protected:
    void SetUp() override { engine::ResetForTests(); }
    void TearDown() override { engine::ResetForTests(); }
};

// Compares channel by channel with a tolerance of a few float steps, enough for values such as
// 136/255 reached by different arithmetic. The text names the failing case.
void ExpectColor(const Color& c, float r, float g, float b, float a, const std::string& what) {
    EXPECT_FLOAT_EQ(c.r, r) << what;
    EXPECT_FLOAT_EQ(c.g, g) << what;
    EXPECT_FLOAT_EQ(c.b, b) << what;
    EXPECT_FLOAT_EQ(c.a, a) << what;
}

TEST_F(UiHelpersTest, FloatAndAngleComparisons) {
    EXPECT_TRUE(GeometryUtil::IsFloatEqual(0, 0.0099f));
    EXPECT_FALSE(GeometryUtil::IsFloatEqual(0, 0.01f));  // the difference equals the tolerance
    EXPECT_FALSE(GeometryUtil::IsFloatEqual(0, 0.02f));
    // Each component is compared on its own: x and y are both off by 0.005, which is under the
    // 0.01 tolerance.
    EXPECT_TRUE(GeometryUtil::IsPosEqual({1, 2, 3}, {1.005f, 1.995f, 3}));
    EXPECT_FALSE(GeometryUtil::IsPosEqual(1, 2, 3, 1, 2, 3.02f));  // z alone differs

    // Results are wrapped into one turn: 10 - 350 = -340 becomes 20, and 350 + 20 = 370 becomes
    // 10. Floats near 360 are about 3e-5 apart, so 360 - 1e-7 rounds to 360 and callers can meet
    // 360 itself.
    struct Case {
        float result, expected;
    } angles[] = {
        {GeometryUtil::SubstractAngle(10, 350), 20},  {GeometryUtil::AddAngle(350, 20), 10},
        {GeometryUtil::AddAngle(-90, 0), 270},        {GeometryUtil::SubstractAngle(0, 720), 0},
        {GeometryUtil::AddAngle(-1e-7f, 0), 360},     // rounding keeps the result inside 0..360
    };
    for (const Case& c : angles) EXPECT_FLOAT_EQ(c.result, c.expected);

    // Only x and y count, and their signs do not: (-1, 1, 5) gives 45 like (1, -1, 0). A vertical
    // line gives 90, and no movement in the plane gives 0.
    struct Slope {
        glm::vec3 to;
        float degrees;
    } slopes[] = {{{-1, 1, 5}, 45}, {{1, -1, 0}, 45}, {{0, 1, 0}, 90}, {{-2, 0, 0}, 0}, {{0, 0, 7}, 0}};
    for (const Slope& s : slopes) {
        EXPECT_NEAR(GeometryUtil::CalculateAngleOfXAxis({0, 0, 0}, s.to), s.degrees, 1e-4f)
            << s.to.x << "," << s.to.y << "," << s.to.z;
    }
}

TEST_F(UiHelpersTest, VectorsAndNormals) {
    // Points on one line span no surface; the answer is the zero vector, not NaN.
    EXPECT_EQ(GeometryUtil::GetSurfaceNormalVec({0, 0, 0}, {1, 1, 1}, {2, 2, 2}), glm::vec3(0));  // one line
    // Points running counter-clockwise as seen from +z give a normal towards +z, so swapping two
    // of them would turn it round.
    EXPECT_EQ(GeometryUtil::GetSurfaceNormalVec({1, 0, 0}, {0, 1, 0}, {0, 0, 0}), glm::vec3(0, 0, 1));
    // Only the first three points are used; the fourth lies far off their plane and changes
    // nothing. The sides of length 2 show that the result is scaled to unit length.
    const std::array<glm::vec3, 4> quad{glm::vec3{2, 0, 0}, {0, 2, 0}, {0, 0, 0}, {9, 9, 9}};
    EXPECT_EQ(GeometryUtil::GetSurfaceNormalVec(quad), glm::vec3(0, 0, 1));
    EXPECT_THROW(GeometryUtil::GetSurfaceNormalVec(std::span(quad).first(2)), std::invalid_argument);

    // Components are numbered from 0, so 1 is y and 2 is z. An index outside the vector throws and
    // is not ignored.
    EXPECT_EQ(GeometryUtil::ChangeVector2({1, 2}, 1, 5), glm::vec2(1, 5));
    EXPECT_EQ(GeometryUtil::ChangeVector3({1, 2, 3}, 2, 5), glm::vec3(1, 2, 5));
    EXPECT_THROW(GeometryUtil::ChangeVector2({1, 2}, 2, 0), std::out_of_range);
    EXPECT_THROW(GeometryUtil::ChangeVector3({1, 2, 3}, -1, 0), std::out_of_range);
}

TEST_F(UiHelpersTest, ColourTexts) {
    const float k = 1.0f / 255.0f;
    // Short forms double each digit: the 8 in "#F80" becomes 0x88 = 136. In the eight-digit form
    // the last pair is the alpha, 0x80 = 128. Forms without alpha are opaque.
    struct Case {
        const char* text;
        bool parses;
        Color color;
    } cases[] = {
        {"#F80", true, {1, 136 * k, 0, 1}},
        {"#f808", true, {1, 136 * k, 0, 136 * k}},
        {"#336699", true, {51 * k, 102 * k, 153 * k, 1}},
        {"#33669980", true, {51 * k, 102 * k, 153 * k, 128 * k}},
        {"Red", true, {1, 0, 0, 1}},
        {"grey", true, {128 * k, 128 * k, 128 * k, 1}},
        {"#12345", false, {}},   // five digits
        {"#GG0000", false, {}},  // not hexadecimal
        {"336699", false, {}},   // no "#"
        {" #336699", false, {}},
        {"#", false, {}},
        {"", false, {}},
        {"nosuchcolour", false, {}},
    };
    for (const Case& c : cases) {
        // The odd starting value shows that a failed parse overwrites the output with a default
        // colour and does not leave it alone. ParseColor returns that same colour on failure.
        Color out{9, 9, 9, 9};
        EXPECT_EQ(Framework::ColorUtil::TryParseHtmlColor(c.text, out), c.parses) << c.text;
        ExpectColor(out, c.color.r, c.color.g, c.color.b, c.color.a, c.text);
        ExpectColor(Framework::ColorUtil::ParseColor(c.text), c.color.r, c.color.g, c.color.b, c.color.a, c.text);
    }
}

TEST_F(UiHelpersTest, PackedColours) {
    const float k = 1.0f / 255.0f;
    // The bytes are red, green, blue and alpha from the top down: 0x33 = 51, 0x66 = 102, 0x99 =
    // 153 and 0xFF for full alpha.
    ExpectColor(Game::ColorUtil::ParseRGBAByHex(0x336699FF), 51 * k, 102 * k, 153 * k, 1, "0x336699FF");
    ExpectColor(Game::ColorUtil::ParseRGBAByHex(std::numeric_limits<int>::max()), 127 * k, 1, 1, 1, "INT_MAX");
    // A red of 0x80 or more makes the int negative. The expected red of 1 holds only if the sign
    // bits are kept out of the channel.
    ExpectColor(Game::ColorUtil::ParseRGBAByHex(static_cast<int>(0xFF8800FFu)), 1, 136 * k, 0, 1, "negative");
    // The three-byte form has red in bits 16 to 23 and is fully opaque.
    ExpectColor(Game::ColorUtil::ParseRGBByHex(0xFF8000), 1, 128 * k, 0, 1, "0xFF8000");
    ExpectColor(Game::ColorUtil::ParseRGBByHex(static_cast<int>(0xAB0000FFu)), 0, 0, 1, 1, "top byte ignored");
}

TEST_F(UiHelpersTest, RectangleSizesKeepTheAnchors) {
    SceneObject* canvas = SceneObject::CreateWithRect("Canvas");
    canvas->rectTransform()->SetSizeDelta({1000, 500});
    engine::RectTransform* rect = SceneObject::CreateWithRect("Panel", canvas->transform())->rectTransform();
    // Stretched anchors make sizeDelta a difference from the anchored span, here half of 1000 and
    // all of 500, so 500 both ways.
    rect->SetAnchorMin({0.25f, 0});
    rect->SetAnchorMax({0.75f, 1});
    GeometryUtil::SetWidth(rect, 300);   // the anchors span 500
    GeometryUtil::SetSize(rect, 1, 100);
    // 300 - 500 = -200 and 100 - 500 = -400: the setters adjust sizeDelta and leave the anchors
    // where they are.
    EXPECT_EQ(rect->sizeDelta(), glm::vec2(-200, -400));
    EXPECT_EQ(GeometryUtil::GetSize(rect), glm::vec2(300, 100));
    EXPECT_EQ(GeometryUtil::GetSize(rect, 0), 300);
    // Reading an unknown axis gives 0, while writing one throws.
    EXPECT_EQ(GeometryUtil::GetSize(rect, 2), 0);
    EXPECT_THROW(GeometryUtil::SetSize(rect, 2, 1), std::out_of_range);
    EXPECT_THROW(GeometryUtil::GetWidth(nullptr), std::invalid_argument);

    rect->SetAnchoredPosition({1, 2});
    // Only y changes; x keeps the 1 set just above.
    GeometryUtil::SetAnchorPosY(rect, 7);
    EXPECT_EQ(rect->anchoredPosition(), glm::vec2(1, 7));

    // Offsets: the upper-right one goes first, so the lower-left one set after it wins its corner.
    RectTransformUtil::SetOffset(rect, 10, 20, -10, -20);
    EXPECT_EQ(rect->offsetMax(), glm::vec2(10, 20));
    EXPECT_EQ(rect->offsetMin(), glm::vec2(-10, -20));
    // As with the offsets, the first pair is the upper-right corner and the second the lower-left.
    RectTransformUtil::SetAnchor(rect, 1, 1, 0, 0);
    EXPECT_EQ(rect->anchorMin(), glm::vec2(0, 0));
    EXPECT_EQ(rect->anchorMax(), glm::vec2(1, 1));

    SceneObject* plain = SceneObject::Create("Plain");
    RectTransformUtil::SetSize(plain, 5, 5);  // no UI rectangle: nothing
    RectTransformUtil::SetSize(nullptr, 5, 5);
    RectTransformUtil::SetSize(canvas, 640, 480);
    EXPECT_EQ(canvas->rectTransform()->rect().size(), glm::vec2(640, 480));
}

TEST_F(UiHelpersTest, PositionWithPivotUsesTheParentOnly) {
    SceneObject* canvas = SceneObject::CreateWithRect("Canvas");
    canvas->rectTransform()->SetSizeDelta({200, 100});
    // The parent's scale and position are set so that each leaves its mark on the result: the
    // scale doubles the corner's offset and the position adds 10 to x.
    canvas->transform()->SetLocalScale({2, 2, 1});
    canvas->transform()->SetLocalPosition({10, 0, 0});
    engine::RectTransform* rect = SceneObject::CreateWithRect("Panel", canvas->transform())->rectTransform();
    rect->SetSizeDelta({40, 20});
    rect->SetLocalScale({5, 5, 5});  // not applied
    float x = 0, y = 0, z = 0;
    RectTransformUtil::GetPositionWithPivot(rect, 0, 1, x, y, z);  // the upper-left corner
    // Pivot (0, 1) on a 40 x 20 rectangle lies at (-20, 10) from its centre. Through the parent
    // that is 10 + 2 * -20 = -30 and 2 * 10 = 20; the rectangle's own scale of 5 would have given
    // -190.
    EXPECT_FLOAT_EQ(x, 10 + 2 * -20.0f);
    EXPECT_FLOAT_EQ(y, 2 * 10.0f);
    // The canvas has no parent to work through, so the call throws.
    EXPECT_THROW(RectTransformUtil::GetPositionWithPivot(canvas->rectTransform(), 0, 0, x, y, z), std::invalid_argument);

    float px = 0, py = 0;
    // The panel sits at the canvas's centre, so the converted position is the origin whatever the
    // scales are.
    RectTransformUtil::TransPos(canvas->rectTransform(), rect, px, py);
    EXPECT_FLOAT_EQ(px, 0);
    EXPECT_FLOAT_EQ(py, 0);
}

TEST_F(UiHelpersTest, CameraViewAndPixelRects) {
    engine::Screen::SetResolution(800, 600);
    auto* camera = SceneObject::Create("Camera")->AddComponent<engine::Camera>();
    camera->SetFieldOfView(90);
    // With a 90 degree field of view the height is 2 * 10 * tan(45) = 20. The sign of the distance
    // does not matter.
    EXPECT_NEAR(GeometryUtil::GetViewHeight(-10, camera), 20, 1e-4f);
    // The width is the height times the screen's aspect, 20 * 800 / 600, about 26.67.
    EXPECT_NEAR(GeometryUtil::GetViewWith(10, camera), 20 * 800.0f / 600.0f, 1e-3f);
    EXPECT_THROW(GeometryUtil::GetViewHeight(1, nullptr), std::invalid_argument);

    // A point at depth 10 straight ahead is the screen's centre.
    const glm::vec3 world = GeometryUtil::ScreenTo3DWorldPoint({400, 300}, camera, {3, -4, 10});
    // Only the depth of the reference point (3, -4, 10) is used; its x and y do not reach the
    // result.
    EXPECT_NEAR(world.x, 0, 1e-3f);
    EXPECT_NEAR(world.y, 0, 1e-3f);
    EXPECT_NEAR(world.z, 10, 1e-3f);

    // A 20 x 10 rectangle 10 units ahead: 20 units of view height are 600 pixels.
    engine::RectTransform* rect = SceneObject::CreateWithRect("Panel")->rectTransform();
    // At this depth 600 pixels cover 20 units, 30 pixels a unit, so 2 x 1 units become 60 x 30
    // pixels. Centred on (400, 300), the lower-left corner is at 370, 285.
    rect->SetSizeDelta({2, 1});
    rect->SetLocalPosition({0, 0, 10});
    const engine::Rect r = GeometryUtil::GetEnginePixelRect(rect, camera);
    EXPECT_NEAR(r.x, 370, 1e-2f);
    EXPECT_NEAR(r.y, 285, 1e-2f);
    EXPECT_NEAR(r.width, 60, 1e-2f);
    EXPECT_NEAR(r.height, 30, 1e-2f);
    // The native rectangle measures y from the top of the screen, so it is the height less the
    // bottom edge and the rectangle's own height.
    EXPECT_NEAR(GeometryUtil::GetNativePixelRect(rect, camera).y, 600 - 285 - 30, 1e-2f);

    // A world point through the camera onto an overlay plane (world x, y are screen pixels), moved by
    // the offset.
    engine::RectTransform* overlay = SceneObject::CreateWithRect("Overlay")->rectTransform();
    overlay->SetLocalPosition({100, 50, 0});
    glm::vec3 onPlane{-1};
    // The point projects to the screen centre (400, 300), and the offset moves it to (405, 295).
    // The result is a world position: the overlay's own (100, 50) is not subtracted.
    ASSERT_TRUE(GeometryUtil::WorldTo2DCameraPoint({0, 0, 10}, camera, overlay, nullptr, {5, -5, 0}, onPlane));
    EXPECT_NEAR(onPlane.x, 405, 1e-2f);
    EXPECT_NEAR(onPlane.y, 295, 1e-2f);
    // Here the result is local to the overlay: (110, 60) less its position (100, 50).
    EXPECT_EQ(GeometryUtil::ScreenToLocalPos({110, 60}, overlay, nullptr), glm::vec2(10, 10));
    overlay->SetLocalScale({0, 1, 1});  // flattened: no plane to meet
    // With no plane to hit, this helper answers (0, 0), which is also a valid local position.
    // WorldTo2DCameraPoint reports the same situation through its return value.
    EXPECT_EQ(GeometryUtil::ScreenToLocalPos({110, 60}, overlay, nullptr), glm::vec2(0, 0));
    EXPECT_FALSE(GeometryUtil::WorldTo2DCameraPoint({0, 0, 10}, camera, overlay, nullptr, {}, onPlane));
}

TEST_F(UiHelpersTest, OverlayContainsScreenPointWithLossyScale) {
    SceneObject* root = SceneObject::CreateWithRect("UIRoot");
    auto* canvas = root->AddComponent<engine::Canvas>();
    engine::RectTransform* rect = SceneObject::CreateWithRect("Button", root->transform())->rectTransform();
    rect->SetSizeDelta({20, 10});     // rect() (-10, -5, 20, 10)
    rect->SetLocalScale({2, 3, 1});   // on screen 40 x 30 around its position
    rect->SetPosition({100, 100, 0});
    // The scaled rectangle covers 80 to 120 across and 85 to 115 up. Lower edges belong to it and
    // upper edges do not, so neighbours that share an edge never both contain a point.
    struct Case {
        glm::vec3 point;
        bool inside;
    } cases[] = {{{80, 85, 0}, true},    // left and bottom edges are inside
                 {{120, 100, 0}, false}, // the right edge is outside
                 {{100, 115, 0}, false}, // the top edge is outside
                 {{119.9f, 114.9f, 0}, true},
                 {{79.9f, 100, 0}, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(GeometryUtil::RectContainsScreenPoint(c.point, canvas, rect, nullptr), c.inside)
            << c.point.x << "," << c.point.y;
    }
    EXPECT_THROW(GeometryUtil::RectContainsScreenPoint({}, nullptr, rect, nullptr), std::invalid_argument);

    EXPECT_EQ(GeometryUtil::LocalToScreenPos(rect, canvas), glm::vec2(100, 100));
    EXPECT_THROW(GeometryUtil::GetCanvasResolution(canvas), std::invalid_argument);  // no scaler
    // The resolution comes from the scaler's reference setting, not from the screen, which is why
    // the call before this one had nothing to read and threw.
    root->AddComponent<engine::CanvasScaler>()->SetReferenceResolution({1920, 1080});
    EXPECT_EQ(GeometryUtil::GetCanvasResolution(canvas), glm::vec2(1920, 1080));
    root->rectTransform()->SetSizeDelta({640, 480});
    // The size comes from the canvas's rectangle and does not follow the reference resolution set
    // above.
    EXPECT_EQ(GeometryUtil::GetCanvasSize(canvas), glm::vec2(640, 480));
    // The canvas's rectangle has its pivot at its centre, at (0, 0) here.
    EXPECT_EQ(GeometryUtil::LocalToCanvasPos(rect, canvas), glm::vec2(100, 100));
}

TEST_F(UiHelpersTest, PixelAdjustRectSnapsOnlyOnPixelPerfectScreenCanvases) {
    SceneObject* root = SceneObject::CreateWithRect("UIRoot");
    auto* canvas = root->AddComponent<engine::Canvas>();
    engine::RectTransform* rect = SceneObject::CreateWithRect("Icon", root->transform())->rectTransform();
    rect->SetSizeDelta({10.4f, 10.4f});
    rect->SetPosition({50.3f, 50.3f, 0});
    // A canvas is not pixel-perfect by default, so the rectangle comes back unchanged.
    EXPECT_EQ(GeometryUtil::PixelAdjustRect(rect, canvas), rect->rect());
    canvas->SetPixelPerfect(true);
    const engine::Rect snapped = GeometryUtil::PixelAdjustRect(rect, canvas);
    // Corners at 45.1 and 55.5 go to 45 and 56 (halves to even).
    EXPECT_NEAR(snapped.x, 45 - 50.3f, 1e-4f);
    // The corners are rounded, not the size: 56 - 45 = 11, where rounding 10.4 would give 10. The
    // result is in the rectangle's local space, hence the 50.3 taken off x.
    EXPECT_NEAR(snapped.width, 11, 1e-4f);
    // The pixel-perfect flag is still on, but in world space the canvas does not line up with
    // screen pixels, so nothing is snapped.
    canvas->SetRenderMode(engine::CanvasRenderMode::WorldSpace);
    EXPECT_EQ(GeometryUtil::PixelAdjustRect(rect, canvas), rect->rect());
}

TEST_F(UiHelpersTest, ImageColoursAndFill) {
    SceneObject* root = SceneObject::CreateWithRect("UIRoot");
    root->AddComponent<engine::Canvas>();
    SceneObject* icon = SceneObject::CreateWithRect("Icon", root->transform());
    auto* image = icon->AddComponent<engine::Image>();
    // A grey start tells the two helpers apart on bad text: one must leave this colour, the other
    // must replace it.
    image->SetColor({0.5f, 0.5f, 0.5f, 1});

    Framework::ColorUtil::SetImageColor(image, "not a colour");
    EXPECT_EQ(image->color(), Color(0.5f, 0.5f, 0.5f, 1));  // kept
    Framework::ImageUtil::SetColor(image, "not a colour");
    EXPECT_EQ(image->color(), Color::clear());  // set anyway
    Framework::ColorUtil::SetImageColor(image, "#00FF00");
    EXPECT_EQ(image->color(), Color(0, 1, 0, 1));
    Framework::ImageUtil::SetImageAlpha(image, 0.25f);
    EXPECT_EQ(image->color(), Color(0, 1, 0, 0.25f));
    // Setting an RGB number makes the image opaque again, dropping the 0.25 alpha set just before.
    Framework::ImageUtil::SetColorHexRGB(image, 0x0000FF);
    EXPECT_EQ(image->color(), Color(0, 0, 1, 1));
    EXPECT_THROW(Framework::ImageUtil::SetColorRGBA(nullptr, 1, 1, 1, 1), std::invalid_argument);

    icon->rectTransform()->SetSizeDelta({200, 20});
    icon->rectTransform()->SetAnchoredPosition({0, 7});
    // The position follows the image's own width, 200 * 0.25 = 50, and y is kept.
    Framework::ImageUtil::SetImagePosProgress(image, 0.25f);
    EXPECT_EQ(icon->rectTransform()->anchoredPosition(), glm::vec2(50, 7));

    // A running tween of the image is killed without completing; the fill starts at `from`.
    bool completed = false;
    // The image is passed as this tween's target, which is how the fill helper finds it. Its
    // setter does nothing, so only the kill itself can be observed.
    auto earlier = engine::Tweens::Float([] { return 0.0f; }, [](float) {}, 1, 10, image);
    earlier->OnComplete([&] { completed = true; });
    auto fill = Framework::ImageUtil::DoFillAmount(image, 0.2f, 1.0f, 1.0f);
    // The starting value is applied at once, before any frame has run.
    EXPECT_EQ(image->fillAmount(), 0.2f);
    EXPECT_FALSE(earlier->IsActive());
    EXPECT_FALSE(completed);
    // Twelve frames give 1.2 s for a 1 s tween, so rounding in the sum of 0.1 steps cannot leave
    // it short of the end.
    for (int i = 0; i < 12; ++i) engine::Engine::Tick(0.1f);
    EXPECT_FLOAT_EQ(image->fillAmount(), 1.0f);
}

TEST_F(UiHelpersTest, PivotSpriteSharesTheRegion) {
    auto texture = std::make_shared<Texture2D>(64, 32);
    auto sprite = engine::Sprite::Create(texture, {8, 4, 16, 16}, {0.5f, 0.5f}, 32);
    // The new sprite takes the texture and region of the old one but not its scale: it has 100
    // pixels per unit, where the source has 32.
    auto pivoted = Framework::ImageUtil::GetPivotSprite(sprite.get(), 0, 1);
    EXPECT_EQ(pivoted->texture(), texture);
    EXPECT_EQ(pivoted->rect(), (engine::Rect{8, 4, 16, 16}));
    EXPECT_EQ(pivoted->pivot(), glm::vec2(0, 1));
    EXPECT_EQ(pivoted->pixelsPerUnit(), 100.0f);
    EXPECT_THROW(Framework::ImageUtil::GetPivotSprite(nullptr, 0, 0), std::invalid_argument);
}

// Makes a texture of one colour and uploads it with Apply, so a later difference in the uploaded
// texels comes from the helper under test.
std::shared_ptr<Texture2D> Filled(int w, int h, glm::u8vec4 colour) {
    auto t = std::make_shared<Texture2D>(w, h);
    t->SetPixels32(std::vector<glm::u8vec4>(static_cast<size_t>(w) * h, colour));
    t->Apply();
    return t;
}

TEST_F(UiHelpersTest, DrawTextureBlendsInsideTheTargetOnly) {
    // A 4 x 4 source on an 8 x 8 target: at (6, 6) a 2 x 2 corner remains, at (-2, -3) a strip of
    // 2 x 1, and at (-4, 0) and (8, 0) it misses the target entirely.
    struct Case {
        int x, y;
        int changed;  // target pixels the source covers
    } cases[] = {{6, 6, 4}, {-2, -3, 2}, {-4, 0, 0}, {8, 0, 0}, {0, 0, 16}};
    for (const Case& c : cases) {
        auto target = Filled(8, 8, {0, 0, 255, 255});
        auto source = Filled(4, 4, {255, 0, 0, 128});
        TextureUtil::DrawTexture(source.get(), target.get(), c.x, c.y);
        int changed = 0;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const glm::u8vec4 p = target->GetPixel32(x, y);
                const bool covered = x >= c.x && x < c.x + 4 && y >= c.y && y < c.y + 4;
                if (covered) {
                    ++changed;
                    // With a source alpha of 128, red is 255 * 128 / 255 = 128 and blue keeps 255
                    // * 127 / 255 = 127. The target's alpha stays 255; mixing alpha like a colour
                    // would lower it.
                    EXPECT_EQ(p, glm::u8vec4(128, 0, 127, 255)) << x << "," << y;
                } else {
                    EXPECT_EQ(p, glm::u8vec4(0, 0, 255, 255)) << x << "," << y;
                }
            }
        }
        EXPECT_EQ(changed, c.changed) << c.x << "," << c.y;
        // What the renderer samples is the blended texture: the target was uploaded.
        EXPECT_EQ(target->DeviceTexels().texels[0], target->GetPixels32()[0]);
    }
    EXPECT_THROW(TextureUtil::DrawTexture(nullptr, Filled(1, 1, {}).get(), 0, 0), std::invalid_argument);
}

TEST_F(UiHelpersTest, DrawTextureOntoItselfReadsThePixelsAsTheyWere) {
    auto t = std::make_shared<Texture2D>(3, 1);
    t->SetPixels32({{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}});
    // Each pixel moves one to the right and the last falls outside. Reading while writing would
    // spread the red of pixel 0 into pixel 2 as well.
    TextureUtil::DrawTexture(t.get(), t.get(), 1, 0);
    EXPECT_EQ(t->GetPixel32(1, 0), glm::u8vec4(255, 0, 0, 255));
    EXPECT_EQ(t->GetPixel32(2, 0), glm::u8vec4(0, 255, 0, 255));
}

TEST_F(UiHelpersTest, ScaleTextureSamplesAtPixelCorners) {
    auto source = std::make_shared<Texture2D>(2, 1, engine::TextureFormat::RGB24);
    source->SetPixels32({{0, 0, 0, 255}, {200, 200, 200, 255}});
    auto same = TextureUtil::ScaleTexture(source.get(), 2, 1);
    EXPECT_EQ(same->format(), engine::TextureFormat::RGB24);
    // Pixel 0's corner is at the edge (clamped to texel 0); pixel 1's lies between the two texels.
    EXPECT_EQ(same->GetPixel32(0, 0), glm::u8vec4(0, 0, 0, 255));
    // Pixel 1 is sampled at 1/2 of the width, midway between the texel centres at 1/4 and 3/4, so
    // it is (0 + 200) / 2 = 100. Scaling to the same size is therefore not a plain copy.
    EXPECT_EQ(same->GetPixel32(1, 0), glm::u8vec4(100, 100, 100, 255));
    auto big = TextureUtil::ScaleTexture(source.get(), 6, 3);
    EXPECT_EQ(big->width(), 6);
    EXPECT_EQ(big->height(), 3);
    EXPECT_EQ(source->GetPixel32(1, 0), glm::u8vec4(200, 200, 200, 255));  // untouched
    EXPECT_THROW(TextureUtil::ScaleTexture(source.get(), -1, 1), std::invalid_argument);
}

TEST_F(UiHelpersTest, SaveTextureWritesJpegThenDestroysTheTexture) {
    // The process id in the name keeps test runs that overlap out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("selvane_tex_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "shot.jpg").string();
    { std::ofstream(path) << "old"; }

    auto kept = Filled(4, 4, {10, 20, 30, 255});
    // The folder does not exist, so writing fails. The texture must survive that, which means it
    // is destroyed only after the file has been written.
    EXPECT_THROW(TextureUtil::SaveTextureToPath(kept.get(), (dir / "missing" / "x.jpg").string()), std::system_error);
    EXPECT_TRUE(kept->IsAlive());

    TextureUtil::SaveTextureToPath(kept.get(), path);
    // The shared pointer still holds the C++ object, so it can be asked whether it is alive and
    // passed in once more below, although the engine has destroyed it.
    EXPECT_FALSE(kept->IsAlive());
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 2u);
    // A JPEG stream begins with the bytes FF D8. The compression is lossy, so only the decoded
    // width is compared and no pixels are.
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    auto decoded = Texture2D::Decode(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 4);
    EXPECT_THROW(TextureUtil::SaveTextureToPath(kept.get(), path), std::invalid_argument);  // destroyed
    std::filesystem::remove_all(dir);
}

TEST_F(UiHelpersTest, TesterSwitches) {
    Framework::HackTool::SetEnableVsyn(true);
    // On means a count of 2, not 1; off means 0.
    EXPECT_EQ(engine::Application::vSyncCount(), 2);
    Framework::HackTool::SetEnableVsyn(false);
    EXPECT_EQ(engine::Application::vSyncCount(), 0);

    // The start-up wiring installed the joystick's setter.
    Framework::HackTool::SetEnableHMove(true);
    EXPECT_TRUE(Framework::VirtualJoystick::isEnableHMove);
    // With the switch on, the vertical part is dropped: (0.5, 0.8) is reported as (0.5, 0).
    EXPECT_EQ(Framework::VirtualJoystick::ReportedDirection({0.5f, 0.8f}), glm::vec2(0.5f, 0));
    Framework::HackTool::SetEnableHMove(false);
    EXPECT_EQ(Framework::VirtualJoystick::ReportedDirection({0.5f, 0.8f}), glm::vec2(0.5f, 0.8f));

    // A switch set before its owner installs a setter reaches the setter when it comes (the start-up
    // wiring's setter is taken off first, so that none is installed).
    static bool seen = true;
    // With no setter installed, the value set next has to be remembered. Because seen starts as
    // true, reading false after the installation proves that the stored value was delivered.
    Framework::HackTool::InstallFindPathSwitch(nullptr);
    Framework::HackTool::SetEnableFindPath(false);
    Framework::HackTool::InstallFindPathSwitch([](bool on) { seen = on; });
    EXPECT_FALSE(seen);
    Framework::HackTool::SetEnableFindPath(true);
    EXPECT_TRUE(seen);
    // Leaves no setter behind that would still write to this test's variable.
    Framework::HackTool::InstallFindPathSwitch(nullptr);
}

TEST_F(UiHelpersTest, LayerNumbersFromNames) {
    using Framework::LayerUtil;
    // Layer names are shared state, so the test starts from the defaults and puts them back at the
    // end.
    LayerUtil::ResetLayerNames();
    LayerUtil::SetLayerName(5, "UI");
    LayerUtil::SetLayerName(8, "UI");  // a name belongs to one layer: it moves
    // Names match by exact case, so "ui" is not "UI". An empty or unknown name gives -1 and not an
    // error, while 0 is a real layer.
    struct Case {
        const char* name;
        int layer;
    } cases[] = {{"Default", 0}, {"UI", 8}, {"ui", -1}, {"", -1}, {"Nothing", -1}};
    for (const Case& c : cases) EXPECT_EQ(LayerUtil::NameToLayer(c.name), c.layer) << c.name;
    // Layer 32 is out of range and throws, unlike a failed lookup.
    EXPECT_THROW(LayerUtil::SetLayerName(32, "x"), std::invalid_argument);
    LayerUtil::ResetLayerNames();
    EXPECT_EQ(LayerUtil::NameToLayer("UI"), -1);
}

TEST_F(UiHelpersTest, ScriptsReachTheHelpers) {
    script::LuaState state;
    script::BindAll(state);
    SceneObject* canvas = SceneObject::CreateWithRect("Canvas");
    canvas->rectTransform()->SetSizeDelta({200, 100});
    // The panel needs the parent: GetPositionWithPivot throws for a rectangle without one.
    SceneObject* panel = SceneObject::CreateWithRect("Panel", canvas->transform());
    state.SetGlobal("panel", panel);
    auto shot = Filled(4, 2, {255, 255, 255, 255});
    state.SetGlobal("shot", Ref<Texture2D>(shot.get()));
    // A failed Lua assert leaves DoString as a script error and so fails the test. The C++ output
    // parameters x, y and z arrive in Lua as three results; for a centred 30 x 40 panel, pivot (1,
    // 1) gives 15, 20, 0.
    state.DoString(R"lua(
        local c = Framework.ColorUtil.ParseColor("#FF0000")
        assert(c.r == 1 and c.g == 0 and c.a == 1)
        local d = Game.ColorUtil.ParseRGBByHex(0x0000FF)
        assert(d.b == 1 and d.r == 0)
        assert(Framework.GeometryUtil.epsilon == Framework.GeometryUtil.epsilon and
               math.abs(Framework.GeometryUtil.epsilon - 0.01) < 1e-6)
        assert(Framework.GeometryUtil.IsPosEqual(1, 2, 3, 1, 2, 3.001))
        assert(Framework.GeometryUtil.IsPosEqual(Vector3.New(1, 2, 3), Vector3.New(1, 2, 3.001)))
        assert(not pcall(Framework.GeometryUtil.ChangeVector2, Vector2.New(1, 2), 3, 0))
        Framework.RectTransformUtil.SetSize(panel, 30, 40)
        local x, y, z = Framework.RectTransformUtil.GetPositionWithPivot(panel.transform, 1, 1)
        assert(x == 15 and y == 20 and z == 0, tostring(x) .. " " .. tostring(y))
        assert(Framework.GeometryUtil.GetSize(panel.transform, 1) == 40)
        local small = Framework.TextureUtil.ScaleTexture(shot, 2, 1)
        assert(small ~= nil and not IsNull(small))
        assert(small.width == 2 and small.height == 1)  -- a texture's own members reach the scripts
        Framework.TextureUtil.DrawTexture(small, shot, 0, 0)
        Engine.Object.Destroy(small)
        Framework.HackTool.SetEnableHMove(true)
        assert(Framework.VirtualJoystick.isEnableHMove == true)
        Framework.VirtualJoystick.isEnableHMove = false
        local p = Framework.PerformanceDebugger.Get(panel)
        assert(Framework.PerformanceDebugger.Get(panel) == p and p.bRun and not p.isShow and p.yOffset == 30)
        assert(Framework.PerformanceDebugger.Key == "PerformanceDebugger")
        assert(Framework.LayerUtil.NameToLayer("Default") == 0 and Framework.LayerUtil.NameToLayer("x") == -1)
        p:StopRecord()
        assert(not p.bRun)
    )lua");
    // The script turned the switch on through HackTool and off by writing the field, so false here
    // shows that a Lua write reaches the C++ static.
    EXPECT_FALSE(Framework::VirtualJoystick::isEnableHMove);
    // Closed by hand because locals are destroyed in reverse order: otherwise shot would go before
    // the state that still refers to it.
    state.Dispose();
}

}  // namespace
