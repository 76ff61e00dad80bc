// The text layout generator laying out 20,000 UTF-16 units of mixed Chinese and Latin text with
// wrapping (a 400-pixel box, 20-pixel glyphs, the default font), against summing the advances of the
// same units from a flat table filled once from the font's loaded glyphs.
//
// Both sides start warm: every glyph is in the font texture before timing. The generator's side is
// one Populate call, which classifies every unit, breaks the lines, places them and writes the mesh
// (four 108-byte UI vertices per unit) and the caret records; the baseline does one table read and
// one addition per unit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/text/text_generator.h"

namespace {

constexpr size_t kUnits = 20000;
constexpr int kSize = 20;

std::u16string MakeText() {
    std::mt19937 rng(20261226);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::u16string t;
    t.reserve(kUnits + 16);
    while (t.size() < kUnits) {
        if (pick(0, 1) == 0) {
            for (int n = pick(4, 20); n > 0; --n) t += static_cast<char16_t>(0x4E00 + pick(0, 2999));
            t += pick(0, 3) == 0 ? u'\uFF0C' : u'\u3002';
        } else {
            for (int words = pick(1, 6); words > 0; --words) {
                for (int n = pick(2, 9); n > 0; --n) t += static_cast<char16_t>((pick(0, 9) == 0 ? u'A' : u'a') + pick(0, 25));
                t += u' ';
            }
        }
    }
    t.resize(kUnits);
    return t;
}

struct Fixture {
    std::u16string text = MakeText();
    engine::TextSettings settings;
    std::vector<float> advances;  // by code unit

    Fixture() {
        settings.font = engine::Font::Default();
        if (!settings.font) {
            std::fprintf(stderr, "text_layout_bench: the default font is missing (scripts/setup.sh)\n");
            std::exit(1);
        }
        settings.size = kSize;
        settings.extents = {400.0f, 1.0e6f};
        settings.pivot = {0.0f, 1.0f};
        settings.font->RequestCharacters(text, kSize);
        advances.assign(0x10000, 0.0f);
        engine::GlyphInfo g;
        for (char16_t c : text) {
            if (settings.font->GetGlyph(c, kSize, engine::FontStyle::Normal, g)) advances[c] = g.advance;
        }
    }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

void BM_text_layout(benchmark::State& state) {
    Fixture& f = Shared();
    engine::TextGenerator gen;
    gen.Populate(f.text, f.settings);  // the generator's buffers reach their size once
    for (auto _ : state) {
        gen.Populate(f.text, f.settings);
        benchmark::DoNotOptimize(gen.vertices().data());
        benchmark::ClobberMemory();
    }
    state.counters["lines"] = static_cast<double>(gen.lines().size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.text.size()));
}

void BM_text_layout_Baseline(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        float pen = 0.0f;
        for (char16_t c : f.text) pen += f.advances[c];
        benchmark::DoNotOptimize(pen);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.text.size()));
}

BENCHMARK(BM_text_layout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_text_layout_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
