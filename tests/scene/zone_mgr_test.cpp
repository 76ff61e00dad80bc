// The zone manager: reading the description, pacing the requests, placing, giving up and keeping zones,
// road triggers and switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/application.h"
#include "engine/asset_prefab.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "scene/dyn_zone_mgr.h"
#include "script/class.h"
#include "tests/script_fixture.h"

namespace {

using engine::SceneObject;
using Framework::DynZoneMgr;
using Framework::Resource;
using Framework::ResourcePtr;
using Handler = Framework::ZoneResourceSource::CompleteHandler;

// A resource cache stand-in: requests are recorded, completions are delivered when the test says.
class FakeSource : public Framework::ZoneResourceSource {
public:
    // One recorded call. The frame is the fake's own step count, which lets a test check when a
    // request went out as well as its order.
    struct Request {
        std::string path;
        int frame;
    };

    // Logs each call, even for a path already known, and creates the resource on the first. The
    // handler may run inside this call, before the manager has the return value, or later from
    // Complete.
    ResourcePtr GetResource(const std::string& path, const Handler& handler) override {
        requests.push_back({path, frame});
        // A reference into the map, so the resource made below is stored at once under its path;
        // later insertions don't move map entries.
        ResourcePtr& res = resources[path];
        if (!res) {
            res = std::make_shared<Resource>();
            res->SetResPath(path);
            res->Retain();  // the cache's own reference
        }
        // A loaded bundle isn't enough: while its path is in preloadPending the handler waits like
        // one for an unloaded bundle. Tests use this to give up a zone between the two stages.
        if (res->IsDone() && !preloadPending.count(path)) {
            handler(res);
        } else {
            handlers[path].push_back(handler);
        }
        return res;
    }
    ResourcePtr GetResourceNoLoadIfNotExists(const std::string& path) override {
        // Looked up with find, because operator[] would leave an empty entry behind for a path
        // that was never requested.
        auto it = resources.find(path);
        return it == resources.end() ? nullptr : it->second;
    }
    // Removes a single registration, searching from the newest, and counts it only when one is
    // found. A handler already delivered is no longer listed and so doesn't raise `removed`.
    void RemoveListener(const std::string& path, const Handler& handler) override {
        auto& list = handlers[path];
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if (*it == handler) {
                // A reverse iterator's base() points one element further on, so it has to be
                // advanced first. With three handlers and a match on the last, `it.base()` is the
                // end, while `std::next(it).base()` is index 2, the match.
                list.erase(std::next(it).base());
                ++removed;
                return;
            }
    }
    // A path without a template yields a null asset, so tests only set up templates for the
    // elements they want placed.
    std::shared_ptr<engine::Asset> MainAsset(Resource& res) override { return templates[res.ResPath()]; }

    // Finishes a load and delivers it. The path must already have a resource, from a request or
    // put in by the test, since `res` is used without a check. State and error are set before the
    // handlers run because they look at both.
    void Complete(const std::string& path, bool ok = true) {
        ResourcePtr res = resources[path];
        res->SetIsDone(true);
        if (!ok) res->SetErrorText("failed");
        preloadPending.erase(path);
        // The handlers are taken out of the map before any runs. A handler may then request or
        // remove others without disturbing this loop, and removing one that is being delivered
        // finds nothing.
        auto list = std::move(handlers[path]);
        handlers.erase(path);
        for (auto& h : list) h(res);
    }
    void CompleteAll() {
        // The paths are collected first because Complete erases entries from `handlers`, which
        // would break a loop over that map. Lists emptied by RemoveListener are passed over.
        std::vector<std::string> paths;
        for (auto& [p, l] : handlers)
            if (!l.empty()) paths.push_back(p);
        for (auto& p : paths) Complete(p);
    }

    std::map<std::string, ResourcePtr> resources;
    std::map<std::string, std::vector<Handler>> handlers;
    std::map<std::string, std::shared_ptr<engine::PrefabAsset>> templates;
    std::map<std::string, bool> preloadPending;
    std::vector<Request> requests;
    // Raised by the fixture's Step before the manager runs, so requests of the first step are
    // recorded as frame 1.
    int frame = 0;
    int removed = 0;
};

// Runs `onEnable` whenever it is enabled: a template's copy is enabled inside Instantiate, and an
// element shown again by a road switch is enabled inside the switch.
class EnableHook : public engine::Behaviour {
    // The quoted type name is what the hooked template's JSON uses to ask for this component.
    SELVANE_OBJECT(EnableHook, engine::Behaviour, "Test.ZoneEnableHook")

public:
    // Shared by all instances, because the component is created and enabled inside Instantiate,
    // before a test could reach it to set a member. The functions often capture a test's locals,
    // so it must be emptied before those are used again.
    static inline std::function<void(EnableHook*)> onEnable;

protected:
    void OnEnable() override {
        // The function may destroy this very component, so nothing may touch the object after the
        // call.
        if (onEnable) onEnable(this);
    }
};

class ZoneMgrTest : public ::testing::Test {
protected:
    // The fake is installed before the manager exists, so no request can go elsewhere. Engine
    // messages are gathered in `logs` for the tests that expect a warning.
    void SetUp() override {
        engine::ResetForTests();
        DynZoneMgr::SetResourceSource(&source);
        mgr = DynZoneMgr::Get(SceneObject::Create("Zones"));
        hook = engine::Application::logMessageReceived().Connect(
            [this](const std::string& message, const std::string&, engine::LogType) { logs.push_back(message); });
    }
    void TearDown() override {
        // Emptied first, so that nothing enabled during the teardown runs a test's function.
        EnableHook::onEnable = nullptr;
        engine::Application::logMessageReceived().Disconnect(hook);
        engine::ResetForTests();
        // Comes after the reset: as the manager is destroyed it gives back references and removes
        // listeners through the source, which must still be set then.
        DynZoneMgr::SetResourceSource(nullptr);
    }

