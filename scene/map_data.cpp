/*
 * Keeps a set of walkable grid cells and converts it to and from a compact binary file.
 * SetWalkable is the one way in: it feeds a hash set for lookups and a list of columns that gives
 * Encode a stable order. Load asks the resource cache for the bytes, OnLoaded hands them to
 * Decode, and the script callback then learns whether that worked.
 */
#include "scene/map_data.h"

#include <stdexcept>
#include <string>

#include "core/clogger.h"
#include "resources/resource_cache.h"
#include "resources/resource_type.h"

namespace Framework {

void MapData::SetWalkable(int gridX, int gridY) {
    // The set filters out duplicates, so each cell appears once in the columns and their total
    // equals the count Encode writes.
    if (!_cells.insert(Key(gridX, gridY)).second) return;
    // The current size is the index the new column gets on the next line. Adding (3,1), (7,2),
    // (3,5) gives column 3 with 1 and 5, then column 7 with 2.
    auto [it, added] = _columnOf.try_emplace(gridX, _columns.size());
    if (added) _columns.push_back(Column{gridX, {}});
    _columns[it->second].ys.push_back(gridY);
}

void MapData::Clear() {
    _cells.clear();
    _columnOf.clear();
    _columns.clear();
    gridWidth = 0;
    gridHeight = 0;
}

void MapData::Decode(std::span<const uint8_t> bytes) {
    // Everything is checked before anything is read or reserved: the count comes from the file.
    const int64_t length = static_cast<int64_t>(bytes.size());
    if (length < kHeaderSize) {
        throw std::out_of_range("MapData: walkable map of " + std::to_string(length) + " bytes has no header");
    }
    // Lowest byte first: bytes 2, 1, 0, 0 give 2 + 256 = 258.
    const int32_t count = static_cast<int32_t>(static_cast<uint32_t>(bytes[8]) | static_cast<uint32_t>(bytes[9]) << 8 |
                                               static_cast<uint32_t>(bytes[10]) << 16 |
                                               static_cast<uint32_t>(bytes[11]) << 24);
    if (count < 0) throw std::out_of_range("MapData: walkable map with a negative cell count " + std::to_string(count));
    // The sum is done in 64 bits: 600,000,000 cells need about 2.4 billion bytes, which would
    // overflow 32 bits and could slip past the check. Extra bytes after the last cell are accepted
    // and left out of the copy below.
    if (kHeaderSize + int64_t{kCellSize} * count > length) {
        throw std::out_of_range("MapData: walkable map of " + std::to_string(length) + " bytes is shorter than its " +
                                std::to_string(count) + " cells");
    }
    ByteArray stream(std::vector<uint8_t>(bytes.begin(), bytes.begin() + kHeaderSize + int64_t{kCellSize} * count));
    const float width = stream.ReadFloat();
    const float height = stream.ReadFloat();
    // Steps over the count, which was already read above, so that the next read starts at the
    // first cell.
    stream.ReadInt();
    // The sizes are replaced while the cells are added to those present; call Clear first to get
    // just the file's content.
    gridWidth = width;
    gridHeight = height;
    for (int32_t i = 0; i < count; ++i) {
        const int16_t x = stream.ReadShort();
        const int16_t y = stream.ReadShort();
        SetWalkable(x, y);
    }
}

ByteArray MapData::Encode() const {
    const int64_t count = CalcWalkableGridCount();
    const int64_t size = kHeaderSize + kCellSize * count;
    if (size > INT32_MAX) throw std::out_of_range("MapData.Encode: too many cells for one file");
    for (const Column& column : _columns) {
        for (int y : column.ys) {
            // A plain cast would wrap: x = 40000 would be stored as -25536.
            if (column.x < INT16_MIN || column.x > INT16_MAX || y < INT16_MIN || y > INT16_MAX) {
                throw std::out_of_range("MapData.Encode: cell (" + std::to_string(column.x) + ", " + std::to_string(y) +
                                        ") does not fit the file's 16-bit coordinates");
            }
        }
    }
    ByteArray out(static_cast<int32_t>(size));
    out.WriteFloat(gridWidth);
    out.WriteFloat(gridHeight);
    out.WriteInt(static_cast<int32_t>(count));
    for (const Column& column : _columns) {
        for (int y : column.ys) {
            out.WriteShort(static_cast<int16_t>(column.x));
            out.WriteShort(static_cast<int16_t>(y));
        }
    }
    return out;
}

void MapData::Load(const std::string& path, script::LuaFunction handler, script::LuaTable handlerTarget) {
    // The completion reaches the map through a weak handle: a map dropped before its file arrived is
    // simply gone. So only a shared map can load.
    std::weak_ptr<MapData> weak = weak_from_this();
    if (weak.expired()) throw std::logic_error("MapData.Load: the map is not held by a shared_ptr");
    // Stored before the request, so a completion that arrives during GetResource already finds it.
    _loaded = script::LuaCallback(std::move(handler), std::move(handlerTarget));
    ResourceCache::Instance().GetResource(
        path,
        ResourceCache::CompleteHandler([weak](ResourcePtr res) {
            // This shared pointer keeps the map alive until OnLoaded returns, even if the script
            // callback drops the last other reference.
            std::shared_ptr<MapData> map = weak.lock();
            if (!map) return;
            const bool ok = res && res->IsSuccess();
            // The bytes stay in this local because the span given to OnLoaded merely points at
            // them.
            std::optional<std::vector<uint8_t>> bytes = ok ? res->GetBytes() : std::nullopt;
            map->OnLoaded(ok && bytes.has_value(), bytes ? std::span<const uint8_t>(*bytes) : std::span<const uint8_t>());
        }),
        ResourceType::BYTES, false);
}

void MapData::OnLoaded(bool success, std::span<const uint8_t> bytes) {
    if (success) {
        try {
            Decode(bytes);
        } catch (const std::exception& e) {
            // The error ends here and reaches the script as success = false. A file that arrives
            // empty takes this path too, as it is shorter than the header.
            CLogger::LogError(std::string("MapData: walkable map not loaded: ") + e.what());
            success = false;
        }
    }
    // The slot is emptied before the call, so that the callback may start another load; a second
    // completion after the slot was used finds it empty and calls nothing.
    script::LuaCallback callback = std::move(_loaded);
    _loaded = script::LuaCallback();
    if (callback) callback.Call(success);
}

}  // namespace Framework
