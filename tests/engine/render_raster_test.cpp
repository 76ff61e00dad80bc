// The rasteriser on its own: coverage and the fill rule, blending, depth, stencil, scissor, culling,
// clipping, sampling, perspective interpolation and the triangles it must refuse.
#include "engine/render/raster.h"

#include "render_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using engine::BlendMode;
using engine::CompareFunction;
using engine::FrameBuffer;
using engine::StencilOp;
using engine::raster::DrawState;
using engine::raster::DrawTriangles;
using engine::raster::ShaderProgram;
using engine::raster::Vertex;
using render_test::FullState;
using render_test::PixelVertex;

constexpr int kSize = 64;

// Without arguments the buffer has neither depth nor stencil. Several tests count a pixel as drawn
// when its alpha is not 0, which relies on a new buffer starting out as transparent black.
FrameBuffer MakeBuffer(int w = kSize, int h = kSize, bool depth = false, bool stencil = false) {
    FrameBuffer fb;
    fb.Allocate(w, h, depth, stencil);
    return fb;
}

// Counts how often each pixel is drawn: every triangle adds 1 to red (additive, alpha 1/255 steps
// would round away, so red carries the count directly through an opaque-free additive blend).
struct CoverageCounter {
    // fb must stay declared before ds: members are initialised in the order of declaration, and
    // FullState reads the buffer.
    FrameBuffer fb = MakeBuffer();
    DrawState ds = FullState(fb);
    ShaderProgram program;
    CoverageCounter() {
        ds.state.blend = BlendMode::Additive;
        fb.Clear(fb.bounds(), glm::u8vec4(0, 0, 0, 255), std::nullopt, std::nullopt);
    }
    // Each call is a draw of its own, so two neighbouring triangles are never handed over
    // together. Alpha is 1 because the additive blend scales the source by it; one triangle then
    // adds exactly 1 to red. A gap in a tessellation reads as 0 and an overlap as 2.
    void Triangle(glm::vec2 a, glm::vec2 b, glm::vec2 c) {
        const glm::vec4 one(1.0f / 255.0f, 0.0f, 0.0f, 1.0f);
        std::vector<Vertex> v = {PixelVertex(a.x, a.y, kSize, kSize, {}, one), PixelVertex(b.x, b.y, kSize, kSize, {}, one),
                                 PixelVertex(c.x, c.y, kSize, kSize, {}, one)};
        const uint32_t idx[] = {0, 1, 2};
        DrawTriangles(fb, ds, program, v, idx);
    }
    int At(int x, int y) const { return fb.GetPixel(x, y).r; }
};

// Whether pixel (x, y)'s centre belongs to the rectangle [x0, x1] x [y0, y1] under the top-left rule:
// left and top edges in, right and bottom edges out.
bool InRect(int x, int y, float x0, float y0, float x1, float y1) {
    const float cx = x + 0.5f, cy = y + 0.5f;
    return cx >= x0 && cx < x1 && cy > y0 && cy <= y1;
}

