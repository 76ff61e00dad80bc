// The scene-object, transform, layer and geometry helpers on a small scene.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clogger.h"
#include "core/geometry_util.h"
#include "core/go_util.h"
#include "core/layer_util.h"
#include "core/scene_object_util.h"
#include "core/transform_util.h"
#include "engine/application.h"
#include "engine/asset_prefab.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/tags.h"
#include "script/class.h"
#include "script/lua_state.h"

using engine::Ref;
using engine::SceneObject;
using Framework::GoUtil;
using Framework::SceneObjectUtil;
using Framework::TransformUtil;

namespace {

// Has no behaviour of its own. The cases use it to see whether a component is present, whether it
// is the same one, and when it is destroyed.
class Marker : public engine::Behaviour {
    SELVANE_OBJECT(Marker, engine::Behaviour, "Test.Marker")
};

// Fixture for the helper tests. It records error messages only, so a case can check both that a
// bad argument was logged and that valid calls stayed silent.
class AppSceneUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::ResetForTests();
        Framework::CLogger::ResetForTests();
        // The helper class keeps static state, which would otherwise carry over from one case to
        // the next.
        TransformUtil::ResetForTests();
        // Added after the engine reset and before any case calls SetTag. "Player" is used below
        // without being added here.
        engine::Tags::Add("Zone");  // the game's own tags these cases set
        engine::Tags::Add("Npc");
        hook = engine::Application::logMessageReceived().Connect(
            [this](const std::string& m, const std::string&, engine::LogType t) {
                if (t == engine::LogType::Error) errors.push_back(m);
            });
    }
    void TearDown() override { engine::ResetForTests(); }

    // Creates an object directly under the parent. With ui set it gets a rect transform, and that
    // is what makes the destroy helpers treat it as a UI object.
    static SceneObject* Child(SceneObject* parent, const char* name, bool ui = false) {
        return ui ? SceneObject::CreateWithRect(name, parent->transform()) : SceneObject::Create(name, parent->transform());
    }

    std::vector<std::string> errors;
    engine::ConnectionId hook = 0;
};

// Follows two kinds of destruction. An object with a rect transform is detached and deactivated at
// once and dies 0.3 s later; other objects and single components die at the end of the frame.
TEST_F(AppSceneUtilTest, DestroyAndClearChildrenFollowTheUiRule) {
    SceneObject* canvas = SceneObject::CreateWithRect("Canvas");
    // Ref turns false once its object is destroyed, which lets the test watch the moment of
    // destruction. A raw pointer could not be tested safely after that.
    Ref<SceneObject> ui = Child(canvas, "Button", true);
    Ref<SceneObject> world = SceneObject::Create("Tree");
    Ref<Marker> marker = world->AddComponent<Marker>();

    // Null is accepted and does nothing.
    SceneObjectUtil::Destroy(nullptr);
    SceneObjectUtil::Destroy(ui.get());
    // Given a component, Destroy removes that component alone; its object is still alive after the
    // tick.
    SceneObjectUtil::Destroy(marker.get());
    // The UI object leaves its parent and goes inactive at once.
    ASSERT_TRUE(ui);
    EXPECT_EQ(ui->transform()->parent(), nullptr);
    EXPECT_FALSE(ui->activeSelf());
    EXPECT_EQ(canvas->transform()->childCount(), 0);
    // Destruction is deferred, so the component still exists until the frame ends.
    EXPECT_TRUE(marker);

    engine::Engine::Tick(0.02f);
    EXPECT_FALSE(marker);  // end of the frame
    EXPECT_TRUE(world);
    // Only 0.02 s have passed, well short of the 0.3 s delay.
    EXPECT_TRUE(ui);
    engine::Engine::Tick(0.2f);
    // Brings the time since the call to 0.02 + 0.2 + 0.2 = 0.42 s, past the delay.
    engine::Engine::Tick(0.2f);
    EXPECT_FALSE(ui);  // 0.3 s later

    // A UI panel: childless at once, children inactive, gone 0.3 s later. A plain object: children go
    // at the end of the frame.
    SceneObject* panel = SceneObject::CreateWithRect("Panel");
    std::vector<Ref<SceneObject>> uiChildren = {Child(panel, "a", true), Child(panel, "b", true), Child(panel, "c", true)};
    SceneObject* group = SceneObject::Create("Group");
    std::vector<Ref<SceneObject>> plainChildren = {Child(group, "x"), Child(group, "y")};
    SceneObjectUtil::ClearChildren(panel);
    SceneObjectUtil::ClearChildren(group);
    // Both counts are zero before any tick, so a caller can refill the parent in the same frame
    // without counting the old children.
    EXPECT_EQ(panel->transform()->childCount(), 0);
    EXPECT_EQ(group->transform()->childCount(), 0);
    for (auto& c : uiChildren) {
        ASSERT_TRUE(c);
        EXPECT_FALSE(c->activeSelf());
        EXPECT_EQ(c->transform()->parent(), nullptr);
    }
    // One short tick separates the two rules: the plain children are gone, while the UI children
    // wait for their delay.
    engine::Engine::Tick(0.02f);
    for (auto& c : plainChildren) EXPECT_FALSE(c);
    for (auto& c : uiChildren) EXPECT_TRUE(c);
    engine::Engine::Tick(0.2f);
    engine::Engine::Tick(0.2f);
    for (auto& c : uiChildren) EXPECT_FALSE(c);
}

