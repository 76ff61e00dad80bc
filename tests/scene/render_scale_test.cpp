// The scene render scale: sizes and clamps, the adjusted mode's transitions and texture replacement,
// cameras added later and cameras of a later scene, the direct resolution's two frame ends, and the
// script exports.
#include <gtest/gtest.h>

#include "tests/script_fixture.h"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/render/camera.h"
#include "engine/scene_manager.h"
#include "engine/scene_object.h"
#include "scene/scene_resolution.h"
#include "script/class.h"

namespace {

using Framework::SceneResolution;

// Drives one SceneResolution component through a small built scene and checks what it does to
// screen sizes, textures, cameras and the raw image under MAP. Each test starts with the adjusted
// mode off, and the tests of that mode turn it on before asking for a scale. The fixture's
// pointers are shared by the scene builder and the tests, so a scene load that rebuilds the
// cameras also redirects the later checks to the new objects. The direct scale goes another way:
// it changes the screen itself and needs engine ticks to take effect.
class RenderScaleTest : public ScriptEngineTest {
protected:
    void SetUp() override {
        ScriptEngineTest::SetUp();
        // Set before the component is obtained, because the tests expect 1920x1080 as its original
        // resolution even after the screen has changed.
        engine::Screen::SetResolution(1920, 1080);
        BuildCameras();
        engine::SceneObject* root2d = engine::SceneObject::CreateWithRect("SCENEROOT2D");
        map = engine::SceneObject::CreateWithRect("MAP", root2d->transform());
        // The raw image made below MAP is expected on this same layer.
        map->SetLayer(5);
        starter = engine::SceneObject::Create("SelvaneStarter");
        res = SceneResolution::Get(starter);
    }
    // "MainCamera" with a camera, an inactive child camera below it, and "ClearCamera".
    void BuildCameras() {
        // Runs again while the later scene loads; each run overwrites mainCamera, unitCamera and
        // clear, so no test may use them for the old scene's objects afterwards.
        engine::SceneObject* main = engine::SceneObject::Create("MainCamera");
        mainCamera = main->AddComponent<engine::Camera>();
        engine::SceneObject* unit = engine::SceneObject::Create("UnitCamera", main->transform());
        unitCamera = unit->AddComponent<engine::Camera>();
        unit->SetActive(false);
        clear = engine::SceneObject::Create("ClearCamera");
        clear->AddComponent<engine::Camera>();
    }
    engine::SceneObject* map = nullptr;
    engine::SceneObject* starter = nullptr;
    engine::SceneObject* clear = nullptr;
    engine::Camera* mainCamera = nullptr;
    engine::Camera* unitCamera = nullptr;
    SceneResolution* res = nullptr;
};

TEST_F(RenderScaleTest, SizesRoundHalvesToEvenAndScalesOutsideTheRangeBecomeOne) {
    struct Case {
        int screenW, screenH;
        float percent;
        float wantPercent;
        int w, h;
    };
    // Halves go to the even number: 2341 * 0.5 = 1170.5 gives 1170, where rounding up would give
    // 1171. At 0.0001 the sides come to 0.192 and 0.108, which round to 0 and are raised to 1.
    const Case cases[] = {
        {1920, 1080, 0.75f, 0.75f, 1440, 810}, {1080, 2341, 0.5f, 0.5f, 540, 1170},
        {1920, 1080, 1.5f, 1.0f, 1920, 1080},  {1920, 1080, 0.0f, 1.0f, 1920, 1080},
        {1920, 1080, -1.0f, 1.0f, 1920, 1080}, {1920, 1080, NAN, 1.0f, 1920, 1080},
        // A tiny scale still leaves one pixel: a texture of no pixels cannot be made.
        {1920, 1080, 0.0001f, 0.0001f, 1, 1},
    };
    // With the mode off, percent would read 1 and there would be no texture to measure.
    res->EnableAdjustResolution(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screenW << "x" << c.screenH << " at " << c.percent);
        // No tick follows, so SetResolution has to work from the screen size of this moment.
        engine::Screen::SetResolution(c.screenW, c.screenH);
        res->SetResolution(c.percent);
        EXPECT_FLOAT_EQ(res->percent(), c.wantPercent);
        float w = 0, h = 0;
        res->GetCurrentResolution(w, h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        // Even a scale of 1 has a texture while the mode is on.
        ASSERT_TRUE(res->sceneRenderTexture());
        EXPECT_EQ(res->sceneRenderTexture()->width(), c.w);
        EXPECT_EQ(res->sceneRenderTexture()->height(), c.h);
    }
    // An anti-aliasing of 0 is raised to 1, while 4 is kept as given.
    res->SetResolution(0.75f, 0);
    EXPECT_EQ(res->antiAliasing(), 1);
    res->SetResolution(0.75f, 4);
    EXPECT_EQ(res->antiAliasing(), 4);
}

TEST_F(RenderScaleTest, AdjustedModeMakesReplacesAndDropsTheTexture) {
    EXPECT_FALSE(clear->activeSelf());
    engine::SceneObject::Create("Another")->AddComponent<SceneResolution>();  // refused by the singleton
    EXPECT_EQ(SceneResolution::Instance(), res);
    float ow = 0, oh = 0;
    res->GetOriginalResolution(ow, oh);
    EXPECT_EQ(ow, 1920);
    EXPECT_EQ(oh, 1080);

    // Off: the size is worked out but nothing is scaled, so the scale read by touch code stays 1.
    res->SetResolution(0.5f);
    EXPECT_EQ(res->percent(), 1.0f);
    float w = 0, h = 0;
    res->GetCurrentResolution(w, h);
    EXPECT_EQ(w, 960);
    EXPECT_FALSE(res->sceneRenderTexture());

    // Switching on makes no texture by itself, and the 0.5 asked for while off is not carried
    // over: percent stays 1 until the next SetResolution.
    res->EnableAdjustResolution(true);
    EXPECT_TRUE(clear->activeSelf());
    EXPECT_EQ(res->percent(), 1.0f);
    EXPECT_FALSE(res->sceneRenderTexture());

    res->SetResolution(0.75f);
    auto first = res->sceneRenderTexture();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->depth(), 32);
    EXPECT_EQ(mainCamera->targetTexture(), first);
    EXPECT_EQ(unitCamera->targetTexture(), first) << "inactive cameras below MainCamera are scene cameras";
    engine::RawImage* image = res->sceneRawImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->sceneObject()->name(), "SceneRT");
    EXPECT_EQ(image->transform()->parent(), map->transform());
    EXPECT_EQ(image->sceneObject()->layer(), 5);
    EXPECT_TRUE(image->sceneObject()->activeSelf());
    EXPECT_FALSE(image->raycastTarget());
    EXPECT_EQ(image->texture(), first);

    // A camera made later renders into the texture and moves with it.
    auto* late = engine::SceneObject::Create("UICamera3D")->AddComponent<engine::Camera>();
    res->JudgeCameraTargetTexture(late->sceneObject());
    EXPECT_EQ(late->targetTexture(), first);

    res->SetResolution(0.5f);
    auto second = res->sceneRenderTexture();
    ASSERT_TRUE(second);
    // The handle in first outlives the texture, so the test can still ask whether the replaced
    // texture was destroyed.
    EXPECT_FALSE(first->IsAlive());
    EXPECT_EQ(mainCamera->targetTexture(), second);
    // The raw image found earlier is kept and handed the new texture.
    EXPECT_EQ(image->texture(), second);
    EXPECT_EQ(res->percent(), 0.5f);

    // Leaving the mode destroys the texture, detaches every camera that drew into it and hides the
    // raw image without removing it.
    res->EnableAdjustResolution(false);
    EXPECT_FALSE(second->IsAlive());
    for (engine::Camera* c : {mainCamera, unitCamera}) EXPECT_EQ(c->targetTexture(), nullptr);
    EXPECT_EQ(late->targetTexture(), nullptr) << "a later camera must not keep a destroyed texture";
    EXPECT_FALSE(image->sceneObject()->activeSelf());
    EXPECT_FALSE(clear->activeSelf());
    EXPECT_EQ(res->percent(), 1.0f);
    res->EnableAdjustResolution(false);
    EXPECT_FALSE(clear->activeSelf());

    // Without a texture the call changes nothing; a target without a camera is the caller's error.
    res->JudgeCameraTargetTexture(late->sceneObject());
    EXPECT_EQ(late->targetTexture(), nullptr);
    // Both calls throw although no texture exists now, so the target is checked even when there is
    // nothing to assign.
    EXPECT_THROW(res->JudgeCameraTargetTexture(map), std::invalid_argument);
    EXPECT_THROW(res->JudgeCameraTargetTexture(nullptr), std::invalid_argument);
}

