// ByteArray and BigEndianByteArray over server bytes: reads, writes and cursor moves chosen by the input.
// A failed access leaves cursor and length as they were; a read gives the bytes at the cursor in the
// stream's byte order and moves the cursor past exactly them.
//
// Input: [kind] [op count k] [k op bytes] [data...]. kind bit 0: big-endian; (kind >> 1) % 3: a stream
// over the data, a 2046-byte stream filled by CreateFromSocketBuff(data), or an empty stream whose size
// the first two op bytes give.
#include <bit>
#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "fuzz/fuzz_support.h"
#include "net/byte_array.h"

namespace {

using Framework::BigEndianByteArray;
using Framework::ByteArray;

// Selects the byte order in BytesAt, and in the templates below the calls that differ between the
// two streams; used in "if constexpr", it keeps one stream's calls from being compiled for the
// other.
template <class S>
constexpr bool kBig = std::is_same_v<S, BigEndianByteArray>;

// Rebuilds a value from the raw buffer without the stream's own readers, so that their results
// have something independent to be compared with. Bytes 12 34 (hex) give 0x1234 big-endian and
// 0x3412 little-endian. It checks no range: callers must know that at to at + width lies inside
// the buffer.
template <class S>
uint64_t BytesAt(const S& s, int64_t at, int width) {
    const auto buff = s.Buff();
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
        const int shift = kBig<S> ? (width - 1 - i) * 8 : i * 8;
        // The cast comes before the shift because an 8-byte value shifts by up to 56 bits, more
        // than an int holds.
        v |= static_cast<uint64_t>(buff[static_cast<size_t>(at + i)]) << shift;
    }
    return v;
}

// Runs the op bytes against one stream, comparing its state before and after an operation. It owns
// nothing: the stream, the op reader and the data must outlive it.
template <class S>
class Session {
public:
    Session(S& s, fuzz::Reader& ops, std::span<const uint8_t> data) : s_(s), ops_(ops), data_(data) {}

    // Operands come from the same reader as the op codes, so a byte taken as an operand is not run
    // as an operation.
    void Run() {
        while (!ops_.Empty()) Step(ops_.Byte());
    }

private:
    // The readable window must stay inside the array, whatever was done to it.
    void CheckShape(const char* what) {
        FUZZ_CHECK(s_.Length() >= 0 && static_cast<size_t>(s_.Length()) <= s_.Buff().size(), what);
    }

    // Runs one fixed-width read and checks both outcomes against the cursor and length saved
    // beforehand. read must return the value zero-extended, hence the unsigned casts at the
    // callers: a sign-extended -1 would not match BytesAt.
    template <class Read>
    void Fixed(int width, Read read, const char* what) {
        const int32_t pos = s_.Postion();
        const int32_t len = s_.Length();
        try {
            const uint64_t v = read();
            // The sum is made in 64 bits since pos can be any int32_t, and pos + width could
            // overflow near its maximum.
            FUZZ_CHECK(pos >= 0 && int64_t{pos} + width <= len, std::string(what) + " read outside the data");
            FUZZ_CHECK(s_.Postion() == pos + width, std::string(what) + " moved the cursor wrongly");
            if (width > 0) FUZZ_CHECK(v == BytesAt(s_, pos, width), std::string(what) + " gave other bytes");
        } catch (const std::out_of_range&) {
            FUZZ_CHECK(s_.Postion() == pos && s_.Length() == len, std::string(what) + " failed but moved");
            // A refusal must be justified too. With length 5 and cursor 3, a 4-byte read has to
            // throw (7 > 5), while a 2-byte read has to succeed (5 is not beyond 5).
            FUZZ_CHECK(pos < 0 || int64_t{pos} + width > len, std::string(what) + " refused a readable value");
        }
    }

    // A counted block at the cursor: its count and where it ends, or nothing when it does not fit.
    std::optional<int32_t> CountAt(int32_t pos, int32_t len) const {
        if (pos < 0 || int64_t{pos} + 2 > len) return std::nullopt;
        // The count is a signed 16-bit number in the stream's order, so FF FF is -1 and counts as
        // not fitting. With length 10 and cursor 3, a count of 5 ends exactly at 10 and fits; 6
        // does not.
        const auto n = static_cast<int16_t>(BytesAt(s_, pos, 2));
        if (n < 0 || int64_t{pos} + 2 + n > len) return std::nullopt;
        return n;
    }

