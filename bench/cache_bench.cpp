// Loading 200 small bundles, each depending on the one before it, through ResourceCache (frame loop
// unpaced, every bundle's main asset taken once it is loaded), against reading and unzipping the same
// files with libzip directly.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bundle_package.h"
#include "resources/resource_cache.h"
#include "tools/bundle_builder.h"

namespace {

// Chain length, so bundle 199 is the top. The same constant scales the item counts of both
// benchmarks, which keeps their items per second comparable.
constexpr int kBundles = 200;

std::string BundlePath(int i) { return "bench/b" + std::to_string(i); }

struct Fixture {
    bench::BundlePackage package{"selvane-cache-bench"};
    std::vector<std::string> files;  // the bundle files, in chain order

    Fixture() {
        std::vector<tools::BundleDesc> descs;
        for (int i = 0; i < kBundles; ++i) {
            tools::BundleDesc desc;
            desc.name = BundlePath(i) + ".data";
            // Bundle 0 has no dependency and bundle i names bundle i - 1, so a request for bundle
            // 199 reaches all the others.
            if (i > 0) desc.dependencies.push_back(BundlePath(i - 1) + ".data");
            const std::string text = "bundle " + std::to_string(i) + " " + std::string(200, 'x');
            desc.assets.push_back({"assets/gameassets/" + BundlePath(i), "TextAsset", {text.begin(), text.end()}});
            descs.push_back(std::move(desc));
        }
        // Files are written in the order of descs, so the baseline reads them from bundle 0
        // upwards. All of them are on disk before the package starts.
        for (const auto& desc : descs) files.push_back(package.Write(desc.name, tools::BuildBundle(desc)));
        package.Start(descs, "bench/manifest");
    }

    // Runs frames until `done`; returns the number of frames run.
    template <class F>
    static int64_t RunUntil(F done) {
        int64_t frames = 0;
        // The condition is tested before the first frame, so a load that is already done counts 0
        // frames. Nothing but done ends the loop.
        while (!done()) {
            bench::BundlePackage::Frame();
            ++frames;
        }
        return frames;
    }
};

// Built on the first call, which both benchmarks make ahead of their timed loops, so writing the
// bundles is not measured.
Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

void BM_cache_bundle_load(benchmark::State& state) {
    Fixture& f = TheFixture();
    auto& cache = Framework::ResourceCache::Instance();
    size_t bytes = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        // The top of the chain pulls in every bundle below it, each completing before its dependent.
        auto top = cache.GetResource(BundlePath(kBundles - 1), Framework::ResourceListener::CompleteHandler());
        frames += Fixture::RunUntil([&] { return top->IsDone(); });
        // This relies on every dependency still having a handle in the cache once the top is done,
        // since res is dereferenced at once. A main asset that is not a TextAsset adds 0 bytes.
        for (int i = 0; i < kBundles; ++i) {
            auto res = cache.GetResourceNoLoadIfNotExists(BundlePath(i));
            auto text = std::dynamic_pointer_cast<engine::TextAsset>(res->GetMainAsset());
            bytes += text ? text->bytes().size() : 0;
        }
        state.PauseTiming();
        // Runs from 199 down to 0, so each dependent is destroyed before the bundle it depends on.
        // The poll and the tick that follow are off the clock too.
        for (int i = kBundles - 1; i >= 0; --i) cache.DestroyResource(BundlePath(i));
        engine::PlatformServices::PollMainThread();
        engine::Engine::Tick(1.0f / 60);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(bytes);
    // Checked after the last teardown: any count other than 1 fails the run.
    if (cache.CachedCount() != 1) state.SkipWithError("handles were left in the cache");
    state.SetItemsProcessed(state.iterations() * kBundles);
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    (void)f;
}
BENCHMARK(BM_cache_bundle_load)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same files read and every entry unzipped with libzip, in chain order, on one thread.
void BM_cache_bundle_load_Baseline(benchmark::State& state) {
    Fixture& f = TheFixture();
    size_t bytes = 0;
    std::vector<char> buffer;
    for (auto _ : state) {
        for (const std::string& file : f.files) {
            std::ifstream in(file, std::ios::binary);
            std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            zip_error_t error;
            zip_error_init(&error);
            // The 0 leaves the memory with data, so the vector has to outlive the archive;
            // zip_close runs before it goes out of scope.
            zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
            zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
            zip_error_fini(&error);
            if (!archive) {
                // An opened archive takes over the source, but after a failed open the caller
                // still owns it and has to free it.
                if (source) zip_source_free(source);
                state.SkipWithError("unreadable bundle");
                return;
            }
            const zip_int64_t entries = zip_get_num_entries(archive, 0);
            for (zip_int64_t e = 0; e < entries; ++e) {
                zip_stat_t st;
                if (zip_stat_index(archive, static_cast<zip_uint64_t>(e), 0, &st) != 0) continue;
                // Sized to the unpacked length of the entry. The buffer is kept across entries, so
                // it reallocates only when a larger one comes.
                buffer.resize(static_cast<size_t>(st.size));
                zip_file_t* entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(e), 0);
                if (!entry) continue;
                bytes += static_cast<size_t>(zip_fread(entry, buffer.data(), buffer.size()));
                zip_fclose(entry);
            }
            zip_close(archive);
        }
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(state.iterations() * kBundles);
}
BENCHMARK(BM_cache_bundle_load_Baseline)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
