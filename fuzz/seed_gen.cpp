// Writes the generated seeds of every fuzz target into fuzz/corpus/<target>/ (or the folder given as the
// first argument): a handful of small valid inputs and edge cases each, named after what they hold.
// Inputs kept from findings live in the same folders under their own names; this leaves them alone.
//
//   cmake --build build --target selvane_fuzz_seeds && build/fuzz/selvane_fuzz_seeds
#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>
#include <stb/stb_image_write.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/nav/nav_mesh.h"
#include "fuzz/pb_schema.h"
#include "net/byte_msg_packet.h"
#include "tools/bundle_builder.h"

namespace {

namespace fs = std::filesystem;
namespace gp = google::protobuf;
using Bytes = std::vector<uint8_t>;

// Set once at the start of main, before the first seed function runs. Both Write overloads place
// their files under it, so nothing may be written earlier.
fs::path gRoot;

// Creates the target's folder on first use and truncates a seed of the same name, so a second run
// gives the same set again instead of appending. A file that cannot be opened leaves the stream
// failed, the write then does nothing, and the check turns that into an exception which ends the
// whole run in main.
void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
    const fs::path dir = gRoot / target;
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + (dir / name).string());
}

// Copies the string by its length, so zero bytes inside it are kept. A plain literal converted on
// the way in stops at its first zero byte, which is why binary literals further down are passed
// with an explicit length.
void Write(const std::string& target, const std::string& name, const std::string& text) {
    Write(target, name, Bytes(text.begin(), text.end()));
}

// Joins the parts in order. Inside the braces {7} is one byte of value 7 and {1, 0} is two bytes,
// while a run of equal bytes has to be spelled with parentheses, as in Bytes(8, 0x80).
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Most significant byte first: BE(0x1234, 2) gives 12 34. Bits above the width are dropped without
// notice, and the width must not exceed 8, because shifting a 64-bit value by 64 or more is
// undefined.
Bytes BE(uint64_t v, int width) {
    Bytes out;
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (i * 8)));
    return out;
}

// Least significant byte first: LE(0xFFFE, 2) gives FE FF. The limits of BE on width and dropped
// bits hold here too.
Bytes LE(uint64_t v, int width) {
    Bytes out;
    for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(v >> (i * 8)));
    return out;
}

// ---- net ------------------------------------------------------------------------------------------

void ByteArraySeeds() {
    const std::string t = "byte_array";
    // [kind] [op count] [ops] [data]; kind bit 0 big-endian, (kind >> 1) % 3 the construction.
    auto input = [](uint8_t kind, const Bytes& ops, const Bytes& data) {
        // The operation count is a single byte, so a seed can list at most 255 operations before
        // the count wraps and operations are taken for data.
        return Cat({{kind, static_cast<uint8_t>(ops.size())}, ops, data});
    };
    // One operation list serves both byte orders. The two data blocks below carry the same values
    // in the same sequence, so a new operation here needs its bytes added to both.
    const Bytes reads{0, 1, 2, 3, 4, 5, 6, 7, 8, 10};
    const Bytes leData = Cat({{7}, {1, 0}, LE(0xBEEF, 2), LE(0xFFFE, 2), LE(0x12345678, 4), LE(0x89ABCDEF, 4),
                              LE(0x3FC00000, 4), LE(0x3FF0000000000000ull, 8), LE(2, 2), Str("hi"), LE(3, 2), Str("abc")});
    Write(t, "le-every-read", input(0, reads, leData));
    const Bytes beData = Cat({{7}, {1, 0}, BE(0xBEEF, 2), BE(0xFFFE, 2), BE(0x12345678, 4), BE(0x89ABCDEF, 4),
                              BE(0x3FC00000, 4), BE(0x3FF0000000000000ull, 8), BE(2, 2), Str("hi"), BE(3, 2), Str("abc")});
    Write(t, "be-every-read", input(1, reads, beData));
    // Kind 2 has bit 0 clear, so little-endian, and (2 >> 1) % 3 = 1 picks construction 1. Kind 3
    // is the same construction in big-endian, and kind 4 below gives construction 2,
    // little-endian.
    Write(t, "le-socket-block", input(2, {4, 8, 0}, Cat({LE(10, 2), LE(7, 4), LE(2, 2), Str("ok")})));
    Write(t, "be-socket-block", input(3, {4, 8, 0}, Cat({BE(8, 4), BE(7, 4), BE(2, 2), Str("ok"), {0xEE}})));
    Write(t, "negative-and-long-counts", input(0, {8, 10, 9, 0xFF, 9, 5}, Cat({LE(0xFFFF, 2), Str("abcde")})));
    Write(t, "cursor-moved-outside", input(0, {11, 0x7F, 4, 11, 0x80, 0, 11, 0x80, 8, 10}, Str("0123456789")));
    Write(t, "writes-on-a-small-stream", input(4, {16, 0, 12, 1, 2, 3, 4, 13, 3, 17, 11, 0xF8, 8, 16, 20, 14, 0, 15, 5, 0},
                                               Cat({LE(6, 2), Str("abcd"), Str("xyz")})));
    Write(t, "empty", Bytes{});
}

void ByteMsgPacketSeeds() {
    const std::string t = "byte_msg_packet";
    // Twelve bytes: a 4-byte size and the 8 bytes that the size also counts. The size of 10 is
    // therefore those 8 plus the two bytes of "hi"; header-only keeps the 10 and so announces a
    // body that never comes.
    const Bytes head = Cat({BE(10, 4), BE(0x1234, 2), {7, 1}, BE(0xFFFE, 2), {3, 4}});
    Write(t, "header-and-body", Cat({head, Str("hi")}));
    Write(t, "header-only", head);
    Write(t, "short-head", Bytes(head.begin(), head.end() - 1));
    // Still twelve bytes long, so only the value is odd: 0xFFFFFFFF is -1 when read as a signed
    // 32-bit number.
    Write(t, "negative-size", Cat({BE(0xFFFFFFFF, 4), Bytes(8, 0x80)}));
    Write(t, "empty", Bytes{});
}

