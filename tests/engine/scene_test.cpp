/*
 * Checks scene loading by index and by name, the order of event listeners, and how the main loop
 * paces its frames and quits. The scene fixture registers two scenes whose builder functions
 * create named objects, so a test can tell which scene is in place by looking those names up.
 * Destroyed components are counted in a global that is set to zero before each scene test, and a
 * handler on the loaded signal records the loads in order.
 */
#include "engine_fixture.h"

#include "engine/scene_manager.h"
#include "engine/scene_object.h"
#include "engine/ui_event.h"

namespace {

using engine::Engine;
using engine::Scene;
using engine::SceneManager;
using engine::SceneObject;

int gDestroyed = 0;
class Counted : public engine::Behaviour {
    SELVANE_OBJECT(Counted, engine::Behaviour, "Test.Counted")

protected:
    void OnDestroy() override { ++gDestroyed; }
};

class Scenes : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        gDestroyed = 0;
        SceneManager::RegisterScene(0, "Launch", [](Scene&) {
            SceneObject::Create("Starter")->AddComponent<Counted>();
            SceneObject::Create("Kept")->KeepAcrossSceneLoads();
        });
        SceneManager::RegisterScene(1, "Battle", [](Scene&) { SceneObject::Create("Arena"); });
        // The entries have the form "name:index", for example "Battle:1", so one comparison covers
        // which scenes were loaded, under which index and in what order.
        SceneManager::sceneLoaded().Connect([this](Scene& s, int index) { loaded.push_back(s.name() + ":" + std::to_string(index)); });
    }
    std::vector<std::string> loaded;
};

TEST_F(Scenes, ALoadReplacesTheSceneButKeepsTheObjectsKeptAcrossLoads) {
    SceneManager::LoadScene(0);
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Launch");
    ASSERT_NE(SceneObject::Find("Starter"), nullptr);
    // A Ref tests false once its object is destroyed, so it can be asked after the load; a raw
    // pointer could not tell.
    engine::Ref<SceneObject> kept(SceneObject::Find("Kept"));

    SceneManager::LoadScene("Battle");
    EXPECT_EQ(SceneObject::Find("Starter"), nullptr);
    EXPECT_EQ(gDestroyed, 1);
    EXPECT_TRUE(kept);
    EXPECT_NE(SceneObject::Find("Arena"), nullptr);
    EXPECT_EQ(SceneManager::GetActiveScene()->buildIndex(), 1);
    EXPECT_EQ(loaded, (std::vector<std::string>{"Launch:0", "Battle:1"}));
}

TEST_F(Scenes, AsyncLoadsCompleteInTheNextFrameAndUnknownScenesChangeNothing) {
    SceneManager::LoadScene(0);
    auto op = SceneManager::LoadSceneAsync(1);
    ASSERT_TRUE(op);
    EXPECT_FALSE(op->isDone());
    // Until the next frame the request changes nothing: the old scene's objects can still be
    // found.
    EXPECT_NE(SceneObject::Find("Starter"), nullptr);
    Engine::Tick(0.01f);
    EXPECT_TRUE(op->isDone());
    EXPECT_NE(SceneObject::Find("Arena"), nullptr);

    // An unknown name gives a null operation and an unknown index is ignored. Each logs one error,
    // which makes the two counted below, and the active scene stays.
    EXPECT_EQ(SceneManager::LoadSceneAsync("Nowhere"), nullptr);
    SceneManager::LoadScene(7);
    EXPECT_EQ(CountOf(engine::LogType::Error), 2);
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Battle");
}

TEST(UIEvent, PersistentListenersComeFirstAndSurviveRemoveAll) {
    engine::UIEvent<int> event;
    std::vector<std::string> calls;
    // Added before the persistent one on purpose, so the expected order cannot come from the order
    // of adding.
    event.AddListener([&](int v) { calls.push_back("runtime " + std::to_string(v)); });
    event.AddPersistentListener([&](int v) { calls.push_back("persistent " + std::to_string(v)); });
    event.Invoke(1);
    event.RemoveAllListeners();
    event.Invoke(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"persistent 1", "runtime 1", "persistent 2"}));
}

}  // namespace

namespace {

class QuitAfter : public engine::Behaviour {
    SELVANE_OBJECT(QuitAfter, engine::Behaviour, "Test.QuitAfter")

public:
    int updates = 0;
    int quits = 0;

protected:
    void Update() override {
        // Testing for equality asks to quit once, in the fourth update, even if more updates were
        // to follow.
        if (++updates == 4) engine::Application::Quit();
    }
    void OnApplicationQuit() override { ++quits; }
};

TEST_F(EngineTest, RunPacesFramesToTheTargetRateUntilQuitOrTheFrameLimit) {
    engine::Application::SetTargetFrameRate(36);
    EXPECT_EQ(Engine::Run(3), 3);
    EXPECT_NEAR(engine::Time::realtimeSinceStartupAsDouble(), 3.0 / 36, 1e-9);
    // Three frames at 36 a second take 3/36 s of real time, but unscaled time adds up just the two
    // gaps between them, 2/36 s.
    EXPECT_NEAR(engine::Time::unscaledTime(), 2.0 / 36, 1e-6);  // the first frame had no time behind it
    EXPECT_EQ(engine::Time::frameCount(), 3);

    auto* q = SceneObject::Create("Q")->AddComponent<QuitAfter>();
    // The result counts the frames of this call, 4, and not the three run before it.
    EXPECT_EQ(Engine::Run(), 4);  // stops after the frame in which it quit
    EXPECT_TRUE(engine::Application::isQuitting());
    EXPECT_EQ(q->quits, 1);
}

}  // namespace
