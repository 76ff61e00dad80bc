/*
 * Runs prefab templates written as JSON through parsing and instantiation and checks the scene
 * objects that come out. A template reaches PrefabAsset either inside a bundle built in memory or
 * straight through FromJson, and Instantiate then makes copies of it. Spinner is the probe: it
 * records in Awake what it could see at that moment, which proves the order of field setting,
 * naming and waking. The fixture resets the engine around each test, while the field registration
 * is made once per process and has to outlast those resets.
 */
#include "engine/asset_prefab.h"
#include "engine/bundle.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/tags.h"
#include "tools/bundle_builder.h"

#include "asset_test_util.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct Spinner : engine::Behaviour {
    SELVANE_OBJECT(Spinner, engine::Behaviour, "Test.Prefab.Spinner")
public:
    float speed = 1.0f;
    std::string label = "none";
    glm::vec3 axis{0, 1, 0};
    bool loop = false;
    // Starts at a value that neither the default nor the templates use, so an Awake that did not
    // run shows up as -1.
    float speedAtAwake = -1.0f;
    std::string nameAtAwake;

protected:
    void Awake() override {
        speedAtAwake = speed;
        nameAtAwake = sceneObject()->name();
    }
};

class PrefabTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::ResetForTests();
        engine::Tags::Add("UI");  // the panel template's tag
        // SetUp runs for each test, but a function-local static is initialised once, so the fields
        // are not registered a second time.
        static bool registered = [] {
            engine::ComponentFields::Register(&Spinner::speed, "speed");
            engine::ComponentFields::Register(&Spinner::label, "label");
            engine::ComponentFields::Register(&Spinner::axis, "axis");
            engine::ComponentFields::Register(&Spinner::loop, "loop");
            return true;
        }();
        (void)registered;
    }
    void TearDown() override {
        engine::PlatformServices::Shutdown();
        engine::ResetForTests();
    }
};

// The Icon child sets speed alone, so its label has to fall back to the default. The Hidden child
// is inactive and gives no fields.
constexpr const char* kPanel = R"({
    "name": "Panel", "layer": 5, "tag": "UI",
    "rectTransform": {"sizeDelta": [200, 100], "anchorMin": [0, 0], "anchorMax": [1, 1]},
    "components": [{"type": "Test.Prefab.Spinner",
                    "fields": {"speed": 2.5, "label": "wheel", "axis": [1, 0, 0], "loop": true}}],
    "children": [
        {"name": "Icon", "transform": {"position": [1, 2, 3], "scale": [2, 2, 2]},
         "components": [{"type": "Test.Prefab.Spinner", "fields": {"speed": 7}}]},
        {"name": "Hidden", "active": false, "components": [{"type": "Test.Prefab.Spinner"}]}
    ]})";

