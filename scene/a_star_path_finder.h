#pragma once
// Eight-neighbour A* search over an IAStarMapData: an unwalkable target is moved back along the line
// toward the start, the path can stop short of the target, and it is straightened by line of sight.
// Main thread only.
//
//   AStarPathFinder finder;
//   finder.SetMapData(map);
//   AStarPathResult path;
//   if (finder.Find(0, 0, 12, 7, path, 1)) { ... path.GetPathPoint(i)->gridX ... }
//   path.Clear();   // the points go back to their pool
//
// Once warm, a search allocates nothing: its nodes, node table, heap and working lists are kept by the
// finder and reused, and a result's points come from their pool.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/object_pool.h"
#include "core/uheap.h"
#include "scene/map_data.h"

namespace Framework {

class AStarPathNode : public IPoolableObject {
public:
    int gridX = 0;
    int gridY = 0;
    float g = 0;
    float f = 0;
    AStarPathNode* parent = nullptr;
    void Reset() override {
        gridX = gridY = 0;
        g = f = 0;
        parent = nullptr;
        state = 0;
    }

private:
    friend class AStarPathFinder;
    int state = 0;  // 0 touched only, 1 in the open heap, 2 closed
};

class AStarPathPoint : public IPoolableObject {
public:
    AStarPathPoint() = default;
    AStarPathPoint(int x, int y) : gridX(x), gridY(y) {}
    int gridX = 0;
    int gridY = 0;
    void Reset() override { gridX = gridY = 0; }
};

// Owns its points until Clear hands them back to the point pool.
class AStarPathResult {
public:
    AStarPathResult() = default;
    AStarPathResult(const AStarPathResult&) = delete;
    AStarPathResult& operator=(const AStarPathResult&) = delete;
    ~AStarPathResult() { Clear(); }

    void Add(std::unique_ptr<AStarPathPoint> point) {
        if (point) _pathList.push_back(std::move(point));
    }
    void Reverse();
    int Length() const { return static_cast<int>(_pathList.size()); }
    // Null for an index below 0 or from Length on.
    AStarPathPoint* GetPathPoint(int index) const {
        return index < 0 || index >= Length() ? nullptr : _pathList[static_cast<size_t>(index)].get();
    }
    const std::vector<std::unique_ptr<AStarPathPoint>>& GetPoints() const { return _pathList; }
    void Clear();

private:
    std::vector<std::unique_ptr<AStarPathPoint>> _pathList;
};

class AStarPathFinder {
public:
    static constexpr float HV_COST = 1.0f;
    static constexpr float DIAGONAL_COST = 1.4142135f;
    static constexpr int kNeighbourCount = 8;
    // The longest straight line a search walks, in cells: more than any map of 16-bit cells spans. A
    // longer line (a target far off every map) counts as blocked, so a query never walks for minutes.
    static constexpr int64_t kMaxLineCells = 1 << 17;
    // Rings tried by GetNearestWalkableGrid at most.
    static constexpr int kMaxSearchCycle = 1024;

    AStarPathFinder();
    ~AStarPathFinder();
    AStarPathFinder(const AStarPathFinder&) = delete;
    AStarPathFinder& operator=(const AStarPathFinder&) = delete;

    // The map is not owned; it must outlive its searches (the script binding keeps it alive).
    void SetMapData(IAStarMapData* mapData) {
        _mapData = mapData;
        _mapDataOwner.reset();
    }
    // The same, keeping the map alive while it is the searched one.
    void SetMapData(std::shared_ptr<IAStarMapData> mapData) {
        _mapData = mapData.get();
        _mapDataOwner = std::move(mapData);
    }
    IAStarMapData* GetMapData() const { return _mapData; }

    // Appends the path from the start (excluded) to the goal to pathResult; false, with pathResult
    // untouched, when start and end are one cell, no goal is found or no path leads there.
    bool Find(int startX, int startY, int endX, int endY, AStarPathResult& pathResult, int targetRange = 0);

    // The cell itself when walkable, else the first walkable cell on the borders of the rings 1 to
    // maxSearchCycle (at most kMaxSearchCycle) around it.
    bool GetNearestWalkableGrid(int gridX, int gridY, int& newX, int& newY, int maxSearchCycle = 5) const;

    // The neighbour offsets; a replacement must hold at least eight entries (std::invalid_argument).
    const std::vector<int>& dx() const { return _dx; }
    const std::vector<int>& dy() const { return _dy; }
    void SetDx(std::vector<int> values);
    void SetDy(std::vector<int> values);

    // Nodes this finder keeps for reuse (tests).
    int KeptNodeCount() const { return static_cast<int>(_nodeStore.size()); }

private:
    struct Cell {
        int x;
        int y;
    };
    // Open-addressing table from cell to node, emptied in O(1) by a new generation.
    struct Slot {
        int64_t key;
        AStarPathNode* node;
        uint32_t generation;
    };

    bool Walkable(int64_t x, int64_t y) const;
    bool LineWalkable(Cell a, Cell b) const;
    bool Search(Cell start, Cell goal);
    AStarPathNode* NodeAt(int x, int y);
    void GrowTable();
    void EndSearch();

    IAStarMapData* _mapData = nullptr;
    std::shared_ptr<IAStarMapData> _mapDataOwner;
    std::vector<int> _dx{-1, 0, 1, 1, 1, 0, -1, -1};
    std::vector<int> _dy{-1, -1, -1, 0, 1, 1, 1, 0};

    std::vector<std::unique_ptr<AStarPathNode>> _nodeStore;  // nodes taken from the pool, kept warm
    size_t _nodesUsed = 0;
    std::vector<Slot> _table;
    size_t _tableUsed = 0;
    uint32_t _generation = 1;
    UHeap<AStarPathNode*> _open;
    std::vector<Cell> _cells;     // the found path, first step first
    std::vector<uint8_t> _keep;   // straightening marks
};

}  // namespace Framework