TEST_F(RenderScaleTest, LaterScenesCamerasAreLookedUpAgain) {
    // Keeps the component alive through LoadScene, so res stays valid while the cameras and MAP
    // are replaced.
    starter->KeepAcrossSceneLoads();
    engine::SceneManager::RegisterScene(1, "Zone", [this](engine::Scene&) {
        BuildCameras();
        map = engine::SceneObject::CreateWithRect("MAP", engine::SceneObject::CreateWithRect("SCENEROOT2D")->transform());
    });
    res->EnableAdjustResolution(true);
    res->SetResolution(0.5f);
    // The checks follow without a tick or another SetResolution, so the new cameras must be
    // attached by the time this returns.
    engine::SceneManager::LoadScene(1);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(SceneResolution::Instance(), res);
    EXPECT_EQ(mainCamera->targetTexture(), res->sceneRenderTexture()) << "the new scene's camera";
    EXPECT_EQ(unitCamera->targetTexture(), res->sceneRenderTexture());
    EXPECT_TRUE(clear->activeSelf()) << "the new ClearCamera follows the mode";
    // MainCamera's and UnitCamera's cameras of the new scene; the old scene's two are gone and
    // ClearCamera's is not counted.
    EXPECT_EQ(res->sceneCameras().size(), 2u);
    // The old scene's MAP took the raw image with it; the new scene's shows the texture.
    ASSERT_NE(res->sceneRawImage(), nullptr);
    EXPECT_EQ(res->sceneRawImage()->transform()->parent(), map->transform());
    EXPECT_EQ(res->sceneRawImage()->texture(), res->sceneRenderTexture());
}

