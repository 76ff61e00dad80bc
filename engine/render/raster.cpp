// The rasteriser. Triangles are clipped in homogeneous space, projected, snapped to 1/256 pixel and
// walked row by row: each row's span comes from exact integer bounds of the three edges (stepped
// from row to row without division), so coverage is the half-space test with the top-left rule,
// evaluated exactly. Attributes are planes over the triangle evaluated once per span and stepped
// along it. Shading, sampling and blending run over whole spans.
#include "engine/render/raster.h"

#include "engine/math.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace engine::raster {

namespace {

constexpr int kSubBits = 8;
constexpr int64_t kSub = 1 << kSubBits;   // fixed-point steps per pixel
constexpr int64_t kHalf = kSub / 2;       // a pixel centre's offset
// Large enough that few triangles need clipping, small enough for fixed point: positions are
// limited to four times this, 65536 pixels or 2^24 steps, so the products of two differences used
// for areas and edges stay far inside 64 bits.
constexpr float kGuardPixels = 16384.0f;  // how far beyond the viewport geometry is kept unclipped
// Smallest w that clipping lets through; it keeps the divisions by w in Project away from zero.
constexpr float kMinW = 1e-6f;
// Texel coordinates whose magnitude stays below this are stepped in 16.16 fixed point.
constexpr float kFixedTexelLimit = 30000.0f;

int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
    int64_t q = a / b;
    // C++ division truncates towards zero, so a negative inexact quotient is one too high: -5 / 4
    // gives -1 with remainder -1, and the floor is -2.
    if ((a % b) != 0 && a < 0) --q;
    return q;
}

// Nearest integer, halves to even (the default rounding mode), for values known to be finite and in
// range; inline, without a library call.
inline int32_t RoundToI32(float v) {
#if defined(__SSE2__)
    return _mm_cvtss_si32(_mm_set_ss(v));
#else
    return static_cast<int32_t>(std::nearbyint(v));
#endif
}
inline int32_t RoundToI32(double v) {
#if defined(__SSE2__)
    return _mm_cvtsd_si32(_mm_set_sd(v));
#else
    return static_cast<int32_t>(std::nearbyint(v));
#endif
}

uint8_t ClampByte(float v) {
    // Written as a negated comparison because a NaN fails v > 0 and must not reach the cast, whose
    // result would be undefined.
    if (!(v > 0.0f)) return 0;  // NaN and negatives
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(v + 0.5f);
}

// DrawOne and TryRectangle test this first: a NaN compares false with zero, so OutCode would
// report such a vertex as inside the planes.
bool Finite(const Vertex& v) {
    return std::isfinite(v.clip.x) && std::isfinite(v.clip.y) && std::isfinite(v.clip.z) && std::isfinite(v.clip.w) &&
           std::isfinite(v.uv.x) && std::isfinite(v.uv.y) && std::isfinite(v.color.r) && std::isfinite(v.color.g) &&
           std::isfinite(v.color.b) && std::isfinite(v.color.a) && std::isfinite(v.fog);
}

// Clipping runs in double: a vertex far outside the guard band still gives intersections on it.
struct ClipVertex {
    glm::dvec4 clip{0.0};
    glm::dvec2 uv{0.0};
    glm::dvec4 color{0.0};
    double fog = 1.0;
};

ClipVertex ToClip(const Vertex& v) { return {glm::dvec4(v.clip), glm::dvec2(v.uv), glm::dvec4(v.color), v.fog}; }

// Blends in clip space, before the division by w, where position and attributes are both linear
// along an edge. The new vertex therefore needs no perspective correction of its own.
ClipVertex Lerp(const ClipVertex& a, const ClipVertex& b, double t) {
    ClipVertex r;
    r.clip = a.clip + (b.clip - a.clip) * t;
    r.uv = a.uv + (b.uv - a.uv) * t;
    r.color = a.color + (b.color - a.color) * t;
    r.fog = a.fog + (b.fog - a.fog) * t;
    return r;
}

// ---------------------------------------------------------------------------------------------------
// Texture sampling

int WrapIndex(int i, int n, TextureWrapMode mode) {
    // Maps any texel index into 0..n-1; n must be positive. With n = 4, Repeat takes -1 to 3;
    // Mirror takes 5 to 2 and -1 to 0, repeating the edge texel; MirrorOnce takes -2 to 1 and then
    // holds the last texel, so -6 gives 3.
    switch (mode) {
    case TextureWrapMode::Clamp: return i < 0 ? 0 : (i >= n ? n - 1 : i);
    case TextureWrapMode::Mirror: {
        int p = 2 * n;
        int m = i % p;
        // The C++ remainder takes the sign of the dividend, so negative indices are shifted up by
        // one period.
        if (m < 0) m += p;
        return m < n ? m : p - 1 - m;
    }
    case TextureWrapMode::MirrorOnce: {
        int j = i < 0 ? -1 - i : i;
        return j >= n ? n - 1 : j;
    }
    case TextureWrapMode::Repeat:
    default: {
        int m = i % n;
        return m < 0 ? m + n : m;
    }
    }
}

// Brings a texel coordinate into a small range that wraps to the same texels, so that it converts to
// an int safely.
float ReduceCoord(float c, int n, TextureWrapMode mode) {
    // Infinity and NaN have no place in the texture; they read from coordinate 0 instead of
    // reaching an undefined int conversion.
    if (!std::isfinite(c)) return 0.0f;
    const float fn = static_cast<float>(n);
    switch (mode) {
    // Two texels beyond either edge already clamp to the edge texel, also for the second bilinear
    // column, so cutting the coordinate there does not change the result.
    case TextureWrapMode::Clamp: return std::clamp(c, -2.0f, fn + 2.0f);
    case TextureWrapMode::MirrorOnce: return std::clamp(c, -fn - 2.0f, fn + 2.0f);
    case TextureWrapMode::Mirror: {
        const float p = 2.0f * fn;
        float r = c - std::floor(c / p) * p;
        // For huge inputs the subtraction can lose its precision or overflow, so the remainder is
        // limited once more. Slight overshoot past the period is harmless, as WrapIndex runs
        // afterwards.
        return std::isfinite(r) ? std::clamp(r, -p, 2.0f * p) : 0.0f;
    }
    case TextureWrapMode::Repeat:
    default: {
        // With n = 4, 9.25 becomes 9.25 - 2 * 4 = 1.25.
        float r = c - std::floor(c / fn) * fn;
        return std::isfinite(r) ? std::clamp(r, -fn, 2.0f * fn) : 0.0f;
    }
    }
}

// a, b: lower row (x0, x0 + 1); c, d: upper row; weights fx, fy in 1/256. Vertical first, then
// horizontal, each rounded to a byte, so that every step fits 16 bits (the SIMD form computes the
// same values).
inline glm::u8vec4 Bilerp(glm::u8vec4 a, glm::u8vec4 b, glm::u8vec4 c, glm::u8vec4 d, uint32_t fx, uint32_t fy) {
#if defined(__SSE2__)
    uint32_t wa, wb, wc, wd;
    // memcpy reads the four bytes as one word without breaking aliasing or alignment rules.
    std::memcpy(&wa, &a, 4);
    std::memcpy(&wb, &b, 4);
    std::memcpy(&wc, &c, 4);
    std::memcpy(&wd, &d, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i lower = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(wa)),
                                                                _mm_cvtsi32_si128(static_cast<int>(wb))), zero);
    const __m128i upper = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(wc)),
                                                                _mm_cvtsi32_si128(static_cast<int>(wd))), zero);
    const __m128i half = _mm_set1_epi16(128);
    // The two weights add up to 256, so a lane reaches at most 255 * 256 + 128 = 65408 and fits in
    // 16 unsigned bits. The logical shift matters, because a lane above 32767 would look negative
    // to an arithmetic one.
    const __m128i columns = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(lower, _mm_set1_epi16(static_cast<short>(256 - fy))),
                                    _mm_mullo_epi16(upper, _mm_set1_epi16(static_cast<short>(fy)))),
                      half),
        8);
    const __m128i weights = _mm_set_epi16(static_cast<short>(fx), static_cast<short>(fx), static_cast<short>(fx),
                                          static_cast<short>(fx), static_cast<short>(256 - fx), static_cast<short>(256 - fx),
                                          static_cast<short>(256 - fx), static_cast<short>(256 - fx));
    const __m128i weighted = _mm_mullo_epi16(columns, weights);
    // The low four lanes hold the left column times 256 - fx and the high four the right column
    // times fx; unpackhi brings the right half down to be added. Left 100 and right 200 with fx =
    // 64 give (19200 + 12800 + 128) >> 8 = 125.
    const __m128i sum = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(weighted, _mm_unpackhi_epi64(weighted, weighted)), half), 8);
    const uint32_t packed = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(sum, zero)));
    glm::u8vec4 out;
    std::memcpy(&out, &packed, 4);
    return out;
