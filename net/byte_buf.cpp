/*
 * Implements a byte buffer whose storage is a shared vector and whose reader, writer and mark
 * positions belong to each object. Fixed-size reads and writes in both byte orders funnel into
 * GetUnsigned and SetUnsigned, which work one byte at a time. Writes at the writer first pass
 * through EnsureWritable and then Capacity, which may replace the array, so a span from GetRaw
 * must not be kept across a write. Missing data gives 0 for plain numbers but an exception for
 * counted texts and block copies. Nothing here locks, so buffers sharing an array need outside
 * synchronisation when used from several threads.
 */
#include "net/byte_buf.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Framework {

namespace {
// Positions are int32_t, so no array may grow past what they can index.
constexpr int64_t kMaxCapacity = std::numeric_limits<int32_t>::max();
// The count is read back as a signed 16-bit number: 32768 would be stored as 0x8000 and return as
// -32768.
constexpr size_t kMaxCountedText = std::numeric_limits<int16_t>::max();
} // namespace

ByteBuf::ByteBuf(int32_t capacity) {
    // Must come before the cast to size_t, which would turn -1 into an enormous size.
    if (capacity < 0) throw std::invalid_argument("ByteBuf: negative capacity");
    data = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(capacity), uint8_t{0});
}

ByteBuf::ByteBuf(std::vector<uint8_t> content) {
    if (static_cast<int64_t>(content.size()) > kMaxCapacity) throw std::invalid_argument("ByteBuf: content larger than 2 GiB");
    // The size has to be taken before the move on the next line empties content.
    writerIndex = static_cast<int32_t>(content.size());
    data = std::make_shared<std::vector<uint8_t>>(std::move(content));
}

ByteBuf::ByteBuf(ByteBuf&& other) noexcept
    : data(std::move(other.data)), readerIndex(other.readerIndex), writerIndex(other.writerIndex),
      markReader(other.markReader), markWriter(other.markWriter) {
    // The moved-from buffer now has capacity 0, so its positions and marks must drop to 0 too or
    // they would break the invariant.
    other.Clear();
}

ByteBuf& ByteBuf::operator=(ByteBuf&& other) noexcept {
    // Without this test, moving a buffer onto itself would drop its own array and positions.
    if (this != &other) {
        data = std::move(other.data);
        readerIndex = other.readerIndex;
        writerIndex = other.writerIndex;
        markReader = other.markReader;
        markWriter = other.markWriter;
        other.data.reset();
        other.Clear();
    }
    return *this;
}

int32_t ByteBuf::Capacity() const { return data ? static_cast<int32_t>(data->size()) : 0; }

// Only ever grows: a smaller or negative nc changes nothing. Growth is exact, with no spare room,
// so a run of small writes reallocates and copies each time unless the caller asks for the final
// size beforehand.
ByteBuf& ByteBuf::Capacity(int32_t nc) {
    if (nc > Capacity()) {
        // A new array of exactly the size asked for; a shared array stops being shared here.
        auto grown = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(nc), uint8_t{0});
        // The whole old array is copied, including bytes already read and bytes past the writer,
        // so positions and marks stay valid.
        if (data) std::copy(data->begin(), data->end(), grown->begin());
        data = std::move(grown);
    }
    return *this;
}

// Resets positions only; the array keeps its size and its old bytes, which later writes overwrite
// from index 0.
ByteBuf& ByteBuf::Clear() {
    readerIndex = writerIndex = markReader = markWriter = 0;
    return *this;
}

ByteBuf ByteBuf::Copy() const {
    // The private copy constructor shares the array; the next line then replaces it with an own
    // one.
    ByteBuf copy = *this;
    if (data) copy.data = std::make_shared<std::vector<uint8_t>>(*data);
    return copy;
}

ByteBuf ByteBuf::Duplicate() const { return *this; }

std::span<uint8_t> ByteBuf::GetRaw() {
    if (!data) return {};
    return {data->data(), data->size()};
}

std::span<const uint8_t> ByteBuf::GetRaw() const {
    if (!data) return {};
    return {data->data(), data->size()};
}