// The expected coverage comes from the outline alone, through InRect, and does not depend on how
// the rectangle is split. Inner edges therefore have to give each pixel centre on them to exactly
// one of their two triangles.
TEST(Raster, TessellationsOfARectangleCoverEachPixelExactlyOnce) {
    struct Case {
        std::string name;
        glm::vec4 rect;  // x0, y0, x1, y1
        std::vector<glm::vec2> points;
        std::vector<int> triangles;
    };
    std::vector<Case> cases;
    // Split along a diagonal, corners off the pixel grid.
    cases.push_back({"diagonal", {3.3f, 4.7f, 40.2f, 30.9f},
                     {{3.3f, 4.7f}, {3.3f, 30.9f}, {40.2f, 30.9f}, {40.2f, 4.7f}}, {0, 1, 2, 2, 3, 0}});
    // Every edge runs through pixel centres: the rule alone decides those pixels.
    cases.push_back({"edges on centres", {2.5f, 2.5f, 20.5f, 12.5f},
                     {{2.5f, 2.5f}, {2.5f, 12.5f}, {20.5f, 12.5f}, {20.5f, 2.5f}, {11.5f, 7.5f}},
                     {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4}});
    // A fan with points on the outline and one inside, at odd sub-pixel positions.
    cases.push_back({"fan", {5.1f, 6.2f, 58.3f, 50.4f},
                     {{31.37f, 27.91f}, {5.1f, 6.2f}, {5.1f, 33.3f}, {5.1f, 50.4f}, {22.6f, 50.4f}, {58.3f, 50.4f},
                      {58.3f, 20.05f}, {58.3f, 6.2f}, {40.75f, 6.2f}},
                     {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5, 0, 5, 6, 0, 6, 7, 0, 7, 8, 0, 8, 1}});
    {
        // A 4 x 4 grid whose inner points are jittered.
        Case grid{"jittered grid", {1.5f, 2.25f, 61.0f, 60.75f}, {}, {}};
        const int n = 4;
        for (int j = 0; j <= n; ++j) {
            for (int i = 0; i <= n; ++i) {
                float x = 1.5f + (61.0f - 1.5f) * i / n, y = 2.25f + (60.75f - 2.25f) * j / n;
                // Points on the left and right borders keep their x, and those on the bottom and
                // top keep their y, so the outline remains the exact rectangle InRect checks.
                // Inner columns are 14.875 apart and move by at most 4.3 each, so neighbouring
                // points cannot swap places; a folded cell would draw pixels twice.
                if (i > 0 && i < n) x += std::sin(float(i * 7 + j * 3)) * 4.3f;
                if (j > 0 && j < n) y += std::cos(float(i * 5 + j * 11)) * 3.9f;
                grid.points.push_back({x, y});
            }
        }
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                // a and b are the lower corners of the cell, c and d the upper ones. The diagonal
                // alternates between a-d and b-c from cell to cell, so edges meet at the inner
                // points from varying directions. All the triangles are listed clockwise, the
                // front side.
                int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
                if ((i + j) % 2) grid.triangles.insert(grid.triangles.end(), {a, c, d, d, b, a});
                else grid.triangles.insert(grid.triangles.end(), {a, c, b, b, c, d});
            }
        }
        cases.push_back(grid);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoverageCounter counter;
        for (size_t t = 0; t < c.triangles.size(); t += 3) {
            counter.Triangle(c.points[c.triangles[t]], c.points[c.triangles[t + 1]], c.points[c.triangles[t + 2]]);
        }
        int wrong = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                int expected = InRect(x, y, c.rect.x, c.rect.y, c.rect.z, c.rect.w) ? 1 : 0;
                // wrong goes up on every mismatch, but only the first five are printed. The check
                // after the loops reports the full number.
                if (counter.At(x, y) != expected && wrong++ < 5) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " drawn " << counter.At(x, y) << " times, expected "
                                  << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(Raster, AQuadFilledAsOneRectangleMatchesItsTwoTriangles) {
    // A textured, tinted quad at fractional positions; once as one draw (the rectangle path), once
    // triangle by triangle.
    engine::Texture2D tex(8, 8);
    // No two directions look alike, so a flipped or swapped texture coordinate would show. Alpha
    // runs from 100 to 170 and never reaches 0, which lets the comparison below use alpha to tell
    // drawn pixels from untouched ones.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) tex.SetPixel32(x, y, glm::u8vec4(x * 30, y * 30, (x ^ y) * 20, 100 + x * 10));
    tex.Apply();
    struct Case {
        const char* name;
        glm::vec4 rect;
        engine::FilterMode filter;
    };
    const Case cases[] = {{"pixel aligned", {8, 8, 16, 16}, engine::FilterMode::Point},
                          {"fractional, bilinear", {3.3f, 5.6f, 47.7f, 39.1f}, engine::FilterMode::Bilinear},
                          {"fractional, point", {0.2f, 60.1f, 63.9f, 63.8f}, engine::FilterMode::Point}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tex.SetFilterMode(c.filter);
        std::vector<Vertex> v = {
            PixelVertex(c.rect.x, c.rect.y, kSize, kSize, {0, 0}, {1, 0.8f, 0.6f, 0.9f}),
            PixelVertex(c.rect.x, c.rect.w, kSize, kSize, {0, 1}, {1, 0.8f, 0.6f, 0.9f}),
            PixelVertex(c.rect.z, c.rect.w, kSize, kSize, {1, 1}, {1, 0.8f, 0.6f, 0.9f}),
            PixelVertex(c.rect.z, c.rect.y, kSize, kSize, {1, 0}, {1, 0.8f, 0.6f, 0.9f}),
        };
        ShaderProgram program;
        program.textures[0] = engine::raster::TextureSampler::From(&tex);
        FrameBuffer one = MakeBuffer(), two = MakeBuffer();
        // The state is built from the first buffer and used for both, which works because they
        // have the same size.
        DrawState ds = FullState(one);
        ds.state.blend = BlendMode::Alpha;
        const uint32_t quad[] = {0, 1, 2, 2, 3, 0};
        DrawTriangles(one, ds, program, v, quad);
        // Three indices per call leave the rasteriser no second triangle to join into a rectangle,
        // so this buffer is filled by the general triangle path.
        DrawTriangles(two, ds, program, v, std::span<const uint32_t>(quad, 3));
        DrawTriangles(two, ds, program, v, std::span<const uint32_t>(quad + 3, 3));
        // The same pixels; the same values up to the last bit of rounding.
        int drawn = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const glm::ivec4 a(one.GetPixel(x, y)), b(two.GetPixel(x, y));
                // Coverage must match exactly, and only the colour values may differ by 1. A pixel
                // that one path fills and the other does not is an error even if it is barely
                // visible.
                ASSERT_EQ(a.a != 0, b.a != 0) << x << "," << y;
                for (int k = 0; k < 4; ++k) ASSERT_LE(std::abs(a[k] - b[k]), 1) << x << "," << y;
                drawn += a.a != 0;
            }
        }
        // Two empty buffers would also match, so something must have been drawn.
        EXPECT_GT(drawn, 0);
    }
}

// One pixel drawn over a background.
glm::u8vec4 BlendOnePixel(BlendMode mode, glm::u8vec4 src, glm::u8vec4 dst) {
    FrameBuffer fb = MakeBuffer(1, 1);
    fb.Clear(fb.bounds(), dst, std::nullopt, std::nullopt);
    DrawState ds = FullState(fb);
    ds.state.blend = mode;
    const glm::vec4 c = glm::vec4(src) / 255.0f;
    std::vector<Vertex> v = {PixelVertex(0, 0, 1, 1, {}, c), PixelVertex(0, 1, 1, 1, {}, c), PixelVertex(1, 1, 1, 1, {}, c),
                             PixelVertex(1, 0, 1, 1, {}, c)};
    const uint32_t quad[] = {0, 1, 2, 2, 3, 0};
    DrawTriangles(fb, ds, ShaderProgram{}, v, quad);
    return fb.GetPixel(0, 0);
}