#else
    glm::u8vec4 out;
    const uint32_t ix = 256 - fx, iy = 256 - fy;
    for (int k = 0; k < 4; ++k) {
        const uint32_t left = (a[k] * iy + c[k] * fy + 128) >> 8;
        const uint32_t right = (b[k] * iy + d[k] * fy + 128) >> 8;
        out[k] = static_cast<uint8_t>((left * ix + right * fx + 128) >> 8);
    }
    return out;
#endif
}

inline glm::u8vec4 Texel(const TextureSampler& t, int x, int y) {
    return t.texels[static_cast<size_t>(y) * static_cast<size_t>(t.width) + static_cast<size_t>(x)];
}

glm::u8vec4 SampleWrapped(const TextureSampler& t, float U, float V) {
    // U, V in texels.
    U = ReduceCoord(U, t.width, t.wrapU);
    V = ReduceCoord(V, t.height, t.wrapV);
    if (t.filter == FilterMode::Point) {
        int x = WrapIndex(static_cast<int>(std::floor(U)), t.width, t.wrapU);
        int y = WrapIndex(static_cast<int>(std::floor(V)), t.height, t.wrapV);
        return Texel(t, x, y);
    }
    // Texel centres lie at half coordinates, so shifting by 0.5 makes the floor the left or lower
    // neighbour. U = 2.0 becomes 1.5: texels 1 and 2, with fx = 128.
    float fu = U - 0.5f, fv = V - 0.5f;
    float x0f = std::floor(fu), y0f = std::floor(fv);
    int x0 = static_cast<int>(x0f), y0 = static_cast<int>(y0f);
    // Just below a whole number the fraction can round up to 1.0 and give 256; the cap keeps
    // weights in 0..255, the range the fixed-point path produces too.
    uint32_t fx = std::min<uint32_t>(255, static_cast<uint32_t>((fu - x0f) * 256.0f));
    uint32_t fy = std::min<uint32_t>(255, static_cast<uint32_t>((fv - y0f) * 256.0f));
    // The two neighbours are wrapped separately, because they may lie on opposite sides of a
    // texture edge: under Repeat the last column blends with column 0.
    int xa = WrapIndex(x0, t.width, t.wrapU), xb = WrapIndex(x0 + 1, t.width, t.wrapU);
    int ya = WrapIndex(y0, t.height, t.wrapV), yb = WrapIndex(y0 + 1, t.height, t.wrapV);
    return Bilerp(Texel(t, xa, ya), Texel(t, xb, ya), Texel(t, xa, yb), Texel(t, xb, yb), fx, fy);
}

// The texels of an affine span that reads one texel per pixel along a row, entirely inside the
// texture, without filtering between texels (point sampling, or bilinear exactly on texel centres):
// a pointer into the texture's row, or null when the span is not such a run.
const glm::u8vec4* RowRun(const TextureSampler& t, const Span& s) {
    // The caller uses the returned pointer in place of shaded colours, so this has to accept just
    // those spans for which sampling would copy the row unchanged. A null result costs nothing but
    // the normal path.
    if (s.perspective || !t.texels || t.width <= 0 || t.height <= 0) return nullptr;
    const float w = static_cast<float>(t.width), h = static_cast<float>(t.height);
    const float U0 = (s.u0 * t.st.x + t.st.z) * w, dU = s.du * t.st.x * w;
    const float V0 = (s.v0 * t.st.y + t.st.w) * h, dV = s.dv * t.st.y * h;
    // The comparisons are negated so that NaN is rejected as well, before the conversions to fixed
    // point.
    if (!(std::fabs(U0) < kFixedTexelLimit) || !(std::fabs(V0) < kFixedTexelLimit) || !(std::fabs(dU) < 2.0f) ||
        !(std::fabs(dV) < 2.0f)) {
        return nullptr;
    }
    const int32_t fdu = RoundToI32(dU * 65536.0f), fdv = RoundToI32(dV * 65536.0f);
    // 65536 is a step of exactly one texel in 16.16; the row must also stay the same along the
    // span.
    if (fdu != 65536 || fdv != 0) return nullptr;
    int32_t fu = RoundToI32(U0 * 65536.0f), fv = RoundToI32(V0 * 65536.0f);
    if (t.filter == FilterMode::Bilinear) {
        // Bilinear filtering returns a texel unchanged only where both fractions are one half,
        // that is 32768 in 16.16.
        if (((fu - 32768) & 0xFFFF) != 0 || ((fv - 32768) & 0xFFFF) != 0) return nullptr;
    }
    const int x0 = fu >> 16, y = fv >> 16;
    // The whole run must lie in one row of the texture, since wrapping would break it up.
    if (x0 < 0 || y < 0 || y >= t.height || x0 + s.count > t.width) return nullptr;
    return t.texels + static_cast<size_t>(y) * static_cast<size_t>(t.width) + static_cast<size_t>(x0);
}

// Affine span in 16.16 texel coordinates (fu, fv at the first pixel, steps fdu, fdv).
void SampleAffineFixed(const TextureSampler& t, int32_t fu, int32_t fv, int32_t fdu, int32_t fdv, int n,
                       glm::u8vec4* out) {
    const int w = t.width, h = t.height;
    if (t.filter == FilterMode::Bilinear) {
        // The same half-texel shift as in SampleWrapped, after which the high 16 bits name the
        // left neighbour and the next 8 bits are the blend weight.
        fu -= 32768;
        fv -= 32768;
        // Exactly on texel centres one texel per pixel: bilinear reads the texel itself.
        if (fdu == 65536 && fdv == 0 && (fu & 0xFFFF) == 0 && (fv & 0xFFFF) == 0) {
            // Undoes the shift, so that the point-sampling code below finds the texel that
            // contains the coordinate.
            fu += 32768;
            fv += 32768;
        } else {
            int32_t X = fu, Y = fv;
            for (int i = 0; i < n; ++i, X += fdu, Y += fdv) {
                int x0 = X >> 16, y0 = Y >> 16;
                uint32_t fx = (static_cast<uint32_t>(X) >> 8) & 255u, fy = (static_cast<uint32_t>(Y) >> 8) & 255u;
                // As unsigned values negative indices become huge, so one comparison covers both
                // ends. The limit is w - 1 because x0 + 1 is read too; a texture one texel wide
                // therefore takes the wrapping branch throughout.
                if (static_cast<unsigned>(x0) < static_cast<unsigned>(w - 1) &&
                    static_cast<unsigned>(y0) < static_cast<unsigned>(h - 1)) {
                    const glm::u8vec4* p = t.texels + static_cast<size_t>(y0) * static_cast<size_t>(w) + x0;
                    out[i] = Bilerp(p[0], p[1], p[w], p[w + 1], fx, fy);
                } else {
                    int xa = WrapIndex(x0, w, t.wrapU), xb = WrapIndex(x0 + 1, w, t.wrapU);
                    int ya = WrapIndex(y0, h, t.wrapV), yb = WrapIndex(y0 + 1, h, t.wrapV);
                    out[i] = Bilerp(Texel(t, xa, ya), Texel(t, xb, ya), Texel(t, xa, yb), Texel(t, xb, yb), fx, fy);
                }
            }
            return;
        }
    }
    // Point sampling.
    const int xFirst = fu >> 16, xLast = (fu + fdu * (n - 1)) >> 16;
    const int yFirst = fv >> 16, yLast = (fv + fdv * (n - 1)) >> 16;
    // Coordinates change in one direction along an affine span, so if its first and last texels
    // are inside the texture, those between are as well and need no wrapping.
    const bool inside = std::min(xFirst, xLast) >= 0 && std::max(xFirst, xLast) < w && std::min(yFirst, yLast) >= 0 &&
                        std::max(yFirst, yLast) < h;
    if (inside && fdv == 0) {
        const glm::u8vec4* row = t.texels + static_cast<size_t>(yFirst) * static_cast<size_t>(w);
        // One texel per pixel: a run of the row.
        if (fdu == 65536) {
            std::memcpy(out, row + xFirst, static_cast<size_t>(n) * sizeof(glm::u8vec4));
            return;
        }
        int32_t X = fu;
        for (int i = 0; i < n; ++i, X += fdu) out[i] = row[X >> 16];
        return;
    }
    int32_t X = fu, Y = fv;
    if (inside) {
        for (int i = 0; i < n; ++i, X += fdu, Y += fdv) out[i] = Texel(t, X >> 16, Y >> 16);
        return;
    }
    // Some texel of the span lies outside, so wrapping is applied to each pixel.
    for (int i = 0; i < n; ++i, X += fdu, Y += fdv) {
        out[i] = Texel(t, WrapIndex(X >> 16, w, t.wrapU), WrapIndex(Y >> 16, h, t.wrapV));
    }
}

