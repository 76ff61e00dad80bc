// Dirty marks and the graphics' rebuild passes: once per frame, re-entrant callbacks, destroyed
// graphics.

#include "ui_core_fixture.h"

#include "engine/ui/ui_rebuild.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using engine::Color;

TEST_F(UiCoreTest, EachMarkedGraphicRebuildsOncePerFrame) {
    auto* g = AddGraphic("G", {10, 10}, {4, 4});
    Frame();
    const int base = g->rebuildCount();
    EXPECT_GE(base, 1);
    ASSERT_TRUE(g->canvasRenderer()->mesh());

    // Several marks in one frame: one rebuild. No marks: none.
    g->SetColor({1, 0, 0, 1});
    g->SetVerticesDirty();
    g->SetAllDirty();
    Frame();
    EXPECT_EQ(g->rebuildCount(), base + 1);
    EXPECT_EQ(g->canvasRenderer()->mesh()->colors32()[0], engine::Color32(255, 0, 0, 255));
    Frame();
    EXPECT_EQ(g->rebuildCount(), base + 1);

    // The same colour again marks nothing; a rect size change marks the vertices.
    g->SetColor({1, 0, 0, 1});
    Frame();
    EXPECT_EQ(g->rebuildCount(), base + 1);
    g->rectTransform()->SetSizeDelta({8, 4});
    Frame();
    EXPECT_EQ(g->rebuildCount(), base + 2);
    EXPECT_EQ(g->canvasRenderer()->mesh()->bounds().size(), glm::vec3(8, 4, 0));
    g->rectTransform()->SetAnchoredPosition({12, 10});  // a move keeps the local mesh
    Frame();
    EXPECT_EQ(g->rebuildCount(), base + 2);
}

TEST_F(UiCoreTest, CallbacksThatMarkAgainRunInTheNextPassNeverReentered) {
    auto* a = AddGraphic("A", {10, 10}, {4, 4});
    auto* b = AddGraphic("B", {20, 10}, {4, 4});
    Frame();
    std::vector<std::string> log;
    int depth = 0;
    // A's callback sets its own colour once (marking A again) and B's colour (marking B).
    a->RegisterDirtyVerticesCallback([&] {
        ++depth;
        EXPECT_EQ(depth, 1) << "callback re-entered";
        log.push_back("a" + std::to_string(a->rebuildCount()));
        if (a->color() != Color{0, 0, 1, 1}) a->SetColor({0, 0, 1, 1});
        b->SetColor({0, 1, 0, 1});
        --depth;
    });
    b->RegisterDirtyVerticesCallback([&] { log.push_back("b"); });
    const int aBase = a->rebuildCount(), bBase = b->rebuildCount();
    a->SetVerticesDirty();
    Frame();
    // Pass 1: A's callback (marks A and B), A rebuilt (blue). Pass 2: A's callback again (B's colour
    // is unchanged now, so only A's mark came back), B's callback, B rebuilt; A is not rebuilt again.
    EXPECT_EQ(log, (std::vector<std::string>{"a" + std::to_string(aBase), "a" + std::to_string(aBase + 1), "b"}));
    EXPECT_EQ(a->rebuildCount(), aBase + 1);
    EXPECT_EQ(b->rebuildCount(), bBase + 1);
    EXPECT_EQ(a->canvasRenderer()->mesh()->colors32()[0], engine::Color32(0, 0, 255, 255));
    EXPECT_EQ(b->canvasRenderer()->mesh()->colors32()[0], engine::Color32(0, 255, 0, 255));
    EXPECT_FALSE(a->isVerticesDirty());
}

TEST_F(UiCoreTest, EndlessRemarkingIsBoundedPerFrameAndNotLost) {
    auto* g = AddGraphic("G", {10, 10}, {4, 4});
    Frame();
    int calls = 0;
    g->RegisterDirtyVerticesCallback([&] {
        ++calls;
        g->SetVerticesDirty();
    });
    g->SetVerticesDirty();
    Frame();
    EXPECT_EQ(calls, engine::Graphic::kMaxRebuildPasses);
    EXPECT_EQ(CountOf(engine::LogType::Warning), 1);
    Frame();  // the mark left over is handled in the next frame; the warning is not repeated
    EXPECT_EQ(calls, 2 * engine::Graphic::kMaxRebuildPasses);
    EXPECT_EQ(CountOf(engine::LogType::Warning), 1);
}