    // Runs one write of width bytes, count prefix included. An invalid_argument must leave the
    // stream untouched; after an out_of_range the stream may be either untouched or fully
    // advanced.
    template <class Write>
    void Written(int64_t width, Write write, const char* what) {
        const int32_t pos = s_.Postion();
        const int32_t len = s_.Length();
        bool threw = false;
        try {
            write();
        } catch (const std::out_of_range&) {
            threw = true;
        } catch (const std::invalid_argument&) {
            FUZZ_CHECK(s_.Postion() == pos && s_.Length() == len, std::string(what) + " refused but moved");
            return;
        }
        const bool unchanged = s_.Postion() == pos && s_.Length() == len;
        // A write ends the data at the new cursor, even when it began in the middle: WriteInt at
        // cursor 4 of a 10-byte stream leaves both cursor and length at 8.
        const bool moved = int64_t{s_.Postion()} == pos + width && s_.Length() == s_.Postion();
        FUZZ_CHECK(threw ? (unchanged || moved) : moved, std::string(what) + " left the cursor elsewhere");
        CheckShape(what);
    }

    // Performs one operation, chosen by op modulo 18. pos and len are taken before it runs, as the
    // state to compare with afterwards.
    void Step(uint8_t op) {
        const int32_t pos = s_.Postion();
        const int32_t len = s_.Length();
        switch (op % 18) {
            case 0: Fixed(1, [&] { return uint64_t{s_.ReadByte()}; }, "ReadByte"); break;
            case 1:
                // A boolean takes two bytes and only the first decides it: 01 00 is true, 00 01 is
                // false, in either byte order. The value is checked inside the lambda, after the
                // cursor has moved, hence the - 2; the raw bytes are returned because a bool
                // cannot reproduce them for Fixed.
                Fixed(2, [&] {
                    const bool b = s_.ReadBoolean();
                    const bool want = BytesAt(s_, s_.Postion() - 2, 1) != 0;
                    FUZZ_CHECK(b == want, "ReadBoolean gave the other value");
                    return BytesAt(s_, s_.Postion() - 2, 2);
                }, "ReadBoolean");
                break;
            case 2: Fixed(2, [&] { return uint64_t{static_cast<uint16_t>(s_.ReadShort())}; }, "ReadShort"); break;
            case 3:
                if constexpr (kBig<S>) Fixed(2, [&] { return uint64_t{static_cast<uint16_t>(s_.ReadShort())}; }, "ReadShort");
                else Fixed(2, [&] { return uint64_t{s_.ReadUShort()}; }, "ReadUShort");
                break;
            case 4: Fixed(4, [&] { return uint64_t{static_cast<uint32_t>(s_.ReadInt())}; }, "ReadInt"); break;
            case 5:
                if constexpr (kBig<S>) Fixed(4, [&] { return uint64_t{static_cast<uint32_t>(s_.ReadInt())}; }, "ReadInt");
                else Fixed(4, [&] { return uint64_t{s_.ReadUInt()}; }, "ReadUInt");
                break;
            case 6:
                // For a NaN the buffer's own bytes are returned, so Fixed's comparison holds even
                // if 0x7F800001 came back as 0x7FC00001.
                Fixed(4, [&] {
                    const float f = s_.ReadFloat();
                    // A NaN may come back quietened; any other value keeps its bits.
                    return std::isnan(f) ? BytesAt(s_, s_.Postion() - 4, 4) : uint64_t{std::bit_cast<uint32_t>(f)};
                }, "ReadFloat");
                break;
            case 7:
                // NaNs are treated as in ReadFloat, over eight bytes.
                Fixed(8, [&] {
                    const double d = s_.ReadDouble();
                    return std::isnan(d) ? BytesAt(s_, s_.Postion() - 8, 8) : std::bit_cast<uint64_t>(d);
                }, "ReadDouble");
                break;
            case 8: {
                // Worked out before the read, which moves the cursor away from the count.
                const auto n = CountAt(pos, len);
                try {
                    const std::string text = s_.ReadString();
                    FUZZ_CHECK(n && text.size() == static_cast<size_t>(*n), "ReadString gave a text of another length");
                    FUZZ_CHECK(s_.Postion() == pos + 2 + *n, "ReadString moved the cursor wrongly");
                    FUZZ_CHECK(std::memcmp(text.data(), s_.Buff().data() + pos + 2, text.size()) == 0,
                               "ReadString gave other bytes");
                } catch (const std::out_of_range&) {
                    FUZZ_CHECK(s_.Postion() == pos && s_.Length() == len, "ReadString failed but moved");
                    FUZZ_CHECK(!n, "ReadString refused a readable text");
                }
                break;
            }
            case 9: {
                // The signed operand gives -128 to 127, so negative counts are tried as well; a
                // read that returns must have had a count of zero or more.
                const int32_t want = static_cast<int8_t>(ops_.Byte());
                try {
                    const std::vector<uint8_t> bytes = s_.ReadBytes(want);
                    FUZZ_CHECK(want >= 0 && bytes.size() == static_cast<size_t>(want), "ReadBytes(n) gave another count");
                    FUZZ_CHECK(s_.Postion() == pos + want && pos + want <= len, "ReadBytes(n) moved the cursor wrongly");
                    FUZZ_CHECK(bytes.empty() || std::memcmp(bytes.data(), s_.Buff().data() + pos, bytes.size()) == 0,
                               "ReadBytes(n) gave other bytes");
                } catch (const std::out_of_range&) {
                    FUZZ_CHECK(s_.Postion() == pos && s_.Length() == len, "ReadBytes(n) failed but moved");
                }
                break;
            }
            case 10: {
                const auto n = CountAt(pos, len);
                try {
                    // The nested try below keeps a failed ReadString on the block from reaching
                    // the outer handler, which would take it for a failure of ReadBytes() and find
                    // the cursor already moved.
                    S block = s_.ReadBytes();
                    FUZZ_CHECK(n && block.Length() == *n && block.Postion() == 0, "ReadBytes() gave another block");
                    FUZZ_CHECK(s_.Postion() == pos + 2 + *n, "ReadBytes() moved the cursor wrongly");
                    FUZZ_CHECK(std::memcmp(block.Buff().data(), s_.Buff().data() + pos + 2, static_cast<size_t>(*n)) == 0,
                               "ReadBytes() gave other bytes");
                    // The block is a stream of its own: read a counted text from it too.
                    try {
                        (void)block.ReadString();
                    } catch (const std::out_of_range&) {
                    }
                } catch (const std::out_of_range&) {
                    FUZZ_CHECK(s_.Postion() == pos && s_.Length() == len, "ReadBytes() failed but moved");
                }
                break;
            }
            // The step is -128 to 127, so the cursor can be sent below zero or past the length,
            // the cases that the pos < 0 and range tests in Fixed and CountAt cover.
            case 11:
                // Scripts may set any position; the next access checks it.
                s_.Postion(pos + static_cast<int8_t>(ops_.Byte()));
                break;
            case 12: {
                const uint32_t v = ops_.U32();
                Written(4, [&] { s_.WriteInt(static_cast<int32_t>(v)); }, "WriteInt");
                break;
            }
            case 13: {
                // A prefix of at most 255 bytes; the min keeps first() within the data, which may
                // be shorter.
                const auto text = data_.first(std::min<size_t>(ops_.Byte(), data_.size()));
                Written(2 + static_cast<int64_t>(text.size()),
                        [&] { s_.WriteString(std::string_view(reinterpret_cast<const char*>(text.data()), text.size())); },
                        "WriteString");
                break;
            }
            case 14: {
                // The block starts up to 255 bytes in; an offset equal to the data's size gives an
                // empty block.
                const auto block = data_.subspan(std::min<size_t>(ops_.Byte(), data_.size()));
                const bool ok = s_.CreateFromSocketBuff(block);
                if (!ok) {
                    FUZZ_CHECK(s_.Postion() == pos && s_.Length() == len, "a refused socket block changed the stream");
                } else {
                    // The header is read only once the stream has accepted the block. It is four
                    // bytes big-endian or two little-endian: 00 00 00 05 and 05 00 both mean
                    // length 5. The first byte is widened so that a high top bit does not make the
                    // sum negative.
                    const int64_t n = kBig<S> ? ((int64_t{block[0]} << 24) | (block[1] << 16) | (block[2] << 8) | block[3])
                                              : (block[0] | (block[1] << 8));
                    FUZZ_CHECK(s_.Postion() == 0 && s_.Length() == n, "a socket block became other data");
                }
                CheckShape("CreateFromSocketBuff");
                break;
            }
            case 15: {
                // From -32768 to 32767, so the length may be negative or exceed the data.
                const int32_t n = static_cast<int16_t>(ops_.U16());
                try {
                    s_.InitBytesArray(data_, n);
                    FUZZ_CHECK(s_.Length() == n && s_.Postion() == 0, "InitBytesArray took another length");
                } catch (const std::out_of_range&) {
                    FUZZ_CHECK(s_.Postion() == pos && s_.Length() == len, "a refused InitBytesArray changed the stream");
                }
                CheckShape("InitBytesArray");
                break;
            }
            case 16: {
                std::vector<uint8_t> out(static_cast<size_t>(ops_.Byte()));
                // Starts at -1 so that a call which never sets the count fails the check below.
                int32_t n = -1;
                s_.CopyFromByteArray(out, n);
                FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) <= out.size() && n <= std::max(len, 0),
                           "CopyFromByteArray copied another count");
                break;
            }
            case 17: {
                // The stream's own bytes, counted, at its cursor: the copy must be taken before the write.
                const S& self = s_;
                if constexpr (kBig<S>) {
                    Written(2 + int64_t{std::max(len, 0)}, [&] { s_.WriteBytes(self); }, "WriteBytes(self)");
                } else {
                    // The expected width uses the length from before the write: 3 bytes written at
                    // cursor 1 take 2 + 3, leaving cursor and length at 6.
                    Written(2 + int64_t{std::max(len, 0)}, [&] { s_.WriteBytes(self, true); }, "WriteBytes(self)");
                }
                break;
            }
        }
    }

    S& s_;
    fuzz::Reader& ops_;
    // Source bytes for the write, socket block and InitBytesArray operations; separate from the op
    // bytes.
    std::span<const uint8_t> data_;
};