// ---------------------------------------------------------------------------------------------------
// Blending and the per-fragment tests

template <class T>
inline bool Compare(CompareFunction f, T incoming, T stored) {
    // The new value is on the left: Less passes when the incoming depth is nearer zero than the
    // stored one. For stencil, incoming is the masked reference.
    switch (f) {
    case CompareFunction::Never: return false;
    case CompareFunction::Less: return incoming < stored;
    case CompareFunction::Equal: return incoming == stored;
    case CompareFunction::LessEqual: return incoming <= stored;
    case CompareFunction::Greater: return incoming > stored;
    case CompareFunction::NotEqual: return incoming != stored;
    case CompareFunction::GreaterEqual: return incoming >= stored;
    case CompareFunction::Always: return true;
    }
    return true;
}

inline void ApplyStencil(const StencilState& s, StencilOp op, uint8_t& stored) {
    uint8_t v = stored;
    switch (op) {
    case StencilOp::Keep: return;
    case StencilOp::Zero: v = 0; break;
    case StencilOp::Replace: v = s.reference; break;
    case StencilOp::IncrementSaturate: v = v == 255 ? 255 : static_cast<uint8_t>(v + 1); break;
    case StencilOp::DecrementSaturate: v = v == 0 ? 0 : static_cast<uint8_t>(v - 1); break;
    case StencilOp::Invert: v = static_cast<uint8_t>(~v); break;
    case StencilOp::IncrementWrap: v = static_cast<uint8_t>(v + 1); break;
    case StencilOp::DecrementWrap: v = static_cast<uint8_t>(v - 1); break;
    }
    // The operation works on the whole byte, and the mask then picks the bits to store. Stored
    // 0x0F with write mask 0x0F and IncrementWrap computes 0x10 but stores 0x00, since the carry
    // falls outside the mask.
    stored = static_cast<uint8_t>((stored & ~s.writeMask) | (v & s.writeMask));
}

inline glm::u8vec4 BlendOne(BlendMode mode, glm::u8vec4 s, glm::u8vec4 d) {
    switch (mode) {
    case BlendMode::Opaque: return s;
    case BlendMode::Alpha: {
        // The two weights add up to 255, so the sums reach at most 65025. Source 200 at alpha 128
        // over 100 gives (25600 + 12700) / 255, rounded to 150.
        const uint32_t a = s.a, ia = 255 - a;
        return {static_cast<uint8_t>(Div255(s.r * a + d.r * ia)), static_cast<uint8_t>(Div255(s.g * a + d.g * ia)),
                static_cast<uint8_t>(Div255(s.b * a + d.b * ia)), static_cast<uint8_t>(a + Div255(d.a * ia))};
    }
    case BlendMode::Additive: {
        const uint32_t a = s.a;
        // The source is scaled by its alpha before it is added, the sum saturates, and the
        // destination's alpha is kept.
        return {static_cast<uint8_t>(std::min<uint32_t>(255, d.r + Div255(s.r * a))),
                static_cast<uint8_t>(std::min<uint32_t>(255, d.g + Div255(s.g * a))),
                static_cast<uint8_t>(std::min<uint32_t>(255, d.b + Div255(s.b * a))), d.a};
    }
    case BlendMode::Premultiplied: {
        const uint32_t ia = 255 - s.a;
        // Here the source colour already contains its alpha and is not scaled again. The clamp is
        // needed because a colour larger than its alpha can push the sum past 255.
        return {static_cast<uint8_t>(std::min<uint32_t>(255, s.r + Div255(d.r * ia))),
                static_cast<uint8_t>(std::min<uint32_t>(255, s.g + Div255(d.g * ia))),
                static_cast<uint8_t>(std::min<uint32_t>(255, s.b + Div255(d.b * ia))),
                static_cast<uint8_t>(std::min<uint32_t>(255, s.a + Div255(d.a * ia)))};
    }
    }
    return s;
}

#if defined(__SSE2__)
// out = (s' * a + d * (255 - a)) / 255 per channel with exact rounding, where s' is s with its
// alpha replaced by 255 (so the alpha channel becomes a + d.a * (255 - a) / 255), four pixels at a
// time in 16-bit lanes. Every intermediate stays below 65536.
// round(x / 255) for x <= 65025 as (x + 128) * 257 >> 16, the same value as Div255.
inline __m128i Div255Epu16(__m128i x) {
    return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

inline __m128i BlendAlpha2(__m128i s, __m128i d) {
    // s, d: two pixels in 16-bit lanes (r g b a r g b a).
    __m128i a = _mm_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3));
    a = _mm_shufflehi_epi16(a, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i alphaLanes = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
    const __m128i colorLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const __m128i s1 = _mm_or_si128(_mm_and_si128(s, colorLanes), alphaLanes);
    const __m128i ia = _mm_sub_epi16(_mm_set1_epi16(255), a);
    return Div255Epu16(_mm_add_epi16(_mm_mullo_epi16(s1, a), _mm_mullo_epi16(d, ia)));
}

inline __m128i BlendAlpha4(__m128i s, __m128i d) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = BlendAlpha2(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
    const __m128i hi = BlendAlpha2(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
    return _mm_packus_epi16(lo, hi);
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define SELVANE_RASTER_AVX2 1
// The same blend eight pixels at a time, for processors that have AVX2 (chosen at run time: the
// build targets the baseline instruction set).
__attribute__((target("avx2"))) inline __m256i Div255Epu16x16(__m256i x) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

__attribute__((target("avx2"))) inline __m256i BlendAlpha4x2(__m256i s, __m256i d) {
    __m256i a = _mm256_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3));
    a = _mm256_shufflehi_epi16(a, _MM_SHUFFLE(3, 3, 3, 3));
    const __m256i alphaLanes = _mm256_set_epi16(255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0);
    const __m256i colorLanes = _mm256_set_epi16(0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1);
    const __m256i s1 = _mm256_or_si256(_mm256_and_si256(s, colorLanes), alphaLanes);
    const __m256i ia = _mm256_sub_epi16(_mm256_set1_epi16(255), a);
    return Div255Epu16x16(_mm256_add_epi16(_mm256_mullo_epi16(s1, a), _mm256_mullo_epi16(d, ia)));
}

// Handles whole groups of eight and returns how many pixels it finished; BlendAlphaRow continues
// from that index. It must be called only after HasAvx2() returned true.
__attribute__((target("avx2"))) int BlendAlphaRowAvx2(glm::u8vec4* dst, const glm::u8vec4* src, int n) {
    const __m256i alphaMask = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i zero = _mm256_setzero_si256();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i alpha = _mm256_and_si256(s, alphaMask);
        // The mask has one bit for each of the 32 bytes, so -1 means all eight pixels are opaque.
        // They are stored directly without reading the destination.
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, alphaMask)) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), s);
            continue;
        }
        // Eight fully transparent pixels leave the destination as it is, so neither a load nor a
        // store is needed.
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, zero)) == -1) continue;
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        // Unpacking and packing work within each 128-bit half, so the pixel order comes back.
        const __m256i lo = BlendAlpha4x2(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero));
        const __m256i hi = BlendAlpha4x2(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(lo, hi));
    }
    return i;
}

bool HasAvx2() {
    // The processor is asked once, on the first call, and the answer is kept for later spans.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// Works down through the widths available: with AVX2, 15 pixels become one group of eight, one of
// four and three single ones. The stages have to agree exactly, or the result of a pixel would
// depend on its position within the span.
void BlendAlphaRow(glm::u8vec4* dst, const glm::u8vec4* src, int n) {
    int i = 0;
#if defined(SELVANE_RASTER_AVX2)
    if (HasAvx2()) i = BlendAlphaRowAvx2(dst, src, n);
#endif
#if defined(__SSE2__)
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i alpha = _mm_and_si128(s, alphaMask);
        const int opaque = _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, alphaMask));
        if (opaque == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), s);
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_setzero_si128())) == 0xFFFF) continue;
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), BlendAlpha4(s, d));
    }
#endif
    for (; i < n; ++i) {
        const glm::u8vec4 s = src[i];
        const uint32_t a = s.a;
        if (a == 255) {
            dst[i] = s;
        } else if (a != 0) {
            // Alpha 0 and 255 are handled apart purely for speed, because the formula gives the
            // same bytes for them.
            dst[i] = BlendOne(BlendMode::Alpha, s, dst[i]);
        }
    }
}

