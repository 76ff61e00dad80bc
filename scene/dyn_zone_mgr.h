#pragma once
// Dynamic scene zones: a scene's scenery listed zone by zone in an XML description and streamed in
// through the resource cache while the player moves (docs/SCENE_ZONES.md).
//
// What a script calls, in order:
//   local mgr = Framework.DynZoneMgr.Get(keptObject)         -- once per run, on an object kept across loads
//   mgr.isLow = false                                         -- before any trigger object wakes
//   mgr:SetSceneInfo("scenes/forest/", 0, false)              -- resource path prefix, load interval, restore?
//   mgr:SetSceneDynInfo(textAsset)                            -- the zone description
//   mgr:LoadZoneDynElems(5, zoneContainer, px, pz)            -- as the player nears zone 5
//   mgr:SetHRoadInvisibles("road1", false, false, "")         -- the player enters road1: fade its scenery out
//   mgr:SetHRoadInvisibles("road1", true, false, "road2")     -- moves on to road2: show road1's, not road2's
//   mgr:DestroyZoneDynElems(5)                                -- leaving zone 5 (the container stays the script's)
//   mgr:CacheBeforeExit()                                     -- optional: keep this scene's zones
//   mgr:ClearSceneDynInfo()                                   -- at the scene's end
//   ... next scene: SetSceneInfo(path, n, true) and SetSceneDynInfo restore the kept zones; ClearCache()
//   gives them up.
//
// Each loading zone requests one element every loadInterval + 1 frames (ground first, then by x + z);
// each completion instantiates the element under the container and places it. Main thread only.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/singleton_component.h"
#include "engine/asset.h"
#include "engine/scene_object.h"
#include "resources/resource.h"
#include "scene/fade_building.h"
#include "scene/hroad_invisible.h"

namespace Framework {

struct DynElemType {
    static constexpr int Ground = 1;
    static constexpr int RotateCore = 2;
    static constexpr int Building = 3;
    static constexpr int SceneEffect = 4;
};

struct DynElemInfo {
    engine::Ref<engine::SceneObject> go;
    engine::Ref<FadeBuilding> fadeBuilding;
    std::string path;
    glm::vec3 position{0.0f};
    glm::vec3 rotation{0.0f};
    glm::vec3 scale{1.0f};
    int dynElemType = DynElemType::Building;
    bool isVisible = true;
    // The completion ran and took its reference (released when the zone is given up).
    bool retained = false;

    std::string GetPosStr() const;
    std::string GetRotationStr() const;
    std::string GetScaleStr() const;
};

// Where the zones get their element templates: the resource cache, or a stand-in in tests.
class ZoneResourceSource {
public:
    using CompleteHandler = ResourceListener::CompleteHandler;
    virtual ~ZoneResourceSource() = default;
    // An ASSET_BUNDLE request with the asset preloaded.
    virtual ResourcePtr GetResource(const std::string& path, const CompleteHandler& handler) = 0;
    virtual ResourcePtr GetResourceNoLoadIfNotExists(const std::string& path) = 0;
    virtual void RemoveListener(const std::string& path, const CompleteHandler& handler) = 0;
    virtual std::shared_ptr<engine::Asset> MainAsset(Resource& res) { return res.GetAsset(); }
};

class DynZone : public std::enable_shared_from_this<DynZone> {
public:
    using CompleteHandler = ResourceListener::CompleteHandler;

    int zoneIndex = 0;
    std::string sceneResPath;
    int loadInterval = 0;
    float focusX = 0.0f;
    float focusZ = 0.0f;

    engine::SceneObject* zoneRoot() const { return _zoneRoot.get(); }
    const std::vector<std::shared_ptr<DynElemInfo>>& dynElemes() const { return _dynElemes; }
    int dynLen() const { return _dynLen; }
    int loadIndex() const { return _loadIndex; }
    int frameCounter() const { return _frameCounter; }
    size_t requestedCount() const { return _resInfoMap.size(); }
    bool isLoading() const { return _frameCounter >= 0; }

private:
    friend class DynZoneMgr;

    void StartLoad(engine::SceneObject* container, float x, float z);
    // One frame's step; returns false when the element of this step was refused as a duplicate.
    bool Step(ZoneResourceSource& source);
    void OnResLoaded(ResourcePtr res);
    // Gives up the elements: references released, pending handlers removed, instances forgotten.
    void DestroyElems(ZoneResourceSource& source);
    CompleteHandler Handler();

