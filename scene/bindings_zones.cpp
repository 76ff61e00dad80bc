// Script exports of the scene zones, road visibility and fades.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scene/dyn_zone_mgr.h"
#include "scene/fade_building.h"
#include "scene/hroad_invisible.h"
#include "script/class.h"
#include "script/value_types.h"

namespace Framework {
// The road-name to element-list map as the scripts read it: a table of 1-based lists.
struct RoadElemTable {
    // Borrowed from the DynZoneMgr whose property builds this wrapper, so it has to be pushed
    // while that manager is alive and must not be kept. Null means no map and reads as an empty
    // table, not as nil.
    const DynZoneMgr::RoadElemMap* map = nullptr;
};
}  // namespace Framework

// Lets the binding layer hand the road map to Lua as a plain table. A push builds a fresh outer
// table, so a script that adds or removes a road there leaves the C++ map as it was.
template <>
struct script::Value<Framework::RoadElemTable> {
    static constexpr bool kObject = false;
    static void Push(lua_State* L, const Framework::RoadElemTable& t) {
        // No array slots and one hash slot per road: a map of two roads asks for (0, 2), which
        // saves rehashing while the table fills. The table is created before the null test so that
        // one value is on the stack in either case.
        lua_createtable(L, 0, t.map ? static_cast<int>(t.map->size()) : 0);
        if (!t.map) return;
        for (const auto& [name, list] : *t.map) {
            // The length goes along with the pointer, so a name with a zero byte inside stays
            // whole.
            lua_pushlstring(L, name.data(), name.size());
            Value<Framework::DynZoneMgr::ElemList>::Push(L, list);
            // With the name and the list on top, the table sits at -3. lua_rawset pops both and
            // leaves the table on top for the next road; this relies on the list's Push leaving
            // exactly one value.
            lua_rawset(L, -3);
        }
    }
};

