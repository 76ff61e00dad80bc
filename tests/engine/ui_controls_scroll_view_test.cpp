// The scroll view: the normalised-position mapping, movement on a fake clock (elastic return,
// clamping, inertia), value-changed timing, scrollbars bound both ways, and drags through the event
// system.
#include "input_fixture.h"

#include "engine/engine.h"
#include "engine/ui/controls/scroll_view.h"
#include "engine/ui/controls/scrollbar.h"

#include <cmath>
#include <vector>

namespace {

using engine::Engine;
using engine::Object;
using engine::RectTransform;
using engine::SceneObject;
using engine::ScrollMovementType;
using engine::ScrollView;

// A 200 x 100 view at the screen's lower-left corner and its content, pivoted and anchored at the
// view's top left.
struct ListWorld {
    ScrollView* view = nullptr;
    RectTransform* content = nullptr;

    // Without a parent the view becomes a root object; either way the content is its child. The
    // struct has no destructor, so the objects it builds stay in the scene when it goes out of
    // scope.
    explicit ListWorld(glm::vec2 contentSize, SceneObject* parent = nullptr) {
        auto* o = SceneObject::CreateWithRect("View", parent ? parent->transform() : nullptr);
        auto* rt = o->rectTransform();
        rt->SetAnchorMin({0, 0});
        rt->SetAnchorMax({0, 0});
        rt->SetPivot({0, 0});
        rt->SetSizeDelta({200, 100});
        auto* c = SceneObject::CreateWithRect("Content", rt);
        content = c->rectTransform();
        // With anchor and pivot both at the top left, an anchored position of (0, 0) lines the
        // content's top left up with the view's. Scrolling down then raises y and scrolling right
        // makes x negative, which the expected values in these tests depend on.
        content->SetAnchorMin({0, 1});
        content->SetAnchorMax({0, 1});
        content->SetPivot({0, 1});
        content->SetSizeDelta(contentSize);
        view = o->AddComponent<ScrollView>();
        view->SetContent(content);
    }
};

class ScrollViewTest : public input_test::InputTest {};

TEST_F(ScrollViewTest, NormalizedPositionMapsToTheContentsAnchoredPosition) {
    struct Case {
        glm::vec2 content;
        glm::vec2 n;
    };
    // View 200 x 100. Larger, smaller and mixed content; ends, middles and beyond the ends.
    const Case cases[] = {
        {{600, 400}, {0, 1}},    {{600, 400}, {1, 0}},    {{600, 400}, {0.25f, 0.5f}},
        {{150, 60}, {0, 1}},     {{150, 60}, {1, 0}},     {{150, 60}, {0.5f, 0.25f}},
        {{600, 60}, {0.5f, 0.5f}}, {{600, 400}, {1.5f, -0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "content " << c.content.x << "x" << c.content.y << " n " << c.n.x << ","
                                        << c.n.y);
        Restart();
        ListWorld w(c.content);
        w.view->SetNormalizedPosition(c.n);
        // The distance to travel is content size minus view size. x runs backwards because the
        // content moves left, and y uses 1 - n.y because 1 means the top. For 600 x 400 at (0.25,
        // 0.5) that gives -0.25 * 400 = -100 and 0.5 * 300 = 150. Smaller content has a negative
        // distance: 150 x 60 at (0.5, 0.25) gives 25 and -30.
        glm::vec2 expected(-c.n.x * (c.content.x - 200), (1 - c.n.y) * (c.content.y - 100));
        EXPECT_NEAR(w.content->anchoredPosition().x, expected.x, 1e-3);
        EXPECT_NEAR(w.content->anchoredPosition().y, expected.y, 1e-3);
        // The position must read back as it was set, so 1.5 and -0.5 come back unclamped: setting
        // a position in code may leave the content past its ends.
        EXPECT_NEAR(w.view->horizontalNormalizedPosition(), c.n.x, 1e-5);
        EXPECT_NEAR(w.view->verticalNormalizedPosition(), c.n.y, 1e-5);
    }
}

TEST_F(ScrollViewTest, ContentOfTheViewsSizeHasNoRangeAndOtherPivotsMapByBounds) {
    ListWorld same({200, 100});
    // Content and view are equally large, so there is no distance to divide by. The written 0.7
    // and 0.3 are dropped, and the position reads as 0 on both axes rather than as NaN from 0 / 0.
    same.view->SetNormalizedPosition({0.7f, 0.3f});
    EXPECT_EQ(same.content->anchoredPosition(), glm::vec2(0, 0));
    EXPECT_EQ(same.view->normalizedPosition(), glm::vec2(0, 0));
    EXPECT_FALSE(std::isnan(same.view->horizontalNormalizedPosition()));

    // Content centred in the view, scaled by 2: the mapping follows its bounds in the view's space.
    ListWorld scaled({150, 100});
    scaled.content->SetAnchorMin({0.5f, 0.5f});
    scaled.content->SetAnchorMax({0.5f, 0.5f});
    scaled.content->SetPivot({0.5f, 0.5f});
    // The scale turns 150 x 100 into 300 x 200 in the view's space, so there are 100 pixels to
    // scroll on each axis although the unscaled size is smaller than the view.
    scaled.content->SetLocalScale({2, 2, 1});
    scaled.view->SetNormalizedPosition({0, 1});  // bounds 300 x 200: left edge on the view's left
    engine::Rect b = scaled.view->contentBounds();
    EXPECT_NEAR(b.xMin(), 0, 1e-3);
    EXPECT_NEAR(b.yMax(), 100, 1e-3);
    // With the left edge at 0 the 300 wide content has its centre at 150, and its anchor is the
    // view's centre at 100, so the offset is 150 - 100 = 50.
    EXPECT_NEAR(scaled.content->anchoredPosition().x, 50, 1e-3);  // parent pixels, not view pixels / 2
}

TEST_F(ScrollViewTest, MovementOnAFakeClock) {
    enum class Start { BeyondTop, Flung };
    struct Case {
        const char* name;
        ScrollMovementType type;
        bool inertia;
        // BeyondTop starts the content past its edge to test what pulls it back; Flung starts it
        // at speed in mid-range to test inertia alone.
        Start start;
        float fps;
    };
    const Case cases[] = {
        {"elastic returns", ScrollMovementType::Elastic, true, Start::BeyondTop, 60},
        {"elastic returns at 30 fps", ScrollMovementType::Elastic, false, Start::BeyondTop, 30},
        {"clamped snaps back", ScrollMovementType::Clamped, true, Start::BeyondTop, 60},
        {"unrestricted stays", ScrollMovementType::Unrestricted, true, Start::BeyondTop, 60},
        {"inertia at 60 fps", ScrollMovementType::Elastic, true, Start::Flung, 60},
        {"inertia at 30 fps", ScrollMovementType::Unrestricted, true, Start::Flung, 30},
        {"no inertia", ScrollMovementType::Elastic, false, Start::Flung, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        ListWorld w({200, 5000});
        w.view->SetMovementType(c.type);
        w.view->SetInertia(c.inertia);
        // Each loop below runs fps ticks of this length, so every case covers one second whatever
        // its frame rate.
        const float dt = 1.0f / c.fps;
        if (c.start == Start::BeyondTop) {
            w.content->SetAnchoredPosition({0, -80});  // 80 px below the top edge's rest position
            float last = 80;
            for (int i = 0; i < static_cast<int>(c.fps); ++i) {  // one second
                Engine::Tick(dt);
                // The gap is how far the content still has to go to the edge: 80 at y = -80, 0 at
                // rest, and negative once it has overshot.
                float gap = -w.content->anchoredPosition().y;
                if (c.type == ScrollMovementType::Elastic) {
                    // An elastic return has to close in from one side. The gap may not fall below
                    // zero by more than rounding, nor grow from one frame to the next; the first
                    // frame is compared with the starting 80.
                    EXPECT_GE(gap, -1e-3) << "overshot the edge at frame " << i;
                    EXPECT_LE(gap, last) << "moved away from the edge at frame " << i;
                }
                last = gap;
            }
            // Elastic and clamped content must be back at the edge after one second, while
            // unrestricted content has no edge to return to and stays at -80.
            float expected = c.type == ScrollMovementType::Unrestricted ? -80.0f : 0.0f;
            EXPECT_NEAR(w.content->anchoredPosition().y, expected, 0.01);
            if (c.type != ScrollMovementType::Unrestricted) {
                EXPECT_EQ(w.view->velocity(), glm::vec2(0, 0));
            }
        } else {
            // The 5000 high content can scroll from 0 to 4900. A start at 2000 with a speed of
            // 1000 that decays stays well inside that range, so the edges play no part in the
            // result.
            w.content->SetAnchoredPosition({0, 2000});
            w.view->SetVelocity({0, 1000});
            float y0 = w.content->anchoredPosition().y;
            for (int i = 0; i < static_cast<int>(c.fps); ++i) Engine::Tick(dt);
            if (c.inertia) {
                // The velocity decays by the rate per second whatever the frame rate.
                EXPECT_NEAR(w.view->velocity().y, 1000 * 0.135f, 0.5);
                // The speed falls from 1000 to about 135 within the second, so the distance
                // covered must lie between those two numbers. The bounds are wide on purpose, to
                // hold for both frame rates.
                EXPECT_GT(w.content->anchoredPosition().y - y0, 135);
                EXPECT_LT(w.content->anchoredPosition().y - y0, 1000);
                // And it comes to rest.
                for (int i = 0; i < 20 * static_cast<int>(c.fps) && w.view->velocity() != glm::vec2(0); ++i)
                    Engine::Tick(dt);
                // The speed has to become exactly zero, not just tiny. The loop above gives up
                // after 20 simulated seconds, so a fling that never settles fails here instead of
                // hanging the test.
                EXPECT_EQ(w.view->velocity(), glm::vec2(0, 0));
            } else {
                // Without inertia a velocity set from outside is dropped before it moves anything,
                // hence the exact comparison of the position.
                EXPECT_EQ(w.view->velocity(), glm::vec2(0, 0));
                EXPECT_EQ(w.content->anchoredPosition().y, y0);
            }
        }
    }
}

TEST_F(ScrollViewTest, ValueChangedOncePerFrameInTheLateStepOrAtOnceOnRequest) {
    ListWorld w({600, 400});
    std::vector<glm::vec2> events;
    w.view->onValueChanged.AddListener([&](glm::vec2 n) { events.push_back(n); });
    Engine::Tick(1.0f / 60);  // the first step reports the starting state
    ASSERT_EQ(events.size(), 1u);
    events.clear();

    // Two moves within one frame must end in a single event that carries the last position, (1,
    // 0).
    w.view->SetNormalizedPosition({0.5f, 0.5f});
    w.view->SetNormalizedPosition({1, 0});
    EXPECT_TRUE(events.empty()) << "raised before the late step";
    Engine::Tick(1.0f / 60);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NEAR(events[0].x, 1, 1e-5);
    EXPECT_NEAR(events[0].y, 0, 1e-5);

    Engine::Tick(1.0f / 60);
    EXPECT_EQ(events.size(), 1u) << "raised without a move";

    // The content grows downwards from its top pivot, so its y stays at 300 while the hidden
    // height goes from 300 to 400. The vertical position changes from 0 to 1 - 300 / 400 = 0.25
    // without any scrolling.
    w.content->SetSizeDelta({600, 500});  // the bounds changed: the position means something else
    Engine::Tick(1.0f / 60);
    EXPECT_EQ(events.size(), 2u);

    w.view->SetNormalizedPosition({0, 1});
    // Raising at once also has to record the state as reported, or the next late step would send
    // it a second time.
    w.view->RaiseValueChangedNow();
    EXPECT_EQ(events.size(), 3u);
    Engine::Tick(1.0f / 60);
    EXPECT_EQ(events.size(), 3u) << "the late step reported the same state again";
}

TEST_F(ScrollViewTest, ScrollbarsAreBoundBothWays) {
    ListWorld w({200, 400});
    w.view->SetHorizontal(false);
    auto* barObject = SceneObject::CreateWithRect("Bar");
    auto* bar = barObject->AddComponent<engine::Scrollbar>();
    bar->SetDirection(engine::ScrollbarDirection::BottomToTop);
    w.view->SetVerticalScrollbar(bar);
    bar->onValueChanged.RemoveAllListeners();  // a script clearing its own listeners keeps the binding

    w.view->SetVerticalNormalizedPosition(0.25f);
    // The view passes its position and visible share on to the bar during the tick, so the bar is
    // read after it.
    Engine::Tick(1.0f / 60);
    EXPECT_NEAR(bar->value(), 0.25f, 1e-5);
    EXPECT_NEAR(bar->size(), 0.25f, 1e-5);  // 100 of 400 visible

    bar->SetValue(1.0f);
    // In the other direction no tick is needed: the bar's event moves the view within SetValue.
    EXPECT_NEAR(w.view->verticalNormalizedPosition(), 1.0f, 1e-5);
    EXPECT_NEAR(w.content->anchoredPosition().y, 0, 1e-3);

    bar->SetValueWithoutNotify(0.0f);  // tells nobody
    // The view stays at 1 although the bar now shows 0, because the silent setter raises no event
    // for the binding to act on.
    EXPECT_NEAR(w.view->verticalNormalizedPosition(), 1.0f, 1e-5);

    // The view still refers to the bar when it is destroyed. The move that follows gives the next
    // tick something to report to it, which must work without touching the dead object.
    Object::DestroyImmediate(barObject);
    w.view->SetVerticalNormalizedPosition(0.5f);
    Engine::Tick(1.0f / 60);  // a destroyed scrollbar reads as none
    EXPECT_EQ(w.view->verticalScrollbar(), nullptr);
}

// Passes the end of a drag on only when asked, like a list that hands it to a parent.
class SwallowingView : public ScrollView {
    SELVANE_OBJECT(SwallowingView, ScrollView, "Test.SwallowingView")

public:
    bool passEnd = true;
    int begins = 0;
    void OnBeginDrag(engine::PointerEventData& d) override {
        ++begins;
        ScrollView::OnBeginDrag(d);
    }
    // With passEnd false the base class never hears that the drag ended, so it has to notice the
    // release some other way.
    void OnEndDrag(engine::PointerEventData& d) override {
        if (passEnd) ScrollView::OnEndDrag(d);
    }
};

TEST_F(ScrollViewTest, DragsThroughTheEventSystemStretchReturnAndSurviveALostEndDrag) {
    for (bool passEnd : {true, false}) {
        SCOPED_TRACE(passEnd ? "end drag passed on" : "end drag swallowed");
        Restart();
        MakeWorld();
        auto* o = Box("View", canvas, 0, 0, 200, 100);
        auto* c = SceneObject::CreateWithRect("Content", o->transform());
        auto* content = c->rectTransform();
        content->SetAnchorMin({0, 1});
        content->SetAnchorMax({0, 1});
        content->SetPivot({0, 1});
        content->SetSizeDelta({200, 400});
        auto* view = o->AddComponent<SwallowingView>();
        view->passEnd = passEnd;
        view->SetContent(content);
        view->SetHorizontal(false);
        // With inertia off, whatever moves the content after the release is the elastic return.
        view->SetInertia(false);
        Frame();

        source->Press(0, {100, 50});
        Frame();
        source->Move(0, {100, 80});  // past the drag threshold: the drag begins here
        Frame();
        source->Move(0, {100, 110});  // up 30: the content follows
        Frame();
        EXPECT_EQ(view->begins, 1);
        EXPECT_TRUE(view->dragging());
        // The drag is measured from where it began, (100, 80), not from the press at (100, 50):
        // 110 - 80 = 30, and the 30 pixels spent on passing the threshold do not count.
        EXPECT_NEAR(content->anchoredPosition().y, 30, 1e-3);

        source->Move(0, {100, 10});  // 70 beyond the top edge: resisted
        Frame();
        float y = content->anchoredPosition().y;
        // The pointer is now 70 below the drag's start, so content that followed it freely would
        // sit at -70. Resistance must hold it short of that, yet still let it stretch visibly past
        // the edge.
        EXPECT_LT(y, -10);
        EXPECT_GT(y, -70);

        source->Release(0);
        for (int i = 0; i < 60; ++i) Frame(1.0f / 60);
        // This must hold in both runs. A view that still thought it was being dragged would not
        // return to the edge, and the position check below would fail too.
        EXPECT_FALSE(view->dragging());
        EXPECT_NEAR(content->anchoredPosition().y, 0, 0.01);
    }
}

TEST_F(ScrollViewTest, WheelScrollMovesAndClampsAlongTheFreeAxis) {
    ListWorld w({200, 400});
    w.view->SetHorizontal(false);
    w.view->SetMovementType(ScrollMovementType::Clamped);
    w.view->SetScrollSensitivity(10);
    w.content->SetAnchoredPosition({0, 150});
    auto data = std::make_shared<engine::PointerEventData>();
    data->scrollDelta = {0, 1};  // wheel up: towards the top
    // The handler is called directly, without the event system. One wheel step times a sensitivity
    // of 10 moves the content 10 pixels, from 150 to 140.
    w.view->OnScroll(*data);
    EXPECT_NEAR(w.content->anchoredPosition().y, 140, 1e-3);
    data->scrollDelta = {0, 100};
    // 100 steps ask for 1000 pixels when 140 are left, so the clamped movement type stops at 0
    // within the call, without a tick.
    w.view->OnScroll(*data);
    EXPECT_NEAR(w.content->anchoredPosition().y, 0, 1e-3);  // clamped at the top
    EXPECT_EQ(w.content->anchoredPosition().x, 0);
}

}  // namespace
