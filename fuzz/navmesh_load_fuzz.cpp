// A navigation mesh kept in a bundle: the stored triangles and build settings that NavMesh::Load
// checks and builds into a Detour mesh.
//
// Input: the stored bytes. Load either refuses them (null) or gives a mesh with polygons; queries on a
// loaded mesh keep to their rules: a path is complete exactly when CalculatePath says true, an invalid
// one has no corners, and a sample that hits lies within its distance.
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/nav/nav_mesh.h"
#include "fuzz/fuzz_support.h"

namespace {

// The first stored vertex (or the origin): a point likely to lie on the mesh.
glm::vec3 FirstVertex(const uint8_t* data, size_t size) {
    constexpr size_t kVertices = 4 + 4 + 6 * 4 + 4 + 4;
    glm::vec3 v{0.0f};
    if (size >= kVertices + 12) std::memcpy(&v.x, data + kVertices, 12);
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) ? v : glm::vec3(0.0f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Prepare();
    auto mesh = engine::NavMesh::Load(std::span<const uint8_t>(data, size));
    if (!mesh) return 0;
    FUZZ_CHECK(mesh->polygonCount() > 0, "a loaded mesh has something walkable");

    const glm::vec3 a = FirstVertex(data, size);
    const glm::vec3 points[] = {a, a + glm::vec3(3, 0, 3), {0, 0, 0}, {1e6f, 0, -1e6f}};
    engine::NavMeshPath path;
    for (const glm::vec3& from : points) {
        for (const glm::vec3& to : points) {
            for (int mask : {engine::NavMesh::kAllAreas, 1, 0}) {
                const bool complete = mesh->CalculatePath(from, to, mask, path);
                FUZZ_CHECK(complete == (path.status() == engine::NavMeshPathStatus::PathComplete), "the status agrees");
                FUZZ_CHECK(path.corners().size() <= static_cast<size_t>(engine::NavMesh::kMaxCorners), "corners within the cap");
                FUZZ_CHECK((path.status() == engine::NavMeshPathStatus::PathInvalid) == path.corners().empty(),
                           "only an invalid path has no corners");
                if (mask == 0) FUZZ_CHECK(path.status() == engine::NavMeshPathStatus::PathInvalid, "an empty mask finds nothing");
            }
        }
        for (float reach : {0.0f, 2.0f, 1e9f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
            engine::NavMeshHit hit;
            const bool found = mesh->SamplePosition(from, hit, reach, engine::NavMesh::kAllAreas);
            FUZZ_CHECK(found == hit.hit, "the hit flag agrees");
            if (found) FUZZ_CHECK(hit.distance <= reach, "a sample lies within its distance");
        }
    }
    return 0;
}
