/*
 * Implements a byte stream over a shared array, with a cursor (mPosition) and a count of valid
 * bytes (mLength), in a little-endian and a big-endian form. Writes end in Put, which advances the
 * cursor and sets the length to it; reads go through Take, which moves only the cursor and throws
 * when the data runs out. After writing, the cursor stands at the end of the data, while Load
 * fills the array and rewinds to 0 for reading. The two CreateFromSocketBuff methods cut one
 * length-prefixed message out of received bytes and answer false, instead of throwing, when the
 * prefix does not fit.
 */
#include "net/byte_array.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Framework {

namespace {

// kWriteLimit and kInitLimit differ only by a space after "InitBytesArray". Put throws the first
// and InitBytesArray the second, so the text still tells which one failed.
constexpr const char* kWriteLimit = "InitBytesArray初始化失败，超出字节流最大限制";
constexpr const char* kInitLimit = "InitBytesArray 初始化失败，超出字节流最大限制";
constexpr const char* kReadBoolean = "ReadBoolean读取数据失败，读取数据超出字节流范围";
constexpr const char* kReadByte = "ReadByte读取数据失败，读取数据超出字节流范围";
constexpr const char* kReadBytes0 = "ReadBytes[0]读取数据失败，读取数据超出字节流范围";
constexpr const char* kReadBytes1 = "ReadBytes[1]读取数据失败，读取数据超出字节流范围";
constexpr const char* kReadDouble = "ReadDouble读取数据失败，读取数据超出字节流范围";
constexpr const char* kReadFloat = "ReadFloat读取数据失败，读取数据超出字节流范围";
constexpr const char* kReadInt = "ReadInt读取数据失败，读取数据超出字节流范围";
constexpr const char* kReadShort = "ReadShort读取数据失败，读取数据超出字节流范围";
constexpr const char* kReadString0 = "ReadString[0]读取数据失败，读取数据超出字节流范围";

// A new stream made by ReadBytes() always has this size, so a block must fit it.
constexpr int32_t kReadBlockStreamSize = 2046;

// A 16-bit count is read back as signed: a longer block could never be read again.
constexpr size_t kMaxCountedBlock = std::numeric_limits<int16_t>::max();

} // namespace

namespace detail {

template <class D, bool BE>
BasicByteStream<D, BE>::BasicByteStream(int32_t bufferSize)
    : MAX_BUFF_SIZE(bufferSize) {
    // Must come before the cast to size_t, which would turn -1 into an enormous allocation size.
    if (bufferSize < 0) throw std::invalid_argument("ByteArray: negative buffer size");
    mDataBuff = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(bufferSize), uint8_t{0});
}

// Adopts an existing array without checking it. The array may be shorter or longer than maxSize,
// and it stays shared, so writes are visible to other holders of the pointer.
template <class D, bool BE>
BasicByteStream<D, BE>::BasicByteStream(std::shared_ptr<std::vector<uint8_t>> buffer, int32_t length,
                                        int32_t maxSize)
    : MAX_BUFF_SIZE(maxSize), mDataBuff(std::move(buffer)), mLength(length) {}

// Writes first and then second at the cursor, with one range check covering both before a byte is
// copied. The length becomes the new cursor, so writing near the start drops what followed: after
// a Load of 10 bytes, writing 2 leaves a length of 2.
template <class D, bool BE>
void BasicByteStream<D, BE>::Put(std::span<const uint8_t> first, std::span<const uint8_t> second) {
    const int64_t size = static_cast<int64_t>(mDataBuff->size());
    // Summed in 64 bits, since the cursor plus two block sizes could overflow int32_t.
    const int64_t end = static_cast<int64_t>(mPosition) + static_cast<int64_t>(first.size()) +
                        static_cast<int64_t>(second.size());
    // Past the stream's limit is the limit error whether or not the array would hold the bytes; past
    // the array alone (a given array shorter than its limit) nothing can be written either.
    if (mPosition < 0 || end > size)
        throw std::out_of_range(end > MAX_BUFF_SIZE ? kWriteLimit : "ByteArray: write past the end of the array");
    uint8_t* at = mDataBuff->data() + mPosition;
    // memmove, because the source may overlap this stream's own array.
    if (!first.empty()) std::memmove(at, first.data(), first.size());
    if (!second.empty()) std::memmove(at + first.size(), second.data(), second.size());
    mPosition = static_cast<int32_t>(end);
    mLength = mPosition;
    // Only an array longer than its limit can get here with the cursor past the limit; the bytes
    // are already stored and the cursor moved when this throws.
    if (mPosition > MAX_BUFF_SIZE) throw std::out_of_range(kWriteLimit);
}

