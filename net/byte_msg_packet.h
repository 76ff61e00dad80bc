#pragma once
// The byte message: a fixed big-endian header followed by an opaque body that only the scripts read.
//
// Client to server (13-byte header): packetSize int32 (9 + body length), seqNo int32, extId int16,
// cmd uint8, flag uint8, upTag uint8, body.
// Server to client (12-byte header): packetSize int32, extId int16, cmd uint8, flag uint8,
// resultCode int16, upTag uint8, downTag uint8, body (on TCP packetSize - 8 bytes).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Framework {

// A message as the connections see it; ByteMsgPacket is the only kind.
class IMsgPacket {
public:
    virtual ~IMsgPacket() = default;

    // Fills the header fields from a 12-byte server header; a shorter head throws std::out_of_range
    // and leaves the message unchanged.
    virtual void parseHead(std::span<const uint8_t> head) = 0;
    virtual int32_t PacketSize() const = 0;
    virtual void SeqNo(int32_t value) = 0;
    virtual int16_t ExtId() const = 0;
    virtual void ExtId(int16_t value) = 0;
    virtual uint8_t Cmd() const = 0;
    virtual void Cmd(uint8_t value) = 0;
    virtual uint8_t Flag() const = 0;
    virtual void Flag(uint8_t value) = 0;
    virtual int16_t ResultCode() const = 0;
    virtual uint8_t UpTag() const = 0;
    virtual void UpTag(uint8_t value) = 0;
    virtual uint8_t DownTag() const = 0;
    // After Serialize: the complete wire bytes. On a received message: its body.
    virtual const std::vector<uint8_t>& Buffer() const = 0;
    virtual void Buffer(std::vector<uint8_t> value) = 0;
    // Builds the wire bytes of an outgoing message into Buffer; the same bytes every time.
    virtual void Serialize() = 0;
    // The body to send; an empty one sends no body.
    virtual void SetSendData(std::vector<uint8_t> data) = 0;
};

class ByteMsgPacket final : public IMsgPacket {
public:
    static constexpr int32_t RECEIVE_HEADER_SIZE = 12;
    static constexpr int32_t SEND_HEADER_SIZE = 13;
    static constexpr int32_t MAX_RECV_SIZE = 10485760;       // 0xA00000: longest server body
    static constexpr int32_t MAX_SEND_SIZE = 0x20000 - 13;   // 131059: largest client packetSize
    static const std::vector<uint8_t> Buff0;                 // the body when none was given

    static std::shared_ptr<IMsgPacket> GetInstance();

    void parseHead(std::span<const uint8_t> head) override;
    int32_t PacketSize() const override { return packetSize; }
    void SeqNo(int32_t value) override { seqNo = value; }
    int16_t ExtId() const override { return extId; }
    void ExtId(int16_t value) override { extId = value; }
    uint8_t Cmd() const override { return cmd; }
    void Cmd(uint8_t value) override { cmd = value; }
    uint8_t Flag() const override { return flag; }
    void Flag(uint8_t value) override { flag = value; }
    int16_t ResultCode() const override { return resultCode; }
    uint8_t UpTag() const override { return upTag; }
    void UpTag(uint8_t value) override { upTag = value; }
    uint8_t DownTag() const override { return downTag; }
    const std::vector<uint8_t>& Buffer() const override { return buffer; }
    void Buffer(std::vector<uint8_t> value) override { buffer = std::move(value); }
    void Serialize() override;
    void SetSendData(std::vector<uint8_t> data) override { sendData = std::move(data); }
    // Bytes of the body to send.
    size_t SendDataSize() const { return sendData.size(); }

private:
    std::vector<uint8_t> sendData;
    std::vector<uint8_t> buffer;
    int32_t packetSize = 0;
    int32_t seqNo = 0;
    int16_t extId = 0;
    uint8_t cmd = 0;
    uint8_t flag = 0;
    int16_t resultCode = 0;
    uint8_t upTag = 0;
    uint8_t downTag = 0;
};

} // namespace Framework