// Alpha and Premultiplied combine the target's alpha as a + d * (1 - a), so a half covered opaque
// target stays at 255 and an empty one ends at 128. Additive leaves the target's alpha alone. Over
// an empty target the alpha blend still scales the colour: 200 becomes 100.
TEST(Raster, BlendModesCombineSourceAndTargetWithRounding) {
    struct Case {
        const char* name;
        BlendMode mode;
        glm::u8vec4 src, dst, expected;
    };
    const Case cases[] = {
        {"opaque replaces", BlendMode::Opaque, {10, 20, 30, 40}, {200, 200, 200, 200}, {10, 20, 30, 40}},
        // r = (200 * 128) / 255 = 100.4; b = (200 * 127) / 255 = 99.6; a = 128 + 255 * 127 / 255.
        {"alpha half", BlendMode::Alpha, {200, 100, 0, 128}, {0, 0, 200, 255}, {100, 50, 100, 255}},
        {"alpha over transparent", BlendMode::Alpha, {200, 100, 0, 128}, {0, 0, 0, 0}, {100, 50, 0, 128}},
        {"alpha zero keeps", BlendMode::Alpha, {255, 255, 255, 0}, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"alpha full replaces", BlendMode::Alpha, {9, 8, 7, 255}, {1, 2, 3, 4}, {9, 8, 7, 255}},
        // 100 + 200 * 128 / 255 = 200.4; saturates at 255; alpha kept.
        {"additive", BlendMode::Additive, {200, 255, 10, 128}, {100, 200, 0, 77}, {200, 255, 5, 77}},
        // s + d * (1 - a): 50 + 100 * 127 / 255 = 99.8.
        {"premultiplied", BlendMode::Premultiplied, {50, 0, 128, 128}, {100, 255, 255, 255}, {100, 127, 255, 255}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BlendOnePixel(c.mode, c.src, c.dst), c.expected) << c.name;
    }
}

// Two quads over the whole buffer at depths zA then zB; returns the colour left (A red, B green).
glm::u8vec4 DepthPair(CompareFunction cmp, bool write, float cleared, float zA, float zB, float* depthLeft) {
    FrameBuffer fb = MakeBuffer(4, 4, true, false);
    // Depth alone is cleared, to the value the case asks for; the colour keeps its initial zeros.
    // If both quads failed the test, the result would be neither red nor green.
    fb.Clear(fb.bounds(), std::nullopt, cleared, std::nullopt);
    DrawState ds = FullState(fb);
    ds.state.depthTest = true;
    ds.state.depthWrite = write;
    ds.state.depthCompare = cmp;
    // z is the depth at all four corners, so both quads are flat and the value stored is the one
    // passed in.
    auto quad = [&](float z, glm::vec4 color) {
        std::vector<Vertex> v = {PixelVertex(0, 0, 4, 4, {}, color, z), PixelVertex(0, 4, 4, 4, {}, color, z),
                                 PixelVertex(4, 4, 4, 4, {}, color, z), PixelVertex(4, 0, 4, 4, {}, color, z)};
        const uint32_t idx[] = {0, 1, 2, 2, 3, 0};
        DrawTriangles(fb, ds, ShaderProgram{}, v, idx);
    };
    quad(zA, {1, 0, 0, 1});
    quad(zB, {0, 1, 0, 1});
    if (depthLeft) *depthLeft = fb.GetDepth(1, 1);
    return fb.GetPixel(1, 1);
}

TEST(Raster, DepthTestKeepsTheNearerFragmentInEitherOrder) {
    const glm::u8vec4 red(255, 0, 0, 255), green(0, 255, 0, 255);
    // cleared has to suit the comparison. Greater starts from 0, since nothing is greater than a
    // depth buffer full of ones. In the row without depth writing the stored value stays 1, so the
    // second quad is compared with 1, not with the first quad's 0.2, and passes although it is
    // farther away.
    struct Case {
        const char* name;
        CompareFunction cmp;
        bool write;
        float cleared, zA, zB;
        glm::u8vec4 expected;
        float depth;
    };
    const Case cases[] = {
        {"near last", CompareFunction::LessEqual, true, 1.0f, 0.8f, 0.2f, green, 0.2f},
        {"near first", CompareFunction::LessEqual, true, 1.0f, 0.2f, 0.8f, red, 0.2f},
        {"equal passes LessEqual", CompareFunction::LessEqual, true, 1.0f, 0.5f, 0.5f, green, 0.5f},
        {"equal fails Less", CompareFunction::Less, true, 1.0f, 0.5f, 0.5f, red, 0.5f},
        {"Greater keeps the farther", CompareFunction::Greater, true, 0.0f, 0.2f, 0.8f, green, 0.8f},
        {"no depth write: the later wins", CompareFunction::LessEqual, false, 1.0f, 0.2f, 0.8f, green, 1.0f},
        {"Always", CompareFunction::Always, true, 1.0f, 0.2f, 0.8f, green, 0.8f},
    };
    for (const Case& c : cases) {
        // Starts at a value no depth can have, so a read that never happened would not pass
        // unnoticed.
        float depth = -1.0f;
        EXPECT_EQ(DepthPair(c.cmp, c.write, c.cleared, c.zA, c.zB, &depth), c.expected) << c.name;
        EXPECT_FLOAT_EQ(depth, c.depth) << c.name;
    }
}

