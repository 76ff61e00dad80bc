// Highlight sources: which one lights the main character, what it pushes into the character's block,
// and how the scene ambient comes back.
#include "tests/scene/lighting_fixture.h"

namespace {

using engine::Color;
using engine::Shader;
using Framework::HighlightSource;
using Framework::HighlightSourceMgr;
using Framework::PlanarShadowCaster;
using Framework::SceneFogSetter;

// Moves the manager's focus around highlight sources and checks what reaches the main character.
// SetFocus picks a source among the enabled ones, writes its values and a faded ambient into the
// property block of the character's renderers, and switches the global shader keywords. With no
// source in range the ambient comes from SceneFogSetter::ambientColor instead. The main character
// must be set before the focus moves, since otherwise only the focus is stored.
class HighlightTest : public LightingTest {
protected:
    // The three ambient channels differ, so a mixed-up channel shows in the blended results.
    void SetUp() override {
        LightingTest::SetUp();
        hero = MakeCharacter();
        PlanarShadowCaster::SetMainRoleBehavior(hero);
        renderer = hero->sceneObject()->GetComponent<engine::MeshRenderer>();
        SceneFogSetter::ambientColor = Color(0.2f, 0.4f, 0.6f, 1);
    }
    // The source joins the manager as soon as the component exists, but its values are read when
    // the focus is set. Tests may therefore change the fields after this call, as long as they do
    // so before SetFocus.
    HighlightSource* Source(const char* name, glm::vec3 at, float start = 5, float end = 50) {
        auto* o = engine::SceneObject::Create(name);
        o->transform()->SetPosition(at);
        auto* s = HighlightSource::Get(o);
        s->HighlightFalloffStart = start;
        s->HighlightFalloffEnd = end;
        return s;
    }
    HighlightSourceMgr& mgr() { return HighlightSourceMgr::Instance(); }
    // Reads the renderer's block, which is what the shader gets, rather than the manager's own
    // copy.
    Color Ambient() const { return Color(BlockVector(renderer, "_AmbientColor")); }