void BlendRow(BlendMode mode, glm::u8vec4* dst, const glm::u8vec4* src, int n) {
    switch (mode) {
    case BlendMode::Opaque: std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(glm::u8vec4)); return;
    case BlendMode::Alpha: BlendAlphaRow(dst, src, n); return;
    case BlendMode::Additive:
        for (int i = 0; i < n; ++i) {
            // Alpha 0 scales the source to nothing, and the destination's alpha is kept anyway.
            if (src[i].a != 0) dst[i] = BlendOne(BlendMode::Additive, src[i], dst[i]);
        }
        return;
    case BlendMode::Premultiplied:
        // There is no shortcut for alpha 0 here: a premultiplied source with alpha 0 can still
        // carry colour, which is then simply added.
        for (int i = 0; i < n; ++i) dst[i] = BlendOne(BlendMode::Premultiplied, src[i], dst[i]);
        return;
    }
}

// The per-pixel state of one draw, resolved once by DrawTriangles against what the target has.
// Depth and stencil flags are set only when the matching buffer exists, so MergeSpan can use the
// row pointers without testing them.
struct Merge {
    BlendMode blend = BlendMode::Opaque;
    bool depthTest = false;
    bool depthWrite = false;
    CompareFunction depthCompare = CompareFunction::LessEqual;
    bool stencil = false;
    StencilState stencilState;
    uint8_t colorMask = ColorWriteMask::kAll;
    uint8_t alphaClip = 0;
    bool simple = true;  // blending only
};

void MergeSpan(const Merge& m, glm::u8vec4* dst, float* depth, uint8_t* stencil, const glm::u8vec4* src, int n,
               float z0, float dz) {
    // The fast path ignores depth and stencil altogether, so either pointer may be null here.
    if (m.simple) {
        BlendRow(m.blend, dst, src, n);
        return;
    }
    const StencilState& st = m.stencilState;
    // The reference is masked once for the span; each stored value gets the same mask in the loop,
    // so only bits in readMask are compared.
    const uint8_t ref = st.reference & st.readMask;
    for (int i = 0; i < n; ++i) {
        const glm::u8vec4 s = src[i];
        // The alpha test comes first: a discarded pixel changes neither stencil nor depth.
        if (s.a < m.alphaClip) continue;
        if (m.stencil && !Compare<uint8_t>(st.compare, ref, stencil[i] & st.readMask)) {
            ApplyStencil(st, st.failOp, stencil[i]);
            continue;
        }
        // Computed from the index instead of by repeated addition, so rounding errors do not build
        // up along the span.
        const float z = z0 + static_cast<float>(i) * dz;
        if (m.depthTest && !Compare<float>(m.depthCompare, z, depth[i])) {
            if (m.stencil) ApplyStencil(st, st.depthFailOp, stencil[i]);
            continue;
        }
        // Runs after both tests have passed. A pixel gets exactly one stencil operation: fail,
        // depth fail or pass.
        if (m.stencil) ApplyStencil(st, st.passOp, stencil[i]);
        if (m.depthWrite) depth[i] = z;
        // Without colour writes the pixel still counts for stencil and depth, so this comes after
        // both.
        if (m.colorMask == ColorWriteMask::kNone) continue;
        glm::u8vec4 out = BlendOne(m.blend, s, dst[i]);
        if (m.colorMask != ColorWriteMask::kAll) {
            // Bit c of the mask stands for channel c in r, g, b, a order; a cleared bit keeps the
            // destination's value, after blending was computed for the whole pixel.
            for (int c = 0; c < 4; ++c) {
                if (!(m.colorMask & (1u << c))) out[c] = dst[i][c];
            }
        }
        dst[i] = out;
    }
}

// ---------------------------------------------------------------------------------------------------
// Triangle setup and walking

// A vertex after projection: position snapped to 1/256 pixel, depth 0..1, 1/w, and the raw
// attributes.
struct Projected {
    int32_t X = 0, Y = 0;
    float z = 0.0f;
    float q = 1.0f;
    glm::vec2 uv{0.0f};
    glm::vec4 color{0.0f};  // 0..255
    float fog = 1.0f;
};

// value(x, y) = at0 + dx * (x - x0) + dy * (y - y0), positions in pixels.
struct Plane {
    double at0 = 0.0, dx = 0.0, dy = 0.0;
    // x and y are offsets from the triangle's first vertex, not absolute pixels; ShadeSpan
    // subtracts x0 and y0 before calling.
    double At(double x, double y) const { return at0 + dx * x + dy * y; }
};

// The order matters: the colour channels must be consecutive, since they are addressed as kR + k,
// and kF follows them, so a test for k >= kR must deal with fog separately.
enum Attr { kZ, kQ, kU, kV, kR, kG, kB, kA, kF, kAttrCount };

// perspective, constantColor and fog decide which planes are filled. Planes that are not needed
// keep their zeros: kQ for an affine triangle, the colours when constant, kF without fog.
struct Setup {
    double x0 = 0.0, y0 = 0.0;  // the first vertex, in pixels
    Plane planes[kAttrCount];
    bool perspective = false;
    bool constantColor = true;
    glm::u8vec4 color{255};
    bool fog = false;  // the fog attribute is interpolated
};

// Working arrays for one span, kept between draws to avoid allocating. They grow together and do
// not shrink, so the size of src stands for that of the others. DrawTriangles reserves the
// scissor's width, the longest span possible.
struct Scratch {
    std::vector<glm::u8vec4> src, colors;
    std::vector<float> u, v, fog;
    void Reserve(size_t n) {
        if (src.size() < n) {
            src.resize(n);
            colors.resize(n);
            u.resize(n);
            v.resize(n);
            fog.resize(n);
        }
    }
};

// Everything that stays fixed during one DrawTriangles call. The target, state, program and
// scratch are references, so a Context must not outlive that call.
struct Context {
    FrameBuffer& target;
    const DrawState& ds;
    const ShaderProgram& program;
    RectInt scissor;
    Merge merge;
    float gx = 1.0f, gy = 1.0f;  // guard band, in clip-space units of w
    Scratch& scratch;
    glm::vec4 colorScale{255.0f};  // vertex colour 0..1 to 0..255, with the program's tint
};

Scratch& GetScratch() {
    // One set per thread, so draws on different threads do not share buffers. Draws on the same
    // thread do, so a shade function must not start another draw while its span is in progress.
    thread_local Scratch scratch;
    return scratch;
}

void DefaultShade(const ShaderProgram& p, const Span& s, glm::u8vec4* out) {
    // Without a texture SampleSpan writes white, and multiplying then leaves the plain vertex
    // colour.
    SampleSpan(p.textures[0], s, out);
    ModulateSpan(s, out);
}

bool MakeSetup(const Projected& a, const Projected& b, const Projected& c, bool perspective, Setup& out) {
    const double x0 = a.X / double(kSub), y0 = a.Y / double(kSub);
    const double x1 = b.X / double(kSub) - x0, y1 = b.Y / double(kSub) - y0;
    const double x2 = c.X / double(kSub) - x0, y2 = c.Y / double(kSub) - y0;
    const double area = x1 * y2 - x2 * y1;
    // A triangle without area has no unique plane through its values, and the division below would
    // fail.
    if (area == 0.0) return false;
    const double inv = 1.0 / area;
    out.x0 = x0;
    out.y0 = y0;
    out.perspective = perspective;
    auto plane = [&](double f0, double f1, double f2) {
        const double d1 = f1 - f0, d2 = f2 - f0;
        // Solves for the plane through three values by Cramer's rule. Corners (0,0), (4,0), (0,4)
        // with values 0, 8, 4 give an area term of 16, dx = 8 * 4 / 16 = 2 and dy = 4 * 4 / 16 =
        // 1.
        return Plane{f0, (d1 * y2 - d2 * y1) * inv, (d2 * x1 - d1 * x2) * inv};
    };
    auto values = [&](const Projected& p, int attr) -> double {
        // With perspective, an attribute divided by w is linear on the screen, while the attribute
        // itself is not. Depth is left out of this, since it was already divided by w in Project.
        const double q = perspective ? p.q : 1.0;
        switch (attr) {
        case kZ: return p.z;
        case kQ: return p.q;
        case kU: return p.uv.x * q;
        case kV: return p.uv.y * q;
        case kF: return p.fog * q;
        default: return p.color[attr - kR] * q;
        }
    };
    for (int k = 0; k < kAttrCount; ++k) {
        if (k == kQ && !perspective) continue;
        // Tested before the colour range, because kF is also above kR and would otherwise be
        // dropped along with constant colours.
        if (k == kF) {
            if (!out.fog) continue;
        } else if (k >= kR && out.constantColor) {
            continue;
        }
        out.planes[k] = plane(values(a, k), values(b, k), values(c, k));
    }
    return true;
}

