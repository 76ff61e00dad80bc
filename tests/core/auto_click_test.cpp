// The automatic click test on a small overlay UI driven by a scripted input source.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/auto_ui_test.h"
#include "engine/application.h"
#include "engine/engine.h"
#include "engine/input/event_system.h"
#include "engine/input/input.h"
#include "engine/input/raycaster.h"
#include "engine/scene_object.h"
#include "engine/time.h"
#include "ui/click_switch.h"

using engine::Ref;
using engine::SceneObject;
using Framework::AutoUITest;

namespace {

// The click test with its script chunks recorded instead of run.
class RecordingTest : public AutoUITest {
    SELVANE_OBJECT(RecordingTest, AutoUITest, "Test.RecordingAutoUITest")
public:
    // Static, so the record can still be read after a test object has been destroyed. Being shared
    // by all instances, it is cleared in SetUp().
    static inline std::vector<std::string> chunks;
    static inline std::function<void(RecordingTest&, const std::string&)> onChunk;  // as the chunk runs

protected:
    void RunChunk(const std::string& chunk) override {
        chunks.push_back(chunk);
        // The callback may destroy this object, so the chunk is recorded first and no member is
        // touched after the call. Running a copy also keeps the function alive if the callback
        // replaces onChunk.
        if (auto run = onChunk) run(*this, chunk);
    }
};

class Clickable : public engine::Behaviour, public engine::PointerClickHandler {
    SELVANE_OBJECT(Clickable, engine::Behaviour, "Test.Clickable")
public:
    int clicks = 0;
    void OnPointerClick(engine::PointerEventData&) override { ++clicks; }
};

// Tests that loop over cases call SetUp() again for each one, which gives every row a new engine,
// clock, input source and chunk record. SetUp() does not restore the resolution source, so a
// source set by one row stays until it is replaced or TearDown() runs.
class DevToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::ResetForTests();
        clock = std::make_shared<engine::FakeClock>();
        engine::Time::SetClock(clock);
        source = std::make_shared<engine::ScriptedInputSource>();
        engine::Input::SetSource(source);
        RecordingTest::chunks.clear();
        RecordingTest::onChunk = nullptr;
    }
    void TearDown() override {
        AutoUITest::SetOriginalResolutionSource(wired);
        engine::ResetForTests();
    }

    // An event system and an overlay raycaster over a w x h screen.
    void MakeScreen(int w, int h) {
        engine::Screen::SetResolution(w, h);
        SceneObject::Create("EventSystem")->AddComponent<engine::EventSystem>();
        canvas = SceneObject::CreateWithRect("Canvas");
        // With the pivot in the corner and the size equal to the screen, positions inside the
        // canvas count in pixels from its lower left.
        canvas->rectTransform()->SetPivot({0, 0});
        canvas->rectTransform()->SetSizeDelta({static_cast<float>(w), static_cast<float>(h)});
        canvas->AddComponent<engine::RectRaycaster>();
    }
    // A raycast target at (x, y), w x h screen pixels.
    SceneObject* Box(const std::string& name, SceneObject* parent, float x, float y, float w, float h) {
        auto* o = SceneObject::CreateWithRect(name, parent->transform());
        auto* rt = o->rectTransform();
        // Both anchors sit on the parent's lower left corner, so the size delta is the plain size
        // and the position is an offset from that corner. For a nested box, x and y are therefore
        // relative to the parent, not to the screen.
        rt->SetAnchorMin({0, 0});
        rt->SetAnchorMax({0, 0});
        rt->SetPivot({0, 0});
        rt->SetAnchoredPosition({x, y});
        rt->SetSizeDelta({w, h});
        o->AddComponent<engine::RectRaycastTarget>();
        return o;
    }
    // A click test whose fields are set before it wakes.
    template <class Setup>
    RecordingTest* StartTest(Setup setup) {
        SceneObject* host = SceneObject::Create("Host");
        // A component added to an active object would wake at once, before setup had run. The grid
        // is built on waking, so later changes to the cell size would come too late.
        host->SetActive(false);
        auto* test = host->AddComponent<RecordingTest>();
        setup(*test);
        host->SetActive(true);
        return test;
    }
    RecordingTest* StartTest() {
        return StartTest([](AutoUITest&) {});
    }
    void Frame(float dt = 0.1f) {
        // The clock moves before the tick, so the frame already sees the new time.
        clock->Advance(dt);
        engine::Engine::Tick(dt);
    }

    std::shared_ptr<engine::FakeClock> clock;
    std::shared_ptr<engine::ScriptedInputSource> source;
    // Set by MakeScreen(), which must run before a box is placed on it.
    SceneObject* canvas = nullptr;
    // The start-up wiring's source (the scene's render scale), put back after each case.
    const AutoUITest::OriginalResolutionSource wired = AutoUITest::originalResolutionSource();
};

