/*
 * Reads a regular file into memory, lists the zip archive held in a buffer, and unpacks one entry
 * at a time. ReadZipDirectory finds the end record at the back, follows it to the central
 * directory and checks each entry's local header, offsets and claimed size. ReadZipEntry takes one
 * of the resulting entries, copies or inflates its data and checks the CRC. Both must be given the
 * same bytes, because an entry holds an offset into them. Failures come back as false or a
 * FileRead value, with the reason in error when the caller passes one.
 */
#include "engine/bundle_reader.h"

#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>

namespace engine::bundle_reader {

namespace {

constexpr uint32_t kLocalHeaderSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kEnd64LocatorSig = 0x07064b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralSize = 46;
constexpr size_t kEndSize = 22;
constexpr size_t kEnd64LocatorSize = 20;
constexpr size_t kEnd64Size = 56;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
// No deflate stream expands by more than this (one 258-byte match per two bits).
constexpr uint64_t kMaxDeflateRatio = 1032;

// Zip numbers are little-endian and may start at any address, so they are put together byte by
// byte: 50 4b 03 04 read by U32 gives 0x04034b50. The caller must have checked that the bytes
// exist.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t U64(const uint8_t* p) { return static_cast<uint64_t>(U32(p)) | (static_cast<uint64_t>(U32(p + 4)) << 32); }

bool Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

// start + length lies within a buffer of `size` bytes (no overflow).
bool Within(uint64_t start, uint64_t length, uint64_t size) { return start <= size && length <= size - start; }

bool ValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t more;
        // The lead byte sets how many continuation bytes follow. 0xC0 and 0xC1 are refused because
        // they could only start overlong forms, and bytes above 0xF4 because they would pass
        // U+10FFFF. For example, C3 A9 gives more = 1 and moves i by two.
        if (c < 0x80) more = 0;
        else if (c >= 0xC2 && c <= 0xDF) more = 1;
        else if ((c & 0xF0) == 0xE0) more = 2;
        else if (c >= 0xF0 && c <= 0xF4) more = 3;
        else return false;
        if (more > s.size() - i - 1) return false;
        for (size_t k = 1; k <= more; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += more + 1;
    }
    return true;
}

// The sizes (and offset) of an entry whose 32-bit fields are saturated come from its zip64 extra
// field, in this order and only for the saturated ones.
struct Sizes {
    uint64_t size;
    uint64_t compressedSize;
    uint64_t offset;
};

bool ApplyZip64(const uint8_t* extra, size_t extraLength, Sizes& s, bool withOffset, std::string_view name,
                std::string* error) {
    // Noted up front, because take overwrites the values. With size saturated and compressedSize
    // 100, a single 8-byte value is read, and it is the size. withOffset is false for local
    // headers, which have no offset field.
    const bool needSize = s.size == 0xFFFFFFFFu;
    const bool needCompressed = s.compressedSize == 0xFFFFFFFFu;
    const bool needOffset = withOffset && s.offset == 0xFFFFFFFFu;
    bool found = false;
    size_t pos = 0;
    // Walks the blocks, each a 2-byte id, a 2-byte length and the data. The first zip64 block
    // counts; later ones are stepped over, but their length is still checked.
    while (pos + 4 <= extraLength) {
        const uint16_t id = U16(extra + pos);
        const uint16_t length = U16(extra + pos + 2);
        pos += 4;
        if (length > extraLength - pos) {
            return Fail(error, "entry \"" + std::string(name) + "\" has a damaged extra field");
        }
        if (id == kZip64ExtraId && !found) {
            found = true;
            const uint8_t* f = extra + pos;
            size_t left = length;
            auto take = [&](uint64_t& value) {
                if (left < 8) return false;
                value = U64(f);
                f += 8;
                left -= 8;
                return true;
            };
            if ((needSize && !take(s.size)) || (needCompressed && !take(s.compressedSize)) ||
                (needOffset && !take(s.offset))) {
                return Fail(error, "entry \"" + std::string(name) + "\" has a short zip64 field");
            }
        }
        pos += length;
    }
    if ((needSize || needCompressed || needOffset) && !found) {
        return Fail(error, "entry \"" + std::string(name) + "\" lacks its zip64 field");
    }
    return true;
}

// Owns a zlib stream. ready is set only after inflateInit2 succeeds, so the destructor does not
// end a stream that was never started.
struct Inflater {
    z_stream stream{};
    bool ready = false;
    ~Inflater() {
        if (ready) inflateEnd(&stream);
    }
};

}  // namespace