// Moves the shaded colours toward the fog colour: c = fog + (c - fog) * f, f the interpolated share
// kept (in 1/256); alpha stays.
void ApplyFog(glm::u8vec4 fogColor, const Setup& t, const Span& s, double xc, double yc, Scratch& sc) {
    const float f0 = static_cast<float>(t.planes[kF].At(xc, yc)), df = static_cast<float>(t.planes[kF].dx);
    const int fr = fogColor.r, fg = fogColor.g, fb = fogColor.b;
    for (int i = 0; i < s.count; ++i) {
        // Perspective spans had their fog factors divided by 1/w in ShadeSpan; affine ones are
        // stepped here directly.
        const float f = s.perspective ? sc.fog[i] : f0 + static_cast<float>(i) * df;
        // The scale goes to 256, not 255, so that a full share returns the colour unchanged after
        // the shift. Colour 200, fog 100 and f = 0.5 give 100 + ((100 * 128) >> 8) = 150. NaN
        // falls through to 0, pure fog.
        const int k = f >= 1.0f ? 256 : (f > 0.0f ? static_cast<int>(f * 256.0f + 0.5f) : 0);
        glm::u8vec4& c = sc.src[i];
        c.r = static_cast<uint8_t>(fr + (((c.r - fr) * k) >> 8));
        c.g = static_cast<uint8_t>(fg + (((c.g - fg) * k) >> 8));
        c.b = static_cast<uint8_t>(fb + (((c.b - fb) * k) >> 8));
    }
}

// Shades and merges the pixels xa to xb of row y, both included. The range must be non-empty and
// inside the scissor, which keeps it within the target's row and the reserved scratch arrays.
void ShadeSpan(Context& ctx, const Setup& t, int y, int xa, int xb) {
    const int n = xb - xa + 1;
    // Attributes are evaluated at pixel centres, hence the 0.5, relative to the triangle's first
    // vertex.
    const double xc = xa + 0.5 - t.x0, yc = y + 0.5 - t.y0;
    Scratch& sc = ctx.scratch;
    Span s;
    s.x = xa;
    s.y = y;
    s.count = n;
    s.perspective = t.perspective;
    s.constantColor = t.constantColor;
    s.color = t.color;
    if (!t.perspective) {
        s.u0 = static_cast<float>(t.planes[kU].At(xc, yc));
        s.v0 = static_cast<float>(t.planes[kV].At(xc, yc));
        s.du = static_cast<float>(t.planes[kU].dx);
        s.dv = static_cast<float>(t.planes[kV].dx);
        if (!t.constantColor) {
            float c0[4], dc[4];
            for (int k = 0; k < 4; ++k) {
                c0[k] = static_cast<float>(t.planes[kR + k].At(xc, yc));
                dc[k] = static_cast<float>(t.planes[kR + k].dx);
            }
            for (int i = 0; i < n; ++i) {
                const float fi = static_cast<float>(i);
                // A centre inside the triangle can still give a value slightly out of range
                // through rounding, so each channel is clamped.
                sc.colors[i] = {ClampByte(c0[0] + fi * dc[0]), ClampByte(c0[1] + fi * dc[1]),
                                ClampByte(c0[2] + fi * dc[2]), ClampByte(c0[3] + fi * dc[3])};
            }
            s.colors = sc.colors.data();
        }
    } else {
        const float q0 = static_cast<float>(t.planes[kQ].At(xc, yc)), dq = static_cast<float>(t.planes[kQ].dx);
        const float u0 = static_cast<float>(t.planes[kU].At(xc, yc)), du = static_cast<float>(t.planes[kU].dx);
        const float v0 = static_cast<float>(t.planes[kV].At(xc, yc)), dv = static_cast<float>(t.planes[kV].dx);
        float c0[4] = {}, dc[4] = {};
        const float f0 = t.fog ? static_cast<float>(t.planes[kF].At(xc, yc)) : 0.0f;
        const float df = t.fog ? static_cast<float>(t.planes[kF].dx) : 0.0f;
        if (!t.constantColor) {
            for (int k = 0; k < 4; ++k) {
                c0[k] = static_cast<float>(t.planes[kR + k].At(xc, yc));
                dc[k] = static_cast<float>(t.planes[kR + k].dx);
            }
        }
        for (int i = 0; i < n; ++i) {
            const float fi = static_cast<float>(i);
            // 1/w stays positive inside a triangle clipped to the near plane.
            const float w = 1.0f / std::max(q0 + fi * dq, 1e-30f);
            // Dividing u/w by 1/w restores u. Between u = 0 at w = 1 and u = 1 at w = 3, the
            // middle of the screen edge has 0.1667 / 0.6667 = 0.25, not 0.5.
            sc.u[i] = (u0 + fi * du) * w;
            sc.v[i] = (v0 + fi * dv) * w;
            if (t.fog) sc.fog[i] = (f0 + fi * df) * w;
            if (!t.constantColor) {
                sc.colors[i] = {ClampByte((c0[0] + fi * dc[0]) * w), ClampByte((c0[1] + fi * dc[1]) * w),
                                ClampByte((c0[2] + fi * dc[2]) * w), ClampByte((c0[3] + fi * dc[3]) * w)};
            }
        }
        s.u = sc.u.data();
        s.v = sc.v.data();
        if (!t.constantColor) s.colors = sc.colors.data();
    }
    // Texture x white with texels one to one: the texture's row is the span's colours.
    const glm::u8vec4* colors = nullptr;
    // The texture's own memory is read directly, so nothing may alter the colours afterwards: fog,
    // a custom shade function or a tint other than white rules it out.
    if (!t.fog && !ctx.program.shade && s.constantColor && s.color == glm::u8vec4(255)) {
        colors = RowRun(ctx.program.textures[0], s);
    }
    if (!colors) {
        // The shade function has to fill n pixels of src, as the blending that follows reads that
        // many.
        ShadeSpanFn shade = ctx.program.shade ? ctx.program.shade : &DefaultShade;
        shade(ctx.program, s, sc.src.data());
        colors = sc.src.data();
    }
    // Fog works in place on src, which is where colors points whenever fog is on.
    if (t.fog) ApplyFog(ctx.program.fogColor, t, s, xc, yc, sc);
    // Depth is linear on the screen even with perspective, so it takes one start value and one
    // step.
    const float z0 = static_cast<float>(t.planes[kZ].At(xc, yc)), dz = static_cast<float>(t.planes[kZ].dx);
    FrameBuffer& fb = ctx.target;
    float* depth = fb.depthRow(y);
    uint8_t* stencil = fb.stencilRow(y);
    // The offset is added only to rows that exist; a missing buffer must arrive as null.
    MergeSpan(ctx.merge, fb.colorRow(y) + xa, depth ? depth + xa : nullptr, stencil ? stencil + xa : nullptr, colors,
              n, z0, dz);
}

// One edge's bound on the pixels of each row: with the triangle counter-clockwise, a pixel centre
// (px, py) (in 1/256 pixel) is inside when E = dX * (py - Ya) - dY * (px - Xa) - bias >= 0, bias 1
// for edges that are neither left nor top (so that E == 0 counts only on those). For a row, that is
// x <= floor(N / D) (dY > 0), x >= -floor(N / D) (dY < 0) or N >= 0 (dY == 0), with N linear in y;
// the quotient is stepped from row to row exactly.
struct EdgeWalk {
    int kind = 0;  // +1 upper bound, -1 lower bound, 0 horizontal
    int64_t n = 0, d = 1;
    // q is floor(n / d) and r the remainder, kept in 0..d-1; stepQ and stepR split the change per
    // row in the same way. For a horizontal edge only n and stepN are used.
    int64_t q = 0, r = 0, stepQ = 0, stepR = 0, stepN = 0;