    // Drives the manager alone, without an engine frame, so one step is exactly one turn of the
    // streaming and completions come only from the fake.
    void Step(int n = 1) {
        for (int i = 0; i < n; ++i) {
            ++source.frame;
            mgr->StepZones();
        }
    }
    // Every element template is a plain object named after its path, or one with a fade.
    void Template(const std::string& path, bool withFade = false) {
        // The instance is called "T" plus the path, so a test can tell the template's own name
        // from the element's path: "a" gives "Ta".
        const std::string json = withFade ? R"({"name":"T)" + path + R"(","components":[{"type":"Framework.FadeBuilding"}]})"
                                          : R"({"name":"T)" + path + R"("})";
        // Filed under the full path the manager asks for, which is the default scene path of Read
        // followed by the element's path.
        source.templates["s/" + path] = engine::PrefabAsset::FromJson(json);
    }
    std::vector<std::string> RequestedPaths() const {
        std::vector<std::string> out;
        for (auto& r : source.requests) out.push_back(r.path);
        return out;
    }
    // Road triggers sit under a child named "Trigger", where the manager collects them on load.
    // Each pair is a road name and whether it starts active; inactive ones aren't registered.
    // Without pairs the child isn't made at all.
    static SceneObject* Container(const std::vector<std::pair<std::string, bool>>& triggers = {}) {
        SceneObject* c = SceneObject::Create("Zone");
        if (triggers.empty()) return c;
        SceneObject* t = SceneObject::Create("Trigger", c->transform());
        for (auto& [name, active] : triggers) {
            SceneObject* road = SceneObject::Create(name, t->transform());
            road->AddComponent<Framework::HRoadInvisibleObjects>();
            road->SetActive(active);
        }
        return c;
    }
    // The scene path has to be set before the description, since each zone takes it over as it is
    // read. The false means no restoring, so the text is really parsed, and parse errors pass
    // through to the test.
    void Read(const std::string& xml, const char* scenePath = "s/", int interval = 0) {
        mgr->SetSceneInfo(std::string(scenePath), interval, false);
        mgr->SetSceneDynInfo(xml);
    }

    FakeSource source;
    DynZoneMgr* mgr = nullptr;
    std::vector<std::string> logs;
    engine::ConnectionId hook = 0;
};

// Listed out of load order on purpose. "a" goes first for its type 1; the others have the default
// type and follow by x + z, "b" with 2 before "c" with 6.
const char* kThree = R"(<scene><zone index="5">
    <e path="c" pos="3_0_3" rotation="0_0_0"/>
    <e path="a" pos="1_0_0" rotation="0_0_0" type="1"/>
    <e path="b" pos="0_0_2" rotation="0_0_0"/>
  </zone></scene>)";

// ---- reading ----

TEST_F(ZoneMgrTest, AttributesReadWithTheirDefaultsAndNumberSyntax) {
    // A leading plus, an exponent and a bare fraction are all accepted. Parts after the third are
    // ignored even when they aren't numbers, and an empty optional attribute counts as absent.
    Read(R"(<r><z index="+7">
        <e path="a" pos="12.5_0_-3" rotation="0_90_0"/>
        <e path="b" pos="1e2_-.5_+3" rotation="1_2_3_ignored_x" scale="" type="" hroads=""/>
        <e path="c" pos="0_0_0" rotation="0_0_0" scale="2_2_2" type="-4"/>
      </z><empty index="8"/></r>)");
    auto zone = mgr->zones().Find(7);
    ASSERT_TRUE(zone);
    ASSERT_EQ(zone->dynLen(), 3);
    const auto& e = zone->dynElemes();
    EXPECT_EQ(e[0]->position, glm::vec3(12.5f, 0, -3));
    EXPECT_EQ(e[0]->rotation, glm::vec3(0, 90, 0));
    EXPECT_EQ(e[0]->scale, glm::vec3(1));
    EXPECT_EQ(e[0]->dynElemType, Framework::DynElemType::Building);
    EXPECT_EQ(e[1]->position, glm::vec3(100, -0.5f, 3));
    EXPECT_EQ(e[1]->rotation, glm::vec3(1, 2, 3));
    EXPECT_EQ(e[1]->scale, glm::vec3(1));
    // The empty type reads as the same default as a missing one.
    EXPECT_EQ(e[1]->dynElemType, 3);
    EXPECT_EQ(e[2]->scale, glm::vec3(2));
    // A number outside the known types is kept as it is, not replaced by the default.
    EXPECT_EQ(e[2]->dynElemType, -4);
    EXPECT_EQ(e[0]->GetPosStr(), "12.5_0_-3");
    EXPECT_EQ(zone->sceneResPath, "s/");
    EXPECT_EQ(mgr->zones().Find(8)->dynLen(), 0);
    // An empty hroads attribute registers no road at all, unlike an empty name between two hashes.
    EXPECT_TRUE(mgr->hroadInvisibles().empty());
}

