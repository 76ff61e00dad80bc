// The navigation mesh: built with Recast from walkable triangles, queried with Detour.
//
//   engine::NavMeshGeometry ground{{{0, 0, 0}, {40, 0, 0}, {40, 0, 40}, {0, 0, 40}}, {0, 2, 1, 0, 3, 2}};
//   auto mesh = engine::NavMesh::Build(ground);                     // null (and a log line) on failure
//   auto kept = engine::NavMesh::Load(bytes);                       // bytes made by NavMesh::Encode
//   engine::NavMeshPath path;                                       // kept by the caller and reused
//   if (mesh->CalculatePath({1, 0, 1}, {30, 0, 30}, engine::NavMesh::kAllAreas, path)) Walk(path.corners());
//   engine::NavMeshHit hit;
//   if (mesh->SamplePosition({5, 0, 50}, hit, 2.0f, engine::NavMesh::kAllAreas)) Go(hit.position);
//
// Areas: each triangle carries an area number 0..15; a query's area mask has bit n for area n, and -1
// (kAllAreas) takes every area. Bits above 15 are ignored; a mask without any of bits 0..15 finds nothing.
//
// Paths. The ends are first put on the mesh: each is replaced by the nearest mesh point within
// kEndSnap horizontally (and within the agent's height vertically) over the areas of the mask; an end
// with no mesh point that near gives an invalid path. The corners run from the start's mesh point (the
// first corner) to the end's, turning only where the way bends. The rule for success:
//   - complete: the path reaches the end's mesh point; CalculatePath returns true;
//   - partial: the end cannot be reached from the start (another island, or areas the mask leaves out),
//     or the path is longer than kMaxPathPolys polygons or kMaxCorners corners: the corners lead to the
//     reachable point nearest the end, and CalculatePath returns false;
//   - invalid: no corners (an end off the mesh, NaN or infinite coordinates, an empty mask, no mesh).
// So only a complete path counts as a way found. Corner heights are the mesh's own, which lies within
// one cell height above the walkable surface.
//
// Sampling: the nearest mesh point within maxDistance (straight-line distance from the source, any
// distance up to infinity) over the areas of the mask; the cost is bounded by the mesh, not the distance.
//
// Stored meshes (Load/Encode) keep the walkable triangles and the build settings, and Load builds the
// mesh from them: Detour's tile data trusts the counts and offsets inside it, while the triangles need
// only their counts, indices and numbers checked. Every size is checked against the bytes and a fixed
// cap before anything is allocated; malformed bytes give null and an error line on the console that
// begins "NavMesh load failed: ". Main thread only (the query object keeps per-query state).
#pragma once

#include "engine/math.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class dtNavMesh;
class dtNavMeshQuery;

namespace engine {

struct NavMeshBuildSettings {
    float cellSize = 0.2f;        // horizontal voxel size
    float cellHeight = 0.1f;      // vertical voxel size
    float agentRadius = 0.4f;     // the mesh keeps this far from walls and edges
    float agentHeight = 2.0f;     // the clearance a walkable place needs
    float agentMaxClimb = 0.4f;   // the highest step walked up
    float agentMaxSlope = 45.0f;  // degrees

    friend bool operator==(const NavMeshBuildSettings&, const NavMeshBuildSettings&) = default;
};

struct NavMeshGeometry {
    std::vector<glm::vec3> vertices;
    std::vector<int32_t> triangles;  // three vertex indices per triangle
    std::vector<uint8_t> areas;      // one per triangle (0..15); empty: every triangle is area 0
};

enum class NavMeshPathStatus { PathComplete = 0, PathPartial = 1, PathInvalid = 2 };

class NavMeshPath {
public:
    NavMeshPathStatus status() const { return status_; }
    const std::vector<glm::vec3>& corners() const { return corners_; }
    // Empties the corners (their storage is kept for the next query); the status becomes invalid.
    void ClearCorners() {
        corners_.clear();
        status_ = NavMeshPathStatus::PathInvalid;
    }

private:
    friend class NavMesh;
    std::vector<glm::vec3> corners_;
    NavMeshPathStatus status_ = NavMeshPathStatus::PathInvalid;
};

struct NavMeshHit {
    bool hit = false;
    glm::vec3 position{0.0f};  // the mesh point; the source when nothing was found
    float distance = 0.0f;     // from the source; infinite when nothing was found
};

class NavMesh {
public:
    static constexpr int kAllAreas = -1;
    static constexpr int kMaxAreas = 16;
    static constexpr float kEndSnap = 1.0f;
    static constexpr int kMaxPathPolys = 1024;
    static constexpr int kMaxCorners = 1024;
    // Limits on what a build takes: counts; the voxel grid's width and depth in cells, its area and
    // its height in cell heights (Recast's spans hold 13 bits); the cells under the triangles' boxes
    // added up (the rasteriser's work).
    static constexpr uint32_t kMaxVertices = 1u << 20;
    static constexpr uint32_t kMaxTriangles = 1u << 20;
    static constexpr double kMaxGridSide = 4096;
    static constexpr double kMaxGridCells = 4096.0 * 1024.0;
    static constexpr double kMaxGridLayers = 8000;
    static constexpr double kMaxRasterWork = 64.0 * 1024.0 * 1024.0;

    ~NavMesh();
    NavMesh(const NavMesh&) = delete;
    NavMesh& operator=(const NavMesh&) = delete;

    // Null, with an error line on the console ("NavMesh build failed: <reason>"), when the geometry or
    // the settings are unusable or nothing in them is walkable.
    static std::shared_ptr<NavMesh> Build(const NavMeshGeometry& geometry, const NavMeshBuildSettings& settings = {});
    // The stored form: "SNAV", version 1, the six settings, the vertex and triangle counts, the vertices
    // (x, y, z), the indices and the areas, all little-endian (32-bit floats and integers, byte areas).
    static std::vector<uint8_t> Encode(const NavMeshGeometry& geometry, const NavMeshBuildSettings& settings);
    static std::shared_ptr<NavMesh> Load(std::span<const uint8_t> bytes);

    // Clears `path` and computes it (see the rule above); true when it is complete.
    bool CalculatePath(const glm::vec3& source, const glm::vec3& target, int areaMask, NavMeshPath& path) const;
    // True when a mesh point lies within maxDistance of the source (a negative or NaN distance finds none).
    bool SamplePosition(const glm::vec3& source, NavMeshHit& hit, float maxDistance, int areaMask) const;

    const NavMeshBuildSettings& settings() const { return settings_; }
    int polygonCount() const;
    // The Detour mesh underneath, for measuring against Detour itself.
    const dtNavMesh* detourMesh() const { return mesh_; }

    // The mesh the scene's queries use (the scripts' Engine.NavMesh); null when none is loaded.
    static const std::shared_ptr<NavMesh>& active();
    static void SetActive(std::shared_ptr<NavMesh> mesh);

private:
    NavMesh() = default;
    bool Snap(const glm::vec3& p, const void* filter, unsigned int& ref, float* out) const;
    // Whether the box centre +- half meets the mesh's bounds.
    bool Meets(const glm::vec3& centre, const glm::vec3& half) const;

    NavMeshBuildSettings settings_;
    dtNavMesh* mesh_ = nullptr;
    dtNavMeshQuery* query_ = nullptr;
    // Per-query scratch, kept so that a query allocates nothing.
    mutable std::vector<unsigned int> polys_;
    mutable std::vector<float> straight_;
    mutable std::vector<unsigned int> candidates_;  // one slot per polygon, for sampling
    glm::vec3 boundsMin_{0.0f};
    glm::vec3 boundsMax_{0.0f};
};

}  // namespace engine
