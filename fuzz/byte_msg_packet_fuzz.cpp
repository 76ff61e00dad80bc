// The byte message's server header (parseHead) and the client message it builds (Serialize).
//
// Input: the bytes parseHead reads; the same bytes, after the first 12, are the body of a message to
// send whose header fields come from the first bytes. A short head fails and changes nothing; a full
// one gives the big-endian fields; Serialize gives the 13-byte header and the body, the same bytes
// every time.
#include <algorithm>
#include <stdexcept>

#include "fuzz/fuzz_support.h"
#include "net/byte_msg_packet.h"

namespace {

using Framework::ByteMsgPacket;

uint32_t BigEndianAt(std::span<const uint8_t> b, size_t at, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

// A header every field of which differs from a zeroed message.
const uint8_t kKnownHead[12] = {0, 0, 0, 9, 0x12, 0x34, 7, 1, 0xFF, 0xFE, 3, 4};

void CheckHead(const ByteMsgPacket& m, std::span<const uint8_t> h, const char* what) {
    FUZZ_CHECK(m.PacketSize() == static_cast<int32_t>(BigEndianAt(h, 0, 4)), what);
    FUZZ_CHECK(m.ExtId() == static_cast<int16_t>(BigEndianAt(h, 4, 2)), what);
    FUZZ_CHECK(m.Cmd() == h[6] && m.Flag() == h[7], what);
    FUZZ_CHECK(m.ResultCode() == static_cast<int16_t>(BigEndianAt(h, 8, 2)), what);
    FUZZ_CHECK(m.UpTag() == h[10] && m.DownTag() == h[11], what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Prepare();
    const std::span<const uint8_t> input(data, size);

    ByteMsgPacket received;
    received.parseHead(kKnownHead);
    try {
        received.parseHead(input);
        FUZZ_CHECK(size >= ByteMsgPacket::RECEIVE_HEADER_SIZE, "a short head was taken");
        CheckHead(received, input, "the fields are not the header's");
    } catch (const std::out_of_range&) {
        FUZZ_CHECK(size < ByteMsgPacket::RECEIVE_HEADER_SIZE, "a full head was refused");
        CheckHead(received, kKnownHead, "a refused head changed the message");
    }

    fuzz::Reader in(data, size);
    ByteMsgPacket sent;
    const int32_t seqNo = static_cast<int32_t>(in.U32());
    const auto extId = static_cast<int16_t>(in.U16());
    const uint8_t cmd = in.Byte(), flag = in.Byte(), upTag = in.Byte();
    sent.SeqNo(seqNo);
    sent.ExtId(extId);
    sent.Cmd(cmd);
    sent.Flag(flag);
    sent.UpTag(upTag);
    const std::vector<uint8_t> body = fuzz::Vector(input.subspan(std::min<size_t>(size, 12)));
    sent.SetSendData(body);
    sent.Serialize();
    const std::vector<uint8_t> wire = sent.Buffer();
    FUZZ_CHECK(wire.size() == ByteMsgPacket::SEND_HEADER_SIZE + body.size(), "the wire bytes have another length");
    FUZZ_CHECK(sent.PacketSize() == static_cast<int32_t>(9 + body.size()), "packetSize is not 9 + body");
    const std::span<const uint8_t> w(wire);
    FUZZ_CHECK(BigEndianAt(w, 0, 4) == static_cast<uint32_t>(sent.PacketSize()), "packetSize on the wire");
    FUZZ_CHECK(BigEndianAt(w, 4, 4) == static_cast<uint32_t>(seqNo), "seqNo on the wire");
    FUZZ_CHECK(BigEndianAt(w, 8, 2) == static_cast<uint16_t>(extId), "extId on the wire");
    FUZZ_CHECK(w[10] == cmd && w[11] == flag && w[12] == upTag, "cmd, flag, upTag on the wire");
    FUZZ_CHECK(std::equal(body.begin(), body.end(), wire.begin() + 13), "the body on the wire");
    sent.Serialize();
    FUZZ_CHECK(sent.Buffer() == wire, "a second Serialize gave other bytes");
    return 0;
}
