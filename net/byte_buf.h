#pragma once
// The KCP layer's growable byte buffer: one byte array with separate reader and writer positions, so
// that one party fills a buffer and another drains it without copying.
//
// Invariant: 0 <= readerIndex <= writerIndex <= capacity. Fixed-size reads past the readable bytes and
// absolute reads outside the capacity return 0 and move nothing; absolute writes outside the capacity
// and position changes that would break the invariant do nothing. Writes at the writer grow the array
// to exactly the size needed. Duplicate() shares the array until one of the two grows.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Framework {

class ByteBuf {
public:
    // No storage: a shell (capacity 0) that grows on first write.
    ByteBuf() = default;
    // A zeroed array of that many bytes; nothing readable.
    explicit ByteBuf(int32_t capacity);
    // Uses the given bytes, all of them readable.
    explicit ByteBuf(std::vector<uint8_t> content);
    // Moving hands the array over and leaves an empty shell behind. Copies are explicit: Copy() for own
    // bytes, Duplicate() for a shared array.
    ByteBuf(ByteBuf&& other) noexcept;
    ByteBuf& operator=(ByteBuf&& other) noexcept;

    int32_t Capacity() const;
    // Ensures at least nc bytes of storage (exactly nc when it grows).
    ByteBuf& Capacity(int32_t nc);
    ByteBuf& Clear();
    // A buffer with its own copy of the whole array, positions and marks.
    ByteBuf Copy() const;
    // A buffer sharing this array, with the same positions and marks.
    ByteBuf Duplicate() const;
    // The whole array (the capacity, not only the readable bytes).
    std::span<uint8_t> GetRaw();
    std::span<const uint8_t> GetRaw() const;
    // Every byte of the array in decimal, each followed by one space.
    std::string GetPrint() const;

    int32_t ReaderIndex() const { return readerIndex; }
    int32_t WriterIndex() const { return writerIndex; }
    ByteBuf& ReaderIndex(int32_t value);
    ByteBuf& WriterIndex(int32_t value);
    ByteBuf& SetIndex(int32_t reader, int32_t writer);
    ByteBuf& MarkReaderIndex();
    ByteBuf& MarkWriterIndex();
    ByteBuf& ResetReaderIndex();
    ByteBuf& ResetWriterIndex();
    int32_t ReadableBytes() const { return writerIndex - readerIndex; }
    int32_t WritableBytes() const { return Capacity() - writerIndex; }
    int32_t MaxWritableBytes() const { return WritableBytes(); }
    ByteBuf& SkipBytes(int32_t length);

    uint8_t ReadByte();
    int16_t ReadShort();
    int16_t ReadShortLE();
    int32_t ReadInt();
    int32_t ReadIntLE();
    // A signed 16-bit length, then that many bytes; a negative length or one beyond the readable bytes
    // throws std::out_of_range and moves nothing.
    std::string ReadUTF8();
    std::string ReadUTF8LE();

    ByteBuf& WriteByte(int32_t value);
    ByteBuf& WriteShort(int32_t value);
    ByteBuf& WriteShortLE(int32_t value);
    ByteBuf& WriteInt(int32_t value);
    ByteBuf& WriteIntLE(int32_t value);
    // All readable bytes of src; src's reader moves past them.
    ByteBuf& WriteBytes(ByteBuf& src);
    // len readable bytes of src (when len > 0); src must hold them, else std::out_of_range.
    ByteBuf& WriteBytes(ByteBuf& src, int32_t len);
    ByteBuf& WriteBytes(std::span<const uint8_t> src);
    ByteBuf& WriteBytes(std::span<const uint8_t> src, int32_t off, int32_t len);
    // The UTF-8 byte count as 16 bits, then the bytes; texts above 32767 bytes (which could not be read
    // back) throw std::invalid_argument and write nothing.
    ByteBuf& WriteUTF8(std::string_view value);
    ByteBuf& WriteUTF8LE(std::string_view value);

    uint8_t GetByte(int32_t index) const;
    int16_t GetShort(int32_t index) const;
    int16_t GetShortLE(int32_t index) const;
    int32_t GetInt(int32_t index) const;
    int32_t GetIntLE(int32_t index) const;
    ByteBuf& SetByte(int32_t index, int32_t value);
    ByteBuf& SetShort(int32_t index, int32_t value);
    ByteBuf& SetShortLE(int32_t index, int32_t value);
    ByteBuf& SetInt(int32_t index, int32_t value);
    ByteBuf& SetIntLE(int32_t index, int32_t value);
    // Copies len bytes of src from index from to index, when they fit the capacity; a range outside src
    // throws std::out_of_range.
    ByteBuf& SetBytes(int32_t index, std::span<const uint8_t> src, int32_t from, int32_t len);

private:
    ByteBuf(const ByteBuf&) = default;
    ByteBuf& operator=(const ByteBuf&) = default;

    bool Inside(int64_t index, int64_t width) const;
    uint32_t GetUnsigned(int64_t index, int width, bool bigEndian) const;
    void SetUnsigned(int64_t index, uint32_t value, int width, bool bigEndian);
    void EnsureWritable(int64_t size);
    ByteBuf& WriteUnsigned(uint32_t value, int width, bool bigEndian);
    std::string ReadCountedText(bool bigEndian);
    ByteBuf& WriteCountedText(std::string_view value, bool bigEndian);

    std::shared_ptr<std::vector<uint8_t>> data;
    int32_t readerIndex = 0;
    int32_t writerIndex = 0;
    int32_t markReader = 0;
    int32_t markWriter = 0;
};

} // namespace Framework
