/*
 * Builds a walkable mesh from triangles with Recast, hands it to Detour as a single tile, and
 * answers path and nearest-point queries on it. Encode stores the input geometry and settings
 * rather than the built mesh, so Load checks the bytes and then runs Build again. Areas are
 * numbered from 0; each polygon carries its area as one flag bit, which the queries match against
 * the caller's areaMask. The query methods are const but write into query_ and shared scratch
 * buffers, so calls on one mesh must not overlap. A process-wide slot holds the active mesh.
 */
#include "engine/nav/nav_mesh.h"

#include "engine/application.h"
#include "engine/math.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>

namespace engine {

// polys_ and candidates_ are passed straight to Detour as dtPolyRef arrays; a Detour built with
// 64-bit references would not match their element type.
static_assert(std::is_same_v<dtPolyRef, unsigned int>, "the path scratch holds 32-bit polygon references");

namespace {

constexpr char kMagic[4] = {'S', 'N', 'A', 'V'};
constexpr uint32_t kVersion = 1;
// Magic, version, six float settings, vertex count and triangle count: 4 + 4 + 24 + 4 + 4 = 40
// bytes. It has to match what Encode writes and Load reads before the vertices.
constexpr size_t kHeaderSize = 4 + 4 + 6 * 4 + 4 + 4;
// Query nodes for Detour's searches: enough for kMaxPathPolys polygons with room for the open list.
constexpr int kQueryNodes = 4096;
// Recast keeps these in small integers; the settings are refused beyond them.
constexpr float kMaxVoxelSpan = 255.0f;

// Frees a Recast object with its own function on whichever return leaves Build. p is null when the
// allocation failed, so it is tested before use. Two copies would free the same object, so these
// stay uncopied locals.
template <class T>
struct RecastPtr {
    T* p = nullptr;
    void (*free)(T*) = nullptr;
    ~RecastPtr() {
        if (p) free(p);
    }
    T* operator->() const { return p; }
    T& operator*() const { return *p; }
};

// Logs and returns null, so a failing step can report and leave in one statement.
std::shared_ptr<NavMesh> Fail(const char* what, const std::string& reason) {
    Debug::LogError(std::string("NavMesh ") + what + " failed: " + reason);
    return nullptr;
}

// Returns the text of the first broken limit, or nothing when the settings are usable. The cell
// sizes come first because the later ranges are multiples of them: with a cellHeight of 0.2 the
// agent height must lie between 0.2 and 51. NaN and infinities fail each test.
std::optional<std::string> CheckSettings(const NavMeshBuildSettings& s) {
    auto in = [](float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; };
    if (!in(s.cellSize, 0.001f, 100.0f) || !in(s.cellHeight, 0.001f, 100.0f)) return "cell size out of range";
    if (!in(s.agentRadius, 0.0f, s.cellSize * kMaxVoxelSpan)) return "agent radius out of range";
    if (!in(s.agentHeight, s.cellHeight, s.cellHeight * kMaxVoxelSpan)) return "agent height out of range";
    if (!in(s.agentMaxClimb, 0.0f, s.cellHeight * kMaxVoxelSpan)) return "agent climb out of range";
    if (!in(s.agentMaxSlope, 0.0f, 89.9f)) return "agent slope out of range";
    return std::nullopt;
}

// ---- little-endian bytes ----

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    // Low byte first whatever the machine's own order: 1 is written as 01 00 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutF32(std::vector<uint8_t>& out, float f) {
    uint32_t v;
    // Copies the bit pattern, so a float reads back exactly as it was written.
    std::memcpy(&v, &f, 4);
    PutU32(out, v);
}

// Does no bounds checks of its own. Load compares the size with the header, and then with the
// exact total, before the matching reads.
struct Reader {
    std::span<const uint8_t> bytes;
    size_t at = 0;
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
        at += 4;
        return v;
    }
    float F32() {
        uint32_t v = U32();
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
};

}  // namespace

