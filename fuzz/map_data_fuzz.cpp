// The walkable map file of a scene: float32 width and height, int32 count, then count cells of int16 x,
// int16 y, little-endian, as MapData::Decode reads it.
//
// Input: the file's bytes. A malformed file throws std::out_of_range and leaves the map as it was; a
// good one adds its cells (each listed cell is walkable, at most count are new), and what Encode writes
// decodes to the same map, which encodes to the same bytes again.
#include <cstring>
#include <stdexcept>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "scene/map_data.h"

namespace {

std::vector<uint8_t> Bytes(const Framework::ByteArray& b) {
    auto buff = b.Buff();
    return std::vector<uint8_t>(buff.begin(), buff.begin() + b.Length());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Prepare();
    Framework::MapData map;
    map.SetWalkable(-7, 9);  // a map that already holds a cell
    map.gridWidth = 3.5f;
    try {
        map.Decode(std::span<const uint8_t>(data, size));
    } catch (const std::out_of_range&) {
        FUZZ_CHECK(map.CalcWalkableGridCount() == 1 && map.IsWalkable(-7, 9), "a refused file adds no cells");
        FUZZ_CHECK(map.gridWidth == 3.5f, "a refused file leaves the sizes");
        return 0;
    }
    int32_t count = 0;
    std::memcpy(&count, data + 8, 4);
    FUZZ_CHECK(count >= 0 && 12 + 4 * static_cast<int64_t>(count) <= static_cast<int64_t>(size), "the count fits the file");
    FUZZ_CHECK(map.CalcWalkableGridCount() <= count + 1, "at most count cells are new");
    for (int32_t i = 0; i < count; ++i) {
        int16_t x, y;
        std::memcpy(&x, data + 12 + 4 * i, 2);
        std::memcpy(&y, data + 14 + 4 * i, 2);
        FUZZ_CHECK(map.IsWalkable(x, y), "every listed cell is walkable");
    }

    const std::vector<uint8_t> written = Bytes(map.Encode());
    Framework::MapData again;
    again.Decode(written);
    FUZZ_CHECK(again.CalcWalkableGridCount() == map.CalcWalkableGridCount(), "the written file holds every cell");
    FUZZ_CHECK(std::memcmp(&again.gridWidth, &map.gridWidth, 4) == 0 && std::memcmp(&again.gridHeight, &map.gridHeight, 4) == 0,
               "the sizes come back bit for bit");
    FUZZ_CHECK(Bytes(again.Encode()) == written, "the written file writes itself again");
    return 0;
}