namespace {
// On disable, UI-destroys the objects it is given (siblings of its own object).
class SiblingRemover : public engine::Behaviour {
    SELVANE_OBJECT(SiblingRemover, engine::Behaviour, "Test.SiblingRemover")
public:
    // Filled by the test after the component is added and before the panel is cleared.
    std::vector<Ref<SceneObject>> victims;

protected:
    // Runs while ClearChildren is still working through the panel, so the parent's child list
    // shrinks in the middle of that loop.
    void OnDisable() override {
        for (auto& v : victims) SceneObjectUtil::Destroy(v.get());
    }
};
SELVANE_REGISTER(SiblingRemover);
}  // namespace

// With children a, b, c and d, clearing starts at d, whose callback also takes a and b away. That
// leaves c at index 0, so a loop that simply went on to index 2 would reach past the end.
// ClearChildren has to allow for the list changing under it and still remove c.
TEST_F(AppSceneUtilTest, ClearChildrenSurvivesADisableCallbackThatRemovesSiblings) {
    SceneObject* panel = SceneObject::CreateWithRect("Panel");
    std::vector<Ref<SceneObject>> kids = {Child(panel, "a", true), Child(panel, "b", true), Child(panel, "c", true),
                                          Child(panel, "d", true)};
    // The last child goes first; its disable callback takes two siblings with it.
    kids[3]->AddComponent<SiblingRemover>()->victims = {kids[0], kids[1]};
    EXPECT_NO_THROW(SceneObjectUtil::ClearChildren(panel));
    EXPECT_EQ(panel->transform()->childCount(), 0);
    // Checks all four, whether ClearChildren or the callback removed them: both ways must leave
    // the object alive but inactive until the delay is over.
    for (auto& c : kids) {
        ASSERT_TRUE(c);
        EXPECT_FALSE(c->activeSelf()) << c->name();
    }
    engine::Engine::Tick(0.2f);
    // 0.4 s in total, past the 0.3 s delay for the objects removed by the callback too.
    engine::Engine::Tick(0.2f);
    for (auto& c : kids) EXPECT_FALSE(c) << "every child is gone 0.3 s later";
}