TEST(Raster, DepthInterpolatesLinearlyAcrossTheScreen) {
    // A quad whose depth runs from 0 at the left to 1 at the right: pixel x holds (x + 0.5) / 16.
    FrameBuffer fb = MakeBuffer(16, 2, true, false);
    DrawState ds = FullState(fb);
    ds.state.depthTest = true;
    ds.state.depthWrite = true;
    // With Always each fragment is written, so the buffer shows the interpolated depth itself and
    // not the outcome of a comparison.
    ds.state.depthCompare = CompareFunction::Always;
    std::vector<Vertex> v = {PixelVertex(0, 0, 16, 2, {}, glm::vec4(1), 0.0f), PixelVertex(0, 2, 16, 2, {}, glm::vec4(1), 0.0f),
                             PixelVertex(16, 2, 16, 2, {}, glm::vec4(1), 1.0f), PixelVertex(16, 0, 16, 2, {}, glm::vec4(1), 1.0f)};
    const uint32_t idx[] = {0, 1, 2, 2, 3, 0};
    DrawTriangles(fb, ds, ShaderProgram{}, v, idx);
    // The first pixel holds 0.5 / 16 = 0.03125 and the last 15.5 / 16 = 0.96875: depth is taken at
    // the pixel's centre, not at its edge. The diagonal between the two triangles must not show as
    // a step.
    for (int x = 0; x < 16; ++x) EXPECT_NEAR(fb.GetDepth(x, 0), (x + 0.5f) / 16.0f, 1e-6f) << x;
}

TEST(Raster, StencilMaskLimitsLaterDrawsAndOperationsUpdateTheStoredValue) {
    // A mask over the left half writes 1 without colour; a full quad drawn where stencil == 1 colours
    // only that half.
    FrameBuffer fb = MakeBuffer(8, 2, false, true);
    DrawState ds = FullState(fb);
    auto quad = [&](float x0, float x1, glm::vec4 color) {
        std::vector<Vertex> v = {PixelVertex(x0, 0, 8, 2, {}, color), PixelVertex(x0, 2, 8, 2, {}, color),
                                 PixelVertex(x1, 2, 8, 2, {}, color), PixelVertex(x1, 0, 8, 2, {}, color)};
        const uint32_t idx[] = {0, 1, 2, 2, 3, 0};
        DrawTriangles(fb, ds, ShaderProgram{}, v, idx);
    };
    // First pass: the stencil test cannot fail and each covered pixel stores the reference 1. The
    // colour mask keeps this pass invisible, so any colour found later comes from the second pass.
    ds.state.stencil.enabled = true;
    ds.state.stencil.reference = 1;
    ds.state.stencil.compare = CompareFunction::Always;
    ds.state.stencil.passOp = StencilOp::Replace;
    ds.state.colorMask = engine::ColorWriteMask::kNone;
    quad(0, 4, {1, 1, 1, 1});
    // Second pass: the reference is still 1. Keep leaves the mask as it is, so it could limit
    // further draws and the check below still finds 1 in the left half.
    ds.state.stencil.compare = CompareFunction::Equal;
    ds.state.stencil.passOp = StencilOp::Keep;
    ds.state.colorMask = engine::ColorWriteMask::kAll;
    quad(0, 8, {0, 0, 1, 1});
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(fb.GetStencil(x, 0), x < 4 ? 1 : 0) << x;
        EXPECT_EQ(fb.GetPixel(x, 0), x < 4 ? glm::u8vec4(0, 0, 255, 255) : glm::u8vec4(0)) << x;
    }

    // Each row is one pixel and one draw. With the write mask, only bits set in the mask change:
    // 0xF0 stored, reference 0x0F and mask 0x03 give (0xF0 & 0xFC) | (0x0F & 0x03) = 0xF3.
    struct Case {
        const char* name;
        StencilOp op;
        uint8_t initial, reference, writeMask, readMask;
        CompareFunction cmp;
        uint8_t expected;
    };
    const Case cases[] = {
        {"replace", StencilOp::Replace, 0, 7, 0xFF, 0xFF, CompareFunction::Always, 7},
        {"zero", StencilOp::Zero, 9, 0, 0xFF, 0xFF, CompareFunction::Always, 0},
        {"increment saturates", StencilOp::IncrementSaturate, 255, 0, 0xFF, 0xFF, CompareFunction::Always, 255},
        {"decrement saturates", StencilOp::DecrementSaturate, 0, 0, 0xFF, 0xFF, CompareFunction::Always, 0},
        {"increment wraps", StencilOp::IncrementWrap, 255, 0, 0xFF, 0xFF, CompareFunction::Always, 0},
        {"decrement wraps", StencilOp::DecrementWrap, 0, 0, 0xFF, 0xFF, CompareFunction::Always, 255},
        {"invert", StencilOp::Invert, 0x0F, 0, 0xFF, 0xFF, CompareFunction::Always, 0xF0},
        {"write mask keeps other bits", StencilOp::Replace, 0xF0, 0x0F, 0x03, 0xFF, CompareFunction::Always, 0xF3},
        // (ref & read) == (stored & read): 0x21 & 0x0F == 0x31 & 0x0F, so the pass op runs.
        {"read mask in the test", StencilOp::Zero, 0x31, 0x21, 0xFF, 0x0F, CompareFunction::Equal, 0},
        {"failed test keeps with keep", StencilOp::Zero, 5, 6, 0xFF, 0xFF, CompareFunction::Equal, 5},
    };
    for (const Case& c : cases) {
        FrameBuffer one = MakeBuffer(1, 1, false, true);
        one.Clear(one.bounds(), std::nullopt, std::nullopt, c.initial);
        DrawState s = FullState(one);
        // Mind the order: the stencil state takes the read mask before the write mask, while the
        // table lists the write mask first. The last three fields are the operations for pass,
        // stencil fail and depth fail.
        s.state.stencil = {true, c.reference, c.readMask, c.writeMask, c.cmp, c.op, StencilOp::Keep, StencilOp::Keep};
        // A single clockwise triangle of twice the pixel's size covers its centre once, so an
        // increment or decrement is applied one time.
        std::vector<Vertex> v = {PixelVertex(0, 0, 1, 1), PixelVertex(0, 2, 1, 1), PixelVertex(2, 0, 1, 1)};
        const uint32_t idx[] = {0, 1, 2};
        DrawTriangles(one, s, ShaderProgram{}, v, idx);
        EXPECT_EQ(one.GetStencil(0, 0), c.expected) << c.name;
    }

    // Fail and depth-fail operations.
    FrameBuffer fd = MakeBuffer(1, 1, true, true);
    DrawState s = FullState(fd);
    s.state.depthTest = true;
    s.state.depthCompare = CompareFunction::Never;
    // The three operations lead to different results here: pass and stencil fail would leave 0,
    // and only the depth fail operation stores 3. The stencil test always passes and the depth
    // test never does, so that is the one that must run.
    s.state.stencil = {true, 3, 0xFF, 0xFF, CompareFunction::Always, StencilOp::Zero, StencilOp::Zero, StencilOp::Replace};
    std::vector<Vertex> v = {PixelVertex(0, 0, 1, 1), PixelVertex(0, 2, 1, 1), PixelVertex(2, 0, 1, 1)};
    const uint32_t idx[] = {0, 1, 2};
    DrawTriangles(fd, s, ShaderProgram{}, v, idx);
    EXPECT_EQ(fd.GetStencil(0, 0), 3) << "depth fail applies its own op";
    // This draw goes on from the 3 the previous one left, so the two must stay in order. The depth
    // test would still fail too, but the stencil is tested first: its own operation makes 3 into
    // 4, where the depth fail operation would have written 3 again.
    s.state.stencil.compare = CompareFunction::Never;
    s.state.stencil.failOp = StencilOp::IncrementSaturate;
    DrawTriangles(fd, s, ShaderProgram{}, v, idx);
    EXPECT_EQ(fd.GetStencil(0, 0), 4) << "stencil fail applies its own op";
    EXPECT_EQ(fd.GetPixel(0, 0), glm::u8vec4(0)) << "nothing drew";
}

