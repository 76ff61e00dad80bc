// Layout rebuild scheduling: marks, one rebuild per frame in the UI rebuild phase, immediate rebuilds,
// marks made during a rebuild, endless marking, destroyed rectangles, and what marks a group.
#include "layout_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using engine::Layout;
using engine::LayoutElement;
using engine::RectAxis;
using engine::RectTransform;
using layout_test::FixedItem;
using layout_test::MakeRect;
using layout_test::PlacementOf;

namespace {

// Runs a hook on every dimensions notice of its object.
class OnResize : public engine::Behaviour {
    SELVANE_OBJECT(OnResize, engine::Behaviour, "Test.OnResize")
public:
    std::function<void()> hook;

protected:
    void OnRectDimensionsChanged() override {
        auto run = hook;  // the hook may destroy this component
        if (run) run();
    }
};

// Changes a layout element in the late phase of the frame.
class LateWriter : public engine::Behaviour {
    SELVANE_OBJECT(LateWriter, engine::Behaviour, "Test.LateWriter")
public:
    // Not owned, and used without a null check, so it must be set before `width` becomes zero or
    // more.
    LayoutElement* target = nullptr;
    // Negative means the late phase writes nothing.
    float width = -1.0f;

protected:
    void LatePhase() override {
        if (width >= 0.0f) target->SetPreferredWidth(width);
    }
};

// Marks its own layout again every time it is measured, while `restless`.
class Restless : public engine::Behaviour, public engine::LayoutItem {
    SELVANE_OBJECT(Restless, engine::Behaviour, "Test.Restless")
public:
    bool restless = true;
    int measures = 0;
    // Measuring happens inside a rebuild, so the mark made here asks for another pass, which
    // measures and marks again. Left alone this never settles, and the limit on passes has to end
    // it.
    void MeasureHorizontal() override {
        ++measures;
        if (restless) Layout::MarkForRebuild(dynamic_cast<RectTransform*>(transform()));
    }
};

// SetUp only builds the scene; the children get their places in the first Frame(). After it they
// stand at lefts 0, 10 and 20 and the counter has been measured once, which is the starting point
// for most of the expected numbers below.
class LayoutRebuildTest : public EngineTest {
public:  // the table cases below reach in
    // A horizontal stack of three children 10 wide (layout elements), the first with a counting item.
    void SetUp() override {
        EngineTest::SetUp();
        group = MakeRect("group", nullptr, {300, 50});
        stack = group->sceneObject()->AddComponent<engine::HorizontalStack>();
        for (int i = 0; i < 3; ++i) {
            // Created with no size, so a width of 10 seen later can only come from the layout.
            RectTransform* child = MakeRect("child" + std::to_string(i), group, {0, 0});
            auto* e = child->sceneObject()->AddComponent<LayoutElement>();
            e->SetPreferredWidth(10);
            children.push_back(child);
            elements.push_back(e);
        }
        // One counting item is enough: a pass over the group measures child 0 once, so its count
        // tells how many passes the group has had.
        counter = children[0]->sceneObject()->AddComponent<FixedItem>();
    }
    void Frame() { engine::Engine::Tick(0.02f); }
    float Left(int i) const { return PlacementOf(children[static_cast<size_t>(i)]).left; }

