// The dimensions notice of UI rectangles: which changes raise it, who hears it (stretched children,
// enabled components of active objects), and handlers that change or destroy what is being notified.
#include "engine_fixture.h"

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using engine::RectTransform;

namespace {

// Checks how many dimensions notices a change to a UI rectangle raises, and which components hear
// them. A probe component counts the notices of its own object and can run a hook inside the
// notice, which lets a test resize or destroy objects halfway through the notifying. Rectangle
// setters are expected to notify at once, so those tests compare counts without running a frame.
// Canvas placement happens in the engine's tick, so that test ticks once to settle the scene and
// again for the change under test.
class RectNoticeTest : public EngineTest {};

// The size is a size delta, so it equals the real size only while the anchors coincide. On
// stretched anchors it is added to the span between them, which is why {0, 0} makes a stretched
// child fill its parent.
RectTransform* MakeRect(const std::string& name, engine::Transform* parent, glm::vec2 size) {
    RectTransform* rect = engine::SceneObject::CreateWithRect(name, parent)->rectTransform();
    rect->SetSizeDelta(size);
    return rect;
}

// Counts the dimensions notices its object receives, and runs a hook on each.
class DimensionsProbe : public engine::Behaviour {
    SELVANE_OBJECT(DimensionsProbe, engine::Behaviour, "Test.DimensionsProbe")
public:
    int notices = 0;
    std::function<void()> onNotice;

protected:
    void OnRectDimensionsChanged() override {
        // Counted before the hook runs, because no member may be touched once the hook has
        // destroyed this component.
        ++notices;
        auto run = onNotice;  // the hook may destroy this component
        if (run) run();
    }
};

TEST_F(RectNoticeTest, TheDimensionsNoticeFollowsTheResolvedRectangle) {
    struct Case {
        const char* name;
        std::function<void(RectTransform*, RectTransform* other)> change;
        int notices;
    };
    // The expected counts follow the rectangle as seen from its own pivot. A new pivot shifts that
    // rectangle although the size stays 100 by 100, while moving or scaling the whole object
    // leaves it as it was. The NaN case expects exactly one notice even though NaN never compares
    // equal to itself.
    std::vector<Case> cases = {
        {"a new size delta", [](RectTransform* r, RectTransform*) { r->SetSizeDelta({50, 60}); }, 1},
        {"the same size delta", [](RectTransform* r, RectTransform*) { r->SetSizeDelta(r->sizeDelta()); }, 0},
        {"a new pivot moves the rectangle around it", [](RectTransform* r, RectTransform*) { r->SetPivot({0, 0}); }, 1},
        {"stretching anchors", [](RectTransform* r, RectTransform*) { r->SetAnchorMax({1, 0.5f}); }, 1},
        {"moving the anchors together", [](RectTransform* r, RectTransform*) {
             // Each setter resolves the rectangle by itself. From anchors at 0.5, raising the
             // maximum to 0.7 opens a span of 0.2 * 400 = 80 and widens 100 to 180; the minimum
             // then closes it again. That is two notices, though the final size equals the first.
             r->SetAnchorMax({0.7f, 0.5f});
             r->SetAnchorMin({0.7f, 0.5f});
         }, 2},
        {"an offset", [](RectTransform* r, RectTransform*) { r->SetOffsetMax(r->offsetMax() + glm::vec2(5, 0)); }, 1},
        {"an anchored position", [](RectTransform* r, RectTransform*) { r->SetAnchoredPosition({30, 30}); }, 0},
        {"a local position", [](RectTransform* r, RectTransform*) { r->SetLocalPosition({1, 2, 3}); }, 0},
        {"a scale", [](RectTransform* r, RectTransform*) { r->SetLocalScale({2, 2, 2}); }, 0},
        {"a new parent of the same size", [](RectTransform* r, RectTransform* other) { r->SetParent(other, false); }, 0},
        {"stretched, a parent of another size", [](RectTransform* r, RectTransform* other) {
             r->SetAnchorMin({0, 0});
             r->SetAnchorMax({1, 1});
             // Stretching has already raised notices, so the count restarts here. Resizing `other`
             // does not reach the rectangle, which is not its child yet. Only the move counts: the
             // width goes from 400 + 100 to 10 + 100.
             r->sceneObject()->GetComponent<DimensionsProbe>()->notices = 0;
             other->SetSizeDelta({10, 10});
             r->SetParent(other, false);
         }, 1},
        {"a NaN size", [](RectTransform* r, RectTransform*) { r->SetSizeDelta({NAN, 1}); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RectTransform* parent = MakeRect("parent", nullptr, {400, 300});
        RectTransform* other = MakeRect("other", nullptr, {400, 300});
        RectTransform* rect = MakeRect("rect", parent, {100, 100});
        // Added after the rectangle has its size, so the set-up is not part of the count.
        auto* probe = rect->sceneObject()->AddComponent<DimensionsProbe>();
        c.change(rect, other);
        EXPECT_EQ(probe->notices, c.notices);
    }
}

TEST_F(RectNoticeTest, TheNoticeReachesStretchedChildrenOnlyAndEnabledComponentsOnly) {
    RectTransform* parent = MakeRect("parent", nullptr, {400, 300});
    RectTransform* stretched = MakeRect("stretched", parent, {0, 0});
    stretched->SetAnchorMin({0, 0});
    stretched->SetAnchorMax({1, 1});
    RectTransform* tallOnly = MakeRect("tallOnly", parent, {20, 0});
    // Both x anchors are 0.5, so the width stays at the delta of 20 while the height follows the
    // parent.
    tallOnly->SetAnchorMin({0.5f, 0});
    tallOnly->SetAnchorMax({0.5f, 1});
    RectTransform* fixed = MakeRect("fixed", parent, {20, 20});
    RectTransform* grandchild = MakeRect("grandchild", stretched, {0, 0});
    grandchild->SetAnchorMin({0, 0});
    grandchild->SetAnchorMax({1, 1});
    auto probe = [](RectTransform* r) { return r->sceneObject()->AddComponent<DimensionsProbe>(); };
    auto* pStretched = probe(stretched);
    auto* pTall = probe(tallOnly);
    auto* pFixed = probe(fixed);
    auto* pGrand = probe(grandchild);
    // A second probe on the same object as `pGrand`, so the two differ in nothing but the enabled
    // flag.
    auto* pDisabled = probe(grandchild);
    pDisabled->SetEnabled(false);

    parent->SetSizeDelta({500, 300});  // wider only
    EXPECT_EQ(pStretched->notices, 1);
    EXPECT_EQ(pTall->notices, 0) << "its width does not follow the parent's";
    EXPECT_EQ(pFixed->notices, 0);
    EXPECT_EQ(pGrand->notices, 1);
    EXPECT_EQ(pDisabled->notices, 0);

    parent->SetSizeDelta({500, 200});  // shorter only
    EXPECT_EQ(pTall->notices, 1);
    EXPECT_EQ(pGrand->notices, 2);

    grandchild->sceneObject()->SetActive(false);
    parent->SetSizeDelta({600, 200});
    EXPECT_EQ(pStretched->notices, 3);
    EXPECT_EQ(pGrand->notices, 2) << "inactive objects hear nothing";
}

TEST_F(RectNoticeTest, HandlersMayChangeOrDestroyWhatIsBeingNotified) {
    RectTransform* parent = MakeRect("parent", nullptr, {400, 300});
    RectTransform* a = MakeRect("a", parent, {0, 0});
    RectTransform* b = MakeRect("b", parent, {0, 0});
    for (RectTransform* r : {a, b}) {
        r->SetAnchorMin({0, 0});
        r->SetAnchorMax({1, 1});
    }
    auto* first = a->sceneObject()->AddComponent<DimensionsProbe>();
    auto* second = a->sceneObject()->AddComponent<DimensionsProbe>();
    auto* onB = b->sceneObject()->AddComponent<DimensionsProbe>();
    // Once the first handler has run, `a`, `first` and `second` all dangle. This reference can
    // still be asked whether its target exists.
    engine::Ref<DimensionsProbe> secondRef(second);
    // The first handler destroys its whole object, and with it the second handler and b's sibling.
    first->onNotice = [a] { engine::Object::DestroyImmediate(a->sceneObject()); };
    // b's handler resizes b again, which notifies b once more (and settles).
    onB->onNotice = [b] { b->SetSizeDelta({-10, -10}); };

    parent->SetSizeDelta({500, 300});
    EXPECT_FALSE(secondRef) << "destroyed by the first handler";
    // The parent's resize gives the first notice, and the handler's delta of -10 gives the second.
    // The nested handler call sets the same delta again, which changes nothing, so the recursion
    // ends there.
    EXPECT_EQ(onB->notices, 2);
    EXPECT_FLOAT_EQ(b->rect().width, 490);
}

// Placing a canvas on a new screen size notifies its components, which may destroy a canvas placed later
// in the same pass.
TEST_F(RectNoticeTest, ACanvasPlacedOnANewScreenMayDestroyTheNextOne) {
    engine::Screen::SetResolution(64, 48);
    auto* first = engine::SceneObject::CreateWithRect("First");
    first->AddComponent<engine::Canvas>();
    auto* second = engine::SceneObject::CreateWithRect("Second");
    second->AddComponent<engine::Canvas>();
    // Places both canvases at 64 by 48 before the probe exists, so the probe counts the change to
    // 128 by 96 alone.
    engine::Engine::Tick(1.0f / 30.0f);
    auto* probe = first->AddComponent<DimensionsProbe>();
    probe->onNotice = [&second] {
        engine::Object::DestroyImmediate(second);
        // Clears the test's own variable, captured by reference, so the check below can tell that
        // the hook ran.
        second = nullptr;
    };
    engine::Screen::SetResolution(128, 96);
    engine::Engine::Tick(1.0f / 30.0f);
    EXPECT_EQ(probe->notices, 1);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(first->rectTransform()->rect().size(), glm::vec2(128, 96));
}

}  // namespace