TEST(Raster, ScissorAndCullingChooseWhatIsDrawn) {
    // Scissor: a full-buffer quad draws exactly the scissor's pixels.
    FrameBuffer fb = MakeBuffer(16, 16);
    DrawState ds = FullState(fb);
    // x, y, width, height: columns 3 to 9 and rows 5 to 6, 14 pixels. The quad reaches 4 pixels
    // past each side of the buffer, so the scissor alone sets the limits.
    ds.scissor = {3, 5, 7, 2};
    std::vector<Vertex> v = {PixelVertex(-4, -4, 16, 16), PixelVertex(-4, 20, 16, 16), PixelVertex(20, 20, 16, 16),
                             PixelVertex(20, -4, 16, 16)};
    const uint32_t cw[] = {0, 1, 2, 2, 3, 0};  // clockwise on the screen: front
    // The same two triangles with two corners exchanged in each, so they cover the same area but
    // face away.
    const uint32_t ccw[] = {0, 2, 1, 0, 3, 2};
    DrawTriangles(fb, ds, ShaderProgram{}, v, cw);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(fb.GetPixel(x, y).a != 0, x >= 3 && x < 10 && y >= 5 && y < 7) << x << "," << y;

    struct Case {
        engine::CullMode cull;
        bool clockwise;
        bool drawn;
    };
    const Case cases[] = {{engine::CullMode::Back, true, true},   {engine::CullMode::Back, false, false},
                          {engine::CullMode::Front, true, false}, {engine::CullMode::Front, false, true},
                          {engine::CullMode::Off, true, true},    {engine::CullMode::Off, false, true}};
    for (const Case& c : cases) {
        // The vertices were made for a 16 x 16 buffer but are stored in clip space, where the quad
        // reaches from -1.5 to 1.5. It therefore covers this smaller buffer as well.
        FrameBuffer one = MakeBuffer(4, 4);
        DrawState s = FullState(one);
        s.state.cull = c.cull;
        DrawTriangles(one, s, ShaderProgram{}, v, c.clockwise ? std::span<const uint32_t>(cw) : std::span<const uint32_t>(ccw));
        EXPECT_EQ(one.GetPixel(2, 2).a != 0, c.drawn) << int(c.cull) << " clockwise " << c.clockwise;
    }
}