std::string ByteBuf::GetPrint() const {
    std::string out;
    for (uint8_t b : GetRaw()) {
        out += std::to_string(b);
        out += ' ';
    }
    return out;
}

// A refused value is dropped silently, so a caller who needs to know must compare ReaderIndex()
// afterwards.
ByteBuf& ByteBuf::ReaderIndex(int32_t value) {
    if (value >= 0 && value <= writerIndex) readerIndex = value;
    return *this;
}

ByteBuf& ByteBuf::WriterIndex(int32_t value) {
    if (value >= readerIndex && value <= Capacity()) writerIndex = value;
    return *this;
}

ByteBuf& ByteBuf::SetIndex(int32_t reader, int32_t writer) {
    // Both values are checked as a pair, which allows moves that single setters refuse in the
    // wrong order: from reader 2, writer 4 to 6 and 8, ReaderIndex(6) alone would fail because 6 >
    // 4.
    if (reader >= 0 && reader <= writer && writer <= Capacity()) {
        readerIndex = reader;
        writerIndex = writer;
    }
    return *this;
}

ByteBuf& ByteBuf::MarkReaderIndex() {
    markReader = readerIndex;
    return *this;
}

ByteBuf& ByteBuf::MarkWriterIndex() {
    markWriter = writerIndex;
    return *this;
}

ByteBuf& ByteBuf::ResetReaderIndex() {
    // The writer may have moved back since the mark was set: with a mark at 6 and the writer now
    // at 4, the reader stays where it is.
    if (markReader <= writerIndex) readerIndex = markReader;
    return *this;
}

ByteBuf& ByteBuf::ResetWriterIndex() {
    // The mark may predate a Clear or a shrink of the capacity by sharing; keep the invariant whole.
    if (markWriter >= readerIndex && markWriter <= Capacity()) writerIndex = markWriter;
    return *this;
}

ByteBuf& ByteBuf::SkipBytes(int32_t length) {
    // A length beyond the readable bytes skips nothing at all; it is not cut down to what is left.
    if (length >= 0 && length <= ReadableBytes()) readerIndex += length;
    return *this;
}

// The sum is 64-bit so an index near the int32_t maximum cannot wrap round to a negative number
// and pass. For a shell the capacity is 0, so any positive width fails and callers never touch the
// null data.
bool ByteBuf::Inside(int64_t index, int64_t width) const { return index >= 0 && index + width <= Capacity(); }

uint32_t ByteBuf::GetUnsigned(int64_t index, int width, bool bigEndian) const {
    if (!Inside(index, width)) return 0;
    const uint8_t* at = data->data() + index;
    uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        // Bytes 01 02 with width 2 give shifts 8 and 0 in big-endian order, so 0x0102 = 258; in
        // little-endian order the shifts are 0 and 8, so 0x0201 = 513.
        const int shift = bigEndian ? (width - 1 - i) * 8 : i * 8;
        value |= static_cast<uint32_t>(at[i]) << shift;
    }
    return value;
}

void ByteBuf::SetUnsigned(int64_t index, uint32_t value, int width, bool bigEndian) {
    if (!Inside(index, width)) return;
    uint8_t* at = data->data() + index;
    for (int i = 0; i < width; ++i) {
        const int shift = bigEndian ? (width - 1 - i) * 8 : i * 8;
        // The cast keeps the low 8 bits of the shifted value, so bits above the given width are
        // discarded.
        at[i] = static_cast<uint8_t>(value >> shift);
    }
}

// A 0 can be a real byte or the sign of an empty buffer; check ReadableBytes() first to tell them
// apart. The same holds for the wider reads below.
uint8_t ByteBuf::ReadByte() {
    if (ReadableBytes() < 1) return 0;
    return static_cast<uint8_t>(GetUnsigned(readerIndex++, 1, true));
}

int16_t ByteBuf::ReadShort() {
    if (ReadableBytes() < 2) return 0;
    // The cast restores the sign: bytes FF FE give 65534, which becomes -2.
    const auto v = static_cast<int16_t>(GetUnsigned(readerIndex, 2, true));
    readerIndex += 2;
    return v;
}

