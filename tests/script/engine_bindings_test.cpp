// The engine's classes as the scripts see them (script::BindAll), driven by Lua through the real layer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/application.h"
#include "engine/asset_prefab.h"
#include "engine/engine.h"
#include "engine/scene_manager.h"
#include "engine/scene_object.h"
#include "engine/time.h"
#include "script/class.h"
#include "script/lua_state.h"

using ::testing::HasSubstr;

namespace {

// Runs Lua snippets against the bound engine classes and compares the results with expected text.
// Each test starts from a reset engine and a new Lua state. Snippets leave objects in Lua globals,
// Check reads them back expression by expression, and ErrorOf collects the messages of calls that
// must be refused, so later rows depend on earlier snippets. Frames pass when a test calls
// Engine::Tick, and real time moves through the fake clock.
class Mover : public engine::Behaviour {
    // The prefab JSON, the AddComponent calls and the Class binding in SetUp repeat this full type
    // name, so they have to change together.
    SELVANE_OBJECT(Mover, engine::Behaviour, "Test.Mover")
public:
    int steps = 0;
};

class EngineBindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine is reached through static calls, so its state is cleared before anything is
        // built. Mover is bound last, on a state that already has the engine's classes.
        engine::ResetForTests();
        clock = std::make_shared<engine::FakeClock>();
        engine::Time::SetClock(clock);
        state = std::make_unique<script::LuaState>();
        script::BindAll(*state);
        script::Class<Mover>(*state, "Test.Mover").Field("steps", &Mover::steps);
    }
    void TearDown() override {
        // The Lua state goes first: closing it runs the finalizers of the values it still holds,
        // and these may refer to engine objects.
        state.reset();
        engine::ResetForTests();
    }

    // Both sides are compared as text, so nil reads "nil" and a whole number has no fraction: an x
    // of 4 is expected as "4".
    struct Case {
        const char* expr;   // a Lua expression
        const char* value;  // its tostring()
    };
    void Check(const std::vector<Case>& cases) {
        for (const Case& c : cases) EXPECT_EQ(Eval(c.expr), c.value) << c.expr;
    }
    // Converts the value inside Lua and parks it in the global __r; the second tostring leaves a
    // string as it is. A script error comes back as "error: ..." text, so a failing row shows its
    // message in the mismatch and the remaining rows still run.
    std::string Eval(const std::string& expr) {
        try {
            state->DoString("__r = tostring(" + expr + ")");
        } catch (const script::ScriptError& e) {
            return "error: " + e.message();
        }
        return state->Call<std::string>("tostring", state->GetGlobal("__r"));
    }
    // Takes statements, unlike Eval, so assignments can be tried. When nothing is raised it
    // returns an empty string, which fails the HasSubstr checks.
    std::string ErrorOf(const std::string& code) {
        try {
            state->DoString(code);
            return "";
        } catch (const script::ScriptError& e) {
            return e.message();
        }
    }

    std::shared_ptr<engine::FakeClock> clock;
    std::unique_ptr<script::LuaState> state;
};