    void Init(const Projected& a, const Projected& b, int yStart) {
        const int64_t dX = int64_t(b.X) - a.X, dY = int64_t(b.Y) - a.Y;
        // With y upwards and counter-clockwise order, an edge going down is on the left and one
        // going left is on top.
        const bool topLeft = dY < 0 || (dY == 0 && dX < 0);
        // The bias settles pixels whose centre lies exactly on an edge. For a vertical edge at 4.5
        // pixels with |dY| = 256, the right side gets floor((262144 - 1) / 65536) = 3 and the left
        // side starts at 4. Two triangles sharing that edge thus draw pixel 4 once, without gap or
        // overlap.
        const int64_t bias = topLeft ? 0 : 1;
        // N(y) = dX * (256 y + 128 - Ya) + dY * (Xa - 128) - bias
        n = dX * (kSub * yStart + kHalf - a.Y) + dY * (int64_t(a.X) - kHalf) - bias;
        stepN = dX * kSub;
        kind = dY > 0 ? 1 : (dY < 0 ? -1 : 0);
        if (kind != 0) {
            // Made positive, as FloorDiv requires; the sign of dY lives on in kind.
            d = kSub * (dY > 0 ? dY : -dY);
            q = FloorDiv(n, d);
            r = n - q * d;
            stepQ = FloorDiv(stepN, d);
            stepR = stepN - stepQ * d;
        }
    }
    void Apply(int& lo, int& hi) const {
        if (kind > 0) {
            // Limited in 64 bits before narrowing, since the quotient of a nearly flat edge can
            // exceed an int. Stopping at lo - 1 marks the row as empty, and the other edges cannot
            // make it non-empty again.
            if (q < hi) hi = static_cast<int>(std::max<int64_t>(q, int64_t(lo) - 1));
        } else if (kind < 0) {
            if (-q > lo) lo = static_cast<int>(std::min<int64_t>(-q, int64_t(hi) + 1));
        } else if (n < 0) {
            hi = lo - 1;
        }
    }
    void Step() {
        if (kind == 0) {
            n += stepN;
            return;
        }
        q += stepQ;
        r += stepR;
        // Both r and stepR are below d, so their sum is below 2 * d and a single carry restores
        // the range.
        if (r >= d) {
            r -= d;
            ++q;
        }
    }
};

// a, b, c counter-clockwise.
void WalkTriangle(Context& ctx, const Projected& a, const Projected& b, const Projected& c, const Setup& t) {
    // Rows are taken where a pixel centre lies between the lowest and highest vertex. With yMin =
    // 300 and yMax = 1024 that is ceil(172 / 256) = 1 to floor(896 / 256) = 3.
    const int32_t yMin = std::min({a.Y, b.Y, c.Y}), yMax = std::max({a.Y, b.Y, c.Y});
    int yFirst = static_cast<int>(-FloorDiv(kHalf - yMin, kSub));  // ceil((yMin - 128) / 256)
    int yLast = static_cast<int>(FloorDiv(int64_t(yMax) - kHalf, kSub));
    yFirst = std::max(yFirst, ctx.scissor.y);
    yLast = std::min(yLast, ctx.scissor.yMax() - 1);
    if (yFirst > yLast) return;
    EdgeWalk edges[3];
    // The edges start at the first row after the scissor was applied, so rows below it are never
    // stepped through.
    edges[0].Init(a, b, yFirst);
    edges[1].Init(b, c, yFirst);
    edges[2].Init(c, a, yFirst);
    const int xLo = ctx.scissor.x, xHi = ctx.scissor.xMax() - 1;
    for (int y = yFirst; y <= yLast; ++y) {
        int lo = xLo, hi = xHi;
        for (auto& e : edges) e.Apply(lo, hi);
        // A thin triangle can pass between the pixel centres of a row and leave it empty.
        if (lo <= hi) ShadeSpan(ctx, t, y, lo, hi);
        // The edges advance on empty rows too, or the following rows would use the wrong bounds.
        for (auto& e : edges) e.Step();
    }
}

// Pixel coordinates inside the guard band, as fixed point; the clamp only guards the conversion
// against rounding at the band's edge.
int32_t ToFixed(double pixels) {
    constexpr double kLimit = 4.0 * kGuardPixels;
    return RoundToI32(std::clamp(pixels, -kLimit, kLimit) * kSub);
}

// For a vertex that needs no clipping, so w is at least kMinW. Maps -1..1 to the viewport: with a
// width of 200 starting at 0, x / w = 0.5 lands at 150. Larger clip y means a higher row number.
Projected Project(const Context& ctx, const Vertex& v) {
    const RectInt& vp = ctx.ds.viewport;
    const float iw = 1.0f / v.clip.w;
    const float sx = static_cast<float>(vp.x) + (v.clip.x * iw + 1.0f) * 0.5f * static_cast<float>(vp.width);
    const float sy = static_cast<float>(vp.y) + (v.clip.y * iw + 1.0f) * 0.5f * static_cast<float>(vp.height);
    Projected p;
    p.X = ToFixed(sx);
    p.Y = ToFixed(sy);
    // The planes already bound z to 0..w; the clamp removes what rounding in the division may add.
    p.z = std::clamp(v.clip.z * iw, 0.0f, 1.0f);
    p.q = iw;
    p.uv = v.uv;
    p.color = v.color * ctx.colorScale;
    p.fog = v.fog;
    return p;
}

// The same mapping for clipped vertices, kept in double until the position is snapped.
Projected Project(const Context& ctx, const ClipVertex& v) {
    const RectInt& vp = ctx.ds.viewport;
    const double iw = 1.0 / v.clip.w;  // w >= kMinW after clipping
    const double sx = vp.x + (v.clip.x * iw + 1.0) * 0.5 * vp.width;
    const double sy = vp.y + (v.clip.y * iw + 1.0) * 0.5 * vp.height;
    Projected p;
    p.X = ToFixed(sx);
    p.Y = ToFixed(sy);
    p.z = static_cast<float>(std::clamp(v.clip.z * iw, 0.0, 1.0));
    p.q = static_cast<float>(iw);
    p.uv = glm::vec2(v.uv);
    p.color = glm::vec4(v.color) * ctx.colorScale;
    p.fog = static_cast<float>(v.fog);
    return p;
}

// Twice the signed area in fixed-point units, positive when counter-clockwise with y upwards:
// (0,0), (256,0), (0,256) gives 65536. Being integer arithmetic, a zero is exact.
int64_t Area2(const Projected& a, const Projected& b, const Projected& c) {
    return (int64_t(b.X) - a.X) * (int64_t(c.Y) - a.Y) - (int64_t(c.X) - a.X) * (int64_t(b.Y) - a.Y);
}

// True when the triangle survives culling; puts it in counter-clockwise order.
bool Orient(CullMode cull, Projected& a, Projected& b, Projected& c) {
    // The direction is taken from the snapped positions, the same ones the edges use, so culling
    // and coverage cannot disagree. Triangles that collapse through snapping are dropped here.
    const int64_t area = Area2(a, b, c);
    if (area == 0) return false;
    const bool front = area < 0;  // clockwise on the screen
    if ((cull == CullMode::Back && !front) || (cull == CullMode::Front && front)) return false;
    // The attributes travel inside Projected, so exchanging two vertices reverses the order
    // without mixing up their values.
    if (front) std::swap(b, c);
    return true;
}

bool ConstantColor(const Context& ctx, const Vertex& a, const Vertex& b, const Vertex& c, glm::u8vec4& out) {
    // Compares exactly, since the result lets the whole triangle skip colour interpolation.
    if (a.color != b.color || a.color != c.color) return false;
    const glm::vec4 s = ctx.colorScale;
    out = {ClampByte(a.color.r * s.r), ClampByte(a.color.g * s.g), ClampByte(a.color.b * s.b), ClampByte(a.color.a * s.a)};
    return true;
}

void RasterProjected(Context& ctx, Projected a, Projected b, Projected c, bool perspective, bool constantColor,
                     glm::u8vec4 color) {
    // The vertices are taken by value because this may swap them.
    if (!Orient(ctx.ds.state.cull, a, b, c)) return;
    Setup t;
    // These flags have to be set before MakeSetup, which reads them to choose the planes it
    // computes.
    t.constantColor = constantColor;
    t.color = color;
    t.fog = ctx.program.fog;
    if (!MakeSetup(a, b, c, perspective, t)) return;
    WalkTriangle(ctx, a, b, c, t);
}

enum : uint32_t { kPlaneCount = 7 };

// Zero or more means inside. Each distance is linear in the clip coordinates, which lets DrawOne
// find the crossing point by a simple ratio. It runs in float for vertices and in double for
// clipped ones, following the type of the position.
template <class V>
auto PlaneDistance(const Context& ctx, const V& v, int plane) {
    const auto& p = v.clip;
    using T = std::remove_cvref_t<decltype(p.x)>;
    const T gx = static_cast<T>(ctx.gx), gy = static_cast<T>(ctx.gy), minW = static_cast<T>(kMinW);
    switch (plane) {
    // The four side planes are those of the guard band, not of the viewport. Geometry between the
    // two is left whole and cut by the scissor while walking, which is cheaper than clipping.
    case 0: return p.x + gx * p.w;
    case 1: return gx * p.w - p.x;
    case 2: return p.y + gy * p.w;
    case 3: return gy * p.w - p.y;
    case 4: return p.z;
    case 5: return p.w - p.z;
    default: return p.w - minW;
    }
}