// Builds the stream for the chosen mode, then runs the remaining ops on it.
template <class S>
void Fuzz(int mode, fuzz::Reader& ops, std::span<const uint8_t> data) {
    if (mode == 0) {
        if constexpr (kBig<S>) {
            S s(static_cast<int32_t>(data.size()));
            s.InitBytesArray(data, static_cast<int32_t>(data.size()));
            Session<S>(s, ops, data).Run();
        } else {
            S s(fuzz::Vector(data));
            Session<S>(s, ops, data).Run();
        }
    } else if (mode == 1) {
        // The result is ignored: after a refused block the ops still run, on the stream as it then
        // stands.
        S s;
        (void)s.CreateFromSocketBuff(data);
        Session<S>(s, ops, data).Run();
    } else {
        // These two bytes are consumed before the session starts, so they are not run as ops; 5000
        // gives a size of 904.
        S s(static_cast<int32_t>(ops.U16() % 4096));
        Session<S>(s, ops, data).Run();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Prepare();
    fuzz::Reader in(data, size);
    const uint8_t kind = in.Byte();
    const auto ops = in.Take(in.Byte());
    const auto rest = in.Rest();
    fuzz::Reader opReader(ops.data(), ops.size());
    // A kind of 5 is big-endian with mode 2, the empty stream; 6 is little-endian with mode 0,
    // since 3 % 3 is 0.
    if (kind & 1) Fuzz<BigEndianByteArray>((kind >> 1) % 3, opReader, rest);
    else Fuzz<ByteArray>((kind >> 1) % 3, opReader, rest);
    return 0;
}