TEST_F(AppSceneUtilTest, FindingChildrenAndDescendants) {
    // The tree is Root with children A and X, where A has its own children B and X. The name X
    // therefore occurs at two depths.
    SceneObject* root = SceneObject::Create("Root");
    SceneObject* a = Child(root, "A");
    SceneObject* b = Child(a, "B");
    // Created before the direct child X and placed under the first child, so a plain depth-first
    // walk would meet this one first. The table expects the other, which shows that direct
    // children are compared before the search goes deeper.
    SceneObject* deepX = Child(a, "X");
    SceneObject* x = Child(root, "X");

    struct Case {
        const char* what;
        SceneObject* found;
        SceneObject* expected;
    };
    // The lookups run while the array is being built, so any errors they log are already recorded
    // when the list is checked after the loop.
    const Case cases[] = {
        {"FindChild by name", SceneObjectUtil::FindChild(root, "A"), a},
        {"FindChild compares whole names", SceneObjectUtil::FindChild(root, "A/B"), nullptr},
        {"FindChild is case-sensitive", SceneObjectUtil::FindChild(root, "a"), nullptr},
        {"FindOffspring by path", SceneObjectUtil::FindOffspring(root, "A/B"), b},
        {"FindOffspring of a plain name is a direct child only", SceneObjectUtil::FindOffspring(root, "B"), nullptr},
        {"a direct child beats a deeper match", GoUtil::FindChildRecursively(root, "X"), x},
        {"recursive search goes deep", GoUtil::FindChildRecursively(root, "B"), b},
        {"recursive search of a missing root", GoUtil::FindChildRecursively(nullptr, "B"), nullptr},
        {"scene roots", GoUtil::FindSceneRootChild("Root"), root},
        {"scene roots only", GoUtil::FindSceneRootChild("A"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.found, c.expected);
    }
    (void)deepX;
    // Covers the recursive search with a null root as well: it returns null silently, unlike
    // FindChild and FindOffspring below.
    EXPECT_TRUE(errors.empty());

    // A missing root is logged and gives null.
    EXPECT_EQ(SceneObjectUtil::FindChild(nullptr, "A"), nullptr);
    EXPECT_EQ(SceneObjectUtil::FindOffspring(nullptr, "A/B"), nullptr);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("SceneObject FindChild root null:A@", 0), 0u) << errors[0];
    // FindOffspring reports under the FindChild wording, so only the requested path tells the two
    // messages apart. The text after the @ is not compared.
    EXPECT_EQ(errors[1].rfind("SceneObject FindChild root null:A/B@", 0), 0u) << errors[1];

    // Components of found objects.
    b->AddComponent<Marker>();
    EXPECT_NE(SceneObjectUtil::FindOffspringComponent<Marker>(root, "A/B"), nullptr);
    // A exists but has no Marker. The one on its child B is not used, so the component must sit on
    // the found object itself.
    EXPECT_EQ(SceneObjectUtil::FindChildComponent<Marker>(root, "A"), nullptr);
    // This overload takes the type as a run-time value instead of a template argument.
    EXPECT_NE(SceneObjectUtil::FindOffspringComponent(root, Marker::StaticType(), "A/B"), nullptr);
    // Direct children only, in the order they were created; B and the deeper X are left out.
    EXPECT_EQ(SceneObjectUtil::GetChildren(root), (std::vector<SceneObject*>{a, x}));
}

// The chain is Top, Grand, Parent, Leaf, with tags on Top and Grand.
TEST_F(AppSceneUtilTest, TaggedParentsLayersAndTags) {
    SceneObject* top = SceneObject::Create("Top");
    SceneObject* grand = Child(top, "Grand");
    SceneObject* parent = Child(grand, "Parent");
    SceneObject* leaf = Child(parent, "Leaf");
    grand->SetTag("Player");
    top->SetTag("Zone");
    // Parent has no tag of its own, so the search passes it and stops at the nearest tagged
    // object, before it reaches Top.
    EXPECT_EQ(GoUtil::FindFirstTaggedParent(leaf), grand);
    SceneObject* lone = SceneObject::Create("Lone");
    // When nothing tagged is found the result is the starting object, not null.
    EXPECT_EQ(GoUtil::FindFirstTaggedParent(lone), lone);
    // Only ten levels are looked at.
    SceneObject* chain = top;
    // Builds ten untagged objects below Top. Counting the starting object, they use up the ten
    // levels, and the tagged Top would be the eleventh, so the search ends with the object it
    // started from.
    for (int i = 0; i < 10; ++i) chain = Child(chain, "n");
    EXPECT_EQ(GoUtil::FindFirstTaggedParent(chain), chain);

    SceneObjectUtil::SetLayerRecursively(grand, 5);
    EXPECT_EQ(grand->layer(), 5);
    EXPECT_EQ(leaf->layer(), 5);
    // The layer spreads downwards only; the parent of the starting object keeps its own.
    EXPECT_EQ(top->layer(), 0);
    // A null object is ignored here, whereas SetTagRecursively throws for it, so callers cannot
    // treat the two alike.
    SceneObjectUtil::SetLayerRecursively(nullptr, 5);
    SceneObjectUtil::SetTagRecursively(parent, "Npc");
    EXPECT_EQ(leaf->tag(), "Npc");
    EXPECT_EQ(grand->tag(), "Player");
    EXPECT_THROW(SceneObjectUtil::SetTagRecursively(nullptr, "Npc"), std::invalid_argument);

    const int layers[] = {0, 5, 37};
    // The bit number wraps at 32, so layer 37 lands on bit 5 like layer 5. The bits are combined
    // with OR: 1 | 32 | 32 = 33, where adding them would give 65.
    EXPECT_EQ(Framework::LayerUtil::GetLayerMask(layers), 33);
    const int masks[] = {1, 6, 32};
    // The inputs here are finished masks, not layer numbers: 1 | 6 | 32 = 39, with 6 already
    // covering layers 1 and 2.
    EXPECT_EQ(Framework::LayerUtil::GetLayerMaskUnion(masks), 39);
    EXPECT_EQ(Framework::LayerUtil::GetLayerMaskUnion({}), 0);
}