uint32_t OutCode(const Context& ctx, const Vertex& v) {
    uint32_t code = 0;
    for (uint32_t k = 0; k < kPlaneCount; ++k) {
        if (PlaneDistance(ctx, v, static_cast<int>(k)) < 0.0f) code |= 1u << k;
    }
    return code;
}

void DrawOne(Context& ctx, const Vertex& a, const Vertex& b, const Vertex& c) {
    if (!Finite(a) || !Finite(b) || !Finite(c)) return;
    const uint32_t ca = OutCode(ctx, a), cb = OutCode(ctx, b), cc = OutCode(ctx, c);
    // All three vertices are outside the same plane, so no part of the triangle can be visible.
    if (ca & cb & cc) return;
    // With equal w the division is the same everywhere, so attributes are already linear on the
    // screen and the cheaper affine spans are exact.
    const bool perspective = !(a.clip.w == b.clip.w && a.clip.w == c.clip.w);
    glm::u8vec4 color{255};
    // Decided on the original vertices; clipping only interpolates between them and cannot bring
    // in another colour.
    const bool constantColor = ConstantColor(ctx, a, b, c, color);
    if ((ca | cb | cc) == 0) {
        RasterProjected(ctx, Project(ctx, a), Project(ctx, b), Project(ctx, c), perspective, constantColor, color);
        return;
    }
    // Sutherland-Hodgman against each plane some vertex is outside of.
    ClipVertex poly[2][16];
    // A convex polygon gains at most one vertex per plane, so seven planes turn 3 into at most 10
    // and the buffers of 16 suffice. The two buffers swap roles after each plane.
    int count = 3;
    poly[0][0] = ToClip(a);
    poly[0][1] = ToClip(b);
    poly[0][2] = ToClip(c);
    int cur = 0;
    const uint32_t planes = ca | cb | cc;
    for (uint32_t k = 0; k < kPlaneCount && count >= 3; ++k) {
        if (!(planes & (1u << k))) continue;
        int outCount = 0;
        for (int i = 0; i < count; ++i) {
            const ClipVertex& p = poly[cur][i];
            const ClipVertex& q = poly[cur][(i + 1) % count];
            const double dp = PlaneDistance(ctx, p, static_cast<int>(k));
            const double dq = PlaneDistance(ctx, q, static_cast<int>(k));
            if (dp >= 0.0) poly[1 - cur][outCount++] = p;
            // The signs differ, so the divisor is not zero. Distances 3 and -1 give t = 3 / 4, the
            // point where the distance reaches zero.
            if ((dp >= 0.0) != (dq >= 0.0)) poly[1 - cur][outCount++] = Lerp(p, q, dp / (dp - dq));
        }
        cur = 1 - cur;
        count = outCount;
    }
    if (count < 3) return;
    Projected pv[16];
    for (int i = 0; i < count; ++i) pv[i] = Project(ctx, poly[cur][i]);
    // The clipped polygon is still convex, so a fan from its first vertex covers it: five vertices
    // give three triangles.
    for (int i = 1; i + 1 < count; ++i) {
        RasterProjected(ctx, pv[0], pv[i], pv[i + 1], perspective, constantColor, color);
    }
}

bool PlanesMatch(const Plane& p, const Plane& q, double px, double py, double qx, double qy) {
    // p is relative to (px, py), q to (qx, qy): compare both at p's origin.
    auto near = [](double a, double b) {
        // Relative tolerance with a small absolute part, as gradients of zero would otherwise have
        // to match to the last bit.
        return std::fabs(a - b) <= 1e-6 * (std::fabs(a) + std::fabs(b)) + 1e-9;
    };
    return near(p.dx, q.dx) && near(p.dy, q.dy) && near(p.at0, q.At(px - qx, py - qy));
}

// Two triangles that share a diagonal of a screen-aligned rectangle and interpolate as one plane:
// filled as the rectangle. Coverage matches the triangles': centres with left <= x < right and
// bottom < y <= top.
bool TryRectangle(Context& ctx, const Vertex* v, const uint32_t* ia, const uint32_t* ib) {
    // Each refusal comes before any pixel is written, so after false the caller can draw the first
    // triangle normally. True means that both triangles are done, even if the scissor left nothing
    // of them.
    int shared[2], sharedCount = 0, loneA = -1, loneB = -1;
    for (int i = 0; i < 3; ++i) {
        bool inB = ia[i] == ib[0] || ia[i] == ib[1] || ia[i] == ib[2];
        if (inB) {
            // Three shared corners mean the same vertices twice, which has to be drawn as two
            // triangles, since blending applies twice.
            if (sharedCount == 2) return false;
            shared[sharedCount++] = static_cast<int>(ia[i]);
        } else {
            loneA = static_cast<int>(ia[i]);
        }
    }
    if (sharedCount != 2 || loneA < 0) return false;
    for (int i = 0; i < 3; ++i) {
        if (static_cast<int>(ib[i]) != shared[0] && static_cast<int>(ib[i]) != shared[1]) loneB = static_cast<int>(ib[i]);
    }
    if (loneB < 0 || loneB == loneA) return false;
    const Vertex* q[4] = {&v[shared[0]], &v[shared[1]], &v[loneA], &v[loneB]};
    const float w = q[0]->clip.w;
    // Equal w allows affine interpolation, and an empty out code means no corner needs clipping.
    for (const Vertex* p : q) {
        if (!Finite(*p) || p->clip.w != w || OutCode(ctx, *p) != 0) return false;
    }
    Projected s0 = Project(ctx, *q[0]), s1 = Project(ctx, *q[1]), la = Project(ctx, *q[2]), lb = Project(ctx, *q[3]);
    // The shared vertices are opposite corners; the lone ones the other two.
    if (s0.X == s1.X || s0.Y == s1.Y) return false;
    auto at = [](const Projected& p, int32_t x, int32_t y) { return p.X == x && p.Y == y; };
    // Compared after snapping, as these are the positions that decide coverage. Together with the
    // test above, this makes the four corners an upright rectangle.
    if (!((at(la, s0.X, s1.Y) && at(lb, s1.X, s0.Y)) || (at(la, s1.X, s0.Y) && at(lb, s0.X, s1.Y)))) return false;
    // Both triangles must survive culling.
    Projected a0 = Project(ctx, v[ia[0]]), a1 = Project(ctx, v[ia[1]]), a2 = Project(ctx, v[ia[2]]);
    Projected b0 = Project(ctx, v[ib[0]]), b1 = Project(ctx, v[ib[1]]), b2 = Project(ctx, v[ib[2]]);
    // If just one of the two is culled, the normal path must draw the other alone.
    if (!Orient(ctx.ds.state.cull, a0, a1, a2) || !Orient(ctx.ds.state.cull, b0, b1, b2)) return false;
    glm::u8vec4 colorA{255}, colorB{255};
    const bool constA = ConstantColor(ctx, v[ia[0]], v[ia[1]], v[ia[2]], colorA);
    const bool constB = ConstantColor(ctx, v[ib[0]], v[ib[1]], v[ib[2]], colorB);
    if (constA != constB || (constA && colorA != colorB)) return false;
    Setup ta, tb;
    ta.constantColor = tb.constantColor = constA;
    ta.color = tb.color = colorA;
    if (!MakeSetup(a0, a1, a2, false, ta) || !MakeSetup(b0, b1, b2, false, tb)) return false;
    for (int k = 0; k < kAttrCount; ++k) {
        // 1/w is not used for affine spans, fog is excluded by the caller, and constant colours
        // were compared above.
        if (k == kQ || k == kF || (k >= kR && constA)) continue;
        if (!PlanesMatch(ta.planes[k], tb.planes[k], ta.x0, ta.y0, tb.x0, tb.y0)) return false;
    }
    const int64_t left = std::min(s0.X, s1.X), right = std::max(s0.X, s1.X);
    const int64_t bottom = std::min(s0.Y, s1.Y), top = std::max(s0.Y, s1.Y);
    // left <= 256 x + 128 < right; bottom < 256 y + 128 <= top.
    int x0 = static_cast<int>(-FloorDiv(kHalf - left, kSub));
    // The last centre strictly left of the right edge: right = 1024 gives ceil(896 / 256) - 1 = 3,
    // and left = 256 makes the first column 1.
    int x1 = static_cast<int>(-FloorDiv(kHalf - right, kSub)) - 1;
    // A centre on the bottom edge is left out and one on the top edge kept, as the edge bias does:
    // bottom = 128 starts at row 1, and top = 1152 ends at row 4.
    int y0 = static_cast<int>(FloorDiv(bottom - kHalf, kSub)) + 1;
    int y1 = static_cast<int>(FloorDiv(top - kHalf, kSub));
    x0 = std::max(x0, ctx.scissor.x);
    x1 = std::min(x1, ctx.scissor.xMax() - 1);
    y0 = std::max(y0, ctx.scissor.y);
    y1 = std::min(y1, ctx.scissor.yMax() - 1);
    if (x0 <= x1) {
        // The planes of the first triangle serve the whole rectangle, since those of the second
        // were found to match.
        for (int y = y0; y <= y1; ++y) ShadeSpan(ctx, ta, y, x0, x1);
    }
    return true;
}

}  // namespace