// The size field does not count itself, only the 8 header bytes after it and the body: "hello"
// gives 13. A packetSize of zero or more replaces the claim alone and leaves the body as it is,
// which is how seeds with a false size are made; -1 means the true size.
Bytes ServerMessage(uint16_t extId, uint8_t cmd, uint16_t resultCode, uint8_t downTag, const Bytes& body,
                    int64_t packetSize = -1) {
    const uint32_t size = packetSize >= 0 ? static_cast<uint32_t>(packetSize) : static_cast<uint32_t>(8 + body.size());
    return Cat({BE(size, 4), BE(extId, 2), {cmd, 0}, BE(resultCode, 2), {0, downTag}, body});
}

void MsgReceiverSeeds() {
    const std::string t = "msg_receiver";
    // 17 bytes and then 12, the second message having no body. The next two seeds share this
    // stream and differ only in the leading byte.
    const Bytes two = Cat({ServerMessage(1, 2, 0, 9, Str("hello")), ServerMessage(3, 4, 2, 0, {})});
    Write(t, "two-messages-at-once", Cat({{0}, two}));
    Write(t, "two-messages-a-byte-per-read", Cat({{1}, two}));
    Write(t, "header-in-pieces-of-5", Cat({{5}, ServerMessage(7, 8, 1, 1, Bytes(20, 'x'))}));
    // Claims 108 bytes, 8 of header and 100 of body, but only 10 body bytes follow, so the stream
    // ends 90 short.
    Write(t, "body-cut-short", Cat({{0}, ServerMessage(1, 1, 0, 0, Bytes(10, 'y'), 8 + 100)}));
    // A size of 7 cannot cover even the 8 header bytes it has to count. The well-formed message
    // behind it shows whether reading goes on after the bad size.
    Write(t, "size-below-8-ends-the-stream", Cat({{0}, ServerMessage(1, 1, 0, 0, {}, 7), ServerMessage(2, 2, 0, 0, {})}));
    // Taking the 8 header bytes off the claim leaves a body of MAX_RECV_SIZE + 1, the smallest
    // that is over the limit. The sum is done in 64 bits so that it cannot overflow an int.
    Write(t, "body-above-the-limit",
          Cat({{0}, ServerMessage(1, 1, 0, 0, {}, int64_t{Framework::ByteMsgPacket::MAX_RECV_SIZE} + 9)}));
    // One complete message, then 7 of the 12 bytes that a next header would need.
    Write(t, "header-cut-short", Cat({{3}, ServerMessage(5, 5, 0, 0, Str("ab")), Bytes(7, 0)}));
    Write(t, "empty-stream", Bytes{0});
}

// A KCP segment as the server sends it: big-endian header, then the payload.
Bytes Segment(uint8_t cmd, uint8_t frg, uint16_t wnd, uint32_t ts, uint32_t sn, uint32_t una, const Bytes& payload,
              uint32_t conv = 1, int64_t len = -1) {
    // The header is 24 bytes: 4 + 1 + 1 + 2 + 4 + 4 + 4 + 4. A len of zero or more overrides the
    // length field without touching the payload, so a segment can promise more than it carries.
    return Cat({BE(conv, 4), {cmd, frg}, BE(wnd, 2), BE(ts, 4), BE(sn, 4), BE(una, 4),
                BE(len >= 0 ? static_cast<uint32_t>(len) : static_cast<uint32_t>(payload.size()), 4), payload});
}

