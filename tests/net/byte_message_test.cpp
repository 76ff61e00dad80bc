/*
 * Checks the message packet's header layouts and the byte streams ByteArray and
 * BigEndianByteArray, down to single bytes and exact error texts. Packets are serialized or parsed
 * from literal bytes; streams are written, rewound with Postion and read back, with one cursor
 * serving both directions. Most refusals must leave cursor and length as they were, so the tests
 * check the state after a failure as well as the error. Raw shows a stream's bytes up to its
 * length, and OutOfRange turns an expected exception into its text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/byte_array.h"
#include "net/byte_msg_packet.h"

using namespace Framework;

namespace {

using Bytes = std::vector<uint8_t>;

// Buff gives the whole array, which can be longer than the valid data, so it is cut at Length.
Bytes Raw(const ByteArray& s) {
    auto b = s.Buff();
    return Bytes(b.begin(), b.begin() + s.Length());
}

// Runs f and returns the what() of the std::out_of_range it throws ("" when none).
std::string OutOfRange(const std::function<void()>& f) {
    // Another exception type is not caught and fails the test. Comparing the result with "" by
    // EXPECT_NE asks only that some out_of_range was thrown.
    try {
        f();
    } catch (const std::out_of_range& e) {
        return e.what();
    }
    return "";
}

const std::string kShort = "ReadShort读取数据失败，读取数据超出字节流范围";
// Differs by a space from the text InitBytesArray itself throws in InitBytesArrayLimit, so the two
// cannot share one constant.
const std::string kWriteLimit = "InitBytesArray初始化失败，超出字节流最大限制";

} // namespace

TEST(ByteMsgPacket, SerializesTheClientHeaderBigEndian) {
    ByteMsgPacket empty;
    empty.Serialize();
    // The header takes 13 bytes, and the packet size leaves out its own 4-byte field: 13 - 4 = 9.
    EXPECT_EQ(empty.Buffer().size(), 13u);
    EXPECT_EQ(empty.PacketSize(), 9);

    ByteMsgPacket m;
    m.ExtId(0x0102);
    m.Cmd(3);
    m.SeqNo(5);
    m.UpTag(7);
    m.SetSendData({0xAA});
    m.Serialize();
    // Size 10, sequence number 5, ext id 0x0102, command 3, a zero byte, up tag 7, then the
    // payload. The size counts the 9 header bytes after it plus 1 of payload.
    const Bytes golden{0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x05, 0x01, 0x02, 0x03, 0x00, 0x07, 0xAA};
    EXPECT_EQ(m.Buffer(), golden);
    EXPECT_EQ(m.PacketSize(), 10);
    m.Serialize();  // the send side serializes every time it takes a message
    // Serializing again must rebuild the buffer rather than append to it, or it would hold 28
    // bytes instead of 14.
    EXPECT_EQ(m.Buffer(), golden);

    m.UpTag(126);
    m.ExtId(-1);
    m.Serialize();
    EXPECT_EQ(m.Buffer()[12], 126);
    EXPECT_EQ(m.Buffer()[8], 0xFF);
    EXPECT_EQ(m.Buffer()[9], 0xFF);
}

TEST(ByteMsgPacket, ParsesTheServerHeaderAndRefusesAShortOne) {
    ByteMsgPacket m;
    // The server header is 4 + 2 + 1 + 1 + 2 + 1 + 1 = 12 bytes. Ext id and result code are
    // signed: 0x8000 is -32768 and 0xFFFE is -2.
    m.parseHead(Bytes{0x00, 0x00, 0x00, 0x0C, 0x80, 0x00, 0x05, 0x00, 0xFF, 0xFE, 0x09, 0x2A});
    EXPECT_EQ(m.PacketSize(), 12);
    EXPECT_EQ(m.ExtId(), -32768);
    EXPECT_EQ(m.Cmd(), 5);
    EXPECT_EQ(m.Flag(), 0);
    EXPECT_EQ(m.ResultCode(), -2);
    EXPECT_EQ(m.UpTag(), 9);
    EXPECT_EQ(m.DownTag(), 42);
    EXPECT_TRUE(m.Buffer().empty());

    // Cut inside a 2-byte field, then inside a 1-byte field: the stream's messages, and nothing changes.
    EXPECT_EQ(OutOfRange([&] { m.parseHead(Bytes{0, 0, 0, 1, 0x12}); }), "ReadBytes[0]读取数据失败，读取数据超出字节流范围");
    // Eleven bytes cover everything but the down tag, so the failure comes at the last field.
    EXPECT_EQ(OutOfRange([&] { m.parseHead(Bytes{0, 0, 0, 1, 0, 1, 2, 3, 0, 0, 4}); }), "ReadByte读取数据失败，读取数据超出字节流范围");
    // Both cut headers held a complete size of 1, yet the size is still 12: no field may be stored
    // before the whole header has been read.
    EXPECT_EQ(m.PacketSize(), 12);
    EXPECT_EQ(m.DownTag(), 42);
}

TEST(ByteArray, ReadsPastTheLengthThrowTheirMessageAndMoveNothing) {
    struct Case {
        const char* name;
        Bytes data;
        std::function<void(ByteArray&)> read;
        std::string message;
    };
    const std::string tail = "读取数据失败，读取数据超出字节流范围";
    // The texts name the reader that does the work, so ReadUShort reports ReadShort and ReadUInt
    // reports ReadInt. For counted blocks [0] means the count is missing and [1] that it is bad,
    // while ReadString says [0] for both. A boolean takes two bytes, so one is too short.
    const std::vector<Case> cases = {
        {"byte", {}, [](ByteArray& s) { s.ReadByte(); }, "ReadByte" + tail},
        {"boolean", {1}, [](ByteArray& s) { s.ReadBoolean(); }, "ReadBoolean" + tail},
        {"short", {1}, [](ByteArray& s) { s.ReadShort(); }, "ReadShort" + tail},
        {"ushort", {1}, [](ByteArray& s) { s.ReadUShort(); }, "ReadShort" + tail},
        {"int", {1, 2, 3}, [](ByteArray& s) { s.ReadInt(); }, "ReadInt" + tail},
        {"uint", {1, 2, 3}, [](ByteArray& s) { s.ReadUInt(); }, "ReadInt" + tail},
        {"float", {1, 2, 3}, [](ByteArray& s) { s.ReadFloat(); }, "ReadFloat" + tail},
        {"double", {1, 2, 3, 4, 5, 6, 7}, [](ByteArray& s) { s.ReadDouble(); }, "ReadDouble" + tail},
        {"bytes(n)", {1, 2}, [](ByteArray& s) { s.ReadBytes(3); }, "ReadBytes[0]" + tail},
        {"bytes(-1)", {1, 2}, [](ByteArray& s) { s.ReadBytes(-1); }, "ReadBytes[0]" + tail},
        {"block count missing", {1}, [](ByteArray& s) { s.ReadBytes(); }, "ReadBytes[0]" + tail},
        {"block count negative", {0xFF, 0xFF, 1}, [](ByteArray& s) { s.ReadBytes(); }, "ReadBytes[1]" + tail},
        {"block past the length", {3, 0, 1, 2}, [](ByteArray& s) { s.ReadBytes(); }, "ReadBytes[1]" + tail},
        {"text count missing", {1}, [](ByteArray& s) { s.ReadString(); }, "ReadString[0]" + tail},
        {"text past the length", {4, 0, 'a', 'b', 'c'}, [](ByteArray& s) { s.ReadString(); }, "ReadString[0]" + tail},
        {"text count negative", {0xFE, 0xFF, 'a'}, [](ByteArray& s) { s.ReadString(); }, "ReadString[0]" + tail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteArray s(c.data);
        EXPECT_EQ(OutOfRange([&] { c.read(s); }), c.message);
        // Holds also where the count was readable and only the block failed: the cursor goes back
        // before the count.
        EXPECT_EQ(s.Postion(), 0);
        EXPECT_EQ(s.Length(), static_cast<int32_t>(c.data.size()));
    }

    // A text that runs past the length but not past the array is refused too: the array beyond the
    // length holds stale bytes, not server data.
    ByteArray stale(8);
    stale.WriteString("abcdef");
    stale.Postion(0);
    // The string filled all 8 bytes; this write at the start cuts the length to 2 while the
    // letters stay in the array. The count of 6 then asks for bytes that are present but no longer
    // valid.
    stale.WriteShort(6);
    stale.Postion(0);
    EXPECT_NE(OutOfRange([&] { stale.ReadString(); }), "");
    EXPECT_EQ(stale.Postion(), 0);

    // A cursor put outside the array by the property fails on the next access instead of escaping it.
    ByteArray moved(Bytes{1, 2, 3});
    // Setting the cursor does not check it, so the position itself never throws here.
    moved.Postion(-1);
    EXPECT_NE(OutOfRange([&] { moved.ReadByte(); }), "");
    moved.Postion(100);
    EXPECT_NE(OutOfRange([&] { moved.ReadByte(); }), "");
    EXPECT_NE(OutOfRange([&] { moved.WriteByte(1); }), "");
}

TEST(ByteArray, ShortReadThenContinue) {
    ByteArray s(Bytes{0x34, 0x12, 0x56});
    EXPECT_EQ(s.ReadShort(), 0x1234);
    // One byte is left. The refused read must not use it up, so the smaller read after it still
    // finds 0x56.
    EXPECT_EQ(OutOfRange([&] { s.ReadShort(); }), kShort);
    EXPECT_EQ(s.Postion(), 2);
    EXPECT_EQ(s.ReadByte(), 0x56);
}

TEST(ByteArray, WritesFitTheArrayOrWriteNothing) {
    ByteArray s(4);
    s.WriteInt(-2);
    EXPECT_EQ(s.Postion(), 4);
    EXPECT_EQ(s.Length(), 4);
    // The 4-byte array is full, and a stream does not grow.
    EXPECT_NE(OutOfRange([&] { s.WriteByte(9); }), "");
    EXPECT_EQ(s.Postion(), 4);
    EXPECT_EQ(Raw(s), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));

    // A counted block is written whole or not at all.
    ByteArray tight(3);
    // Needs 2 bytes of count and 2 of text in an array of 3. The count alone would fit, so room
    // has to be checked for both before either is written.
    EXPECT_NE(OutOfRange([&] { tight.WriteString("ab"); }), "");
    EXPECT_EQ(tight.Postion(), 0);
    EXPECT_EQ(tight.Length(), 0);

    // Over given bytes longer than the 2048 limit: the write lands, then the limit throws.
    ByteArray big(Bytes(3000, 0));
    big.Postion(2046);
    // 2046 + 4 = 2050 fits the 3000-byte array but passes 2048. Unlike the sized stream in the
    // next test, cursor and length have moved by the time this throws.
    EXPECT_EQ(OutOfRange([&] { big.WriteInt(0x01020304); }), kWriteLimit);
    EXPECT_EQ(big.Postion(), 2050);
    EXPECT_EQ(big.Length(), 2050);
    EXPECT_EQ(big.Buff()[2046], 0x04);

    // Writing after moving back shortens the readable data.
    ByteArray eight(Bytes(8, 0));
    // A write sets the length to where the cursor ends, so the 8 given bytes shrink to 4.
    eight.WriteFloat(1.0f);
    EXPECT_EQ(eight.Length(), 4);
}

TEST(ByteArray, AWritePastTheSizedLimitIsTheLimitErrorAndMovesNothing) {
    struct Case {
        const char* name;
        std::function<void(ByteArray&)> write;
    };
    const Case cases[] = {
        {"int", [](ByteArray& s) { s.WriteInt(1); }},
        {"float", [](ByteArray& s) { s.WriteFloat(1.0f); }},
        {"short", [](ByteArray& s) { s.WriteShort(1); }},
    };
    for (const Case& c : cases) {
        // After the int, 1 byte is left: a short would end at 6 and an int or float at 8, all past
        // 5.
        ByteArray s(5);  // the limit is its size
        s.WriteInt(7);
        EXPECT_EQ(OutOfRange([&] { c.write(s); }), kWriteLimit) << c.name;
        EXPECT_EQ(s.Postion(), 4) << c.name;
        EXPECT_EQ(s.Length(), 4) << c.name;
    }
    // A given array shorter than the 2048 limit still refuses what does not fit it.
    ByteArray small(Bytes(2, 0));
    // 4 bytes are far below the limit, so the error must be a different one from the limit's.
    EXPECT_NE(OutOfRange([&] { small.WriteInt(1); }), kWriteLimit);
    EXPECT_EQ(small.Postion(), 0);
}

TEST(ByteArray, PrimitivesAreLittleEndianAndRoundTrip) {
    ByteArray s(64);
    s.WriteBool(true);
    s.WriteShort(-2);
    s.WriteUShort(0xBEEF);
    s.WriteInt(0x01020304);
    s.WriteUInt(0xFFFFFFFEu);
    s.WriteFloat(1.5f);
    s.WriteDouble(-2.25);
    // A bool is written as two bytes, the others in their natural size: 2 + 2 + 2 + 4 + 4 + 4 + 8
    // = 26. 1.5f is 0x3FC00000, lowest byte first.
    const Bytes expected{0x01, 0x00, 0xFE, 0xFF, 0xEF, 0xBE, 0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF,
                         0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0xC0};
    EXPECT_EQ(Raw(s), expected);

    s.Postion(0);
    EXPECT_TRUE(s.ReadBoolean());
    EXPECT_EQ(s.Postion(), 2);
    EXPECT_EQ(s.ReadShort(), -2);
    EXPECT_EQ(s.ReadUShort(), 0xBEEF);
    EXPECT_EQ(s.ReadInt(), 0x01020304);
    EXPECT_EQ(s.ReadUInt(), 0xFFFFFFFEu);
    EXPECT_EQ(s.ReadFloat(), 1.5f);
    EXPECT_EQ(s.ReadDouble(), -2.25);
    // Reading the values in the order written must end exactly at the length, so no reader takes
    // more or less than its writer put down.
    EXPECT_EQ(s.Postion(), s.Length());
}

TEST(ByteArray, StringsAndByteBlocks) {
    ByteArray s(64);
    s.WriteString("abc");
    EXPECT_EQ(Raw(s), (Bytes{0x03, 0x00, 'a', 'b', 'c'}));
    s.Postion(0);
    EXPECT_EQ(s.ReadString(), "abc");
    EXPECT_EQ(s.Postion(), 5);

    ByteArray utf(64);
    utf.WriteString("数据");
    // The count is in bytes: two characters of three UTF-8 bytes each, after the 2-byte count.
    EXPECT_EQ(utf.Length(), 2 + 6);
    utf.Postion(0);
    EXPECT_EQ(utf.ReadString(), "数据");

    ByteArray blocks(64);
    // The number says how many bytes of the source to take, so the 10 is left out. The flag
    // decides whether a 2-byte count goes in front; the second block has none and must be read
    // with its size given.
    blocks.WriteBytes(Bytes{7, 8, 9, 10}, 3, true);
    blocks.WriteBytes(Bytes{5, 6}, 2, false);
    EXPECT_EQ(Raw(blocks), (Bytes{0x03, 0x00, 7, 8, 9, 5, 6}));
    blocks.Postion(0);
    // Without an argument ReadBytes takes the count from the stream and returns a stream of its
    // own, at position 0 and without the count.
    ByteArray block = blocks.ReadBytes();
    EXPECT_EQ(block.Length(), 3);
    EXPECT_EQ(block.Postion(), 0);
    EXPECT_EQ(Raw(block), (Bytes{7, 8, 9}));
    EXPECT_EQ(blocks.ReadBytes(2), (Bytes{5, 6}));

    ByteArray copy(64);
    copy.WriteBytes(block, true);
    EXPECT_EQ(Raw(copy), (Bytes{0x03, 0x00, 7, 8, 9}));
    // Asks for two bytes of a one-byte source.
    EXPECT_THROW(copy.WriteBytes(Bytes{1}, 2, false), std::out_of_range);
}

TEST(ByteArray, StreamOverGivenBytesSharesThem) {
    // The stream works on the caller's vector itself, so its writes show up there without copying
    // back.
    auto shared = std::make_shared<Bytes>(Bytes{0, 0, 0});
    ByteArray s(shared);
    EXPECT_EQ(s.Length(), 3);
    s.WriteShort(0x0201);
    EXPECT_EQ(*shared, (Bytes{1, 2, 0}));
}

TEST(ByteArray, SocketBlocksAreValidatedBeforeTheStreamChanges) {
    ByteArray s(16);
    // The leading 16-bit length counts itself: 5 is 2 + 3 letters, so the x is left out. The
    // length bytes stay in the stream, and the cursor starts before them.
    ASSERT_TRUE(s.CreateFromSocketBuff(Bytes{0x05, 0x00, 'a', 'b', 'c', 'x'}));
    EXPECT_EQ(s.Length(), 5);
    EXPECT_EQ(s.Postion(), 0);
    EXPECT_EQ(Raw(s), (Bytes{0x05, 0x00, 'a', 'b', 'c'}));

    const std::vector<Bytes> refused = {
        {},                        // nothing to read the length from
        {0x05},                    // half a length
        {0x00, 0x00, 1, 2},        // zero length
        {0x11, 0x00, 1, 2},        // 17: above the stream's limit of 16
        {0x08, 0x00, 1, 2, 3},     // longer than the bytes given
    };
    // The block accepted first must survive each refusal, so the checks have to come before the
    // copy.
    for (const auto& buff : refused) {
        EXPECT_FALSE(s.CreateFromSocketBuff(buff));
        EXPECT_EQ(s.Length(), 5);
        EXPECT_EQ(Raw(s), (Bytes{0x05, 0x00, 'a', 'b', 'c'}));
    }

    // Within the 2048 limit of a stream over given bytes, but longer than its array.
    ByteArray small(Bytes{0, 0, 0});
    Bytes block(10, 0);
    // Makes the little-endian length 10, which matches the bytes given, so only the 3-byte array
    // stands in the way.
    block[0] = 10;
    EXPECT_FALSE(small.CreateFromSocketBuff(block));
    EXPECT_EQ(small.Length(), 3);

    Bytes out{9, 9, 9, 9, 9, 9, 9};
    int32_t n = 0;
    // n receives the number of bytes copied; the rest of a longer target keeps its old content.
    EXPECT_TRUE(s.CopyFromByteArray(out, n));
    EXPECT_EQ(n, 5);
    EXPECT_EQ(out, (Bytes{0x05, 0x00, 'a', 'b', 'c', 9, 9}));
}

TEST(ByteArray, InitBytesArrayLimit) {
    ByteArray s(4);
    // The limit of 4 applies to the count asked for, not to the source: 3 of 5 bytes are accepted.
    s.InitBytesArray(Bytes{1, 2, 3, 4, 5}, 3);
    EXPECT_EQ(s.Length(), 3);
    EXPECT_EQ(s.Postion(), 0);
    EXPECT_EQ(OutOfRange([&] { s.InitBytesArray(Bytes(5, 0), 5); }), "InitBytesArray 初始化失败，超出字节流最大限制");
    // Within the limit, but the source holds only one byte.
    EXPECT_NE(OutOfRange([&] { s.InitBytesArray(Bytes{1}, 2); }), "");
    EXPECT_EQ(s.Length(), 3);
}

TEST(BigEndianByteArray, CountsAndValuesAreBigEndian) {
    BigEndianByteArray s(32);
    s.WriteShort(0x10203);  // low 16 bits
    s.WriteInt(0x01020304);
    s.WriteString("ab");
    s.WriteDouble(1.0);
    // The string's count is big-endian too, as 00 02, and 1.0 is 0x3FF0 followed by six zero
    // bytes.
    const Bytes expected{0x02, 0x03, 0x01, 0x02, 0x03, 0x04, 0x00, 0x02, 'a', 'b',
                         0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(s.Buff().begin(), s.Buff().begin() + s.Length()), expected);
    s.Postion(0);
    EXPECT_EQ(s.ReadShort(), 0x0203);
    EXPECT_EQ(s.ReadInt(), 0x01020304);
    EXPECT_EQ(s.ReadString(), "ab");
    EXPECT_EQ(s.ReadDouble(), 1.0);

    BigEndianByteArray sock(8);
    // Here the length has 4 bytes, does not count itself and is dropped, so the stream holds just
    // the two letters. ByteArray keeps its 2-byte length and counts it.
    EXPECT_TRUE(sock.CreateFromSocketBuff(Bytes{0, 0, 0, 2, 'h', 'i'}));
    EXPECT_EQ(sock.Length(), 2);
    EXPECT_EQ(sock.ReadByte(), 'h');
    EXPECT_FALSE(sock.CreateFromSocketBuff(Bytes{0, 0, 0, 3, 'h', 'i'}));
    // 0xFFFFFFFF is -1 as a signed length, and must not pass as a small one.
    EXPECT_FALSE(sock.CreateFromSocketBuff(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 'h'}));
    EXPECT_EQ(sock.Length(), 2);
    // Still 1 from reading the h: a refused block does not rewind the cursor either.
    EXPECT_EQ(sock.Postion(), 1);
}
