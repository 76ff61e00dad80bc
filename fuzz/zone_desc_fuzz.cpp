// The zone description: an XML text from a scene bundle, read by DynZoneMgr::SetSceneDynInfo.
//
// Input: the text. Reading either stores zones or throws a std::exception to the caller; it never
// crashes, never stores more than the bounds allow, and every stored element has finite numbers and a
// path. The stored zones then sort and step without fault.
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/scene_object.h"
#include "fuzz/fuzz_support.h"
#include "scene/dyn_zone_mgr.h"

namespace {

// Requests go nowhere: the reading and the pacing are under test, not the cache.
class NoSource final : public Framework::ZoneResourceSource {
public:
    Framework::ResourcePtr GetResource(const std::string& path, const CompleteHandler&) override {
        auto res = std::make_shared<Framework::Resource>();
        res->SetResPath(path);
        return res;
    }
    Framework::ResourcePtr GetResourceNoLoadIfNotExists(const std::string&) override { return nullptr; }
    void RemoveListener(const std::string&, const CompleteHandler&) override {}
};

bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Prepare();
    static NoSource source;
    static engine::Ref<Framework::DynZoneMgr> mgr;
    if (!mgr) {
        Framework::DynZoneMgr::SetResourceSource(&source);
        mgr = Framework::DynZoneMgr::Get(engine::SceneObject::Create("Zones"));
    }
    Framework::DynZoneMgr& m = *mgr;
    m.ClearSceneDynInfo();
    m.SetSceneInfo(std::string("s/"), 0, false);
    try {
        m.SetSceneDynInfo(fuzz::Text(data, size));
    } catch (const std::exception&) {
    }

    FUZZ_CHECK(m.zones().size() <= Framework::DynZoneMgr::kMaxZones, "more zones than the bound");
    size_t elements = 0;
    for (const auto& [key, zone] : m.zones().entries()) {
        FUZZ_CHECK(zone->zoneIndex == key, "a zone stored under another key");
        FUZZ_CHECK(zone->dynLen() == static_cast<int>(zone->dynElemes().size()), "length and list differ");
        for (const auto& e : zone->dynElemes()) {
            FUZZ_CHECK(!e->path.empty(), "an element without a path");
            FUZZ_CHECK(Finite(e->position) && Finite(e->rotation) && Finite(e->scale), "a number that is not finite");
        }
        elements += zone->dynElemes().size();
    }
    FUZZ_CHECK(elements <= Framework::DynZoneMgr::kMaxElements, "more elements than the bound");

    int loaded = 0;
    for (const auto& [key, zone] : m.zones().entries()) {
        if (++loaded > 4) break;
        m.LoadZoneDynElems(key, nullptr, 0, 0);
    }
    for (int i = 0; i < 4; ++i) m.StepZones();
    return 0;
}
