// Reading bundle files: one read per file, and a zip reader that works on the bytes in memory.
//
//   std::vector<uint8_t> data;
//   std::string why;
//   if (bundle_reader::ReadFile(path, data, &why) != bundle_reader::FileRead::Done) ...
//   std::vector<bundle_reader::ZipEntry> entries;
//   if (!bundle_reader::ReadZipDirectory(data, entries, &why)) ...      // the archive is not usable
//   std::vector<uint8_t> bytes;
//   if (!bundle_reader::ReadZipEntry(data, entries[0], bytes, &why)) ...  // this entry is not readable
//
// The directory read checks what a strict zip open checks: one end record that closes the file, a
// central directory that lies before it and is read to its end, and for every entry a local header that
// agrees with its central entry (method, time stamp, name, and checksum and sizes unless a data
// descriptor follows) and whose data lies before the central directory. Every entry's size is bounded
// at this point, by what its compressed data can expand to and by kMaxEntrySize, so no claim in the
// directory can make a reader allocate more than the archive can hold. Dates are never converted.
// Entries are stored or deflated; reading one checks its length and its CRC-32.
//
// Everything here works on any thread and keeps no state between calls.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine::bundle_reader {

// The largest entry a bundle may hold, uncompressed.
inline constexpr uint64_t kMaxEntrySize = uint64_t{256} << 20;

struct ZipEntry {
    std::string_view name;    // points into the archive's bytes
    uint64_t dataOffset = 0;  // the entry's data, after its local header
    uint64_t compressedSize = 0;
    uint64_t size = 0;        // uncompressed
    uint32_t crc = 0;
    uint16_t method = 0;      // 0 stored, 8 deflated; others are listed but cannot be read
    uint16_t flags = 0;       // general purpose bits (bit 0: encrypted)
};

enum class FileRead { Done, NotOpened, NotRead };

// Reads the whole file with one read into a buffer of the file's size. On failure `out` is empty and
// `error` says why.
FileRead ReadFile(const std::string& path, std::vector<uint8_t>& out, std::string* error = nullptr);

// Reads the central directory of the archive in `data`, in directory order. False, with the reason,
// when the data is not a consistent zip archive or an entry claims an impossible size.
bool ReadZipDirectory(std::span<const uint8_t> data, std::vector<ZipEntry>& entries, std::string* error = nullptr);

// The entry's bytes, uncompressed, in `out`. False, with the reason, when the entry is encrypted, uses
// another compression method, does not decompress to its size or fails its CRC-32.
bool ReadZipEntry(std::span<const uint8_t> data, const ZipEntry& entry, std::vector<uint8_t>& out,
                  std::string* error = nullptr);

}  // namespace engine::bundle_reader
