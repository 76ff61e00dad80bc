// The KCP core of a battle connection taking datagrams from the network, between updates, receives
// and sends of its owner.
//
// Input: [config] then operations, each an op byte and its operands:
//   op % 4 == 0: a datagram (2-byte length % 2048, then its bytes) for Input;
//   op % 4 == 1: time moves on (1 + byte * 5 ms), then Update and Check;
//   op % 4 == 2: a receive (PeekSize, then Receive);
//   op % 4 == 3: a send of (2-byte length) bytes.
// config bit 0: no-delay mode; bit 1: stream mode; bits 2-3: the windows; bits 4-5: the MTU.
// Every answer must be one the core documents, every datagram it sends at most an MTU long, a receive
// must hand over exactly the message size PeekSize announced, and Check must name a time within one
// interval.
#include <array>

#include "fuzz/fuzz_support.h"
#include "net/byte_buf.h"
#include "net/kcp.h"

namespace {

using Framework::ByteBuf;
using Framework::Kcp;

constexpr uint32_t kConv = 1;

class Sink final : public Framework::IKcpOutput {
public:
    explicit Sink(int32_t mtu) : mtu_(mtu) {}
    void Output(ByteBuf msg, Kcp&, void*) override {
        FUZZ_CHECK(msg.ReadableBytes() > 0 && msg.ReadableBytes() <= mtu_,
                   "a datagram of " + std::to_string(msg.ReadableBytes()) + " bytes for an MTU of " + std::to_string(mtu_));
        ++datagrams;
    }
    size_t datagrams = 0;

private:
    int32_t mtu_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Prepare();
    fuzz::Reader in(data, size);
    const uint8_t config = in.Byte();
    static constexpr std::array<std::array<int32_t, 2>, 4> kWindows{{{32, 32}, {128, 128}, {1, 1}, {255, 4}}};
    static constexpr std::array<int32_t, 4> kMtus{1400, 576, 50, 200};
    const int32_t mtu = kMtus[(config >> 4) & 3];
    const int32_t interval = (config & 1) ? 10 : 100;

    Sink sink(mtu);
    Kcp kcp(kConv, &sink, nullptr);
    FUZZ_CHECK(kcp.SetMtu(mtu) == 0, "the MTU was refused");
    if (config & 1) kcp.NoDelay(1, interval, 2, 1);
    else kcp.NoDelay(0, interval, 0, 0);
    kcp.SetStream((config & 2) != 0);
    kcp.WndSize(kWindows[(config >> 2) & 3][0], kWindows[(config >> 2) & 3][1]);

    int64_t now = 0;
    while (!in.Empty()) {
        switch (in.Byte() % 4) {
            case 0: {
                const auto bytes = in.Take(in.U16() % 2048);
                ByteBuf datagram(fuzz::Vector(bytes));
                const int32_t rc = kcp.Input(datagram);
                FUZZ_CHECK(rc <= 0 && rc >= -6, "Input answered " + std::to_string(rc));
                break;
            }
            case 1: {
                now += 1 + int64_t{in.Byte()} * 5;
                kcp.Update(now);
                const uint32_t next = kcp.Check(now);
                const auto wait = static_cast<int32_t>(next - static_cast<uint32_t>(now));
                FUZZ_CHECK(wait >= 0 && wait <= interval, "Check named a time " + std::to_string(wait) + " ms away");
                break;
            }
            case 2: {
                const int32_t peek = kcp.PeekSize();
                ByteBuf out;
                const int32_t rc = kcp.Receive(out);
                if (peek >= 0) {
                    FUZZ_CHECK(rc == peek && out.ReadableBytes() == peek,
                               "Receive gave " + std::to_string(rc) + " after PeekSize " + std::to_string(peek));
                } else {
                    FUZZ_CHECK(rc == -1 || rc == -2, "Receive answered " + std::to_string(rc) + " with nothing to give");
                    FUZZ_CHECK(out.ReadableBytes() == 0, "a refused receive wrote bytes");
                }
                break;
            }
            case 3: {
                const uint16_t n = in.U16();
                std::vector<uint8_t> payload(n);
                for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 31 + 7);
                ByteBuf message(std::move(payload));
                const int32_t rc = kcp.Send(message);
                FUZZ_CHECK(rc == 0 || rc == -1 || rc == -2, "Send answered " + std::to_string(rc));
                FUZZ_CHECK(rc != -1 || n == 0, "a message of " + std::to_string(n) + " bytes was called empty");
                break;
            }
        }
    }
    (void)kcp.WaitSnd();
    (void)kcp.GetStat();
    for (int32_t type = 0; type < 4; ++type)
        for (int32_t math = 0; math < 5; ++math) (void)kcp.GetStatValue(type, math);
    return 0;
}
