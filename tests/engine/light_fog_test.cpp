// Fog by view depth, the character shader's planar shadow and highlight, and lights' template fields.
#include "engine/render/light.h"
#include "engine/render/render_pass.h"
#include "engine/render/render_settings.h"

#include "engine/asset_prefab.h"
#include "engine/scene_object.h"
#include "engine_fixture.h"
#include "render_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using engine::Camera;
using engine::Color;
using engine::FogMode;
using engine::Material;
using engine::Mesh;
using engine::RenderItem;
using engine::RenderPass;
using engine::RenderSettings;
using engine::Shader;

constexpr int kScreen = 64;

// Corners in the order lower-left, upper-left, upper-right, lower-right of the (a, b) plane.
std::shared_ptr<Mesh> Quad(glm::vec3 ll, glm::vec3 ul, glm::vec3 ur, glm::vec3 lr) {
    auto m = std::make_shared<Mesh>("quad");
    m->SetVertices({ll, ul, ur, lr});
    m->SetUVs(0, std::vector<glm::vec2>{{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    m->SetTriangles({0, 1, 2, 2, 3, 0});
    return m;
}

std::shared_ptr<Material> MaterialOf(const char* shader) { return std::make_shared<Material>(Shader::Find(shader)); }

class LightFogTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        engine::Screen::SetResolution(kScreen, kScreen);
    }
    // Orthographic, world x and y in -32..32 one unit per pixel, 10 units in front of the z = 0 plane.
    Camera* FrontCamera() {
        auto* cam = engine::SceneObject::Create("Camera")->AddComponent<Camera>();
        cam->SetOrthographic(true);
        cam->SetOrthographicSize(kScreen / 2.0f);
        cam->transform()->SetPosition({0, 0, -10});
        return cam;
    }
    // Orthographic, looking down: screen x is world x, screen y world z, both -32..32.
    Camera* TopCamera() {
        auto* cam = engine::SceneObject::Create("Camera")->AddComponent<Camera>();
        cam->SetOrthographic(true);
        cam->SetOrthographicSize(kScreen / 2.0f);
        cam->transform()->SetPosition({0, 20, 0});
        cam->transform()->SetEulerAngles({90, 0, 0});
        return cam;
    }
    void Draw(std::shared_ptr<Mesh> mesh, std::shared_ptr<Material> material, bool overlay = false) {
        RenderItem item;
        item.mesh = std::move(mesh);
        item.material = std::move(material);
        if (overlay) RenderPass::SubmitOverlay(item);
        else RenderPass::Submit(item);
    }
    glm::u8vec4 Pixel(int x, int y) const { return engine::ScreenBuffer::buffer().GetPixel(x, y); }
    void Frame() { engine::Engine::Tick(1.0f / 30); }
};

TEST(FogFactorTest, EachModeByViewDepth) {
    struct Case {
        FogMode mode;
        float start, end, density, z, kept;
    };
    const float e = std::exp(-1.0f);
    const Case cases[] = {
        {FogMode::Linear, 10, 30, 0, 5, 1.0f},    // before the start
        {FogMode::Linear, 10, 30, 0, 20, 0.5f},
        {FogMode::Linear, 10, 30, 0, 40, 0.0f},   // past the end
        {FogMode::Linear, 30, 30, 0, 29, 1.0f},   // no range: a wall at the end
        {FogMode::Linear, 30, 30, 0, 30, 0.0f},
        {FogMode::Linear, 10, 30, 0, std::numeric_limits<float>::infinity(), 0.0f},
        {FogMode::Exponential, 0, 0, 0.1f, 10, e},
        {FogMode::ExponentialSquared, 0, 0, 0.1f, 10, e},
        {FogMode::ExponentialSquared, 0, 0, 0.1f, 0, 1.0f},
        {FogMode::Linear, 10, 30, 0, std::nanf(""), 1.0f},  // no fog rather than a broken colour
    };
    for (const Case& c : cases) {
        RenderSettings::ResetForTests();
        RenderSettings::SetFog(true);
        RenderSettings::SetFogMode(c.mode);
        RenderSettings::SetFogStartDistance(c.start);
        RenderSettings::SetFogEndDistance(c.end);
        RenderSettings::SetFogDensity(c.density);
        EXPECT_NEAR(RenderSettings::FogFactor(c.z), c.kept, 1e-6f) << static_cast<int>(c.mode) << " z " << c.z;
    }
    RenderSettings::SetFog(false);
    EXPECT_EQ(RenderSettings::FogFactor(1000.0f), 1.0f);
    RenderSettings::ResetForTests();
}

// A white quad 10 units in front of the camera, fog black from 0 to 20 (half kept) or exponential
// with density 0.1 (e^-1 kept): only the shaders that take fog, only in cameras, only with fog on.
TEST_F(LightFogTest, FogReachesTheShadersThatTakeItInCamerasOnly) {
    struct Case {
        const char* shader;
        bool fogOn;
        FogMode mode;
        bool overlay;
        int grey;
    };
    const Case cases[] = {
        {"Selvane/Unlit/Color", true, FogMode::Linear, false, 127},
        {"Selvane/Unlit/Color", true, FogMode::Exponential, false, 93},
        {"Selvane/Unlit/Color", false, FogMode::Linear, false, 255},
        {"Selvane/Unlit/Texture", true, FogMode::Linear, false, 127},
        {"Selvane/UI/Default", true, FogMode::Linear, false, 255},
        {"kirn/scene/sky_blend", true, FogMode::Linear, false, 127},
        {"kirn/scene/sky_blend_nofog", true, FogMode::Linear, false, 255},
        {"Selvane/Unlit/Color", true, FogMode::Linear, true, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shader) + (c.overlay ? " overlay" : ""));
        engine::ResetForTests();
        engine::Screen::SetResolution(kScreen, kScreen);
        RenderSettings::SetFog(c.fogOn);
        RenderSettings::SetFogMode(c.mode);
        RenderSettings::SetFogColor(Color(0, 0, 0, 1));
        RenderSettings::SetFogStartDistance(0);
        RenderSettings::SetFogEndDistance(20);
        RenderSettings::SetFogDensity(0.1f);
        FrontCamera();
        if (c.overlay) {
            Draw(Quad({0, 0, 0}, {0, 64, 0}, {64, 64, 0}, {64, 0, 0}), MaterialOf(c.shader), true);
        } else {
            Draw(Quad({-32, -32, 0}, {-32, 32, 0}, {32, 32, 0}, {32, -32, 0}), MaterialOf(c.shader));
        }
        Frame();
        const glm::u8vec4 p = Pixel(32, 32);
        EXPECT_NEAR(p.r, c.grey, 1);
        EXPECT_EQ(p.r, p.g);
        EXPECT_EQ(p.r, p.b);
    }
}