NavMesh::~NavMesh() {
    // The query refers to the mesh, so it goes first. Both calls accept null, which lets a mesh
    // that Build abandoned halfway be destroyed too.
    dtFreeNavMeshQuery(query_);
    dtFreeNavMesh(mesh_);
}

int NavMesh::polygonCount() const {
    // The const pointer selects Detour's public getTile; the overload for a non-const mesh is
    // private. Build makes one tile only, so tile 0 holds all polygons.
    const dtNavMesh* m = mesh_;
    const dtMeshTile* tile = m->getTile(0);
    return tile && tile->header ? tile->header->polyCount : 0;
}

// Validates the input, bounds the cost, then runs Recast's stages from voxels to polygons and
// wraps the result for Detour. A failure at any stage is logged and gives null.
std::shared_ptr<NavMesh> NavMesh::Build(const NavMeshGeometry& g, const NavMeshBuildSettings& s) {
    const char* what = "build";
    if (auto bad = CheckSettings(s)) return Fail(what, *bad);
    // Tested before the casts to int below, so the counts are known to fit.
    if (g.vertices.size() > kMaxVertices || g.triangles.size() / 3 > kMaxTriangles) return Fail(what, "too many vertices or triangles");
    if (g.triangles.size() % 3 != 0) return Fail(what, "the index count is not a multiple of 3");
    const int nv = static_cast<int>(g.vertices.size());
    const int nt = static_cast<int>(g.triangles.size() / 3);
    if (nt == 0) return Fail(what, "no triangles");
    if (!g.areas.empty() && g.areas.size() != static_cast<size_t>(nt)) return Fail(what, "one area per triangle is needed");
    for (const glm::vec3& v : g.vertices) {
        if (!Finite(v)) return Fail(what, "a vertex is not a finite point");
    }
    for (int32_t i : g.triangles) {
        if (i < 0 || i >= nv) return Fail(what, "a triangle index is out of range");
    }
    // An area must have a bit in the 16-bit polygon flags, hence 0 to 15.
    for (uint8_t a : g.areas) {
        if (a >= kMaxAreas) return Fail(what, "an area is above 15");
    }

    // There is at least one vertex here: with none, the range check above would have refused the
    // first index. Recast reads the vectors as packed x, y, z floats.
    const float* verts = &g.vertices[0].x;
    rcConfig cfg{};
    cfg.cs = s.cellSize;
    cfg.ch = s.cellHeight;
    cfg.walkableSlopeAngle = s.agentMaxSlope;
    // Sizes become whole cells, rounded to the strict side. With cells of 0.25, a height of 1.9 is
    // 7.6 and becomes 8, while a climb of 0.4 is 1.6 and becomes 1; the radius rounds up like the
    // height.
    cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / s.cellHeight));
    cfg.walkableClimb = static_cast<int>(std::floor(s.agentMaxClimb / s.cellHeight));
    cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / s.cellSize));
    // Twelve world units expressed in cells, 48 at a cellSize of 0.25. Cells larger than 12 give
    // 0, which Recast takes as no splitting of long edges.
    cfg.maxEdgeLen = static_cast<int>(12.0f / s.cellSize);
    cfg.maxSimplificationError = 1.3f;
    // Counted in cells: isolated regions under 64 cells are dropped, and those under 400 are
    // merged into a neighbour where possible.
    cfg.minRegionArea = 8 * 8;
    cfg.mergeRegionArea = 20 * 20;
    // Detour's own limit per polygon; dtCreateNavMeshData refuses a mesh with more.
    cfg.maxVertsPerPoly = DT_VERTS_PER_POLYGON;
    cfg.detailSampleDist = s.cellSize * 6.0f;
    cfg.detailSampleMaxError = s.cellHeight;
    rcCalcBounds(verts, nv, cfg.bmin, cfg.bmax);
    // A margin of one cell all round: Recast's rasteriser reads past its grid for triangles lying on
    // the grid's far edge (geometry flat in x or z puts every triangle there).
    for (int i = 0; i < 3; ++i) {
        float margin = i == 1 ? s.cellHeight : s.cellSize;
        cfg.bmin[i] -= margin;
        cfg.bmax[i] += margin;
    }
    // The grid is checked in floating point first: a huge extent must not overflow the cell count.
    double gw = (static_cast<double>(cfg.bmax[0]) - cfg.bmin[0]) / s.cellSize + 1.0;
    // The added 1 keeps the estimate at or above the rounded size rcCalcGridSize computes. A depth
    // of 10.5 with cells of 0.25 gives 43 here and 42 there.
    double gh = (static_cast<double>(cfg.bmax[2]) - cfg.bmin[2]) / s.cellSize + 1.0;
    double gy = (static_cast<double>(cfg.bmax[1]) - cfg.bmin[1]) / s.cellHeight;
    if (gw > kMaxGridSide || gh > kMaxGridSide || gw * gh > kMaxGridCells || gy > kMaxGridLayers) {
        return Fail(what, "the geometry spans too many cells");
    }
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
    // Rasterising costs about the cells under each triangle's box: bounded, so that no input stalls.
    double work = 0;
    for (int t = 0; t < nt; ++t) {
        const glm::vec3& a = g.vertices[g.triangles[t * 3]];
        const glm::vec3& b = g.vertices[g.triangles[t * 3 + 1]];
        const glm::vec3& c = g.vertices[g.triangles[t * 3 + 2]];
        double dx = std::max({a.x, b.x, c.x}) - std::min({a.x, b.x, c.x});
        double dz = std::max({a.z, b.z, c.z}) - std::min({a.z, b.z, c.z});
        // The 2 on each side accounts for partly covered cells and keeps a triangle of no width
        // from counting as free. A 1 by 0.5 box with cells of 0.25 counts (4 + 2) * (2 + 2) = 24.
        work += (dx / s.cellSize + 2.0) * (dz / s.cellSize + 2.0);
    }
    if (work > kMaxRasterWork) return Fail(what, "the triangles cover too many cells");

    // Recast's own logging and timing are off; failures are reported through Fail alone.
    rcContext ctx(false);
    RecastPtr<rcHeightfield> solid{rcAllocHeightfield(), rcFreeHeightField};
    if (!solid.p || !rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch)) {
        return Fail(what, "out of memory");
    }
    // Recast's area 0 is "not walkable": our area n is Recast's n + 1 on walkable triangles.
    std::vector<unsigned char> areas(static_cast<size_t>(nt), 0);
    // Marks triangles whose normal points up within the slope limit. Steep ones and those wound to
    // face down stay 0, so the order of a triangle's corners matters.
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts, nv, g.triangles.data(), nt, areas.data());
    for (int i = 0; i < nt; ++i) {
        // Only marked triangles get an area, so a steep one stays unwalkable whatever area it was
        // given. Our area 3 is stored as 4.
        if (areas[i] != RC_NULL_AREA) areas[i] = static_cast<unsigned char>((g.areas.empty() ? 0 : g.areas[i]) + 1);
    }
    if (!rcRasterizeTriangles(&ctx, verts, nv, g.triangles.data(), areas.data(), nt, *solid, cfg.walkableClimb)) {
        return Fail(what, "rasterisation failed");
    }
    // The order counts: this filter can make spans walkable, such as a kerb low enough to step on,
    // and the next two take away ledges and places with too little headroom, so they must have the
    // last word.
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

    RecastPtr<rcCompactHeightfield> chf{rcAllocCompactHeightfield(), rcFreeCompactHeightfield};
    // Each stage reads what the one before left in chf. Eroding by the agent's radius before the
    // regions are formed keeps the mesh that far from walls, so a path can treat the agent as a
    // point.
    if (!chf.p || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf) ||
        !rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf) || !rcBuildDistanceField(&ctx, *chf) ||
        !rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea)) {
        return Fail(what, "region partitioning failed");
    }
    RecastPtr<rcContourSet> contours{rcAllocContourSet(), rcFreeContourSet};
    if (!contours.p || !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *contours)) {
        return Fail(what, "contour tracing failed");
    }
    RecastPtr<rcPolyMesh> poly{rcAllocPolyMesh(), rcFreePolyMesh};
    if (!poly.p || !rcBuildPolyMesh(&ctx, *contours, cfg.maxVertsPerPoly, *poly)) return Fail(what, "polygon mesh failed");
    RecastPtr<rcPolyMeshDetail> detail{rcAllocPolyMeshDetail(), rcFreePolyMeshDetail};
    if (!detail.p ||
        !rcBuildPolyMeshDetail(&ctx, *poly, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *detail)) {
        return Fail(what, "detail mesh failed");
    }
    // The stages above can succeed with an empty result, for instance when each slope is too
    // steep.
    if (poly->npolys == 0) return Fail(what, "nothing is walkable");
    // Back to our area numbers; a polygon's flags hold its area's bit, which the query filter tests.
    for (int i = 0; i < poly->npolys; ++i) {
        int area = poly->areas[i];
        if (area >= 1 && area <= kMaxAreas) {
            poly->areas[i] = static_cast<unsigned char>(area - 1);
            // Undoes the shift by one: a stored 4 becomes area 3 with flag 1 << 3 = 8. The zero
            // flags in the other branch match no include mask, so such a polygon is not found by
            // queries.
            poly->flags[i] = static_cast<unsigned short>(1u << (area - 1));
        } else {
            poly->areas[i] = 0;
            poly->flags[i] = 0;
        }
    }

    dtNavMeshCreateParams params{};
    params.verts = poly->verts;
    params.vertCount = poly->nverts;
    params.polys = poly->polys;
    params.polyAreas = poly->areas;
    params.polyFlags = poly->flags;
    params.polyCount = poly->npolys;
    params.nvp = poly->nvp;
    params.detailMeshes = detail->meshes;
    params.detailVerts = detail->verts;
    params.detailVertsCount = detail->nverts;
    params.detailTris = detail->tris;
    params.detailTriCount = detail->ntris;
    // Detour takes the agent in world units, so these come from the settings and not from the cell
    // counts in cfg.
    params.walkableHeight = s.agentHeight;
    params.walkableRadius = s.agentRadius;
    params.walkableClimb = s.agentMaxClimb;
    // Polygon vertices are stored as cell offsets from poly->bmin, so the tile needs the same
    // origin.
    rcVcopy(params.bmin, poly->bmin);
    rcVcopy(params.bmax, poly->bmax);
    params.cs = cfg.cs;
    params.ch = cfg.ch;
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    int dataSize = 0;
    if (!dtCreateNavMeshData(&params, &data, &dataSize)) return Fail(what, "Detour refused the polygons");

    std::shared_ptr<NavMesh> out(new NavMesh);
    out->settings_ = s;
    out->mesh_ = dtAllocNavMesh();
    if (!out->mesh_) {
        dtFree(data);
        return Fail(what, "out of memory");
    }
    // With DT_TILE_FREE_DATA the mesh owns data once init succeeds; until then it belongs to this
    // function, which frees it on failure.
    if (dtStatusFailed(out->mesh_->init(data, dataSize, DT_TILE_FREE_DATA))) {
        dtFree(data);
        return Fail(what, "Detour could not take the tile");
    }
    out->query_ = dtAllocNavMeshQuery();
    // Returning here destroys out, whose destructor releases the mesh and its tile.
    if (!out->query_ || dtStatusFailed(out->query_->init(out->mesh_, kQueryNodes))) return Fail(what, "out of memory");
    // Scratch space sized once, so queries need not allocate it. The sizes must agree with the
    // limits passed to findPath and findStraightPath; candidates_ has one entry per polygon, so
    // queryPolygons has room for them all.
    out->polys_.resize(kMaxPathPolys);
    out->straight_.resize(static_cast<size_t>(kMaxCorners) * 3);
    out->candidates_.resize(static_cast<size_t>(poly->npolys));
    out->boundsMin_ = {params.bmin[0], params.bmin[1], params.bmin[2]};
    out->boundsMax_ = {params.bmax[0], params.bmax[1], params.bmax[2]};
    return out;
}

