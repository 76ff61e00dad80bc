/*
 * Checks which callbacks the engine makes on components, and in which order, mostly by comparing a
 * text log with an expected string. A test component logs its callbacks as "Object.Callback" and
 * then runs an action looked up under the same key, which lets a test create, destroy or throw
 * from inside a callback. A "|" is logged before each engine tick, so the log also shows the frame
 * a call fell in. Log and actions are globals and have to be cleared between scenarios.
 */
#include "engine_fixture.h"

#include "engine/scene_object.h"

#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

namespace {

using engine::Engine;
using engine::Object;
using engine::SceneObject;

std::vector<std::string> gLog;
// FixedStep is logged, and its action run, only while this is set. Otherwise two default frames of
// 0.01 s could add a fixed step to the logs of cases that are about other things.
bool gLogFixed = false;
// Per object name: extra work done inside a callback ("Name.Update" -> action).
std::map<std::string, std::function<void()>> gActions;

class Recorder : public engine::Behaviour {
    SELVANE_OBJECT(Recorder, engine::Behaviour, "Test.Recorder")

protected:
    // Logs before acting, so a callback whose action throws still leaves its entry. The key holds
    // the object's name only: two recorders on one object cannot be told apart.
    void Record(const char* what) {
        std::string key = sceneObject()->name() + "." + what;
        gLog.push_back(key);
        auto it = gActions.find(key);
        if (it != gActions.end()) {
            // Erasing the map entry destroys the stored function together with its captures, which
            // the action may still read, as the one that destroys B does with its ref.
            auto action = it->second;  // the action may remove itself
            action();
        }
    }
    void Awake() override { Record("Awake"); }
    void OnEnable() override { Record("OnEnable"); }
    void Start() override { Record("Start"); }
    void Update() override { Record("Update"); }
    void LatePhase() override { Record("LatePhase"); }
    void FixedStep() override {
        if (gLogFixed) Record("FixedStep");
    }
    void OnDisable() override { Record("OnDisable"); }
    void OnDestroy() override { Record("OnDestroy"); }
    void OnApplicationQuit() override { Record("Quit"); }
    void OnApplicationPause(bool paused) override { Record(paused ? "Pause" : "Resume"); }
};
SELVANE_REGISTER(Recorder);

void Frame(float dt = 0.01f) {
    gLog.push_back("|");
    Engine::Tick(dt);
}

std::string Joined() {
    std::ostringstream out;
    for (size_t i = 0; i < gLog.size(); ++i) out << (i ? " " : "") << gLog[i];
    return out.str();
}

// The active state is set before the recorder is added; the other way round, a recorder meant to
// start asleep would already have had Awake and OnEnable.
SceneObject* WithRecorder(const char* name, engine::Transform* parent = nullptr, bool active = true) {
    auto* o = SceneObject::Create(name, parent);
    o->SetActive(active);
    o->AddComponent<Recorder>();
    return o;
}

struct LifecycleCase {
    const char* name;
    std::function<void()> script;
    const char* expected;
};

class Lifecycle : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        gLog.clear();
        gActions.clear();
        gLogFixed = false;
    }
    void TearDown() override {
        // Dropped first, so that a callback arriving while the engine is torn down finds no action
        // left over from the test.
        gActions.clear();
        EngineTest::TearDown();
    }
};