TEST_F(PrefabTest, InstantiateCopiesTheHierarchyAndFieldsBeforeAwake) {
    tools::BundleDesc desc{"ui/panel.prefab.data", {}, {{"assets/gameassets/ui/panel.prefab", "Prefab", asset_test::Bytes(kPanel)}}};
    auto bundle = engine::AssetBundle::LoadFromMemory(tools::BuildBundle(desc));
    ASSERT_TRUE(bundle);
    auto prefab = std::dynamic_pointer_cast<engine::PrefabAsset>(bundle->LoadAsset("assets/gameassets/ui/panel.prefab"));
    ASSERT_TRUE(prefab);

    engine::SceneObject* a = prefab->Instantiate();
    // The second copy is parented under the first, which tests the parent argument and puts both
    // copies in one hierarchy.
    engine::SceneObject* b = prefab->Instantiate(a->transform());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->name(), "Panel(Clone)");
    EXPECT_EQ(a->layer(), 5);
    EXPECT_EQ(a->tag(), "UI");
    ASSERT_TRUE(a->rectTransform());
    EXPECT_EQ(a->rectTransform()->sizeDelta(), glm::vec2(200, 100));
    EXPECT_EQ(b->transform()->parent(), a->transform());

    auto* spin = a->GetComponent<Spinner>();
    ASSERT_TRUE(spin);
    EXPECT_EQ(spin->speed, 2.5f);
    EXPECT_EQ(spin->speedAtAwake, 2.5f);  // fields were set before Awake
    EXPECT_EQ(spin->label, "wheel");
    EXPECT_EQ(spin->axis, glm::vec3(1, 0, 0));
    EXPECT_TRUE(spin->loop);

    engine::Transform* icon = a->transform()->Find("Icon");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->localPosition(), glm::vec3(1, 2, 3));
    EXPECT_EQ(icon->localScale(), glm::vec3(2, 2, 2));
    EXPECT_EQ(icon->sceneObject()->GetComponent<Spinner>()->speed, 7.0f);
    EXPECT_EQ(icon->sceneObject()->GetComponent<Spinner>()->label, "none");  // default kept

    engine::Transform* hidden = a->transform()->Find("Hidden");
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->sceneObject()->activeSelf());
    // The component exists on the inactive child, but its Awake is held back. The parent's own
    // active state is unaffected.
    EXPECT_FALSE(hidden->sceneObject()->GetComponent<Spinner>()->awoken());
    EXPECT_TRUE(a->activeInHierarchy());

    // Copies are independent of each other.
    spin->speed = 9.0f;
    EXPECT_EQ(b->GetComponent<Spinner>()->speed, 2.5f);

    // Destroying ends the engine object while the shared_ptr still owns the C++ one, so the call
    // below is valid and answers null.
    engine::Object::DestroyImmediate(prefab.get());
    EXPECT_EQ(prefab->Instantiate(), nullptr);
}

TEST_F(PrefabTest, ACopyGivenANameHasItFromTheStart) {
    auto prefab = engine::PrefabAsset::FromJson(kPanel);
    ASSERT_TRUE(prefab);
    struct Case {
        std::optional<std::string> name;
        const char* expected;
    };
    // The optional keeps "no name given", which yields the "(Clone)" suffix, apart from a given
    // name, which is used unchanged.
    const Case cases[] = {{std::nullopt, "Panel(Clone)"}, {"Wheel", "Wheel"}, {"", ""}};
    for (const Case& c : cases) {
        engine::SceneObject* copy = c.name ? prefab->Instantiate(nullptr, *c.name) : prefab->Instantiate();
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->name(), c.expected);
        EXPECT_EQ(copy->GetComponent<Spinner>()->nameAtAwake, c.expected) << "Awake saw the final name";
    }
}

TEST_F(PrefabTest, BadTemplatesAreRefusedAndBadComponentsSkipped) {
    // A defect in a child or a component refuses the whole template, as with the child that has no
    // name or the position with two numbers.
    for (const char* bad : {"", "[]", R"({"layer": 1})", R"({"name": "a", "layer": 40})",
                            R"({"name": "a", "children": [{"tag": "x"}]})",
                            R"({"name": "a", "transform": {"position": [1, 2]}})",
                            R"({"name": "a", "components": [{"fields": {}}]})"}) {
        // Declared inside the loop so that a message left by an earlier case cannot satisfy the
        // check for this one.
        std::string why;
        EXPECT_FALSE(engine::PrefabAsset::FromJson(bad, "t", &why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
    // A component without a type is refused above, but one whose type is merely unknown still
    // parses and is left out of the copy.
    auto prefab = engine::PrefabAsset::FromJson(
        R"({"name": "a", "components": [{"type": "No.Such.Type"},
             {"type": "Test.Prefab.Spinner", "fields": {"speed": "fast", "unknown": 1, "label": "ok"}}]})");
    ASSERT_TRUE(prefab);
    engine::SceneObject* go = prefab->Instantiate();
    ASSERT_TRUE(go);
    // Spinner is listed after the unknown type, so finding it shows that skipping one component
    // does not stop the next.
    auto* spin = go->GetComponent<Spinner>();
    ASSERT_TRUE(spin);
    EXPECT_EQ(spin->speed, 1.0f);  // the bad value is skipped
    EXPECT_EQ(spin->label, "ok");
}

}  // namespace
