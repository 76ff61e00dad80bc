// The software rasteriser: clipped, perspective-correct, textured and vertex-coloured triangles into a
// FrameBuffer, with depth, stencil, blending, scissor and culling. The render pass drives it; tests
// and shaders use it directly.
//
//   engine::raster::Vertex v[3] = {...};                 // clip-space positions, uv, colour 0..1
//   engine::raster::DrawState ds;
//   ds.viewport = ds.scissor = fb.bounds();
//   ds.state.blend = engine::BlendMode::Alpha;
//   engine::raster::ShaderProgram prog;                  // texture 0 x colour unless `shade` is set
//   prog.textures[0] = engine::raster::TextureSampler::From(texture.get());
//   engine::raster::DrawTriangles(fb, ds, prog, v, indices);
//
// Conventions:
// - Clip space: x and y in -w..w map to the viewport, z in 0..w is the depth range (0 nearest); parts
//   of triangles outside 0 <= z <= w are clipped away, as are parts far outside the viewport (a guard
//   band keeps every pixel coordinate within fixed-point range). Triangles with a coordinate, texture
//   coordinate or colour that is NaN or infinite are dropped whole.
// - Pixels: row 0 at the bottom; pixel (x, y) is sampled at its centre (x + 0.5, y + 0.5). Vertex
//   positions snap to 1/256 pixel.
// - Fill rule (top-left): a pixel whose centre lies inside a triangle is drawn; one exactly on an edge
//   is drawn only when that edge is a left edge (the interior is to its right) or a top edge (exactly
//   horizontal, interior below it). Triangles that share an edge therefore draw each pixel along it
//   exactly once.
// - Faces: a triangle that winds clockwise on the screen faces the viewer (front); cull modes drop
//   back or front faces. Zero-area triangles draw nothing.
// - Interpolation: texture coordinates and colours are perspective-correct; depth is linear in screen
//   space. Two triangles that form a screen-aligned rectangle with the same affine gradients (the
//   usual 2D quad) are filled as one rectangle: the same pixels as the two triangles, the same values
//   up to the last bit of rounding.
// - Per fragment, in order: the shader computes the colour for a whole span (then the fog moves it
//   toward the fog colour, for programs with fog on); fragments whose alpha is
//   below alphaClip are discarded; stencil test; depth test; stencil operation; depth write; blend
//   and colour write mask. Depth and stencil work only where the target has those buffers.
#pragma once

#include "engine/asset.h"
#include "engine/render/frame_buffer.h"
#include "engine/render/render_types.h"

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <span>

namespace engine::raster {

// One texture as a shader samples it. Coordinates are transformed by `st` (scale xy, offset zw)
// first; then 0..1 spans the texture, wrapped per axis; texel centres sit at (i + 0.5) / size.
struct TextureSampler {
    const glm::u8vec4* texels = nullptr;  // null samples opaque white
    int width = 0;
    int height = 0;
    TextureWrapMode wrapU = TextureWrapMode::Repeat;
    TextureWrapMode wrapV = TextureWrapMode::Repeat;
    FilterMode filter = FilterMode::Bilinear;
    glm::vec4 st{1.0f, 1.0f, 0.0f, 0.0f};

    // The texture's device texels and sampling modes; a null or destroyed texture samples white.
    static TextureSampler From(const Texture* texture, glm::vec4 st = {1.0f, 1.0f, 0.0f, 0.0f});
};

// One horizontal run of pixels handed to a shader: pixels x .. x + count - 1 of row y. Texture
// coordinates (the mesh's, before any texture's scale and offset) are either affine, u0 + i * du, or
// given per pixel in u and v (perspective). The colour is the interpolated vertex colour (with the
// material's tint already applied): constant, or per pixel in `colors`.
struct Span {
    int x = 0;
    int y = 0;
    int count = 0;
    bool perspective = false;
    float u0 = 0.0f, v0 = 0.0f, du = 0.0f, dv = 0.0f;
    const float* u = nullptr;
    const float* v = nullptr;
    bool constantColor = true;
    glm::u8vec4 color{255};
    const glm::u8vec4* colors = nullptr;

    float U(int i) const { return perspective ? u[i] : u0 + static_cast<float>(i) * du; }
    float V(int i) const { return perspective ? v[i] : v0 + static_cast<float>(i) * dv; }
    glm::u8vec4 ColorAt(int i) const { return constantColor ? color : colors[i]; }
};

struct ShaderProgram;
// Computes the colours of one span into out[0 .. count - 1]. Called once per span, never per pixel.
using ShadeSpanFn = void (*)(const ShaderProgram& program, const Span& span, glm::u8vec4* out);

// A shader prepared for one draw: its span function and the values it reads.
struct ShaderProgram {
    ShadeSpanFn shade = nullptr;  // null: texture 0 x colour
    TextureSampler textures[2];
    glm::vec4 tint{1.0f};   // multiplied into the vertex colours before interpolation (non-finite: no draw)
    glm::vec4 params[4]{};  // shader-specific values
    uint32_t flags = 0;     // shader-specific switches (keywords)
    uint8_t alphaClip = 0;  // fragments with alpha below this are discarded (0: none are)
    // Fog: after the span function, each colour moves toward fogColor by the interpolated vertex fog
    // share (rgb only). Off: the vertices' fog values are ignored.
    bool fog = false;
    glm::u8vec4 fogColor{0, 0, 0, 255};
};

// A vertex after the vertex stage.
struct Vertex {
    glm::vec4 clip{0.0f, 0.0f, 0.0f, 1.0f};
    glm::vec2 uv{0.0f};
    glm::vec4 color{1.0f};  // 0..1, tint applied
    float fog = 1.0f;       // the share of the shaded colour kept against the fog colour, 0..1
};

struct DrawState {
    RenderState state;
    RectInt viewport;  // where clip-space -1..1 lands, in target pixels
    RectInt scissor;   // the only pixels drawn (cut to the target)
};

// Draws indices.size() / 3 triangles. Indices at or past vertices.size() drop their triangle.
void DrawTriangles(FrameBuffer& target, const DrawState& state, const ShaderProgram& program,
                   std::span<const Vertex> vertices, std::span<const uint32_t> indices);

// Span helpers for shaders: the sampled texels of texture `t`; the span colour multiplied into `io`;
// the span colour alone.
void SampleSpan(const TextureSampler& t, const Span& span, glm::u8vec4* out);
void ModulateSpan(const Span& span, glm::u8vec4* io);
void ColorSpan(const Span& span, glm::u8vec4* out);

// Exact rounding division by 255 of a product of two bytes (or a sum of two such products).
inline uint32_t Div255(uint32_t x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}
inline uint8_t MulByte(uint8_t a, uint8_t b) { return static_cast<uint8_t>(Div255(uint32_t(a) * b)); }

}  // namespace engine::raster
