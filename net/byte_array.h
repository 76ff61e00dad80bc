#pragma once
// Byte streams over a fixed byte array with one cursor shared by reading and writing.
//
// ByteArray is little-endian (the byte message uses it as its cursor, the walkable-map files are read and
// written with it); BigEndianByteArray is its big-endian twin. These streams read bytes that come from
// game servers, so every access is bounds-checked and a failed access never moves the cursor or touches
// memory outside the array. Failures throw std::out_of_range carrying the stream's own messages.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Framework {

namespace detail {

// The shared body of both streams; Derived is the public stream type returned by ReadBytes().
template <class Derived, bool BigEndian>
class BasicByteStream {
public:
    // The bytes themselves (not a copy); fixed for the stream's life.
    std::span<uint8_t> Buff() { return {mDataBuff->data(), mDataBuff->size()}; }
    std::span<const uint8_t> Buff() const { return {mDataBuff->data(), mDataBuff->size()}; }
    int32_t Length() const { return mLength; }
    // Spelled as the scripts know it. Setting checks nothing; the next access does.
    int32_t Postion() const { return mPosition; }
    void Postion(int32_t value) { mPosition = value; }

protected:
    explicit BasicByteStream(int32_t bufferSize);
    BasicByteStream(std::shared_ptr<std::vector<uint8_t>> buffer, int32_t length, int32_t maxSize);

    // Writes: the whole value fits the array or nothing is written; afterwards position and length
    // move, and a position past the stream's limit throws (the bytes stay written). A counted text or
    // block above 32767 bytes would read back with a negative count, so it throws
    // std::invalid_argument and writes nothing.
    void WriteByte(uint8_t value);
    void WriteBool(bool value);
    void WriteShort(int16_t value);
    void WriteUShort(uint16_t value);
    void WriteInt(int32_t value);
    void WriteUInt(uint32_t value);
    void WriteFloat(float value);
    void WriteDouble(double value);
    void WriteString(std::string_view value);
    void WriteBytes(std::span<const uint8_t> bytes, int32_t length, bool writeSize);
    void WriteBytes(const Derived& bytes, bool writeSize);

    // Reads: checked against the length before anything moves; a counted text or block is checked
    // whole, count and bytes, against the length. Texts come back as the bytes that were sent.
    uint8_t ReadByte();
    bool ReadBoolean();
    int16_t ReadShort();
    uint16_t ReadUShort();
    int32_t ReadInt();
    uint32_t ReadUInt();
    float ReadFloat();
    double ReadDouble();
    std::string ReadString();
    std::vector<uint8_t> ReadBytes(int32_t byteNum);
    Derived ReadBytes();

    void InitBytesArray(std::span<const uint8_t> buff, int32_t len);
    bool CopyFromByteArray(std::vector<uint8_t>& aBuff, int32_t& nSize) const;

    // Places bytes at the start of the array and makes them the readable data.
    void Load(std::span<const uint8_t> bytes);
    int32_t MaxBuffSize() const { return MAX_BUFF_SIZE; }

private:
    const uint8_t* Take(int64_t width, const char* message);
    void Put(std::span<const uint8_t> first, std::span<const uint8_t> second = {});
    uint64_t ReadUnsigned(int width, const char* message);
    void WriteUnsigned(uint64_t value, int width);
    int32_t PeekCount(const char* message) const;

    int32_t MAX_BUFF_SIZE;
    std::shared_ptr<std::vector<uint8_t>> mDataBuff;
    int32_t mLength = 0;
    int32_t mPosition = 0;
};

} // namespace detail

class ByteArray : public detail::BasicByteStream<ByteArray, false> {
    using Base = detail::BasicByteStream<ByteArray, false>;
    friend Base;

public:
    // The limit of a stream over given bytes, whatever their number.
    static constexpr int32_t DEFAULT_MAX_BUFF_SIZE = 2048;

    // A zero-filled array of bufferSize bytes; the limit is bufferSize.
    explicit ByteArray(int32_t bufferSize = 2046);
    // A stream over the given bytes, all readable; the limit is 2048 whatever their number.
    explicit ByteArray(std::vector<uint8_t> buffer);
    // The same over an array the caller keeps: later writes change the caller's bytes.
    explicit ByteArray(std::shared_ptr<std::vector<uint8_t>> buffer);

    using Base::Buff;
    using Base::CopyFromByteArray;
    using Base::InitBytesArray;
    using Base::Length;
    using Base::Postion;
    using Base::ReadBoolean;
    using Base::ReadByte;
    using Base::ReadBytes;
    using Base::ReadDouble;
    using Base::ReadFloat;
    using Base::ReadInt;
    using Base::ReadShort;
    using Base::ReadString;
    using Base::ReadUInt;
    using Base::ReadUShort;
    using Base::WriteBool;
    using Base::WriteByte;
    using Base::WriteBytes;
    using Base::WriteDouble;
    using Base::WriteFloat;
    using Base::WriteInt;
    using Base::WriteShort;
    using Base::WriteString;
    using Base::WriteUInt;
    using Base::WriteUShort;

    // Takes one socket block: a little-endian 16-bit total length n (the two length bytes included),
    // then the rest of the block. Returns false and changes nothing when n is 0, above the limit or
    // longer than buff; otherwise the first n bytes become the stream's data. nSize is not used.
    bool CreateFromSocketBuff(std::span<const uint8_t> buff, int32_t nSize = 0);
};

class BigEndianByteArray : public detail::BasicByteStream<BigEndianByteArray, true> {
    using Base = detail::BasicByteStream<BigEndianByteArray, true>;
    friend Base;

public:
    explicit BigEndianByteArray(int32_t bufferSize = 2046);

    using Base::Buff;
    using Base::CopyFromByteArray;
    using Base::InitBytesArray;
    using Base::Length;
    using Base::Postion;
    using Base::ReadBoolean;
    using Base::ReadByte;
    using Base::ReadBytes;
    using Base::ReadDouble;
    using Base::ReadFloat;
    using Base::ReadInt;
    using Base::ReadShort;
    using Base::ReadString;
    using Base::WriteBool;
    using Base::WriteDouble;
    using Base::WriteFloat;
    using Base::WriteInt;
    using Base::WriteString;

    // The low 8 or 16 bits of value.
    void WriteByte(int32_t value) { Base::WriteByte(static_cast<uint8_t>(value)); }
    void WriteShort(int32_t value) { Base::WriteShort(static_cast<int16_t>(value)); }
    // Always the big-endian 16-bit count of the other stream's length, then its bytes.
    void WriteBytes(const BigEndianByteArray& bytes) { Base::WriteBytes(bytes, true); }

    // Takes one socket block: a big-endian 32-bit length n, then n bytes that become the stream's data.
    // Returns false and changes nothing when n is below 1, above the limit or longer than buff holds.
    bool CreateFromSocketBuff(std::span<const uint8_t> buff, int32_t nSize = 0);
};

} // namespace Framework
