// Cameras: conversions between world, viewport and screen points, rays, the pixel rectangle, the
// main camera, the rendering order and the will-render notice.
#include "engine/render/camera.h"
#include "engine/render/render_pass.h"

#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

using engine::Camera;

// The tests build cameras through this fixture, set their properties and compare the results with
// values worked out by hand. The first test sends each world point through the conversions to
// screen and viewport space and back, then checks the matching ray. The others cover the pixel
// rectangle and its fallback to the screen, the choice and ordering of cameras as they are
// disabled or destroyed, and the notices sent during a tick.
class CameraTest : public EngineTest {
protected:
    Camera* MakeCamera(const char* name = "Cam") { return engine::SceneObject::Create(name)->AddComponent<Camera>(); }
};

// The tolerance applies to each component separately, not to the distance between the points.
void ExpectNear(glm::vec3 a, glm::vec3 b, float tol, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

TEST_F(CameraTest, WorldAndScreenPointsConvertBothWays) {
    engine::Screen::SetResolution(200, 100);
    struct Case {
        const char* name;
        bool ortho;
        float fovOrSize;
        glm::vec3 position;
        glm::vec3 euler;
        engine::Rect rect;
        glm::vec3 world;
        glm::vec3 screen;
    };
    // Screen 200 x 100 (aspect 2). With a 90 degree field of view the view at depth z spans
    // x in -2z..2z and y in -z..z.
    const Case cases[] = {
        {"centre", false, 90, {0, 0, 0}, {0, 0, 0}, {0, 0, 1, 1}, {0, 0, 10}, {100, 50, 10}},
        {"upper right corner", false, 90, {0, 0, 0}, {0, 0, 0}, {0, 0, 1, 1}, {20, 10, 10}, {200, 100, 10}},
        {"lower left quarter", false, 90, {0, 0, 0}, {0, 0, 0}, {0, 0, 1, 1}, {-10, -5, 10}, {50, 25, 10}},
        {"moved and turned", false, 90, {1, 2, 3}, {0, 90, 0}, {0, 0, 1, 1}, {11, 2, 3}, {100, 50, 10}},
        {"looking down", false, 90, {0, 10, 0}, {90, 0, 0}, {0, 0, 1, 1}, {0, 0, 0}, {100, 50, 10}},
        {"right half viewport", false, 90, {0, 0, 0}, {0, 0, 0}, {0.5f, 0, 0.5f, 1}, {0, 0, 10}, {150, 50, 10}},
        {"orthographic", true, 5, {0, 0, 0}, {0, 0, 0}, {0, 0, 1, 1}, {10, 5, 3}, {200, 100, 3}},
        {"orthographic off centre", true, 5, {0, 0, -2}, {0, 0, 0}, {0, 0, 1, 1}, {-5, 2.5f, 5}, {50, 75, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a reset engine, so the resolution is set again and a new camera
        // made instead of reusing the previous pointer.
        engine::ResetForTests();
        engine::Screen::SetResolution(200, 100);
        Camera* cam = MakeCamera();
        cam->SetOrthographic(c.ortho);
        // The size is half the view's height: 5 at aspect 2 shows x from -10 to 10 and y from -5
        // to 5, so an offset of (-5, 2.5) lands on pixel (50, 75).
        if (c.ortho) cam->SetOrthographicSize(c.fovOrSize);
        else cam->SetFieldOfView(c.fovOrSize);
        cam->transform()->SetPosition(c.position);
        // A yaw of 90 degrees turns forward to +x, so from x = 1 the point at x = 11 is 10 deep
        // and centred.
        cam->transform()->SetEulerAngles(c.euler);
        cam->SetRect(c.rect);
        // The screen point's z is the depth along the camera's forward axis in world units, which
        // is what lets the inverse recover a single world point.
        ExpectNear(cam->WorldToScreenPoint(c.world), c.screen, 1e-3f, "world to screen");
        ExpectNear(cam->ScreenToWorldPoint(c.screen), c.world, 1e-3f, "screen to world");
        const glm::vec3 vp = cam->WorldToViewportPoint(c.world);
        ExpectNear(cam->ViewportToScreenPoint(vp), c.screen, 1e-3f, "viewport to screen");
        // Viewport coordinates run from 0 to 1 across the view rather than up to 200 pixels, hence
        // the tighter tolerance.
        ExpectNear(cam->ScreenToViewportPoint(c.screen), vp, 1e-5f, "screen to viewport");
        ExpectNear(cam->ViewportToWorldPoint(vp), c.world, 1e-3f, "viewport to world");
        // The ray through the screen point passes through the world point.
        engine::Ray ray = cam->ScreenPointToRay(c.screen);
        EXPECT_NEAR(glm::length(ray.direction), 1.0f, 1e-5f);
        const glm::vec3 toPoint = c.world - ray.origin;
        // With a unit direction this dot product is the distance to the ray's closest approach, so
        // any sideways miss shows up in the comparison below.
        const float along = glm::dot(toPoint, ray.direction);
        ExpectNear(ray.GetPoint(along), c.world, 1e-3f, "ray");
        EXPECT_GT(along, 0.0f);
        // The ray starts on the near plane.
        EXPECT_NEAR(glm::dot(ray.origin - cam->transform()->position(), cam->transform()->forward()),
                    cam->nearClipPlane(), 1e-4f);
    }
}

TEST_F(CameraTest, PixelRectFollowsTheViewportAndTheTarget) {
    // The odd width makes half the screen fall on 100.5, which exercises the rounding.
    engine::Screen::SetResolution(201, 100);
    Camera* cam = MakeCamera();
    struct Case {
        engine::Rect rect;
        engine::RectInt pixels;
    };
    // The edges are rounded and the size is their difference: 12 to 88 gives height 76, though
    // 0.75 of 100 is 75. A NaN x empties only the width.
    const Case cases[] = {
        {{0, 0, 1, 1}, {0, 0, 201, 100}},
        {{0, 0.125f, 1, 0.75f}, {0, 12, 201, 76}},    // 12.5 rounds to even, 87.5 to 88
        {{0.5f, 0, 0.5f, 1}, {100, 0, 101, 100}},     // 100.5 to 100
        {{-1, -1, 3, 3}, {0, 0, 201, 100}},           // clamped to the target
        {{0.2f, 0.2f, 0, 0}, {40, 20, 0, 0}},
        {{NAN, 0, 1, 1}, {0, 0, 0, 100}},
    };
    for (const Case& c : cases) {
        cam->SetRect(c.rect);
        EXPECT_EQ(cam->pixelRect(), c.pixels) << c.rect.x << "," << c.rect.y << "," << c.rect.width << "," << c.rect.height;
    }
    // The last case left a NaN in the rectangle, so the full viewport is restored before the
    // aspect is read.
    cam->SetRect({0, 0, 1, 1});
    EXPECT_FLOAT_EQ(cam->aspect(), 2.01f);
    auto rt = std::make_shared<engine::RenderTexture>(64, 32, 0);
    cam->SetTargetTexture(rt);
    EXPECT_EQ(cam->pixelRect(), (engine::RectInt{0, 0, 64, 32}));
    EXPECT_EQ(cam->WorldToScreenPoint({0, 0, 5}), glm::vec3(32, 16, 5));
    // The shared pointer still holds the texture object after this, so the camera has to notice
    // the destroyed state, not just a null pointer.
    engine::Object::DestroyImmediate(rt.get());
    EXPECT_EQ(cam->targetTexture(), nullptr);
    EXPECT_EQ(cam->pixelWidth(), 201) << "a destroyed target means the screen";
    // Broken projection values give finite results.
    cam->SetNearClipPlane(0);
    cam->SetFarClipPlane(-5);
    cam->SetFieldOfView(NAN);
    // The near, far and field of view values set above are all in force together here.
    const glm::vec3 s = cam->WorldToScreenPoint({1, 1, 1});
    EXPECT_TRUE(std::isfinite(s.x) && std::isfinite(s.y));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_TRUE(std::isfinite(cam->projectionMatrix()[i][j]));
}

TEST_F(CameraTest, MainCameraAndRenderingOrder) {
    Camera* a = MakeCamera("A");
    Camera* b = MakeCamera("B");
    Camera* c = MakeCamera("C");
    EXPECT_EQ(Camera::main(), nullptr);
    b->sceneObject()->SetTag("MainCamera");
    c->sceneObject()->SetTag("MainCamera");
    // Both tagged cameras have the same depth, and the one created first is expected.
    EXPECT_EQ(Camera::main(), b);
    b->SetEnabled(false);
    EXPECT_EQ(Camera::main(), c) << "the enabled one";
    c->sceneObject()->SetActive(false);
    EXPECT_EQ(Camera::main(), nullptr);
    c->sceneObject()->SetActive(true);
    b->SetEnabled(true);

    a->SetDepth(5);
    b->SetDepth(-1);
    // C keeps its default depth, which sorts between -1 and 5.
    EXPECT_EQ(Camera::allCameras(), (std::vector<Camera*>{b, c, a}));
    // Destroying the scene object takes its camera along, so C becomes the main camera.
    engine::Object::DestroyImmediate(b->sceneObject());
    EXPECT_EQ(Camera::allCameras(), (std::vector<Camera*>{c, a}));
    EXPECT_EQ(Camera::main(), c);
}

TEST_F(CameraTest, EveryEnabledCameraAnnouncesItWillRenderInDepthOrder) {
    engine::Screen::SetResolution(8, 8);
    Camera* a = MakeCamera("A");
    Camera* b = MakeCamera("B");
    Camera* off = MakeCamera("Off");
    off->SetEnabled(false);
    // A now renders after B although it was created first.
    a->SetDepth(1);
    std::vector<std::string> heard;
    a->willRender().Connect([&](Camera& c) { heard.push_back("own " + c.sceneObject()->name()); });
    Camera::anyWillRender().Connect([&](Camera& c) { heard.push_back("any " + c.sceneObject()->name()); });
    // B renders first, so its failing handler must stop neither the shared notice for B nor A's
    // turn.
    b->willRender().Connect([&](Camera&) { throw std::runtime_error("handler failed"); });
    engine::Engine::Tick(0.02f);
    EXPECT_EQ(heard, (std::vector<std::string>{"any B", "own A", "any A"})) << "a throwing handler is logged, not fatal";
    EXPECT_EQ(CountOf(engine::LogType::Exception), 1);
}

}  // namespace
