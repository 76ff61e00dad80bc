// The sensitive-word filter masking 1 MiB of mixed Chinese and Latin text against 5,000 keywords,
// against a plain scan that compares every keyword at every position of the same text.
//
// The plain scan costs (text length) x (keyword count), seconds per MiB, so it runs on a slice of 1/16 of
// the text and reports its time scaled to the whole text (manual timing). Its work per character is the
// same everywhere in the text (the generator mixes the text uniformly), so the scaling is linear and
// exact up to noise. Both sides take the UTF-8 text and return the masked UTF-8 text, so conversion and
// masking are counted on both.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/dirty_word_filter.h"
#include "core/text_units.h"

namespace {

using Framework::CharConverter;
using Framework::DirtyWordFilter;
namespace TextUnits = Framework::TextUnits;

constexpr size_t kTextBytes = size_t{1} << 20;
constexpr size_t kKeywords = 5000;
constexpr size_t kBaselineSlice = 16;  // the plain scan runs on 1/16 of the text

struct Corpus {
    std::string text;
    std::vector<std::string> keywords;  // written in normalised form, as keyword lists are
    size_t units = 0;                   // UTF-16 units of the text
};

std::string Utf8Of(char32_t cp) { return TextUnits::ToUtf8(std::u16string(1, static_cast<char16_t>(cp))); }

Corpus MakeCorpus() {
    std::mt19937 rng(20261226);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto hanzi = [&] { return Utf8Of(0x4E00 + static_cast<char32_t>(pick(0, 2999))); };
    auto latinWord = [&](int lo, int hi) {
        std::string w;
        for (int n = pick(lo, hi); n > 0; --n) w += static_cast<char>('a' + pick(0, 25));
        return w;
    };

    Corpus c;
    c.keywords.reserve(kKeywords);
    for (size_t k = 0; k < kKeywords; ++k) {
        if (k % 2 == 0) {
            std::string w;
            for (int n = pick(2, 4); n > 0; --n) w += hanzi();
            c.keywords.push_back(std::move(w));
        } else {
            c.keywords.push_back(latinWord(4, 8));
        }
    }

    // Ordinary prose with a planted keyword every few hundred tokens: some written plainly, some with
    // a separator between characters, some in upper case, so the matcher meets every kind of hit.
    static const char* const kSeparators[] = {" ", " ", ", ", "\xE3\x80\x82", "\xEF\xBC\x8C", "-", "\n"};
    c.text.reserve(kTextBytes);
    for (size_t token = 0;; ++token) {
        std::string t;
        if (token % 300 == 299) {
            const std::string& kw = c.keywords[static_cast<size_t>(pick(0, kKeywords - 1))];
            const std::u16string units = TextUnits::ToUtf16(kw);
            const int style = pick(0, 2);
            for (size_t u = 0; u < units.size(); ++u) {
                char16_t ch = units[u];
                if (style == 2) ch = TextUnits::ToUpper(ch);
                t += TextUnits::ToUtf8(std::u16string_view(&ch, 1));
                if (style == 1 && u + 1 < units.size()) t += "-";
            }
        } else if (pick(0, 1) == 0) {
            for (int n = pick(1, 6); n > 0; --n) t += hanzi();
        } else {
            t = latinWord(2, 9);
            if (pick(0, 7) == 0) t[0] = static_cast<char>(t[0] - 'a' + 'A');
            if (pick(0, 9) == 0) t += std::to_string(pick(0, 9999));
        }
        t += kSeparators[pick(0, 6)];
        if (c.text.size() + t.size() > kTextBytes) break;
        c.text += t;
    }
    c.text.append(kTextBytes - c.text.size(), ' ');
    c.units = TextUnits::Utf16Length(c.text);
    return c;
}

const Corpus& TheCorpus() {
    static const Corpus corpus = MakeCorpus();
    return corpus;
}

// The first 1/kBaselineSlice of the text, cut at a character boundary.
std::string_view Slice(const std::string& text) {
    size_t end = text.size() / kBaselineSlice;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return std::string_view(text).substr(0, end);
}

// Every keyword compared at every position of the normalised text; every hit is masked.
std::string PlainScanMask(std::string_view utf8, const std::vector<std::u16string>& keywords, char16_t mask) {
    std::u16string text = TextUnits::ToUtf16(utf8);
    std::u16string normal(text.size(), u' ');
    for (size_t i = 0; i < text.size(); ++i) normal[i] = CharConverter::Convert(text[i]);
    const size_t n = normal.size();
    for (size_t i = 0; i < n; ++i) {
        for (const std::u16string& kw : keywords) {
            const size_t len = kw.size();
            if (len > n - i) continue;
            size_t k = 0;
            while (k < len && normal[i + k] == kw[k]) ++k;
            if (k == len) {
                for (size_t m = 0; m < len; ++m) text[i + m] = mask;
            }
        }
    }
    return TextUnits::ToUtf8(text);
}

void BM_wordfilter_vs_scan(benchmark::State& state) {
    const Corpus& c = TheCorpus();
    DirtyWordFilter filter;
    for (const std::string& kw : c.keywords) filter.AddKey(kw);
    bool matched = false;
    std::optional<std::string> masked;
    filter.Filter(c.text, matched, masked);
    if (!matched) {
        std::fprintf(stderr, "wordfilter_bench: the corpus holds no keyword\n");
        std::abort();
    }
    for (auto _ : state) {
        filter.Filter(c.text, matched, masked);
        benchmark::DoNotOptimize(masked);
    }
    state.counters["chars_per_second"] =
        benchmark::Counter(static_cast<double>(c.units), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_wordfilter_vs_scan)->Unit(benchmark::kMillisecond);

void BM_wordfilter_vs_scan_Baseline(benchmark::State& state) {
    const Corpus& c = TheCorpus();
    std::vector<std::u16string> keywords;
    keywords.reserve(c.keywords.size());
    for (const std::string& kw : c.keywords) keywords.push_back(TextUnits::ToUtf16(kw));
    const std::string_view slice = Slice(c.text);
    const double scale = static_cast<double>(c.text.size()) / static_cast<double>(slice.size());
    double scaledSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::string masked = PlainScanMask(slice, keywords, u'*');
        benchmark::DoNotOptimize(masked);
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(spent.count() * scale);
        scaledSeconds += spent.count() * scale;
    }
    // The rate of the whole text at the scaled time (a rate counter would divide by the slice's time).
    if (scaledSeconds > 0)
        state.counters["chars_per_second"] =
            static_cast<double>(c.units) * static_cast<double>(state.iterations()) / scaledSeconds;
}
BENCHMARK(BM_wordfilter_vs_scan_Baseline)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