// Writes the 40-byte header, 12 bytes per vertex, 12 per triangle for indices and one per triangle
// for its area. Three vertices and one triangle take 40 + 36 + 13 = 89 bytes. The input is not
// validated here; Load does that.
std::vector<uint8_t> NavMesh::Encode(const NavMeshGeometry& g, const NavMeshBuildSettings& s) {
    std::vector<uint8_t> out;
    size_t nt = g.triangles.size() / 3;
    out.reserve(kHeaderSize + g.vertices.size() * 12 + nt * 13);
    for (char c : kMagic) out.push_back(static_cast<uint8_t>(c));
    PutU32(out, kVersion);
    // This order is part of the format and must stay the same as the reads in Load.
    for (float f : {s.cellSize, s.cellHeight, s.agentRadius, s.agentHeight, s.agentMaxClimb, s.agentMaxSlope}) PutF32(out, f);
    PutU32(out, static_cast<uint32_t>(g.vertices.size()));
    PutU32(out, static_cast<uint32_t>(nt));
    for (const glm::vec3& v : g.vertices) {
        PutF32(out, v.x);
        PutF32(out, v.y);
        PutF32(out, v.z);
    }
    for (size_t i = 0; i < nt * 3; ++i) PutU32(out, static_cast<uint32_t>(g.triangles[i]));
    // A missing area list is written out as zeros, so the stored form has one area per triangle. A
    // list that is given needs at least nt entries.
    for (size_t i = 0; i < nt; ++i) out.push_back(g.areas.empty() ? 0 : g.areas[i]);
    return out;
}