TEST_F(ZoneMgrTest, UnreadableDescriptionsFailToTheCallerKeepingEarlierZones) {
    // This zone comes first in each description, so the checks can tell a failure that keeps what
    // was read before from one that stores nothing.
    const std::string good = R"(<z index="1"><e path="a" pos="0_0_0" rotation="0_0_0"/></z>)";
    struct Case {
        const char* zone;  // the second zone of the description
        const char* message;
    };
    // The limits are those of the target types: 1e39 exceeds the largest float, 1e-50 is below the
    // smallest one, and 4294967296 is 2 to the power 32, too big for a 32-bit integer. Leading
    // blanks, hexadecimal and "inf" are refused although common C parsers take them. The last row
    // breaks off inside a tag.
    const Case cases[] = {
        {R"(<z index="2"><e path="b" rotation="0_0_0"/></z>)", "\"pos\" is missing"},
        {R"(<z index="2"><e path="b" pos="" rotation="0_0_0"/></z>)", "\"pos\" is not a vector"},
        {R"(<z index="2"><e path="b" pos="1_2" rotation="0_0_0"/></z>)", "\"pos\" is not a vector"},
        {R"(<z index="2"><e path="b" pos="1_x_3" rotation="0_0_0"/></z>)", "\"pos\" is not a vector"},
        {R"(<z index="2"><e path="b" pos=" 1_2_3" rotation="0_0_0"/></z>)", "\"pos\" is not a vector"},
        {R"(<z index="2"><e path="b" pos="0x1_2_3" rotation="0_0_0"/></z>)", "\"pos\" is not a vector"},
        {R"(<z index="2"><e path="b" pos="inf_0_0" rotation="0_0_0"/></z>)", "\"pos\" is not a vector"},
        {R"(<z index="2"><e path="b" pos="1e39_0_0" rotation="0_0_0"/></z>)", "\"pos\" is not a vector"},
        {R"(<z index="2"><e path="b" pos="1e-50_0_0" rotation="0_0_0"/></z>)", "\"pos\" is not a vector"},
        {R"(<z index="2"><e path="b" pos="0_0_0"/></z>)", "\"rotation\" is missing"},
        {R"(<z index="2"><e path="b" pos="0_0_0" rotation="0_0_0" scale="1_1"/></z>)", "\"scale\" is not a vector"},
        {R"(<z index="2"><e path="b" pos="0_0_0" rotation="0_0_0" type="1.0"/></z>)", "\"type\" is not an integer"},
        {R"(<z index="2"><e path="b" pos="0_0_0" rotation="0_0_0" type="4294967296"/></z>)", "\"type\" is not an integer"},
        {R"(<z index="2"><e pos="0_0_0" rotation="0_0_0"/></z>)", "\"path\" is missing"},
        {R"(<z index="2"><e path="" pos="0_0_0" rotation="0_0_0"/></z>)", "\"path\" is empty"},
        {R"(<z><e path="b" pos="0_0_0" rotation="0_0_0"/></z>)", "\"index\" is missing"},
        {R"(<z index=""/>)", "\"index\" is not an integer"},
        {R"(<z index="two"/>)", "\"index\" is not an integer"},
        {R"(<z index="1"/>)", "duplicate key"},
        {R"(<z index="2"><e path="b")", "zone description: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        // Without this, zone 1 kept from the previous row would itself be reported as a duplicate.
        mgr->ClearSceneDynInfo();
        try {
            Read("<r>" + good + c.zone + "</r>");
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // Broken markup fails before any zone is taken over, so even the good one is absent. The
        // other rows fail on the second zone, after the first was stored.
        const bool malformed = std::string(c.message) == "zone description: ";
        EXPECT_EQ(mgr->zones().size(), malformed ? 0u : 1u);
        EXPECT_FALSE(mgr->zones().Contains(2));
    }
}

TEST_F(ZoneMgrTest, DescriptionsBeyondTheBoundsAreRefusedBeforeAnythingIsStored) {
    std::string many = "<r>";
    // The loop includes the limit, so it writes one zone more than is allowed.
    for (size_t i = 0; i <= DynZoneMgr::kMaxZones; ++i) many += "<z index=\"" + std::to_string(i) + "\"/>";
    EXPECT_THROW(Read(many + "</r>"), std::invalid_argument);
    EXPECT_EQ(mgr->zones().size(), 0u);
    // A string of n hashes splits into n + 1 names, so this is one road over the limit.
    std::string roads(DynZoneMgr::kMaxRoadsPerElement, '#');
    EXPECT_THROW(Read(R"(<r><z index="1"><e path="a" pos="0_0_0" rotation="0_0_0" hroads=")" + roads + R"("/></z></r>)"),
                 std::runtime_error);
    // One byte too long; the size is refused before the text is looked at, hence a different
    // exception from that for a missing root.
    EXPECT_THROW(mgr->SetSceneDynInfo(std::string(DynZoneMgr::kMaxDescriptionBytes + 1, ' ')), std::invalid_argument);
    // Deep nesting within the size bound reads without recursion; the first zone has no index.
    std::string deep;
    // Half a million levels cost 500000 x 3 + 500000 x 4 = 3.5 million bytes. A parser calling
    // itself for each level could run out of stack here.
    for (int i = 0; i < 500000; ++i) deep += "<a>";
    for (int i = 0; i < 500000; ++i) deep += "</a>";
    EXPECT_THROW(Read(deep), std::runtime_error);
    EXPECT_THROW(Read(""), std::runtime_error);  // no root element
}

TEST_F(ZoneMgrTest, RoadNamesSplitAtEveryHashKeepingEmptyOnes) {
    Read(R"(<r><z index="1"><e path="a" pos="0_0_0" rotation="0_0_0" hroads="A##B"/>
                           <e path="b" pos="0_0_0" rotation="0_0_0" hroads="A#A"/></z></r>)");
    const auto& roads = mgr->hroadInvisibles();
    // "A##B" gives A, an empty name and B, and "A#A" lists its element twice under A, so A has 1 +
    // 2 = 3 entries.
    EXPECT_EQ(roads.at("A").size(), 3u);
    EXPECT_EQ(roads.at("").size(), 1u);
    EXPECT_EQ(roads.at("B").size(), 1u);
}

// ---- streaming ----

TEST_F(ZoneMgrTest, RequestsArePacedByTheLoadInterval) {
    // idleFrame is the first step after which the zone no longer counts as loading, one turn
    // beyond its last request and wait.
    struct Case {
        int interval;
        std::vector<int> requestFrames;
        int idleFrame;
    };
    // With interval 2, two steps pass idle after each request, so requests fall on 1, 4 and 7 and
    // the zone ends on 10. With 0 they follow each other and the end comes on step 4.
    const Case cases[] = {{0, {1, 2, 3}, 4}, {2, {1, 4, 7}, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        mgr->ClearSceneDynInfo();
        // Assigned in place because the manager keeps the address of `source`. The scene is
        // cleared first, so the old zone lets go while its resources are still there. The frame
        // count starts again at 0.
        source = FakeSource();
        Read(kThree, "s/", c.interval);
        mgr->LoadZoneDynElems(5, Container(), 0, 0);
        auto zone = mgr->zones().Find(5);
        int idleAt = 0;
        // Twelve steps exceed the longest row, so a zone that never finishes leaves idleAt at 0
        // and fails instead of looping forever.
        for (int f = 1; f <= 12 && !idleAt; ++f) {
            Step();
            if (!zone->isLoading()) idleAt = f;
        }
        std::vector<int> frames;
        for (auto& r : source.requests) frames.push_back(r.frame);
        EXPECT_EQ(frames, c.requestFrames);
        EXPECT_EQ(idleAt, c.idleFrame);
    }
}

TEST_F(ZoneMgrTest, ElementsLoadByTypeThenAlongXPlusZ) {
    // Type outranks position: "zero" loads first in spite of its sum of 99. Within the default
    // type, "early" with -1 comes before "late" with 18, although "late" is written first.
    Read(R"(<r><z index="1">
        <e path="late" pos="9_0_9" rotation="0_0_0"/>
        <e path="ground" pos="50_0_0" rotation="0_0_0" type="1"/>
        <e path="early" pos="-1_0_0" rotation="0_0_0" type=""/>
        <e path="zero" pos="99_0_0" rotation="0_0_0" type="0"/>
        <e path="core" pos="0_0_0" rotation="0_0_0" type="2"/>
      </z></r>)");
    mgr->LoadZoneDynElems(1, Container(), 0, 0);
    // Five elements need five steps at interval 0; the sixth lets the zone finish.
    Step(6);
    EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"s/zero", "s/ground", "s/core", "s/early", "s/late"}));
}

