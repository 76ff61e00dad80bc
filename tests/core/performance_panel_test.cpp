// The performance panel, driven by counters the test sets and a fake clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/performance_debugger.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/input/input.h"
#include "engine/time.h"
#include "engine/ui/immediate_gui.h"

using engine::SceneObject;
using Framework::PerformanceDebugger;

namespace {

class PerformancePanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::ResetForTests();
        clock = std::make_shared<engine::FakeClock>();
        engine::Time::SetClock(clock);
        source = std::make_shared<engine::ScriptedInputSource>();
        engine::Input::SetSource(source);
    }
    void TearDown() override { engine::ResetForTests(); }
    void Frame(float dt = 0.1f) {
        clock->Advance(dt);
        engine::Engine::Tick(dt);
    }
    std::shared_ptr<engine::FakeClock> clock;
    std::shared_ptr<engine::ScriptedInputSource> source;
};

// The panel with counters the test sets.
class FakeCounters : public PerformanceDebugger {
    SELVANE_OBJECT(FakeCounters, PerformanceDebugger, "Test.FakeCounters")
public:
    Counters next;

protected:
    Counters ReadCounters() override { return next; }
};

TEST_F(PerformancePanelTest, ScreenScalerIsTheWholeThousandsOfTheWidth) {
    struct Case {
        int width, scaler;
    } cases[] = {{999, 1}, {1000, 1}, {1999, 1}, {2400, 2}, {3840, 3}};
    for (const Case& c : cases) EXPECT_EQ(PerformanceDebugger::ScreenScalerFor(c.width), c.scaler) << c.width;
}

TEST_F(PerformancePanelTest, PerformancePanelMeasures) {
    SceneObject* host = SceneObject::Create("Tools");
    auto* p = host->AddComponent<FakeCounters>();
    EXPECT_EQ(PerformanceDebugger::Get(host), p);  // added once
    p->next = {1000, 2000, 500, 0};
    Frame(0.02f);  // first frame: the ring is filled, then the first sample
    EXPECT_FLOAT_EQ(p->LowestFps(), 50.0f);
    EXPECT_EQ(p->allocMem, 500);

    p->next.managedHeap = 800;
    Frame(0.4f);  // a sample after more than 0.3 s: growth 300
    EXPECT_EQ(p->allocRate, 300);
    EXPECT_FLOAT_EQ(p->LowestFps(), 2.5f);
    p->next.managedHeap = 100;
    p->next.collectionCount = 1;
    Frame(0.4f);  // shrank, and a collection: the rate stays, the allocation before it is kept
    EXPECT_EQ(p->allocRate, 300);
    EXPECT_EQ(p->collectAlloc, 800);
    EXPECT_EQ(p->peakAlloc, 800);

    // The averages come every 5 s, then the counters restart.
    for (int i = 0; i < 12; ++i) Frame(0.5f);
    EXPECT_NE(p->cachedAvgText.find("avg FPS"), std::string::npos);
    EXPECT_LT(p->avgFrameCount, 12);

    p->StopRecord();
    p->next.managedHeap = 9999;
    Frame(0.4f);
    EXPECT_EQ(p->allocMem, 100);
    PerformanceDebugger::Remove(host);
    Frame();
    EXPECT_EQ(host->GetComponent<PerformanceDebugger>(), nullptr);
}

TEST_F(PerformancePanelTest, PerformancePanelOpensAndClosesWithItsButtons) {
    engine::Screen::SetResolution(800, 600);
    auto* p = SceneObject::Create("Tools")->AddComponent<FakeCounters>();
    Frame();
    EXPECT_FALSE(p->isShow);
    const size_t before = engine::ImmediateGui::itemsSubmitted();
    // "Show Profiler" at (10, 30) from the top left: screen y 600 - 30 - 18.
    source->MouseClick({20, 552});
    Frame();
    Frame();  // the release frame
    EXPECT_TRUE(p->isShow);
    EXPECT_GT(engine::ImmediateGui::itemsSubmitted(), before);
    Frame();
    EXPECT_NE(p->cachedText.find("Lowest fps (last 200)"), std::string::npos);
    EXPECT_EQ(p->cachedText.rfind("Performance Debugger\n" + std::string(32, '_'), 0), 0u);
    source->MouseClick({270, 552});  // "X" at (260, 33)
    Frame();
    Frame();
    EXPECT_FALSE(p->isShow);
}

}  // namespace