// Gives NotOpened when open fails and NotRead for a later failure, so a caller can tell the two
// apart. Calls interrupted by a signal (EINTR) are repeated.
FileRead ReadFile(const std::string& path, std::vector<uint8_t>& out, std::string* error) {
    out.clear();
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        Fail(error, std::strerror(errno));
        return FileRead::NotOpened;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        Fail(error, "not a regular file");
        return FileRead::NotRead;
    }
    std::string why;
    // resize throws when memory runs out; catching that here lets the descriptor be closed below
    // on this path too.
    try {
        // Sized once from the file: what it holds when it is opened is read, with one read as a rule.
        out.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < out.size()) {
            const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
            if (n < 0) {
                if (errno == EINTR) continue;
                why = std::strerror(errno);
                break;
            }
            // End of file before the expected size means the file shrank; the resize below keeps
            // just the bytes that arrived.
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        out.resize(got);
    } catch (const std::exception& e) {
        why = e.what();
    }
    ::close(fd);
    if (!why.empty()) {
        std::vector<uint8_t>().swap(out);
        Fail(error, why);
        return FileRead::NotRead;
    }
    return FileRead::Done;
}

bool ReadZipDirectory(std::span<const uint8_t> data, std::vector<ZipEntry>& entries, std::string* error) {
    entries.clear();
    const uint8_t* base = data.data();
    const uint64_t total = data.size();
    if (total < kEndSize) return Fail(error, "too short for a zip archive");

    // The end record closes the file: its comment runs exactly to the last byte.
    uint64_t endPos = total;
    // The record is 22 bytes plus a comment of at most 65535, so the search covers that range,
    // last position first: in a 70000-byte file from 69978 down to 4443. pos-- compares before it
    // decrements, so position 0 is tried too and the loop then stops.
    const uint64_t lowest = total - kEndSize > 0xFFFF ? total - kEndSize - 0xFFFF : 0;
    for (uint64_t pos = total - kEndSize + 1; pos-- > lowest;) {
        if (U32(base + pos) == kEndSig && pos + kEndSize + U16(base + pos + 20) == total) {
            endPos = pos;
            break;
        }
    }
    if (endPos == total) return Fail(error, "no end of central directory record");
    const uint8_t* end = base + endPos;
    const uint16_t disk = U16(end + 4);
    const uint16_t cdDisk = U16(end + 6);
    uint64_t entriesOnDisk = U16(end + 8);
    uint64_t entryCount = U16(end + 10);
    uint64_t cdSize = U32(end + 12);
    uint64_t cdOffset = U32(end + 16);
    if (disk != 0 || cdDisk != 0 || entriesOnDisk != entryCount) {
        return Fail(error, "multi-disk archives are not supported");
    }

    uint64_t cdLimit = endPos;
    // The zip64 locator, when there is one, sits directly before the end record and gives the
    // position of the zip64 end record, which must lie wholly before the locator.
    if (endPos >= kEnd64LocatorSize && U32(base + endPos - kEnd64LocatorSize) == kEnd64LocatorSig) {
        const uint8_t* locator = base + endPos - kEnd64LocatorSize;
        const uint64_t end64Pos = U64(locator + 8);
        if (U32(locator + 4) != 0 || U32(locator + 16) > 1) return Fail(error, "multi-disk archives are not supported");
        // The record's own size field leaves out its first 12 bytes, so the 56-byte form says 44.
        if (!Within(end64Pos, kEnd64Size, endPos - kEnd64LocatorSize) || U32(base + end64Pos) != kEnd64Sig ||
            U64(base + end64Pos + 4) < kEnd64Size - 12) {
            return Fail(error, "damaged zip64 end record");
        }
        const uint8_t* end64 = base + end64Pos;
        if (U32(end64 + 16) != 0 || U32(end64 + 20) != 0 || U64(end64 + 24) != U64(end64 + 32)) {
            return Fail(error, "multi-disk archives are not supported");
        }
        // A field the end record could hold must agree with its zip64 form.
        auto merge = [](uint64_t& small, uint64_t wide, uint64_t saturated) {
            if (small != saturated && small != wide) return false;
            small = wide;
            return true;
        };
        if (!merge(entryCount, U64(end64 + 32), 0xFFFF) || !merge(cdSize, U64(end64 + 40), 0xFFFFFFFFu) ||
            !merge(cdOffset, U64(end64 + 48), 0xFFFFFFFFu)) {
            return Fail(error, "the zip64 end record disagrees with the end record");
        }
        cdLimit = end64Pos;
    }
    if (!Within(cdOffset, cdSize, cdLimit)) return Fail(error, "the central directory lies outside the archive");
    // Tested before reserve, so the count cannot ask for more memory than the directory's bytes
    // justify: 460 bytes allow ten entries at most.
    if (entryCount > cdSize / kCentralSize) return Fail(error, "the central directory is too small for its entries");

    entries.reserve(static_cast<size_t>(entryCount));
    uint64_t pos = cdOffset;
    const uint64_t cdEnd = cdOffset + cdSize;
    for (uint64_t i = 0; i < entryCount; ++i) {
        if (!Within(pos, kCentralSize, cdEnd) || U32(base + pos) != kCentralSig) {
            return Fail(error, "damaged central directory entry");
        }
        const uint8_t* c = base + pos;
        const uint16_t versionNeeded = U16(c + 6);
        ZipEntry e;
        e.flags = U16(c + 8);
        e.method = U16(c + 10);
        const uint16_t time = U16(c + 12);
        const uint16_t date = U16(c + 14);
        e.crc = U32(c + 16);
        Sizes sizes{U32(c + 24), U32(c + 20), U32(c + 42)};
        const uint16_t nameLength = U16(c + 28);
        const uint16_t extraLength = U16(c + 30);
        const uint16_t commentLength = U16(c + 32);
        if (!Within(pos + kCentralSize, uint64_t{nameLength} + extraLength + commentLength, cdEnd)) {
            return Fail(error, "damaged central directory entry");
        }
        e.name = std::string_view(reinterpret_cast<const char*>(c + kCentralSize), nameLength);
        if ((e.flags & kFlagUtf8) && !ValidUtf8(e.name)) {
            return Fail(error, "entry name is not valid UTF-8");
        }
        if (!ApplyZip64(c + kCentralSize + nameLength, extraLength, sizes, true, e.name, error)) return false;
        pos += kCentralSize + nameLength + extraLength + commentLength;

        // The local header must agree with the central entry.
        auto bad = [&](const char* what) { return Fail(error, "entry \"" + std::string(e.name) + "\"" + what); };
        // Local headers and data must lie before the central directory, so the limit is cdOffset,
        // not total.
        if (!Within(sizes.offset, kLocalHeaderSize, cdOffset) || U32(base + sizes.offset) != kLocalHeaderSig) {
            return bad(": no local header at its offset");
        }
        const uint8_t* l = base + sizes.offset;
        const uint16_t localFlags = U16(l + 6);
        const uint16_t localNameLength = U16(l + 26);
        const uint16_t localExtraLength = U16(l + 28);
        if (!Within(sizes.offset + kLocalHeaderSize, uint64_t{localNameLength} + localExtraLength, cdOffset)) {
            return bad(": damaged local header");
        }
        const std::string_view localName(reinterpret_cast<const char*>(l + kLocalHeaderSize), localNameLength);
        // The local header may ask for a lower version than the central entry but not a higher
        // one; method, time, date and name must be equal.
        if (U16(l + 4) > versionNeeded || U16(l + 8) != e.method || U16(l + 10) != time || U16(l + 12) != date ||
            localName != e.name) {
            return bad(": the local header disagrees with the central directory");
        }
        Sizes local{U32(l + 22), U32(l + 18), 0};
        const uint32_t localCrc = U32(l + 14);
        if (!ApplyZip64(l + kLocalHeaderSize + localNameLength, localExtraLength, local, false, e.name, error)) {
            return false;
        }
        if (localCrc != e.crc || local.compressedSize != sizes.compressedSize || local.size != sizes.size) {
            // With a data descriptor the local header may leave all three at zero.
            if (!(localFlags & kFlagDataDescriptor) || localCrc != 0 || local.compressedSize != 0 || local.size != 0) {
                return bad(": the local header disagrees with the central directory");
            }
        }
        // The data starts after the local header's own name and extra field, whose length can
        // differ from that of the central one.
        e.dataOffset = sizes.offset + kLocalHeaderSize + localNameLength + localExtraLength;
        e.compressedSize = sizes.compressedSize;
        e.size = sizes.size;
        if (!Within(e.dataOffset, e.compressedSize, cdOffset)) return bad(": its data runs past the archive");

        // Bounded before anyone sizes a buffer from it.
        const uint64_t expandable = e.compressedSize * kMaxDeflateRatio + kMaxDeflateRatio;
        // An entry with another compression method is listed under the kMaxEntrySize limit alone;
        // ReadZipEntry refuses it when it is asked for.
        const bool tooLarge = e.size > kMaxEntrySize || (e.method == kStored && e.size > e.compressedSize) ||
                              (e.method == kDeflated && e.size > expandable);
        if (tooLarge) {
            return Fail(error, "entry \"" + std::string(e.name) + "\" claims " + std::to_string(e.size) +
                                   " bytes, more than its data can hold");
        }
        entries.push_back(e);
    }
    if (pos != cdEnd) return Fail(error, "the central directory does not match its entry count");
    return true;
}