// Splits the low width bytes of value in the stream's byte order. 0x1234 with width 2 becomes 12
// 34 in big-endian (shifts 8, 0) and 34 12 in little-endian (shifts 0, 8). width must not exceed
// the 8-byte buffer.
template <class D, bool BE>
void BasicByteStream<D, BE>::WriteUnsigned(uint64_t value, int width) {
    uint8_t bytes[8];
    for (int i = 0; i < width; ++i) {
        const int shift = BE ? (width - 1 - i) * 8 : i * 8;
        bytes[i] = static_cast<uint8_t>(value >> shift);
    }
    Put({bytes, static_cast<size_t>(width)});
}

// Returns the next width bytes and moves the cursor past them, or throws with the cursor unmoved.
// The range must lie within both the valid length and the array. The pointer leads into the array
// itself, so callers copy from it before anything else writes.
template <class D, bool BE>
const uint8_t* BasicByteStream<D, BE>::Take(int64_t width, const char* message) {
    const int64_t end = static_cast<int64_t>(mPosition) + width;
    if (width < 0 || mPosition < 0 || end > mLength || end > static_cast<int64_t>(mDataBuff->size()))
        throw std::out_of_range(message);
    const uint8_t* at = mDataBuff->data() + mPosition;
    mPosition = static_cast<int32_t>(end);
    return at;
}

template <class D, bool BE>
uint64_t BasicByteStream<D, BE>::ReadUnsigned(int width, const char* message) {
    const uint8_t* at = Take(width, message);
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
        const int shift = BE ? (width - 1 - i) * 8 : i * 8;
        // Widened before the shift: a plain uint8_t would be promoted to int, too narrow for the
        // shifts of up to 56 used by 8-byte values.
        value |= static_cast<uint64_t>(at[i]) << shift;
    }
    return value;
}

// Reads the 16-bit count at the cursor without moving it, so a caller can still refuse the block
// and leave the stream as it was. The count is signed: FF FF gives -1, which the callers reject.
template <class D, bool BE>
int32_t BasicByteStream<D, BE>::PeekCount(const char* message) const {
    const int64_t end = static_cast<int64_t>(mPosition) + 2;
    if (mPosition < 0 || end > mLength || end > static_cast<int64_t>(mDataBuff->size()))
        throw std::out_of_range(message);
    const uint8_t* at = mDataBuff->data() + mPosition;
    const uint16_t raw = BE ? static_cast<uint16_t>((at[0] << 8) | at[1]) : static_cast<uint16_t>(at[0] | (at[1] << 8));
    return static_cast<int16_t>(raw);
}

template <class D, bool BE>
void BasicByteStream<D, BE>::WriteByte(uint8_t value) { Put({&value, 1}); }

// A bool takes two bytes in both byte orders, the flag and then a zero. ReadBoolean consumes both
// and tests only the first, so the two must change together.
template <class D, bool BE>
void BasicByteStream<D, BE>::WriteBool(bool value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value ? 1 : 0), 0};
    Put(bytes);
}

template <class D, bool BE>
void BasicByteStream<D, BE>::WriteShort(int16_t value) { WriteUnsigned(static_cast<uint16_t>(value), 2); }
template <class D, bool BE>
void BasicByteStream<D, BE>::WriteUShort(uint16_t value) { WriteUnsigned(value, 2); }
template <class D, bool BE>
void BasicByteStream<D, BE>::WriteInt(int32_t value) { WriteUnsigned(static_cast<uint32_t>(value), 4); }
template <class D, bool BE>
void BasicByteStream<D, BE>::WriteUInt(uint32_t value) { WriteUnsigned(value, 4); }
// The float's bit pattern goes through the integer path, which then takes care of the byte order;
// ReadFloat reverses this.
template <class D, bool BE>
void BasicByteStream<D, BE>::WriteFloat(float value) { WriteUnsigned(std::bit_cast<uint32_t>(value), 4); }
template <class D, bool BE>
void BasicByteStream<D, BE>::WriteDouble(double value) { WriteUnsigned(std::bit_cast<uint64_t>(value), 8); }

// Writes a 16-bit count of bytes, not characters, and then the text without a terminator. "abc" in
// little-endian becomes 03 00 61 62 63.
template <class D, bool BE>
void BasicByteStream<D, BE>::WriteString(std::string_view value) {
    if (value.size() > kMaxCountedBlock) throw std::invalid_argument("ByteArray: text longer than 32767 bytes");
    const auto n = static_cast<uint16_t>(value.size());
    const uint8_t count[2] = {static_cast<uint8_t>(BE ? n >> 8 : n), static_cast<uint8_t>(BE ? n : n >> 8)};
    Put(count, {reinterpret_cast<const uint8_t*>(value.data()), value.size()});
}