// The rows start from one triangle with corners (-1, -1), (-1, 3) and (3, -1), which covers the
// whole clip square on its own. Where one value of it is spoiled, the count must fall from 64 to
// 0: a broken vertex drops the whole triangle and is not patched up.
TEST(Raster, BrokenTrianglesDrawNothingAndHugeOnesAreClipped) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Fills the clip position directly, w included, so that values a projection would not normally
    // produce can be fed in.
    auto vtx = [](float x, float y, float z, float w, glm::vec2 uv = {}) {
        Vertex v;
        v.clip = {x, y, z, w};
        v.uv = uv;
        return v;
    };
    struct Case {
        const char* name;
        std::vector<Vertex> v;
        int expectedDrawn;  // -1: every pixel; -2: any
    };
    const std::vector<Case> cases = {
        {"collinear", {vtx(-1, -1, 0.5f, 1), vtx(0, 0, 0.5f, 1), vtx(1, 1, 0.5f, 1)}, 0},
        {"one point", {vtx(0.1f, 0.1f, 0.5f, 1), vtx(0.1f, 0.1f, 0.5f, 1), vtx(0.1f, 0.1f, 0.5f, 1)}, 0},
        {"NaN position", {vtx(nan, -1, 0.5f, 1), vtx(-1, 3, 0.5f, 1), vtx(3, -1, 0.5f, 1)}, 0},
        {"infinite w", {vtx(-1, -1, 0.5f, inf), vtx(-1, 3, 0.5f, 1), vtx(3, -1, 0.5f, 1)}, 0},
        {"NaN texture coordinate", {vtx(-1, -1, 0.5f, 1, {nan, 0}), vtx(-1, 3, 0.5f, 1), vtx(3, -1, 0.5f, 1)}, 0},
        {"behind the eye", {vtx(-1, -1, -0.5f, -1), vtx(-1, 3, -0.5f, -1), vtx(3, -1, -0.5f, -1)}, 0},
        {"beyond the far plane", {vtx(-1, -1, 2, 1), vtx(-1, 3, 2, 1), vtx(3, -1, 2, 1)}, 0},
        {"far beyond the guard band", {vtx(-1e6f, -1e6f, 0.5f, 1), vtx(-1e6f, 3e6f, 0.5f, 1), vtx(3e6f, -1e6f, 0.5f, 1)}, -1},
        // So large that no float arithmetic places its edges: it must only draw without faults.
        {"huge", {vtx(-1e30f, -1e30f, 0.5f, 1), vtx(-1e30f, 3e30f, 0.5f, 1), vtx(3e30f, -1e30f, 0.5f, 1)}, -2},
        {"huge texture coordinates", {vtx(-1, -1, 0.5f, 1, {1e30f, -1e30f}), vtx(-1, 3, 0.5f, 1, {-1e30f, 1e30f}),
                                      vtx(3, -1, 0.5f, 1, {3e25f, 7e20f})}, -1},
    };
    engine::Texture2D tex(4, 4);
    // Opaque white everywhere, so whichever texel an extreme coordinate lands on, a drawn pixel
    // has a nonzero alpha and is counted.
    tex.SetPixels32(std::vector<glm::u8vec4>(16, glm::u8vec4(255)));
    tex.Apply();
    for (const Case& c : cases) {
        // Both filters run because each turns a texture coordinate into texel indices in its own
        // way, and coordinates such as 1e30 must not lead to an index outside the texture.
        for (engine::FilterMode filter : {engine::FilterMode::Point, engine::FilterMode::Bilinear}) {
            tex.SetFilterMode(filter);
            FrameBuffer fb = MakeBuffer(8, 8, true, false);
            DrawState ds = FullState(fb);
            ds.state.depthTest = true;
            ShaderProgram program;
            program.textures[0] = engine::raster::TextureSampler::From(&tex);
            const uint32_t idx[] = {0, 1, 2};
            DrawTriangles(fb, ds, program, c.v, idx);
            int drawn = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) drawn += fb.GetPixel(x, y).a != 0;
            // For -2 no count is compared; the draw only has to return.
            if (c.expectedDrawn != -2) {
                EXPECT_EQ(drawn, c.expectedDrawn < 0 ? 64 : c.expectedDrawn) << c.name;
            }
        }
    }
    // Indices past the vertices drop their triangle only; a NaN tint drops the draw.
    FrameBuffer fb = MakeBuffer(4, 4);
    std::vector<Vertex> v = {vtx(-1, -1, 0.5f, 1), vtx(-1, 3, 0.5f, 1), vtx(3, -1, 0.5f, 1)};
    // Index 7 is past the three vertices. The first triangle is dropped, and the second, with
    // valid indices, must still fill the buffer.
    const uint32_t bad[] = {0, 1, 7, 0, 1, 2};
    DrawTriangles(fb, FullState(fb), ShaderProgram{}, v, bad);
    EXPECT_NE(fb.GetPixel(0, 0).a, 0);
    FrameBuffer fn = MakeBuffer(4, 4);
    ShaderProgram nanTint;
    nanTint.tint = {nan, 1, 1, 1};
    // bad + 3 skips the broken triangle, so the tint is the only thing left that can stop the
    // draw.
    DrawTriangles(fn, FullState(fn), nanTint, v, std::span<const uint32_t>(bad + 3, 3));
    EXPECT_EQ(fn.GetPixel(0, 0).a, 0);
}

// Samples a 4x1 texture of reds 10, 20, 30, 40 at one texture coordinate (a quad of constant uv).
int SampleRed(engine::TextureWrapMode wrap, engine::FilterMode filter, float u) {
    engine::Texture2D tex(4, 1);
    for (int x = 0; x < 4; ++x) tex.SetPixel32(x, 0, glm::u8vec4(10 * (x + 1), 0, 0, 255));
    tex.Apply();
    tex.SetWrapMode(wrap);
    tex.SetFilterMode(filter);
    FrameBuffer fb = MakeBuffer(1, 1);
    std::vector<Vertex> v = {PixelVertex(0, 0, 1, 1, {u, 0.5f}), PixelVertex(0, 1, 1, 1, {u, 0.5f}),
                             PixelVertex(1, 1, 1, 1, {u, 0.5f}), PixelVertex(1, 0, 1, 1, {u, 0.5f})};
    ShaderProgram program;
    program.textures[0] = engine::raster::TextureSampler::From(&tex);
    const uint32_t idx[] = {0, 1, 2, 2, 3, 0};
    DrawTriangles(fb, FullState(fb), program, v, idx);
    return fb.GetPixel(0, 0).r;
}