TEST_F(ZoneMgrTest, CompletionsPlaceTheInstanceUnderTheContainer) {
    Read(R"(<r><z index="1"><e path="a" pos="1_2_3" rotation="0_90_0" scale="2_2_2"/></z></r>)");
    Template("a", true);
    SceneObject* container = Container();
    // The offset tells world from local coordinates: the element must end at world x = 1, which is
    // -9 within this container.
    container->transform()->SetPosition({10, 0, 0});
    // Only the last two digits of an id select the zone, so 101 loads the zone with index 1.
    mgr->LoadZoneDynElems(101, container, 0, 0);
    Step();
    source.Complete("s/a");
    const auto& elem = mgr->zones().Find(1)->dynElemes()[0];
    SceneObject* go = elem->go.get();
    ASSERT_TRUE(go);
    EXPECT_EQ(go->name(), "Ta");
    EXPECT_EQ(go->transform()->parent(), container->transform());
    EXPECT_NEAR(glm::distance(go->transform()->position(), glm::vec3(1, 2, 3)), 0.0f, 1e-4f);
    EXPECT_NEAR(go->transform()->eulerAngles().y, 90.0f, 1e-3f);
    EXPECT_EQ(go->transform()->localScale(), glm::vec3(2));
    EXPECT_TRUE(elem->fadeBuilding);
    // One reference is the cache's and the other is the placed element's.
    EXPECT_EQ(source.resources["s/a"]->RefCount(), 2);
}