std::shared_ptr<NavMesh> NavMesh::Load(std::span<const uint8_t> bytes) {
    const char* what = "load";
    // Comes before the magic is compared and before Reader starts, as neither checks the length.
    if (bytes.size() < kHeaderSize) return Fail(what, "truncated header (" + std::to_string(bytes.size()) + " bytes)");
    if (std::memcmp(bytes.data(), kMagic, 4) != 0) return Fail(what, "not a navigation mesh");
    Reader r{bytes, 4};
    uint32_t version = r.U32();
    if (version != kVersion) return Fail(what, "version " + std::to_string(version) + " is not known");
    NavMeshBuildSettings s;
    s.cellSize = r.F32();
    s.cellHeight = r.F32();
    s.agentRadius = r.F32();
    s.agentHeight = r.F32();
    s.agentMaxClimb = r.F32();
    s.agentMaxSlope = r.F32();
    uint32_t nv = r.U32();
    uint32_t nt = r.U32();
    if (nv > kMaxVertices || nt > kMaxTriangles) {
        return Fail(what, "counts beyond the limits (" + std::to_string(nv) + " vertices, " + std::to_string(nt) + " triangles)");
    }
    // Computed in 64 bits so that large counts cannot wrap round. The size must match exactly:
    // surplus bytes are refused just like missing ones, and nothing is allocated for the geometry
    // until it does.
    uint64_t expected = kHeaderSize + uint64_t{nv} * 12 + uint64_t{nt} * 12 + nt;
    if (bytes.size() != expected) {
        return Fail(what, std::to_string(bytes.size()) + " bytes where the counts need " + std::to_string(expected));
    }
    if (auto bad = CheckSettings(s)) return Fail(what, *bad);
    NavMeshGeometry g;
    g.vertices.resize(nv);
    for (auto& v : g.vertices) {
        v.x = r.F32();
        v.y = r.F32();
        v.z = r.F32();
    }
    g.triangles.resize(size_t{nt} * 3);
    for (auto& i : g.triangles) {
        uint32_t index = r.U32();
        // Compared while still unsigned, so 0xFFFFFFFF is refused instead of turning into -1.
        if (index >= nv) return Fail(what, "a triangle index is out of range");
        i = static_cast<int32_t>(index);
    }
    // The reader now stands just behind the indices, and the exact size check means that precisely
    // nt area bytes are left.
    g.areas.assign(bytes.begin() + static_cast<std::ptrdiff_t>(r.at), bytes.end());
    auto mesh = Build(g, s);
    // Build has already logged its reason; this second line tells that the geometry came from
    // stored data.
    if (!mesh) Debug::LogError("NavMesh load failed: the stored geometry did not build");
    return mesh;
}

