// Layout groups, size fitters and layout elements: where children go and what sizes are reported.
#include "layout_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using engine::ChildAlignment;
using engine::FitMode;
using engine::GridConstraint;
using engine::GridCorner;
using engine::Layout;
using engine::LayoutElement;
using engine::RectAxis;
using engine::RectTransform;
using layout_test::FixedItem;
using layout_test::MakeRect;
using layout_test::Placement;
using layout_test::PlacementOf;

namespace {

class LayoutGroupTest : public EngineTest {};

// A child's layout element values along both axes (-1: unset), or its own size when the stack does
// not control it.
struct Child {
    // Unset is -1 and not 0, because 0 is a valid size that would take part in the layout.
    glm::vec3 width{-1.0f};   // min, preferred, flexible
    glm::vec3 height{-1.0f};
    glm::vec2 size{0.0f};
};
// Shorthand for cases about widths: the min and flexible heights stay unset, so without force
// expand the child is prefHeight tall.
Child W(float min, float preferred, float flexible, float prefHeight = 20) {
    return {{min, preferred, flexible}, {-1, prefHeight, -1}, {}};
}

// The child's own size shows just when the stack does not control an axis; otherwise the layout
// element's values decide. Unset values are passed on as -1.
RectTransform* AddChild(RectTransform* group, const Child& c) {
    RectTransform* rect = MakeRect("child", group, c.size);
    auto* e = rect->sceneObject()->AddComponent<LayoutElement>();
    e->SetMinWidth(c.width.x);
    e->SetPreferredWidth(c.width.y);
    e->SetFlexibleWidth(c.width.z);
    e->SetMinHeight(c.height.x);
    e->SetPreferredHeight(c.height.y);
    e->SetFlexibleHeight(c.height.z);
    return rect;
}

// The members with defaults come last, so a plain case ends after its expected placements: a
// horizontal stack of 300 x 100 with nothing configured.
struct StackCase {
    const char* name;
    std::vector<Child> children;
    std::vector<Placement> expected;
    std::function<void(engine::StackGroup*)> configure = nullptr;
    bool vertical = false;
    glm::vec2 size{300, 100};
};

TEST_F(LayoutGroupTest, StacksShareTheirSpace) {
    auto padded = [](engine::StackGroup* g) {
        // The order is left, right, top, bottom. The lower right case shows the far sides: the
        // last child ends at 210 + 70 = 280, which is 300 - 20, and at 45 + 40 = 85, which is 100
        // - 15.
        g->SetPadding({10, 20, 5, 15});
        g->SetSpacing(5);
    };
    // Centred along the stack: 300 - 30 padding leaves 270, the children with their gap need 50 +
    // 5 + 70 = 125, and half of the spare 145 is 72.5. The first child starts at 10 + 72.5 = 82.5.
    // Across, each child is centred by itself: (80 - 30) / 2 + 5 = 30 for the first and (80 - 40)
    // / 2 + 5 = 25 for the second.
    auto align = [padded](ChildAlignment a) {
        return [padded, a](engine::StackGroup* g) {
            padded(g);
            g->SetChildAlignment(a);
        };
    };
    Child a{{-1, 50, -1}, {-1, 30, -1}, {}};
    Child b{{-1, 70, -1}, {-1, 40, -1}, {}};
    // Flexible case: the preferred widths take 200 of 300, and the spare 100 is split 1 to 3, so
    // the children get 50 + 25 and 50 + 75 while the third keeps 100. Between min and preferred:
    // the mins need 60, the preferred widths 160, and 150 is there, so each child covers (150 -
    // 60) / 100 = 0.9 of its range: 40 + 0.9 * 60 = 94 and 20 + 0.9 * 40 = 56.
    std::vector<StackCase> cases = {
        {"preferred sizes from the upper left, padding and spacing", {a, b}, {{10, 5, 50, 30}, {65, 5, 70, 40}}, padded},
        {"the spare space goes to the alignment: middle centre", {a, b}, {{82.5f, 30, 50, 30}, {137.5f, 25, 70, 40}},
         align(ChildAlignment::MiddleCenter)},
        {"lower right", {a, b}, {{155, 55, 50, 30}, {210, 45, 70, 40}}, align(ChildAlignment::LowerRight)},
        {"flexible sizes share the spare space by weight", {W(-1, 50, 1), W(-1, 50, 3), W(-1, 100, 0)},
         {{0, 0, 75, 20}, {75, 0, 125, 20}, {200, 0, 100, 20}}},
        {"force expand makes every child flexible", {W(-1, 50, -1, 20), W(-1, 50, -1, 20)}, {{0, 0, 150, 100}, {150, 0, 150, 100}},
         [](engine::StackGroup* g) {
             // The spare 200 is shared equally, which makes each child 50 + 100 = 150 wide. Across
             // the stack, expanding makes them fill the height of 100.
             g->SetChildForceExpandWidth(true);
             g->SetChildForceExpandHeight(true);
         }},
        {"between min and preferred every child moves the same fraction", {W(40, 100, -1), W(20, 60, -1)},
         {{0, 0, 94, 20}, {94, 0, 56, 20}}, nullptr, false, {150, 100}},
        {"below the mins the children overflow", {W(40, 100, -1), W(20, 60, -1)}, {{0, 0, 40, 20}, {40, 0, 20, 20}}, nullptr,
         false, {50, 100}},
        {"overflow spills on both sides when centred", {W(40, 100, -1), W(20, 60, -1)}, {{-5, 40, 40, 20}, {35, 40, 20, 20}},
         [](engine::StackGroup* g) { g->SetChildAlignment(ChildAlignment::MiddleCenter); }, false, {50, 100}},
        {"reverse order places the last child first", {W(-1, 50, -1), W(-1, 70, -1)}, {{70, 0, 50, 20}, {0, 0, 70, 20}},
         [](engine::StackGroup* g) { g->SetReverseOrder(true); }},
        {"children not controlled keep their size and sit in their slots",
         {Child{{-1, 999, -1}, {-1, 999, -1}, {50, 30}}, Child{{-1, 999, -1}, {-1, 999, -1}, {70, 40}}},
         {{45, 0, 50, 30}, {185, 0, 70, 40}},
         [](engine::StackGroup* g) {
             // The 999s must have no effect now; the children's own sizes count. Expanding shares
             // the spare 180 equally, so the slots are 50 + 90 = 140 and 70 + 90 = 160 wide. A
             // child is centred in its slot without being stretched: (140 - 50) / 2 = 45 and 140 +
             // (160 - 70) / 2 = 185.
             g->SetControlChildWidth(false);
             g->SetControlChildHeight(false);
             g->SetChildForceExpandWidth(true);
             g->SetChildAlignment(ChildAlignment::UpperCenter);
         }},
        {"across: flexible children fill, others stop at preferred, none below min",
         {Child{{-1, 10, -1}, {-1, 30, -1}, {}}, Child{{-1, 10, -1}, {-1, 30, 1}, {}}, Child{{-1, 10, -1}, {20, 150, -1}, {}},
          Child{{-1, 10, -1}, {120, 150, -1}, {}}},
         {{0, 0, 10, 30}, {10, 0, 10, 100}, {20, 0, 10, 100}, {30, 0, 10, 120}}},
        {"a vertical stack from the bottom", {Child{{-1, 40, -1}, {-1, 50, -1}, {}}, Child{{-1, 40, -1}, {-1, 30, -1}, {}}},
         {{5, 210, 40, 50}, {5, 270, 40, 30}},
         [](engine::StackGroup* g) {
             // Here the top padding is 10 and the bottom one 0. The children and the gap need 50 +
             // 10 + 30 = 90, so the first starts at 300 - 90 = 210 and the second at 210 + 50 + 10
             // = 270. The children keep their order from top to bottom; the group as a whole sits
             // at the bottom.
             g->SetPadding({5, 5, 10, 0});
             g->SetSpacing(10);
             g->SetChildAlignment(ChildAlignment::LowerLeft);
         },
         true, {100, 300}},
    };
    // Centred overflow uses the same formula with a negative spare: 50 - 60 = -10, so the first
    // child starts at -5. In the "across" case the height is 100: preferred 30 stays 30, a
    // flexible child fills 100, preferred 150 is cut to 100, and a min of 120 wins over the space
    // there is.
    for (const StackCase& c : cases) {
        SCOPED_TRACE(c.name);
        RectTransform* root = MakeRect("group", nullptr, c.size);
        engine::StackGroup* group;
        if (c.vertical) group = root->sceneObject()->AddComponent<engine::VerticalStack>();
        else group = root->sceneObject()->AddComponent<engine::HorizontalStack>();
        // An empty function is skipped, which leaves the group with its default settings.
        if (c.configure) c.configure(group);
        std::vector<RectTransform*> kids;
        for (const Child& child : c.children) kids.push_back(AddChild(root, child));
        // Lays out at once instead of in the next frame, so the placements can be compared right
        // away.
        Layout::ForceRebuildImmediate(root);
        // Stops before the loop if a case lists a different number of placements than children,
        // since the loop indexes both lists.
        ASSERT_EQ(kids.size(), c.expected.size());
        for (size_t i = 0; i < kids.size(); ++i) EXPECT_EQ(PlacementOf(kids[i]), c.expected[i]) << "child " << i;
    }
}

TEST_F(LayoutGroupTest, StacksReportTheirChildrensSizes) {
    RectTransform* root = MakeRect("group", nullptr, {300, 100});
    auto* group = root->sceneObject()->AddComponent<engine::HorizontalStack>();
    // Adds 10 + 20 = 30 to the sizes along the stack and 5 + 15 = 20 to those across it.
    group->SetPadding({10, 20, 5, 15});
    group->SetSpacing(5);
    AddChild(root, Child{{10, 50, 2}, {4, 30, -1}, {}});
    AddChild(root, Child{{20, 70, 1}, {8, 40, 3}, {}});
    // This child and the inactive one below ask for 500 everywhere, so counting either by mistake
    // would show in each of the sums.
    RectTransform* ignored = AddChild(root, Child{{500, 500, 500}, {500, 500, 500}, {}});
    ignored->sceneObject()->GetComponent<LayoutElement>()->SetIgnoreLayout(true);
    RectTransform* inactive = AddChild(root, Child{{500, 500, 500}, {500, 500, 500}, {}});
    inactive->sceneObject()->SetActive(false);
    Layout::ForceRebuildImmediate(root);

    engine::LayoutSizes h = Layout::SizesAlong(root, RectAxis::Horizontal);
    // Along the stack the sizes add up, with the padding and a single gap of 5. The two children
    // left out must not bring gaps of their own. The flexible size is the plain sum 2 + 1, without
    // padding.
    EXPECT_FLOAT_EQ(h.min, 30 + 10 + 20 + 5);
    EXPECT_FLOAT_EQ(h.preferred, 30 + 50 + 70 + 5);
    EXPECT_FLOAT_EQ(h.flexible, 3);
    engine::LayoutSizes v = Layout::SizesAlong(root, RectAxis::Vertical);
    // Across the stack the largest child counts and there is no spacing: the larger of 4 and 8 for
    // the min, of 30 and 40 for the preferred size, and of unset and 3 for the flexible one.
    EXPECT_FLOAT_EQ(v.min, 20 + 8);
    EXPECT_FLOAT_EQ(v.preferred, 20 + 40);
    EXPECT_FLOAT_EQ(v.flexible, 3);
    // 150, 50 is the middle of the 300 x 100 group, where this child of zero size already was.
    EXPECT_EQ(PlacementOf(ignored), (Placement{150, 50, 0, 0})) << "an ignored child is left where it was";
}

TEST_F(LayoutGroupTest, TheItemsOfOneObjectCombineByPriority) {
    struct Offer {
        float value;
        int priority;
        bool enabled = true;
    };
    struct Case {
        const char* name;
        std::vector<Offer> preferred;  // one item each, preferred width
        float expected;
    };
    std::vector<Case> cases = {
        {"none given is 0", {{-1, 0}, {-1, 5}}, 0},
        {"the higher priority wins even when smaller", {{80, 0}, {30, 1}}, 30},
        {"on a tie the larger value wins", {{80, 1}, {30, 1}}, 80},
        {"an unset value leaves it to the others", {{80, 0}, {-1, 1}}, 80},
        {"NaN is unset", {{80, 0}, {NAN, 1}}, 80},
        {"a disabled item gives nothing", {{80, 0}, {30, 1, false}}, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RectTransform* rect = MakeRect("item", nullptr, {10, 10});
        // The items of a case all sit on one object, so the size asked for below has to be
        // combined from several offers.
        for (const Offer& o : c.preferred) {
            auto* item = rect->sceneObject()->AddComponent<FixedItem>();
            // The min stays unset, so it cannot raise the result and the preferred values decide
            // alone.
            item->preferred.x = o.value;
            item->priority = o.priority;
            item->SetEnabled(o.enabled);
        }
        // No rebuild is needed before asking, because a FixedItem returns the values set on it
        // whether or not it was measured.
        EXPECT_FLOAT_EQ(Layout::PreferredSize(rect, RectAxis::Horizontal), c.expected);
    }
    // A new object, so the items of the table cannot mix with this one.
    RectTransform* rect = MakeRect("min above preferred", nullptr, {10, 10});
    auto* item = rect->sceneObject()->AddComponent<FixedItem>();
    item->min.y = 40;
    item->preferred.y = 25;
    EXPECT_FLOAT_EQ(Layout::PreferredSize(rect, RectAxis::Vertical), 40) << "preferred is never below min";
    // The item still offers a min of 40; the 0 comes from its object being inactive.
    rect->sceneObject()->SetActive(false);
    EXPECT_FLOAT_EQ(Layout::MinSize(rect, RectAxis::Vertical), 0) << "an inactive rectangle has no sizes";
}

struct GridCase {
    const char* name;
    std::function<void(engine::GridGroup*)> configure;
    glm::vec2 size;
    std::vector<glm::vec2> expected;  // left, top of each of five 50 x 40 cells
};

TEST_F(LayoutGroupTest, GridsFillCellsByConstraintCornerAndAxis) {
    // Makes the configure step of a case. The inner function copies the four settings, because it
    // runs long after this call has returned.
    auto grid = [](GridConstraint constraint, int count, GridCorner corner, RectAxis axis) {
        return [=](engine::GridGroup* g) {
            g->SetConstraint(constraint, count);
            g->SetStartCorner(corner);
            g->SetStartAxis(axis);
        };
    };
    const auto H = RectAxis::Horizontal;
    const auto V = RectAxis::Vertical;
    const auto Flex = GridConstraint::Flexible;
    // A cell and its gap take 60 x 45. In the flexible cases n columns need 60n - 10: three need
    // 170 and four need 230, so widths of 170 and 200 both hold three, and 300 holds five (290).
    // Filled along the vertical, a height of 100 holds two rows (85, three would need 130), so
    // five cells make three columns. The corner cases mirror within the used cells: from the
    // right, the first of three columns is at 120, not at the grid's right edge.
    std::vector<GridCase> cases = {
        {"flexible, a wide grid takes one row", grid(Flex, 1, GridCorner::UpperLeft, H), {300, 200},
         {{0, 0}, {60, 0}, {120, 0}, {180, 0}, {240, 0}}},
        {"flexible, three columns fit", grid(Flex, 1, GridCorner::UpperLeft, H), {200, 200},
         {{0, 0}, {60, 0}, {120, 0}, {0, 45}, {60, 45}}},
        {"exactly three columns fit", grid(Flex, 1, GridCorner::UpperLeft, H), {170, 200},
         {{0, 0}, {60, 0}, {120, 0}, {0, 45}, {60, 45}}},
        {"upper right mirrors the columns", grid(Flex, 1, GridCorner::UpperRight, H), {200, 200},
         {{120, 0}, {60, 0}, {0, 0}, {120, 45}, {60, 45}}},
        {"lower left mirrors the rows", grid(Flex, 1, GridCorner::LowerLeft, H), {200, 200},
         {{0, 45}, {60, 45}, {120, 45}, {0, 0}, {60, 0}}},
        {"lower right mirrors both", grid(Flex, 1, GridCorner::LowerRight, H), {200, 200},
         {{120, 45}, {60, 45}, {0, 45}, {120, 0}, {60, 0}}},
        {"flexible along the vertical: the rows that fit make the columns", grid(Flex, 1, GridCorner::UpperLeft, V), {200, 100},
         {{0, 0}, {0, 45}, {60, 0}, {60, 45}, {120, 0}}},
        {"fixed two columns", grid(GridConstraint::FixedColumnCount, 2, GridCorner::UpperLeft, H), {300, 200},
         {{0, 0}, {60, 0}, {0, 45}, {60, 45}, {0, 90}}},
        {"fixed two rows", grid(GridConstraint::FixedRowCount, 2, GridCorner::UpperLeft, H), {300, 200},
         {{0, 0}, {60, 0}, {120, 0}, {0, 45}, {60, 45}}},
        {"fixed four columns filled down the columns", grid(GridConstraint::FixedColumnCount, 4, GridCorner::UpperLeft, V),
         {300, 200}, {{0, 0}, {0, 45}, {60, 0}, {60, 45}, {120, 0}}},
        {"the used cells are aligned: middle centre",
         [&](engine::GridGroup* g) {
             // The block of used cells is centred as a whole: three columns take 170 of 200, which
             // leaves 15 on the left, and two rows take 85 of 200, which leaves 57.5 above.
             grid(Flex, 1, GridCorner::UpperLeft, H)(g);
             g->SetChildAlignment(ChildAlignment::MiddleCenter);
         },
         {200, 200}, {{15, 57.5f}, {75, 57.5f}, {135, 57.5f}, {15, 102.5f}, {75, 102.5f}}},
        {"padding narrows what fits",
         [&](engine::GridGroup* g) {
             grid(Flex, 1, GridCorner::UpperLeft, H)(g);
             // With 40 on the left, 160 is left for the columns. Two need 110 and three would need
             // 170, so five cells make three rows, with tops at 20, 65 and 110.
             g->SetPadding({40, 0, 20, 0});
         },
         {200, 200}, {{40, 20}, {100, 20}, {40, 65}, {100, 65}, {40, 110}}},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.name);
        RectTransform* root = MakeRect("grid", nullptr, c.size);
        auto* g = root->sceneObject()->AddComponent<engine::GridGroup>();
        g->SetCellSize({50, 40});
        g->SetSpacing({10, 5});
        // Runs after the shared cell size and spacing are set and before the rebuild, so a case's
        // settings are in place when the cells are laid out.
        c.configure(g);
        std::vector<RectTransform*> kids;
        // The cells start at 7 x 7, so the 50 x 40 expected below can come from the grid alone.
        for (int i = 0; i < 5; ++i) kids.push_back(MakeRect("cell", root, {7, 7}));
        Layout::ForceRebuildImmediate(root);
        for (size_t i = 0; i < kids.size(); ++i) {
            EXPECT_EQ(PlacementOf(kids[i]), (Placement{c.expected[i].x, c.expected[i].y, 50, 40})) << "cell " << i;
        }
    }
}

TEST_F(LayoutGroupTest, GridsReportSizesByConstraint) {
    struct Case {
        GridConstraint constraint;
        int count;
        int children;
        float minWidth, preferredWidth, height;  // at a width of 200
    };
    // A fixed count of columns is reported even when the cells do not fill it: four columns need 4
    // * 50 + 3 * 10 = 230 for just two children. Five children in two columns need three rows: 3 *
    // 40 + 2 * 5 = 130. A flexible grid can shrink to one column, so its min is 50; at a width of
    // 200 three columns fit, which gives five children two rows (85) and nine children three
    // (130). Without children all sizes are 0.
    std::vector<Case> cases = {
        {GridConstraint::FixedColumnCount, 2, 5, 110, 110, 130},
        {GridConstraint::FixedColumnCount, 4, 2, 230, 230, 40},
        {GridConstraint::FixedRowCount, 2, 5, 170, 170, 85},
        {GridConstraint::Flexible, 1, 5, 50, 170, 85},
        {GridConstraint::Flexible, 1, 9, 50, 170, 130},
        {GridConstraint::Flexible, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "constraint " << static_cast<int>(c.constraint) << " count " << c.count
                                        << " children " << c.children);
        RectTransform* root = MakeRect("grid", nullptr, {200, 500});
        auto* g = root->sceneObject()->AddComponent<engine::GridGroup>();
        g->SetCellSize({50, 40});
        g->SetSpacing({10, 5});
        g->SetConstraint(c.constraint, c.count);
        for (int i = 0; i < c.children; ++i) MakeRect("cell", root, {7, 7});
        Layout::ForceRebuildImmediate(root);
        EXPECT_FLOAT_EQ(Layout::MinSize(root, RectAxis::Horizontal), c.minWidth);
        EXPECT_FLOAT_EQ(Layout::PreferredSize(root, RectAxis::Horizontal), c.preferredWidth);
        EXPECT_FLOAT_EQ(Layout::PreferredSize(root, RectAxis::Vertical), c.height);
        // The grid does not ask for a share of spare height, whatever its constraint.
        EXPECT_FLOAT_EQ(Layout::FlexibleSize(root, RectAxis::Vertical), 0);
    }
}

TEST_F(LayoutGroupTest, DegenerateGridsAndStacksStayFinite) {
    struct Case {
        const char* name;
        glm::vec2 cell, spacing, size;
    };
    // Counting the cells that fit means dividing by the cell size plus its gap, here 0 in the
    // first case and 10 - 20 = -10 in the second. A NaN or infinite quotient has no valid int
    // value either, so these inputs need handling before the count is converted.
    std::vector<Case> cases = {
        {"zero pitch", {0, 0}, {0, 0}, {200, 200}},
        {"negative pitch", {10, 10}, {-20, -20}, {200, 200}},
        {"NaN size", {50, 40}, {10, 5}, {NAN, NAN}},
        {"infinite size", {50, 40}, {10, 5}, {INFINITY, INFINITY}},
        {"NaN cells", {NAN, NAN}, {10, 5}, {200, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RectTransform* root = MakeRect("grid", nullptr, c.size);
        auto* g = root->sceneObject()->AddComponent<engine::GridGroup>();
        g->SetCellSize(c.cell);
        g->SetSpacing(c.spacing);
        // Filling along the vertical takes the count from the height, unlike a grid that fills row
        // by row.
        g->SetStartAxis(RectAxis::Vertical);
        for (int i = 0; i < 4; ++i) MakeRect("cell", root, {7, 7});
        Layout::ForceRebuildImmediate(root);
        // Both start at 0, so the checks below also fail if CellCounts writes nothing.
        int columns = 0, rows = 0;
        g->CellCounts(4, columns, rows);
        EXPECT_GE(columns, 1);
        EXPECT_GE(rows, 1);
    }
    RectTransform* root = MakeRect("grid", nullptr, {100, 100});
    auto* g = root->sceneObject()->AddComponent<engine::GridGroup>();
    g->SetConstraint(GridConstraint::FixedColumnCount, 0);
    // A count of 0 is raised to 1 without an exception, while the unknown enum values below are
    // refused with one.
    EXPECT_EQ(g->constraintCount(), 1);
    EXPECT_THROW(g->SetStartCorner(static_cast<GridCorner>(4)), std::invalid_argument);
    EXPECT_THROW(g->SetChildAlignment(static_cast<ChildAlignment>(9)), std::invalid_argument);
}

TEST_F(LayoutGroupTest, FittersSizeTheirRectangleToTheLayout) {
    struct Case {
        const char* name;
        FitMode horizontal, vertical;
        glm::vec2 expected;
    };
    // The padding is 4 + 6 = 10 across and 5 + 5 along the list. The width follows the widest
    // child, 90 or 60 for the min; the height is the sum of both children and the gap of 10.
    std::vector<Case> cases = {
        {"preferred both ways", FitMode::PreferredSize, FitMode::PreferredSize, {10 + 90, 5 + 5 + 50 + 10 + 30}},
        {"min both ways", FitMode::MinSize, FitMode::MinSize, {10 + 60, 5 + 5 + 20 + 10 + 10}},
        {"unconstrained leaves the size", FitMode::Unconstrained, FitMode::Unconstrained, {333, 444}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A start size that matches none of the fitted results, so a fitter that did nothing, or
        // one that should have done nothing, is noticed.
        RectTransform* root = MakeRect("list", nullptr, {333, 444});
        auto* list = root->sceneObject()->AddComponent<engine::VerticalStack>();
        list->SetPadding({4, 6, 5, 5});
        list->SetSpacing(10);
        // The fitter sits on the same object as the list: the list reports the sizes of its
        // children, and the fitter applies them to the rectangle they share.
        auto* fit = root->sceneObject()->AddComponent<engine::SizeFitter>();
        fit->SetHorizontalFit(c.horizontal);
        fit->SetVerticalFit(c.vertical);
        RectTransform* a = AddChild(root, Child{{60, 90, -1}, {20, 50, -1}, {}});
        RectTransform* b = AddChild(root, Child{{30, 40, -1}, {10, 30, -1}, {}});
        Layout::ForceRebuildImmediate(root);
        EXPECT_FLOAT_EQ(root->rect().width, c.expected.x);
        EXPECT_FLOAT_EQ(root->rect().height, c.expected.y);
        if (c.vertical == FitMode::PreferredSize) {
            // The group placed its children in the fitted rectangle.
            EXPECT_EQ(PlacementOf(a), (Placement{4, 5, 90, 50}));
            // The top is 5 + 50 + 10 = 65. The narrower child keeps its 40, because the list is
            // not told to expand its children's width.
            EXPECT_EQ(PlacementOf(b), (Placement{4, 65, 40, 30}));
        }
    }

    // With stretched anchors the fitted size is what the rectangle shows, the delta what it adds.
    RectTransform* parent = MakeRect("parent", nullptr, {400, 300});
    RectTransform* label = MakeRect("label", parent, {0, 0});
    label->SetAnchorMin({0, 0});
    // Anchored to opposite corners, the rectangle is the parent's size plus the size delta, so a
    // delta of 0 gives the full 400 x 300.
    label->SetAnchorMax({1, 1});
    auto* item = label->sceneObject()->AddComponent<FixedItem>();
    // The preferred width of 120 must have no effect, since the fitter below is set for the
    // vertical axis alone.
    item->preferred = {120, 80};
    label->sceneObject()->AddComponent<engine::SizeFitter>()->SetVerticalFit(FitMode::PreferredSize);
    Layout::ForceRebuildImmediate(label);
    EXPECT_FLOAT_EQ(label->rect().height, 80);
    // To show 80 inside a parent of 300 the delta has to be 80 - 300 = -220. Writing 80 as the
    // delta would give a height of 380.
    EXPECT_FLOAT_EQ(label->sizeDelta().y, -220);
    EXPECT_FLOAT_EQ(label->rect().width, 400) << "the unconstrained axis keeps its stretch";
}

TEST_F(LayoutGroupTest, NestedGroupsMeasureBottomUpAndPlaceTopDown) {
    // A fitted vertical list of rows; each row a horizontal stack of three elements; the middle
    // element flexible. The list takes its width from its widest row, and every row is then
    // stretched to the list's width, the flexible element taking what is spare.
    RectTransform* list = MakeRect("list", nullptr, {0, 0});
    auto* vertical = list->sceneObject()->AddComponent<engine::VerticalStack>();
    vertical->SetPadding({10, 10, 10, 10});
    vertical->SetSpacing(5);
    // Without this the shorter row would keep its preferred width and its flexible child would
    // have nothing to fill.
    vertical->SetChildForceExpandWidth(true);
    auto* fit = list->sceneObject()->AddComponent<engine::SizeFitter>();
    fit->SetHorizontalFit(FitMode::PreferredSize);
    fit->SetVerticalFit(FitMode::PreferredSize);
    std::vector<RectTransform*> rows, middles;
    // The preferred widths of the two rows are 20 + 2 + 100 + 2 + 20 = 144 and, with 160 in the
    // middle, 204. The second row therefore sets the list's width.
    for (float w : {100.0f, 160.0f}) {
        // The rows have no size and no fitter of their own; the list gives them both width and
        // height.
        RectTransform* row = MakeRect("row", list->transform(), {0, 0});
        auto* h = row->sceneObject()->AddComponent<engine::HorizontalStack>();
        h->SetSpacing(2);
        AddChild(row, W(-1, 20, -1, 30));
        middles.push_back(AddChild(row, W(-1, w, 1, 30)));
        AddChild(row, W(-1, 20, -1, 10));
        rows.push_back(row);
    }
    // An ordinary frame does the layout here, not a forced rebuild, so this also checks that
    // building the tree was enough to get it laid out.
    engine::Engine::Tick(0.02f);
    EXPECT_FLOAT_EQ(list->rect().width, 10 + 20 + 2 + 160 + 2 + 20 + 10);
    // A row is as tall as its tallest element, 30, and the one of 10 does not matter.
    EXPECT_FLOAT_EQ(list->rect().height, 10 + 30 + 5 + 30 + 10);
    EXPECT_EQ(PlacementOf(rows[0]), (Placement{10, 10, 204, 30}));
    EXPECT_EQ(PlacementOf(rows[1]), (Placement{10, 45, 204, 30}));
    // The row was stretched from 144 to 204, and the middle element alone is flexible, so it takes
    // all of the spare 60: 100 + 60 = 160. Its left edge is the first element plus the gap, 20 + 2
    // = 22.
    EXPECT_EQ(PlacementOf(middles[0]), (Placement{22, 0, 160, 30})) << "the short row's flexible child fills it";
    EXPECT_EQ(PlacementOf(middles[1]), (Placement{22, 0, 160, 30}));
}

}  // namespace
