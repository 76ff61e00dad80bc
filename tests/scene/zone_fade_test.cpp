// Road scenery fades, road groups and tag selections.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/render/material.h"
#include "engine/render/render_pass.h"
#include "engine/render/sprite_renderer.h"
#include "engine/scene_object.h"
#include "scene/dyn_zone_mgr.h"
#include "scene/fade_building.h"
#include "scene/hroad_invisible.h"

namespace {

using engine::SceneObject;
using Framework::FadeBuilding;
using Framework::FadeSign;
using Framework::HRoadInvisbilbeObject;
using Framework::HRoadInvisibleObjects;
using Framework::TagObjectContainer;

// The engine is reset on both sides of each test because objects, tags and timers belong to the
// whole engine: a tagged object or a running fade left by one test would change the counts of the
// next.
class ZoneFadeTest : public ::testing::Test {
protected:
    void SetUp() override { engine::ResetForTests(); }
    void TearDown() override { engine::ResetForTests(); }

    // Frames a little longer than a fade tick, so that each frame runs exactly one step.
    static void Steps(int n) {
        // Tests count steps instead of time: 20 steps advance the engine by 20 x 0.0251 = 0.502
        // seconds.
        for (int i = 0; i < n; ++i) engine::Engine::Tick(0.0251f);
    }

    // A child of `parent` with a mesh renderer whose material has that shader and queue.
    static std::shared_ptr<engine::Material> Part(SceneObject* parent, const char* shader, int queue,
                                                  const char* name = "part") {
        SceneObject* child = SceneObject::Create(name, parent->transform());
        auto* renderer = child->AddComponent<engine::MeshRenderer>();
        auto mat = std::make_shared<engine::Material>(engine::Shader::Find(shader));
        // The queue is set before the renderer gets the material, so the material read back below
        // already has it. Parts are added before FadeBuilding::Get, which sorts them by shader and
        // queue.
        mat->SetRenderQueue(queue);
        renderer->SetSharedMaterial(mat);
        // Hands back what the renderer reports and not `mat`, because that is the object a fade
        // collects; the render queue test compares the two pointers.
        return renderer->material();
    }

