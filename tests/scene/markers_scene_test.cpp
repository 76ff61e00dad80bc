// Fixed NPC markers, story NPCs pushing their position to their script unit, the sky blend by focus x
// (down to the pixels its shader draws), the point record's names and the scene-root authoring aid.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/clogger.h"
#include "core/lua_client.h"
#include "core/lua_component_container.h"
#include "engine/application.h"
#include "engine/asset.h"
#include "engine/engine.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/render_pass.h"
#include "engine/render/shader.h"
#include "engine/scene_object.h"
#include "scene/fixed_npc.h"
#include "scene/scene_markers.h"
#include "scene/sky_transition.h"
#include "script/class.h"
#include "tests/script_fixture.h"

namespace {

using Framework::SceneFixedNpc;
using Framework::SceneFixedNpcMgr;
using Framework::SkyTransition;
using engine::SceneObject;

// Covers the scene's marker components and the sky blend, each driven through real scene objects.
// Fixed NPC markers enter the manager's lists when they wake and leave them when destroyed; story
// NPCs push their position to a script function on engine ticks; SkyTransition turns a focus x
// into a blend weight on the materials of registered zones. Console messages are collected in a
// vector so that tests can count exact texts. The managers are shared singletons, so the engine
// reset and the clearing of the sky zones keep one test's objects out of the next.
class MarkersTest : public ::testing::Test {
protected:
    // The hook is connected after the engine reset; a test that resets the engine again and still
    // needs the console has to connect it anew.
    void SetUp() override {
        engine::ResetForTests();
        hook = engine::Application::logMessageReceived().Connect(
            [this](const std::string& m, const std::string&, engine::LogType t) { console.push_back({m, t}); });
    }
    // The sky singleton holds on to zones and materials, so it is emptied before the engine goes.
    void TearDown() override {
        SkyTransition::Instance().Clear();
        engine::ResetForTests();
    }
    // Counts messages whose type and whole text both match; a text that merely contains the wanted
    // words is not counted.
    int Count(engine::LogType type, const std::string& text) const {
        int n = 0;
        for (const auto& [m, t] : console) n += t == type && m == text;
        return n;
    }
    // Waking uses RecordCode to decide on the record list and autoDisable to hide the object. On
    // an active object both would still hold their defaults at that moment.
    static SceneFixedNpc* Npc(const std::string& name, int code, bool autoDisable = false) {
        // Added while inactive, so that the authored values are in place when it wakes.
        SceneObject* go = SceneObject::Create(name);
        go->SetActive(false);
        auto* npc = go->AddComponent<SceneFixedNpc>();
        npc->RecordCode = code;
        npc->autoDisable = autoDisable;
        go->SetActive(true);
        return npc;
    }
    std::vector<std::pair<std::string, engine::LogType>> console;
    engine::ConnectionId hook = 0;
};

TEST_F(MarkersTest, RecordCodesFindUpToFourMarkersOfEitherSign) {
    struct Case {
        const char* name;
        std::vector<int> codes;
        int query;
        std::vector<int> found;  // indices into the markers made
        int errors;
    };
    // The sign of both code and query is ignored, and matches come in the order the markers were
    // made. Five markers with code 7 fill the four results with the first four and log one error
    // for the one that does not fit.
    const std::vector<Case> cases = {
        {"both signs in order", {5, -5, 3, 5}, 5, {0, 1, 3}, 0},
        {"five of one code", {7, 7, 7, 7, 7}, 7, {0, 1, 2, 3}, 1},
        {"code 0 is a code too", {0, 4}, 0, {0}, 0},
        {"the negative query", {5, -5}, -5, {0, 1}, 0},
        {"none", {1, 2}, 9, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs an empty marker list, as markers from the row before would match too.
        engine::ResetForTests();
        console.clear();
        hook = engine::Application::logMessageReceived().Connect(
            [this](const std::string& m, const std::string&, engine::LogType t) { console.push_back({m, t}); });
        std::vector<SceneFixedNpc*> made;
        for (size_t i = 0; i < c.codes.size(); ++i) made.push_back(Npc("npc" + std::to_string(i), c.codes[i]));
        // All four results start out as a valid marker, so a null afterwards proves that the call
        // itself cleared the unused ones.
        SceneFixedNpc* out[4] = {made[0], made[0], made[0], made[0]};
        SceneFixedNpcMgr::Instance().GetByRecord(c.query, out[0], out[1], out[2], out[3]);
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(out[i], i < c.found.size() ? made[c.found[i]] : nullptr) << i;
        // The message ends with the query as given, sign included.
        EXPECT_EQ(Count(engine::LogType::Error, "sceneFixedNpc needs more return Num by record:" + std::to_string(c.query)),
                  c.errors);
    }
}

TEST_F(MarkersTest, MarkersAreListedWhileTheyLiveWhateverTheirCodeBecomes) {
    SceneFixedNpc* plain = Npc("Smith", 0);
    SceneFixedNpc* hidden = Npc("Guard", 3, true);
    SceneFixedNpc* renamed = Npc("Clerk", 6);
    auto& mgr = SceneFixedNpcMgr::Instance();
    // The full list holds markers with code 0 and hidden ones as well, in the order they woke.
    EXPECT_EQ(mgr.GetList(), (std::vector<SceneFixedNpc*>{plain, hidden, renamed}));
    EXPECT_EQ(mgr.GetRecordList(), (std::vector<SceneFixedNpc*>{hidden, renamed})) << "code 0 is not a record";
    EXPECT_FALSE(hidden->sceneObject()->activeSelf()) << "autoDisable hides it once listed";

    // Drops what was logged while the markers woke, so the counts below belong to the lookup
    // alone.
    console.clear();
    // The lookup logs the name, the size of the list and each marker it passes over: Smith is
    // passed, Guard matches, and Clerk is not reached.
    EXPECT_EQ(mgr.GetFixedNpcByName("Guard"), hidden) << "a hidden marker is still found";
    EXPECT_EQ(Count(engine::LogType::Log, "GetFixedNpcByName:Guard"), 1);
    EXPECT_EQ(Count(engine::LogType::Log, "ListCount:3"), 1);
    EXPECT_EQ(Count(engine::LogType::Log, "check:Smith"), 1);
    EXPECT_EQ(Count(engine::LogType::Log, "check:Clerk"), 0) << "the walk stops at the match";
    EXPECT_EQ(mgr.GetFixedNpcByName("Nobody"), nullptr);

    // A code written to 0 after waking must not keep a destroyed marker in the record list.
    renamed->RecordCode = 0;
    // Removal must go by the marker and not by its present code, which is 0 by now. The second one
    // is destroyed while inactive and has to leave both lists too; a pointer left behind would
    // dangle.
    engine::Object::DestroyImmediate(renamed->sceneObject());
    engine::Object::DestroyImmediate(hidden->sceneObject());
    EXPECT_EQ(mgr.GetList(), std::vector<SceneFixedNpc*>{plain});
    EXPECT_TRUE(mgr.recordList.empty());
}

// A script host whose start script defines the story functions; the setter records its calls.
class StoryNpcTest : public MarkersTest {
protected:
    // The process id in the name keeps test processes running side by side from overwriting each
    // other's start script.
    void SetUp() override {
        MarkersTest::SetUp();
        folder = std::filesystem::temp_directory_path() / ("selvane-story-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
    }
    // The engine and its script host go first, and the folder with the start script after them.
    void TearDown() override {
        MarkersTest::TearDown();
        std::filesystem::remove_all(folder);
    }
    // Writes the start script anew and boots a host from it, so a later call replaces the earlier
    // file. The stream is a temporary that closes at the end of its statement, which puts the
    // whole text on disk before Init loads it. Each push is recorded as the unit's name, a colon,
    // then x and z.
    Framework::LuaClient* Host(const std::string& tag) {
        std::ofstream(folder / "start.lua") << "tag = '" << tag << R"lua('
            pushes = {}
            UnitKirnBase = {setPos = function(unit, x, z)
                pushes[#pushes + 1] = (unit and unit.name or 'nil') .. ':' .. x .. ',' .. z
            end}
            TaskCmdControllerBase = {getStoryMainPlayerX = function() return 1 end,
                                     getStoryMainPlayerZ = function() return -2 end}
        )lua";
        auto* go = SceneObject::Create("SelvaneStarter");
        auto* host = go->AddComponent<Framework::LuaClient>();
        host->Init({folder.string()}, "start", "zh");
        return host;
    }
    // Joins the recorded pushes with spaces inside the script state and fetches the text through a
    // global. The main state is asked for on each call, so this also works after a host has been
    // replaced.
    std::string Pushes() {
        auto& L = Framework::LuaClient::GetMainState();
        L.DoString("__p = table.concat(pushes, ' ')");
        return L.GetGlobal("__p").Type() == LUA_TSTRING ? L.Call<std::string>("tostring", L.GetGlobal("__p")) : "";
    }
    static void Frame() { engine::Engine::Tick(1.0f / 30); }
    std::filesystem::path folder;
};

TEST_F(StoryNpcTest, PushesOnlyChangesToTheLastUnitComponentAndFollowsANewScriptState) {
    Framework::LuaClient* host = Host("first");
    auto& L = Framework::LuaClient::GetMainState();
    SceneObject* npc = SceneObject::Create("StoryNpc");
    auto* container = Framework::LuaComponentContainer::Get(npc);
    // UnitB must win over UnitA because it comes later, while Xunit comes last of all and still
    // does not count as a unit component.
    for (const char* name : {"UnitA", "Talker", "UnitB", "Xunit"}) {
        L.DoString(std::string("__t = {name = '") + name + "'}");
        container->AddEntry(name, script::LuaTable(L.GetTable("__t")));
    }
    // Added after the entries, because the unit is looked up as the component wakes.
    auto* story = npc->AddComponent<Framework::StoryNpcUtil>();
    EXPECT_EQ(story->unitCompName, "UnitB");
    EXPECT_TRUE(story->unit);

    Frame();
    EXPECT_EQ(Pushes(), "") << "a unit standing at 0, 0 from the start is not pushed";
    // x changes from 0 to 3. The second frame sees no further change, so exactly one push is
    // expected, and the height of 7 does not appear in it.
    npc->transform()->SetPosition({3, 7, 0});
    Frame();
    Frame();
    EXPECT_EQ(Pushes(), "UnitB:3,0") << "pushed once, on the change of x";
    // Only z differs from what was last pushed, but a push carries both coordinates.
    npc->transform()->SetPosition({3, 9, 4.5f});
    Frame();
    EXPECT_EQ(Pushes(), "UnitB:3,0 UnitB:3,4.5") << "a height change alone is no move";
    // The offset is the NPC's position minus the story player's, which the start script fixes at 1
    // and -2: 3 - 1 = 2 and 4.5 - (-2) = 6.5.
    story->ShowOffset();
    EXPECT_EQ(story->offsetX, 2.0f);
    EXPECT_EQ(story->offsetZ, 6.5f);

    // The host goes and a new one comes: the shared functions are those of the new state.
    host->Destroy();
    engine::Object::DestroyImmediate(host->sceneObject());
    // The new host has a fresh pushes table, so the earlier entries are gone. From here on the
    // state is fetched again through GetMainState, since L was taken from the first host.
    Host("second");
    // x has to change here, as an NPC that stands still pushes nothing to the new state.
    npc->transform()->SetPosition({5, 0, 4.5f});
    Frame();
    EXPECT_EQ(Pushes(), "nil:5,4.5") << "the unit table went with the old state";
    // A function kept from the old state would point into a closed one, so the shared function
    // must belong to the new main state.
    EXPECT_EQ(Framework::StoryNpcUtil::applyPosFun().MainState(), Framework::LuaClient::GetMainState().L());
}

TEST_F(StoryNpcTest, WithoutAUnitComponentTheSetterGetsNil) {
    Host("plain");
    SceneObject* npc = SceneObject::Create("Lonely");
    // The object has no script container at all; the component must cope and still push its moves.
    auto* story = npc->AddComponent<Framework::StoryNpcUtil>();
    EXPECT_FALSE(story->unit);
    npc->transform()->SetPosition({1, 0, 1});
    Frame();
    EXPECT_EQ(Pushes(), "nil:1,1");
}

// A renderer of sky material under `parent`.
std::shared_ptr<engine::Material> SkyRenderer(SceneObject* parent, const std::string& name, const char* shader) {
    auto* go = SceneObject::Create(name, parent->transform());
    auto material = std::make_shared<engine::Material>(engine::Shader::Find(shader));
    material->SetName(name + "Sky");
    // Set as the shared material, so the pointer returned to the test is the one the renderer
    // holds, and weights written by the sky can be read from it.
    go->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(material);
    return material;
}

// OnZoneShow expects the path RotateCore/SkyBox below the zone; leaving out the last part makes a
// zone that must be refused.
SceneObject* Zone(const std::string& name, bool withSkyBox = true) {
    SceneObject* zone = SceneObject::Create(name);
    SceneObject* core = SceneObject::Create("RotateCore", zone->transform());
    if (withSkyBox) SceneObject::Create("SkyBox", core->transform());
    return zone;
}

TEST_F(MarkersTest, SkyMaterialsBlendByTheFocusAcrossTheirZone) {
    auto& sky = SkyTransition::Instance();
    SceneObject* zone = Zone("Zone1");
    // Near hangs below the sky box and Far directly below the zone, and both are collected. Plain
    // is left out for its shader, and Hidden because its object is inactive.
    auto near = SkyRenderer(zone->transform()->Find("RotateCore/SkyBox")->sceneObject(), "Near", "kirn/scene/sky_blend");
    auto far = SkyRenderer(zone, "Far", "kirn/scene/sky_blend_transparent");
    auto plain = SkyRenderer(zone, "Plain", "Selvane/Unlit/Texture");
    SceneObject* off = SceneObject::Create("Off", zone->transform());
    auto hidden = SkyRenderer(off, "Hidden", "kirn/scene/sky_blend_nofog");
    off->SetActive(false);

    sky.OnZoneShow(3, 10, 30, zone);
    // If this call replaced the range, a focus of 20 would lie before 100 and give weight 0
    // instead of the 0.5 expected below.
    sky.OnZoneShow(3, 100, 200, zone);  // already registered: changes nothing
    ASSERT_EQ(sky.zoneInfos().size(), 1u);
    EXPECT_EQ(sky.zoneInfos().at(3).skyMats, (std::vector<std::shared_ptr<engine::Material>>{near, far}));
    // The weight is (x - 10) / (30 - 10), held between 0 and 1: 25 gives 15 / 20 = 0.75, and 5 and
    // 40 stop at the ends.
    for (auto [x, w] : std::vector<std::pair<float, float>>{{5, 0}, {10, 0}, {20, 0.5f}, {25, 0.75f}, {30, 1}, {40, 1}}) {
        sky.SetFocusX(x);
        EXPECT_EQ(near->GetFloat("_Blend"), w) << x;
        EXPECT_EQ(far->GetFloat("_Blend"), w) << x;
    }
    // The 1 comes from the last focus of the loop, x = 40. Without the guard the NaN could end up
    // in the material.
    sky.SetFocusX(std::nanf(""));
    EXPECT_EQ(near->GetFloat("_Blend"), 1.0f) << "a focus that is not a number writes nothing";
    EXPECT_EQ(hidden->GetFloat("_Blend"), 0.0f);
    // The dump lists material names in the order they were collected, after the zone's key.
    EXPECT_EQ(sky.DumpInfo(), "BlendSkybox,count=1\n[3,(NearSky, FarSky)]");

    // Zones lacking the sky box or any sky material are not registered.
    SceneObject* bare = Zone("Zone2", false);
    // Zone 4 has a sky material but no sky box, zone 5 a sky box but no sky material, and zone 6
    // no object. The count stays at the one zone registered before.
    SkyRenderer(bare, "Bare", "kirn/scene/sky_blend");
    sky.OnZoneShow(4, 0, 10, bare);
    sky.OnZoneShow(5, 0, 10, Zone("Zone3"));
    sky.OnZoneShow(6, 0, 10, nullptr);
    EXPECT_EQ(sky.zoneInfos().size(), 1u);

    // A focus of 10 would have given the zone weight 0, so the remaining 1 shows that its
    // materials are no longer written.
    sky.OnZoneDestroy(3);
    sky.SetFocusX(10);
    EXPECT_EQ(near->GetFloat("_Blend"), 1.0f) << "a removed zone keeps its last weight";
    EXPECT_EQ(sky.DumpInfo(), "BlendSkybox,count=0");
}

TEST_F(MarkersTest, TheSkyShaderDrawsTheTwoSkiesByTheirWeight) {
    // With 8 by 8 pixels and an orthographic half-height of 4 centred on (4, 4), one world unit is
    // one pixel and the 8 by 8 quad fills the screen.
    engine::Screen::SetResolution(8, 8);
    auto* cam = SceneObject::Create("Camera")->AddComponent<engine::Camera>();
    cam->SetOrthographic(true);
    cam->SetOrthographicSize(4);
    cam->transform()->SetPosition({4, 4, -10});
    auto mesh = std::make_shared<engine::Mesh>("quad");
    mesh->SetVertices({{0, 0, 0}, {0, 8, 0}, {8, 8, 0}, {8, 0, 0}});
    mesh->SetUVs(0, std::vector<glm::vec2>{{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    mesh->SetTriangles({0, 1, 2, 2, 3, 0});
    auto* quad = SceneObject::Create("Sky");
    quad->AddComponent<engine::MeshFilter>()->SetSharedMesh(mesh);
    auto material = std::make_shared<engine::Material>(engine::Shader::Find("kirn/scene/sky_blend"));
    // A texture of a single pixel gives the same colour at every UV, so the result depends on the
    // weight alone. Apply comes after the pixel is set, to pass it on for drawing.
    auto solid = [](glm::u8vec4 c) {
        auto t = std::make_shared<engine::Texture2D>(1, 1);
        t->SetPixel32(0, 0, c);
        t->Apply();
        return t;
    };
    material->SetTexture("_MainTex", solid({255, 0, 0, 255}));
    material->SetTexture("_BlendTex", solid({0, 0, 255, 255}));
    quad->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(material);
    struct Case {
        float blend;
        glm::u8vec4 pixel;
    };
    // Weight 0 shows the main texture and weight 1 the blend texture. At 0.5 both channels come to
    // 127.5, and the test pins the rounded results, 127 for red and 128 for blue. -3 and 7 must
    // look like 0 and 1.
    for (const Case& c : std::vector<Case>{{0, {255, 0, 0, 255}}, {1, {0, 0, 255, 255}}, {0.5f, {127, 0, 128, 255}},
                                           {-3, {255, 0, 0, 255}}, {7, {0, 0, 255, 255}}}) {
        material->SetFloat("_Blend", c.blend);
        // The tick renders the frame, so the pixel may be read only after it.
        engine::Engine::Tick(1.0f / 30);
        EXPECT_EQ(engine::ScreenBuffer::buffer().GetPixel(4, 4), c.pixel) << c.blend;
    }
}

TEST_F(MarkersTest, PointTypeNames) {
    using PT = Framework::PointModel::PointType;
    // A value outside the enum yields the bare prefix instead of failing.
    for (auto [type, name] : std::vector<std::pair<PT, std::string>>{
             {PT::npc, "conf_npc"}, {PT::bornPos, "conf_bornPos"}, {PT::fightPos, "conf_fightPos"}, {static_cast<PT>(9), "conf_"}}) {
        EXPECT_EQ(Framework::PointModel::GetName(type), name);
    }
    Framework::PointModel a;
    a.id = "p1";
    a.bornPos = {1, 2, 3};
    // The clone is an object of its own: renaming it leaves the source's id alone, while the other
    // values are carried over.
    auto b = a.Clone();
    b->id = "p2";
    EXPECT_EQ(a.id, "p1");
    EXPECT_EQ(b->bornPos, a.bornPos);
}

TEST_F(MarkersTest, TheSceneRootIsEmptiedOnlyInsideTheEditor) {
    for (bool editor : {false, true}) {
        SCOPED_TRACE(editor ? "editor" : "game");
        // Drops the objects of the pass before, so that only one SCENEROOT exists when the aid
        // looks for it by name.
        engine::ResetForTests();
        engine::Application::SetIsEditor(editor);
        SceneObject* root = SceneObject::Create("SCENEROOT");
        SceneObject::Create("Hill", root->transform());
        SceneObject::Create("House", root->transform());
        // The children are made first because the aid acts as soon as it is added; the count is
        // checked without a tick in between. In the editor both are gone by then, in the game both
        // remain.
        auto* aid = SceneObject::Create("Art")->AddComponent<Framework::ArtSceneChange>();
        EXPECT_EQ(aid->sceneRoot(), root->transform());
        EXPECT_EQ(root->transform()->childCount(), editor ? 0 : 2);
    }
    // The flag is global, so it is set back to the game's value.
    engine::Application::SetIsEditor(false);
}

TEST_F(MarkersTest, ThePopupListNamesTheSceneFoldersOnce) {
    const auto data = std::filesystem::temp_directory_path() / ("selvane-art-" + std::to_string(::getpid()));
    for (const char* scene : {"town", "forest"}) std::filesystem::create_directories(data / "Art/Scenes" / scene);
    // A plain file beside the folders must not appear among the scenes.
    std::ofstream(data / "Art/Scenes/readme.txt") << "not a scene";
    engine::Application::SetDataPath(data.string());
    auto* aid = SceneObject::Create("Art")->AddComponent<Framework::ArtSceneChange>();
    // The folder is relative to the data path set above.
    aid->sceneFolder = "Art/Scenes";
    // Directory iteration has no fixed order, so this comparison holds only if the list is sorted:
    // town was made first but comes second.
    EXPECT_EQ(aid->getPopupList(), (std::vector<std::string>{"forest", "town"}));
    // The third folder comes after the first read, and the same component must still answer with
    // two names.
    std::filesystem::create_directories(data / "Art/Scenes/castle");
    EXPECT_EQ(aid->getPopupList().size(), 2u) << "read once and kept";
    // A new component has no list kept yet, so it really looks for its folder; a missing one gives
    // an empty list and no exception.
    auto* missing = SceneObject::Create("Art2")->AddComponent<Framework::ArtSceneChange>();
    missing->sceneFolder = "Nowhere";
    EXPECT_TRUE(missing->getPopupList().empty());
    std::filesystem::remove_all(data);
}

using MarkersScriptTest = ScriptEngineTest;

TEST_F(MarkersScriptTest, ScriptsReachTheMarkersRecordsAndSky) {
    // The bindings must be in place before the script below names any of these classes.
    script::BindAll(*state);
    // The npc helper sets RecordCode while the object is inactive, as the C++ helper does, so that
    // the marker wakes with its code. GetByRecord's four reference arguments come back as four
    // results. The calls on mutex only have to run without a script error.
    state->DoString(R"lua(
        local SO = Engine.SceneObject
        local function npc(name, code)
            local go = SO.Create(name)
            go:SetActive(false)
            local m = go:AddComponent("Framework.SceneFixedNpc")
            m.RecordCode = code
            go:SetActive(true)
            return m
        end
        a, b = npc("A", 5), npc("B", -5)
        local mgr = Framework.SceneFixedNpcMgr.Instance
        r1, r2, r3, r4 = mgr:GetByRecord(5)
        byName = mgr:GetFixedNpcByName("B") == b
        count = #mgr:GetList() .. "," .. #mgr:GetRecordList()

        local trigger = SO.Create("T"):AddComponent("Framework.TriggerInfo")
        triggerText = tostring(trigger.triggerType == Framework.TriggerInfo.TriggerType.TriggerCamera) .. "," ..
            tostring(trigger.TriggerTxType) .. "," .. trigger.triggerStandScale.y .. "," .. trigger.dirTo
        trigger.TriggerTxType = "tx"
        local point = SO.Create("P"):AddComponent("Framework.PointInfo")
        point.instance.pointType = Framework.PointModel.PointType.fightPos
        pointName = Framework.PointModel.GetName(point.instance.pointType)
        local mutex = SO.Create("M"):AddComponent("Framework.TriggerMutexVisibleParam")
        mutex.activeObjs = {SO.Find("A")}
        mutex:SetValidateCallBack(function() end)
        mutex:RemoveValidateCallBack()
        scene = Framework.SceneModel.New()
        scene.pivot = {{1, 2}, {3}}
        dump = Framework.SkyTransition.Instance:DumpInfo()
    )lua");
    // The query 5 finds the markers with 5 and -5, and the two unused results arrive as nil.
    EXPECT_EQ(Eval("rawequal(r1, a) and rawequal(r2, b) and r3 == nil and r4 == nil"), "true");
    EXPECT_EQ(Eval("byName"), "true");
    EXPECT_EQ(Eval("count"), "2,2");
    // These are the defaults of a new trigger; the text is taken before the script assigns
    // TriggerTxType, which is why it reads nil.
    EXPECT_EQ(Eval("triggerText"), "true,nil,1,1");
    EXPECT_EQ(Eval("pointName"), "conf_fightPos");
    // A nested table must survive the trip into the C++ field and back, with indices counted from
    // 1: the first row has two entries, and the second starts with 3.
    EXPECT_EQ(Eval("#scene.pivot[1] .. ',' .. scene.pivot[2][1]"), "2,3");
    EXPECT_EQ(Eval("dump"), "BlendSkybox,count=0");
}

}  // namespace