// Fills out with the unpacked bytes. After a false return out may hold part of them, so use it
// only on true.
bool ReadZipEntry(std::span<const uint8_t> data, const ZipEntry& entry, std::vector<uint8_t>& out, std::string* error) {
    out.clear();
    auto bad = [&](const std::string& what) { return Fail(error, "entry \"" + std::string(entry.name) + "\"" + what); };
    if (entry.flags & kFlagEncrypted) return bad(" is encrypted");
    if (entry.method != kStored && entry.method != kDeflated) {
        return bad(" uses the unsupported compression method " + std::to_string(entry.method));
    }
    if (!Within(entry.dataOffset, entry.compressedSize, data.size()) || entry.size > kMaxEntrySize) {
        return bad(" lies outside the archive");
    }
    const uint8_t* src = data.data() + entry.dataOffset;
    out.resize(static_cast<size_t>(entry.size));
    if (entry.method == kStored) {
        if (entry.compressedSize != entry.size) return bad(": stored sizes differ");
        if (entry.size > 0) std::memcpy(out.data(), src, out.size());
    } else {
        // One stream per thread, started on first use and reset for each later entry, which spares
        // zlib's allocations. The reset also clears the state a failed entry left behind.
        thread_local Inflater inflater;
        z_stream& zs = inflater.stream;
        if (!inflater.ready) {
            // Negative window bits select raw deflate, as zip entries carry no zlib header or
            // trailer.
            if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return Fail(error, "cannot start the decompressor");
            inflater.ready = true;
        } else if (inflateReset(&zs) != Z_OK) {
            return Fail(error, "cannot restart the decompressor");
        }
        // inflate refuses a null next_out, which an empty vector may give; none takes its place so
        // that an empty deflated entry can still reach its stream end.
        uint8_t none = 0;
        uint64_t inLeft = entry.compressedSize;
        zs.next_in = const_cast<Bytef*>(src);
        zs.avail_in = 0;
        zs.next_out = out.empty() ? &none : out.data();
        zs.avail_out = static_cast<uInt>(out.size());  // at most kMaxEntrySize
        for (;;) {
            // avail_in is a uInt, so long input goes in pieces: with 32 bits, 5000000000 bytes go
            // as 4294967295 and then 705032705.
            if (zs.avail_in == 0 && inLeft > 0) {
                const uInt take = static_cast<uInt>(std::min<uint64_t>(inLeft, UINT_MAX));
                zs.avail_in = take;
                inLeft -= take;
            }
            // Z_FINISH expects the whole output to fit in out. Z_OK or Z_BUF_ERROR is worth
            // another round only when this piece of input is used up and more is waiting; without
            // that test the loop could repeat with no progress.
            const int r = inflate(&zs, Z_FINISH);
            if (r == Z_STREAM_END) break;
            if ((r == Z_OK || r == Z_BUF_ERROR) && zs.avail_in == 0 && inLeft > 0) continue;
            return bad(zs.avail_out == 0 ? " is longer than its directory says" : " has damaged data");
        }
        if (zs.total_out != entry.size) return bad(" is shorter than its directory says");
    }
    // A null buffer gives zlib's starting value 0, so an empty entry passes only with a recorded
    // CRC of 0.
    if (crc32_z(0, out.empty() ? nullptr : out.data(), out.size()) != entry.crc) {
        return bad(" fails its CRC-32 check");
    }
    return true;
}

}  // namespace engine::bundle_reader