TEST_F(RenderScaleTest, DirectResolutionChangesAtTheSecondFrameEnd) {
    res->SetDirectResolution(0.8f);
    // The first frame end leaves the screen alone; the second applies 1920 * 0.8 = 1536 by 1080 *
    // 0.8 = 864.
    engine::Engine::Tick(0.02f);
    EXPECT_EQ(engine::Screen::width(), 1920);
    engine::Engine::Tick(0.02f);
    EXPECT_EQ(engine::Screen::width(), 1536);
    EXPECT_EQ(engine::Screen::height(), 864);
    EXPECT_FLOAT_EQ(res->directPercent(), 0.8f);
    float w = 0, h = 0;
    res->GetOriginalResolution(w, h);
    EXPECT_EQ(w, 1920);
    // A scale outside (0, 1] never asks for an empty screen.
    res->SetDirectResolution(0.0f);
    engine::Engine::Tick(0.02f);
    engine::Engine::Tick(0.02f);
    // The 0 counts as 1 and is applied to the original 1920; taken from the current width it would
    // have stayed at 1536.
    EXPECT_EQ(engine::Screen::width(), 1920);
}

TEST_F(RenderScaleTest, ScriptsReachTheScale) {
    script::BindAll(*state);
    // The names are left global in the chunk so that the Eval calls below can read them.
    state->DoString(R"lua(
        res = Framework.SceneResolution.Instance
        res:EnableAdjustResolution(true)
        res:SetResolution(0.75)
        w, h = res:GetCurrentResolution()
    )lua");
    EXPECT_EQ(Eval("res.percent * 100"), "75");
    EXPECT_EQ(Eval("w .. 'x' .. h"), "1440x810");
    EXPECT_EQ(Eval("Framework.SceneResolution.Get(nil)"), "nil");
    // Scripts may read percent but not assign it; the scale changes only through SetResolution and
    // the mode switch.
    EXPECT_NE(ErrorOf("res.percent = 0.5"), "");
}

}  // namespace