// Fog follows each vertex's depth: a quad receding from 5 to 15 units keeps 3/4 of its colour at the
// near edge and 1/4 at the far one (linear 0..20), interpolated in between.
TEST_F(LightFogTest, FogIsInterpolatedBetweenVertexDepths) {
    RenderSettings::SetFog(true);
    RenderSettings::SetFogColor(Color(0, 0, 0, 1));
    RenderSettings::SetFogStartDistance(0);
    RenderSettings::SetFogEndDistance(20);
    FrontCamera();
    Draw(Quad({-32, -32, -5}, {-32, 32, -5}, {32, 32, 5}, {32, -32, 5}), MaterialOf("Selvane/Unlit/Color"));
    Frame();
    EXPECT_NEAR(Pixel(0, 32).r, 190, 3);
    EXPECT_NEAR(Pixel(32, 32).r, 128, 3);
    EXPECT_NEAR(Pixel(63, 32).r, 66, 3);
}

// A standing character 8 x 8 at the origin, seen from above, over a grey ground: the light going
// down and toward +z lays its shadow on z 0..8 (half-transparent black, each pixel darkened once);
// a light along the ground, or one shining up, casts none.
TEST_F(LightFogTest, CharacterCastsAPlanarShadowAlongTheLight) {
    struct Case {
        glm::vec4 light;
        float tilt;
        bool shadowAhead;
    };
    const Case cases[] = {
        {{0, -0.70710677f, 0.70710677f, 0}, 0, true},
        {{1, 0, 0, 0}, 0, false},
        {{0, 0.70710677f, 0.70710677f, 0}, 0, false},
    };
    for (const Case& c : cases) {
        engine::ResetForTests();
        engine::Screen::SetResolution(kScreen, kScreen);
        TopCamera();
        auto ground = MaterialOf("Selvane/Unlit/Color");
        ground->SetColor(Color(200 / 255.0f, 200 / 255.0f, 200 / 255.0f, 1));
        Draw(Quad({-32, 0, -32}, {-32, 0, 32}, {32, 0, 32}, {32, 0, -32}), ground);

        // Two overlapping layers (front and back), so that a shadow drawn twice would show.
        auto body = std::make_shared<Mesh>("body");
        body->SetVertices({{-4, 0, 0}, {-4, 8, 0}, {4, 8, 0}, {4, 0, 0}});
        body->SetTriangles({0, 1, 2, 2, 3, 0, 0, 2, 1, 2, 0, 3});
        auto* hero = engine::SceneObject::Create("Hero");
        hero->AddComponent<engine::MeshFilter>()->SetSharedMesh(body);
        auto* renderer = hero->AddComponent<engine::MeshRenderer>();
        renderer->SetSharedMaterial(MaterialOf("Selvane/Character/PlanarShadow"));
        engine::MaterialPropertyBlock block;
        block.SetVector("_LightDir", c.light);
        block.SetFloat("_xRotation", c.tilt);
        renderer->SetPropertyBlock(block);
        Frame();

        EXPECT_EQ(Pixel(32, 28).r, 200) << "behind the character";
        EXPECT_EQ(Pixel(32, 36).r, c.shadowAhead ? 100 : 200) << "ahead of it";
    }
}