// Two boxes overlap only if they do so on each axis; merely touching counts as meeting.
bool NavMesh::Meets(const glm::vec3& centre, const glm::vec3& half) const {
    for (int i = 0; i < 3; ++i) {
        if (centre[i] + half[i] < boundsMin_[i] || centre[i] - half[i] > boundsMax_[i]) return false;
    }
    return true;
}

// Moves p to the nearest polygon the filter admits, searching kEndSnap to each side and one agent
// height up and down. filterPtr must point to a dtQueryFilter. ref is 0 whenever this returns
// false.
bool NavMesh::Snap(const glm::vec3& p, const void* filterPtr, unsigned int& ref, float* out) const {
    const auto* filter = static_cast<const dtQueryFilter*>(filterPtr);
    const float extents[3] = {kEndSnap, settings_.agentHeight, kEndSnap};
    ref = 0;
    // A point far off the mesh is not handed to Detour, whose tile lookup converts it to int.
    if (!Meets(p, {extents[0], extents[1], extents[2]})) return false;
    // Detour reports success even when the box holds no polygon and then leaves ref at 0, so the
    // status alone is not enough.
    if (dtStatusFailed(query_->findNearestPoly(&p.x, extents, filter, &ref, out)) || ref == 0) return false;
    return true;
}

// Snaps both ends, finds the chain of polygons between them, then pulls a straight line of corners
// through it. Only a complete path returns true; a partial one returns false but still fills the
// corners and sets PathPartial.
bool NavMesh::CalculatePath(const glm::vec3& source, const glm::vec3& target, int areaMask, NavMeshPath& path) const {
    path.ClearCorners();
    // Keeps the 16 bits that have areas: -1 admits each area, while 0x10000 leaves nothing and
    // fails just below.
    unsigned short include = static_cast<unsigned short>(static_cast<uint32_t>(areaMask) & 0xFFFFu);
    if (include == 0 || !Finite(source) || !Finite(target)) return false;
    dtQueryFilter filter;
    filter.setIncludeFlags(include);
    dtPolyRef startRef, endRef;
    float start[3], end[3];
    if (!Snap(source, &filter, startRef, start) || !Snap(target, &filter, endRef, end)) return false;
    int polyCount = 0;
    // When the target cannot be reached, Detour returns the chain to the closest polygon it found
    // and marks the status as partial.
    dtStatus st = query_->findPath(startRef, endRef, start, end, &filter, polys_.data(), &polyCount, kMaxPathPolys);
    if (dtStatusFailed(st) || polyCount == 0) return false;
    // Comparing the last polygon as well catches a chain cut short at kMaxPathPolys, which ends
    // before the target's polygon.
    bool partial = dtStatusDetail(st, DT_PARTIAL_RESULT) || polys_[polyCount - 1] != endRef;
    int cornerCount = 0;
    st = query_->findStraightPath(start, end, polys_.data(), polyCount, straight_.data(), nullptr, nullptr,
                                  &cornerCount, kMaxCorners);
    if (dtStatusFailed(st) || cornerCount == 0) return false;
    // A full corner buffer counts as partial, since the last corner kept may not be the target.
    if (dtStatusDetail(st, DT_BUFFER_TOO_SMALL)) partial = true;
    path.corners_.resize(static_cast<size_t>(cornerCount));
    for (int i = 0; i < cornerCount; ++i) {
        path.corners_[i] = {straight_[i * 3], straight_[i * 3 + 1], straight_[i * 3 + 2]};
    }
    path.status_ = partial ? NavMeshPathStatus::PathPartial : NavMeshPathStatus::PathComplete;
    return !partial;
}

