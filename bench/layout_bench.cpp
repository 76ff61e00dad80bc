// A layout rebuild of 1,000 rectangles in nested groups: a vertical stack (fitted to its preferred
// height) of 40 horizontal stacks, each of 24 layout elements, one of them flexible. Every iteration
// gives the root a new width, so that every row and every flexible element changes size, and rebuilds
// the root at once (Layout::ForceRebuildImmediate): measuring both axes, placing every rectangle and
// raising the dimensions notices of those that changed. No target; the figure is for watching.
#include <benchmark/benchmark.h>

#include "engine/engine.h"
#include "engine/scene_object.h"
#include "engine/ui/layout_element.h"
#include "engine/ui/layout_fitter.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/layout_rebuild.h"

#include <stdexcept>

namespace {

constexpr int kRows = 40;
constexpr int kPerRow = 24;  // 40 rows + 960 elements below the root

engine::RectTransform* BuildTree() {
    using namespace engine;
    RectTransform* root = SceneObject::CreateWithRect("list")->rectTransform();
    root->SetSizeDelta({1000, 0});
    auto* list = root->sceneObject()->AddComponent<VerticalStack>();
    list->SetPadding({8, 8, 8, 8});
    list->SetSpacing(4);
    list->SetChildForceExpandWidth(true);
    root->sceneObject()->AddComponent<SizeFitter>()->SetVerticalFit(FitMode::PreferredSize);
    for (int r = 0; r < kRows; ++r) {
        RectTransform* row = SceneObject::CreateWithRect("row", root)->rectTransform();
        auto* stack = row->sceneObject()->AddComponent<HorizontalStack>();
        stack->SetSpacing(2);
        stack->SetChildAlignment(ChildAlignment::MiddleLeft);
        for (int i = 0; i < kPerRow; ++i) {
            RectTransform* cell = SceneObject::CreateWithRect("cell", row)->rectTransform();
            auto* e = cell->sceneObject()->AddComponent<LayoutElement>();
            e->SetMinWidth(10);
            e->SetPreferredWidth(30);
            e->SetPreferredHeight(20 + static_cast<float>(i % 3) * 4);
            if (i == kPerRow / 2) e->SetFlexibleWidth(1);
        }
    }
    return root;
}

void BM_layout_rebuild_us(benchmark::State& state) {
    engine::ResetForTests();
    engine::RectTransform* root = BuildTree();
    engine::Layout::ForceRebuildImmediate(root);
    engine::RectTransform* flexible = root->GetChild(0)->GetChild(kPerRow / 2)->sceneObject()->rectTransform();
    float width = 1000;
    for (auto _ : state) {
        width = width == 1000 ? 1003 : 1000;
        root->SetSizeDelta({width, root->sizeDelta().y});
        engine::Layout::ForceRebuildImmediate(root);
        benchmark::DoNotOptimize(flexible->rect().width);
    }
    // The figure only means something if the layout did the work.
    if (flexible->rect().width <= 30) throw std::logic_error("the flexible element did not grow");
    engine::ResetForTests();
}
BENCHMARK(BM_layout_rebuild_us)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