    // A building with one faded material.
    static SceneObject* Building(std::shared_ptr<engine::Material>* mat = nullptr) {
        // The root has no fade component yet; the caller adds it with FadeBuilding::Get once the
        // parts are in place. Queue 3000 puts the part among the faded ones.
        SceneObject* root = SceneObject::Create("Building");
        auto m = Part(root, "Selvane/Unlit/Transparent", 3000);
        if (mat) *mat = m;
        return root;
    }
};

TEST_F(ZoneFadeTest, FullFadesTakeTwentyStepsAtTheDefaultStep) {
    std::shared_ptr<engine::Material> mat;
    SceneObject* go = Building(&mat);
    FadeBuilding* fade = FadeBuilding::Get(go);
    ASSERT_EQ(fade->materials().size(), 1u);
    // Hiding at once puts alpha at 0, so the fade-in has the whole range to cover.
    fade->SetVisible(false);
    ASSERT_FALSE(go->activeSelf());

    fade->StartFadeIn();
    EXPECT_TRUE(go->activeSelf());
    EXPECT_EQ(mat->color().a, 0.0f);  // applied at once, not left at its old value for a tick
    Steps(10);
    // Ten steps of 0.05 make 0.5, with a tolerance because the float sum gathers rounding errors.
    EXPECT_NEAR(fade->nowAlpha(), 0.5f, 1e-5f);
    Steps(9);
    // After 19 steps alpha is about 0.95, so the fade must still be running.
    EXPECT_TRUE(fade->isFading());
    Steps(1);
    // Compared exactly: the last step has to land on 1 itself, not on the rounded sum of twenty
    // additions.
    EXPECT_EQ(fade->nowAlpha(), 1.0f);
    EXPECT_EQ(mat->color().a, 1.0f);
    EXPECT_FALSE(fade->isFading());

    fade->StartFadeOut();
    Steps(19);
    // The object must stay active until alpha reaches 0, or the end of the fade would be cut off;
    // only the twentieth step switches it off.
    EXPECT_TRUE(go->activeSelf());
    Steps(1);
    EXPECT_FALSE(go->activeSelf());
    EXPECT_EQ(fade->nowAlpha(), 0.0f);
    EXPECT_EQ(mat->color().a, 0.0f);
}

TEST_F(ZoneFadeTest, FadesThatHaveNothingToDoStartNoTimer) {
    // Each row gets a fresh building, puts it in a starting state and asks for one fade that has
    // no distance to cover.
    struct Case {
        const char* name;
        bool hideFirst;      // SetVisible(false) before
        bool deactivateOnly;  // the object switched off by someone else, alpha still 1
        bool fadeIn;
        bool activeAfter;
    };
    const Case cases[] = {
        {"fade-in of a shown building", false, false, true, true},
        {"fade-out of a hidden building", true, false, false, false},
        {"fade-out of a building switched off at full alpha", false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SceneObject* go = Building();
        FadeBuilding* fade = FadeBuilding::Get(go);
        if (c.hideFirst) fade->SetVisible(false);
        if (c.deactivateOnly) go->SetActive(false);
        c.fadeIn ? fade->StartFadeIn() : fade->StartFadeOut();
        // Checked without any step in between, so a timer that started and ended on its first tick
        // would be caught too.
        EXPECT_FALSE(fade->isFading());
        EXPECT_EQ(go->activeSelf(), c.activeAfter);
    }
}

// Five steps bring alpha to 0.25, yet the fade-out begins at 1 and its first step gives 0.95.
// FadeSign differs: it goes on from where it stands.
TEST_F(ZoneFadeTest, FadeOutDuringAFadeInRestartsFromFullAlpha) {
    SceneObject* go = Building();
    FadeBuilding* fade = FadeBuilding::Get(go);
    fade->SetVisible(false);
    fade->StartFadeIn();
    Steps(5);
    fade->StartFadeOut();
    EXPECT_EQ(fade->nowAlpha(), 1.0f);
    Steps(1);
    EXPECT_NEAR(fade->nowAlpha(), 0.95f, 1e-5f);
}

TEST_F(ZoneFadeTest, AnImmediateShowStopsARunningFadeOut) {
    SceneObject* go = Building();
    FadeBuilding* fade = FadeBuilding::Get(go);
    fade->StartFadeOut();
    Steps(3);
    fade->SetVisible(true);
    // Forty steps are twice a full fade, so a timer left running from the alpha of about 0.85
    // would have hidden the object by now.
    Steps(40);
    EXPECT_TRUE(go->activeSelf());
    EXPECT_EQ(fade->nowAlpha(), 1.0f);
}

// Queue 2500 is the lowest that fades and 2499 is only switched on and off, as is 4000. The
// additive part is kept apart for its tint colour, and the plain texture shader is left out
// although its queue would fit.
TEST_F(ZoneFadeTest, RenderQueuesDecideWhatIsFadedAndWhatIsSwitched) {
    SceneObject* go = SceneObject::Create("Building");
    auto faded = Part(go, "Selvane/Unlit/Transparent", 2500, "faded");
    auto below = Part(go, "Selvane/Unlit/Transparent", 2499, "below");
    auto overlay = Part(go, "Selvane/Unlit/Transparent", 4000, "overlay");
    auto tinted = Part(go, "Selvane/Particles/Additive", 3000, "tinted");
    tinted->SetColor("_TintColor", engine::Color(1, 0.5f, 0.25f, 0.8f));
    auto plain = Part(go, "Selvane/Unlit/Texture", 3000, "ignored");
    FadeBuilding* fade = FadeBuilding::Get(go);

    ASSERT_EQ(fade->materials().size(), 1u);
    EXPECT_EQ(fade->materials()[0], faded);
    // These are the objects of `below` and `overlay`.
    ASSERT_EQ(fade->notFadeObjs().size(), 2u);
    ASSERT_EQ(fade->particleDatas().size(), 1u);

    fade->SetAlphaNow(0.5f);
    // The fade multiplies the part's original tint alpha: 0.8 x 0.5 = 0.4. The colour channels
    // stay as they were.
    EXPECT_FLOAT_EQ(tinted->GetColor("_TintColor").a, 0.4f);
    EXPECT_FLOAT_EQ(tinted->GetColor("_TintColor").g, 0.5f);
    EXPECT_EQ(below->color().a, overlay->color().a);  // never faded

    // Brings alpha back from 0.5 to 1, so that the fade-out takes its full 20 steps.
    fade->SetVisible(true);
    fade->StartFadeOut();
    Steps(20);
    for (const auto& obj : fade->notFadeObjs()) EXPECT_FALSE(obj->activeSelf());
    fade->StartFadeIn();
    // No step has run since StartFadeIn, so the switched parts must come back at the start of the
    // fade and not at its end.
    for (const auto& obj : fade->notFadeObjs()) EXPECT_TRUE(obj->activeSelf());
}

TEST_F(ZoneFadeTest, SignsFadeFromTheirCurrentAlphaAndHideInPlace) {
    SceneObject* go = SceneObject::Create("Sign");
    go->AddComponent<engine::SpriteRenderer>();
    FadeSign* sign = FadeSign::Get(go);
    EXPECT_EQ(FadeSign::Get(go), sign);
    ASSERT_EQ(sign->materials().size(), 1u);
    go->SetActive(false);
    sign->StartFadeIn();
    Steps(6);
    sign->StartFadeOut();
    // Six steps up give 6 x 0.05 = 0.3, and the fade-out keeps that value where FadeBuilding would
    // jump to 1.
    EXPECT_NEAR(sign->nowAlpha(), 0.3f, 1e-5f);
    // Six steps bring 0.3 down to about 0; the seventh covers a rounding remainder that may keep
    // alpha just above it.
    Steps(7);
    EXPECT_FALSE(go->activeSelf());
    go->SetActive(true);
    sign->Hide();
    EXPECT_TRUE(go->activeSelf());
    EXPECT_EQ(sign->materials()[0]->color().a, 0.0f);
}

// A zero step never moves alpha and a negative one moves it away from its end. NaN is listed
// separately because its comparisons are false, so a plain "less than or equal to zero" test would
// let it through.
TEST_F(ZoneFadeTest, AStepThatWouldNeverEndAFadeIsRefused) {
    FadeBuilding* fade = FadeBuilding::Get(Building());
    for (float bad : {0.0f, -0.05f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        EXPECT_THROW(fade->SetAlphaStep(bad), std::invalid_argument) << bad;
    // A refused value must leave the former step in place, here the default on which the 20-step
    // fades rest.
    EXPECT_EQ(fade->AlphaStep(), 0.05f);
}

TEST_F(ZoneFadeTest, GroupsAreTheTargetsFadeOrItsChildrenOrTheWhole) {
    // The target's own fade.
    SceneObject* own = Building();
    FadeBuilding::Get(own);
    // The group sorts its target while it is constructed, so the fade component has to be there
    // first.
    HRoadInvisbilbeObject ownGroup(own);
    EXPECT_EQ(ownGroup.fadeBuildings().size(), 1u);
    EXPECT_TRUE(ownGroup.directChildren().empty());

    // Children: a fading one, a plain one, an inactive one (left out).
    SceneObject* mixed = SceneObject::Create("Mixed");
    SceneObject* fading = Building();
    fading->transform()->SetParent(mixed->transform());
    FadeBuilding::Get(fading);
    SceneObject* plain = SceneObject::Create("plain", mixed->transform());
    SceneObject::Create("off", mixed->transform())->SetActive(false);
    HRoadInvisbilbeObject mixedGroup(mixed);
    EXPECT_EQ(mixedGroup.fadeBuildings().size(), 1u);
    ASSERT_EQ(mixedGroup.directChildren().size(), 1u);
    // The second argument asks for the change at once; false lets fading children fade, while
    // plain children have nothing to fade and switch immediately.
    mixedGroup.SetVisible(false, false);
    EXPECT_FALSE(plain->activeSelf());
    EXPECT_TRUE(fading->activeSelf());  // fading out
    EXPECT_TRUE(mixed->activeSelf());

    // No fade anywhere: the object as a whole, at once, even when a fade is asked for.
    SceneObject* whole = SceneObject::Create("Whole");
    SceneObject::Create("a", whole->transform());
    HRoadInvisbilbeObject wholeGroup(whole);
    EXPECT_TRUE(wholeGroup.directChildren().empty());
    wholeGroup.SetVisible(false, false);
    EXPECT_FALSE(whole->activeSelf());
    // Clear drops the target, so the following request to show finds nothing and the object stays
    // hidden.
    wholeGroup.Clear();
    wholeGroup.SetVisible(true, true);
    EXPECT_FALSE(whole->activeSelf());
}

TEST_F(ZoneFadeTest, ShowingARoadLeavesAloneWhatTheNextRoadHides) {
    SceneObject* only = SceneObject::Create("only");
    SceneObject* shared = SceneObject::Create("shared");
    SceneObject* low = SceneObject::Create("low");
    // Builds a road on an inactive object and activates it last, so that both lists are filled
    // before the component is enabled and gathers its objects from them.
    auto trigger = [&](const char* name, std::vector<SceneObject*> list) {
        SceneObject* go = SceneObject::Create(name);
        go->SetActive(false);
        auto* road = go->AddComponent<HRoadInvisibleObjects>();
        for (auto* o : list) road->containers.emplace_back(o);
        road->lowDeviceContainers.emplace_back(low);
        go->SetActive(true);
        return road;
    };
    HRoadInvisibleObjects* a = trigger("A", {only, shared});
    HRoadInvisibleObjects* b = trigger("B", {shared});
    EXPECT_EQ(a->objs().size(), 2u);  // no manager: not a low-end device

    // Hiding ignores the next road, and both objects go.
    a->SetVisible(false, true, b);
    EXPECT_FALSE(only->activeSelf());
    EXPECT_FALSE(shared->activeSelf());
    // `shared` is in b's list, so showing road a with b as the next road brings back only the
    // object that b doesn't hide.
    a->SetVisible(true, true, b);
    EXPECT_TRUE(only->activeSelf());
    EXPECT_FALSE(shared->activeSelf());
    a->SetVisible(true, true, nullptr);
    EXPECT_TRUE(shared->activeSelf());

    // The manager must exist and be marked low before road C wakes: its count is then `only` plus
    // `low`, which makes 2.
    Framework::DynZoneMgr::Get(SceneObject::Create("Zones"))->isLow = true;
    EXPECT_EQ(trigger("C", {only})->objs().size(), 2u);
    a->Clear();
    EXPECT_FALSE(a->containsGO(only));
}

TEST_F(ZoneFadeTest, RangeChecksAreStrictAndClearShowsEverythingAgain) {
    std::vector<SceneObject*> objs;
    for (float x : {0.0f, 1.0f, 2.0f}) {
        SceneObject* go = SceneObject::Create("tree" + std::to_string(static_cast<int>(x)));
        go->SetTag("Respawn");
        go->transform()->SetPosition({x, 0, 0});
        objs.push_back(go);
    }
    SceneObject::Create("other")->SetTag("Finish");
    TagObjectContainer list;
    ASSERT_EQ(list.Find("Respawn"), 3);
    // The trees stand at x = 0, 1 and 2. Seen from the origin with range 1, only distance 0 is
    // strictly less.
    list.SetRange(1.0f, 5.0f);
    list.CheckRangeVisibility(0.0f, 0.0f);
    EXPECT_TRUE(objs[0]->activeSelf());
    EXPECT_FALSE(objs[1]->activeSelf());  // exactly the range away
    EXPECT_FALSE(objs[2]->activeSelf());
    engine::Object::DestroyImmediate(objs[2]);
    list.CheckXRangeVisibility(1.5f);  // a destroyed object is passed over
    // From x = 1.5 the tree at x = 1 is 0.5 away, so it shows again.
    EXPECT_TRUE(objs[1]->activeSelf());
    // Three objects were found, so 3 is one past the last index.
    EXPECT_THROW(list.GetAt(3), std::out_of_range);
    EXPECT_THROW(list.SetActive(-1, true), std::out_of_range);
    list.Clear();
    EXPECT_TRUE(objs[0]->activeSelf());
    EXPECT_EQ(list.GetLength(), 0);
    EXPECT_THROW(list.FindExclude("Respawn", std::nullopt, ""), std::invalid_argument);
    // Two tagged trees are left after the destroy, tree0 and tree1. Excluding tree1 leaves one,
    // and Clear has made sure that tree0 is active again.
    EXPECT_EQ(list.FindExclude("Respawn", "tree1", "x"), 1);
}

}  // namespace