TEST_F(AppSceneUtilTest, ComponentsClonesAndParenting) {
    SceneObject* o = SceneObject::Create("O");
    Marker* m = SceneObjectUtil::AddComponentOnce<Marker>(o);
    // A second request returns the existing component, and the overload taking a run-time type
    // finds the same one.
    EXPECT_EQ(SceneObjectUtil::AddComponentOnce<Marker>(o), m);
    EXPECT_EQ(SceneObjectUtil::AddComponentOnce(o, Marker::StaticType()), m);
    EXPECT_EQ(SceneObjectUtil::AddComponentOnce<Marker>(nullptr), nullptr);

    auto prefab = engine::PrefabAsset::FromJson(R"({"name": "Coin"})");
    ASSERT_TRUE(prefab);
    EXPECT_EQ(SceneObjectUtil::Clone(prefab.get())->name(), "Coin(Clone)");
    // A name that is passed is used as it stands, even an empty one. Leaving the argument out
    // keeps the engine's "(Clone)" name.
    EXPECT_EQ(SceneObjectUtil::Clone(prefab.get(), std::string())->name(), "");
    SceneObject* under = SceneObjectUtil::CloneAndSetParent(prefab.get(), o->transform(), std::string("c"));
    EXPECT_EQ(under->transform()->parent(), o->transform());
    EXPECT_EQ(under->name(), "c");

    // Re-parenting keeps the local values, not the world position.
    SceneObject* parent = SceneObject::Create("P");
    // Moved off the origin so that keeping local values and keeping the world position give
    // different results: local (1, 2, 3) under (10, 0, 0) ends at world (11, 2, 3).
    parent->transform()->SetLocalPosition({10, 0, 0});
    SceneObject* child = SceneObject::Create("C");
    child->transform()->SetLocalPosition({1, 2, 3});
    child->transform()->SetLocalScale({2, 2, 2});
    EXPECT_EQ(SceneObjectUtil::AddChildToParent(parent, child, std::string("Kid")), child);
    EXPECT_EQ(child->name(), "Kid");
    EXPECT_EQ(child->transform()->localPosition(), glm::vec3(1, 2, 3));
    EXPECT_EQ(child->transform()->position(), glm::vec3(11, 2, 3));
    EXPECT_EQ(SceneObjectUtil::AddNewChildToParent(parent, std::string("New"))->transform()->parent(), parent->transform());
    EXPECT_EQ(SceneObjectUtil::AddTemplateChildToParent(parent, prefab.get())->name(), "Coin(Clone)");
    // Throws and leaves the child where it was, under the earlier parent.
    EXPECT_THROW(SceneObjectUtil::AddChildToParent(nullptr, child), std::invalid_argument);

    // Resets the local values, so the object ends at its parent's origin, not the world's.
    SceneObjectUtil::Reset(child);
    EXPECT_EQ(child->transform()->localPosition(), glm::vec3(0));
    EXPECT_EQ(child->transform()->localScale(), glm::vec3(1));

    float x = 0, y = 0, z = 0;
    // Takes the second object's position as a point in the first one's space: the origin under a
    // parent at (10, 0, 0) becomes (10, 0, 0). The three floats are overwritten with the result.
    GoUtil::TransformPoint(parent, SceneObject::Create("At", nullptr), x, y, z);
    EXPECT_EQ(glm::vec3(x, y, z), glm::vec3(10, 0, 0));
    SceneObject* far = SceneObject::Create("Far");
    far->transform()->SetPosition({12, 1, 0});
    // The opposite direction: world (12, 1, 0) less the parent's (10, 0, 0) gives (2, 1, 0), as
    // the parent is neither rotated nor scaled.
    GoUtil::InverseTransformPoint(parent, far, x, y, z);
    EXPECT_EQ(glm::vec3(x, y, z), glm::vec3(2, 1, 0));
}

