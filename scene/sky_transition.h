#pragma once
// Blends the sky of each shown zone by the camera focus's x: a zone's sky materials (the shaders
// "kirn/scene/sky_blend", "kirn/scene/sky_blend_nofog" and "kirn/scene/sky_blend_transparent") get
// "_Blend" = 0 left of the zone, 1 right of it and the fraction of the way across in between. The
// materials are shared, so every object using one changes with it. Main thread only.
//
//   SkyTransition::Instance().OnZoneShow(3, 10, 30, zoneInstance);   // needs RotateCore/SkyBox inside
//   SkyTransition::Instance().SetFocusX(20);                         // "_Blend" 0.5 on zone 3's skies

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/singleton.h"
#include "engine/render/material.h"
#include "engine/scene_object.h"

namespace Framework {

class SkyTransition : public Singleton<SkyTransition> {
public:
    struct ZoneInfo {
        float minX = 0.0f;
        float maxX = 0.0f;
        float width = 0.0f;
        std::vector<std::shared_ptr<engine::Material>> skyMats;
    };

    SkyTransition();

    // Registers the zone's sky materials, found on the mesh renderers of zoneInst and its active
    // descendants; nothing when the id is registered already, when zoneInst has no child "RotateCore"
    // with a child "SkyBox", or when no renderer carries a sky material.
    void OnZoneShow(int zoneId, float minX, float maxX, engine::SceneObject* zoneInst);
    void OnZoneDestroy(int zoneId) { _zoneInfos.erase(zoneId); }
    // Writes every registered zone's weight for this focus (a focus that is not a number writes none).
    void SetFocusX(float x);
    void Clear() { _zoneInfos.clear(); }
    // "BlendSkybox,count=<n>", then a line "[<zone id>,(<material names>)]" per zone.
    std::string DumpInfo() const;

    const std::map<int, ZoneInfo>& zoneInfos() const { return _zoneInfos; }

private:
    std::map<int, ZoneInfo> _zoneInfos;
    int _weightId;
};

}  // namespace Framework