// Writes the first length bytes of the given block, preceded by a 16-bit count if writeSize is
// set. Only the counted form has the 32767-byte cap.
template <class D, bool BE>
void BasicByteStream<D, BE>::WriteBytes(std::span<const uint8_t> bytes, int32_t length, bool writeSize) {
    if (length < 0 || static_cast<size_t>(length) > bytes.size())
        throw std::out_of_range("ByteArray: block length outside the given bytes");
    const auto block = bytes.first(static_cast<size_t>(length));
    if (!writeSize) {
        Put(block);
        return;
    }
    if (block.size() > kMaxCountedBlock) throw std::invalid_argument("ByteArray: block longer than 32767 bytes");
    const auto n = static_cast<uint16_t>(length);
    const uint8_t count[2] = {static_cast<uint8_t>(BE ? n >> 8 : n), static_cast<uint8_t>(BE ? n : n >> 8)};
    // Copy first: the block may be this stream's own array.
    const std::vector<uint8_t> copy(block.begin(), block.end());
    // Without the copy, a block starting at the cursor would have its first two bytes overwritten
    // by the count before Put moved it.
    Put(count, copy);
}

// Appends the source's valid bytes from the start of its array, wherever its cursor stands.
template <class D, bool BE>
void BasicByteStream<D, BE>::WriteBytes(const D& bytes, bool writeSize) {
    const auto src = bytes.Buff();
    const int32_t length = bytes.Length();
    if (length < 0 || static_cast<size_t>(length) > src.size())
        throw std::out_of_range("ByteArray: source length outside its array");
    WriteBytes(src, length, writeSize);
}

template <class D, bool BE>
uint8_t BasicByteStream<D, BE>::ReadByte() { return static_cast<uint8_t>(ReadUnsigned(1, kReadByte)); }

template <class D, bool BE>
bool BasicByteStream<D, BE>::ReadBoolean() {
    const uint8_t* at = Take(2, kReadBoolean);
    return at[0] != 0;
}

template <class D, bool BE>
int16_t BasicByteStream<D, BE>::ReadShort() { return static_cast<int16_t>(ReadUnsigned(2, kReadShort)); }
template <class D, bool BE>
uint16_t BasicByteStream<D, BE>::ReadUShort() { return static_cast<uint16_t>(ReadUnsigned(2, kReadShort)); }
template <class D, bool BE>
int32_t BasicByteStream<D, BE>::ReadInt() { return static_cast<int32_t>(ReadUnsigned(4, kReadInt)); }
template <class D, bool BE>
uint32_t BasicByteStream<D, BE>::ReadUInt() { return static_cast<uint32_t>(ReadUnsigned(4, kReadInt)); }
template <class D, bool BE>
float BasicByteStream<D, BE>::ReadFloat() { return std::bit_cast<float>(static_cast<uint32_t>(ReadUnsigned(4, kReadFloat))); }
template <class D, bool BE>
double BasicByteStream<D, BE>::ReadDouble() { return std::bit_cast<double>(ReadUnsigned(8, kReadDouble)); }

// Mirrors WriteString. A count of 3 needs 5 readable bytes from the cursor; with fewer, it throws
// and the cursor stays on the count.
template <class D, bool BE>
std::string BasicByteStream<D, BE>::ReadString() {
    const int32_t n = PeekCount(kReadString0);
    // The whole text must lie within the readable data before the cursor moves.
    if (n < 0 || static_cast<int64_t>(mPosition) + 2 + n > mLength) throw std::out_of_range(kReadString0);
    const uint8_t* at = Take(2 + static_cast<int64_t>(n), kReadString0) + 2;
    return std::string(reinterpret_cast<const char*>(at), static_cast<size_t>(n));
}

template <class D, bool BE>
std::vector<uint8_t> BasicByteStream<D, BE>::ReadBytes(int32_t byteNum) {
    // Take also refuses a negative byteNum, so the range built below is valid.
    const uint8_t* at = Take(byteNum, kReadBytes0);
    return std::vector<uint8_t>(at, at + byteNum);
}

// Reads a counted block into a new stream of its own, rewound and ready to read. The count must
// fit this stream's limit as well as the new stream's array: 2046 passes, 2047 throws.
template <class D, bool BE>
D BasicByteStream<D, BE>::ReadBytes() {
    const int32_t n = PeekCount(kReadBytes0);
    // Count and block are checked as a whole, so a bad count leaves the cursor where it was.
    if (n < 0 || n > MAX_BUFF_SIZE || n > kReadBlockStreamSize ||
        static_cast<int64_t>(mPosition) + 2 + n > mLength)
        throw std::out_of_range(kReadBytes1);
    const uint8_t* at = Take(2 + static_cast<int64_t>(n), kReadBytes1) + 2;
    D block(kReadBlockStreamSize);
    block.Load({at, static_cast<size_t>(n)});
    return block;
}