// Mirror at -0.3 reflects to 0.3, and 0.3 * 4 = 1.2 picks texel 1, red 20. MirrorOnce reflects
// about 0 and then clamps: -0.6 becomes 0.6, texel 2, red 30, while -2 ends at the last texel, 40.
// Clamped bilinear at 0.25 lies at 0.25 * 4 - 0.5 = 0.5, halfway between 10 and 20, so 15.
TEST(Raster, SamplingFollowsWrapAndFilterModes) {
    using W = engine::TextureWrapMode;
    using F = engine::FilterMode;
    struct Case {
        W wrap;
        F filter;
        float u;
        int red;
    };
    const Case cases[] = {
        // Point: texel floor(u * 4), wrapped.
        {W::Repeat, F::Point, 0.6f, 30},
        {W::Repeat, F::Point, 1.1f, 10},
        {W::Repeat, F::Point, -0.1f, 40},
        {W::Repeat, F::Point, 1000.6f, 30},
        {W::Repeat, F::Point, 10000.6f, 30},  // too far out for fixed point: the float path wraps it
        {W::Clamp, F::Point, 1.5f, 40},
        {W::Clamp, F::Point, -2.0f, 10},
        {W::Mirror, F::Point, 1.1f, 40},
        {W::Mirror, F::Point, 1.9f, 10},
        {W::Mirror, F::Point, -0.1f, 10},
        {W::Mirror, F::Point, -0.3f, 20},
        {W::MirrorOnce, F::Point, -0.1f, 10},
        {W::MirrorOnce, F::Point, -0.6f, 30},
        {W::MirrorOnce, F::Point, -2.0f, 40},
        {W::MirrorOnce, F::Point, 1.5f, 40},
        // Bilinear: texel centres at (i + 0.5) / 4.
        {W::Clamp, F::Bilinear, 0.125f, 10},
        {W::Clamp, F::Bilinear, 0.25f, 15},
        {W::Clamp, F::Bilinear, 0.0f, 10},
        {W::Clamp, F::Bilinear, 1.0f, 40},
        {W::Repeat, F::Bilinear, 0.0f, 25},  // half texel 3, half texel 0
        {W::Repeat, F::Bilinear, 1000.25f, 15},
        {W::Repeat, F::Bilinear, 10000.25f, 15},
        {W::Mirror, F::Bilinear, 0.0f, 10},
        {W::MirrorOnce, F::Bilinear, 1.0f, 40},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SampleRed(c.wrap, c.filter, c.u), c.red)
            << "wrap " << int(c.wrap) << " filter " << int(c.filter) << " u " << c.u;
    }
}

// Records the texture coordinates the rasteriser hands to the shader, per pixel.
std::vector<glm::vec2>* recordedUv = nullptr;
// The shader is set as the address of a plain function, so what it records into is kept in these
// globals. Both must be set before the draw; the width is the row length used to turn a pixel
// position into an index.
int recordedWidth = 0;
// A span is a run of pixels in one row, starting at s.x. The output is opaque white whatever the
// coordinates are, so alpha in the buffer shows coverage separately from the recorded values.
void RecordUv(const ShaderProgram&, const engine::raster::Span& s, glm::u8vec4* out) {
    for (int i = 0; i < s.count; ++i) {
        (*recordedUv)[static_cast<size_t>(s.y * recordedWidth + s.x + i)] = {s.U(i), s.V(i)};
        out[i] = glm::u8vec4(255);
    }
}

TEST(Raster, PerspectiveFloorIsClippedAtTheNearPlaneAndInterpolatedCorrectly) {
    // A floor at y = -1 from behind the eye (z = -5) to z = 50, seen with a 90 degree field of view:
    // a pixel centre at normalised (nx, ny) sees the floor where ny <= -1 / 50, at z = -1 / ny, and
    // its texture coordinates are the floor position, u = (x + 100) / 200, v = (z + 5) / 55.
    const int n = 64;
    // The two near corners have z = -5 and so a negative w. Dividing by that would mirror them to
    // the wrong side of the screen, so the quad has to be cut before the division.
    const float zNear = 0.3f, zFar = 100.0f;
    auto project = [&](glm::vec3 p, glm::vec2 uv) {
        // Left-handed perspective, depth 0..1.
        Vertex v;
        // Gives a clip z of a * (z - zNear): 0 at the near plane, and equal to w = z at the far
        // plane, since a * (100 - 0.3) = 100. With a 90 degree view x and y need no scale.
        const float a = zFar / (zFar - zNear);
        v.clip = {p.x, p.y, a * p.z - a * zNear, p.z};
        v.uv = uv;
        return v;
    };
    std::vector<Vertex> v = {project({-100, -1, -5}, {0, 0}), project({-100, -1, 50}, {0, 1}),
                             project({100, -1, 50}, {1, 1}), project({100, -1, -5}, {1, 0})};
    FrameBuffer fb = MakeBuffer(n, n);
    // The -1 marks pixels the shader never reached; real coordinates on the floor lie between 0
    // and 1.
    std::vector<glm::vec2> uv(static_cast<size_t>(n * n), glm::vec2(-1));
    recordedUv = &uv;
    recordedWidth = n;
    ShaderProgram program;
    program.shade = &RecordUv;
    const uint32_t idx[] = {0, 1, 2, 2, 3, 0};
    DrawTriangles(fb, FullState(fb), program, v, idx);
    // uv is local to this test, so the global must not keep pointing at it.
    recordedUv = nullptr;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const float nx = (x + 0.5f) / n * 2 - 1, ny = (y + 0.5f) / n * 2 - 1;
            // Row 31 has ny = -1 / 64, above the far edge of the floor, and sees nothing; row 30
            // has ny = -3 / 64 and sees z = 21.3. No limit on x is needed: at z up to 50 the view
            // is at most 50 wide to each side, and the floor reaches 100.
            const bool sees = ny <= -1.0f / 50.0f && -1.0f / ny >= zNear;
            ASSERT_EQ(fb.GetPixel(x, y).a != 0, sees) << x << "," << y;
            if (!sees) continue;
            // For row 30, v is (21.3 + 5) / 55, about 0.479. Coordinates interpolated linearly on
            // the screen, without dividing by w, would miss these values.
            const float z = -1.0f / ny, wx = nx * z;
            const glm::vec2 expected((wx + 100) / 200, (z + 5) / 55);
            const glm::vec2 got = uv[static_cast<size_t>(y * n + x)];
            EXPECT_NEAR(got.x, expected.x, 2e-4f) << x << "," << y;
            EXPECT_NEAR(got.y, expected.y, 2e-4f) << x << "," << y;
        }
    }
}