void KcpSeeds() {
    const std::string t = "kcp";
    // Operations: 0 datagram (2-byte length, bytes), 1 time (byte * 5 ms), 2 receive, 3 send (2-byte length).
    auto datagram = [](const Bytes& d) { return Cat({{0}, LE(d.size(), 2), d}); };
    // 20 steps of 5 ms, so each tick moves the clock by 100 ms. One byte allows at most 255 steps,
    // 1275 ms.
    const Bytes tick{1, 20};
    const Bytes recv{2};
    auto send = [](uint16_t n) { return Cat({{3}, LE(n, 2)}); };
    // Fragment number 0 marks a message complete in one segment, so the first receive can take
    // "hello" and the second finds the queue drained.
    Write(t, "push-then-receive", Cat({{0}, tick, datagram(Segment(81, 0, 32, 0, 0, 0, Str("hello"))), tick, recv, recv}));
    // KCP counts fragments down to 0, so frg 1 followed by frg 0 makes a single message, "abcd",
    // out of two segments that share a datagram.
    Write(t, "fragments-in-one-datagram",
          Cat({{0}, tick, datagram(Cat({Segment(81, 1, 32, 5, 0, 0, Str("ab")), Segment(81, 0, 32, 5, 1, 0, Str("cd"))})),
               recv, tick}));
    // Sequence numbers arrive as 2, 1, 1, 0. KCP hands nothing over until 0 is there; then "a",
    // "b" and "c" come out in order, the repeated 1 is dropped, and the fourth receive has nothing
    // left.
    Write(t, "out-of-order-and-repeated",
          Cat({{0}, tick, datagram(Segment(81, 0, 32, 1, 2, 0, Str("c"))), datagram(Segment(81, 0, 32, 1, 1, 0, Str("b"))),
               datagram(Segment(81, 0, 32, 1, 1, 0, Str("b"))), datagram(Segment(81, 0, 32, 1, 0, 0, Str("a"))), recv,
               recv, recv, recv}));
    // At KCP's default MTU of 1400, 3000 bytes split into three segments, numbered 0 to 2. The
    // acknowledgements (command 82) name 0 and then 2, leaving a gap at 1, and the final push
    // closes it with una 3, which confirms everything below 3.
    Write(t, "send-then-acknowledged",
          Cat({{0}, send(3000), tick, tick, datagram(Segment(82, 0, 32, 100, 0, 1, {})),
               datagram(Segment(82, 0, 32, 100, 2, 1, {})), tick, datagram(Segment(81, 0, 32, 0, 0, 3, Str("x"))), tick}));
    // Command 84 announces a window of 0, so KCP holds the 10 queued bytes back while 2650 ms
    // pass. Command 83 then asks for this side's window and, by its own wnd of 32, opens the
    // peer's again.
    Write(t, "window-probe-and-tell",
          Cat({{0}, send(10), datagram(Segment(84, 0, 0, 0, 0, 0, {})), tick, Bytes{1, 255}, Bytes{1, 255},
               datagram(Segment(83, 0, 32, 0, 0, 0, {})), tick}));
    // None of these codes is among KCP's own 81 to 84. The first one also carries conversation
    // number 9, where the other two use the default 1.
    Write(t, "ending-commands", Cat({{0}, datagram(Segment(73, 0, 0, 0, 0, 0, {}, 9)), datagram(Segment(74, 0, 0, 0, 0, 0, {})),
                                     datagram(Segment(75, 0, 0, 0, 0, 0, {}))}));
    // Four separate faults: a length of 9 over two payload bytes, a command KCP does not know, a
    // conversation number other than 1, and a datagram one byte short of the 24-byte header.
    Write(t, "bad-length-and-command",
          Cat({{0}, datagram(Segment(81, 0, 32, 0, 0, 0, Str("ab"), 1, 9)), datagram(Segment(99, 0, 32, 0, 0, 0, {})),
               datagram(Segment(81, 0, 32, 0, 0, 0, {}, 2)), datagram(Bytes(23, 0))}));
    // The option byte comes to 35: bits 0 and 1 set, and 2 in the bits from 4 up. The later
    // send(0) adds a message without any bytes.
    Write(t, "stream-nodelay-small-mtu",
          Cat({{static_cast<uint8_t>(1 | 2 | (2 << 4))}, send(100), send(7), tick, datagram(Segment(81, 0, 1, 0, 0, 0, Str("abc"))),
               recv, send(0), tick}));
    Write(t, "empty", Bytes{});
}

// ---- bundles --------------------------------------------------------------------------------------

Bytes Png(int w, int h) {
    // Four bytes per pixel, all 0x80, alpha included, so the image is half-transparent grey. The
    // row stride given to the encoder, w * 4, has to match this tight layout.
    std::vector<uint8_t> rgba(static_cast<size_t>(w * h * 4), 0x80);
    Bytes out;
    // The encoder hands its output to the callback, which appends to the Bytes passed as context.
    // Appending keeps the result right however many pieces the output comes in.
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* o = static_cast<Bytes*>(context);
            o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &out, w, h, 4, rgba.data(), w * 4);
    return out;
}

Bytes Wav() {
    // Four 16-bit samples; 0xFC18 is -1000 in two's complement, so the wave swings evenly around
    // zero.
    const Bytes samples = Cat({LE(0, 2), LE(1000, 2), LE(0xFC18, 2), LE(0, 2)});
    // PCM, one channel, 8000 samples a second, 16 bits. The derived fields must agree with these:
    // 2 bytes per frame, and 8000 * 2 = 16000 bytes a second.
    const Bytes fmt = Cat({LE(1, 2), LE(1, 2), LE(8000, 4), LE(16000, 4), LE(2, 2), LE(16, 2)});
    // The RIFF size counts everything after itself: 4 for "WAVE", 8 + 16 for the format chunk and
    // 8 + 8 for the samples, 44 in all, in a file of 52 bytes.
    return Cat({Str("RIFF"), LE(4 + 8 + fmt.size() + 8 + samples.size(), 4), Str("WAVE"), Str("fmt "), LE(fmt.size(), 4),
                fmt, Str("data"), LE(samples.size(), 4), samples});
}

