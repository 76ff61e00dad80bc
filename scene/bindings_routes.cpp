// Script exports of the teleport routes, the nav-mesh paths, the scene markers and the sky blend.
#include <memory>
#include <string>
#include <vector>

#include "engine/render/render_pass.h"
#include "scene/cross_scene_path_finder.h"
#include "scene/fixed_npc.h"
#include "scene/nav_path_finder.h"
#include "scene/scene_markers.h"
#include "scene/sky_transition.h"
#include "script/class.h"
#include "script/value_types.h"

namespace {

using namespace Framework;

// Points reach the scripts as copies: a result's own points go back to their pool on Clear, so a
// script must never hold one of them.
std::shared_ptr<NavPathPoint> CopyPoint(const NavPathPoint* p) {
    // A null point stays null, which a script sees as no point. Otherwise a new record outside the
    // pool is made from x and z, so the script may keep or change it without touching the path. A
    // field added to NavPathPoint has to be copied here too.
    return p ? std::make_shared<NavPathPoint>(p->x, p->z) : nullptr;
}

void BindRoutes(script::LuaState& state) {
    // An empty result can be made by a script, handed to CrossScenePathFinder.Find to be filled,
    // and then read through Length and GetTeleport. Length has no setter.
    script::Class<CrossScenePathResult>(state, "Framework.CrossScenePathResult")
        .Constructor<>()
        .Method("GetTeleports", [](CrossScenePathResult& r) { return r.GetTeleports(); })
        .Property("Length", &CrossScenePathResult::Length)
        .Method("GetTeleport", &CrossScenePathResult::GetTeleport)
        .Method("Clear", &CrossScenePathResult::Clear);

    script::Class<CrossScenePathFinder>(state, "Framework.CrossScenePathFinder")
        .Constructor<>()
        .Method("SetConnection", &CrossScenePathFinder::SetConnection)
        .Method("Find", [](CrossScenePathFinder& f, int src, int dest, CrossScenePathResult& result) {
            // The result is taken by reference, so the route lands in the object the script passed
            // in, and what Find returns comes back separately. The script keeps ownership and can
            // use one result for several searches.
            return f.Find(src, dest, result);
        });

    script::Class<NavPathPoint>(state, "Framework.NavPathPoint")
        .Constructor<>()
        .Method("Reset", &NavPathPoint::Reset)
        .Field("x", &NavPathPoint::x)
        .Field("z", &NavPathPoint::z);

    // Holds pooled points on the C++ side and deals in separate records on the script side. Add
    // copies inward, GetPathPoint and GetPoints copy outward, so editing a point that was read
    // does not move the path.
    script::Class<NavPathResult>(state, "Framework.NavPathResult")
        .Constructor<>()
        .Method("Add", [](NavPathResult& r, std::shared_ptr<NavPathPoint> p) {
            // Leaves before a point is drawn from the pool, so a nil argument changes nothing and
            // takes no object.
            if (!p) return;
            // The script's own record is not stored: it may still be in use by the script when
            // Clear sends the path's points back to the pool. A pooled point takes its place.
            auto point = ObjectPool<NavPathPoint>::Instance().GetObject();
            // A pooled object may still carry the values of its last use, so both coordinates are
            // written before it joins the path.
            point->x = p->x;
            point->z = p->z;
            // Ownership passes to the result; point must not be used after this line.
            r.Add(std::move(point));
        })
        .Method("Reverse", &NavPathResult::Reverse)
        .Property("Length", &NavPathResult::Length)
        .Method("GetPathPoint", [](NavPathResult& r, int index) { return CopyPoint(r.GetPathPoint(index)); })
        .Method("GetPoints", [](NavPathResult& r) {
            // Each call builds a new list in path order. Adding to or removing from that list does
            // not alter the result; a script that wants a longer path has to call Add.
            std::vector<std::shared_ptr<NavPathPoint>> out;
            out.reserve(r.GetPoints().size());
            for (const auto& p : r.GetPoints()) out.push_back(CopyPoint(p.get()));
            return out;
        })
        .Method("Clear", &NavPathResult::Clear);

    // pickRange is written through SetPickRange, while _pickRange and _pickRangeSquare each write
    // one static member and nothing else. Setting _pickRange to 3 while _pickRangeSquare is 4
    // leaves the square at 4, so a script using the raw names has to set both. These values and
    // isEnable are static and thus shared by all finders.
    script::Class<NavPathFinder>(state, "Framework.NavPathFinder")
        .Constructor<>()
        .Method("CanFindWay", &NavPathFinder::CanFindWay)
        .Method("Find", [](NavPathFinder& f, float sx, float sz, float ex, float ez, NavPathResult& result) {
            return f.Find(sx, sz, ex, ez, result);
        })
        .Static("FindPointInRange", [](float sx, float sz, float ex, float ez, float& x, float& z) {
            // Needs no finder object. The script passes the four coordinates, and x and z come
            // back as the results.
            NavPathFinder::FindPointInRange(sx, sz, ex, ez, x, z);
        })
        .StaticProperty("isEnable", [] { return NavPathFinder::isEnable; }, [](bool on) { NavPathFinder::isEnable = on; })
        .StaticProperty("pickRange", [] { return NavPathFinder::_pickRange; }, [](float r) { NavPathFinder::SetPickRange(r); })
        .StaticProperty("_pickRange", [] { return NavPathFinder::_pickRange; }, [](float r) { NavPathFinder::_pickRange = r; })
        .StaticProperty("_pickRangeSquare", [] { return NavPathFinder::_pickRangeSquare; },
                        [](float r) { NavPathFinder::_pickRangeSquare = r; });
}

void BindMarkers(script::LuaState& state) {
    // The script names differ from the C++ ones: calling Awake runs RegisterSelf and calling
    // OnDestroy runs UnregisterSelf. Search for both names when changing either side.
    script::Class<SceneFixedNpc>(state, "Framework.SceneFixedNpc")
        .Base<engine::Behaviour>()
        .Field("RecordCode", &SceneFixedNpc::RecordCode)
        .Field("autoDisable", &SceneFixedNpc::autoDisable)
        .Method("Awake", &SceneFixedNpc::RegisterSelf)
        .Method("OnDestroy", &SceneFixedNpc::UnregisterSelf);

    // No constructor is exported, and Instance hands out the address of the one manager, so
    // scripts share the same lists of NPCs.
    script::Class<SceneFixedNpcMgr>(state, "Framework.SceneFixedNpcMgr")
        .StaticProperty("Instance", [] { return &SceneFixedNpcMgr::Instance(); })
        .Method("GetFixedNpcByName", &SceneFixedNpcMgr::GetFixedNpcByName)
        .Method("GetByRecord", &SceneFixedNpcMgr::GetByRecord)
        .Method("GetList", &SceneFixedNpcMgr::GetList)
        .Method("GetRecordList", &SceneFixedNpcMgr::GetRecordList);

    script::Class<StoryNpcUtil>(state, "Framework.StoryNpcUtil")
        .Base<engine::Behaviour>()
        .Field("unitCompName", &StoryNpcUtil::unitCompName)
        .Field("unit", &StoryNpcUtil::unit)
        .Field("lastX", &StoryNpcUtil::lastX)
        .Field("lastZ", &StoryNpcUtil::lastZ)
        .Field("offsetX", &StoryNpcUtil::offsetX)
        .Field("offsetZ", &StoryNpcUtil::offsetZ)
        .Method("ShowOffset", &StoryNpcUtil::ShowOffset);

    // These are plain data fields with no code behind them. triggerType and dirTo take the values
    // exported as enums just below.
    script::Class<TriggerInfo>(state, "Framework.TriggerInfo")
        .Base<engine::Behaviour>()
        .Field("numberParam", &TriggerInfo::numberParam)
        .Field("stringParam", &TriggerInfo::stringParam)
        .Field("triggerType", &TriggerInfo::triggerType)
        .Field("TriggerTxType", &TriggerInfo::TriggerTxType)
        .Field("dirTo", &TriggerInfo::dirTo)
        .Field("senceId", &TriggerInfo::senceId)
        .Field("bornId", &TriggerInfo::bornId)
        .Field("dirToPoint", &TriggerInfo::dirToPoint)
        .Field("cameraId", &TriggerInfo::cameraId)
        .Field("triggerStandPosition", &TriggerInfo::triggerStandPosition)
        .Field("triggerStandScale", &TriggerInfo::triggerStandScale);
    using TriggerType = TriggerInfo::TriggerType;
    // The pairs are written out by hand, so a new enumerator stays unknown to scripts until it is
    // added here. The text is the name a script uses; the value follows the C++ enum, so
    // reordering the enum needs no change here.
    state.ExportEnum<TriggerType>("Framework.TriggerInfo.TriggerType", {{"TriggerCamera", TriggerType::TriggerCamera},
                                                                       {"TriggerTeleport", TriggerType::TriggerTeleport},
                                                                       {"TriggerVRoad", TriggerType::TriggerVRoad},
                                                                       {"TriggerHRoad", TriggerType::TriggerHRoad},
                                                                       {"TriggerBorder", TriggerType::TriggerBorder}});
    using DirTo = TriggerInfo::DirTo;
    state.ExportEnum<DirTo>("Framework.TriggerInfo.DirTo",
                            {{"Up", DirTo::Up}, {"Down", DirTo::Down}, {"Left", DirTo::Left}, {"Right", DirTo::Right}});

    // SetValidateCallBack has a default for its last parameter, an empty LuaTable, so a script may
    // leave that argument out. The object lists and the fade settings are direct fields, and
    // changing them triggers nothing at the time of the write.
    script::Class<TriggerMutexVisibleParam>(state, "Framework.TriggerMutexVisibleParam")
        .Base<engine::Behaviour>()
        .Field("activeObjs", &TriggerMutexVisibleParam::activeObjs)
        .Field("initObjs", &TriggerMutexVisibleParam::initObjs)
        .Field("isExitFade", &TriggerMutexVisibleParam::isExitFade)
        .Field("exitInvisibleTime", &TriggerMutexVisibleParam::exitInvisibleTime)
        .Field("isKeepActived", &TriggerMutexVisibleParam::isKeepActived)
        .Method("SetValidateCallBack", &TriggerMutexVisibleParam::SetValidateCallBack, script::Defaults(script::LuaTable()))
        .Method("RemoveValidateCallBack", &TriggerMutexVisibleParam::RemoveValidateCallBack);

    script::Class<TriggerVRoadParam>(state, "Framework.TriggerVRoadParam")
        .Base<engine::Behaviour>()
        .Field("farRoadFocus", &TriggerVRoadParam::farRoadFocus)
        .Field("nearRoadFocus", &TriggerVRoadParam::nearRoadFocus);

    // A plain record rather than a Behaviour: scripts create it with the constructor or duplicate
    // one with Clone. GetName is static and is called on the class, not on a point.
    script::Class<PointModel>(state, "Framework.PointModel")
        .Constructor<>()
        .Field("id", &PointModel::id)
        .Field("bornPos", &PointModel::bornPos)
        .Field("pointType", &PointModel::pointType)
        .Field("ext1", &PointModel::ext1)
        .Field("ext2", &PointModel::ext2)
        .Field("ext3", &PointModel::ext3)
        .Method("Clone", &PointModel::Clone)
        .Static("GetName", &PointModel::GetName);
    using PointType = PointModel::PointType;
    state.ExportEnum<PointType>("Framework.PointModel.PointType",
                                {{"npc", PointType::npc}, {"bornPos", PointType::bornPos}, {"fightPos", PointType::fightPos}});

    // The component that ties a record to a scene object: the data sits in its instance field,
    // while the component itself adds nothing else to the script side. FightPointInfo below
    // follows the same pattern.
    script::Class<PointInfo>(state, "Framework.PointInfo").Base<engine::Behaviour>().Field("instance", &PointInfo::instance);

    // Local and world positions are separate fields bound directly, so writing heroLocalPosition
    // from a script does not update heroWorldPosition; the same holds for the monster pair.
    script::Class<FightPointModel>(state, "Framework.FightPointModel")
        .Constructor<>()
        .Field("sceneid", &FightPointModel::sceneid)
        .Field("waveId", &FightPointModel::waveId)
        .Field("standPosition", &FightPointModel::standPosition)
        .Field("heroLocalPosition", &FightPointModel::heroLocalPosition)
        .Field("monsterLocalPosition", &FightPointModel::monsterLocalPosition)
        .Field("heroWorldPosition", &FightPointModel::heroWorldPosition)
        .Field("monsterWorldPosition", &FightPointModel::monsterWorldPosition)
        .Method("Clone", &FightPointModel::Clone);

    script::Class<FightPointInfo>(state, "Framework.FightPointInfo")
        .Base<engine::Behaviour>()
        .Field("instance", &FightPointInfo::instance);

    // Another record with a constructor and Clone. A field added to SceneModel is invisible to
    // scripts until it gets its own Field entry here.
    script::Class<SceneModel>(state, "Framework.SceneModel")
        .Constructor<>()
        .Field("code", &SceneModel::code)
        .Field("name", &SceneModel::name)
        .Field("resName", &SceneModel::resName)
        .Field("mapResName", &SceneModel::mapResName)
        .Field("type", &SceneModel::type)
        .Field("zones", &SceneModel::zones)
        .Field("radius", &SceneModel::radius)
        .Field("pivot", &SceneModel::pivot)
        .Field("requiredLevel", &SceneModel::requiredLevel)
        .Field("xRange", &SceneModel::xRange)
        .Field("zRange", &SceneModel::zRange)
        .Method("Clone", &SceneModel::Clone);

    // One shared object, reached through Instance and returned as a plain address. State left by
    // OnZoneShow or SetFocusX is therefore common to all scripts that use it.
    script::Class<SkyTransition>(state, "Framework.SkyTransition")
        .StaticProperty("Instance", [] { return &SkyTransition::Instance(); })
        .Method("OnZoneShow", &SkyTransition::OnZoneShow)
        .Method("OnZoneDestroy", &SkyTransition::OnZoneDestroy)
        .Method("SetFocusX", &SkyTransition::SetFocusX)
        .Method("Clear", &SkyTransition::Clear)
        .Method("DumpInfo", &SkyTransition::DumpInfo);

    script::Class<ArtSceneChange>(state, "Framework.ArtSceneChange")
        .Base<engine::Behaviour>()
        .Field("sceneFolder", &ArtSceneChange::sceneFolder)
        .Method("getPopupList", [](ArtSceneChange& a) { return a.getPopupList(); });
}

// The single entry point for this file's exports; a binder that is not called from here leaves its
// classes unknown to scripts.
void BindRoutesAndMarkers(script::LuaState& state) {
    BindRoutes(state);
    BindMarkers(state);
}

// The registration stores a pointer to BindRoutesAndMarkers, so the order of the two groups is
// decided in that function, not by the position of this object.
script::BindRegistration routesBindings("scene_routes", &BindRoutesAndMarkers);

}  // namespace