TEST_F(DevToolsTest, GridCoversTheRecordedOrCurrentScreen) {
    // The expected count is columns times rows: 1920 / 20 = 96 by 1080 / 20 = 54 for the current
    // screen, and 800 / 20 = 40 by 600 / 20 = 30 for the recorded one. A source that returns
    // false, or gives a width of zero, falls back to the current screen.
    struct Case {
        const char* what;
        AutoUITest::OriginalResolutionSource recorded;
        float cell;
        size_t points;
        float width;
    } cases[] = {
        {"current screen", nullptr, 20, 96u * 54u, 1920},
        {"the wiring without a render scale", AutoUITest::originalResolutionSource(), 20, 96u * 54u, 1920},
        {"recorded size", [](float& w, float& h) { w = 800; h = 600; return true; }, 20, 40u * 30u, 800},
        {"recorded size not positive", [](float& w, float& h) { w = 0; h = 600; return true; }, 20, 96u * 54u, 1920},
        {"no render scale", [](float&, float&) { return false; }, 20, 96u * 54u, 1920},
        {"cells of 30 leave a partial column and row", nullptr, 30, 64u * 36u, 1920},
        {"a zero cell counts as one pixel", nullptr, 0, 1920u * 1080u, 1920},
    };
    for (const Case& c : cases) {
        SetUp();
        // Set before the test wakes, because the size and the points are checked without running a
        // frame.
        AutoUITest::SetOriginalResolutionSource(c.recorded);
        RecordingTest* test = StartTest([&](AutoUITest& t) { t.cellWidth = t.cellHeight = c.cell; });
        EXPECT_EQ(test->pointList.size(), c.points) << c.what;
        EXPECT_EQ(test->screenWidth, c.width) << c.what;
        EXPECT_EQ(test->sceneObject()->name(), "UI\xE7\x82\xB9\xE5\x87\xBB\xE6\xB5\x8B\xE8\xAF\x95") << c.what;
    }
    // Row by row from the bottom, each point at its cell's centre.
    SetUp();
    // The last row left the resolution source null, so this grid uses the current screen.
    RecordingTest* test = StartTest();
    EXPECT_EQ(test->pointList[0], glm::vec2(10, 10));
    EXPECT_EQ(test->pointList[1], glm::vec2(30, 10));
    // A row has 96 points, so index 96 is the first point of the second row, one cell of 20 above
    // the first.
    EXPECT_EQ(test->pointList[96], glm::vec2(10, 30));
}

TEST_F(DevToolsTest, ShuffleIsAlwaysTheSamePermutation) {
    std::vector<glm::vec2> a, b;
    for (int i = 0; i < 50; ++i) a.push_back({static_cast<float>(i), 0});
    b = a;
    const auto original = a;
    AutoUITest::Shuffle(a);
    // The second call must not depend on the first, so no random state may carry over between
    // shuffles.
    AutoUITest::Shuffle(b);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, original);
    // Every x is different and every y is 0, so sorting by x restores the starting order exactly
    // if no point was lost.
    std::sort(a.begin(), a.end(), [](auto& l, auto& r) { return l.x < r.x; });
    EXPECT_EQ(a, original);  // a permutation: nothing lost or doubled
}

