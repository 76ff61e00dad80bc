/*
 * Answers path queries by running one engine calculation and copying its corners into pooled
 * points. CanFindWay and Find both go through Calculate, which refills _path, so path() shows the
 * latest query that reached it. Points move from the pool into a NavPathResult and go back in its
 * Clear.
 */
#include "scene/nav_path_finder.h"

#include <algorithm>
#include <cmath>

namespace Framework {

void NavPathResult::Reverse() { std::reverse(_pathList.begin(), _pathList.end()); }

void NavPathResult::Clear() {
    auto& pool = ObjectPool<NavPathPoint>::Instance();
    for (auto& p : _pathList) pool.DisposeObject(std::move(p));
    _pathList.clear();
}

bool NavPathFinder::Calculate(float startX, float startZ, float endX, float endZ) {
    // Cleared before the mesh check, so that without an active mesh no corners of an earlier query
    // linger in path().
    _path.ClearCorners();
    const std::shared_ptr<engine::NavMesh>& mesh = engine::NavMesh::active();
    if (!mesh) return false;
    return mesh->CalculatePath({startX, 0.0f, startZ}, {endX, 0.0f, endZ}, engine::NavMesh::kAllAreas, _path);
}

bool NavPathFinder::CanFindWay(float startX, float startZ, float endX, float endZ) {
    if (!isEnable) return true;
    return Calculate(startX, startZ, endX, endZ);
}

bool NavPathFinder::Find(float startX, float startZ, float endX, float endZ, NavPathResult& pathResult) {
    if (!isEnable) return true;
    if (!Calculate(startX, startZ, endX, endZ)) return false;
    auto& pool = ObjectPool<NavPathPoint>::Instance();
    for (const glm::vec3& corner : _path.corners()) {
        auto point = pool.GetObject();
        point->x = corner.x;
        point->z = corner.z;
        pathResult.Add(std::move(point));
    }
    return true;
}

void NavPathFinder::FindPointInRange(float startX, float startZ, float endX, float endZ, float& x, float& z) {
    const float ux = startX - endX;
    const float uz = startZ - endZ;
    if (ux * ux + uz * uz <= _pickRangeSquare) {
        x = startX;
        z = startZ;
        return;
    }
    // A direction too short to normalise (or not a number) gives the end itself.
    const float length = std::sqrt(ux * ux + uz * uz);
    // The direction runs from the end toward the start, hence the addition below. Start (3, 4),
    // end (0, 0), range 2: length 5, direction (0.6, 0.8), result (1.2, 1.6).
    const float nx = length > 1e-5f ? ux / length : 0.0f;
    const float nz = length > 1e-5f ? uz / length : 0.0f;
    x = endX + nx * _pickRange;
    z = endZ + nz * _pickRange;
}

}  // namespace Framework