TEST_F(EngineBindingsTest, SceneObjectsTheirComponentsAndLifetimes) {
    auto prefab = engine::PrefabAsset::FromJson(R"({"name": "Coin", "components": [{"type": "Test.Mover"}]})");
    ASSERT_TRUE(prefab);
    state->SetGlobal("coin", engine::Ref<engine::PrefabAsset>(prefab.get()));
    state->DoString(R"(
        SO = Engine.SceneObject
        root = SO.Create("Root")
        child = SO.Create("Child", root.transform)
        leaf = SO.Create(nil, child.transform)
        mover = child:AddComponent("Test.Mover")
        mover.steps = 3
        holder = SO.Create("Holder")
        copy = SO.Instantiate(coin, holder.transform, "Gold")
        plainCopy = SO.Instantiate(coin)
        child.tag = "Player"
        child.layer = 5
        child.name = "Kid"
        child:SetActive(false)
    )");
    // rawequal ignores __eq metamethods, so those rows hold only when two lookups return the very
    // same Lua value for one engine object. Where a row joins a test and a value with "and", a
    // failed test prints false in place of the value, so one row covers both.
    Check({
        {"leaf.name", "New Game Object"},
        {"leaf.transform.parent == child.transform", "true"},
        {"child.activeSelf", "false"},
        {"leaf.activeSelf and not leaf.activeInHierarchy", "true"},
        {"child.tag .. ':' .. tostring(child:CompareTag('Player')) .. ':' .. child.layer", "Player:true:5"},
        // Components by full and short name, on the object, below it and above it; inactive ones only
        // when asked.
        {"rawequal(child:GetComponent('Test.Mover'), mover) and child:GetComponent('Mover').steps", "3"},
        {"root:GetComponentInChildren('Test.Mover')", "nil"},
        {"rawequal(root:GetComponentInChildren('Test.Mover', true), mover)", "true"},
        {"rawequal(leaf:GetComponentInParent('Test.Mover', true), mover)", "true"},
        {"root:GetComponent('Test.Mover')", "nil"},
        {"rawequal(mover.sceneObject, child) and rawequal(mover.transform, child.transform)", "true"},
        {"mover.enabled", "true"},
        // A template copy: under the parent and renamed, or at the root with the engine's name.
        {"copy.name .. ':' .. tostring(copy.transform.parent == holder.transform)", "Gold:true"},
        {"plainCopy.name .. ':' .. tostring(plainCopy.transform.parent)", "Coin(Clone):nil"},
        {"copy:GetComponent('Test.Mover') ~= nil", "true"},
        {"rawequal(SO.Find('Root'), root)", "true"},
        {"SO.Find('Root/Kid')", "nil"},  // inactive objects are not found
        {"SO.Find('Nobody')", "nil"},
        {"root:GetInstanceID() == root:GetInstanceID() and root:GetInstanceID() ~= leaf:GetInstanceID()", "true"},
    });
    EXPECT_THAT(ErrorOf("child.layer = 32"), HasSubstr("layer"));
    EXPECT_THAT(ErrorOf("child:AddComponent('Test.Nothing')"), HasSubstr("Test.Nothing"));
    EXPECT_THAT(ErrorOf("SO.Instantiate(nil)"), HasSubstr("no template"));

    // Destroying: now, at the end of the frame, after a delay of game time.
    state->DoString(R"(
        later = SO.Create("Later")
        delayed = SO.Create("Delayed")
        now = SO.Create("Now")
        kept = SO.Create("Kept")
        SO.KeepAcrossSceneLoads(kept)
        Engine.Object.Destroy(later)
        Engine.Object.Destroy(delayed, 0.5)
        Engine.Object.DestroyImmediate(now)
    )");
    // DestroyImmediate shows at once, while Destroy waits for the end of the frame, and no frame
    // has run yet.
    Check({{"IsNull(now)", "true"}, {"IsNull(later)", "false"}});
    EXPECT_THAT(ErrorOf("local n = now.name"), HasSubstr("destroyed"));
    engine::Engine::Tick(0.1f);
    Check({{"IsNull(later)", "true"}, {"IsNull(delayed)", "false"}});
    // Six ticks of 0.1 in all make about 0.6 of game time, past the 0.5 delay; stopping at five
    // would leave the result to float rounding.
    for (int i = 0; i < 5; ++i) engine::Engine::Tick(0.1f);
    Check({{"IsNull(delayed)", "true"}, {"IsNull(kept)", "false"}});
    EXPECT_EQ(engine::SceneObject::Find("Kept")->scene(), engine::SceneManager::GetKeptScene());
}