TEST(Raster, VertexColoursInterpolateAndTintMultiplies) {
    // A horizontal gradient from black to white across 8 pixels, tinted by half red.
    FrameBuffer fb = MakeBuffer(8, 1);
    std::vector<Vertex> v = {PixelVertex(0, 0, 8, 1, {}, {0, 0, 0, 1}), PixelVertex(0, 1, 8, 1, {}, {0, 0, 0, 1}),
                             PixelVertex(8, 1, 8, 1, {}, {1, 1, 1, 1}), PixelVertex(8, 0, 8, 1, {}, {1, 1, 1, 1})};
    ShaderProgram program;
    // Halves red and leaves the other channels, so green shows the plain gradient and red the same
    // one at half height. Pixel 0 has t = 0.0625, about 16 in green and 8 in red.
    program.tint = {0.5f, 1, 1, 1};
    const uint32_t idx[] = {0, 1, 2, 2, 3, 0};
    DrawTriangles(fb, FullState(fb), program, v, idx);
    for (int x = 0; x < 8; ++x) {
        const float t = (x + 0.5f) / 8.0f;
        EXPECT_NEAR(fb.GetPixel(x, 0).g, t * 255, 1.0) << x;
        EXPECT_NEAR(fb.GetPixel(x, 0).r, t * 127.5, 1.0) << x;
    }
}

}  // namespace

namespace {

// Wide spans go through the vector paths (groups of 8 and 4 pixels, with runs wholly opaque or
// wholly transparent, and scalar tails): every pixel must still follow the one-pixel formulas.
TEST(Raster, WideSpansBlendAndTintLikeSinglePixels) {
    // 61 = 7 * 8 + 4 + 1, so a full row leaves work for the groups of 8, for a group of 4 and for
    // a single pixel.
    const int n = 61;
    auto top = std::make_shared<engine::Texture2D>(n, 1);
    auto bottom = std::make_shared<engine::Texture2D>(n, 1);
    for (int x = 0; x < n; ++x) {
        // The first 16 pixels are opaque and the next 8 transparent, whole groups that may take a
        // shortcut. After them alpha changes from pixel to pixel, so a group mixes different
        // values. Under the second tint even the opaque run becomes translucent.
        const uint8_t a = x < 16 ? 255 : (x < 24 ? 0 : static_cast<uint8_t>((x * 37) % 256));
        top->SetPixel32(x, 0, glm::u8vec4((x * 53) % 256, (x * 91) % 256, (x * 17) % 256, a));
        bottom->SetPixel32(x, 0, glm::u8vec4((x * 29) % 256, 255 - x, (x * 7) % 256, (x * 61) % 256));
    }
    top->Apply();
    bottom->Apply();
    top->SetFilterMode(engine::FilterMode::Point);
    bottom->SetFilterMode(engine::FilterMode::Point);
    // Divides by 255 to the nearest integer without a division: 200 * 128 = 25600 gives 100
    // (100.4) and 200 * 127 = 25400 gives 100 (99.6).
    auto div255 = [](int v) { return (v + 128 + ((v + 128) >> 8)) >> 8; };
    for (glm::vec4 tint : {glm::vec4(1), glm::vec4(0.8f, 0.5f, 1.0f, 0.6f)}) {
        SCOPED_TRACE(tint.y);
        FrameBuffer fb = MakeBuffer(n, 1);
        DrawState ds = FullState(fb);
        std::vector<Vertex> v = {PixelVertex(0, 0, n, 1, {0, 0}), PixelVertex(0, 1, n, 1, {0, 1}),
                                 PixelVertex(n, 1, n, 1, {1, 1}), PixelVertex(n, 0, n, 1, {1, 0})};
        const uint32_t idx[] = {0, 1, 2, 2, 3, 0};
        ShaderProgram under;
        under.textures[0] = engine::raster::TextureSampler::From(bottom.get());
        // The model below takes the target straight from the bottom texture, alpha included, so
        // this draw must replace the pixels. Alpha blending is switched on only after it.
        DrawTriangles(fb, ds, under, v, idx);
        ShaderProgram over;
        over.textures[0] = engine::raster::TextureSampler::From(top.get());
        over.tint = tint;
        ds.state.blend = BlendMode::Alpha;
        DrawTriangles(fb, ds, over, v, idx);
        glm::ivec4 c;
        // The tint is rounded to bytes before it is used: 0.5 becomes 128 and 0.6 becomes 153.
        for (int k = 0; k < 4; ++k) c[k] = static_cast<int>(tint[k] * 255.0f + 0.5f);
        for (int x = 0; x < n; ++x) {
            glm::ivec4 s(top->GetPixel32(x, 0)), d(bottom->GetPixel32(x, 0)), want;
            // The tinted source is rounded to 8 bits first and blended afterwards. Merging the two
            // steps into one would round differently, and the comparison below is exact.
            for (int k = 0; k < 4; ++k) s[k] = div255(s[k] * c[k]);
            if (s.a == 0) {
                want = d;
            } else {
                for (int k = 0; k < 3; ++k) want[k] = div255(s[k] * s.a + d[k] * (255 - s.a));
                want.a = s.a + div255(d.a * (255 - s.a));
            }
            // No tolerance here: the vector paths must agree with the scalar formula to the last
            // bit. One texel falls on each pixel, since (x + 0.5) / 61 selects texel x, so x
            // indexes both textures directly.
            EXPECT_EQ(glm::ivec4(fb.GetPixel(x, 0)), want) << x;
        }
    }
}

}  // namespace