TEST_F(ZoneMgrTest, ARoadHiddenBeforeItsElementsLoadBringsThemUpHiddenAndFadesThemIn) {
    Read(R"(<r><z index="1"><e path="faded" pos="0_0_0" rotation="0_0_0" hroads="A"/>
                           <e path="plain" pos="1_0_0" rotation="0_0_0" hroads="A"/></z></r>)");
    Template("faded", true);
    Template("plain");
    // No element of the road exists yet, so the manager has to remember the state by name and
    // apply it when the instances arrive.
    mgr->SetHRoadInvisibles(std::string("A"), false, false);
    mgr->LoadZoneDynElems(1, Container(), 0, 0);
    Step(2);
    source.CompleteAll();
    const auto& elems = mgr->zones().Find(1)->dynElemes();
    for (auto& e : elems) EXPECT_FALSE(e->go->activeSelf()) << e->path;
    mgr->SetHRoadInvisibles(std::string("A"), true, false);
    // Both are active at once: the one with a fade starts at alpha 0 and rises from there, the
    // plain one simply appears.
    for (auto& e : elems) EXPECT_TRUE(e->go->activeSelf()) << e->path;
    EXPECT_TRUE(elems[0]->fadeBuilding->isFading());
    EXPECT_EQ(elems[0]->fadeBuilding->nowAlpha(), 0.0f);
    EXPECT_THROW(mgr->SetHRoadInvisibles(std::nullopt, true, false), std::invalid_argument);
    // An unknown road is no error, unlike a null name.
    EXPECT_NO_THROW(mgr->SetHRoadInvisibles(std::string("nowhere"), true, true));
}

// Each row gives the zone up at another stage. A zone takes its reference in the completion, so
// before that there is only a handler to remove, and afterwards only a reference to release.
TEST_F(ZoneMgrTest, GivingUpAZoneReleasesOnlyWhatItsCompletionsTook) {
    struct Case {
        const char* name;
        bool complete;         // the completion ran before the destroy
        bool doneBeforeAsked;  // the bundle was already loaded, its asset preload still running
        int refsAfter;         // the cache's own reference is 1
        int removedHandlers;
    };
    const Case cases[] = {
        {"pending", false, false, 1, 1},
        {"completed", true, false, 1, 0},
        {"loaded, asset preload pending", false, true, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mgr->ClearSceneDynInfo();
        source = FakeSource();
        Template("a");
        Read(R"(<r><z index="1"><e path="a" pos="0_0_0" rotation="0_0_0"/></z></r>)");
        if (c.doneBeforeAsked) {
            // Built by hand because the fake's Complete would also end the preload. Loaded but
            // listed in preloadPending, the resource makes GetResource queue the handler.
            auto res = std::make_shared<Resource>();
            res->SetResPath("s/a");
            res->Retain();
            res->SetIsDone(true);
            source.resources["s/a"] = res;
            source.preloadPending["s/a"] = true;
        }
        mgr->LoadZoneDynElems(1, Container(), 0, 0);
        Step();
        if (c.complete) source.Complete("s/a");
        mgr->DestroyZoneDynElems(1);
        EXPECT_EQ(source.resources["s/a"]->RefCount(), c.refsAfter);
        // In the completed row the handler was already taken out for delivery, so there is none
        // left to remove.
        EXPECT_EQ(source.removed, c.removedHandlers);
        EXPECT_FALSE(mgr->zones().Find(1)->dynElemes()[0]->go);
        EXPECT_EQ(mgr->zones().Find(1)->requestedCount(), 0u);
        source.CompleteAll();  // late completions find no element
        EXPECT_FALSE(mgr->zones().Find(1)->dynElemes()[0]->go);
    }
}

// The zone key is the id's last two digits: 5 and 105 both reach zone 5, while triggers are kept
// under the full id.
TEST_F(ZoneMgrTest, IdsWithTheSameKeyShareTheZoneButNotTheirRoads) {
    Read(R"(<r><z index="5"><e path="a" pos="0_0_0" rotation="0_0_0"/></z>
              <z index="150"><e path="never" pos="0_0_0" rotation="0_0_0"/></z></r>)");
    Template("a");
    mgr->LoadZoneDynElems(5, Container({{"R5", true}}), 0, 0);
    Step();
    source.Complete("s/a");
    mgr->LoadZoneDynElems(105, Container({{"R105", true}}), 0, 0);  // the zone is still loaded: nothing twice
    Step(3);
    // Id 150 looks for zone 50, which isn't described, so the zone written with index 150 is never
    // requested.
    mgr->LoadZoneDynElems(150, Container(), 0, 0);
    Step(3);
    EXPECT_EQ(RequestedPaths(), std::vector<std::string>{"s/a"});
    EXPECT_EQ(mgr->zoneHroads().at(5), std::vector<std::string>{"R5"});
    EXPECT_EQ(mgr->zoneHroads().at(105), std::vector<std::string>{"R105"});
    // Destroying through 105 empties the shared zone although id 5 loaded it, but only the
    // triggers registered under 105 go.
    mgr->DestroyZoneDynElems(105);
    EXPECT_FALSE(mgr->zones().Find(5)->dynElemes()[0]->go);
    EXPECT_EQ(mgr->hroadInvisibleGos().count("R105"), 0u);
    EXPECT_EQ(mgr->hroadInvisibleGos().count("R5"), 1u);
}

TEST_F(ZoneMgrTest, AFailedOrDuplicateElementIsDroppedWhileOtherZonesGoOn) {
    Read(R"(<r><z index="1"><e path="dup" pos="0_0_0" rotation="0_0_0"/><e path="dup" pos="1_0_0" rotation="0_0_0"/></z>
              <z index="2"><e path="x" pos="0_0_0" rotation="0_0_0"/><e path="y" pos="0_0_0" rotation="0_0_0"/></z></r>)");
    Template("dup");
    mgr->LoadZoneDynElems(1, Container(), 0, 0);
    mgr->LoadZoneDynElems(2, Container(), 0, 0);
    Step(2);
    // Each zone takes its own turn in a step. The second "dup" is dropped in step 2, while zone 2
    // sends "y" in that same step.
    EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"s/dup", "s/x", "s/y"}));
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](auto& m) { return m.find("duplicate key [s/dup]") != std::string::npos; }));
    source.Complete("s/x", false);
    // The failed "x" is no longer counted as requested; "y" is still on its way.
    EXPECT_EQ(mgr->zones().Find(2)->requestedCount(), 1u);
    EXPECT_FALSE(mgr->zones().Find(2)->dynElemes()[0]->go);
}