bool NavMesh::SamplePosition(const glm::vec3& source, NavMeshHit& hit, float maxDistance, int areaMask) const {
    // Set to a miss first, so each early return leaves the source position and an infinite
    // distance.
    hit = NavMeshHit{false, source, std::numeric_limits<float>::infinity()};
    unsigned short include = static_cast<unsigned short>(static_cast<uint32_t>(areaMask) & 0xFFFFu);
    // Written as a negated comparison so that NaN is refused along with negative distances.
    if (include == 0 || !Finite(source) || !(maxDistance >= 0.0f)) return false;
    dtQueryFilter filter;
    filter.setIncludeFlags(include);
    // Detour walks its tile grid over the whole query box, so a box much larger than the mesh (a
    // large distance) would walk billions of empty tile cells. The box is cut to the mesh's bounds
    // first, and the polygons in it are measured from the source itself.
    float centre[3], half[3];
    for (int i = 0; i < 3; ++i) {
        const float lo = std::max(source[i] - maxDistance, boundsMin_[i]);
        const float hi = std::min(source[i] + maxDistance, boundsMax_[i]);
        // The search range misses the mesh on this axis. With bounds of -5 to 5 and a source at
        // 10, a distance of 2 gives 8 to 5 and stops; a distance of 7 gives 3 to 5, centred on 4.
        if (!(lo <= hi)) return false;
        centre[i] = lo + (hi - lo) * 0.5f;
        // A little more than half the span, so that rounding never cuts off a polygon on the edge.
        half[i] = (hi - lo) * 0.5f + 1e-3f + std::abs(centre[i]) * 1e-6f;
    }
    int count = 0;
    // Returns polygons whose bounding boxes overlap the search box, so these are only candidates;
    // the exact distance is measured below.
    if (dtStatusFailed(query_->queryPolygons(centre, half, &filter, candidates_.data(), &count,
                                             static_cast<int>(candidates_.size())))) {
        return false;
    }
    float best = std::numeric_limits<float>::infinity();
    glm::vec3 bestPoint = source;
    for (int i = 0; i < count; ++i) {
        float closest[3];
        if (dtStatusFailed(query_->closestPointOnPoly(candidates_[i], &source.x, closest, nullptr))) continue;
        const glm::vec3 p{closest[0], closest[1], closest[2]};
        const float d = glm::length(p - source);
        // The strict comparison keeps the first of several equally near points.
        if (d < best) {
            best = d;
            bestPoint = p;
        }
    }
    // The box reaches further at its corners than maxDistance does: with a distance of 1, a point
    // offset by 0.9 in both x and z lies inside it but is about 1.27 away.
    if (!(best <= maxDistance)) return false;
    hit = NavMeshHit{true, bestPoint, best};
    return true;
}

namespace {
std::shared_ptr<NavMesh>& ActiveSlot() {
    // Created on first use and deliberately not deleted, so the slot can still be used while other
    // static objects are being destroyed at exit.
    static auto* current = new std::shared_ptr<NavMesh>;
    return *current;
}
}  // namespace

// The reference is to the slot itself and shows the new mesh after SetActive; a caller that must
// keep one mesh should copy the pointer.
const std::shared_ptr<NavMesh>& NavMesh::active() { return ActiveSlot(); }

// The previous mesh is destroyed here unless someone else still holds it. Passing null leaves no
// mesh active.
void NavMesh::SetActive(std::shared_ptr<NavMesh> mesh) { ActiveSlot() = std::move(mesh); }

}  // namespace engine