    RectTransform* group = nullptr;
    engine::HorizontalStack* stack = nullptr;
    std::vector<RectTransform*> children;
    std::vector<LayoutElement*> elements;
    // Lives on `children[0]` and goes with it, so it must not be read after that child or the
    // group is destroyed.
    FixedItem* counter = nullptr;
};

TEST_F(LayoutRebuildTest, ManyMarksMakeOneRebuildInTheFrame) {
    Frame();
    ASSERT_EQ(counter->horizontalMeasures, 1);
    ASSERT_EQ(counter->verticalMeasures, 1);
    EXPECT_FLOAT_EQ(Left(1), 10);

    elements[0]->SetPreferredWidth(20);
    elements[0]->SetPreferredWidth(30);
    elements[1]->SetMinWidth(5);
    stack->SetSpacing(2);
    group->SetSizeDelta({400, 50});
    Layout::MarkForRebuild(children[2]);
    EXPECT_FLOAT_EQ(Left(1), 10) << "nothing moves before the rebuild phase";
    EXPECT_EQ(counter->horizontalMeasures, 1);
    Frame();
    EXPECT_EQ(counter->horizontalMeasures, 2);
    // Child 0 has its last preferred width of 30, and the spacing adds 2. The minimum of 5 on
    // child 1 stays below its preferred 10 and moves nothing.
    EXPECT_FLOAT_EQ(Left(1), 32);
    Frame();
    EXPECT_EQ(counter->horizontalMeasures, 2) << "nothing marked, nothing rebuilt";
}

TEST_F(LayoutRebuildTest, TheRebuildPhaseFollowsTheLatePhase) {
    Frame();
    auto* writer = group->sceneObject()->AddComponent<LateWriter>();
    writer->target = elements[0];
    Frame();  // the writer's first frame is its Start; late phases run from then on
    // This sets a plain field and marks nothing yet. The element changes inside the next frame's
    // late phase, so 25 can appear in that frame only if the rebuild comes afterwards.
    writer->width = 25;
    Frame();
    EXPECT_FLOAT_EQ(Left(1), 25) << "a change made in the late phase is laid out in the same frame";
}

TEST_F(LayoutRebuildTest, AnImmediateRebuildLaysOutNow) {
    Frame();
    elements[0]->SetPreferredWidth(40);
    Layout::ForceRebuildImmediate(group);
    EXPECT_FLOAT_EQ(Left(1), 40);
    EXPECT_EQ(counter->horizontalMeasures, 2);
    Frame();
    EXPECT_EQ(counter->horizontalMeasures, 2) << "the root's own mark was satisfied by the immediate rebuild";

    // Of a child: only its subtree is laid out now; its own change of size marks the group above.
    RectTransform* list = MakeRect("list", nullptr, {100, 300});
    auto* vertical = list->sceneObject()->AddComponent<engine::VerticalStack>();
    // Leaves the label's height to its own size fitter, so rebuilding the label alone can change
    // it. The list then only stacks the heights it finds.
    vertical->SetControlChildHeight(false);
    RectTransform* label = MakeRect("label", list, {100, 20});
    auto* text = label->sceneObject()->AddComponent<FixedItem>();
    text->preferred.y = 20;
    label->sceneObject()->AddComponent<engine::SizeFitter>()->SetVerticalFit(engine::FitMode::PreferredSize);
    RectTransform* below = MakeRect("below", list, {100, 10});
    Frame();
    ASSERT_FLOAT_EQ(PlacementOf(below).top, 20);
    // A direct write to the test item's field, which tells the layout nothing. The rebuild of the
    // label has to be asked for explicitly.
    text->preferred.y = 50;  // the text changed
    // The fitter takes the label from 20 to 50, and that change of size marks the list. `below`
    // therefore stays at 20 until the next frame moves it to 50.
    Layout::ForceRebuildImmediate(label);
    EXPECT_FLOAT_EQ(label->rect().height, 50) << "measured in the same frame";
    EXPECT_FLOAT_EQ(PlacementOf(below).top, 20) << "the list is not laid out by the child's rebuild";
    Frame();
    EXPECT_FLOAT_EQ(PlacementOf(below).top, 50) << "but it was marked";
}

TEST_F(LayoutRebuildTest, MarksMadeDuringARebuildWaitForTheNextPass) {
    Frame();
    auto* resize = children[0]->sceneObject()->AddComponent<OnResize>();
    int calls = 0;
    // Takes child 2's width as the hook sees it; -1 would mean the hook never got that far.
    float leftSeenInside = -1.0f;
    int measuresSeenInside = -1;
    resize->hook = [&] {
        // The short circuit keeps notices from outside a rebuild out of `calls`. The count then
        // limits the body to the first notice, so the hook cannot keep marking the group.
        if (!Layout::IsRebuilding() || calls++ > 0) return;
        elements[2]->SetPreferredWidth(33);   // marks the group while it is being rebuilt
        Layout::ForceRebuildImmediate(group);  // only marks, too
        Layout::RunRebuildPasses();            // and this does nothing here
        leftSeenInside = PlacementOf(children[2]).width;
        measuresSeenInside = counter->horizontalMeasures;
    };
    elements[0]->SetPreferredWidth(15);  // child 0's width changes in the next rebuild
    Frame();
    EXPECT_EQ(calls, 1);
    EXPECT_FLOAT_EQ(leftSeenInside, 10) << "not rebuilt re-entrantly";
    // One measure from the settling frame and one from the pass that is running. The two calls in
    // the hook added none.
    EXPECT_EQ(measuresSeenInside, 2);
    EXPECT_EQ(counter->horizontalMeasures, 3) << "a second pass in the same phase";
    EXPECT_FLOAT_EQ(PlacementOf(children[2]).width, 33);
    // Child 0 is now 15 wide and child 1 is 10. The second pass leaves child 0 at 15, so it raises
    // no further notice and `calls` stays at 1.
    EXPECT_FLOAT_EQ(Left(2), 25);
}

TEST_F(LayoutRebuildTest, EndlessMarkingStopsAfterTheLastPassOfTheFrame) {
    Frame();
    auto* restless = children[1]->sceneObject()->AddComponent<Restless>();
    Layout::MarkForRebuild(group);
    Frame();
    // Every pass measures the item once and every measure marks it again, so the count equals the
    // number of passes allowed in a frame.
    EXPECT_EQ(restless->measures, Layout::kMaxPasses);
    EXPECT_EQ(CountOf(engine::LogType::Warning), 1);
    Frame();
    EXPECT_EQ(restless->measures, 2 * Layout::kMaxPasses) << "the rest waited for the next frame";
    EXPECT_EQ(CountOf(engine::LogType::Warning), 1) << "warned once while it does not settle";
    restless->restless = false;
    Frame();
    // The mark left by the previous frame's last pass still costs one measure. That measure marks
    // nothing, so the following frame adds none.
    EXPECT_EQ(restless->measures, 2 * Layout::kMaxPasses + 1);
    Frame();
    EXPECT_EQ(restless->measures, 2 * Layout::kMaxPasses + 1);
}

TEST_F(LayoutRebuildTest, DestroyedRectanglesAreSkipped) {
    Frame();
    // Marked, then destroyed before the phase.
    elements[0]->SetPreferredWidth(50);
    // The group is still marked when it goes, so the next rebuild phase meets a mark whose
    // rectangle no longer exists. The fixture's pointers into it dangle from here on, and the rest
    // of the test uses a row of its own.
    engine::Object::DestroyImmediate(group->sceneObject());
    Frame();

    // Destroyed by a handler in the middle of a rebuild: the rest is still laid out.
    RectTransform* row = MakeRect("row", nullptr, {300, 50});
    row->sceneObject()->AddComponent<engine::HorizontalStack>();
    std::vector<RectTransform*> kids;
    for (int i = 0; i < 3; ++i) {
        kids.push_back(MakeRect("kid", row, {0, 0}));
        kids.back()->sceneObject()->AddComponent<LayoutElement>()->SetPreferredWidth(10);
    }
    auto* doomedItem = kids[1]->sceneObject()->AddComponent<FixedItem>();
    engine::Ref<FixedItem> doomed(doomedItem);
    auto* resize = kids[0]->sceneObject()->AddComponent<OnResize>();
    // Runs when the first layout widens kid 0 from 0 to 10, while the row is still placing its
    // children. The check on `doomed` makes later notices harmless, since `kids[1]` dangles after
    // the first.
    resize->hook = [&] {
        if (doomed) engine::Object::DestroyImmediate(kids[1]->sceneObject());
    };
    Frame();
    EXPECT_FALSE(doomed);
    EXPECT_FLOAT_EQ(PlacementOf(kids[2]).width, 10) << "laid out after its sibling went";
    Frame();
    EXPECT_FLOAT_EQ(PlacementOf(kids[2]).left, 10) << "the next frame closes the gap";

    // The handler destroys the group itself while it places its children.
    engine::Ref<RectTransform> rowRef(row);
    // `row` is captured by value. Destroying it also destroys kid 0 and the component whose hook
    // is running, which is why OnResize calls a copy.
    resize->hook = [row] { engine::Object::DestroyImmediate(row->sceneObject()); };
    // The width has to change really, here from 10 to 70, or no notice would come to run the hook.
    kids[0]->sceneObject()->GetComponent<LayoutElement>()->SetPreferredWidth(70);
    Frame();
    EXPECT_FALSE(rowRef);
    // Nothing is asserted after this frame; the check is that it runs to its end with the row
    // gone.
    Frame();
}

TEST_F(LayoutRebuildTest, WhatMarksTheGroup) {
    struct Case {
        const char* name;
        std::function<void(LayoutRebuildTest&)> change;
        std::vector<float> lefts;  // of the three children after one frame (-1: not checked)
    };
    // Expected lefts are the running sum of the widths before each child. A new first child 5 wide
    // gives 5, 15, 25. Ignoring child 0 takes it out of the row, whereas disabling its element
    // leaves it in with a width of 0 from its other item, so child 1 starts at 0 in both cases.
    std::vector<Case> cases = {
        {"a new first child",
         [](LayoutRebuildTest& t) {
             RectTransform* c = MakeRect("new", t.group, {0, 0});
             c->sceneObject()->AddComponent<LayoutElement>()->SetPreferredWidth(5);
             c->SetAsFirstSibling();
         },
         {5, 15, 25}},
        {"the first child deactivated", [](LayoutRebuildTest& t) { t.children[0]->sceneObject()->SetActive(false); },
         {-1, 0, 10}},
        {"the last child moved to the front", [](LayoutRebuildTest& t) { t.children[2]->SetAsFirstSibling(); }, {10, 20, 0}},
        {"a middle child destroyed now", [](LayoutRebuildTest& t) { engine::Object::DestroyImmediate(t.children[1]->sceneObject()); },
         {0, -1, 10}},
        {"the first child moved to another parent",
         [](LayoutRebuildTest& t) { t.children[0]->SetParent(MakeRect("elsewhere", nullptr, {1, 1}), false); }, {-1, 0, 10}},
        {"the first child ignored", [](LayoutRebuildTest& t) { t.elements[0]->SetIgnoreLayout(true); }, {-1, 0, 10}},
        {"the first child's element disabled", [](LayoutRebuildTest& t) { t.elements[0]->SetEnabled(false); }, {0, 0, 10}},
        {"the group resized, aligned right",
         [](LayoutRebuildTest& t) {
             t.stack->SetChildAlignment(engine::ChildAlignment::UpperRight);
             // Settles the new alignment first, so the resize is the one change left for the frame
             // that is checked. The three children take 30 of the 100, so the row starts at 70.
             engine::Engine::Tick(0.02f);
             t.group->SetSizeDelta({100, 50});
         },
         {70, 80, 90}},
        {"the group's parent resized through stretched anchors",
         [](LayoutRebuildTest& t) {
             RectTransform* parent = MakeRect("parent", nullptr, {300, 50});
             t.group->SetParent(parent, false);
             t.group->SetAnchorMin({0, 0});
             t.group->SetAnchorMax({1, 1});
             // With stretched anchors the old delta of 300 by 50 would be added to the parent's
             // size. At zero the group is exactly as wide as its parent, and 200 - 30 puts the
             // first child at 170.
             t.group->SetSizeDelta({0, 0});
             t.stack->SetChildAlignment(engine::ChildAlignment::UpperRight);
             engine::Engine::Tick(0.02f);
             parent->SetSizeDelta({200, 50});
         },
         {170, 180, 190}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh scene by hand. The calls stay paired, because the test framework
        // ran SetUp before this body and runs TearDown after it.
        TearDown();
        // SetUp only appends, so without clearing, indices 0 to 2 would still name the previous
        // case's children.
        children.clear();
        elements.clear();
        SetUp();
        Frame();
        c.change(*this);
        Frame();
        for (int i = 0; i < 3; ++i) {
            float expected = c.lefts[static_cast<size_t>(i)];
            // A negative value marks a child that was destroyed or is no longer laid out by the
            // group. It must be skipped before Left() is called, since the pointer may dangle.
            if (expected >= 0) {
                EXPECT_FLOAT_EQ(Left(i), expected) << "child " << i;
            }
        }
    }
}

TEST_F(LayoutRebuildTest, MovesAndUnrelatedChangesMarkNothing) {
    Frame();
    group->SetAnchoredPosition({40, 40});
    group->SetLocalScale({2, 2, 1});
    children[1]->SetAnchoredPosition({500, 500});  // moved by hand: left there until a real change
    // It has no layout group above it, so its change of size gives the layout nothing to rebuild.
    RectTransform* loose = MakeRect("loose", nullptr, {10, 10});
    loose->SetSizeDelta({20, 20});
    Frame();
    EXPECT_EQ(counter->horizontalMeasures, 1);
}

TEST_F(LayoutRebuildTest, DestroyedAtTheEndOfTheFrameLeavesTheNextFrame) {
    Frame();
    // Unlike DestroyImmediate, this lets the object live through the coming frame's rebuild. The
    // group closes the gap one frame later, when child 1 moves from 10 to 0.
    engine::Object::Destroy(children[0]->sceneObject());
    Frame();
    EXPECT_FLOAT_EQ(Left(1), 10) << "still there while this frame is laid out";
    Frame();
    EXPECT_FLOAT_EQ(Left(1), 0);
}

TEST_F(LayoutRebuildTest, InactiveGroupsWaitForActivation) {
    Frame();
    group->sceneObject()->SetActive(false);
    // Changed while the group is inactive, so no measuring follows in the next frame. Activation
    // must bring the change in, or child 1 would stay at 10.
    elements[0]->SetPreferredWidth(60);
    Frame();
    EXPECT_EQ(counter->horizontalMeasures, 1);
    group->sceneObject()->SetActive(true);
    Frame();
    EXPECT_FLOAT_EQ(Left(1), 60);
}

TEST_F(LayoutRebuildTest, ARootResizedByAnotherRootsRebuildIsLaidOutInTheSameFrame) {
    // outer (fitted vertical stack) > holder (no group) > inner (a stack stretched across the holder).
    RectTransform* outer = MakeRect("outer", nullptr, {0, 0});
    outer->sceneObject()->AddComponent<engine::VerticalStack>();
    outer->sceneObject()->AddComponent<engine::SizeFitter>()->SetHorizontalFit(engine::FitMode::PreferredSize);
    // The holder has a layout element but no group, which cuts the chain: `inner` is a layout root
    // of its own and is not laid out by the rebuild of `outer`.
    RectTransform* holder = MakeRect("holder", outer, {0, 0});
    auto* holderSize = holder->sceneObject()->AddComponent<LayoutElement>();
    holderSize->SetPreferredWidth(100);
    holderSize->SetPreferredHeight(20);
    RectTransform* inner = MakeRect("inner", holder, {0, 0});
    inner->SetAnchorMin({0, 0});
    inner->SetAnchorMax({1, 1});
    auto* innerStack = inner->sceneObject()->AddComponent<engine::HorizontalStack>();
    innerStack->SetChildAlignment(engine::ChildAlignment::UpperRight);
    RectTransform* leaf = MakeRect("leaf", inner, {0, 0});
    leaf->sceneObject()->AddComponent<LayoutElement>()->SetPreferredWidth(10);
    Frame();
    EXPECT_FLOAT_EQ(PlacementOf(leaf).left, 90);
    // The first pass widens `outer` and the holder to 250, and `inner` stretches with them. Its
    // change of size marks it during that rebuild, so a later pass must place the leaf again, at
    // 250 - 10 = 240.
    holderSize->SetPreferredWidth(250);
    Frame();
    EXPECT_FLOAT_EQ(outer->rect().width, 250);
    EXPECT_FLOAT_EQ(PlacementOf(leaf).left, 240) << "the inner root was rebuilt in a later pass of the same phase";
}

}  // namespace
