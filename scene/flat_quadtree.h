#pragma once
// A uniform grid of 5 x 5 cells for registering data over rectangles of the ground (x, z) and querying
// a rectangle, limited to cells -30 .. 30 on both axes by default. Main thread only.
//
//   FlatQuadtree<int> grid;
//   grid.Register(0, 0, 7, 3, 42);              // cells (0, 0) and (1, 0)
//   const auto& found = grid.Query(0, 0, 9, 9); // 42, once; the centre cell's items first
//
// A query's result list is the grid's own and is reused by the next query.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <map>
#include <unordered_set>
#include <vector>

namespace Framework {

template <class T>
class FlatQuadtree {
public:
    FlatQuadtree() = default;
    FlatQuadtree(int minGridX, int minGridZ, int maxGridX, int maxGridZ)
        : _minGridX(minGridX), _minGridZ(minGridZ), _maxGridX(maxGridX), _maxGridZ(maxGridZ) {}

    // The cell of a point: floor(p / cell size). Points beyond the int range (and NaN) give the
    // nearest int cell (NaN gives 0), so no conversion overflows.
    void PosToGrid(float px, float pz, int& gridX, int& gridZ) const {
        gridX = ToCell(std::floor(static_cast<double>(px) / _gridWidth));
        gridZ = ToCell(std::floor(static_cast<double>(pz) / _gridHeight));
    }

    bool HasData() const { return !_allData.empty(); }

    void Clear() {
        _allData.clear();
        _queryResultList.clear();
    }

    // Appends data to every cell of the rectangle within the limits (twice registered, twice listed).
    void Register(float minX, float minZ, float maxX, float maxZ, const T& data) {
        Range r = RangeOf(minX, minZ, maxX, maxZ);
        if (r.x1 < r.x0) return;
        for (int64_t x = r.x0; x <= r.x1; ++x) {
            for (int64_t z = r.z0; z <= r.z1; ++z) _allData[static_cast<int>(x)][static_cast<int>(z)].push_back(data);
        }
    }

    // The items of the rectangle's cells within the limits, each once: the centre cell's first, then
    // the other cells x by x and, within x, z by z.
    const std::vector<T>& Query(float minX, float minZ, float maxX, float maxZ) {
        _queryResultList.clear();
        Range r = RangeOf(minX, minZ, maxX, maxZ);
        const int cx = static_cast<int>((int64_t{r.x0} + r.x1) / 2);
        const int cz = static_cast<int>((int64_t{r.z0} + r.z1) / 2);
        AddCell(cx, cz);
        for (int64_t x = r.x0; x <= r.x1; ++x) {
            for (int64_t z = r.z0; z <= r.z1; ++z) {
                if (x != cx || z != cz) AddCell(static_cast<int>(x), static_cast<int>(z));
            }
        }
        _tempDataFlagSet.clear();
        return _queryResultList;
    }

    const std::vector<T>& GetQueryResult() const { return _queryResultList; }

private:
    struct Range {
        int x0, z0, x1, z1;
    };

    static int ToCell(double v) {
        if (std::isnan(v)) return 0;
        return static_cast<int>(std::clamp(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
    }

    Range RangeOf(float minX, float minZ, float maxX, float maxZ) const {
        Range r{};
        PosToGrid(minX, minZ, r.x0, r.z0);
        PosToGrid(maxX, maxZ, r.x1, r.z1);
        r.x0 = std::max(r.x0, _minGridX);
        r.z0 = std::max(r.z0, _minGridZ);
        r.x1 = std::min(r.x1, _maxGridX);
        r.z1 = std::min(r.z1, _maxGridZ);
        return r;
    }

    void AddCell(int x, int z) {
        auto column = _allData.find(x);
        if (column == _allData.end()) return;
        auto cell = column->second.find(z);
        if (cell == column->second.end()) return;
        for (const T& item : cell->second) {
            if (_tempDataFlagSet.insert(item).second) _queryResultList.push_back(item);
        }
    }

    int _gridWidth = 5;
    int _gridHeight = 5;
    int _minGridX = -30;
    int _minGridZ = -30;
    int _maxGridX = 30;
    int _maxGridZ = 30;
    std::map<int, std::map<int, std::vector<T>>> _allData;
    std::vector<T> _queryResultList;
    std::unordered_set<T> _tempDataFlagSet;
};

}  // namespace Framework