TEST_F(ZoneMgrTest, RoadTriggersRegisterPerLoadAndGoWithTheirDestroy) {
    Read(R"(<r><z index="1"/></r>)");
    SceneObject* c1 = Container({{"R1", true}, {"R2", false}});
    mgr->LoadZoneDynElems(1, c1, 0, 0);
    // R2 is inactive, so only R1 is registered.
    EXPECT_EQ(mgr->hroadInvisibleGos().size(), 1u);
    // Another zone with a trigger of the same name fails at that trigger.
    EXPECT_THROW(mgr->LoadZoneDynElems(2, Container({{"R1", true}, {"R3", true}}), 0, 0), std::invalid_argument);
    EXPECT_EQ(mgr->hroadInvisibleGos().count("R3"), 0u);
    mgr->DestroyZoneDynElems(1);
    EXPECT_TRUE(mgr->hroadInvisibleGos().empty());
    // The first destroy removed the id's entry, so destroying without a load in between is an
    // error.
    EXPECT_THROW(mgr->DestroyZoneDynElems(1), std::out_of_range);

    // A trigger first active at a later load goes with that load's destroy.
    c1->transform()->Find("Trigger/R2")->sceneObject()->SetActive(true);
    mgr->LoadZoneDynElems(1, c1, 0, 0);
    EXPECT_EQ(mgr->hroadInvisibleGos().size(), 2u);
    mgr->DestroyZoneDynElems(1);
    EXPECT_TRUE(mgr->hroadInvisibleGos().empty());
    // Loading the same container again only works because the destroy removed both names; a
    // leftover would throw as a duplicate.
    EXPECT_NO_THROW(mgr->LoadZoneDynElems(1, c1, 0, 0));

    // An id without a zone in the description registers and unregisters its triggers too.
    mgr->LoadZoneDynElems(77, Container({{"R77", true}}), 0, 0);
    mgr->DestroyZoneDynElems(77);
    EXPECT_EQ(mgr->hroadInvisibleGos().count("R77"), 0u);
}