int16_t ByteBuf::ReadShortLE() {
    if (ReadableBytes() < 2) return 0;
    const auto v = static_cast<int16_t>(GetUnsigned(readerIndex, 2, false));
    readerIndex += 2;
    return v;
}

int32_t ByteBuf::ReadInt() {
    if (ReadableBytes() < 4) return 0;
    const auto v = static_cast<int32_t>(GetUnsigned(readerIndex, 4, true));
    readerIndex += 4;
    return v;
}

int32_t ByteBuf::ReadIntLE() {
    if (ReadableBytes() < 4) return 0;
    const auto v = static_cast<int32_t>(GetUnsigned(readerIndex, 4, false));
    readerIndex += 4;
    return v;
}

std::string ByteBuf::ReadCountedText(bool bigEndian) {
    if (ReadableBytes() < 2) throw std::out_of_range("ByteBuf: text length missing");
    const auto n = static_cast<int16_t>(GetUnsigned(readerIndex, 2, bigEndian));
    // The two count bytes are still unread here, hence the - 2. Bytes 00 03 61 62 63 in big-endian
    // order have 5 readable, so n = 3 passes, the text is "abc" and the reader moves by 5.
    if (n < 0 || n > ReadableBytes() - 2) throw std::out_of_range("ByteBuf: text length outside the readable bytes");
    std::string text(reinterpret_cast<const char*>(data->data()) + readerIndex + 2, static_cast<size_t>(n));
    readerIndex += 2 + n;
    return text;
}

std::string ByteBuf::ReadUTF8() { return ReadCountedText(true); }
std::string ByteBuf::ReadUTF8LE() { return ReadCountedText(false); }

void ByteBuf::EnsureWritable(int64_t size) {
    // Added in 64 bits so the limit test below sees the true sum. When the array already has room,
    // the Capacity call does nothing.
    const int64_t needed = static_cast<int64_t>(writerIndex) + size;
    if (needed > kMaxCapacity) throw std::length_error("ByteBuf: capacity above 2 GiB");
    Capacity(static_cast<int32_t>(needed));
}

ByteBuf& ByteBuf::WriteUnsigned(uint32_t value, int width, bool bigEndian) {
    // Must precede SetUnsigned, which silently ignores a write outside the capacity while the
    // writer would still advance.
    EnsureWritable(width);
    SetUnsigned(writerIndex, value, width, bigEndian);
    writerIndex += width;
    return *this;
}

// Only the low bits are stored, so WriteByte(300) writes 44.
ByteBuf& ByteBuf::WriteByte(int32_t value) { return WriteUnsigned(static_cast<uint32_t>(value), 1, true); }
ByteBuf& ByteBuf::WriteShort(int32_t value) { return WriteUnsigned(static_cast<uint32_t>(value), 2, true); }
ByteBuf& ByteBuf::WriteShortLE(int32_t value) { return WriteUnsigned(static_cast<uint32_t>(value), 2, false); }
ByteBuf& ByteBuf::WriteInt(int32_t value) { return WriteUnsigned(static_cast<uint32_t>(value), 4, true); }
ByteBuf& ByteBuf::WriteIntLE(int32_t value) { return WriteUnsigned(static_cast<uint32_t>(value), 4, false); }

ByteBuf& ByteBuf::WriteBytes(ByteBuf& src) { return WriteBytes(src, src.ReadableBytes()); }

ByteBuf& ByteBuf::WriteBytes(ByteBuf& src, int32_t len) {
    if (len <= 0) return *this;
    if (len > src.ReadableBytes()) throw std::out_of_range("ByteBuf: fewer readable bytes than asked for");
    // Take the source view before growing: src may share this buffer's array.
    const auto from = src.data;
    const int32_t start = src.readerIndex;
    EnsureWritable(len);
    // Without growth, source and target can lie in one shared array and overlap, which memcpy does
    // not allow.
    std::memmove(data->data() + writerIndex, from->data() + start, static_cast<size_t>(len));
    writerIndex += len;
    // If src is this buffer, both positions move: reader 2 and writer 5 become 5 and 8, with the
    // three bytes repeated.
    src.readerIndex += len;
    return *this;
}