TEST_F(UiCoreTest, DestroyedGraphicsLeaveTheQueueAndCallbacksMayDestroy) {
    auto* a = AddGraphic("A", {10, 10}, {4, 4});
    auto* b = AddGraphic("B", {20, 10}, {4, 4});
    auto* c = AddGraphic("C", {30, 10}, {4, 4});
    Frame();
    engine::Ref<engine::Graphic> aRef(a), bRef(b);
    // A's callback destroys B (queued after it) and A itself.
    a->RegisterDirtyVerticesCallback([&] {
        engine::Object::DestroyImmediate(b->sceneObject());
        engine::Object::DestroyImmediate(a);
    });
    int bCalls = 0;
    b->RegisterDirtyVerticesCallback([&] { ++bCalls; });
    const int cBase = c->rebuildCount();
    a->SetVerticesDirty();
    b->SetVerticesDirty();
    c->SetVerticesDirty();
    Frame();
    EXPECT_FALSE(aRef);
    EXPECT_FALSE(bRef);
    EXPECT_EQ(bCalls, 0);
    EXPECT_EQ(c->rebuildCount(), cBase + 1);
    // Marked, then destroyed before the phase: nothing runs, no error.
    c->SetVerticesDirty();
    engine::Object::DestroyImmediate(c);
    Frame();
    EXPECT_EQ(CountOf(engine::LogType::Exception), 0);
    EXPECT_EQ(CountOf(engine::LogType::Error), 0);
}

TEST_F(UiCoreTest, InactiveGraphicsDrawNothingAndRebuildWhenBack) {
    auto* g = AddGraphic("G", {10, 10}, {4, 4});
    Frame();
    ASSERT_TRUE(g->canvasRenderer()->mesh());
    g->sceneObject()->SetActive(false);
    EXPECT_FALSE(g->canvasRenderer()->mesh());
    g->SetColor({1, 0, 0, 1});
    Frame();
    EXPECT_EQ(g->depth(), -1);
    g->sceneObject()->SetActive(true);
    Frame();
    ASSERT_TRUE(g->canvasRenderer()->mesh());
    EXPECT_EQ(g->canvasRenderer()->mesh()->colors32()[0], engine::Color32(255, 0, 0, 255));
    EXPECT_EQ(g->depth(), 0);
}

TEST_F(UiCoreTest, MaterialGetterFallsBackToTheDefault) {
    auto* g = AddGraphic("G", {10, 10}, {4, 4});
    EXPECT_EQ(g->material(), engine::Material::DefaultUIMaterial());
    auto own = engine::Material::DefaultUIMaterial()->Copy();
    g->SetMaterial(own);
    EXPECT_EQ(g->material(), own);
    Frame();
    EXPECT_EQ(g->canvasRenderer()->material(), own);
    g->SetMaterial(nullptr);
    EXPECT_EQ(g->material(), engine::Material::DefaultUIMaterial());
    Frame();
    EXPECT_EQ(g->canvasRenderer()->material(), engine::Material::DefaultUIMaterial());
}

TEST_F(UiCoreTest, CrossFadesStepOncePerFrameFromTheNextFrame) {
    auto* g = AddGraphic("G", {10, 10}, {4, 4});
    Frame();
    // Game time 1/30 per frame: a fade over 2/30 s ends after two steps.
    g->CrossFadeAlpha(0.0f, 2.0f / 30.0f, false);
    EXPECT_FLOAT_EQ(g->canvasRenderer()->alpha(), 1.0f);
    Frame();  // started before this frame's phase: first step
    EXPECT_NEAR(g->canvasRenderer()->alpha(), 0.5f, 1e-4);
    Frame();
    EXPECT_NEAR(g->canvasRenderer()->alpha(), 0.0f, 1e-6);
    // Colour only keeps the alpha; zero duration sets at once; neither does nothing.
    g->CrossFadeColor({1, 0, 0, 1}, 0.0f, false, false, true);
    EXPECT_EQ(g->canvasRenderer()->color(), (Color{1, 0, 0, 0}));
    g->CrossFadeColor({0, 1, 0, 1}, 0.0f, false, false, false);
    EXPECT_EQ(g->canvasRenderer()->color(), (Color{1, 0, 0, 0}));
}