TEST_F(Lifecycle, CallsArriveInTheDocumentedOrder) {
    const LifecycleCase cases[] = {
        {"created on an active object: Awake and OnEnable at once, Start before the first Update",
         [] {
             WithRecorder("A");
             Frame();
             Frame();
         },
         "A.Awake A.OnEnable | A.Start A.Update A.LatePhase | A.Update A.LatePhase"},
        {"created on an inactive object: nothing until it is first active in the hierarchy",
         [] {
             auto* parent = SceneObject::Create("P");
             parent->SetActive(false);
             WithRecorder("C", parent->transform());
             Frame();
             parent->SetActive(true);
             Frame();
         },
         "| C.Awake C.OnEnable | C.Start C.Update C.LatePhase"},
        {"an object created inactive wakes when activated itself",
         [] {
             auto* o = WithRecorder("A", nullptr, false);
             Frame();
             o->SetActive(true);
             o->SetActive(false);
             o->SetActive(true);
         },
         "| A.Awake A.OnEnable A.OnDisable A.OnEnable"},
        {"disabling and enabling a behaviour; a disabled one gets no Update",
         [] {
             auto* o = WithRecorder("A");
             Frame();
             o->GetComponent<Recorder>()->SetEnabled(false);
             Frame();
             o->GetComponent<Recorder>()->SetEnabled(true);
             Frame();
         },
         "A.Awake A.OnEnable | A.Start A.Update A.LatePhase A.OnDisable | A.OnEnable | A.Update A.LatePhase"},
        {"deactivating a parent disables its children's components",
         [] {
             auto* p = WithRecorder("P");
             WithRecorder("C", p->transform());
             p->SetActive(false);
             Frame();
             p->SetActive(true);
         },
         "P.Awake P.OnEnable C.Awake C.OnEnable P.OnDisable C.OnDisable | P.OnEnable C.OnEnable"},
        {"Destroy waits for the end of the frame and takes the children first",
         [] {
             auto* p = WithRecorder("P");
             WithRecorder("C", p->transform());
             Frame();
             // Only queued here: both objects still get Update and LatePhase in the next frame,
             // then C is taken before P. The last frame stays empty.
             Object::Destroy(p);
             Frame();
             Frame();
         },
         "P.Awake P.OnEnable C.Awake C.OnEnable | P.Start C.Start P.Update C.Update P.LatePhase C.LatePhase"
         " | P.Update C.Update P.LatePhase C.LatePhase C.OnDisable C.OnDestroy P.OnDisable P.OnDestroy |"},
        {"Destroy with a delay waits for that much game time",
         [] {
             auto* o = WithRecorder("A");
             // Game time is 0.01 after the first frame and 0.02 after the second, so the 0.015 s
             // run out in the second and A goes at its end.
             Object::Destroy(o, 0.015f);
             Frame();
             Frame();
             Frame();
         },
         "A.Awake A.OnEnable | A.Start A.Update A.LatePhase | A.Update A.LatePhase A.OnDisable A.OnDestroy |"},
        {"DestroyImmediate of a component that never woke calls nothing",
         [] {
             auto* o = WithRecorder("A", nullptr, false);
             // Without an Awake there is no OnDisable or OnDestroy either, and activating the
             // object afterwards finds nothing to wake.
             Object::DestroyImmediate(o->GetComponent<Recorder>());
             o->SetActive(true);
             Frame();
         },
         "|"},
        {"a component added during Update is first called in the next frame",
         [] {
             WithRecorder("A");
             gActions["A.Update"] = [] {
                 // Without this, later updates of A would add more objects. B wakes inside A's
                 // Update but misses that frame's LatePhase too.
                 gActions.erase("A.Update");
                 WithRecorder("B");
             };
             Frame();
             Frame();
         },
         "A.Awake A.OnEnable | A.Start A.Update B.Awake B.OnEnable A.LatePhase"
         " | B.Start A.Update B.Update A.LatePhase B.LatePhase"},
        {"a component destroyed during a phase is skipped for the rest of it",
         [] {
             WithRecorder("A");
             auto* b = WithRecorder("B");
             Frame();
             engine::Ref<SceneObject> ref(b);
             gActions["A.Update"] = [ref] {
                 gActions.erase("A.Update");
                 // B loses its pending Update and its LatePhase in this frame, with OnDisable and
                 // OnDestroy called on the spot, in the middle of A's Update.
                 Object::DestroyImmediate(ref.get());
             };
             Frame();
         },
         "A.Awake A.OnEnable B.Awake B.OnEnable | A.Start B.Start A.Update B.Update A.LatePhase B.LatePhase"
         " | A.Update B.OnDisable B.OnDestroy A.LatePhase"},
        {"FixedStep runs once per 0.02 s of game time, and only after Start",
         [] {
             gLogFixed = true;
             WithRecorder("A");
             // Steps fall at multiples of 0.02: this frame passes 0.02 and 0.04 and carries 0.01
             // over, which is why the next one of the same length has three.
             Frame(0.05f);  // two steps, before Start: not called
             Frame(0.05f);  // 0.06, 0.08, 0.10
             engine::Time::SetTimeScale(0.5f);
             Frame(0.04f);  // game time +0.02: one step
         },
         "A.Awake A.OnEnable | A.Start A.Update A.LatePhase"
         " | A.FixedStep A.FixedStep A.FixedStep A.Update A.LatePhase | A.FixedStep A.Update A.LatePhase"},
        {"pause and quit notices reach awoken components once",
         [] {
             WithRecorder("A");
             WithRecorder("Sleeping", nullptr, false);
             engine::Application::NotifyPause(true);
             engine::Application::Quit();
             engine::Application::Quit();
         },
         "A.Awake A.OnEnable A.Pause A.Quit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one test, so SetUp does not run between them. The log is cleared after
        // the reset, which keeps anything logged during the reset out of the case.
        engine::ResetForTests();
        gLog.clear();
        gActions.clear();
        gLogFixed = false;
        c.script();
        EXPECT_EQ(Joined(), c.expected);
    }
}

TEST_F(Lifecycle, AThrowingCallbackIsLoggedAndThePhaseGoesOn) {
    auto* a = WithRecorder("A");
    WithRecorder("B");
    gActions["A.Update"] = [] { throw std::runtime_error("boom"); };
    Frame();
    EXPECT_EQ(Joined(), "A.Awake A.OnEnable B.Awake B.OnEnable | A.Start B.Start A.Update B.Update A.LatePhase B.LatePhase");
    ASSERT_EQ(CountOf(engine::LogType::Exception), 1);
    const auto& m = console.back();
    EXPECT_EQ(m.message, "boom");
    EXPECT_NE(m.stack.find("Test.Recorder"), std::string::npos) << m.stack;
    EXPECT_NE(m.stack.find("\"A\""), std::string::npos) << m.stack;
    EXPECT_TRUE(a->IsAlive());
}

TEST_F(Lifecycle, AThrowingFrameStepLeavesTheOtherComponentsAndLaterPhasesRunning) {
    // A throws in one step of the frame; B, after it in call order, still gets that step, and A the
    // steps after it.
    gLogFixed = true;
    const char* steps[] = {"Start", "FixedStep", "Update", "LatePhase"};
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        SceneObject* a = WithRecorder("A");
        SceneObject* b = WithRecorder("B");
        // A frame of zero length runs Start without adding game time. The Start case leaves it
        // out, as Start must still be ahead when the action is set.
        if (std::string(step) != "Start") Frame(0.0f);  // started, so every step reaches them
        gActions[std::string("A.") + step] = [] { throw std::runtime_error("boom"); };
        gLog.clear();
        // The console keeps entries from the earlier steps, so only the difference counts.
        const int before = CountOf(engine::LogType::Exception);
        Frame(0.02f);  // one fixed step
        const std::string log = Joined();
        EXPECT_NE(log.find(std::string("B.") + step), std::string::npos) << log;
        EXPECT_NE(log.find("A.LatePhase"), std::string::npos) << log;
        EXPECT_EQ(CountOf(engine::LogType::Exception) - before, 1) << log;
        gActions.clear();
        // Left alive, these would log under the same names in the next round and could hide a
        // missing call.
        Object::DestroyImmediate(a);
        Object::DestroyImmediate(b);
    }
}

