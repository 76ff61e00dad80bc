// The text layout generator laying out 20,000 UTF-16 units of mixed Chinese and Latin text with
// wrapping (a 400-pixel box, 20-pixel glyphs, the default font), against looking up the same units'
// advances in FreeType's own cache (FTC: the character map cache for the glyph index, the image cache
// for the glyph and its advance) and summing them.
//
// Both sides start warm: every glyph is in the font texture, and in FreeType's cache, before timing.
// The generator's side is one Populate call, which classifies every unit, breaks the lines, places
// them and writes the mesh (four 108-byte UI vertices per unit) and the caret records.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include FT_GLYPH_H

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

// FreeType's cache over the default font's file: faces, sizes, glyph indices and glyph images.
struct FreeTypeCache {
    FT_Library library = nullptr;
    FTC_Manager manager = nullptr;
    FTC_CMapCache cmaps = nullptr;
    FTC_ImageCache images = nullptr;
    FTC_ImageTypeRec type{};

    static FT_Error Requester(FTC_FaceID, FT_Library lib, FT_Pointer, FT_Face* face) {
        return FT_New_Face(lib, engine::Font::kDefaultFontPath, 0, face);
    }

    FreeTypeCache() {
        // Room for every glyph of the text, so that the timed loop never loads one again.
        if (FT_Init_FreeType(&library) || FTC_Manager_New(library, 0, 0, 64u << 20, &Requester, nullptr, &manager) ||
            FTC_CMapCache_New(manager, &cmaps) || FTC_ImageCache_New(manager, &images)) {
            std::fprintf(stderr, "text_layout_bench: FreeType's cache cannot be set up\n");
            std::exit(1);
        }
        type.face_id = reinterpret_cast<FTC_FaceID>(1);
        type.width = kSize;
        type.height = kSize;
        type.flags = FT_LOAD_DEFAULT;
    }
    ~FreeTypeCache() {
        FTC_Manager_Done(manager);
        FT_Done_FreeType(library);
    }

    // The advance of one character in pixels, through the caches.
    float Advance(FT_UInt32 c) {
        FT_UInt index = FTC_CMapCache_Lookup(cmaps, type.face_id, -1, c);
        FT_Glyph glyph = nullptr;
        if (FTC_ImageCache_Lookup(images, &type, index, &glyph, nullptr) || !glyph) return 0.0f;
        return static_cast<float>(glyph->advance.x) / 65536.0f;
    }
};

struct Fixture {
    std::u16string text = MakeText();
    engine::TextSettings settings;
    FreeTypeCache freetype;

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
        float pen = 0.0f;
        for (char16_t c : text) pen += freetype.Advance(c);  // fills FreeType's caches
        benchmark::DoNotOptimize(pen);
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
        for (char16_t c : f.text) pen += f.freetype.Advance(c);
        benchmark::DoNotOptimize(pen);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.text.size()));
}

BENCHMARK(BM_text_layout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_text_layout_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