TEST_F(DevToolsTest, ClicksEachTargetOnceUntilMoreMissesThanPoints) {
    MakeScreen(100, 40);  // 5 x 2 points
    auto* a = Box("A", canvas, 0, 0, 20, 20)->AddComponent<Clickable>();
    auto* ignored = Box("Ignored", canvas, 40, 0, 20, 20)->AddComponent<Clickable>();
    // A target without a handler of its own: the click bubbles to its parent.
    SceneObject* panel = Box("Panel", canvas, 60, 20, 40, 20);
    auto* parentClicks = panel->AddComponent<Clickable>();
    // Its position is relative to the panel: 60 + 20 puts it at x 80 to 100 and y 20 to 40, which
    // holds point 9 at (90, 30).
    Box("Icon", panel, 20, 0, 20, 20);
    auto asset = std::make_shared<Framework::AutoUITestIgnoreNameAsset>();
    asset->ignoreNames = {"Ignored", "Ignore"};
    // Names are compared whole: the trailing space keeps this one from matching "Ignore".
    EXPECT_FALSE(asset->isIgnoreName("Ignore "));
    RecordingTest* test = StartTest([&](AutoUITest& t) {
        t.ignoreNameAsset = asset;
        t.hitInternal = 0;
        t.frameMaxCheckCount = 3;  // four points a frame
    });
    ASSERT_EQ(test->pointList.size(), 10u);

    Frame();  // point 0 hits A at once
    EXPECT_EQ(a->clicks, 1);
    // The frame ends with its first click, although its budget would have allowed three more
    // points.
    EXPECT_EQ(test->currentIndex, 1);
    EXPECT_EQ(test->currentHitTarget, "A");
    EXPECT_EQ(RecordingTest::chunks, (std::vector<std::string>{AutoUITest::TestInitLuaScript, AutoUITest::TestSuccessLuaScript}));

    // Points 1 to 7 miss (point 2 is the ignored target); point 8 is the panel, and point 9, under the
    // icon, leads to the panel again: one target, clicked once.
    for (int i = 0; i < 3; ++i) Frame();
    // The second frame tries points 1 to 4, the third 5 to 8 with the click on the panel, and the
    // fourth begins with point 9.
    EXPECT_EQ(parentClicks->clicks, 1);
    EXPECT_EQ(a->clicks, 1) << "A again before more misses than points";

    // The order is shuffled after the first pass, so the frame of the second click is not fixed.
    // The limit of 20 ends the loop if that click never comes.
    int frames = 0;
    while (a->clicks < 2 && frames++ < 20) Frame();
    EXPECT_EQ(a->clicks, 2) << "the cache clears after more misses than points";
    EXPECT_EQ(ignored->clicks, 0);
    // The init chunk belongs to the whole run, so clearing the cache of clicked targets must not
    // run it again.
    EXPECT_EQ(std::count(RecordingTest::chunks.begin(), RecordingTest::chunks.end(), AutoUITest::TestInitLuaScript), 1);
    // One success chunk per click, and a click that bubbles up to the parent counts once.
    EXPECT_EQ(std::count(RecordingTest::chunks.begin(), RecordingTest::chunks.end(), AutoUITest::TestSuccessLuaScript),
              a->clicks + parentClicks->clicks);
}

TEST_F(DevToolsTest, WaitsTheIntervalOfUnscaledTimeAfterAClick) {
    MakeScreen(40, 20);
    auto* a = Box("A", canvas, 0, 0, 20, 20)->AddComponent<Clickable>();
    Box("B", canvas, 20, 0, 20, 20)->AddComponent<Clickable>();
    // With frames of 0.1 s, the waits of 0.1 and 0.2 are still below 0.25, and the third frame
    // passes it at 0.3.
    RecordingTest* test = StartTest([](AutoUITest& t) { t.hitInternal = 0.25f; });
    engine::Time::SetTimeScale(0);  // game time stopped: the test runs on
    Frame(0.1f);
    Frame(0.1f);
    EXPECT_EQ(a->clicks, 0);
    Frame(0.1f);  // 0.3 s
    EXPECT_EQ(a->clicks, 1);
    // The click sets the waited time back to zero. The 0.05 s beyond the interval is not carried
    // over to the next wait.
    EXPECT_EQ(test->hitSuccessPassTime, 0);
}

TEST_F(DevToolsTest, MultiClickIsAllowedOnTheTargetBeforeTheClick) {
    MakeScreen(40, 20);
    SceneObject* withAdapter = Box("Button", canvas, 0, 0, 20, 20);
    withAdapter->AddComponent<Clickable>();
    auto* adapter = withAdapter->AddComponent<Framework::ButtonAdapter>();
    auto* trigger = withAdapter->AddComponent<Framework::UIClickTrigger>();
    SceneObject* triggerOnly = Box("Trigger", canvas, 20, 0, 20, 20);
    triggerOnly->AddComponent<Clickable>();
    auto* onlyTrigger = triggerOnly->AddComponent<Framework::UIClickTrigger>();
    // Without an interval each frame can click one target: the button at the first point, then the
    // trigger at the second.
    StartTest([](AutoUITest& t) { t.hitInternal = 0; });
    Frame();
    Frame();
    EXPECT_TRUE(adapter->multiClickEnable());
    // Only one component per target is switched, and the adapter comes before the trigger.
    EXPECT_FALSE(trigger->multiClickEnable());  // the adapter took it
    EXPECT_TRUE(onlyTrigger->multiClickEnable());
}

TEST_F(DevToolsTest, TheMultiClickSwitchLiftsTheOneTouchRule) {
    // Without the editor or the switch exactly one touch is allowed, so zero is refused as well as
    // two. Either of them alone lifts the rule.
    struct Case {
        int touches;
        bool editor;
        bool multi;
        bool allowed;
    } cases[] = {{1, false, false, true}, {2, false, false, false}, {0, false, false, false},
                 {2, true, false, true},  {2, false, true, true},   {0, false, true, true}};
    for (const Case& c : cases) {
        SetUp();
        engine::Application::SetIsEditor(c.editor);
        auto* adapter = SceneObject::Create("Button")->AddComponent<Framework::ButtonAdapter>();
        adapter->SetMultiClickEnable(c.multi);
        for (int f = 0; f < c.touches; ++f) source->Press(f, {1.0f + f, 1});
        // The presses are scripted, so a frame has to run before the adapter is asked about the
        // touches.
        Frame();
        EXPECT_EQ(adapter->TouchesAllowClick(), c.allowed) << c.touches << " " << c.editor << " " << c.multi;
    }
}

