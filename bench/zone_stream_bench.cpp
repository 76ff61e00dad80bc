// The longest frame while 500 zone elements (five zones of 100) stream in through the resource cache
// from their bundles: each zone requests one element per frame and instantiates each as it completes.
// Reported as the iteration time: `bench zone_stream_frame_ms`.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/bundle_package.h"
#include "resources/resource_cache.h"
#include "scene/dyn_zone_mgr.h"
#include "tools/bundle_builder.h"

namespace {

// Builds one bundle per zone element and a matching scene description once, then times how the
// zone manager streams them in. Each iteration hands the description to the manager, starts all
// zones and runs frames until every element has its object, keeping only the slowest frame. It
// then destroys the elements and their cached resources, so the next iteration has to load them
// again. The bundles and the manager are shared by all iterations.
constexpr int kZones = 5;
constexpr int kPerZone = 100;

std::string ElementPath(int i) { return "e" + std::to_string(i); }

// Element numbers run on across zones. Zone 2, k = 3 is element 203: bundle zones/e203.data,
// position 3_0_2, rotation 0_3_0 and type 1 + 3 % 4 = 4. The bundle's asset path and the
// description must use the same element name.
struct Fixture {
    bench::BundlePackage package{"selvane-zone-bench"};
    std::string description;
    Framework::DynZoneMgr* mgr = nullptr;

    Fixture() {
        std::vector<tools::BundleDesc> descs;
        description = "<scene>";
        for (int z = 0; z < kZones; ++z) {
            description += "<zone index=\"" + std::to_string(z) + "\">";
            for (int k = 0; k < kPerZone; ++k) {
                const int i = z * kPerZone + k;
                tools::BundleDesc desc;
                desc.name = "zones/" + ElementPath(i) + ".data";
                const std::string json = R"({"name":"E)" + std::to_string(i) +
                                         R"(","children":[{"name":"a"},{"name":"b"},{"name":"c"}]})";
                desc.assets.push_back({"assets/gameassets/zones/" + ElementPath(i), "Prefab", {json.begin(), json.end()}});
                descs.push_back(std::move(desc));
                description += "<e path=\"" + ElementPath(i) + "\" pos=\"" + std::to_string(k) + "_0_" + std::to_string(z) +
                               "\" rotation=\"0_" + std::to_string(k) + "_0\" type=\"" + std::to_string(1 + k % 4) + "\"/>";
            }
            description += "</zone>";
        }
        description += "</scene>";
        for (const auto& desc : descs) package.Write(desc.name, tools::BuildBundle(desc));
        package.Start(descs, "zones/manifest");
        mgr = Framework::DynZoneMgr::Get(engine::SceneObject::Create("Zones"));
    }

    // Counts the elements, over all zones, that already have a scene object; the frame loop uses
    // it as its finishing test.
    int Placed() const {
        int n = 0;
        for (const auto& [key, zone] : mgr->zones().entries())
            for (const auto& e : zone->dynElemes()) n += e->go ? 1 : 0;
        return n;
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

void BM_zone_stream_frame_ms(benchmark::State& state) {
    Fixture& f = TheFixture();
    auto& cache = Framework::ResourceCache::Instance();
    int64_t frames = 0;
    for (auto _ : state) {
        f.mgr->SetSceneInfo(std::string("zones/"), 0, false);
        f.mgr->SetSceneDynInfo(f.description);
        std::vector<engine::SceneObject*> containers;
        for (int z = 0; z < kZones; ++z) {
            containers.push_back(engine::SceneObject::Create("Zone" + std::to_string(z)));
            f.mgr->LoadZoneDynElems(z, containers.back(), 0, 0);
        }
        // Placed() is evaluated between frames, outside the measured interval, so its walk over
        // all elements does not add to the frame time.
        double longest = 0;
        while (f.Placed() < kZones * kPerZone) {
            const auto start = std::chrono::steady_clock::now();
            bench::BundlePackage::Frame();
            longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            ++frames;
        }
        // The iteration's time is its single worst frame, not the sum of its frames.
        state.SetIterationTime(longest);

        for (int z = 0; z < kZones; ++z) f.mgr->DestroyZoneDynElems(z);
        f.mgr->ClearSceneDynInfo();
        for (auto* c : containers) engine::Object::DestroyImmediate(c);
        // These keys are the scene prefix plus the element path, without the .data ending of the
        // bundle names.
        for (int i = 0; i < kZones * kPerZone; ++i) cache.DestroyResource("zones/" + ElementPath(i));
        bench::BundlePackage::Frame();
    }
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}
// The count is fixed because the library would otherwise choose it from the reported time, which
// covers just one frame of each iteration. The printed time is the mean of three worst frames.
BENCHMARK(BM_zone_stream_frame_ms)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
