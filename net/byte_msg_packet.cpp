/*
 * Converts message headers between their fields and big-endian bytes. Parsing fills the fields
 * from a received header and leaves the body to be set through Buffer; serializing combines the
 * fields with the stored body and replaces Buffer with a complete outgoing message, so one object
 * holds either the received body or the bytes to send there.
 */
#include "net/byte_msg_packet.h"

#include <limits>
#include <stdexcept>

#include "net/byte_array.h"

namespace Framework {

const std::vector<uint8_t> ByteMsgPacket::Buff0{};

std::shared_ptr<IMsgPacket> ByteMsgPacket::GetInstance() { return std::make_shared<ByteMsgPacket>(); }

namespace {

// Each byte shifts the earlier ones up by eight bits: {0x01, 0x02} gives 0x0102 = 258. More than
// four bytes would push the first ones out.
uint32_t BigEndian(const std::vector<uint8_t>& bytes) {
    uint32_t value = 0;
    for (uint8_t b : bytes) value = (value << 8) | b;
    return value;
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (i * 8)));
}

} // namespace

void ByteMsgPacket::parseHead(std::span<const uint8_t> head) {
    // Read through a stream so that a short head fails with the stream's own messages; the fields are
    // assigned only once the whole header has been read.
    ByteArray in(std::vector<uint8_t>(head.begin(), head.end()));
    const auto size = static_cast<int32_t>(BigEndian(in.ReadBytes(4)));
    const auto ext = static_cast<int16_t>(BigEndian(in.ReadBytes(2)));
    const uint8_t c = in.ReadByte();
    const uint8_t f = in.ReadByte();
    const auto result = static_cast<int16_t>(BigEndian(in.ReadBytes(2)));
    const uint8_t up = in.ReadByte();
    const uint8_t down = in.ReadByte();
    packetSize = size;
    extId = ext;
    cmd = c;
    flag = f;
    resultCode = result;
    upTag = up;
    downTag = down;
}

void ByteMsgPacket::Serialize() {
    const std::vector<uint8_t>& body = sendData.empty() ? Buff0 : sendData;
    // The length leaves out its own four bytes: a 10-byte body gives 13 + 10 - 4 = 19. Computing
    // in 64 bits lets the limit be checked before the value is narrowed.
    const int64_t size = int64_t{SEND_HEADER_SIZE} + static_cast<int64_t>(body.size()) - 4;
    if (size > std::numeric_limits<int32_t>::max()) throw std::length_error("ByteMsgPacket: body too long");
    packetSize = static_cast<int32_t>(size);
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(size) + 4);
    PutBigEndian(out, static_cast<uint32_t>(packetSize), 4);
    PutBigEndian(out, static_cast<uint32_t>(seqNo), 4);
    PutBigEndian(out, static_cast<uint16_t>(extId), 2);
    out.push_back(cmd);
    out.push_back(flag);
    out.push_back(upTag);
    out.insert(out.end(), body.begin(), body.end());
    buffer = std::move(out);
}

} // namespace Framework