// The highlight adds its colour across u (left to right, right to left with UFLIP_ON), only with
// HIGHLIGHT_ON, fades out with the distance from the highlight position, and saturates both ways.
TEST_F(LightFogTest, CharacterHighlightFollowsItsKeywordsAndDistance) {
    struct Case {
        bool on, flip;
        float distance;
        float red;  // the highlight colour's red
        int left, right;
    };
    const Case cases[] = {
        {false, false, 0, 1, 128, 128},
        {true, false, 0, 1, 130, 255},
        {true, true, 0, 1, 255, 130},
        {true, false, 60, 1, 128, 128},  // beyond the fall-off end (50)
        {true, false, 30, 1, 129, 255},  // half strength: 128 + 127 at the right edge
        {true, false, 0, -1, 126, 0},    // a negative colour darkens, down to black
    };
    for (const Case& c : cases) {
        engine::ResetForTests();
        engine::Screen::SetResolution(kScreen, kScreen);
        FrontCamera();
        if (c.on) Shader::EnableKeyword("HIGHLIGHT_ON");
        if (c.flip) Shader::EnableKeyword("UFLIP_ON");
        auto mat = MaterialOf("Selvane/Character/PlanarShadow");
        mat->SetColor("_AmbientColor", Color(128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1));
        mat->SetColor("_HighlightColor", Color(c.red, 0, 0, 1));
        mat->SetFloat("_HighlightContrast", 1);
        mat->SetFloat("_HighlightFalloffStart", 10);
        mat->SetFloat("_HighlightFalloffEnd", 50);
        mat->SetVector("_HighlightPos", glm::vec4(0, 0, c.distance, 0));
        Draw(Quad({-32, -32, 0}, {-32, 32, 0}, {32, 32, 0}, {32, -32, 0}), mat);
        Frame();
        SCOPED_TRACE(testing::Message() << "on " << c.on << " flip " << c.flip << " distance " << c.distance);
        EXPECT_NEAR(Pixel(0, 32).r, c.left, 2);
        EXPECT_NEAR(Pixel(63, 32).r, c.right, 2);
        EXPECT_EQ(Pixel(63, 32).g, 128);
    }
}

TEST_F(LightFogTest, LightTemplateFieldsAreChecked) {
    auto* light = engine::SceneObject::Create("Sun")->AddComponent<engine::Light>();
    EXPECT_EQ(light->type(), engine::LightType::Directional);
    EXPECT_EQ(light->color(), Color::white());
    EXPECT_EQ(light->intensity(), 1.0f);
    const auto type = engine::ComponentFields::Find(engine::Light::StaticType(), "type");
    const auto color = engine::ComponentFields::Find(engine::Light::StaticType(), "color");
    ASSERT_TRUE(type && color);
    type->set(*light, 2);
    color->set(*light, nlohmann::json::array({1, 0.5, 0, 1}));
    EXPECT_EQ(light->type(), engine::LightType::Point);
    EXPECT_EQ(light->color(), Color(1, 0.5f, 0, 1));
    EXPECT_THROW(type->set(*light, 3), std::invalid_argument);
    EXPECT_THROW(color->set(*light, nlohmann::json::array({1, 0})), std::invalid_argument);
    EXPECT_EQ(light->type(), engine::LightType::Point);
}

}  // namespace