ByteBuf& ByteBuf::WriteBytes(std::span<const uint8_t> src) {
    return WriteBytes(src, 0, static_cast<int32_t>(std::min<size_t>(src.size(), kMaxCapacity)));
}

ByteBuf& ByteBuf::WriteBytes(std::span<const uint8_t> src, int32_t off, int32_t len) {
    if (len <= 0) return *this;
    if (off < 0 || static_cast<int64_t>(off) + len > static_cast<int64_t>(src.size()))
        throw std::out_of_range("ByteBuf: range outside the source bytes");
    // Copy first: src may be a view of this buffer's own array, which growing replaces.
    const std::vector<uint8_t> copy(src.begin() + off, src.begin() + off + len);
    EnsureWritable(len);
    std::memcpy(data->data() + writerIndex, copy.data(), copy.size());
    writerIndex += len;
    return *this;
}

ByteBuf& ByteBuf::WriteCountedText(std::string_view value, bool bigEndian) {
    if (value.size() > kMaxCountedText) throw std::invalid_argument("ByteBuf: text longer than 32767 bytes");
    const auto n = static_cast<int32_t>(value.size());
    // Reserves count and text together, so a capacity failure throws before the count is written
    // and leaves no half-written text.
    EnsureWritable(int64_t{n} + 2);
    WriteUnsigned(static_cast<uint32_t>(n), 2, bigEndian);
    return WriteBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(value.data()), value.size()));
}

ByteBuf& ByteBuf::WriteUTF8(std::string_view value) { return WriteCountedText(value, true); }
ByteBuf& ByteBuf::WriteUTF8LE(std::string_view value) { return WriteCountedText(value, false); }

// Absolute reads are bounded by the capacity, not by the writer, so they can return bytes never
// written or already consumed.
uint8_t ByteBuf::GetByte(int32_t index) const { return static_cast<uint8_t>(GetUnsigned(index, 1, true)); }
int16_t ByteBuf::GetShort(int32_t index) const { return static_cast<int16_t>(GetUnsigned(index, 2, true)); }
int16_t ByteBuf::GetShortLE(int32_t index) const { return static_cast<int16_t>(GetUnsigned(index, 2, false)); }
int32_t ByteBuf::GetInt(int32_t index) const { return static_cast<int32_t>(GetUnsigned(index, 4, true)); }
int32_t ByteBuf::GetIntLE(int32_t index) const { return static_cast<int32_t>(GetUnsigned(index, 4, false)); }

// Absolute writes never grow the array or move the writer; a byte set past the writer becomes
// readable only once the writer passes it.
ByteBuf& ByteBuf::SetByte(int32_t index, int32_t value) {
    SetUnsigned(index, static_cast<uint32_t>(value), 1, true);
    return *this;
}
ByteBuf& ByteBuf::SetShort(int32_t index, int32_t value) {
    SetUnsigned(index, static_cast<uint32_t>(value), 2, true);
    return *this;
}
ByteBuf& ByteBuf::SetShortLE(int32_t index, int32_t value) {
    SetUnsigned(index, static_cast<uint32_t>(value), 2, false);
    return *this;
}
ByteBuf& ByteBuf::SetInt(int32_t index, int32_t value) {
    SetUnsigned(index, static_cast<uint32_t>(value), 4, true);
    return *this;
}
ByteBuf& ByteBuf::SetIntLE(int32_t index, int32_t value) {
    SetUnsigned(index, static_cast<uint32_t>(value), 4, false);
    return *this;
}

ByteBuf& ByteBuf::SetBytes(int32_t index, std::span<const uint8_t> src, int32_t from, int32_t len) {
    if (len <= 0) return *this;
    if (from < 0 || static_cast<int64_t>(from) + len > static_cast<int64_t>(src.size()))
        throw std::out_of_range("ByteBuf: range outside the source bytes");
    // Unlike a bad source range, a target that does not fit is ignored without an exception, and
    // no part of it is copied.
    if (!Inside(index, len)) return *this;
    // src may be a view of this same array, so the ranges can overlap; nothing grows here, so such
    // a view stays valid.
    std::memmove(data->data() + index, src.data() + from, static_cast<size_t>(len));
    return *this;
}

} // namespace Framework