TEST_F(EngineBindingsTest, TagsSearchesAndKeptHandlesOfDestroyedObjects) {
    state->DoString(R"(
        SO = Engine.SceneObject
        a = SO.Create("A")
        b = SO.Create("B", a.transform)
        Engine.Tags.Add("Zone")
        a.tag = "Zone"
        b.tag = "Zone"
        found = SO.FindObjectsWithTag("Zone")
        holder = { target = b }  -- a handle kept in a script table
    )");
    Check({
        {"#found .. ':' .. found[1].name .. found[2].name", "2:AB"},
        {"rawequal(SO.FindWithTag('Zone'), a)", "true"},
        {"Engine.Tags.Contains('Zone') and not Engine.Tags.Contains('zone')", "true"},
        {"rawequal(SO.Find('A/B'), b)", "true"},
    });
    EXPECT_THAT(ErrorOf("a.tag = 'Nowhere'"), HasSubstr("Nowhere"));
    EXPECT_THAT(ErrorOf("SO.FindWithTag('Nowhere')"), HasSubstr("Nowhere"));
    EXPECT_THAT(ErrorOf("SO.FindObjectsWithTag('Nowhere')"), HasSubstr("Nowhere"));
    EXPECT_EQ(Eval("a.tag"), "Zone");
    state->DoString("Engine.Object.Destroy(b)");
    engine::Engine::Tick(0.1f);
    // The found table is a snapshot: it keeps its second entry, which now counts as null, while a
    // new search returns just a.
    Check({
        {"IsNull(holder.target) and IsNull(found[2])", "true"},
        {"#SO.FindObjectsWithTag('Zone')", "1"},
        {"SO.Find('A/B')", "nil"},
    });
}

TEST_F(EngineBindingsTest, LineRenderersFromScripts) {
    state->DoString(R"(
        local o = Engine.SceneObject.Create("Guide")
        line = o:AddComponent("Engine.LineRenderer")
        line.positionCount = 2
        line:SetPosition(1, Vector3.New(4, 0, 0))
        line.startWidth = 0.5
        line.endColor = Color.New(0, 0, 1, 1)
        line.useWorldSpace = false
        local g = Engine.Gradient.New()
        g:SetKeys({{color = Color.New(1, 0, 0, 1), time = 0}}, {{alpha = 0.5, time = 0}})
        line:SetColorGradient(g)
    )");
    // endWidth was not set and reads 1. The gradient was applied after endColor and replaces the
    // blue: its single red key and single alpha key hold along the whole line, so the end has r 1
    // and a 0.5.
    Check({
        {"line.positionCount .. ':' .. line:GetPosition(1).x .. ':' .. line.startWidth .. ':' .. line.endWidth", "2:4:0.5:1"},
        {"line.endColor.r .. ':' .. line.endColor.a .. ':' .. tostring(line.useWorldSpace)", "1:0.5:false"},
        {"line.isVisible", "false"},
    });
    EXPECT_THAT(ErrorOf("line:SetPosition(2, Vector3.New(0, 0, 0))"), HasSubstr("out of range"));
}