    PlanarShadowCaster* hero = nullptr;
    engine::MeshRenderer* renderer = nullptr;
};

TEST_F(HighlightTest, SourcesJoinWhileEnabledAndAreTagged) {
    auto* a = Source("A", {0, 0, 0});
    EXPECT_EQ(a->sceneObject()->tag(), "HighlightSource");
    EXPECT_TRUE(mgr().HasHighlight());
    a->SetEnabled(false);
    EXPECT_FALSE(mgr().HasHighlight());
    // Enabled again first, so that the destruction itself has an entry to take off the list.
    a->SetEnabled(true);
    engine::Object::DestroyImmediate(a->sceneObject());
    EXPECT_FALSE(mgr().HasHighlight());
}

// Which source is taken: the nearest strictly inside its fall-off end; on a tie the one enabled first.
TEST_F(HighlightTest, NearestSourceInRangeWinsAndTiesGoToTheFirstEnabled) {
    auto* first = Source("First", {-10, 0, 0});
    auto* second = Source("Second", {10, 0, 0});
    auto* edge = Source("Edge", {0, 0, 8}, 1, 8);  // exactly at its fall-off end from the focus
    // First and Second are both 10 away, and Edge is nearest at 8. Edge still loses because its
    // fall-off end is also 8 and the range excludes its end.
    mgr().SetFocus(0, 0, 0, false);
    EXPECT_EQ(mgr().curSource(), first);
    EXPECT_TRUE(first->isCurrentActive);
    EXPECT_FALSE(second->isCurrentActive);
    EXPECT_FALSE(edge->isCurrentActive);

    // Now Second is 9 away and First 11, while Edge is at about 8.06, beyond its end.
    mgr().SetFocus(1, 0, 0, false);
    EXPECT_EQ(mgr().curSource(), second);
    EXPECT_FALSE(first->isCurrentActive);
    EXPECT_TRUE(second->isCurrentActive);
}

// 27.5 units from a source with fall-off 5..50: halfway between white and the scene ambient.
TEST_F(HighlightTest, LightingPushesTheSourceAndTheFadedAmbient) {
    auto* lamp = Source("Lamp", {0, 0, 0});
    lamp->HighlightColor = Color(1, 0.5f, 0, 1);
    lamp->HighlightContrast = 3;
    lamp->HighlightBrightness = 0.7f;
    mgr().SetFocus(27.5f, 0, 0, true);

    EXPECT_TRUE(Shader::IsKeywordEnabled("HIGHLIGHT_ON"));
    EXPECT_TRUE(Shader::IsKeywordEnabled("UFLIP_ON"));
    // The fade is (27.5 - 5) / (50 - 5) = 0.5, so red goes from 1 towards 0.2 and lands on 0.6;
    // green gives 0.7 and blue 0.8 in the same way.
    const Color half(0.6f, 0.7f, 0.8f, 1);
    EXPECT_NEAR(Ambient().r, half.r, 1e-6f);
    EXPECT_NEAR(Ambient().g, half.g, 1e-6f);
    EXPECT_NEAR(Ambient().b, half.b, 1e-6f);
    EXPECT_EQ(Ambient(), mgr()._curAmbientColor);
    // Every renderer of the character holds the same values.
    for (const auto& r : hero->renderers()) {
        EXPECT_EQ(BlockVector(r.get(), "_HighlightPos"), glm::vec4(0, 0, 0, 0));
        EXPECT_EQ(Color(BlockVector(r.get(), "_HighlightColor")), lamp->HighlightColor);
        EXPECT_EQ(BlockFloat(r.get(), "_HighlightFalloffStart"), 5.0f);
        EXPECT_EQ(BlockFloat(r.get(), "_HighlightFalloffEnd"), 50.0f);
        EXPECT_EQ(BlockFloat(r.get(), "_HighlightContrast"), 3.0f);
        EXPECT_EQ(BlockFloat(r.get(), "_HighlightBrightness"), 0.7f);
    }
    // At distance 2 the fade is still 0, which leaves pure white. The same call passes false for
    // the flip, and that alone must clear UFLIP_ON.
    mgr().SetFocus(2, 0, 0, false);
    EXPECT_EQ(Ambient(), Color::white()) << "inside the fall-off start";
    EXPECT_FALSE(Shader::IsKeywordEnabled("UFLIP_ON"));
}

TEST_F(HighlightTest, LeavingTheRangeRestoresTheSceneAmbient) {
    auto* lamp = Source("Lamp", {0, 0, 0});
    mgr().SetFocus(10, 0, 0, false);
    // Without this check the test could pass with a highlight that had never been switched on.
    ASSERT_TRUE(Shader::IsKeywordEnabled("HIGHLIGHT_ON"));
    // 60 is beyond the fall-off end of 50, so no source qualifies.
    mgr().SetFocus(60, 0, 0, false);
    EXPECT_FALSE(Shader::IsKeywordEnabled("HIGHLIGHT_ON"));
    EXPECT_EQ(Ambient(), SceneFogSetter::ambientColor);
    EXPECT_FALSE(lamp->isCurrentActive);
    EXPECT_EQ(mgr().curSource(), nullptr);
}

// A source switched off while it lights the character: the next focus away from every source still
// switches the highlight off.
TEST_F(HighlightTest, DisablingTheCurrentSourceStillEndsTheHighlight) {
    auto* lamp = Source("Lamp", {0, 0, 0});
    mgr().SetFocus(10, 0, 0, false);
    lamp->SetEnabled(false);
    EXPECT_EQ(mgr().curSource(), nullptr);
    EXPECT_FALSE(lamp->isCurrentActive);
    // The focus is where the lamp used to reach it, but a disabled source is no candidate.
    // curSource is already null by now, so skipping the work for that reason could leave
    // HIGHLIGHT_ON set.
    mgr().SetFocus(10, 0, 0, false);
    EXPECT_FALSE(Shader::IsKeywordEnabled("HIGHLIGHT_ON"));
    EXPECT_EQ(Ambient(), SceneFogSetter::ambientColor);
}

TEST_F(HighlightTest, WithoutAMainCharacterOnlyTheFocusIsKept) {
    PlanarShadowCaster::SetMainRoleBehavior(nullptr);
    auto* lamp = Source("Lamp", {0, 0, 0});
    // The lamp is about 7.07 away and in range, so only the missing character keeps it from
    // becoming active.
    mgr().SetFocus(3, 4, 5, true);
    EXPECT_EQ(mgr()._focusPos, glm::vec3(3, 4, 5));
    EXPECT_TRUE(mgr()._isFlip);
    EXPECT_FALSE(lamp->isCurrentActive);
    EXPECT_FALSE(Shader::IsKeywordEnabled("HIGHLIGHT_ON"));
    EXPECT_FALSE(BlockHas(renderer, "_HighlightColor"));
}

// The fog setters and the main-role setters push the scene ambient while no source lights the
// character, and leave a lit character alone.
TEST_F(HighlightTest, SceneAmbientReachesAnUnlitCharacterOnly) {
    // The setter pushes the new colour itself; no SetFocus is needed in between.
    SceneFogSetter::SetAmbientColor("#FF0000");
    EXPECT_EQ(Ambient(), Color(1, 0, 0, 1));

    auto* other = MakeCharacter("Extra");
    SceneFogSetter::ambientColor = Color(0, 1, 0, 1);
    // Switched on by hand with no source present, to show that choosing a new role clears a
    // leftover keyword as well as pushing the ambient.
    Shader::EnableKeyword("HIGHLIGHT_ON");
    PlanarShadowCaster::SetDrammaRole(other);
    EXPECT_TRUE(PlanarShadowCaster::isDrammaRole());
    EXPECT_EQ(PlanarShadowCaster::GetMainRoleBehavior(), other);
    EXPECT_EQ(Color(BlockVector(other->renderers()[0].get(), "_AmbientColor")), Color(0, 1, 0, 1));
    EXPECT_FALSE(Shader::IsKeywordEnabled("HIGHLIGHT_ON"));

    // Setting the main role this way also ends the state that SetDrammaRole began.
    PlanarShadowCaster::SetMainRoleBehavior(hero);
    EXPECT_FALSE(PlanarShadowCaster::isDrammaRole());
    Source("Lamp", {0, 0, 0});
    mgr().SetFocus(0, 0, 0, false);
    // The lamp stands at the focus, so its ambient is white; blue in the block would mean the
    // setter had overwritten a lit character.
    SceneFogSetter::SetAmbientColor("#0000FF");
    EXPECT_EQ(Ambient(), Color::white()) << "the lit character keeps the source's ambient";
    EXPECT_TRUE(Shader::IsKeywordEnabled("HIGHLIGHT_ON"));

    // Null clears the flag and the main role together.
    PlanarShadowCaster::SetDrammaRole(nullptr);
    EXPECT_FALSE(PlanarShadowCaster::isDrammaRole());
    EXPECT_EQ(PlanarShadowCaster::GetMainRoleBehavior(), nullptr);
}

}  // namespace