namespace {

using namespace Framework;

// Exports the two fade components. Their script interfaces differ: SetVisible and SetAlphaNow
// exist for FadeBuilding alone and Hide for FadeSign alone, so one cannot simply stand in for the
// other.
void BindFades(script::LuaState& state) {
    script::Class<FadeBuilding>(state, "Framework.FadeBuilding")
        .Base<engine::Behaviour>()
        .Static("Get", [](engine::SceneObject* go) { return FadeBuilding::Get(go); })
        .Method("SetVisible", &FadeBuilding::SetVisible)
        .Method("StartFadeIn", &FadeBuilding::StartFadeIn)
        .Method("StartFadeOut", &FadeBuilding::StartFadeOut)
        .Method("SetAlphaNow", &FadeBuilding::SetAlphaNow)
        .Property("AlphaStep", &FadeBuilding::AlphaStep, &FadeBuilding::SetAlphaStep);

    script::Class<FadeSign>(state, "Framework.FadeSign")
        .Base<engine::Behaviour>()
        .Static("Get", [](engine::SceneObject* go) { return FadeSign::Get(go); })
        .Method("StartFadeIn", &FadeSign::StartFadeIn)
        .Method("StartFadeOut", &FadeSign::StartFadeOut)
        .Method("Hide", &FadeSign::Hide)
        .Property("AlphaStep", &FadeSign::AlphaStep, &FadeSign::SetAlphaStep);
}

void BindRoads(script::LuaState& state) {
    // The scene object is given at construction and target has a getter but no setter, so a script
    // cannot point an existing instance at another object through this property.
    script::Class<HRoadInvisbilbeObject>(state, "Framework.HRoadInvisbilbeObject")
        .Constructor<engine::SceneObject*>()
        .Method("SetVisible", &HRoadInvisbilbeObject::SetVisible)
        .Method("Clear", &HRoadInvisbilbeObject::Clear)
        .Property("target", [](HRoadInvisbilbeObject& g) { return g.target(); });

    // Registers the type and its base with no members of its own, so scripts get here what
    // Behaviour exports and nothing specific to this class.
    script::Class<HRoadInvisibleObjects>(state, "Framework.HRoadInvisibleObjects").Base<engine::Behaviour>();

    // The lambdas fix the signature that scripts see: Find takes the tag alone, FindExclude the
    // tag and two exclusions. The exclusions are std::optional, which keeps a missing one distinct
    // from an empty string.
    script::Class<TagObjectContainer>(state, "Framework.TagObjectContainer")
        .Constructor<>()
        .Method("Find", [](TagObjectContainer& c, const std::string& tag) { return c.Find(tag); })
        .Method("FindMultiple", &TagObjectContainer::FindMultiple)
        .Method("FindExclude", [](TagObjectContainer& c, const std::string& tag, std::optional<std::string> ex1,
                                  std::optional<std::string> ex2) { return c.FindExclude(tag, ex1, ex2); })
        .Method("GetAt", &TagObjectContainer::GetAt)
        .Method("SetActive", &TagObjectContainer::SetActive)
        .Method("GetLength", &TagObjectContainer::GetLength)
        .Method("SetRange", &TagObjectContainer::SetRange)
        .Method("CheckXRangeVisibility", &TagObjectContainer::CheckXRangeVisibility)
        .Method("CheckZRangeVisibility", &TagObjectContainer::CheckZRangeVisibility)
        .Method("CheckRangeVisibility", &TagObjectContainer::CheckRangeVisibility)
        .Method("Clear", &TagObjectContainer::Clear);

    // No instance is involved; the lambdas forward to static functions. Prefixes are optional as
    // in FindExclude above, while SelectTagObjByName takes a plain string for its name.
    script::StaticClass(state, "Framework.TagObjectSelecter")
        .Static("SelectTagObjByPrefix", [](const std::string& tag, std::optional<std::string> prefix) {
            return TagObjectSelecter::SelectTagObjByPrefix(tag, prefix);
        })
        .Static("SelectTagObjExcludePrefix",
                [](const std::string& tag, std::optional<std::string> p1, std::optional<std::string> p2) {
                    return TagObjectSelecter::SelectTagObjExcludePrefix(tag, p1, p2);
                })
        .Static("SelectTagObjByName", [](const std::string& tag, const std::string& name) {
            return TagObjectSelecter::SelectTagObjByName(tag, name);
        });
}

void BindZones(script::LuaState& state) {
    // The values come from the C++ enumerators, so renumbering them there carries over by itself,
    // but a new enumerator reaches the scripts only when it is added to this list.
    state.ExportEnum<int>("Framework.DynElemType", {{"Ground", DynElemType::Ground},
                                                    {"RotateCore", DynElemType::RotateCore},
                                                    {"Building", DynElemType::Building},
                                                    {"SceneEffect", DynElemType::SceneEffect}});

    // The properties have getters and no setters. The lambdas declare no return type, so they
    // return copies and not references into the element: changing a fetched position does not move
    // the element.
    script::Class<DynElemInfo>(state, "Framework.DynElemInfo")
        .Property("go", [](DynElemInfo& e) { return e.go.get(); })
        .Property("fadeBuilding", [](DynElemInfo& e) { return e.fadeBuilding.get(); })
        .Property("path", [](DynElemInfo& e) { return e.path; })
        .Property("position", [](DynElemInfo& e) { return e.position; })
        .Property("rotation", [](DynElemInfo& e) { return e.rotation; })
        .Property("scale", [](DynElemInfo& e) { return e.scale; })
        .Property("dynElemType", [](DynElemInfo& e) { return e.dynElemType; })
        .Property("isVisible", [](DynElemInfo& e) { return e.isVisible; })
        .Method("GetPosStr", &DynElemInfo::GetPosStr)
        .Method("GetRotationStr", &DynElemInfo::GetRotationStr)
        .Method("GetScaleStr", &DynElemInfo::GetScaleStr);

    // The hroadInvisibles property wraps the address of the manager's own map, which works because
    // the accessor returns a reference. Reading it converts the whole map to a Lua table again, so
    // a script that loops should fetch it once and keep the result.
    script::Class<DynZoneMgr>(state, "Framework.DynZoneMgr")
        .Base<engine::Behaviour>()
        .Static("Get", [](engine::SceneObject* go) { return DynZoneMgr::Get(go); })
        .StaticProperty("Instance", [] { return DynZoneMgr::Instance(); })
        .Method("SetSceneInfo", &DynZoneMgr::SetSceneInfo)
        .Method("SetSceneDynInfo", [](DynZoneMgr& m, engine::TextAsset* asset) { m.SetSceneDynInfo(asset); })
        .Method("ClearSceneDynInfo", &DynZoneMgr::ClearSceneDynInfo)
        .Method("LoadZoneDynElems", &DynZoneMgr::LoadZoneDynElems)
        .Method("DestroyZoneDynElems", &DynZoneMgr::DestroyZoneDynElems)
        .Method("SetHRoadInvisibles", &DynZoneMgr::SetHRoadInvisibles, script::Defaults(std::string()))
        .Method("SetGroundInvisibles", &DynZoneMgr::SetGroundInvisibles, script::Defaults(std::string()))
        .Method("CacheBeforeExit", &DynZoneMgr::CacheBeforeExit)
        .Method("ClearCache", &DynZoneMgr::ClearCache)
        .Property("hroadInvisibles", [](DynZoneMgr& m) { return RoadElemTable{&m.hroadInvisibles()}; })
        .Field("isLow", &DynZoneMgr::isLow);
}

// In this order FadeBuilding is already registered when BindZones exports DynElemInfo, whose
// fadeBuilding property hands one out.
void BindAllZones(script::LuaState& state) {
    BindFades(state);
    BindRoads(state);
    BindZones(state);
}

// Constructing this namespace-scope object during static initialisation hands BindAllZones over
// under its name; nothing here calls it directly. In a static library the linker may drop an
// object file that nothing refers to, and these exports would go with it.
script::BindRegistration zoneBindings("scene_zones", &BindAllZones);

}  // namespace
