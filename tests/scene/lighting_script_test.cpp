// The lighting exports as a script uses them.
#include <gtest/gtest.h>

#include "tests/script_fixture.h"

#include "scene/highlight_source.h"
#include "scene/planar_shadow_caster.h"
#include "scene/scene_fog_setter.h"
#include "script/class.h"

namespace {

// Runs the lighting classes through their script bindings: a script chunk calls the setters and
// leaves its results in globals, and Eval then reads those back as text. The binding has to come
// after the base fixture's SetUp, whose script state it fills. The main role and the highlight
// manager are static, so both are cleared around the tests.
class LightingScriptTest : public ScriptEngineTest {
protected:
    void SetUp() override {
        ScriptEngineTest::SetUp();
        Framework::SceneFogSetter::ResetForTests();
        Framework::HighlightSourceMgr::ResetForTests();
        script::BindAll(*state);
    }
    // The main role points at a caster the script made, so it is dropped before the base fixture
    // tears down.
    void TearDown() override {
        Framework::PlanarShadowCaster::SetMainRoleBehavior(nullptr);
        Framework::HighlightSourceMgr::ResetForTests();
        ScriptEngineTest::TearDown();
    }
};

TEST_F(LightingScriptTest, FogSettersAndRenderSettings) {
    // The nil texts take the defaults, clear for the fog and white for the ambient. RS is a global
    // on purpose, because the Eval calls below run outside this chunk and cannot see its locals.
    state->DoString(R"lua(
        local F = Framework.SceneFogSetter
        F.SetTransitionLeftFog(nil, 10, 30, nil)
        F.SetTransitionRightFog("#FFFFFF", 20, 50, "#000000")
        F.SetWeight(0.5)
        RS = Engine.RenderSettings
    )lua");
    EXPECT_EQ(Eval("RS.fog and RS.fogMode == Engine.FogMode.Linear"), "true");
    EXPECT_EQ(Eval("RS.fogStartDistance .. ',' .. RS.fogEndDistance"), "15,40");
    EXPECT_EQ(Eval("RS.fogColor.r .. ',' .. RS.fogColor.a"), "0.5,0.5");  // clear blended with white
    EXPECT_EQ(Eval("Framework.SceneFogSetter.ambientColor.g"), "0.5");
    // Mode 2 takes 0.25 as the density, and the nil colour leaves the red of 0.5 from the blend in
    // place.
    state->DoString("Framework.FogSetter.SetFog(2, nil, 0.25, 0)");
    EXPECT_EQ(Eval("RS.fogMode .. ',' .. RS.fogDensity .. ',' .. RS.fogColor.r"), "2,0.25,0.5");
    // A mode outside the enum must raise a script error that names the allowed values.
    EXPECT_NE(ErrorOf("Engine.RenderSettings.fogMode = 4").find("fogMode must be 1"), std::string::npos);
}

TEST_F(LightingScriptTest, CasterStageAndHighlightManager) {
    // Objects needed later are globals. GetCurrentLightDir fills two reference arguments in C++;
    // the script passes starting values and gets both back as results.
    state->DoString(R"lua(
        local SO = Engine.SceneObject
        hero = SO.Create("Hero")
        renderer = hero:AddComponent("Engine.MeshRenderer")
        caster = Framework.PlanarShadowCaster.Get(hero)
        Framework.PlanarShadowCaster.SetMainRoleBehavior(caster)
        local main = Engine.Shader.PropertyToID("_MainColor")
        caster.matBlock:SetColor(main, Color.New(1, 1, 1, 0.5))
        caster:SetColorStr(Engine.Shader.PropertyToID("_TintColor"), nil)
        lamp = SO.Create("Lamp")
        source = Framework.HighlightSource.Get(lamp)
        Framework.HighlightSourceMgr.Instance:SetFocus(10, 0, 0, true)

        stage = SO.Create("Stage")
        light = stage:AddComponent("Engine.Light")
        light.type = Engine.LightType.Point
        Framework.SceneStageLight.Get(stage):SetSelfCurrent()
        dir, pitch = Framework.SceneStageLight.GetCurrentLightDir(Vector4.New(0, 0, 0, 0), 5)
    )lua");
    EXPECT_EQ(Eval("caster.matBlock:GetColor('_MainColor').a .. ',' .. caster.matBlock:GetColor('_TintColor').a"), "0.5,0");
    // rawequal bypasses any __eq, so the binding must hand out the same script object for the same
    // source.
    EXPECT_EQ(Eval("rawequal(Framework.HighlightSourceMgr.Instance.curSource, source)"), "true");
    EXPECT_EQ(Eval("Engine.Shader.IsKeywordEnabled('HIGHLIGHT_ON') and Engine.Shader.IsKeywordEnabled('UFLIP_ON')"), "true");
    // Choosing the stage light leaves its Light component disabled; only its direction is used.
    EXPECT_EQ(Eval("light.enabled == false and light.type == 2"), "true");
    // An unrotated light points along z, and without a sky the pitch of 5 passed in comes back
    // unchanged.
    EXPECT_EQ(Eval("dir.z .. ',' .. dir.w .. ',' .. pitch"), "1,0,5");
    EXPECT_EQ(Eval("Framework.SceneStageLight.HasCurrent()"), "true");
    EXPECT_EQ(Eval("rawequal(Framework.PlanarShadowCaster.GetMainRoleBehavior(), caster)"), "true");
}

}  // namespace