// The object has no parent, so its local and world positions agree; that is why a local setter can
// be checked with a world getter.
TEST_F(AppSceneUtilTest, TransformsInPlainNumbers) {
    SceneObject* o = SceneObject::Create("O");
    engine::Transform* t = o->transform();
    TransformUtil::SetPos(t, 1, 2, 3);
    // Changes one axis and must leave the other two as they were.
    TransformUtil::SetPosY(t, 7);
    EXPECT_EQ(t->position(), glm::vec3(1, 7, 3));
    TransformUtil::SetLocalPosZ(t, -4);
    float x = 0, y = 0, z = 0;
    TransformUtil::GetLocalPos(t, x, y, z);
    EXPECT_EQ(glm::vec3(x, y, z), glm::vec3(1, 7, -4));
    EXPECT_EQ(TransformUtil::GetPosZ(t), -4);
    TransformUtil::SetLocalScale(t, 2, 3, 4);
    TransformUtil::GetLocalScale(t, x, y, z);
    EXPECT_EQ(glm::vec3(x, y, z), glm::vec3(2, 3, 4));
    TransformUtil::SetLocalRotation(t, 0, 90, 0);
    TransformUtil::GetLocalRotation(t, x, y, z);
    // Compared with a tolerance because angles are rounded on the way through the stored rotation.
    EXPECT_NEAR(y, 90.0f, 1e-3f);
    // This overload takes quaternion parts in the order x, y, z, w; (0, 0, 0, 1) is the identity
    // and clears the 90-degree turn.
    TransformUtil::SetRotation(t, 0, 0, 0, 1);
    EXPECT_NEAR(t->eulerAngles().y, 0.0f, 1e-3f);
    // A null transform throws instead of returning 0, which could be mistaken for a real
    // coordinate.
    EXPECT_THROW(TransformUtil::GetPosX(nullptr), std::invalid_argument);

    SceneObject* ui = SceneObject::CreateWithRect("UI");
    TransformUtil::SetAnchoredPos(ui->rectTransform(), 5, 6);
    TransformUtil::GetAnchoredPos(ui->rectTransform(), x, y);
    EXPECT_EQ(glm::vec2(x, y), glm::vec2(5, 6));

    // Hidden at world z -100, shown again at anchored z 0, x and y kept.
    ui->rectTransform()->SetLocalPosition({5, 6, 12});
    GoUtil::SetUIVisible(ui, false);
    EXPECT_EQ(ui->transform()->position().z, -100.0f);
    GoUtil::SetUIVisible(ui, true);
    EXPECT_EQ(ui->rectTransform()->localPosition().z, 0.0f);
    EXPECT_EQ(ui->rectTransform()->anchoredPosition(), glm::vec2(5, 6));
    GoUtil::SetUIVisible(o, true);  // not a UI object: unchanged
    // The -4 was set earlier in this case, so a helper that moved plain objects would change it.
    EXPECT_EQ(o->transform()->position().z, -4.0f);
}

TEST_F(AppSceneUtilTest, SetHeightKeepsTheAnchors) {
    SceneObject* canvas = SceneObject::CreateWithRect("Canvas");
    // The parent needs a known size, because stretched anchors span a fraction of it.
    canvas->rectTransform()->SetSizeDelta({1920, 1080});
    SceneObject* bar = SceneObject::CreateWithRect("Bar", canvas->transform());
    engine::RectTransform* rect = bar->rectTransform();
    // Point anchors: the size delta is the height.
    Framework::GeometryUtil::SetHeight(rect, 180);
    EXPECT_EQ(rect->rect().height, 180.0f);
    // Anchors stretched over a quarter of the parent's height.
    rect->SetAnchorMin({0, 0});
    // The anchors now span 0.25 × 1080 = 270 units. The size delta is added to that span, so a
    // height of 180 needs 180 - 270 = -90, and SetHeight has to run again after the anchors
    // change.
    rect->SetAnchorMax({1, 0.25f});
    Framework::GeometryUtil::SetHeight(rect, 180);
    EXPECT_FLOAT_EQ(rect->rect().height, 180.0f);
    EXPECT_FLOAT_EQ(rect->sizeDelta().y, 180.0f - 270.0f);
    EXPECT_THROW(Framework::GeometryUtil::SetHeight(nullptr, 1), std::invalid_argument);
}