TEST_F(ZoneMgrTest, ZonesKeptAcrossASceneExitComeBackWithoutReading) {
    Read(kThree);
    Template("a");
    mgr->isLow = true;
    mgr->LoadZoneDynElems(5, Container({{"R", true}}), 0, 0);
    // One step is enough, since "a" is first in load order and is the only element this test
    // completes.
    Step();
    source.Complete("s/a");
    auto zone = mgr->zones().Find(5);

    // Keeping must come before clearing: the clear releases zones that nothing keeps, and would
    // also leave nothing to keep.
    mgr->CacheBeforeExit();
    mgr->ClearSceneDynInfo();
    EXPECT_EQ(mgr->zones().size(), 0u);
    EXPECT_TRUE(mgr->isLow);
    EXPECT_EQ(source.resources["s/a"]->RefCount(), 2);  // kept: the cache holds the zone

    mgr->SetSceneInfo(std::string("s/"), 0, true);
    // The text isn't valid XML, so accepting it shows that the kept zones were used and nothing
    // was parsed.
    EXPECT_NO_THROW(mgr->SetSceneDynInfo(std::string("not read")));
    EXPECT_EQ(mgr->zones().Find(5), zone);
    EXPECT_EQ(mgr->hroadInvisibleGos().count("R"), 1u);
    // Restoring counts for one call only. The next one parses its text again and fails on it.
    EXPECT_THROW(mgr->SetSceneDynInfo(std::string("<read again")), std::runtime_error);

    // A scene set up without restoring reads as usual and leaves the cache for later.
    mgr->CacheBeforeExit();
    mgr->ClearSceneDynInfo();
    mgr->SetSceneInfo(std::string("s/"), 0, false);
    mgr->SetSceneDynInfo(std::string(kThree));
    // The freshly read zone is a new object, while the kept one stays in the cache with its
    // element and reference.
    EXPECT_NE(mgr->zones().Find(5), zone);
    EXPECT_EQ(mgr->cachedZones().Find(5), zone);
    // Kept again over the old one: the old one lets go.
    mgr->CacheBeforeExit();
    // The new zone 5 has loaded nothing, so once the old one is replaced only the fake cache's own
    // reference is left.
    EXPECT_EQ(source.resources["s/a"]->RefCount(), 1);
    mgr->ClearCache();
    EXPECT_EQ(mgr->cachedZones().size(), 0u);
    EXPECT_FALSE(mgr->cacheFlag());
}

TEST_F(ZoneMgrTest, ClearingASceneLetsGoOfZonesNeitherDestroyedNorKept) {
    Read(kThree);
    Template("a");
    mgr->LoadZoneDynElems(5, Container(), 0, 0);
    // Two steps send two of the three requests. One is completed and one stays pending, so the
    // clear has both a reference to release and a handler to remove.
    Step(2);
    source.Complete("s/a");
    mgr->ClearSceneDynInfo();
    EXPECT_EQ(source.resources["s/a"]->RefCount(), 1);
    EXPECT_EQ(source.removed, 1);  // "s/c", still pending
    EXPECT_FALSE(mgr->sceneResPath());
}

TEST_F(ZoneMgrTest, DestroyingTheManagerLetsGoOfLiveAndKeptZones) {
    Read(R"(<r><z index="1"><e path="a" pos="0_0_0" rotation="0_0_0"/></z></r>)");
    Template("a");
    Template("b");
    mgr->LoadZoneDynElems(1, Container(), 0, 0);
    Step();
    source.Complete("s/a");
    mgr->CacheBeforeExit();
    mgr->ClearSceneDynInfo();
    // Read doesn't restore, so zone 1 stays in the cache while zone 2 becomes the live one.
    Read(R"(<r><z index="2"><e path="b" pos="0_0_0" rotation="0_0_0"/>
                           <e path="c" pos="1_0_0" rotation="0_0_0"/></z></r>)");
    mgr->LoadZoneDynElems(2, Container(), 0, 0);
    Step(2);
    source.Complete("s/b");  // "s/c" still pending
    // Both references must be held before the destroy, or the counts of 1 afterwards would prove
    // nothing.
    ASSERT_EQ(source.resources["s/a"]->RefCount(), 2);
    ASSERT_EQ(source.resources["s/b"]->RefCount(), 2);

    // Destroying the object ends the manager without a clear or destroy call first, so it has to
    // release the live and the kept zones itself.
    engine::Object::DestroyImmediate(mgr->sceneObject());
    // Asked through Exists, since Get would create a new manager.
    EXPECT_FALSE(DynZoneMgr::Exists());
    EXPECT_EQ(source.resources["s/a"]->RefCount(), 1);
    EXPECT_EQ(source.resources["s/b"]->RefCount(), 1);
    EXPECT_EQ(source.removed, 1);
}