TEST_F(EngineBindingsTest, TransformsPositionsRotationsAndHierarchy) {
    state->DoString(R"(
        SO = Engine.SceneObject
        function near(a, b) return math.abs(a - b) < 1e-4 end
        function vnear(v, x, y, z) return near(v.x, x) and near(v.y, y) and near(v.z, z) end
        p = SO.Create("P").transform
        p.position = Vector3.New(10, 0, 0)
        p.localScale = Vector3.New(2, 2, 2)
        a = SO.Create("A", p).transform
        a.localPosition = Vector3.New(1, 2, 3)
        b = SO.Create("B", p).transform
        c = SO.Create("C", a).transform
        free = SO.Create("Free").transform
        free.position = Vector3.New(5, 5, 5)
        loose = SO.Create("Loose").transform
        loose.localPosition = Vector3.New(1, 1, 1)
        free.parent = p                 -- keeps the world position
        loose:SetParent(p, false)       -- keeps the local values
        turned = SO.Create("Turned").transform
        turned.localEulerAngles = Vector3.New(0, 90, 0)
    )");
    // p is at (10, 0, 0) with scale 2, so a at local (1, 2, 3) has the world position (10 + 2*1,
    // 2*2, 2*3) = (12, 4, 6). free keeps its world (5, 5, 5), so its local x becomes (5 - 10) / 2
    // = -2.5 and the others 5 / 2 = 2.5. loose keeps its local values and lands at (12, 2, 2). A
    // turn of 90 degrees about y has a quaternion y of sin 45, the root of 0.5.
    Check({
        {"getmetatable(a.localPosition) == Vector3", "true"},
        {"vnear(a.position, 12, 4, 6)", "true"},
        {"vnear(a.lossyScale, 2, 2, 2) and vnear(a.localScale, 1, 1, 1)", "true"},
        {"vnear(free.position, 5, 5, 5) and vnear(free.localPosition, -2.5, 2.5, 2.5)", "true"},
        {"vnear(loose.localPosition, 1, 1, 1) and vnear(loose.position, 12, 2, 2)", "true"},
        {"rawequal(free.parent, p)", "true"},
        // Rotations: Euler angles in degrees, quaternions as value tables.
        {"vnear(turned.eulerAngles, 0, 90, 0)", "true"},
        {"getmetatable(turned.rotation) == Quaternion and near(turned.rotation.y, math.sqrt(0.5))", "true"},
        {"vnear(turned:TransformPoint(Vector3.New(0, 0, 1)), 1, 0, 0)", "true"},
        {"vnear(turned:InverseTransformPoint(Vector3.New(1, 0, 0)), 0, 0, 1)", "true"},
        {"vnear(p:InverseTransformPoint(a.position), 1, 2, 3)", "true"},
        // Children by count, index and sibling index; descendants by path.
        {"p.childCount .. ':' .. p:GetChild(0).sceneObject.name .. ':' .. b:GetSiblingIndex()", "4:A:1"},
        {"rawequal(p:Find('A/C'), c) and p:Find('A/X') == nil", "true"},
    });
    // p starts with the children a, b, free, loose. b goes to index 0, then 2, then the last, 3,
    // and each read-back must name it, hence BBB below.
    state->DoString(R"(
        b:SetAsFirstSibling()
        order1 = p:GetChild(0).sceneObject.name
        b:SetSiblingIndex(2)
        order2 = p:GetChild(2).sceneObject.name
        b:SetAsLastSibling()
        order3 = p:GetChild(p.childCount - 1).sceneObject.name
        turned.rotation = Quaternion.New(0, 0, 0, 1)
        c.parent = nil
    )");
    Check({
        {"order1 .. order2 .. order3", "BBB"},
        {"vnear(turned.localEulerAngles, 0, 0, 0)", "true"},
        {"c.parent == nil and a.childCount", "0"},
    });
    // a is a child of p, so this would close a loop in the hierarchy.
    EXPECT_THAT(ErrorOf("p.parent = a"), HasSubstr("descendant"));
    EXPECT_THAT(ErrorOf("p:GetChild(9)"), HasSubstr("out of range"));
    EXPECT_THAT(ErrorOf("p.lossyScale = Vector3.New(1, 1, 1)"), HasSubstr("read-only"));
}

TEST_F(EngineBindingsTest, RectanglesOfTheUi) {
    engine::SceneObject* canvas = engine::SceneObject::CreateWithRect("Canvas");
    canvas->rectTransform()->SetSizeDelta({200, 100});
    state->SetGlobal("canvas", canvas);
    state->DoString(R"(
        panel = Engine.SceneObject.Create("Panel", canvas.transform)
        rt = panel:AddComponent("Engine.RectTransform")
        rt.anchorMin = Vector2.New(0, 0)
        rt.anchorMax = Vector2.New(1, 1)
        rt.pivot = Vector2.New(0, 0)
        rt.sizeDelta = Vector2.New(-20, -10)
        rt.anchoredPosition = Vector2.New(5, 6)
        r = rt.rect
    )");
    // With anchors at 0 and 1 the panel stretches with its parent, and sizeDelta is added to that
    // size: 200 - 20 = 180 wide and 100 - 10 = 90 high. The pivot at (0, 0) makes r.x and r.y 0
    // whatever anchoredPosition says.
    Check({
        {"rawequal(panel.transform, rt) and tostring(getmetatable(rt).__name)", "Engine.RectTransform"},
        {"canvas.transform.sizeDelta.x", "200"},
        {"getmetatable(r) == Rect and r.x == 0 and r.y == 0 and r.width .. ',' .. r.height", "180,90"},
        {"rt.anchoredPosition == Vector2.New(5, 6) and rt.pivot == Vector2.New(0, 0)", "true"},
        {"rt.anchorMax.x .. ',' .. rt.anchorMin.y", "1,0"},
        {"rt.position == nil", "false"},  // a rectangle is a transform too
    });
}

