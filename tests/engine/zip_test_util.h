// Hand-made zip archives for the bundle reader's tests: stored entries whose headers can claim sizes,
// checksums and names the data does not have.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zip_test {

// One entry to be written by StoredZip. The optional fields change only what the headers say: the
// data bytes and the compressed size written for them stay true, so a claimed size of 10 over 3
// bytes of data gives compressed 3, uncompressed 10.
struct RawEntry {
    std::string name;
    std::vector<uint8_t> data = {};               // stored as it is
    std::optional<uint64_t> claimedSize = {};     // the size both headers give (zip64 from 2^32 - 1 on)
    std::optional<uint32_t> claimedCrc = {};      // the checksum both headers give
    std::optional<std::string> localName = {};    // the local header's name, when it is to differ
};

// The reflected CRC-32 that zip uses, worked out bit by bit without a table. Empty data gives 0,
// the complement of the untouched start value.
inline uint32_t Crc32(const std::vector<uint8_t>& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : data) {
        crc ^= b;
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A bundle index listing the given (name, type) pairs.
inline std::vector<uint8_t> Index(const std::vector<std::pair<std::string, std::string>>& assets) {
    // Names and types go in unescaped, so they must hold no quotes or backslashes if the text is
    // to stay valid JSON. An empty list gives {"format":1,"assets":[]}.
    std::string text = "{\"format\":1,\"assets\":[";
    for (size_t i = 0; i < assets.size(); ++i) {
        if (i) text += ",";
        text += "{\"name\":\"" + assets[i].first + "\",\"type\":\"" + assets[i].second + "\"}";
    }
    text += "]}";
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Builds the archive in one pass: each entry's local header and data go straight to out while its
// directory record collects in central, which is appended after the last entry and followed by the
// end record.
inline std::vector<uint8_t> StoredZip(const std::vector<RawEntry>& entries) {
    std::vector<uint8_t> out;
    // Zip fields are little-endian: 0x1234 goes out as 34 12. Higher bits are dropped by the
    // casts.
    auto u16 = [](std::vector<uint8_t>& v, uint32_t x) {
        v.push_back(static_cast<uint8_t>(x));
        v.push_back(static_cast<uint8_t>(x >> 8));
    };
    auto u32 = [&](std::vector<uint8_t>& v, uint32_t x) {
        u16(v, x & 0xFFFF);
        u16(v, x >> 16);
    };
    auto u64 = [&](std::vector<uint8_t>& v, uint64_t x) {
        u32(v, static_cast<uint32_t>(x));
        u32(v, static_cast<uint32_t>(x >> 32));
    };
    auto text = [](std::vector<uint8_t>& v, const std::string& s) { v.insert(v.end(), s.begin(), s.end()); };
    std::vector<uint8_t> central;
    for (const RawEntry& e : entries) {
        const uint64_t size = e.claimedSize.value_or(e.data.size());
        // 0xFFFFFFFF in a 32-bit size field is the zip64 marker, so that very value must already
        // move to the extra field; 0xFFFFFFFE is the last size written directly.
        const bool zip64 = size >= 0xFFFFFFFFu;
        const uint32_t crc = e.claimedCrc.value_or(Crc32(e.data));
        std::vector<uint8_t> extra;
        if (zip64) {
            u16(extra, 0x0001);
            u16(extra, 8);
            u64(extra, size);
        }
        const uint32_t size32 = zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
        // Must be taken before the local header is appended, since the directory record has to
        // point at the header's first byte.
        const uint32_t offset = static_cast<uint32_t>(out.size());
        const std::string localName = e.localName.value_or(e.name);
        // Local header: version, flags, method 0, time, date (1980-01-01), crc, sizes, lengths.
        u32(out, 0x04034b50);
        u16(out, zip64 ? 45 : 20);
        u16(out, 0);
        u16(out, 0);
        u16(out, 0);
        u16(out, 0x21);
        u32(out, crc);
        u32(out, static_cast<uint32_t>(e.data.size()));
        u32(out, size32);
        u16(out, static_cast<uint32_t>(localName.size()));
        u16(out, static_cast<uint32_t>(extra.size()));
        text(out, localName);
        out.insert(out.end(), extra.begin(), extra.end());
        out.insert(out.end(), e.data.begin(), e.data.end());

        // The directory record repeats the checksum, sizes and extra field of the local header but
        // takes e.name, so a differing localName shows up as a mismatch between the two.
        u32(central, 0x02014b50);
        u16(central, 0x031E);
        u16(central, zip64 ? 45 : 20);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0);
        u16(central, 0x21);
        u32(central, crc);
        u32(central, static_cast<uint32_t>(e.data.size()));
        u32(central, size32);
        u16(central, static_cast<uint32_t>(e.name.size()));
        u16(central, static_cast<uint32_t>(extra.size()));
        u16(central, 0);  // comment
        u16(central, 0);  // disk
        u16(central, 0);  // internal attributes
        u32(central, 0);  // external attributes
        u32(central, offset);
        text(central, e.name);
        central.insert(central.end(), extra.begin(), extra.end());
    }
    // Taken before the directory is appended, so it is the directory's start.
    const uint32_t cdOffset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    // The count is given twice, for this disk and for the whole archive; both are 16-bit fields.
    u16(out, static_cast<uint32_t>(entries.size()));
    u16(out, static_cast<uint32_t>(entries.size()));
    u32(out, static_cast<uint32_t>(central.size()));
    u32(out, cdOffset);
    u16(out, 0);
    return out;
}

}  // namespace zip_test
