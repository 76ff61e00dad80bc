// A UI frame through the render pass: 1280x720, 300 textured, alpha-blended quads (the overlay, UI
// default shader) covering the screen three times over, at their pictures' native size on whole
// pixels as UI images usually are. The baseline copies the same number of pixel bytes with memcpy.
//
//   BM_ui_frame            the frame: submissions, sorting, the screen's clear, 300 quads
//   BM_ui_frame_Baseline   memcpy of 3 x 1280 x 720 x 4 bytes
//   BM_ui_frame_scaled     the same quads scaled by 1.37 at fractional positions (bilinear
//                          filtering between texels, clipped at the screen's edges); no baseline
#include <benchmark/benchmark.h>

#include "engine/application.h"
#include "engine/render/render_internal.h"
#include "engine/render/render_pass.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kColumns = 10;
constexpr int kRows = 10;
constexpr int kLayers = 3;
constexpr int kQuadW = kWidth / kColumns;   // 128
constexpr int kQuadH = kHeight / kRows;     // 72

// A UI picture: a rounded panel with a soft one-texel edge, a translucent inner band and an opaque
// core, so that the blend sees transparent, translucent and opaque texels.
std::shared_ptr<engine::Texture2D> PanelTexture(int layer) {
    auto tex = std::make_shared<engine::Texture2D>(kQuadW, kQuadH);
    std::vector<glm::u8vec4> px(static_cast<size_t>(kQuadW * kQuadH));
    const float r = 10.0f;
    for (int y = 0; y < kQuadH; ++y) {
        for (int x = 0; x < kQuadW; ++x) {
            const float cx = std::clamp(x + 0.5f, r, kQuadW - r), cy = std::clamp(y + 0.5f, r, kQuadH - r);
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            const float edge = std::clamp(r - d, 0.0f, 1.0f);
            const float inner = std::min({x, y, kQuadW - 1 - x, kQuadH - 1 - y}) < 14 ? 0.55f : 1.0f;
            const uint8_t a = static_cast<uint8_t>(edge * inner * 255.0f + 0.5f);
            px[static_cast<size_t>(y * kQuadW + x)] = glm::u8vec4(60 + layer * 60, 120 + (x % 64), 200 - layer * 50, a);
        }
    }
    tex->SetPixels32(std::move(px));
    tex->Apply();
    return tex;
}

std::shared_ptr<engine::Mesh> QuadMesh(float x0, float y0, float x1, float y1) {
    auto m = std::make_shared<engine::Mesh>();
    m->SetVertices({{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}});
    m->SetUVs(0, std::vector<glm::vec2>{{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    m->SetColors32(std::vector<engine::Color32>(4, engine::Color32::white()));
    m->SetTriangles({0, 1, 2, 2, 3, 0});
    return m;
}

struct UiFrame {
    std::vector<engine::RenderItem> items;

    explicit UiFrame(float scale) {
        engine::Screen::SetResolution(kWidth, kHeight);
        for (int layer = 0; layer < kLayers; ++layer) {
            auto mat = std::make_shared<engine::Material>(engine::Shader::Find("Selvane/UI/Default"));
            mat->SetMainTexture(PanelTexture(layer));
            for (int row = 0; row < kRows; ++row) {
                for (int col = 0; col < kColumns; ++col) {
                    // Scaled quads keep their centres and start off the pixel grid.
                    const float cx = (col + 0.5f) * kQuadW + (scale != 1.0f ? 0.37f : 0.0f);
                    const float cy = (row + 0.5f) * kQuadH + (scale != 1.0f ? 0.21f : 0.0f);
                    const float hw = kQuadW * scale * 0.5f, hh = kQuadH * scale * 0.5f;
                    engine::RenderItem item;
                    item.mesh = QuadMesh(cx - hw, cy - hh, cx + hw, cy + hh);
                    item.material = mat;
                    items.push_back(std::move(item));
                }
            }
        }
    }

    void Draw() {
        for (const auto& item : items) engine::RenderPass::SubmitOverlay(item);
        engine::detail::RenderFrame();
    }
};

void BM_ui_frame(benchmark::State& state) {
    UiFrame frame(1.0f);
    for (auto _ : state) {
        frame.Draw();
        benchmark::DoNotOptimize(engine::ScreenBuffer::buffer().colors().data());
    }
    state.SetItemsProcessed(state.iterations() * kColumns * kRows * kLayers);
}
BENCHMARK(BM_ui_frame)->Unit(benchmark::kMillisecond);

void BM_ui_frame_Baseline(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 4;
    std::vector<uint8_t> src(bytes, 7), dst(bytes, 0);
    for (auto _ : state) {
        for (int layer = 0; layer < kLayers; ++layer) {
            std::memcpy(dst.data(), src.data(), bytes);
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_ui_frame_Baseline)->Unit(benchmark::kMillisecond);

void BM_ui_frame_scaled(benchmark::State& state) {
    UiFrame frame(1.37f);
    for (auto _ : state) {
        frame.Draw();
        benchmark::DoNotOptimize(engine::ScreenBuffer::buffer().colors().data());
    }
}
BENCHMARK(BM_ui_frame_scaled)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
