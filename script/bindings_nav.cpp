// Script exports of the navigation mesh. The queries run on the active mesh (Engine.NavMesh.Load makes
// one from stored bytes); paths and hits are objects the script makes once and reuses.
//
//   local path = Engine.NavMeshPath.New()
//   if Engine.NavMesh.CalculatePath(Vector3.New(x, 0, z), Vector3.New(tx, 0, tz), -1, path) then
//     for i, corner in ipairs(path.corners) do ... end      -- the first corner is the start
//   end
//   local hit = Engine.NavMeshHit.New()
//   if Engine.NavMesh.SamplePosition(Vector3.New(x, 0, z), hit, 0.1, -1) then walk(hit.position) end
//
// Only a complete path counts as found; a partial one keeps its corners with the status PathPartial
// (engine/nav/nav_mesh.h has the rule). With no mesh loaded every query finds nothing.
#include <memory>
#include <span>
#include <stdexcept>

#include "engine/nav/nav_mesh.h"
#include "script/class.h"
#include "script/value_types.h"

namespace script {

namespace {

using engine::NavMesh;
using engine::NavMeshHit;
using engine::NavMeshPath;
using engine::NavMeshPathStatus;

template <class T>
T& Target(const std::shared_ptr<T>& p, const char* what) {
    if (!p) throw std::invalid_argument(what);
    return *p;
}

}  // namespace

void BindNav(LuaState& state) {
    state.ExportEnum<NavMeshPathStatus>("Engine.NavMeshPathStatus",
                                        {{"PathComplete", NavMeshPathStatus::PathComplete},
                                         {"PathPartial", NavMeshPathStatus::PathPartial},
                                         {"PathInvalid", NavMeshPathStatus::PathInvalid}});

    Class<NavMeshPath>(state, "Engine.NavMeshPath")
        .Constructor<>()
        // A new list of the corners.
        .Property("corners", [](NavMeshPath& p) { return p.corners(); })
        .Property("status", &NavMeshPath::status)
        .Method("ClearCorners", &NavMeshPath::ClearCorners);

    Class<NavMeshHit>(state, "Engine.NavMeshHit")
        .Constructor<>()
        .Property("hit", [](NavMeshHit& h) { return h.hit; })
        .Property("position", [](NavMeshHit& h) { return h.position; })
        .Property("distance", [](NavMeshHit& h) { return h.distance; });

    StaticClass(state, "Engine.NavMesh")
        .Static("CalculatePath",
                [](glm::vec3 source, glm::vec3 target, int areaMask, std::shared_ptr<NavMeshPath> path) {
                    NavMeshPath& p = Target(path, "CalculatePath needs a NavMeshPath to fill");
                    if (!NavMesh::active()) {
                        p.ClearCorners();
                        return false;
                    }
                    return NavMesh::active()->CalculatePath(source, target, areaMask, p);
                })
        .Static("SamplePosition",
                [](glm::vec3 source, std::shared_ptr<NavMeshHit> hit, float maxDistance, int areaMask) {
                    NavMeshHit& h = Target(hit, "SamplePosition needs a NavMeshHit to fill");
                    if (!NavMesh::active()) {
                        h = NavMeshHit{false, source, std::numeric_limits<float>::infinity()};
                        return false;
                    }
                    return NavMesh::active()->SamplePosition(source, h, maxDistance, areaMask);
                })
        // The mesh kept in a bundle (a text asset's bytes) becomes the active one; malformed bytes keep
        // the mesh there was and give false, with the reason on the console.
        .Static("Load", [](std::span<const uint8_t> bytes) {
            auto mesh = NavMesh::Load(bytes);
            if (!mesh) return false;
            NavMesh::SetActive(std::move(mesh));
            return true;
        });
}

}  // namespace script
