// The stage light and the planar-shadow caster: the light direction and the tilt they send, and the
// one property block the caster shares among the character's renderers.
#include "tests/scene/lighting_fixture.h"

#include <limits>

#include "engine/render/light.h"
#include "scene/curve_ground_helpers.h"
#include "scene/curve_surface.h"

namespace {

using engine::Color;
using engine::Shader;
using Framework::PlanarShadowCaster;
using Framework::SceneStageLight;
using Framework::ShadowGroundLink;

constexpr float kUnset = std::numeric_limits<float>::lowest();

// A sky stand-in: the ground link reads its pitch.
class Sky : public engine::Behaviour {
    SELVANE_OBJECT(Sky, engine::Behaviour, "Test.LightingSky")
public:
    float pitch = 0.0f;
};

class ShadowTest : public LightingTest {
protected:
    void SetUp() override {
        LightingTest::SetUp();
        camera = engine::SceneObject::Create("MainCamera");
        camera->transform()->SetEulerAngles({30, 0, 0});
        ShadowGroundLink& link = ShadowGroundLink::Current();
        link.cameraPitchAngle = [this] { return cameraPitch; };
        link.hasCurveInfo = [this] { return curved; };
        link.calculateRotation = [this](float, float, float) { return curveRotation; };
        link.findSky = [](engine::SceneObject* o) -> engine::Component* { return o->GetComponentInChildren<Sky>(); };
        link.skyLastPitch = [](const engine::Component& c) { return static_cast<const Sky&>(c).pitch; };
    }
    // A stage whose child light points along `euler`, optionally with a sky.
    SceneStageLight* Stage(const char* name, glm::vec3 euler, Sky** sky = nullptr) {
        auto* stage = engine::SceneObject::Create(name);
        auto* lightObj = engine::SceneObject::Create("Light");
        lightObj->transform()->SetParent(stage->transform());
        lightObj->transform()->SetEulerAngles(euler);
        lightObj->AddComponent<engine::Light>();
        if (sky) *sky = stage->AddComponent<Sky>();
        return SceneStageLight::Get(stage);
    }
    glm::vec4 SentDir(const PlanarShadowCaster* c) const { return BlockVector(c->renderers()[0].get(), "_LightDir"); }
    bool Sent(const PlanarShadowCaster* c, const char* name) const { return BlockHas(c->renderers()[0].get(), name); }

