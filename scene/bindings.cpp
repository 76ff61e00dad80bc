// Script exports of the scene world's services.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "scene/a_star_path_finder.h"
#include "scene/camera_shake.h"
#include "scene/map_data.h"
#include "scene/scene_resolution.h"
#include "script/class.h"
#include "script/value_types.h"

namespace {

using Framework::CameraShake;
using Framework::SceneResolution;
using Framework::ShakeMode;

// The shake generator: a plain object the scripts create (CameraShake.New()) and step themselves.
void BindCameraShake(script::LuaState& state) {
    // The strings are what scripts write, so their spelling has to stay as it is even where it
    // looks odd; changing one breaks the scripts that use it.
    state.ExportEnum<ShakeMode>("Framework.ShakeMode", {{"Sphere", ShakeMode::Sphere},
                                                        {"Horizonal", ShakeMode::Horizonal},
                                                        {"Vertical", ShakeMode::Vertical},
                                                        {"Screen", ShakeMode::Screen},
                                                        {"HorizonalSin", ShakeMode::HorizonalSin},
                                                        {"VerticalSin", ShakeMode::VerticalSin}});

    // Default arguments are not part of a C++ function's type, so a member pointer such as the one
    // for Shake does not carry them. They are stated here and must be kept in step with the class
    // by hand.
    script::Class<CameraShake>(state, "Framework.CameraShake")
        .Constructor<>()
        .Method("SetCameraTransform", &CameraShake::SetCameraTransform)
        .Method("Shake", &CameraShake::Shake, script::Defaults(ShakeMode::Sphere, 0.1f, 0.1f))
        .Method("StepOffset", &CameraShake::StepOffset)
        .Property("offset", [](CameraShake& s) { return s.offset(); })
        .Method("isShaking", &CameraShake::isShaking)
        .Method("Clear", &CameraShake::Clear);
}

// Declared ahead because BindScene calls it before its definition, which in turn needs CopyPoint.
void BindGridPath(script::LuaState& state);

// The single entry point for this group of exports: it registers the resolution class itself, then
// hands the same state to the path and shake bindings. A new class of this group has to be reached
// from here to become visible to scripts.
void BindScene(script::LuaState& state) {
    script::Class<SceneResolution>(state, "Framework.SceneResolution")
        .Base<engine::Behaviour>()
        .Static("Get", [](engine::SceneObject* o) { return SceneResolution::Get(o); })
        .StaticProperty("Instance", [] { return SceneResolution::Instance(); })
        .Property("percent", &SceneResolution::percent)
        .Property("directPercent", &SceneResolution::directPercent)
        .Method("SetResolution", &SceneResolution::SetResolution, script::Defaults(1))
        .Method("EnableAdjustResolution", &SceneResolution::EnableAdjustResolution)
        .Method("SetDirectResolution", &SceneResolution::SetDirectResolution)
        .Method("GetOriginalResolution", [](SceneResolution& s, float& w, float& h) { s.GetOriginalResolution(w, h); })
        .Method("GetCurrentResolution", [](SceneResolution& s, float& w, float& h) { s.GetCurrentResolution(w, h); })
        .Method("JudgeCameraTargetTexture", &SceneResolution::JudgeCameraTargetTexture)
        .Method("SetMaterial", &SceneResolution::SetMaterial);

    BindGridPath(state);
    BindCameraShake(state);
}

// Points reach the scripts as copies: a result's own points go back to their pool on Clear, so a
// script must never hold one of them.
std::shared_ptr<Framework::AStarPathPoint> CopyPoint(const Framework::AStarPathPoint* p) {
    // A null stays null, so an index out of range reaches the script as no point. The copy comes
    // from make_shared rather than the pool, and lives as long as something refers to it.
    return p ? std::make_shared<Framework::AStarPathPoint>(p->gridX, p->gridY) : nullptr;
}

void BindGridPath(script::LuaState& state) {
    using Framework::AStarPathFinder;
    using Framework::AStarPathPoint;
    using Framework::AStarPathResult;
    using Framework::MapData;
    using script::LuaFunction;
    using script::LuaTable;

    // The map is exported before the finder, whose SetMapData takes it as a shared pointer.
    script::Class<MapData>(state, "Framework.MapData")
        .Constructor<>()
        .Method("Load", [](MapData& m, const std::string& path, LuaFunction handler, LuaTable target) {
            m.Load(path, std::move(handler), std::move(target));
        }, script::Defaults(LuaTable()))
        // Byte arrays cross as strings.
        .Method("Decode", [](MapData& m, std::string_view bytes) {
            // The span only views the string's bytes and makes no copy, so it is good for this
            // call alone. The length comes from the view, so zero bytes inside the data do not cut
            // it short.
            m.Decode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        })
        .Method("Encode", [](MapData& m) {
            Framework::ByteArray out = m.Encode();
            auto buff = out.Buff();
            // Takes just the first Length bytes of the buffer. They are copied because out is a
            // local that ends with this call.
            return std::vector<uint8_t>(buff.begin(), buff.begin() + out.Length());
        })
        .Method("IsWalkable", [](MapData& m, int x, int y) { return m.IsWalkable(x, y); })
        .Method("SetWalkable", [](MapData& m, int x, int y) { m.SetWalkable(x, y); })
        .Method("Clear", &MapData::Clear)
        .Method("CalcWalkableGridCount", &MapData::CalcWalkableGridCount)
        .Field("gridWidth", &MapData::gridWidth)
        .Field("gridHeight", &MapData::gridHeight);

    script::Class<AStarPathPoint>(state, "Framework.AStarPathPoint")
        .Constructor<>()
        .Method("Reset", &AStarPathPoint::Reset)
        .Field("gridX", &AStarPathPoint::gridX)
        .Field("gridY", &AStarPathPoint::gridY);

    // Hides the pool from scripts: points are copied on the way in and on the way out, so changing
    // a point a script holds does not alter the path.
    script::Class<AStarPathResult>(state, "Framework.AStarPathResult")
        .Constructor<>()
        .Method("Add", [](AStarPathResult& r, std::shared_ptr<AStarPathPoint> p) {
            if (!p) return;
            // The result owns its points alone and gives them to the pool on Clear, while the
            // script's point is shared. Its coordinates therefore move into a pooled point, and a
            // missing point is ignored.
            auto point = Framework::ObjectPool<AStarPathPoint>::Instance().GetObject();
            point->gridX = p->gridX;
            point->gridY = p->gridY;
            r.Add(std::move(point));
        })
        .Method("Reverse", &AStarPathResult::Reverse)
        .Property("Length", &AStarPathResult::Length)
        .Method("GetPathPoint", [](AStarPathResult& r, int index) { return CopyPoint(r.GetPathPoint(index)); })
        .Method("GetPoints", [](AStarPathResult& r) {
            // A new list in path order on each call; adding to it or removing from it leaves the
            // result as it was.
            std::vector<std::shared_ptr<AStarPathPoint>> out;
            out.reserve(r.GetPoints().size());
            for (const auto& p : r.GetPoints()) out.push_back(CopyPoint(p.get()));
            return out;
        })
        .Method("Clear", &AStarPathResult::Clear);

    // dx and dy are read as copies, so editing an element of the list has no effect on the finder.
    // A script assigns a whole list instead, and one with fewer than eight entries throws.
    script::Class<AStarPathFinder>(state, "Framework.AStarPathFinder")
        .Constructor<>()
        .Method("SetMapData", [](AStarPathFinder& f, std::shared_ptr<MapData> map) {
            // The conversion selects the overload that shares ownership, so the map stays alive
            // while the finder uses it, even after the script drops its own reference. An empty
            // pointer leaves the finder without a map, and Find then returns false.
            f.SetMapData(std::shared_ptr<Framework::IAStarMapData>(std::move(map)));
        })
        .Method("Find", [](AStarPathFinder& f, int sx, int sy, int ex, int ey, AStarPathResult& result, int range) {
            // Points are added behind those already in result, so a script that reuses one result
            // calls Clear between searches.
            return f.Find(sx, sy, ex, ey, result, range);
        }, script::Defaults(0))
        .Method("GetNearestWalkableGrid", [](AStarPathFinder& f, int x, int y, int& nx, int& ny, int cycles) {
            // The search leaves both outputs alone when it finds nothing, so they are set to give
            // a defined value. As (0,0) can also be a real cell, scripts must test the returned
            // flag.
            nx = 0;
            ny = 0;
            return f.GetNearestWalkableGrid(x, y, nx, ny, cycles);
        }, script::Defaults(5))
        .Property("dx", [](AStarPathFinder& f) { return f.dx(); }, [](AStarPathFinder& f, std::vector<int> v) { f.SetDx(std::move(v)); })
        .Property("dy", [](AStarPathFinder& f) { return f.dy(); }, [](AStarPathFinder& f, std::vector<int> v) { f.SetDy(std::move(v)); });
}

// Constructed during static initialisation, which hands BindScene over under the name "scene"; no
// code here calls BindScene directly.
script::BindRegistration sceneBindings("scene", &BindScene);


}  // namespace