namespace {

// A perspective view of a fogged checker floor with a character box on it: its planar shadow falls
// back and to the right, its highlight brightens its right-hand side.
TEST_F(LightFogTest, LitSceneMatchesItsReference) {
    auto* cam = engine::SceneObject::Create("MainCamera")->AddComponent<Camera>();
    cam->SetFieldOfView(60);
    cam->SetBackgroundColor(Color(0.6f, 0.65f, 0.7f, 1));
    cam->transform()->SetPosition({0, 4, -8});
    cam->transform()->SetEulerAngles({25, 0, 0});
    RenderSettings::SetFog(true);
    RenderSettings::SetFogColor(Color(0.6f, 0.65f, 0.7f, 1));
    RenderSettings::SetFogStartDistance(6);
    RenderSettings::SetFogEndDistance(30);

    auto floor = std::make_shared<Mesh>("floor");
    floor->SetVertices({{-12, 0, -4}, {-12, 0, 24}, {12, 0, 24}, {12, 0, -4}});
    floor->SetUVs(0, std::vector<glm::vec2>{{0, 0}, {0, 7}, {6, 7}, {6, 0}});
    floor->SetTriangles({0, 1, 2, 2, 3, 0});
    auto checker = std::make_shared<engine::Texture2D>(2, 2);
    checker->SetPixels32({{210, 200, 180, 255}, {120, 140, 110, 255}, {120, 140, 110, 255}, {210, 200, 180, 255}});
    checker->SetFilterMode(engine::FilterMode::Point);
    checker->Apply();
    auto floorMat = MaterialOf("Selvane/Unlit/Texture");
    floorMat->SetMainTexture(checker);
    auto* floorObj = engine::SceneObject::Create("Floor");
    floorObj->AddComponent<engine::MeshFilter>()->SetSharedMesh(floor);
    floorObj->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(floorMat);

    // A 1.6 x 3 x 1.6 box, its faces clockwise seen from outside, u running left to right on each.
    auto box = std::make_shared<Mesh>("box");
    {
        std::vector<glm::vec3> v;
        std::vector<glm::vec2> uv;
        std::vector<int> t;
        auto face = [&](glm::vec3 o, glm::vec3 u, glm::vec3 w) {
            const int b = static_cast<int>(v.size());
            v.insert(v.end(), {o, o + w, o + u + w, o + u});
            uv.insert(uv.end(), {{0, 0}, {0, 1}, {1, 1}, {1, 0}});
            t.insert(t.end(), {b, b + 1, b + 2, b + 2, b + 3, b});
        };
        face({-0.8f, 0, -0.8f}, {1.6f, 0, 0}, {0, 3, 0});
        face({0.8f, 0, 0.8f}, {-1.6f, 0, 0}, {0, 3, 0});
        face({-0.8f, 3, -0.8f}, {1.6f, 0, 0}, {0, 0, 1.6f});
        face({-0.8f, 0, 0.8f}, {0, 0, -1.6f}, {0, 3, 0});
        face({0.8f, 0, -0.8f}, {0, 0, 1.6f}, {0, 3, 0});
        box->SetVertices(v);
        box->SetUVs(0, uv);
        box->SetTriangles(t);
    }
    auto heroMat = MaterialOf("Selvane/Character/PlanarShadow");
    heroMat->SetColor("_MainColor", Color(0.85f, 0.35f, 0.3f, 1));
    heroMat->SetColor("_AmbientColor", Color(0.8f, 0.8f, 0.9f, 1));
    heroMat->SetColor("_HighlightColor", Color(1, 0.9f, 0.5f, 1));
    heroMat->SetFloat("_HighlightFalloffStart", 2);
    heroMat->SetFloat("_HighlightFalloffEnd", 10);
    heroMat->SetFloat("_HighlightContrast", 2);
    heroMat->SetFloat("_HighlightBrightness", 0.8f);
    heroMat->SetVector("_HighlightPos", glm::vec4(3, 2, 0, 0));
    heroMat->SetVector("_LightDir", glm::vec4(glm::normalize(glm::vec3(0.6f, -1, 0.8f)), 0));
    Shader::EnableKeyword("HIGHLIGHT_ON");
    auto* hero = engine::SceneObject::Create("Hero");
    hero->transform()->SetPosition({0, 0, 2});
    hero->AddComponent<engine::MeshFilter>()->SetSharedMesh(box);
    hero->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(heroMat);

    Frame();
    render_test::ExpectMatchesReference(engine::ScreenBuffer::buffer(), "lit_scene");
}

}  // namespace