TEST_F(DevToolsTest, StopsOnTheRightButtonOrMoreThanThreeTouches) {
    struct Case {
        const char* what;
        int touches;
        bool rightButton;
        bool stops;
    } cases[] = {{"three touches", 3, false, false}, {"four touches", 4, false, true}, {"right button", 0, true, true}};
    for (const Case& c : cases) {
        SetUp();
        MakeScreen(40, 20);
        // A Ref instead of a plain pointer, because the object may be destroyed during the frames
        // and the Ref then tests as empty.
        Ref<RecordingTest> test = StartTest();
        for (int f = 0; f < c.touches; ++f) source->Press(f, {1.0f + f, 1});
        if (c.rightButton) source->MouseDown(1);
        Frame();
        Frame();  // the destruction is done at the end of the frame
        EXPECT_EQ(!test, c.stops) << c.what;
        // Comparing with exactly one also catches a stop chunk that runs again in the second
        // frame.
        const bool stopChunk = std::count(RecordingTest::chunks.begin(), RecordingTest::chunks.end(),
                                          AutoUITest::TestStopLuaScript) == 1;
        EXPECT_EQ(stopChunk, c.stops) << c.what;
    }
}

// A tester's chunk (or the clicked target) may destroy the test at once, in any of its steps.
TEST_F(DevToolsTest, AChunkMayDestroyTheTestAtOnce) {
    for (const std::string& which :
         {AutoUITest::TestInitLuaScript, AutoUITest::TestSuccessLuaScript, AutoUITest::TestStopLuaScript}) {
        SetUp();
        MakeScreen(40, 20);
        // The box covers both grid points, so the first point tried is already a hit.
        auto* clicks = Box("A", canvas, 0, 0, 40, 20)->AddComponent<Clickable>();
        // The name is captured by value because onChunk is static and outlives the loop variable.
        RecordingTest::onChunk = [which](RecordingTest& t, const std::string& chunk) {
            // The object is gone when this returns, so whatever called RunChunk() must not use its
            // members afterwards.
            if (chunk == which) engine::Object::DestroyImmediate(t.sceneObject());
        };
        Ref<RecordingTest> test = StartTest([](AutoUITest& t) { t.hitInternal = 0; });
        // The stop chunk needs a stop condition, while the other two come up in a normal run.
        if (which == AutoUITest::TestStopLuaScript) source->MouseDown(1);
        Frame();
        EXPECT_FALSE(test) << which;
        // The destroying chunk is also the last one recorded, so no later step of the test ran
        // another.
        EXPECT_EQ(RecordingTest::chunks.back(), which);
        // The success chunk runs after the click, so the target has already counted it. Destroyed
        // in the init or the stop chunk, the test never gets as far as clicking.
        EXPECT_EQ(clicks->clicks, which == AutoUITest::TestSuccessLuaScript ? 1 : 0) << which;
    }
}

TEST_F(DevToolsTest, AHugeCheckBudgetTriesEachPointOnceAFrame) {
    MakeScreen(100, 40);  // 10 points, no targets
    RecordingTest* test = StartTest([](AutoUITest& t) {
        t.hitInternal = 0;
        // A budget of 3 means four points a frame, so adding one to this value would overflow an
        // int. The number of points has to limit the frame instead.
        t.frameMaxCheckCount = std::numeric_limits<int>::max();
    });
    Frame();
    // Ten misses equal the number of points, and the cache clears only after more than that, so
    // the count still stands.
    EXPECT_EQ(test->failCount, 10);
    EXPECT_EQ(test->currentIndex, 0);  // one pass, then the shuffle
}

TEST_F(DevToolsTest, OverlayEditsKeepTheOldValueOnBadText) {
    RecordingTest* test = StartTest();
    test->EditHitInternal("0.5");
    // The bad text follows an accepted one in each pair, so the value that must survive is the
    // last good edit and not the starting default.
    test->EditHitInternal("fast");
    test->EditFrameMaxCheckCount("12");
    test->EditFrameMaxCheckCount("12x");
    EXPECT_EQ(test->hitInternal, 0.5f);
    EXPECT_EQ(test->frameMaxCheckCount, 12);
}

}  // namespace