// Sets the size a zip's local header and central directory claim for the entry `name`.
Bytes WithClaimedSize(Bytes zip, const std::string& name, uint32_t size) {
    auto u16 = [&](size_t at) { return static_cast<size_t>(zip[at] | (zip[at + 1] << 8)); };
    auto put32 = [&](size_t at) {
        for (int i = 0; i < 4; ++i) zip[at + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
    };
    auto named = [&](size_t at) { return zip.size() >= at + name.size() && std::equal(name.begin(), name.end(), zip.begin() + static_cast<long>(at)); };
    // Tries each offset instead of walking the directory, and needs both a signature and the
    // wanted name to match before it changes anything. The bound of 46, the fixed part of a
    // central directory header, keeps the field reads inside the buffer; named checks the variable
    // part itself.
    for (size_t i = 0; i + 46 <= zip.size(); ++i) {
        if (zip[i] != 'P' || zip[i + 1] != 'K') continue;
        // Local header: name length at 26, name at 30, uncompressed size at 22. The central header
        // below keeps the same fields at 28, 46 and 24. Both are changed so that the two claims
        // agree, while the compressed size stays true and the entry's data can still be located.
        if (zip[i + 2] == 3 && zip[i + 3] == 4 && u16(i + 26) == name.size() && named(i + 30)) put32(i + 22);
        if (zip[i + 2] == 1 && zip[i + 3] == 2 && u16(i + 28) == name.size() && named(i + 46)) put32(i + 24);
    }
    return zip;
}

// A bundle described for the target to write: [1] [index length] [index] then (name, data) entries.
Bytes Described(const std::string& index, const std::vector<std::pair<std::string, Bytes>>& entries) {
    // The index length takes two bytes, so an index must stay below 65536 bytes. Each entry has a
    // one-byte name length and a two-byte data length: ("x", "?") becomes 1, 'x', 1, 0, '?'.
    // Anything longer would wrap and shift all that follows.
    Bytes out = Cat({{1}, LE(index.size(), 2), Str(index)});
    for (const auto& [name, data] : entries) out = Cat({out, {static_cast<uint8_t>(name.size())}, Str(name), LE(data.size(), 2), data});
    return out;
}

void BundleSeeds() {
    const std::string t = "bundle";
    using tools::AssetDesc;
    using tools::BundleDesc;
    // Bundle files as they are (mode byte 0).
    auto file = [](const Bytes& zip) { return Cat({{0}, zip}); };
    const BundleDesc text{"a.data", {}, {AssetDesc{"assets/a.txt", "TextAsset", Str("hello")}}};
    Write(t, "text-asset", file(tools::BuildBundle(text)));
    // The sprite's rect takes a 1x1 corner of its own 2x2 image, so it lies inside the picture,
    // unlike the one in described-odd-sprite-fields.
    AssetDesc sprite{"assets/icon_sprite.png", "Sprite", Png(2, 2)};
    sprite.fields = {{"rect", {0, 0, 1, 1}}, {"pivot", {0.5, 0.5}}, {"border", {0, 0, 0, 0}}, {"pixelsPerUnit", 50}};
    Write(t, "texture-and-sprite",
          file(tools::BuildBundle(BundleDesc{"ui/icon.png.data", {}, {AssetDesc{"assets/icon.png", "Texture2D", Png(2, 2)}, sprite}})));
    Write(t, "audio-clip", file(tools::BuildBundle(BundleDesc{"s.data", {}, {AssetDesc{"assets/beep.wav", "AudioClip", Wav()}}})));
    const std::string prefab = R"({"name":"Panel","layer":5,"children":[{"name":"Icon","transform":{"position":[1,2,3]}}]})";
    Write(t, "prefab", file(tools::BuildBundle(BundleDesc{"p.data", {}, {AssetDesc{"assets/panel.prefab", "Prefab", Str(prefab)}}})));
    // The dependency is by bundle name, so the string in icon's list must equal common's name
    // exactly for the manifest to link the two.
    const BundleDesc common{"ui/common.data", {}, {AssetDesc{"assets/common.txt", "TextAsset", Str("c")}}};
    const BundleDesc icon{"ui/icon.data", {"ui/common.data"}, {AssetDesc{"assets/icon.txt", "TextAsset", Str("i")}}};
    Write(t, "main-manifest", file(tools::BuildManifestBundle({common, icon})));
    Write(t, "no-assets", file(tools::BuildBundle(BundleDesc{"e.data", {}, {}})));
    // Begins with a local header signature but has no directory behind it. The space after \4
    // matters: an octal escape would swallow a following octal digit.
    Write(t, "not-a-zip", file(Str("PK\3\4 not really")));
    // Zip directories that claim far more than the file holds.
    Write(t, "index-claims-4gib", file(WithClaimedSize(tools::BuildBundle(text), "bundle.json", 0xFFFFFFF0u)));
    // 0xFFFFFFF0 is just under 4 GiB and deliberately not 0xFFFFFFFF, which zip64 reserves to mean
    // that the real size stands in an extra field.
    Write(t, "asset-claims-4gib", file(WithClaimedSize(tools::BuildBundle(text), "assets/a.txt", 0xFFFFFFF0u)));

    // Bundles described for the target to write, so that index and decoders see the fuzzed bytes.
    const std::string every =
        R"({"format":1,"assets":[{"name":"t.txt","type":"TextAsset"},{"name":"i.png","type":"Texture2D"},)"
        R"({"name":"s.png","type":"Sprite","rect":[0,0,2,1],"pivot":[0,1],"border":[1,0,0,0],"pixelsPerUnit":32},)"
        R"({"name":"b.wav","type":"AudioClip"},{"name":"p.prefab","type":"Prefab"},)"
        R"({"name":"assetbundlemanifest","type":"BundleManifest"}]})";
    const std::string manifest =
        R"({"bundles":[{"name":"a.data","dependencies":["b.data"],"allDependencies":["b.data"],)"
        R"("hash":"0123456789abcdef0123456789abcdef"},{"name":"b.data","dependencies":[],"allDependencies":[],)"
        R"("hash":"fedcba9876543210fedcba9876543210"}]})";
    // The entry names repeat those in the index, since that is what ties an asset to its bytes.
    // The last entry's data is the manifest JSON above, not an image or a text.
    Write(t, "described-every-type", Described(every, {{"t.txt", Str("text")}, {"i.png", Png(1, 1)}, {"s.png", Png(2, 2)},
                                                       {"b.wav", Wav()}, {"p.prefab", Str(prefab)},
                                                       {"assetbundlemanifest", Str(manifest)}}));
    // The rect starts at -1, is far larger than the 2x2 image and has a negative extent; the pivot
    // is one string instead of two numbers; 1e39 is beyond the largest float, about 3.4e38; and
    // the pixels per unit are 0.
    Write(t, "described-odd-sprite-fields",
          Described(R"({"format":1,"assets":[{"name":"s.png","type":"Sprite","rect":[-1,5,100,-3],"pivot":["a"],)"
                    R"("border":[1e39,0,0,0],"pixelsPerUnit":0}]})",
                    {{"s.png", Png(2, 2)}}));
    // Well-formed JSON with wrong values: a layer no integer type can hold, a text for active, a
    // number for tag, a position with two coordinates, and children that have no name.
    Write(t, "described-odd-prefab",
          Described(R"({"format":1,"assets":[{"name":"p","type":"Prefab"}]})",
                    {{"p", Str(R"({"name":"x","layer":1e300,"active":"yes","tag":7,"children":[{"children":[{}]}],)"
                               R"("components":[{"type":"Nope","fields":{"a":1}}],"transform":{"position":[1,2]}})")}}));
    // The first bundle depends on itself, lists that twice and has a hash that is not hexadecimal.
    // The last has no name and a number where a list belongs.
    Write(t, "described-odd-manifest",
          Described(R"({"format":1,"assets":[{"name":"m","type":"BundleManifest"}]})",
                    {{"m", Str(R"({"bundles":[{"name":"a","dependencies":["a"],"allDependencies":["a","a"],"hash":"xyz"},)"
                               R"({"name":"a"},{"dependencies":7}]})")}}));
    // Three oddities in one index: format 2 where the other seeds have 1, two names that differ
    // only in case, and an unknown asset type.
    Write(t, "described-odd-index",
          Described(R"({"format":2,"assets":[{"name":"A","type":"TextAsset"},{"name":"a","type":"TextAsset"},)"
                    R"({"name":"x","type":"Mystery"}]})",
                    {{"A", Str("upper")}, {"a", Str("lower")}, {"x", Str("?")}}));
    // Offset 16 is the low byte of the format chunk's size, after 12 bytes of RIFF header and the
    // 4 of "fmt ", so the size drops from 16 to 8.
    Bytes shortFmt = Wav();
    shortFmt[16] = 8;  // a "fmt " chunk too short for its fields
    Bytes noChannels = Wav();
    // The format fields start at 20 with the 2-byte format tag, so 22 is the low byte of the
    // channel count, which goes from 1 to 0.
    noChannels[22] = 0;
    Write(t, "described-odd-wavs",
          Described(R"({"format":1,"assets":[{"name":"a","type":"AudioClip"},{"name":"b","type":"AudioClip"}]})",
                    {{"a", shortFmt}, {"b", noChannels}}));
    Write(t, "described-missing-entry", Described(R"({"format":1,"assets":[{"name":"gone","type":"TextAsset"}]})", {}));
    // A 1x1 PNG whose image-data chunk claims 1 GiB: the image decoder sizes its buffer by the claim.
    Bytes png = Png(1, 1);
    const std::string idat = "IDAT";
    // A PNG chunk keeps its big-endian length in the 4 bytes before its type. Here the type is
    // found at 37, after the 8-byte signature, the 25-byte IHDR chunk and the length itself, so
    // the claim overwrites bytes 33 to 36.
    const auto at = std::search(png.begin(), png.end(), idat.begin(), idat.end()) - png.begin();
    const Bytes claim = BE(0x3FFFFFF0u, 4);
    std::copy(claim.begin(), claim.end(), png.begin() + (at - 4));
    Write(t, "texture-chunk-claims-1gib", Described(R"({"format":1,"assets":[{"name":"i.png","type":"Texture2D"}]})", {{"i.png", png}}));
}

// ---- update records -------------------------------------------------------------------------------

void ManifestSeeds() {
    const std::string v = "version_manifest";
    Write(v, "every-field", R"({"version":"1.2.3","zoneId":5,"review":true,"loginUrl":"http://x/login","force":1})");
    Write(v, "local-cache-version", R"({"version":"1.0.7","fileNames":["a.txt","ui/b.data"]})");
    Write(v, "nulls-and-unknown-keys", R"({"version":null,"zoneId":null,"extra":{"a":[1,2]}})");
    Write(v, "wrong-kinds", R"({"zoneId":"5","review":1,"fileNames":[1]})");
    // Each number is one step outside its range: 4294967296 is one above the unsigned 32-bit
    // maximum, and -2147483649 one below the signed minimum.
    Write(v, "beyond-32-bits", R"({"zoneId":4294967296,"force":-2147483649})");
    Write(v, "odd-version-texts", R"({"version":"+1.-2.3.4"})");
    Write(v, "not-an-object", "[1,2,3]");
    Write(v, "truncated", R"({"version":"1.2)");

    const std::string p = "project_manifest";
    Write(p, "every-field",
          R"({"appUrl":"http://a","assets":[{"path":"a.txt","md5":"0cc175b9c0f1b6a831c399e269772661","size":1,"ver":1},)"
          R"({"path":"ui/b.data","md5":"92eb5ffee6ae2fec3ad71c777531578f","size":3,"ver":2}],"packageUrl":"http://p/",)"
          R"("packageUrl_backup":"http://q/","remoteManifestUrl":"http://m","remoteVersionUrl":"http://v",)"
          R"("searchPaths":["s1","s2"],"version":"1.0.2","versionName":"one"})");
    // The project_manifest target requires each path it reads to be a safe relative one. This seed
    // climbs out through parent folders and the next starts at the root, two different ways to
    // leave the download folder.
    Write(p, "climbing-path", R"({"version":"1.0.0","assets":[{"path":"../../etc/x","md5":"","size":0,"ver":0}]})");
    Write(p, "absolute-path", R"({"version":"1.0.0","assets":[{"path":"/etc/x"}]})");
    Write(p, "no-version", R"({"assets":[]})");
    Write(p, "asset-not-an-object", R"({"version":"1.0.0","assets":["a.txt"]})");
    Write(p, "empty-object", "{}");
    Write(p, "truncated", R"({"version":"1.0.0","assets":[{"path":"a)");

    const std::string x = "transfer_info";
    // The first record is complete, with 1 of 1 bytes received; the second stopped at 2 of 3 and
    // has a text in md5 that is no digest.
    Write(x, "two-records",
          R"({"allFiles":[{"path":"a.txt","md5":"0cc175b9c0f1b6a831c399e269772661","size":1,"ver":1,"receivedSize":1},)"
          R"({"path":"dir/b.bin","md5":"other","size":3,"ver":2,"receivedSize":2}]})");
    Write(x, "climbing-path", R"({"allFiles":[{"path":"../../x","md5":"","size":0,"ver":0,"receivedSize":0}]})");
    // Negative sizes, and 2147483648, one above the signed 32-bit maximum.
    Write(x, "odd-sizes", R"({"allFiles":[{"path":"a.txt","size":-1,"receivedSize":-5},{"path":"c","size":2147483648}]})");
    Write(x, "nulls", R"({"allFiles":[{"path":"a.txt","md5":null,"size":null,"receivedSize":null}]})");
    Write(x, "no-records", R"({"allFiles":null})");
    Write(x, "half-written", R"({"allFiles":[{"path":"a.txt","md5":"0cc1)");
    Write(x, "empty", "");
}

void SettingsSeeds() {
    const std::string g = "game_const";
    Write(g, "built-in", "gameConfigUrlType=0;gameOpenHotUpdate=false;gameLuaFromText=false;languageType=en;isAll=false;");
    Write(g, "bad-values", "gameConfigUrlType=abc;gameOpenHotUpdate=maybe;gameLuaFromText=TRUE;isAll=+1;");
    // In order: a key given twice, an empty item, an empty key, a doubled equals sign, an item
    // with no equals sign, and an empty value.
    Write(g, "repeats-and-odd-items", "a=1;;a=2;=x;b==c;noeq;languageType=;");
    Write(g, "no-final-separator", "languageType=zh");
    // 2147483648 is one past the signed 32-bit maximum, while -2147483648 is exactly the minimum
    // and still fits.
    Write(g, "integer-limits", "gameConfigUrlType=2147483648;enableSdkLogin=false;x=-2147483648;");
    Write(g, "empty", "");

    const std::string l = "load_mode";
    Write(l, "built-in", "resLoadMode=1;isLuaBundle=1;");
    Write(l, "remote-root", "resLoadMode=2;remoteResRootPath=http://cdn.example/res/;isLuaBundle=0;");
    Write(l, "bad-mode", "resLoadMode=1x;isLuaBundle=;");
    Write(l, "odd-items", ";;=;a=b=c;=v;k=;resLoadMode=-7");
    Write(l, "empty", "");
}

// ---- script modules -------------------------------------------------------------------------------

void PbSeeds() {
    gp::DescriptorPool pool;
    // The pool refuses a file whose imports it does not hold yet, so the proto2 file must be built
    // before the one that imports it. SerializedSet lists them the other way round, so the two
    // orders are not interchangeable.
    for (const gp::FileDescriptorProto& f : {fuzz::pb_schema::LegacyFile(), fuzz::pb_schema::RootFile()})
        if (!pool.BuildFile(f)) throw std::runtime_error("the fuzz schema does not build");
    // Messages made here use the factory's types, and those use the pool's descriptors. Declaring
    // the pool first means it is destroyed last; the messages are gone before either.
    gp::DynamicMessageFactory factory(&pool);
    // Goes from text format to a dynamic message to wire bytes, so a seed can be written by field
    // name. A misspelt field or value throws and stops the generator rather than leaving a wrong
    // seed behind.
    auto encode = [&](const char* type, const std::string& text) {
        std::unique_ptr<gp::Message> m(factory.GetPrototype(pool.FindMessageTypeByName(type))->New());
        if (!gp::TextFormat::ParseFromString(text, m.get())) throw std::runtime_error("bad seed text: " + text);
        return m->SerializePartialAsString();
    };
    const std::string d = "pb_decode";
    // The i64 value is -(2^53 + 1), which a double cannot hold exactly; u32 and u64 are at their
    // maximum. The field maybe tracks presence, so its 0 is still written to the wire, as a plain
    // proto3 zero would not be.
    Write(d, "every-scalar",
          encode("fuzz.Root", R"(i32: -7 i64: -9007199254740993 u32: 4294967295 u64: 18446744073709551615 s32: -3 s64: 5
                                f32: 7 f64: 8 sf32: -9 sf64: -10 fl: 1.5 db: -0.25 b: true str: "héllo" raw: "\000\001\377"
                                kind: B maybe: 0)"));
    Write(d, "nested-and-repeated",
          encode("fuzz.Root", R"(child { child { i32: 1 } } nums: [1, -2, 3] names: ["a", ""] children { str: "x" }
                                children { kinds: [A, B] } reals: [0.5, -1e300] kinds: [NONE, B])"));
    Write(d, "maps", encode("fuzz.Root", R"(counts { key: "a" value: 1 } counts { key: "b" value: -2 }
                                           by_id { key: -5 value { i32: 3 } } by_id { key: 9007199254740993 value { } }
                                           flags { key: true value: "\377" } flags { key: false value: "" })"));
    // Text format names a group by its type, Pos, and an extension by its full name in brackets.
    // The id must be given because it is required, and parsing the text fails without it.
    Write(d, "oneof-legacy", encode("fuzz.Root", R"(legacy { id: 1 name: "n" level: LOW deltas: [-1, 2] Pos { x: 1 y: 2 }
                                                   blob: "\000" [fuzz.extra]: 5 })"));
    Write(d, "oneof-text", encode("fuzz.Root", R"(text: "t")"));
    std::string unknown = encode("fuzz.Root", R"(i32: 1)");
    // The tag is 127 * 8 + 0 = 1016, which as a varint is F8 07; the value 1 follows.
    unknown += std::string("\xF8\x07\x01", 3);  // field 127, a varint no schema knows
    Write(d, "unknown-field", unknown);
    const std::string whole = encode("fuzz.Root", R"(child { str: "abcdef" })");
    // The whole is 11 bytes: a 2-byte tag and a length of 8 for child, then a tag, a length of 6
    // and "abcdef". Without the last two bytes both lengths reach past the end.
    Write(d, "truncated", whole.substr(0, whole.size() - 2));
    // Messages nested to either side of libprotobuf's parse depth limit (100).
    const gp::Descriptor* root = pool.FindMessageTypeByName("fuzz.Root");
    for (int depth : {99, 101}) {
        std::unique_ptr<gp::Message> top(factory.GetPrototype(root)->New());
        gp::Message* at = top.get();
        // The top message counts as the first, so the loop adds depth - 1 children: 98 for a depth
        // of 99. Each child belongs to its parent, so holding top alone keeps the chain alive, and
        // only the innermost gets a value.
        for (int i = 1; i < depth; ++i) at = at->GetReflection()->MutableMessage(at, root->FindFieldByName("child"), &factory);
        at->GetReflection()->SetInt32(at, root->FindFieldByName("i32"), 1);
        Write(d, "nested-" + std::to_string(depth) + "-deep", top->SerializePartialAsString());
    }
    Write(d, "empty", "");

    const std::string l = "pb_load";
    Write(l, "the-fixed-schema", fuzz::pb_schema::SerializedSet());
    gp::FileDescriptorSet one;
    *one.add_file() = fuzz::pb_schema::LegacyFile();
    Write(l, "one-proto2-file", one.SerializeAsString());
    // The file still names fuzz_legacy.proto as an import, but the set does not contain it.
    gp::FileDescriptorSet missing;
    *missing.add_file() = fuzz::pb_schema::RootFile();
    Write(l, "import-not-loaded", missing.SerializeAsString());
    // Each file imports the other, so no order puts every import before its user.
    gp::FileDescriptorSet cycle;
    gp::FileDescriptorProto a, b;
    a.set_name("a.proto");
    a.add_dependency("b.proto");
    a.add_message_type()->set_name("A");
    b.set_name("b.proto");
    b.add_dependency("a.proto");
    b.add_message_type()->set_name("B");
    *cycle.add_file() = a;
    *cycle.add_file() = b;
    Write(l, "import-cycle", cycle.SerializeAsString());
    gp::FileDescriptorSet clash;
    *clash.add_file() = fuzz::pb_schema::LegacyFile();
    // Same file name as the first entry, with one more message, so the two definitions under that
    // name contradict each other.
    gp::FileDescriptorProto other = fuzz::pb_schema::LegacyFile();
    other.add_message_type()->set_name("Extra");
    *clash.add_file() = other;
    Write(l, "same-name-other-content", clash.SerializeAsString());
    // The outer length says 5 with only 3 bytes left, and the inner one says 3 with only 1 left.
    // The explicit count of 5 gives the string its exact size.
    Write(l, "not-a-set", std::string("\x0a\x05\x0a\x03\x61", 5));
    Write(l, "empty", "");
}

void StructSeeds() {
    const std::string t = "struct_unpack";
    auto input = [](const std::string& fmt, const Bytes& data) {
        // The format's length is one byte, so a format can have at most 255 characters.
        return Cat({{static_cast<uint8_t>(fmt.size())}, Str(fmt), data});
    };
    // The same bits read by sign: 0xFFFFFFFE is -2 as i4, 65535 stays positive as I2, and 0x80 is
    // -128 as b.
    Write(t, "integers", input("<i4 I2 b B", Cat({LE(0xFFFFFFFE, 4), LE(65535, 2), {0x80, 0x7F}})));
    // The first value is the smallest signed 64-bit number, the second is 2^53 + 1, which a double
    // would round, and three FF bytes are -1 in a signed 3-byte integer.
    Write(t, "wide-integers", input(">i8 I8 i3", Cat({BE(0x8000000000000000ull, 8), BE(0x0020000000000001ull, 8), BE(0xFFFFFF, 3)})));
    Write(t, "c0-takes-its-length", input("<I2 c0 z", Cat({LE(3, 2), Str("abc"), Str("zz"), {0}})));
    Write(t, "unfinished-string", input("s", Str("abc")));
    // The single byte is followed by three of padding so that the i4 starts at 4; it ends at 8,
    // where the double is already aligned and needs none.
    Write(t, "alignment", input("!4 <b i4 !8 d", Cat({{1, 0, 0, 0}, LE(2, 4), LE(0, 8)})));
    // A NaN with an extra payload bit as the float, and negative infinity as the double, each in
    // its own byte order.
    Write(t, "floats", input("<f >d", Cat({LE(0x7FC00001, 4), BE(0xFFF0000000000000ull, 8)})));
    Write(t, "bad-options", input("q", Str("x")));
    // The count is above 2^64, so it overflows any 64-bit integer; 9 bytes is wider than such an
    // integer, and 3 is not a power of two.
    Write(t, "huge-counts", input("c99999999999999999999 i9 !3", Str("abc")));
    Write(t, "empty", Bytes{});
}


// ---- scene ----------------------------------------------------------------------------------------

// Rectangles [x0, x1] x [z0, z1] at height y, two upward triangles each.
engine::NavMeshGeometry Rects(const std::vector<glm::vec4>& rects, float y = 0) {
    engine::NavMeshGeometry g;
    for (const glm::vec4& r : rects) {
        // Indices are relative to the whole mesh, so each rectangle starts from the number of
        // vertices already there: the second one uses 4 to 7.
        const int base = static_cast<int>(g.vertices.size());
        g.vertices.insert(g.vertices.end(), {{r.x, y, r.z}, {r.y, y, r.z}, {r.y, y, r.w}, {r.x, y, r.w}});
        // The order base, base + 2, base + 1 is what makes the normal point up the y axis; the
        // plain order 0, 1, 2 would face down.
        g.triangles.insert(g.triangles.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
    }
    return g;
}

void NavMeshSeeds() {
    const std::string t = "navmesh_load";
    const engine::NavMeshBuildSettings s;
    const Bytes square = engine::NavMesh::Encode(Rects({{0, 10, 0, 10}}), s);
    Write(t, "square", square);
    engine::NavMeshGeometry areas = Rects({{0, 20, 0, 6}, {14, 20, 0, 20}, {30, 40, 30, 40}});
    // One area per triangle, so three rectangles need six entries. The first two rectangles
    // overlap in a corner and form the L; the third touches neither.
    areas.areas = {0, 0, 1, 1, 15, 15};
    Write(t, "l-and-island-with-areas", engine::NavMesh::Encode(areas, s));
    engine::NavMeshBuildSettings coarse;
    coarse.cellSize = 1.0f;
    coarse.cellHeight = 0.5f;
    coarse.agentRadius = 0.0f;
    Write(t, "coarse-settings", engine::NavMesh::Encode(Rects({{-5, 5, -5, 5}}, 2.0f), coarse));
    engine::NavMeshGeometry down = Rects({{0, 10, 0, 10}});
    // Exchanging two corners of a triangle reverses its winding and so turns its normal over.
    // Indices 0 to 2 are the first triangle, 3 to 5 the second.
    std::swap(down.triangles[1], down.triangles[2]);
    std::swap(down.triangles[4], down.triangles[5]);
    Write(t, "facing-down", engine::NavMesh::Encode(down, s));
    Write(t, "no-triangles", engine::NavMesh::Encode(engine::NavMeshGeometry{}, s));
    Write(t, "short-header", Bytes(square.begin(), square.begin() + 20));
    Bytes magic = square;
    magic[0] = 'X';
    Write(t, "not-a-mesh", magic);
    Bytes version = square;
    version[4] = 2;
    Write(t, "unknown-version", version);
    Bytes counts = square;
    for (size_t i = 32; i < 40; ++i) counts[i] = 0xFF;
    Write(t, "huge-counts", counts);
    Bytes index = square;
    // The file ends with one area byte for each of the two triangles, and the 4-byte index stands
    // before them, so this is its low byte. With four vertices the valid indices are 0 to 3.
    index[square.size() - 2 - 4] = 9;  // the last triangle's last index
    Write(t, "index-out-of-range", index);
    Bytes area = square;
    area.back() = 16;
    Write(t, "area-above-15", area);
    Write(t, "one-byte-short", Bytes(square.begin(), square.end() - 1));
    engine::NavMeshBuildSettings tiny;
    // 1000 units at 0.001 each make a million cells along a side, 10^12 for the square.
    tiny.cellSize = 0.001f;
    Write(t, "too-many-cells", engine::NavMesh::Encode(Rects({{0, 1000, 0, 1000}}), tiny));
    Write(t, "empty", Bytes{});
}

void MapDataSeeds() {
    const std::string t = "map_data";
    // The count is passed apart from the cells so that a seed can lie about it. Width and height
    // come as raw bits, which lets NaN and infinity through unchanged; a count of -1 is stored as
    // FF FF FF FF, and a cell of -7 as F9 FF.
    auto file = [](uint32_t width, uint32_t height, int64_t count, const std::vector<std::pair<int, int>>& cells) {
        Bytes out = Cat({LE(width, 4), LE(height, 4), LE(static_cast<uint64_t>(count), 4)});
        for (auto [x, y] : cells) out = Cat({out, LE(static_cast<uint16_t>(x), 2), LE(static_cast<uint16_t>(y), 2)});
        return out;
    };
    const uint32_t one = 0x3F800000, half = 0x3F000000;
    Write(t, "two-cells", file(one, half, 2, {{0, 0}, {1, 0}}));
    Write(t, "no-cells", file(one, one, 0, {}));
    Write(t, "repeated-cell", file(one, one, 3, {{4, 4}, {4, 4}, {-7, 9}}));
    // Width is a NaN and height negative infinity as float bits, and the cells sit at both ends of
    // the signed 16-bit range.
    Write(t, "extreme-cells", file(0x7FC00000, 0xFF800000, 2, {{-32768, 32767}, {32767, -32768}}));
    Write(t, "trailing-bytes", Cat({file(one, one, 1, {{2, 3}}), {0xAA, 0xBB}}));
    Write(t, "count-past-the-end", file(one, one, 3, {{1, 1}}));
    Write(t, "negative-count", file(one, one, -1, {{1, 1}}));
    // At 4 bytes a cell this count promises close to 8 GiB, with no cell present.
    Write(t, "huge-count", file(one, one, 0x7FFFFFFF, {}));
    Write(t, "short-header", Bytes{0, 0, 0x80, 0x3F, 0, 0});
    Write(t, "empty", Bytes{});
}

}  // namespace

int main(int argc, char** argv) {
    // The folder compiled in serves as the default; a first argument replaces it.
    gRoot = argc > 1 ? fs::path(argv[1]) : fs::path(SELVANE_FUZZ_CORPUS);
    // The first exception ends the run with status 1, so a calling build step notices it. Seeds
    // written before that point stay on disk.
    try {
        ByteArraySeeds();
        ByteMsgPacketSeeds();
        MsgReceiverSeeds();
        KcpSeeds();
        BundleSeeds();
        ManifestSeeds();
        SettingsSeeds();
        PbSeeds();
        StructSeeds();
        NavMeshSeeds();
        MapDataSeeds();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "selvane_fuzz_seeds: %s\n", e.what());
        return 1;
    }
    std::printf("seeds written under %s\n", gRoot.string().c_str());
    return 0;
}