// Lua has no reference parameters, so the three floats that GetPos fills in C++ come back as three
// results.
TEST_F(AppSceneUtilTest, ScriptsGetOutParametersAsExtraResults) {
    script::LuaState state;
    script::BindAll(state);
    SceneObject* root = SceneObject::Create("Root");
    Child(root, "A")->transform()->SetLocalPosition({1, 2, 3});
    state.SetGlobal("root", root);
    // A Lua table serves as the list of layers, a null pointer arrives as nil, and the exception
    // for a null transform becomes an error that pcall can catch.
    state.DoString(R"(
        local a = Framework.SceneObjectUtil.FindChild(root, 'A')
        assert(a.name == 'A')
        local x, y, z = Framework.TransformUtil.GetPos(a.transform)
        assert(x == 1 and y == 2 and z == 3, tostring(x) .. ' ' .. tostring(y) .. ' ' .. tostring(z))
        Framework.TransformUtil.SetLocalPosX(a.transform, 9)
        assert(Framework.TransformUtil.GetLocalPosX(a.transform) == 9)
        assert(Framework.LayerUtil.GetLayerMask({0, 5, 37}) == 33)
        assert(Framework.SceneObjectUtil.FindOffspring(root, 'A/B') == nil)
        assert(#Framework.SceneObjectUtil.GetChildren(root) == 1)
        assert(not pcall(Framework.TransformUtil.GetPosX, nil))
    )");
    state.Dispose();
}

// The helpers that take transforms and UI rectangles, reached the way a script reaches them.
TEST_F(AppSceneUtilTest, ScriptsPassTransformsAndRectanglesToTheHelpers) {
    script::LuaState state;
    script::BindAll(state);
    auto prefab = engine::PrefabAsset::FromJson(R"({"name": "Coin"})");
    ASSERT_TRUE(prefab);
    // Handed over as a Ref to the prefab; the local variable also keeps the asset alive until the
    // script has finished.
    state.SetGlobal("coin", Ref<engine::PrefabAsset>(prefab.get()));
    SceneObject* canvas = SceneObject::CreateWithRect("Canvas");
    // Gives the quarter-height anchors set in the script a span of 270 units, as in the height
    // test above.
    canvas->rectTransform()->SetSizeDelta({1920, 1080});
    SceneObject* bar = SceneObject::CreateWithRect("Bar", canvas->transform());
    state.SetGlobal("canvas", canvas);
    // The longer raw-string delimiter is needed because "Coin(Clone)" contains a parenthesis
    // followed by a quote, which would end a plain one. rawequal skips any equality metamethod, so
    // it proves that a C++ object reaches Lua as the same value each time. The error text is
    // searched as plain text, since a dot would otherwise match any character.
    state.DoString(R"lua(
        local U = Framework.TransformUtil
        local root = Engine.SceneObject.Create("Root")
        local t = root.transform
        U.SetPos(t, 1, 2, 3)
        U.SetLocalScale(t, 2, 2, 2)
        U.SetLocalRotation(t, 0, 90, 0)
        local x, y, z = U.GetLocalScale(t)
        assert(x == 2 and y == 2 and z == 2)
        assert(t.position == Vector3.New(1, 2, 3))
        assert(math.abs(t.localEulerAngles.y - 90) < 1e-3)

        clone = Framework.SceneObjectUtil.CloneAndSetParent(coin, t, "c")
        assert(clone.name == "c" and rawequal(clone.transform.parent, t))
        assert(Framework.SceneObjectUtil.CloneAndSetParent(coin, t).name == "Coin(Clone)")

        local bar = Framework.SceneObjectUtil.FindChild(canvas, "Bar")
        bar.transform.anchorMin = Vector2.New(0, 0)
        bar.transform.anchorMax = Vector2.New(1, 0.25)
        Framework.GeometryUtil.SetHeight(bar.transform, 180)
        U.SetAnchoredPos(bar.transform, 5, 6)
        local ax, ay = U.GetAnchoredPos(bar.transform)
        assert(ax == 5 and ay == 6)
        -- A plain transform is not a UI rectangle.
        local ok, err = pcall(Framework.GeometryUtil.SetHeight, t, 10)
        assert(not ok and err:find("Engine.RectTransform expected, got Engine.Transform", 1, true), err)
    )lua");
    // Read from the C++ side to show that the script changed the real rectangle. The later change
    // of the anchored position left the height alone.
    EXPECT_FLOAT_EQ(bar->rectTransform()->rect().height, 180.0f);
    EXPECT_EQ(bar->rectTransform()->anchoredPosition(), glm::vec2(5, 6));
    state.Dispose();
}

}  // namespace

// Marker belongs to the unnamed namespace closed above but can still be named here, in the same
// source file.
SELVANE_REGISTER(Marker);