TextureSampler TextureSampler::From(const Texture* texture, glm::vec4 st) {
    TextureSampler s;
    s.st = st;
    // A texture that is missing or no longer alive gives a sampler with only st set. When there
    // are no texels, SampleSpan treats it as white.
    if (!texture || !texture->IsAlive()) return s;
    TexelView view = texture->DeviceTexels();
    if (!view.texels || view.width <= 0 || view.height <= 0) return s;
    // The sampler borrows this pointer, so the texels must stay in place for as long as it is
    // used.
    s.texels = view.texels;
    s.width = view.width;
    s.height = view.height;
    s.wrapU = texture->wrapModeU();
    s.wrapV = texture->wrapModeV();
    s.filter = texture->filterMode();
    return s;
}

void SampleSpan(const TextureSampler& t, const Span& s, glm::u8vec4* out) {
    const int n = s.count;
    if (!t.texels || t.width <= 0 || t.height <= 0) {
        std::fill_n(out, n, glm::u8vec4(255));
        return;
    }
    const float w = static_cast<float>(t.width), h = static_cast<float>(t.height);
    if (!s.perspective) {
        const float U0 = (s.u0 * t.st.x + t.st.z) * w, dU = s.du * t.st.x * w;
        const float V0 = (s.v0 * t.st.y + t.st.w) * h, dV = s.dv * t.st.y * h;
        const float last = static_cast<float>(n - 1);
        const float U1 = U0 + dU * last, V1 = V0 + dV * last;
        auto ok = [](float c) { return std::fabs(c) < kFixedTexelLimit; };  // false for NaN
        // Both ends are tested, which covers the values between them on an affine span. Below the
        // limit the conversion fits: 30000 * 65536 is about 1.97 billion, under the int32 maximum
        // of about 2.15 billion.
        if (ok(U0) && ok(U1) && ok(V0) && ok(V1) && ok(dU) && ok(dV)) {
            SampleAffineFixed(t, RoundToI32(U0 * 65536.0f), RoundToI32(V0 * 65536.0f), RoundToI32(dU * 65536.0f),
                              RoundToI32(dV * 65536.0f), n, out);
            return;
        }
    }
    for (int i = 0; i < n; ++i) {
        // The general path, for perspective spans and for coordinates that are too large or not
        // finite.
        out[i] = SampleWrapped(t, (s.U(i) * t.st.x + t.st.z) * w, (s.V(i) * t.st.y + t.st.w) * h);
    }
}

void ModulateSpan(const Span& s, glm::u8vec4* io) {
    const int n = s.count;
    if (s.constantColor) {
        const glm::u8vec4 c = s.color;
        // Multiplying by white changes nothing, so the usual untinted case returns at once.
        if (c == glm::u8vec4(255)) return;
        int i = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        // The arguments run from the highest lane down, so this order puts r in lane 0, matching
        // the unpacked pixels. Products reach at most 255 * 255 = 65025, within the range of
        // Div255Epu16.
        const __m128i c16 = _mm_set_epi16(c.a, c.b, c.g, c.r, c.a, c.b, c.g, c.r);
        for (; i + 4 <= n; i += 4) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(io + i));
            const __m128i lo = Div255Epu16(_mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), c16));
            const __m128i hi = Div255Epu16(_mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), c16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(io + i), _mm_packus_epi16(lo, hi));
        }
#endif
        for (; i < n; ++i) {
            io[i] = {MulByte(io[i].r, c.r), MulByte(io[i].g, c.g), MulByte(io[i].b, c.b), MulByte(io[i].a, c.a)};
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        // s.colors must hold count entries whenever constantColor is false; ShadeSpan sets it in
        // that case.
        const glm::u8vec4 c = s.colors[i];
        io[i] = {MulByte(io[i].r, c.r), MulByte(io[i].g, c.g), MulByte(io[i].b, c.b), MulByte(io[i].a, c.a)};
    }
}

// Writes the span's vertex colour alone, for shading that does not use a texture.
void ColorSpan(const Span& s, glm::u8vec4* out) {
    if (s.constantColor) {
        std::fill_n(out, s.count, s.color);
    } else {
        std::copy_n(s.colors, s.count, out);
    }
}

void DrawTriangles(FrameBuffer& target, const DrawState& ds, const ShaderProgram& program,
                   std::span<const Vertex> vertices, std::span<const uint32_t> indices) {
    // Intersecting with the target's bounds here is what keeps later row and pixel accesses inside
    // the buffers; the walking code checks nothing but this rectangle.
    const RectInt scissor = RectInt::Intersect(ds.scissor, target.bounds());
    // An empty viewport must stop here, because its width and height are divisors for the guard
    // band below.
    if (scissor.empty() || ds.viewport.empty() || indices.size() < 3) return;
    Scratch& scratch = GetScratch();
    scratch.Reserve(static_cast<size_t>(scissor.width));
    Context ctx{target, ds, program, scissor, {}, 1.0f, 1.0f, scratch, program.tint * 255.0f};
    // A NaN tint would make every colour NaN: such a draw draws nothing.
    if (!std::isfinite(ctx.colorScale.r) || !std::isfinite(ctx.colorScale.g) || !std::isfinite(ctx.colorScale.b) ||
        !std::isfinite(ctx.colorScale.a)) {
        return;
    }
    const RenderState& rs = ds.state;
    Merge& m = ctx.merge;
    m.blend = rs.blend;
    // Tests and writes are dropped when the target lacks the buffer, so a draw with depth settings
    // still works on a colour-only target.
    m.depthTest = rs.depthTest && target.hasDepth();
    m.depthWrite = rs.depthWrite && target.hasDepth();
    m.depthCompare = rs.depthCompare;
    m.stencil = rs.stencil.enabled && target.hasStencil();
    m.stencilState = rs.stencil;
    m.colorMask = rs.colorMask;
    m.alphaClip = program.alphaClip;
    // True when a pixel's fate depends on blending alone, which lets MergeSpan handle whole rows
    // at a time.
    m.simple = !m.depthTest && !m.depthWrite && !m.stencil && m.alphaClip == 0 && m.colorMask == ColorWriteMask::kAll;
    // With no depth test, depth-only side effects and no colour, nothing can change.
    if (m.colorMask == ColorWriteMask::kNone && !m.depthWrite && !m.stencil) return;
    // Extends the band by kGuardPixels on each side. For a width of 1024 gx is 33, and x / w = -33
    // projects to (-33 + 1) / 2 * 1024 = -16384 pixels.
    ctx.gx = 1.0f + 2.0f * kGuardPixels / static_cast<float>(ds.viewport.width);
    ctx.gy = 1.0f + 2.0f * kGuardPixels / static_cast<float>(ds.viewport.height);

    const size_t nv = vertices.size();
    // One or two indices left over at the end are ignored.
    const size_t triangles = indices.size() / 3;
    for (size_t t = 0; t < triangles; ++t) {
        const uint32_t* ia = &indices[t * 3];
        // A triangle with an index past the vertices is skipped by itself and the rest of the draw
        // goes on.
        if (ia[0] >= nv || ia[1] >= nv || ia[2] >= nv) continue;
        if (t + 1 < triangles) {
            const uint32_t* ib = &indices[(t + 1) * 3];
            // Fogged draws interpolate one more attribute, which the rectangle fill does not carry.
            if (!program.fog && ib[0] < nv && ib[1] < nv && ib[2] < nv && TryRectangle(ctx, vertices.data(), ia, ib)) {
                // The rectangle covered the next triangle as well, so the loop passes over it.
                ++t;
                continue;
            }
        }
        DrawOne(ctx, vertices[ia[0]], vertices[ia[1]], vertices[ia[2]]);
    }
}

}  // namespace engine::raster
