#pragma once
// The walkable ground of a scene for grid path finding: a set of integer cells, loaded from and written
// to the walkable map file (little-endian float32 width, float32 height, int32 count, then count pairs of
// int16 x, int16 y). Main thread only.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "net/byte_array.h"
#include "script/lua_ref.h"

namespace Framework {

// The search's view of a map.
class IAStarMapData {
public:
    virtual ~IAStarMapData() = default;
    virtual bool IsWalkable(int gridX, int gridY) const = 0;
    virtual void SetWalkable(int gridX, int gridY) = 0;
};

class MapData : public IAStarMapData, public std::enable_shared_from_this<MapData> {
public:
    static constexpr int32_t kHeaderSize = 12;
    static constexpr int32_t kCellSize = 4;

    float gridWidth = 0;
    float gridHeight = 0;

    // Requests the file as bytes from the resource cache; handler(handlerTarget?, success) is called
    // once when it arrives. One callback slot: a later Load replaces a pending callback. The map must be
    // held by a shared_ptr (as scripts hold it); otherwise std::logic_error.
    void Load(const std::string& path, script::LuaFunction handler, script::LuaTable handlerTarget = {});

    // Adds the cells of a walkable map file; cells already present stay. A malformed file (shorter than
    // its header or its count, or a negative count) throws std::out_of_range and changes nothing.
    void Decode(std::span<const uint8_t> bytes);
    // The cells as a walkable map file, columns in the order their x was first added, each column's y
    // in the order added. A cell outside the file's 16-bit range throws std::out_of_range: the file
    // would otherwise silently hold other cells.
    ByteArray Encode() const;

    bool IsWalkable(int gridX, int gridY) const override {
        return _cells.find(Key(gridX, gridY)) != _cells.end();
    }
    void SetWalkable(int gridX, int gridY) override;
    // Empties the set and zeroes the sizes; a pending load's callback stays.
    void Clear();

    int CalcWalkableGridCount() const { return static_cast<int>(_cells.size()); }

    // Completion of a pending load (the resource cache calls it; tests may too).
    void OnLoaded(bool success, std::span<const uint8_t> bytes);

private:
    static int64_t Key(int x, int y) {
        return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) |
                                    static_cast<uint32_t>(y));
    }
    struct Column {
        int x;
        std::vector<int> ys;
    };

    std::unordered_set<int64_t> _cells;          // membership
    std::unordered_map<int, size_t> _columnOf;    // x -> index in _columns
    std::vector<Column> _columns;                 // insertion order, for Encode
    script::LuaCallback _loaded;
};

}  // namespace Framework
