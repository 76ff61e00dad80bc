// One pointer event over 1,000 graphics: the mouse moves onto another cell of a 40 x 25 grid of
// graphics (25 rows, each a parent of 40 cells, on one overlay canvas with a graphic raycaster, drawn
// once before timing) and one frame's input step runs: the source is sampled, the event system
// raycasts the pointer's position through the graphic raycaster against every drawn graphic, sorts the
// hits and delivers exit to the cell it left and enter to the one it reached. Nothing else of the
// frame runs.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/input/event_system.h"
#include "engine/input/input.h"
#include "engine/input/raycaster.h"
#include "engine/scene_object.h"
#include "engine/time.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/graphic_raycaster.h"

namespace {

constexpr int kColumns = 40;
constexpr int kRows = 25;
constexpr float kCellWidth = 48.0f;
constexpr float kCellHeight = 43.0f;

class Hover : public engine::Behaviour, public engine::PointerEnterHandler, public engine::PointerExitHandler {
    SELVANE_OBJECT(Hover, engine::Behaviour, "Bench.Hover")

public:
    static inline int64_t events = 0;
    void OnPointerEnter(engine::PointerEventData&) override { ++events; }
    void OnPointerExit(engine::PointerEventData&) override { ++events; }
};

engine::SceneObject* Rect(const std::string& name, engine::SceneObject* parent, float x, float y, float w, float h) {
    auto* o = engine::SceneObject::CreateWithRect(name, parent ? parent->transform() : nullptr);
    auto* rt = o->rectTransform();
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({0, 0});
    rt->SetPivot({0, 0});
    rt->SetAnchoredPosition({x, y});
    rt->SetSizeDelta({w, h});
    return o;
}

void BM_ui_raycast_us(benchmark::State& state) {
    engine::ResetForTests();
    engine::Time::SetClock(std::make_shared<engine::FakeClock>());
    auto source = std::make_shared<engine::ScriptedInputSource>();
    engine::Input::SetSource(source);
    engine::SceneObject::Create("EventSystem")->AddComponent<engine::EventSystem>();
    auto* canvas = Rect("Canvas", nullptr, 0, 0, 1920, 1080);
    canvas->AddComponent<engine::Canvas>();
    canvas->AddComponent<engine::GraphicRaycaster>();
    for (int r = 0; r < kRows; ++r) {
        auto* row = Rect("Row" + std::to_string(r), canvas, 0, r * kCellHeight, 1920, kCellHeight);
        for (int c = 0; c < kColumns; ++c) {
            auto* cell = Rect("Cell" + std::to_string(c), row, c * kCellWidth, 0, kCellWidth, kCellHeight);
            cell->AddComponent<engine::Graphic>();
            cell->AddComponent<Hover>();
        }
    }
    int next = 0;
    auto move = [&] {
        int cell = next++ % (kColumns * kRows);
        source->MouseMove({(cell % kColumns + 0.5f) * kCellWidth, (cell / kColumns + 0.5f) * kCellHeight});
        engine::detail::RunInputStep();
    };
    engine::Engine::Tick(1.0f / 30);  // the canvas draws its graphics once: their drawing order is known
    move();  // the mouse's records exist before timing
    Hover::events = 0;
    for (auto _ : state) move();
    state.counters["events_per_step"] =
        static_cast<double>(Hover::events) / static_cast<double>(state.iterations() ? state.iterations() : 1);
    engine::ResetForTests();
}

BENCHMARK(BM_ui_raycast_us)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
