// The tag table, searches by tag, name and path (their order and what they skip), and layer names.
#include "engine/tags.h"

#include "engine/asset_prefab.h"
#include "engine/scene_manager.h"
#include "engine/scene_object.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using engine::SceneObject;
using engine::Tags;

// Turns objects into their names, keeping the order, so that a failed comparison prints something
// readable.
std::vector<std::string> Names(const std::vector<SceneObject*>& objects) {
    std::vector<std::string> out;
    for (SceneObject* o : objects) out.push_back(o->name());
    return out;
}

using TagTest = EngineTest;

TEST_F(TagTest, OnlyTagsOfTheTableAreTaken) {
    SceneObject* o = SceneObject::Create("O");
    // The order of this list matters further down: the object ends up with the last tag,
    // "HighlightSource", and the refused cases expect to find that one still in place.
    for (const char* builtIn : {"Untagged", "Respawn", "Finish", "EditorOnly", "MainCamera", "Player", "GameController",
                                "HighlightSource"}) {
        EXPECT_NO_THROW(o->SetTag(builtIn)) << builtIn;
        EXPECT_EQ(o->tag(), builtIn);
    }
    struct Case {
        const char* tag;
        const char* why;
    };
    const Case refused[] = {{"Spawner", "never added"}, {"player", "tags are case-sensitive"}, {"", "empty"},
                            {"Player ", "trailing space"}};
    for (const Case& c : refused) {
        EXPECT_THROW(o->SetTag(c.tag), std::invalid_argument) << c.why;
        EXPECT_EQ(o->tag(), "HighlightSource") << "a refused tag leaves the old one: " << c.why;
        // Searching for a tag outside the table is an error, just like setting one. A known tag
        // that no object has gives null or an empty list instead.
        EXPECT_THROW(SceneObject::FindWithTag(c.tag), std::invalid_argument) << c.why;
        EXPECT_THROW(SceneObject::FindObjectsWithTag(c.tag), std::invalid_argument) << c.why;
    }
    EXPECT_THROW(Tags::Add(""), std::invalid_argument);
    Tags::Add("Spawner");
    Tags::Add("Spawner");  // again: harmless
    o->SetTag("Spawner");
    EXPECT_EQ(SceneObject::FindWithTag("Spawner"), o);
    const auto all = Tags::All();
    // Added twice, listed once; the built-in "Untagged" keeps the first place in the table.
    EXPECT_EQ(std::count(all.begin(), all.end(), "Spawner"), 1);
    EXPECT_EQ(all.front(), "Untagged");
}

TEST_F(TagTest, ObjectsByTagComeInHierarchyOrderAndOnlyActive) {
    // Created out of hierarchy order on purpose: the kept root first, children reordered afterwards.
    SceneObject* kept = SceneObject::Create("Kept");
    kept->KeepAcrossSceneLoads();
    SceneObject* r1 = SceneObject::Create("R1");
    SceneObject* r2 = SceneObject::Create("R2");
    SceneObject* c2 = SceneObject::Create("C2", r1->transform());
    SceneObject* g = SceneObject::Create("G", c2->transform());
    SceneObject* c1 = SceneObject::Create("C1", r1->transform());
    // C1 is created after C2 but moved in front of it, so the order below R1 is C1, C2 and then
    // C2's child G. R1 itself gets no tag and must not show up.
    c1->transform()->SetAsFirstSibling();
    SceneObject* off = SceneObject::Create("Off", r2->transform());
    SceneObject* underOff = SceneObject::Create("UnderOff", off->transform());
    off->SetActive(false);
    // Inactive objects can be tagged too. Off is inactive itself and UnderOff through its parent,
    // and the searches have to skip both.
    for (SceneObject* o : {kept, r2, c2, g, c1, off, underOff}) o->SetTag("Respawn");

    // Roots come in order, with a parent before its children and a whole branch before the next
    // root. The kept root comes last although it was created first.
    EXPECT_EQ(Names(SceneObject::FindObjectsWithTag("Respawn")), (std::vector<std::string>{"C1", "C2", "G", "R2", "Kept"}));
    // The single search returns the first entry of that same order, not the first object tagged.
    EXPECT_EQ(SceneObject::FindWithTag("Respawn"), c1);
    EXPECT_TRUE(SceneObject::FindObjectsWithTag("Finish").empty());
    EXPECT_EQ(SceneObject::FindWithTag("Finish"), nullptr);
}

