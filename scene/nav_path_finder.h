#pragma once
// Paths over the scene's navigation mesh (engine::NavMesh::active()) between two ground points, as
// (x, z) corners, and the point where a walk toward a target stops. Main thread only.
//
//   NavPathFinder finder;                       // keeps one engine path for all its queries
//   NavPathResult path;
//   if (finder.Find(1, 1, 30, 30, path)) { ... path.GetPathPoint(i)->x ... }
//   path.Clear();                               // the points go back to their pool
//   float x, z;
//   NavPathFinder::FindPointInRange(10, 0, 0, 0, x, z);   // (2, 0): _pickRange short of the end
//
// Queries run at height 0 over every area. A way is found only when the engine's path is complete: a
// partial path (the end lies on another island or beyond the path's length limits) is no way, and
// appends nothing. Each end is put on the mesh within the engine's snap distance (NavMesh::kEndSnap);
// the finder itself samples nothing. While isEnable is off (the testers' switch), both queries report
// a way without asking the mesh.

#include <memory>
#include <vector>

#include "core/object_pool.h"
#include "engine/nav/nav_mesh.h"

namespace Framework {

class NavPathPoint : public IPoolableObject {
public:
    NavPathPoint() = default;
    NavPathPoint(float px, float pz) : x(px), z(pz) {}
    float x = 0.0f;
    float z = 0.0f;
    void Reset() override { x = z = 0.0f; }
};

// Owns its points until Clear hands them back to ObjectPool<NavPathPoint>.
class NavPathResult {
public:
    NavPathResult() = default;
    NavPathResult(const NavPathResult&) = delete;
    NavPathResult& operator=(const NavPathResult&) = delete;
    ~NavPathResult() { Clear(); }

    void Add(std::unique_ptr<NavPathPoint> point) {
        if (point) _pathList.push_back(std::move(point));
    }
    void Reverse();
    int Length() const { return static_cast<int>(_pathList.size()); }
    // Null for an index below 0 or from Length on.
    NavPathPoint* GetPathPoint(int index) const {
        return index < 0 || index >= Length() ? nullptr : _pathList[static_cast<size_t>(index)].get();
    }
    const std::vector<std::unique_ptr<NavPathPoint>>& GetPoints() const { return _pathList; }
    void Clear();

private:
    std::vector<std::unique_ptr<NavPathPoint>> _pathList;
};

class NavPathFinder {
public:
    // Process-wide, shared by every finder; the scripts read and write them.
    static inline bool isEnable = true;
    static inline float _pickRange = 2.0f;
    static inline float _pickRangeSquare = 4.0f;
    // Sets the range and its square.
    static void SetPickRange(float range) {
        _pickRange = range;
        _pickRangeSquare = range * range;
    }

    NavPathFinder() = default;
    NavPathFinder(const NavPathFinder&) = delete;
    NavPathFinder& operator=(const NavPathFinder&) = delete;

    // Whether a complete path leads from (startX, 0, startZ) to (endX, 0, endZ); true while isEnable is off.
    bool CanFindWay(float startX, float startZ, float endX, float endZ);
    // The same, appending the path's corners (the first is the start's mesh point) to pathResult.
    // While isEnable is off: true, nothing appended. No complete path: false, nothing appended.
    bool Find(float startX, float startZ, float endX, float endZ, NavPathResult& pathResult);
    // The start itself when it lies within _pickRange of the end (squared length against
    // _pickRangeSquare), else the point _pickRange short of the end on the line from the start.
    static void FindPointInRange(float startX, float startZ, float endX, float endZ, float& x, float& z);

    // The engine path of the last query (tests, and the status of a refused path).
    const engine::NavMeshPath& path() const { return _path; }

private:
    bool Calculate(float startX, float startZ, float endX, float endZ);

    engine::NavMeshPath _path;
};

}  // namespace Framework
