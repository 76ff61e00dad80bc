// Path queries through the navigation layer (NavMesh::CalculatePath into a reused NavMeshPath) against
// the same queries made on Detour directly (the ends put on the mesh with findNearestPoly, findPath,
// findStraightPath) on the same Detour mesh, with the same filter, extents and buffer sizes.
//
// The map is a 60 x 60 field with a comb of walls, so that most paths bend several times; 64 fixed
// pairs of ends, each query run on both sides.
#include <benchmark/benchmark.h>

#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/nav/nav_mesh.h"

namespace {

using engine::NavMesh;

std::shared_ptr<NavMesh> MakeMesh() {
    engine::NavMeshGeometry g;
    for (int z = 0; z < 60; ++z) {
        for (int x = 0; x < 60; ++x) {
            // Walls every 10 cells along x, open at alternate ends.
            bool wall = x % 10 == 5 && ((x / 10) % 2 == 0 ? z < 50 : z >= 10);
            if (wall) continue;
            auto base = static_cast<int32_t>(g.vertices.size());
            auto fx = static_cast<float>(x), fz = static_cast<float>(z);
            g.vertices.insert(g.vertices.end(), {{fx, 0, fz}, {fx + 1, 0, fz}, {fx + 1, 0, fz + 1}, {fx, 0, fz + 1}});
            g.triangles.insert(g.triangles.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
        }
    }
    auto mesh = NavMesh::Build(g);
    if (!mesh) {
        std::fprintf(stderr, "navmesh_bench: the map did not build\n");
        std::exit(1);
    }
    return mesh;
}

const std::shared_ptr<NavMesh>& Mesh() {
    static auto mesh = MakeMesh();
    return mesh;
}

struct Ends {
    glm::vec3 from, to;
};

const std::vector<Ends>& Pairs() {
    static const std::vector<Ends> pairs = [] {
        std::mt19937 rng(20261227);
        std::uniform_real_distribution<float> coord(1.0f, 59.0f);
        std::vector<Ends> out;
        engine::NavMeshPath path;
        while (out.size() < 64) {
            Ends e{{coord(rng), 0, coord(rng)}, {coord(rng), 0, coord(rng)}};
            // Only ends on the mesh with a complete path between them: both sides do the full work.
            if (Mesh()->CalculatePath(e.from, e.to, NavMesh::kAllAreas, path)) out.push_back(e);
        }
        return out;
    }();
    return pairs;
}

void BM_navmesh_path(benchmark::State& state) {
    const auto& mesh = *Mesh();
    const auto& pairs = Pairs();
    engine::NavMeshPath path;
    size_t corners = 0;
    for (auto _ : state) {
        for (const Ends& e : pairs) {
            mesh.CalculatePath(e.from, e.to, NavMesh::kAllAreas, path);
            corners += path.corners().size();
        }
    }
    benchmark::DoNotOptimize(corners);
}
BENCHMARK(BM_navmesh_path);

void BM_navmesh_path_Baseline(benchmark::State& state) {
    const auto& pairs = Pairs();
    dtNavMeshQuery* query = dtAllocNavMeshQuery();
    query->init(Mesh()->detourMesh(), 4096);
    dtQueryFilter filter;
    filter.setIncludeFlags(0xFFFF);
    const float extents[3] = {NavMesh::kEndSnap, Mesh()->settings().agentHeight, NavMesh::kEndSnap};
    std::vector<dtPolyRef> polys(NavMesh::kMaxPathPolys);
    std::vector<float> straight(static_cast<size_t>(NavMesh::kMaxCorners) * 3);
    size_t corners = 0;
    for (auto _ : state) {
        for (const Ends& e : pairs) {
            dtPolyRef startRef = 0, endRef = 0;
            float start[3], end[3];
            query->findNearestPoly(&e.from.x, extents, &filter, &startRef, start);
            query->findNearestPoly(&e.to.x, extents, &filter, &endRef, end);
            int polyCount = 0;
            query->findPath(startRef, endRef, start, end, &filter, polys.data(), &polyCount, NavMesh::kMaxPathPolys);
            int cornerCount = 0;
            query->findStraightPath(start, end, polys.data(), polyCount, straight.data(), nullptr, nullptr, &cornerCount,
                                    NavMesh::kMaxCorners);
            corners += static_cast<size_t>(cornerCount);
        }
    }
    benchmark::DoNotOptimize(corners);
    dtFreeNavMeshQuery(query);
}
BENCHMARK(BM_navmesh_path_Baseline);

}  // namespace

BENCHMARK_MAIN();
