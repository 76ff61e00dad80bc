// The line renderer: a ribbon along the points that faces the camera, with widths and colours along
// its length, in world or local space, drawn through the frame's render pass.
#include "engine/render/line_renderer.h"

#include "engine/scene_object.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using engine::Camera;
using engine::Color;
using engine::LineRenderer;
using engine::SceneObject;

constexpr int kScreen = 64;

class LineTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        engine::Screen::SetResolution(kScreen, kScreen);
    }
    // Orthographic, one world unit per pixel over x, y in 0..64, looking along +z from z = -10.
    Camera* PixelCamera() {
        auto* cam = SceneObject::Create("Camera")->AddComponent<Camera>();
        cam->SetOrthographic(true);
        cam->SetOrthographicSize(kScreen / 2.0f);
        cam->transform()->SetPosition({kScreen / 2.0f, kScreen / 2.0f, -10});
        return cam;
    }
    LineRenderer* Line(std::vector<glm::vec3> points, float startWidth, float endWidth) {
        auto* line = SceneObject::Create("Line")->AddComponent<LineRenderer>();
        line->SetPositions(std::move(points));
        line->SetWidth(startWidth, endWidth);
        return line;
    }
    glm::u8vec4 Pixel(int x, int y) const { return engine::ScreenBuffer::buffer().GetPixel(x, y); }
    bool Lit(int x, int y) const {
        const glm::u8vec4 p = Pixel(x, y);
        return p.r + p.g + p.b > 0;
    }
    void Frame() { engine::Engine::Tick(1.0f / 30); }
};

TEST_F(LineTest, WidthsAndColoursFollowTheLength) {
    PixelCamera();
    LineRenderer* line = Line({{8, 32, 0}, {32, 32, 0}, {56, 32, 0}}, 4, 20);
    line->SetColors(Color{1, 0, 0, 1}, Color{0, 0, 1, 1});
    Frame();
    // Width 4 at x = 8 growing to 20 at x = 56: half widths 2 .. 10.
    struct Case {
        int x, y;
        bool lit;
    };
    const Case cases[] = {
        {10, 32, true},  {10, 36, false},  // near the start: about 2 each side
        {54, 32, true},  {54, 40, true},  {54, 43, false},
        {32, 37, true},  {32, 39, false},  // the middle: width 12
        {4, 32, false},  {60, 32, false},  // no caps beyond the ends
    };
    for (const Case& c : cases) EXPECT_EQ(Lit(c.x, c.y), c.lit) << c.x << "," << c.y;
    const glm::u8vec4 start = Pixel(9, 32), end = Pixel(55, 32), mid = Pixel(32, 32);
    EXPECT_GT(start.r, 240);
    EXPECT_LT(start.b, 15);
    EXPECT_GT(end.b, 240);
    EXPECT_LT(end.r, 15);
    EXPECT_NEAR(mid.r, 128, 4);
    EXPECT_NEAR(mid.b, 128, 4);
}

TEST_F(LineTest, LocalPointsFollowTheObjectButTheWidthDoesNotScale) {
    PixelCamera();
    LineRenderer* line = Line({{0, 0, 0}, {20, 0, 0}}, 4, 4);
    line->SetUseWorldSpace(false);
    line->transform()->SetPosition({10, 40, 0});
    line->transform()->SetLocalScale({2, 2, 2});
    Frame();
    EXPECT_TRUE(Lit(45, 40)) << "local x 20 at scale 2 reaches world x 50";
    EXPECT_FALSE(Lit(53, 40));
    EXPECT_TRUE(Lit(30, 41));
    EXPECT_FALSE(Lit(30, 44)) << "half of width 4, not scaled";
    EXPECT_FALSE(Lit(30, 32)) << "nothing left at the world position of the points";
}

TEST_F(LineTest, TheRibbonTurnsToFaceTheCamera) {
    // Looking straight down on a line along x: a ribbon fixed in the line's x-y plane would be seen
    // edge on; facing the camera it spreads along z and shows its width.
    auto* cam = SceneObject::Create("Camera")->AddComponent<Camera>();
    cam->SetOrthographic(true);
    cam->SetOrthographicSize(kScreen / 2.0f);
    cam->transform()->SetPosition({32, 50, 32});
    cam->transform()->SetEulerAngles({90, 0, 0});
    Line({{10, 0, 32}, {54, 0, 32}}, 10, 10);
    Frame();
    EXPECT_TRUE(Lit(32, 32));
    EXPECT_TRUE(Lit(32, 35));
    EXPECT_FALSE(Lit(32, 39));
    // The same line from the side of its back: still drawn (front face toward the camera).
    engine::ResetForTests();
    engine::Screen::SetResolution(kScreen, kScreen);
    Camera* back = PixelCamera();
    back->transform()->SetEulerAngles({0, 180, 0});
    back->transform()->SetPosition({32, 32, 10});
    Line({{10, 32, 0}, {54, 32, 0}}, 6, 6);
    Frame();
    EXPECT_TRUE(Lit(32, 32));
}

TEST_F(LineTest, DegenerateLinesDrawNothingAndDoNotFail) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<glm::vec3> points;
        float width;
        bool drawn;
    };
    const std::vector<Case> cases = {
        {"no point", {}, 4, false},
        {"one point", {{32, 32, 0}}, 4, false},
        {"a NaN point", {{8, 32, 0}, {nan, 32, 0}, {56, 32, 0}}, 4, false},
        {"a NaN width", {{8, 32, 0}, {56, 32, 0}}, nan, false},
        {"two points in the same place", {{32, 32, 0}, {32, 32, 0}}, 4, false},
        {"a point repeated inside the line", {{8, 32, 0}, {32, 32, 0}, {32, 32, 0}, {56, 32, 0}}, 4, true},
        {"doubling back", {{8, 32, 0}, {56, 32, 0}, {20, 32, 0}}, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::ResetForTests();
        engine::Screen::SetResolution(kScreen, kScreen);
        PixelCamera();
        Line(c.points, c.width, c.width);
        Frame();
        EXPECT_EQ(Lit(40, 32), c.drawn);
        EXPECT_EQ(CountOf(engine::LogType::Exception), 0);
    }
}

TEST_F(LineTest, PositionsAndBounds) {
    LineRenderer* line = Line({}, 2, 6);
    line->SetPositionCount(2);
    line->SetPosition(1, {10, 0, 0});
    EXPECT_EQ(line->GetPosition(0), glm::vec3(0));
    EXPECT_THROW(line->SetPosition(2, {}), std::out_of_range);
    EXPECT_THROW(line->GetPosition(-1), std::out_of_range);
    line->SetPositionCount(-3);
    EXPECT_EQ(line->positionCount(), 0);
    line->SetPositions({{0, 0, 0}, {10, 4, 0}});
    const engine::Bounds b = line->bounds();
    EXPECT_EQ(b.min(), glm::vec3(-3, -3, -3));
    EXPECT_EQ(b.max(), glm::vec3(13, 7, 3));
    line->SetStartColor(Color{0, 1, 0, 1});
    EXPECT_EQ(line->startColor(), (Color{0, 1, 0, 1}));
    EXPECT_EQ(line->endColor(), Color::white());
}

}  // namespace