TEST_F(Lifecycle, RefsReadNullOnceDestroyedAndComponentsAreFoundByTypeOrName) {
    auto* root = SceneObject::Create("Root");
    auto* mid = SceneObject::Create("Mid", root->transform());
    auto* leaf = SceneObject::Create("Leaf", mid->transform());
    auto* rec = leaf->AddComponent<Recorder>();
    EXPECT_EQ(root->GetComponentInChildren<Recorder>(), rec);
    EXPECT_EQ(root->GetComponentInChildren("Test.Recorder"), rec);
    EXPECT_EQ(root->GetComponentInChildren("Recorder"), rec);
    // The search upward starts at the object itself, so leaf finds its own transform and not
    // mid's.
    EXPECT_EQ(leaf->GetComponentInParent<engine::Transform>(), leaf->transform());
    EXPECT_EQ(leaf->AddComponent("Test.Recorder")->GetType().fullName, "Test.Recorder");
    EXPECT_EQ(leaf->GetComponents<Recorder>().size(), 2u);
    EXPECT_THROW(leaf->AddComponent("Test.Missing"), std::invalid_argument);
    EXPECT_THROW(leaf->AddComponent("Engine.SceneObject"), std::invalid_argument);
    mid->SetActive(false);
    EXPECT_EQ(root->GetComponentInChildren<Recorder>(), nullptr);
    EXPECT_EQ(root->GetComponentInChildren<Recorder>(true), rec);
    EXPECT_EQ(SceneObject::Find("Leaf"), nullptr);  // inactive objects are not found
    mid->SetActive(true);
    EXPECT_EQ(SceneObject::Find("Leaf"), leaf);
    EXPECT_EQ(SceneObject::Find("Root/Mid/Leaf"), leaf);
    leaf->SetTag("Player");
    EXPECT_EQ(SceneObject::FindWithTag("Player"), leaf);

    engine::Ref<Recorder> ref(rec);
    engine::Ref<SceneObject> leafRef(leaf);
    // Takes leaf and its components along at once; from here on only the refs and root may be
    // used.
    Object::DestroyImmediate(mid);
    EXPECT_FALSE(ref);
    EXPECT_FALSE(leafRef);
    EXPECT_EQ(root->transform()->childCount(), 0);
}

TEST_F(Lifecycle, SendMessageReachesTheComponentsThatRegisteredTheMethod) {
    auto* o = SceneObject::Create("O");
    std::vector<std::string> got;
    o->AddComponent<Recorder>()->RegisterMessageHandler("OnHit", [&](const std::string& v) { got.push_back("1:" + v); });
    o->AddComponent<Recorder>();
    o->AddComponent<Recorder>()->RegisterMessageHandler("OnHit", [&](const std::string& v) { got.push_back("3:" + v); });
    // True although the middle recorder has no handler; it is passed over without a warning, as
    // the count of one at the end shows.
    EXPECT_TRUE(o->DeliverMessage("OnHit", "x"));
    EXPECT_EQ(got, (std::vector<std::string>{"1:x", "3:x"}));
    EXPECT_FALSE(o->DeliverMessage("OnMiss"));
    EXPECT_EQ(CountOf(engine::LogType::Warning), 1);
}

}  // namespace
