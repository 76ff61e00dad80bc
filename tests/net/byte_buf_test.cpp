/*
 * Pins down how ByteBuf moves its reader and writer index, when its array grows and what it does
 * with calls that do not fit. The tests fill small buffers with literal bytes and compare exact
 * values, positions and capacities. Misfits are answered in two ways: fixed-size reads and
 * absolute gets give zero and absolute sets are ignored, while a block source that is too short or
 * a counted text that does not fit throws. Steps within a test build on each other, so a call put
 * in between shifts the numbers expected after it.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "net/byte_buf.h"

using namespace Framework;

namespace {
using Bytes = std::vector<uint8_t>;

// GetRaw covers the whole array, including room not yet written or already read; the two indexes
// cut out the part still to be read.
Bytes Readable(const ByteBuf& b) {
    auto raw = b.GetRaw();
    return Bytes(raw.begin() + b.ReaderIndex(), raw.begin() + b.WriterIndex());
}
} // namespace

TEST(ByteBuf, FixedSizeReadsPastTheDataReturnZeroWithoutMoving) {
    struct Case {
        const char* name;
        int readable;
        int32_t (*read)(ByteBuf&);
        int32_t value;  // when enough bytes are readable
    };
    // The bytes start at 0x81 so that the top bit is set and sign handling shows: ReadByte gives
    // 129, while ReadShort gives 0x8182 as a signed value, -32382.
    const Case cases[] = {
        {"byte", 1, [](ByteBuf& b) -> int32_t { return b.ReadByte(); }, 0x81},
        {"short", 2, [](ByteBuf& b) -> int32_t { return b.ReadShort(); }, int16_t(0x8182)},
        {"shortLE", 2, [](ByteBuf& b) -> int32_t { return b.ReadShortLE(); }, int16_t(0x8281)},
        {"int", 4, [](ByteBuf& b) -> int32_t { return b.ReadInt(); }, int32_t(0x81828384)},
        {"intLE", 4, [](ByteBuf& b) -> int32_t { return b.ReadIntLE(); }, int32_t(0x84838281)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes all{0x81, 0x82, 0x83, 0x84};
        // One byte too few for the read; for the byte case that is an empty buffer.
        ByteBuf missing(Bytes(all.begin(), all.begin() + (c.readable - 1)));
        EXPECT_EQ(c.read(missing), 0);
        EXPECT_EQ(missing.ReaderIndex(), 0);
        ByteBuf enough(Bytes(all.begin(), all.begin() + c.readable));
        EXPECT_EQ(c.read(enough), c.value);
        EXPECT_EQ(enough.ReadableBytes(), 0);
    }
}

TEST(ByteBuf, AbsoluteAccessStaysInsideTheCapacity) {
    ByteBuf b(Bytes{1, 2, 3, 4, 5, 6});
    const int32_t cap = b.Capacity();
    // With a capacity of 6, an int at index 2 covers bytes 2 to 5, the last place it fits; at
    // index 3 it would need byte 6 and gives 0.
    EXPECT_EQ(b.GetInt(cap - 4), 0x03040506);
    EXPECT_EQ(b.GetInt(cap - 3), 0);
    EXPECT_EQ(b.GetIntLE(cap - 4), 0x06050403);
    EXPECT_EQ(b.GetShort(cap - 2), 0x0506);
    EXPECT_EQ(b.GetShort(cap - 1), 0);
    EXPECT_EQ(b.GetByte(cap - 1), 6);
    EXPECT_EQ(b.GetByte(cap), 0);
    EXPECT_EQ(b.GetByte(-1), 0);
    EXPECT_EQ(b.GetInt(-2), 0);
    EXPECT_EQ(b.GetInt(0x7FFFFFFE), 0);  // no overflow of index + 3

    // A set that fits only in part writes nothing: SetInt at index 3 would have room for three of
    // its four bytes and still leaves them alone.
    b.SetInt(cap - 3, -1).SetShort(cap - 1, -1).SetByte(cap, 9).SetByte(-1, 9).SetShortLE(-1, 9);
    b.SetBytes(cap - 1, Bytes{7, 7}, 0, 2);
    EXPECT_EQ(Readable(b), (Bytes{1, 2, 3, 4, 5, 6}));
    // SetBytes takes one byte from source offset 1, the 9, and puts it over what SetByte stored at
    // index 0.
    b.SetIntLE(2, 0x0A0B0C0D).SetByte(0, 0x1FF).SetBytes(0, Bytes{8, 9}, 1, 1);
    EXPECT_EQ(Readable(b), (Bytes{9, 2, 0x0D, 0x0C, 0x0B, 0x0A}));
    // A range outside the source throws, unlike one outside the destination, which is ignored
    // above.
    EXPECT_THROW(b.SetBytes(0, Bytes{1}, 0, 2), std::out_of_range);
    EXPECT_EQ(b.Capacity(), cap);
}

TEST(ByteBuf, PositionsKeepTheirInvariant) {
    ByteBuf b(8);
    b.WriteInt(1);
    // With reader 0, writer 4 and capacity 8, each of these calls would break 0 <= reader <=
    // writer <= capacity or skip a negative or too large count, so both positions stay put.
    b.ReaderIndex(5).WriterIndex(9).SetIndex(3, 2).SetIndex(-1, 2).SkipBytes(5).SkipBytes(-1);
    EXPECT_EQ(b.ReaderIndex(), 0);
    EXPECT_EQ(b.WriterIndex(), 4);
    b.SkipBytes(4);
    EXPECT_EQ(b.ReadableBytes(), 0);
    // The writer may be set as far as the capacity without writing: 8 - 1 leaves 7 bytes to read.
    b.SetIndex(1, 8);
    EXPECT_EQ(b.ReadableBytes(), 7);
    EXPECT_EQ(b.WritableBytes(), 0);
    b.MarkReaderIndex().ReaderIndex(6).ResetReaderIndex();
    EXPECT_EQ(b.ReaderIndex(), 1);
    b.MarkWriterIndex().WriterIndex(7).ResetWriterIndex();
    EXPECT_EQ(b.WriterIndex(), 8);
    // Clear resets the positions only; the array keeps its size.
    b.Clear();
    EXPECT_EQ(b.ReaderIndex(), 0);
    EXPECT_EQ(b.WriterIndex(), 0);
    EXPECT_EQ(b.Capacity(), 8);
}

TEST(ByteBuf, WritesGrowToExactlyTheSizeNeeded) {
    ByteBuf b(Bytes{1, 2, 3, 4, 5});
    EXPECT_EQ(b.ReadableBytes(), 5);
    EXPECT_EQ(b.Capacity(), 5);
    b.WriteByte(6);
    EXPECT_EQ(b.Capacity(), 6);
    // 6 + 2 + 2 + 4 + 4 = 18, with no spare room. Of 0x12345 only the low 16 bits are written, as
    // 23 45.
    b.WriteShort(0x12345).WriteShortLE(0x0102).WriteInt(0x0A0B0C0D).WriteIntLE(0x0A0B0C0D);
    EXPECT_EQ(b.Capacity(), 18);
    EXPECT_EQ(Readable(b), (Bytes{1, 2, 3, 4, 5, 6, 0x23, 0x45, 0x02, 0x01, 0x0A, 0x0B, 0x0C, 0x0D, 0x0D, 0x0C, 0x0B, 0x0A}));

    ByteBuf shell;
    EXPECT_EQ(shell.Capacity(), 0);
    EXPECT_EQ(shell.ReadInt(), 0);
    shell.WriteBytes(Bytes{1, 2, 3, 4}, 1, 2);
    EXPECT_EQ(Readable(shell), (Bytes{2, 3}));
    EXPECT_THROW(shell.WriteBytes(Bytes{1, 2}, 1, 2), std::out_of_range);

    ByteBuf src(Bytes{9, 8, 7});
    ByteBuf dst(0);
    // A counted copy advances the source's reader, leaving one byte. The second request for two
    // throws and must write nothing, so the copy without a count can add just the 7.
    dst.WriteBytes(src, 2);
    EXPECT_EQ(src.ReaderIndex(), 2);
    EXPECT_THROW(dst.WriteBytes(src, 2), std::out_of_range);
    dst.WriteBytes(src);
    EXPECT_EQ(Readable(dst), (Bytes{9, 8, 7}));
    EXPECT_EQ(src.ReadableBytes(), 0);

    // Nothing has been written to this buffer, so the three zeros show that GetPrint goes by the
    // capacity and not by the readable part.
    EXPECT_EQ(ByteBuf(3).GetPrint(), "0 0 0 ");
}

TEST(ByteBuf, DuplicateSharesUntilGrowthCopyNever) {
    ByteBuf a(Bytes{1, 2, 3});
    ByteBuf dup = a.Duplicate();
    ByteBuf copy = a.Copy();
    a.SetByte(0, 9);
    EXPECT_EQ(dup.GetByte(0), 9);
    EXPECT_EQ(copy.GetByte(0), 1);
    EXPECT_EQ(dup.ReadableBytes(), 3);

    // Reading one does not move the other.
    EXPECT_EQ(dup.ReadByte(), 9);
    EXPECT_EQ(a.ReaderIndex(), 0);

    // Growing replaces the array: the two stop sharing.
    dup.WriteByte(4);
    // dup was full at 3 bytes, so its fourth went into a new array; this write reaches only the
    // old one, which a still holds.
    a.SetByte(1, 7);
    EXPECT_EQ(dup.GetByte(1), 2);
    EXPECT_EQ(dup.Capacity(), 4);
    EXPECT_EQ(a.Capacity(), 3);

    // A buffer appending a view of itself keeps its bytes.
    ByteBuf self(Bytes{5, 6});
    ByteBuf view = self.Duplicate();
    // The source is the array that self has to outgrow, from 2 to 4 bytes.
    self.WriteBytes(view);
    EXPECT_EQ(Readable(self), (Bytes{5, 6, 5, 6}));
}

TEST(ByteBuf, CountedTexts) {
    ByteBuf b(0);
    // The 16-bit count is in bytes, not characters: é takes two in UTF-8, so "hé" counts 3.
    b.WriteUTF8("hé").WriteUTF8LE("ok");
    EXPECT_EQ(Readable(b), (Bytes{0x00, 0x03, 'h', 0xC3, 0xA9, 0x02, 0x00, 'o', 'k'}));
    EXPECT_EQ(b.ReadUTF8(), "hé");
    EXPECT_EQ(b.ReadUTF8LE(), "ok");

    // The count asks for 5 bytes and 2 are there. The reader goes back before the count too, not
    // just before the text.
    ByteBuf bad(Bytes{0x00, 0x05, 'a', 'b'});
    EXPECT_THROW(bad.ReadUTF8(), std::out_of_range);
    EXPECT_EQ(bad.ReaderIndex(), 0);
    // 0xFFFF is -1 as a signed count and 65535 as an unsigned one; either way it must be refused.
    ByteBuf negative(Bytes{0xFF, 0xFF, 'a'});
    EXPECT_THROW(negative.ReadUTF8(), std::out_of_range);
    // 40000 would fit an unsigned 16-bit count but not a signed one, which ends at 32767.
    EXPECT_THROW(b.WriteUTF8(std::string(40000, 'x')), std::invalid_argument);
}
