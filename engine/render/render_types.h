// Render state vocabulary shared by shaders, materials, the rasteriser and the submission interface.
//
//   engine::StencilState mask;                         // a UI mask writing 1 where it draws
//   mask.enabled = true;
//   mask.reference = 1;
//   mask.compare = engine::CompareFunction::Always;
//   mask.passOp = engine::StencilOp::Replace;
//
// Render queues order what a camera draws: lower first. Items above RenderQueue::kOpaqueLast are
// transparent and are sorted back to front within the same queue and sorting order.
#pragma once

#include <algorithm>
#include <cstdint>

namespace engine {

// Whole pixels, origin at the lower-left corner of a render target.
struct RectInt {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int xMax() const { return x + width; }
    int yMax() const { return y + height; }
    bool empty() const { return width <= 0 || height <= 0; }
    // The overlap of two rectangles (empty, at the origin of neither, when they do not overlap).
    static RectInt Intersect(const RectInt& a, const RectInt& b) {
        int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
        int x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
        if (x1 <= x0 || y1 <= y0) return {x0, y0, 0, 0};
        return {x0, y0, x1 - x0, y1 - y0};
    }
    friend bool operator==(const RectInt&, const RectInt&) = default;
};

struct RenderQueue {
    static constexpr int kBackground = 1000;
    static constexpr int kGeometry = 2000;
    static constexpr int kAlphaTest = 2450;
    static constexpr int kOpaqueLast = 2500;  // queues above this are transparent
    static constexpr int kTransparent = 3000;
    static constexpr int kOverlay = 4000;
    static bool IsTransparent(int queue) { return queue > kOpaqueLast; }
};

// How a fragment's colour s (alpha sa) combines with the colour d already in the target:
//   Opaque        out = s
//   Alpha         out.rgb = s.rgb * sa + d.rgb * (1 - sa), out.a = sa + d.a * (1 - sa)
//   Additive      out.rgb = d.rgb + s.rgb * sa (saturating), out.a = d.a
//   Premultiplied out = s + d * (1 - sa)  (s.rgb already multiplied by sa)
enum class BlendMode : uint8_t { Opaque = 0, Alpha = 1, Additive = 2, Premultiplied = 3 };

// Which faces are dropped. Front faces wind clockwise as seen on the screen.
enum class CullMode : uint8_t { Off = 0, Back = 1, Front = 2 };

enum class CompareFunction : uint8_t {
    Never = 0,
    Less = 1,
    Equal = 2,
    LessEqual = 3,
    Greater = 4,
    NotEqual = 5,
    GreaterEqual = 6,
    Always = 7,
};

enum class StencilOp : uint8_t {
    Keep = 0,
    Zero = 1,
    Replace = 2,
    IncrementSaturate = 3,
    DecrementSaturate = 4,
    Invert = 5,
    IncrementWrap = 6,
    DecrementWrap = 7,
};

// The stencil test: (reference & readMask) <compare> (stored & readMask). A fragment that fails it
// applies failOp; one that passes it but fails the depth test applies depthFailOp; one that passes
// both applies passOp. Operations write only the bits of writeMask. A target without a stencil buffer
// passes every test and stores nothing.
struct StencilState {
    bool enabled = false;
    uint8_t reference = 0;
    uint8_t readMask = 0xFF;
    uint8_t writeMask = 0xFF;
    CompareFunction compare = CompareFunction::Always;
    StencilOp passOp = StencilOp::Keep;
    StencilOp failOp = StencilOp::Keep;
    StencilOp depthFailOp = StencilOp::Keep;
    friend bool operator==(const StencilState&, const StencilState&) = default;
};

// Channels a draw writes: bit 0 red, 1 green, 2 blue, 3 alpha.
struct ColorWriteMask {
    static constexpr uint8_t kNone = 0;
    static constexpr uint8_t kRed = 1, kGreen = 2, kBlue = 4, kAlpha = 8;
    static constexpr uint8_t kAll = 15;
};

// The fixed part of a shader: how its fragments reach the target.
struct RenderState {
    BlendMode blend = BlendMode::Opaque;
    CullMode cull = CullMode::Back;
    bool depthTest = true;  // compare with depthCompare against the depth buffer
    CompareFunction depthCompare = CompareFunction::LessEqual;
    bool depthWrite = true;
    StencilState stencil;
    uint8_t colorMask = ColorWriteMask::kAll;
    int renderQueue = RenderQueue::kGeometry;
};

}  // namespace engine