    engine::SceneObject* camera = nullptr;
    float cameraPitch = 0.0f;
    bool curved = false;
    float curveRotation = 0.0f;
};

TEST_F(ShadowTest, StageLightIsSwitchedOffAndPublishedWhenChosen) {
    auto* stage = Stage("Stage", {90, 0, 0});
    auto* light = stage->sceneObject()->GetComponentInChildren<engine::Light>(true);
    EXPECT_FALSE(light->enabled());
    EXPECT_FALSE(SceneStageLight::HasCurrent());
    glm::vec4 dir(7);
    float pitch = 7;
    SceneStageLight::GetCurrentLightDir(dir, pitch);
    EXPECT_EQ(dir, glm::vec4(7)) << "without a current light nothing changes";
    stage->SetSelfCurrent();
    SceneStageLight::GetCurrentLightDir(dir, pitch);
    EXPECT_NEAR(dir.y, -1.0f, 1e-6f);
    EXPECT_EQ(dir.w, 0.0f);
    EXPECT_EQ(pitch, 7.0f) << "no sky: the pitch stays";
    SceneStageLight::ClearCurrent();
    EXPECT_FALSE(SceneStageLight::HasCurrent());
    stage->SetSelfCurrent();
    engine::Object::DestroyImmediate(stage->sceneObject());
    EXPECT_FALSE(SceneStageLight::HasCurrent());
}

// The unset camera pitch absorbs the camera's angle exactly in float arithmetic.
TEST_F(ShadowTest, UnsetCameraPitchSendsNoLightDirection) {
    volatile float cameraX = 30.0f;
    EXPECT_EQ((cameraX - 90.0f) + kUnset, kUnset);
    Stage("Stage", {90, 0, 0})->SetSelfCurrent();
    auto* hero = MakeCharacter();
    cameraPitch = kUnset;
    Frames(10);
    EXPECT_FALSE(Sent(hero, "_LightDir"));
    EXPECT_EQ(hero->_lastLightPitch, PlanarShadowCaster::kUnsent);
    cameraPitch = 0;
    Frames(1);
    EXPECT_NEAR(SentDir(hero).y, -1.0f, 1e-6f);
    EXPECT_EQ(hero->_lastLightPitch, -998.0f);
}

// Without a current stage light the caster does nothing at all.
TEST_F(ShadowTest, NothingIsSentWithoutAStageLight) {
    auto* hero = MakeCharacter();
    Frames(14);
    EXPECT_FALSE(Sent(hero, "_LightDir"));
    EXPECT_FALSE(Sent(hero, "_xRotation"));
}

// The direction goes out again when the sky's pitch changes, and when another stage with another
// light becomes current even though the pitch stays.
TEST_F(ShadowTest, LightDirectionFollowsTheSkyPitchAndTheStage) {
    Sky* sky = nullptr;
    auto* first = Stage("First", {90, 0, 0}, &sky);
    first->SetSelfCurrent();
    auto* hero = MakeCharacter();
    sky->pitch = 12;
    Frames(1);
    EXPECT_EQ(hero->_lastLightPitch, 12.0f);
    EXPECT_NEAR(SentDir(hero).y, -1.0f, 1e-6f);

    sky->pitch = 13;
    Frames(1);
    EXPECT_EQ(hero->_lastLightPitch, 13.0f);

    Sky* otherSky = nullptr;
    auto* second = Stage("Second", {0, 0, 0}, &otherSky);
    otherSky->pitch = 13;
    second->SetSelfCurrent();
    Frames(1);
    EXPECT_NEAR(SentDir(hero).z, 1.0f, 1e-6f) << "the new stage's direction";
}

// Every 7th frame; only when the pitch or z moved by 0.01 or more; curve rotation minus pitch wrapped
// on the curved ground, minus the pitch on flat ground; everything again after disable and enable.
TEST_F(ShadowTest, TiltIsSentEverySeventhFrameWhenItMoved) {
    Stage("Stage", {90, 0, 0})->SetSelfCurrent();
    auto* hero = MakeCharacter();
    hero->transform()->SetEulerAngles({10, 0, 0});
    auto* r = hero->renderers()[0].get();
    Frames(6);
    EXPECT_FALSE(Sent(hero, "_xRotation"));
    Frames(1);
    EXPECT_FLOAT_EQ(BlockFloat(r, "_xRotation"), -10.0f);
    EXPECT_FLOAT_EQ(hero->_selfAngle, 10.0f);

    curved = true;
    curveRotation = 5;
    hero->transform()->SetPosition({0, 0, 0.005f});  // moved less than 0.01: nothing new
    Frames(7);
    EXPECT_FLOAT_EQ(BlockFloat(r, "_xRotation"), -10.0f);
    hero->transform()->SetPosition({0, 0, 0.02f});
    Frames(7);
    EXPECT_FLOAT_EQ(BlockFloat(r, "_xRotation"), 355.0f);

    hero->SetEnabled(false);
    EXPECT_EQ(hero->_selfAngle, PlanarShadowCaster::kUnsent);
    EXPECT_EQ(hero->_z, PlanarShadowCaster::kUnsent);
    EXPECT_EQ(hero->_lastLightPitch, PlanarShadowCaster::kUnsent);
    curveRotation = 20;
    hero->SetEnabled(true);
    Frames(1);
    EXPECT_EQ(hero->_lastLightPitch, -998.0f) << "the light direction again";
    Frames(6);
    EXPECT_FLOAT_EQ(BlockFloat(r, "_xRotation"), 10.0f) << "the tilt again, within 7 frames";
}

// Without stand-ins the caster reads the curved ground's model and the stage's SkyRotation: the
// camera pitch gates the direction, the sky's pitch (camera x 30 - 90 + pitch 0 = -60) comes with it,
// and the tilt follows the curve (R 10, pivot y -10: 36.87 degrees at z 6, minus the pitch 10).
TEST_F(ShadowTest, ByDefaultTheCurvedGroundAndTheSkyRotationAreRead) {
    ShadowGroundLink::ResetForTests();
    auto* stage = engine::SceneObject::Create("Stage");
    auto* lightObj = engine::SceneObject::Create("Light");
    lightObj->transform()->SetParent(stage->transform());
    lightObj->transform()->SetEulerAngles({90, 0, 0});
    lightObj->AddComponent<engine::Light>();
    auto* sky = engine::SceneObject::Create("Sky");  // the sky turns its own object only
    sky->transform()->SetParent(stage->transform());
    sky->AddComponent<Framework::SkyRotation>();
    SceneStageLight::Get(stage)->SetSelfCurrent();
    auto* hero = MakeCharacter();
    hero->transform()->SetPosition({0, -2, 6});
    hero->transform()->SetEulerAngles({10, 0, 0});

    Frames(3);
    EXPECT_FALSE(Sent(hero, "_LightDir")) << "the camera pitch is unset";
    Framework::CurveSurface::Instance().SetCameraPitchAngle(0);
    Framework::CurveSurface::Instance().SetCurveInfo(10, -10, 0);
    Frames(4);
    EXPECT_NEAR(SentDir(hero).y, -1.0f, 1e-6f);
    EXPECT_NEAR(hero->_lastLightPitch, -60.0f, 1e-4f);
    EXPECT_NEAR(BlockFloat(hero->renderers()[0].get(), "_xRotation"), 26.87f, 0.01f);
}

// One block for all the character's renderers: what other code writes into it (a fade's
// "_MainColor") stays beside the caster's own values.
TEST_F(ShadowTest, OneBlockSharedByAllRenderersKeepsEveryValue) {
    auto* hero = MakeCharacter();
    auto* hidden = engine::SceneObject::Create("Hidden");
    hidden->transform()->SetParent(hero->transform());
    hidden->AddComponent<engine::MeshRenderer>();
    hidden->SetActive(false);
    hero->UpdateMaterials();
    ASSERT_EQ(hero->renderers().size(), 2u) << "renderers on inactive objects are left out";

    const int mainColor = Shader::PropertyToID("_MainColor");
    hero->matBlock()->SetColor(mainColor, Color(1, 1, 1, 0.25f));
    hero->ApplyBlock();
    hero->SetFloat(Shader::PropertyToID("_xRotation"), 3);
    hero->SetColorAlpha(Shader::PropertyToID("_AmbientColor"), "  ", 0.5f);
    hero->SetColorAlpha(Shader::PropertyToID("_HighlightColor"), "#FF0000", 0.75f);
    hero->SetColorStr(Shader::PropertyToID("_TintColor"), "nonsense");
    for (const auto& ref : hero->renderers()) {
        const engine::Renderer* r = ref.get();
        EXPECT_EQ(Color(BlockVector(r, "_MainColor")), Color(1, 1, 1, 0.25f));
        EXPECT_EQ(BlockFloat(r, "_xRotation"), 3.0f);
        EXPECT_EQ(Color(BlockVector(r, "_AmbientColor")), Color(1, 1, 1, 0.5f));
        EXPECT_EQ(Color(BlockVector(r, "_HighlightColor")), Color(1, 0, 0, 0.75f));
        EXPECT_EQ(Color(BlockVector(r, "_TintColor")), Color::clear());
    }
}

// A caster whose object was never active has no block yet: its writes are ignored.
TEST_F(ShadowTest, CasterWithoutABlockIgnoresWrites) {
    auto* sleeping = engine::SceneObject::Create("Sleeping");
    sleeping->SetActive(false);
    auto* caster = PlanarShadowCaster::Get(sleeping);
    EXPECT_EQ(caster->matBlock(), nullptr);
    caster->SetColor(1, Color::white());
    caster->SetColorStr(1, "#FFFFFF");
    caster->SetFloat(1, 1);
    caster->SetColorAlpha(1, "", 1);
    caster->SetMatRotation(3);
    EXPECT_EQ(caster->matBlock(), nullptr);
}

}  // namespace

SELVANE_REGISTER(Sky);