// What a copy's components or a shown element's components run may destroy the copy, its container or
// the zone tables while the manager walks them.
TEST_F(ZoneMgrTest, ComponentsWokenByPlacingOrSwitchingMayDestroyWhatTheManagerWalks) {
    const std::string hooked = R"({"name":"Ta","components":[{"type":"Test.ZoneEnableHook"}]})";
    const char* road = R"(<r><z index="1"><e path="a" pos="0_0_0" rotation="0_0_0" hroads="A"/>
                                           <e path="b" pos="1_0_0" rotation="0_0_0" hroads="A"/></z></r>)";
    // Loads both elements and completes "a" first, the one with the hook. It returns a shared
    // pointer by value, so the element can still be examined after the hook or the test has
    // cleared the zone tables.
    auto load = [&](SceneObject* container) {
        Read(road);
        source.templates["s/a"] = engine::PrefabAsset::FromJson(hooked);
        Template("b");
        mgr->LoadZoneDynElems(1, container, 0, 0);
        Step(2);
        source.Complete("s/a");
        source.Complete("s/b");
        return mgr->zones().Find(1)->dynElemes()[0];
    };
    // Searches all messages of this test so far, so the steps below look for different texts.
    auto warned = [&](const std::string& what) {
        return std::any_of(logs.begin(), logs.end(),
                           [&](const std::string& m) { return m.find(what) != std::string::npos; });
    };

    // The copy destroys its container as it wakes: it is not placed, and goes.
    SceneObject* container = Container();
    // Runs inside Instantiate, after the copy exists but before the manager has placed it, so the
    // manager must check the container again afterwards.
    EnableHook::onEnable = [&](EnableHook*) { engine::Object::DestroyImmediate(container); };
    auto elem = load(container);
    EXPECT_FALSE(elem->go);
    EXPECT_TRUE(warned("is gone; the element is not placed"));
    mgr->ClearSceneDynInfo();
    // Emptied only after the zones have let go. A resource left marked as done would deliver its
    // handler inside the next Step instead of at Complete.
    source.resources.clear();

    // The copy destroys itself as it wakes.
    EnableHook::onEnable = [](EnableHook* h) { engine::Object::DestroyImmediate(h->sceneObject()); };
    elem = load(Container());
    EXPECT_FALSE(elem->go);
    EXPECT_TRUE(warned("was destroyed as it woke"));
    mgr->ClearSceneDynInfo();
    source.resources.clear();

    // An element shown by a road switch clears the scene's tables from its component.
    EnableHook::onEnable = nullptr;
    // With no hook function set, the element loads normally and can be switched below.
    elem = load(Container());
    ASSERT_TRUE(elem->go);
    // Hidden at once, because the hook only runs when an inactive object is enabled again.
    mgr->SetHRoadInvisibles(std::string("A"), false, true);
    // The switch is then in the middle of road A's list, with "b" still to come, when the tables
    // holding that list are cleared.
    EnableHook::onEnable = [this](EnableHook*) { mgr->ClearSceneDynInfo(); };
    mgr->SetHRoadInvisibles(std::string("A"), true, true);
    EXPECT_TRUE(mgr->hroadInvisibles().empty());
}

// ---- scripts ----

class ZoneScriptTest : public ScriptEngineTest {};

// The description repeats zone index 3, so the script gets an error after the first zone has been
// stored. The reads that follow rely on that zone's roads being kept.
TEST_F(ZoneScriptTest, ScriptsReadRoadsAndGetTheManagersErrors) {
    script::BindAll(*state);
    auto asset = std::make_shared<engine::TextAsset>(
        "desc", std::vector<uint8_t>{});
    const std::string xml = R"(<r><z index="3"><e path="a" pos="0_0_0" rotation="0_0_0" hroads="A#B"/></z><z index="3"/></r>)";
    auto good = std::make_shared<engine::TextAsset>("desc", std::vector<uint8_t>(xml.begin(), xml.end()));
    state->SetGlobal("desc", good.get());
    state->SetGlobal("empty", asset.get());
    const std::string error = ErrorOf(R"lua(
        mgr = Framework.DynZoneMgr.Get(Engine.SceneObject.Create("Zones"))
        mgr.isLow = true
        mgr:SetSceneInfo("scene/", 1, false)
        mgr:SetSceneDynInfo(desc)
    )lua");
    EXPECT_NE(error.find("duplicate key: zone index 3"), std::string::npos) << error;
    // Three values in one string: the length of road A's list, the path of B's first element and
    // the flag, which gives "1", "a" and "true". Lua lists start at 1.
    EXPECT_EQ(Eval("#mgr.hroadInvisibles.A .. mgr.hroadInvisibles.B[1].path .. tostring(mgr.isLow)"), "1atrue");
    EXPECT_EQ(Eval("mgr.hroadInvisibles.A[1]:GetScaleStr()"), "1_1_1");
    // Lua's nil arrives as the missing name that the manager refuses, and its message reaches the
    // script.
    EXPECT_NE(ErrorOf("mgr:SetHRoadInvisibles(nil, true, false)").find("road name is null"), std::string::npos);
    EXPECT_EQ(ErrorOf("mgr:SetHRoadInvisibles('A', false, true)"), "");
    EXPECT_NE(ErrorOf("mgr:SetSceneDynInfo(empty)").find("zone description"), std::string::npos);
    // A range instead of equality, because 0.05 stored as a float and widened to Lua's double is
    // about 0.0500000007.
    EXPECT_EQ(Eval("Framework.FadeBuilding.Get(Engine.SceneObject.Create('b')).AlphaStep < 0.0501"), "true");
    EXPECT_EQ(Eval("Framework.TagObjectContainer.New():Find('Player')"), "0");
}

}  // namespace

// Registration makes the type name known to the engine, so that a prefab's JSON can create the
// component.
SELVANE_REGISTER(EnableHook);