template <class D, bool BE>
void BasicByteStream<D, BE>::InitBytesArray(std::span<const uint8_t> buff, int32_t len) {
    // Tested first, so a length over the limit gets the limit message even when buff is too short
    // as well.
    if (len > MAX_BUFF_SIZE) throw std::out_of_range(kInitLimit);
    if (len < 0 || static_cast<size_t>(len) > buff.size())
        throw std::out_of_range("InitBytesArray: length outside the given bytes");
    Load(buff.first(static_cast<size_t>(len)));
}

// Replaces the content: the bytes go to the start of the array, the length becomes their count and
// the cursor returns to 0. Array bytes beyond the new length keep their old values but cannot be
// read through Take.
template <class D, bool BE>
void BasicByteStream<D, BE>::Load(std::span<const uint8_t> bytes) {
    if (bytes.size() > mDataBuff->size()) throw std::out_of_range("ByteArray: data longer than the array");
    if (!bytes.empty()) std::memmove(mDataBuff->data(), bytes.data(), bytes.size());
    mLength = static_cast<int32_t>(bytes.size());
    mPosition = 0;
}

// Copies the valid bytes out, whatever the cursor. aBuff grows when needed but is never shrunk, so
// nSize, not aBuff.size(), tells how many bytes count.
template <class D, bool BE>
bool BasicByteStream<D, BE>::CopyFromByteArray(std::vector<uint8_t>& aBuff, int32_t& nSize) const {
    const size_t n = static_cast<size_t>(std::clamp<int64_t>(mLength, 0, static_cast<int64_t>(mDataBuff->size())));
    if (aBuff.size() < n) aBuff.resize(n);
    std::copy_n(mDataBuff->begin(), n, aBuff.begin());
    nSize = static_cast<int32_t>(n);
    return true;
}

// The template bodies live in this source file, so these two instantiations are what other code
// links against; a further stream type needs its own line here.
template class BasicByteStream<ByteArray, false>;
template class BasicByteStream<BigEndianByteArray, true>;

} // namespace detail

ByteArray::ByteArray(int32_t bufferSize) : Base(bufferSize) {}

ByteArray::ByteArray(std::vector<uint8_t> buffer)
    : ByteArray(std::make_shared<std::vector<uint8_t>>(std::move(buffer))) {}

namespace {
std::shared_ptr<std::vector<uint8_t>> NonNull(std::shared_ptr<std::vector<uint8_t>> buffer) {
    if (!buffer) throw std::invalid_argument("ByteArray: null buffer");
    // Lengths and cursors are int32_t, so a larger array could not be addressed.
    if (buffer->size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw std::invalid_argument("ByteArray: buffer larger than 2 GiB");
    return buffer;
}
} // namespace

// The size argument tests for null itself because constructor arguments have no fixed evaluation
// order and it may run before NonNull throws. The whole array counts as valid data, while the
// limit is the default whatever the array's size.
ByteArray::ByteArray(std::shared_ptr<std::vector<uint8_t>> buffer)
    : Base(NonNull(buffer), static_cast<int32_t>(buffer ? buffer->size() : 0), DEFAULT_MAX_BUFF_SIZE) {}

// The first two bytes hold a little-endian size that counts from the start of buff, so the prefix
// is loaded too. With 05 00 in front, five bytes are loaded and the cursor stands on the prefix.
bool ByteArray::CreateFromSocketBuff(std::span<const uint8_t> buff, int32_t /*nSize*/) {
    if (buff.size() < 2) return false;
    const int32_t n = buff[0] | (buff[1] << 8);
    if (n == 0 || n > MaxBuffSize() || static_cast<size_t>(n) > buff.size() || static_cast<size_t>(n) > Buff().size())
        return false;
    Load(buff.first(static_cast<size_t>(n)));
    return true;
}

BigEndianByteArray::BigEndianByteArray(int32_t bufferSize) : Base(bufferSize) {}

// Here the prefix is a 4-byte big-endian size that does not count itself and is not loaded: after
// 00 00 00 03, the three following bytes become the content.
bool BigEndianByteArray::CreateFromSocketBuff(std::span<const uint8_t> buff, int32_t /*nSize*/) {
    if (buff.size() < 4) return false;
    const auto n = static_cast<int32_t>((static_cast<uint32_t>(buff[0]) << 24) | (static_cast<uint32_t>(buff[1]) << 16) |
                                        (static_cast<uint32_t>(buff[2]) << 8) | static_cast<uint32_t>(buff[3]));
    // A prefix with its top bit set turns negative and is refused by n < 1 before the casts to
    // size_t. The earlier size test keeps buff.size() - 4 from wrapping.
    if (n < 1 || n > MaxBuffSize() || static_cast<size_t>(n) > buff.size() - 4 || static_cast<size_t>(n) > Buff().size())
        return false;
    Load(buff.subspan(4, static_cast<size_t>(n)));
    return true;
}

} // namespace Framework