    engine::Ref<engine::SceneObject> _zoneRoot;
    std::vector<std::shared_ptr<DynElemInfo>> _dynElemes;
    int _dynLen = 0;
    int _loadIndex = -1;
    int _frameCounter = -1;
    std::unordered_map<ResourcePtr, std::shared_ptr<DynElemInfo>> _resInfoMap;
    // The element whose request is being made, for a completion delivered inside the request.
    std::shared_ptr<DynElemInfo> _requesting;
};

// Zones by key, iterated in insertion order; a replaced entry keeps its place.
class DynZoneTable {
public:
    using Entry = std::pair<int, std::shared_ptr<DynZone>>;
    std::shared_ptr<DynZone> Find(int key) const;
    bool Contains(int key) const { return index_.count(key) > 0; }
    // Returns the zone it replaced, or null.
    std::shared_ptr<DynZone> Assign(int key, std::shared_ptr<DynZone> zone);
    bool HoldsZone(const DynZone* zone) const;
    void Clear() {
        entries_.clear();
        index_.clear();
    }
    size_t size() const { return entries_.size(); }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
    std::unordered_map<int, size_t> index_;
};

class DynZoneMgr : public SingletonComponent<DynZoneMgr> {
    SELVANE_OBJECT(DynZoneMgr, SingletonComponent<DynZoneMgr>, "Framework.DynZoneMgr")

public:
    using ElemList = std::vector<std::shared_ptr<DynElemInfo>>;
    using RoadElemMap = std::unordered_map<std::string, ElemList>;
    using ZoneRoadMap = std::unordered_map<int, std::vector<std::string>>;
    using TriggerMap = std::unordered_map<std::string, engine::Ref<HRoadInvisibleObjects>>;

    // Bounds on a description, checked before its contents are stored.
    static constexpr size_t kMaxDescriptionBytes = 8u << 20;
    static constexpr size_t kMaxZones = 4096;
    static constexpr size_t kMaxElements = 200000;  // over the whole description
    static constexpr size_t kMaxRoadsPerElement = 256;

    // The object's manager, added once when missing; null for no object.
    static DynZoneMgr* Get(engine::SceneObject* go);

    // The zone key of a script zone id: the truncating remainder by 100.
    static int GetIndexFromId(int zoneId) { return zoneId % 100; }

    bool isLow = false;

    // A negative interval counts as 0.
    void SetSceneInfo(const std::optional<std::string>& resPath, int interval, bool isCached);
    // Throws std::runtime_error for malformed XML or an element that does not read, std::invalid_argument
    // for a duplicate zone index or a description beyond the bounds above; zones read before stay.
    void SetSceneDynInfo(const engine::TextAsset* textAsset);
    void SetSceneDynInfo(std::string_view text);
    void ClearSceneDynInfo();
    // Throws std::invalid_argument for a trigger name already registered.
    void LoadZoneDynElems(int zoneId, engine::SceneObject* container, float focusX, float focusZ);
    // Throws std::out_of_range for a road name of the zone id that is no longer registered.
    void DestroyZoneDynElems(int zoneId);
    // A null road name throws std::invalid_argument.
    void SetHRoadInvisibles(const std::optional<std::string>& hroad, bool isVisible, bool isImmediately,
                            const std::string& nextHRoad = {});
    void SetGroundInvisibles(const std::optional<std::string>& hroad, bool isVisible, bool isImmediately,
                             const std::string& nextHRoad = {});
    void CacheBeforeExit();
    void ClearCache();

    const RoadElemMap& hroadInvisibles() const { return _hroadInvisibles; }

    // Inspection.
    const std::optional<std::string>& sceneResPath() const { return _sceneResPath; }
    int loadInterval() const { return _loadInterval; }
    bool isCached() const { return _isCached; }
    bool cacheFlag() const { return _cacheFlag; }
    const DynZoneTable& zones() const { return _zoneElemsInfo; }
    const DynZoneTable& cachedZones() const { return _cachedZoneElemsInfo; }
    const ZoneRoadMap& zoneHroads() const { return _zoneHroads; }
    const TriggerMap& hroadInvisibleGos() const { return _hroadInvisibleGos; }

    // The per-frame step (also what Update runs).
    void StepZones();

    // Replaces where the zones load from (null: the resource cache). For tests and benchmarks.
    static void SetResourceSource(ZoneResourceSource* source);
    static ZoneResourceSource& Source();

protected:
    void Update() override { StepZones(); }
    void OnDestroy() override;

private:
    // Gives the zone's elements up unless one of the zone tables still holds it.
    void GiveUpIfUnheld(const std::shared_ptr<DynZone>& zone);
    HRoadInvisibleObjects* Trigger(const std::string& name) const;

    std::optional<std::string> _sceneResPath;
    int _loadInterval = 0;
    bool _isCached = false;
    DynZoneTable _zoneElemsInfo;
    RoadElemMap _hroadInvisibles;
    ZoneRoadMap _zoneHroads;
    TriggerMap _hroadInvisibleGos;
    DynZoneTable _cachedZoneElemsInfo;
    RoadElemMap _cachedHroadInvisibles;
    ZoneRoadMap _cachedZoneHroads;
    TriggerMap _cachedHroadInvisibleGos;
    bool _cacheFlag = false;
    std::vector<std::shared_ptr<DynZone>> stepScratch_;
};

}  // namespace Framework