TEST_F(EngineBindingsTest, TimeScreenAndApplication) {
    engine::Application::SetPersistentDataPath("/data/x");
    engine::Application::SetDataPath("/pkg");
    engine::Screen::SetResolution(1280, 720);
    engine::Screen::SetDpi(320);
    engine::Screen::SetSafeArea({10, 0, 1260, 720});
    // realtimeSinceStartup follows this clock, while the two ticks of 0.1 drive time and
    // frameCount, so the checks can tell them apart: 2.5 against 0.2.
    clock->Advance(2.5);
    engine::Engine::Tick(0.1f);
    engine::Engine::Tick(0.1f);
    // 0.1f is not exactly 0.1, so times are rounded to whole milliseconds: 0.1000000015 * 1000 +
    // 0.5 floors to 100.
    Check({
        {"math.floor(Engine.Time.deltaTime * 1000 + 0.5)", "100"},
        {"math.floor(Engine.Time.unscaledDeltaTime * 1000 + 0.5)", "100"},
        {"math.floor(Engine.Time.time * 1000 + 0.5)", "200"},
        {"Engine.Time.frameCount", "2"},
        {"Engine.Time.realtimeSinceStartup", "2.5"},
        {"Engine.Time.timeScale .. ':' .. math.floor(Engine.Time.fixedDeltaTime * 1000 + 0.5)", "1:20"},
        {"Engine.Screen.width .. 'x' .. Engine.Screen.height .. '@' .. Engine.Screen.dpi", "1280x720@320"},
        {"getmetatable(Engine.Screen.safeArea) == Rect and Engine.Screen.safeArea.x .. ',' .. Engine.Screen.safeArea.width", "10,1260"},
        {"Engine.Screen.sleepTimeout == Engine.SleepTimeout.SystemSetting", "true"},
        {"Engine.Application.platformName .. ':' .. tostring(Engine.Application.isEditor)", "Android:false"},
        {"Engine.Application.persistentDataPath .. '|' .. Engine.Application.dataPath", "/data/x|/pkg"},
    });
    state->DoString(R"(
        Engine.Time.timeScale = 0.5
        Engine.Time.fixedDeltaTime = 0.05
        Engine.Screen.sleepTimeout = Engine.SleepTimeout.NeverSleep
        Engine.Application.targetFrameRate = 36
    )");
    EXPECT_EQ(engine::Time::timeScale(), 0.5f);
    EXPECT_EQ(engine::Time::fixedDeltaTime(), 0.05f);
    EXPECT_EQ(engine::Screen::sleepTimeout(), engine::SleepTimeout::NeverSleep);
    EXPECT_EQ(engine::Application::targetFrameRate(), 36);
    EXPECT_THAT(ErrorOf("Engine.Time.timeScale = -1"), HasSubstr("Time scale must be"));
    // A read-only static property is refused rather than hidden behind a plain field.
    EXPECT_THAT(ErrorOf("Engine.Screen.width = 5"), HasSubstr("static property 'width' of Engine.Screen is read-only"));
    // The refused write left no raw field behind that would answer 5 instead.
    EXPECT_EQ(Eval("Engine.Screen.width"), "1280");
    EXPECT_FALSE(engine::Application::isQuitting());
    state->DoString("Engine.Application.Quit()");
    EXPECT_TRUE(engine::Application::isQuitting());
}

}  // namespace

// Mover is also created by name, from the prefab JSON and from AddComponent('Test.Mover'), not
// just bound to Lua in SetUp.
SELVANE_REGISTER(Mover);
