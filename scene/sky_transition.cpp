/*
 * Turns one horizontal focus position into a blend weight for each registered zone. OnZoneShow
 * gathers a zone's sky materials once, and SetFocusX then only walks the stored lists without
 * searching the scene. The stored materials are shared owners, held until OnZoneDestroy or Clear
 * removes the zone.
 */
#include "scene/sky_transition.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>

#include "core/scene_object_util.h"
#include "engine/render/render_pass.h"
#include "engine/render/shader.h"

namespace Framework {

namespace {

bool IsSkyShader(const engine::Material& m) {
    if (!m.shader()) return false;
    const std::string& name = m.shader()->name();
    return name == "kirn/scene/sky_blend" || name == "kirn/scene/sky_blend_nofog" || name == "kirn/scene/sky_blend_transparent";
}

// The object itself, then its active descendants (an inactive child hides its whole subtree).
void CollectSkyMaterials(engine::SceneObject* object, std::vector<std::shared_ptr<engine::Material>>& out) {
    for (engine::MeshRenderer* r : object->GetComponents<engine::MeshRenderer>()) {
        for (const auto& m : r->sharedMaterials()) {
            // A material used by several renderers is stored once, so each focus change writes it
            // once.
            if (m && IsSkyShader(*m) && std::find(out.begin(), out.end(), m) == out.end()) out.push_back(m);
        }
    }
    engine::Transform* t = object->transform();
    for (int i = 0; i < t->childCount(); ++i) {
        engine::SceneObject* child = t->GetChild(i)->sceneObject();
        if (child && child->activeSelf()) CollectSkyMaterials(child, out);
    }
}

}  // namespace

SkyTransition::SkyTransition() : _weightId(engine::Shader::PropertyToID("_Blend")) {}

void SkyTransition::OnZoneShow(int zoneId, float minX, float maxX, engine::SceneObject* zoneInst) {
    if (!zoneInst || _zoneInfos.count(zoneId)) return;
    engine::SceneObject* core = SceneObjectUtil::FindChild(zoneInst, "RotateCore");
    // The two children only mark the zone as having a sky; the materials are then collected from
    // the whole zone, not just from below "SkyBox".
    if (!core || !SceneObjectUtil::FindChild(core, "SkyBox")) return;
    ZoneInfo info{minX, maxX, maxX - minX, {}};
    CollectSkyMaterials(zoneInst, info.skyMats);
    // The id stays free here, so a later OnZoneShow for the same zone can still register it.
    if (info.skyMats.empty()) return;
    _zoneInfos.emplace(zoneId, std::move(info));
}

void SkyTransition::SetFocusX(float x) {
    if (std::isnan(x)) return;
    for (auto& [id, zone] : _zoneInfos) {
        float w;
        // Testing both edges first means the division runs only with minX < x < maxX, so the width
        // is above zero. A zone from 10 to 10 jumps from 0 at x = 10 to 1 beyond it.
        if (x <= zone.minX) {
            w = 0.0f;
        } else if (x >= zone.maxX) {
            w = 1.0f;
        } else {
            w = (x - zone.minX) / zone.width;
        }
        if (std::isnan(w)) continue;  // bounds that are not numbers
        for (const auto& m : zone.skyMats) m->SetFloat(_weightId, w);
    }
}

std::string SkyTransition::DumpInfo() const {
    std::string out = "BlendSkybox,count=" + std::to_string(_zoneInfos.size());
    for (const auto& [id, zone] : _zoneInfos) {
        out += "\n[" + std::to_string(id) + ",(";
        for (size_t i = 0; i < zone.skyMats.size(); ++i) {
            if (i) out += ", ";
            out += zone.skyMats[i]->name();
        }
        out += ")]";
    }
    return out;
}

}  // namespace Framework