TEST_F(TagTest, FindByNameOrPathAnywhere) {
    SceneObject* root = SceneObject::Create("Root");
    SceneObject* mid = SceneObject::Create("Mid", root->transform());
    SceneObject* leaf = SceneObject::Create("Leaf", mid->transform());
    SceneObject* other = SceneObject::Create("Other");
    SceneObject* otherMid = SceneObject::Create("Mid", other->transform());
    SceneObject* hidden = SceneObject::Create("Hidden", otherMid->transform());
    hidden->SetActive(false);
    struct Case {
        const char* query;
        SceneObject* expected;
    };
    // A query without a leading slash may start at any depth, and the search goes on past a first
    // match that does not lead to the rest: "Other/Mid" gets to the second Mid. "Mid/" asks for a
    // child with an empty name and finds none.
    const Case cases[] = {
        {"Leaf", leaf},
        {"Mid", mid},  // the first in hierarchy order
        {"Mid/Leaf", leaf},
        {"Root/Mid/Leaf", leaf},
        {"/Root/Mid/Leaf", leaf},
        {"/Mid/Leaf", nullptr},  // a leading slash starts at a root
        {"Root/Leaf", nullptr},  // each name is the next one's parent
        {"Other/Mid", otherMid},
        {"Mid/Hidden", nullptr},  // inactive objects are not found
        {"Hidden", nullptr},
        {"Nobody", nullptr},
        {"Mid/", nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(SceneObject::Find(c.query), c.expected) << c.query;
}

TEST_F(TagTest, TemplateWithAnUndefinedTagBuildsUntaggedAndSaysSo) {
    auto prefab = engine::PrefabAsset::FromJson(R"({"name": "Crate", "tag": "NeverAdded"})");
    ASSERT_TRUE(prefab);
    SceneObject* copy = prefab->Instantiate();
    ASSERT_NE(copy, nullptr);
    // Unlike SetTag, building from a template does not throw for an unknown tag: the object is
    // still made, with the default tag and one logged error.
    EXPECT_EQ(copy->tag(), "Untagged");
    EXPECT_EQ(CountOf(engine::LogType::Error), 1);
}

TEST_F(TagTest, LayerNamesAreOneTable) {
    using engine::Layers;
    // The names are reset at both ends of the test, so it starts from the defaults and leaves
    // nothing in the shared table.
    Layers::ResetNames();
    EXPECT_EQ(Layers::NameToLayer("Default"), 0);
    Layers::SetName(8, "Ground");
    Layers::SetName(9, "Ground");  // a name belongs to one layer: it moves
    struct Case {
        int layer;
        const char* name;
    };
    // Layer 8 lost its name when layer 9 took it. Layer 31 is valid but unnamed, and -1 and 32 lie
    // outside 0..31; reading any of these gives an empty name, whereas setting a name on 32
    // throws.
    const Case cases[] = {{0, "Default"}, {8, ""}, {9, "Ground"}, {31, ""}, {-1, ""}, {32, ""}};
    for (const Case& c : cases) EXPECT_EQ(Layers::LayerToName(c.layer), c.name) << c.layer;
    EXPECT_EQ(Layers::NameToLayer("Ground"), 9);
    // The empty string does not match the unnamed layers; it counts as not found.
    EXPECT_EQ(Layers::NameToLayer(""), -1);
    EXPECT_THROW(Layers::SetName(32, "x"), std::invalid_argument);
    Layers::ResetNames();
    EXPECT_EQ(Layers::NameToLayer("Ground"), -1);
}

}  // namespace
