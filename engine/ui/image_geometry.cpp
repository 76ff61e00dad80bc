/*
 * Turns a rectangle, a sprite and a few options into coloured, textured quads appended to the
 * caller's vector. BuildImage picks the builder, and each builder gives up first on a rectangle
 * that fails Finite. Simple and filled images start from ImageDrawRect and the outer texture
 * coordinates. Sliced and tiled ones cut both axes into Segment runs, with positions from
 * FittedBorder and texture ranges from the outer and inner coordinates, and AddGrid crosses the
 * columns with the rows. Radial fills are put together from quarter-turn pieces by AddWedge.
 * Nothing is kept between calls, so the builders can run in any order.
 */
#include "engine/ui/image_geometry.h"

#include "engine/asset.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace engine {

namespace {

// The far edges are tested as well, because two finite floats can add up to infinity.
bool Finite(const Rect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) &&
           std::isfinite(r.x + r.width) && std::isfinite(r.y + r.height);
}

float UnitsPerPixel(const ImageGeometry& g) {
    const float ppu = g.pixelsPerUnit;
    return (ppu > 0.0f && std::isfinite(ppu)) ? 1.0f / ppu : 1.0f;
}

float Amount(float a) {
    if (!(a > 0.0f)) return 0.0f;  // NaN too
    return a < 1.0f ? a : 1.0f;
}

UiVertex Vertex(const ImageGeometry& g, float x, float y, float u, float v) {
    UiVertex vert;
    vert.position = {x, y, 0.0f};
    vert.color = g.color;
    vert.uv0 = {u, v, 0.0f, 0.0f};
    return vert;
}

// One axis-aligned quad; nothing when it has no area.
void AddRect(const ImageGeometry& g, std::vector<UiVertex>& out, float x0, float y0, float x1, float y1, float u0,
             float v0, float u1, float v1) {
    // The exact comparison drops the empty runs that a zero border leaves in a grid. A negative
    // size is not equal, so it still yields a quad, mirrored.
    if (x0 == x1 || y0 == y1) return;
    out.push_back(Vertex(g, x0, y0, u0, v0));
    out.push_back(Vertex(g, x0, y1, u0, v1));
    out.push_back(Vertex(g, x1, y1, u1, v1));
    out.push_back(Vertex(g, x1, y0, u1, v0));
}

// A run of a grid axis: a position range and the texture range drawn into it.
struct Segment {
    float p0, p1, t0, t1;
    bool middle;  // not a border segment (the centre cells are those where both runs are middle ones)
};

void AddGrid(const ImageGeometry& g, std::vector<UiVertex>& out, const std::vector<Segment>& cols,
             const std::vector<Segment>& rows) {
    for (const Segment& r : rows) {
        for (const Segment& c : cols) {
            if (!g.fillCenter && r.middle && c.middle) continue;
            AddRect(g, out, c.p0, r.p0, c.p1, r.p1, c.t0, r.t0, c.t1, r.t1);
        }
    }
}

// The three runs of a sliced axis: border, stretched middle, border.
void SlicedRuns(float start, float size, float b0, float b1, float outer0, float inner0, float inner1, float outer1,
                std::vector<Segment>& out) {
    // With start 0, size 100 and borders 10 and 20 the runs are 0 to 10, 10 to 80 and 80 to 100.
    // Neighbours share the same computed edge, so no gap opens between them.
    const float end = start + size;
    out.push_back({start, start + b0, outer0, inner0, false});
    out.push_back({start + b0, end - b1, inner0, inner1, true});
    out.push_back({end - b1, end, inner1, outer1, false});
}

// The tile count of a middle run (0 when it is empty).
double TileCount(float span, double tile) {
    // Written as a negated test so that NaN counts as empty too. A span of 100 with tiles of 30
    // gives ceil(3.33) = 4 tiles, the last one partial.
    if (!(span > 0.0f)) return 0.0;
    // A remainder of a millionth of a tile is float noise, not a tile.
    return std::max(1.0, std::ceil(static_cast<double>(span) / tile - 1e-6));
}

void TiledRuns(float start, float size, float b0, float b1, float outer0, float inner0, float inner1, float outer1,
               double tile, int count, std::vector<Segment>& out) {
    const float end = start + size;
    const float m0 = start + b0, m1 = end - b1;
    out.push_back({start, m0, outer0, inner0, false});
    for (int i = 0; i < count; ++i) {
        // Both edges are computed from the index instead of by adding up tile sizes, so rounding
        // does not accumulate and a tile starts exactly where the previous one ended.
        const float a = static_cast<float>(m0 + tile * i);
        const float b = std::min(static_cast<float>(m0 + tile * (i + 1)), m1);
        // The share of a whole tile that is left after the cut at m1. For a middle of 100 and
        // tiles of 30, the fourth runs from 90 to 100 and shows the first third of the inner
        // texture range. Rounding can push the share just over 1, hence the clamp below.
        const float frac = static_cast<float>((b - a) / tile);
        out.push_back({a, b, inner0, inner0 + (inner1 - inner0) * std::min(frac, 1.0f), true});
    }
    out.push_back({m1, end, inner1, outer1, false});
}

struct Dir {
    float x, y;
};
// Clockwise on the screen (y up): up, right, down, left.
constexpr std::array<Dir, 4> kDirs{{{0, 1}, {1, 0}, {0, -1}, {-1, 0}}};

// One piece of a radial fill: the parallelogram O + s*U + r*V (s, r in 0..1, normalised rectangle
// coordinates), swept from U towards V by `amount` of a quarter turn measured in (s, r).
void AddWedge(const ImageGeometry& g, const Rect& rect, const glm::vec4& uv, std::vector<UiVertex>& out,
              glm::vec2 o, glm::vec2 u, glm::vec2 v, float amount) {
    if (amount <= 0.0f) return;
    std::array<glm::vec2, 4> p;
    const glm::vec2 a = o + u, c = o + u + v, b = o + v;
    if (amount >= 1.0f) {
        p = {o, a, c, b};
    } else {
        const double theta = static_cast<double>(amount) * (M_PI / 2.0);
        // Up to half the quarter turn, the sweeping ray leaves through the side opposite O along
        // U, at r = tan(theta). An amount of 0.25 is 22.5 degrees, so r is about 0.414.
        if (amount <= 0.5f) {
            const float r = static_cast<float>(std::min(std::tan(theta), 1.0));
            const glm::vec2 q = o + u + r * v;
            // The triangle repeats q so that it still fills four vertices, which the quad layout
            // depends on.
            p = {o, a, q, q};
        } else {
            // Past the diagonal the ray leaves through the V side instead, and s shrinks from 1 to
            // 0 as the piece fills up. An amount of 0.75 gives s = tan(22.5 degrees), about 0.414.
            const float s = static_cast<float>(std::min(std::tan(M_PI / 2.0 - theta), 1.0));
            p = {o, a, c, o + s * u + v};
        }
    }
    // Twice the signed area by the shoelace formula, taken in normalised coordinates. Its sign
    // tells the winding: a counter-clockwise fill passes U and V in the opposite order and comes
    // out positive.
    float area = 0.0f;
    for (int i = 0; i < 4; ++i) {
        const glm::vec2& p0 = p[i];
        const glm::vec2& p1 = p[(i + 1) % 4];
        area += p0.x * p1.y - p1.x * p0.y;
    }
    if (area > 0.0f) std::swap(p[1], p[3]);  // counter-clockwise: turn it round, keeping O first
    // The same normalised point is mapped into the rectangle and into the texture range, so the
    // picture stays in place while the wedge uncovers it.
    for (const glm::vec2& n : p) {
        out.push_back(Vertex(g, rect.x + n.x * rect.width, rect.y + n.y * rect.height,
                             uv.x + n.x * (uv.z - uv.x), uv.y + n.y * (uv.w - uv.y)));
    }
}

glm::vec2 DirVec(int d, float len) {
    // The double remainder wraps negative indices, which C++ would otherwise leave negative: -1
    // becomes 3, left. Callers rely on this when they step counter-clockwise or past 3.
    const Dir& k = kDirs[static_cast<size_t>(((d % 4) + 4) % 4)];
    return {k.x * len, k.y * len};
}

}  // namespace

glm::vec4 SpriteOuterUv(const Sprite* sprite) {
    // A sprite whose texture is absent, or has no size, is treated like no sprite, which also
    // avoids dividing by zero below.
    if (!sprite || !sprite->texture()) return {0, 0, 1, 1};
    const float w = static_cast<float>(sprite->texture()->width());
    const float h = static_cast<float>(sprite->texture()->height());
    if (w <= 0.0f || h <= 0.0f) return {0, 0, 1, 1};
    const Rect& r = sprite->textureRect();
    return {r.xMin() / w, r.yMin() / h, r.xMax() / w, r.yMax() / h};
}

glm::vec4 SpriteInnerUv(const Sprite* sprite) {
    if (!sprite || !sprite->texture()) return {0, 0, 1, 1};
    const float w = static_cast<float>(sprite->texture()->width());
    const float h = static_cast<float>(sprite->texture()->height());
    if (w <= 0.0f || h <= 0.0f) return {0, 0, 1, 1};
    const Rect& r = sprite->textureRect();
    const glm::vec4 b = sprite->border();
    // The border is ordered left, bottom, right, top, so x and y move the minimum edges inwards
    // and z and w the maximum ones. It is in texture pixels here, unlike the result of
    // FittedBorder.
    return {(r.xMin() + b.x) / w, (r.yMin() + b.y) / h, (r.xMax() - b.z) / w, (r.yMax() - b.w) / h};
}

Rect ImageDrawRect(const ImageGeometry& g) {
    Rect r = g.rect;
    if (!g.preserveAspect || !g.sprite) return r;
    const Rect& s = g.sprite->rect();
    // Both aspect ratios below need positive sizes; otherwise the rectangle is returned as it is.
    if (!(s.width > 0.0f && s.height > 0.0f && r.width > 0.0f && r.height > 0.0f)) return r;
    const float spriteAspect = s.width / s.height;
    // The sprite is relatively wider, so the width is kept and the height reduced. A 200 by 100
    // sprite in a 100 by 100 rectangle becomes 50 high, and a pivot of 0.5 raises it by half of
    // the 50 left over.
    if (spriteAspect > r.width / r.height) {
        const float h = r.width / spriteAspect;
        r.y += (r.height - h) * g.pivot.y;
        r.height = h;
    } else {
        const float w = r.height * spriteAspect;
        r.x += (r.width - w) * g.pivot.x;
        r.width = w;
    }
    return r;
}

glm::vec4 FittedBorder(const ImageGeometry& g) {
    if (!g.sprite) return glm::vec4(0.0f);
    glm::vec4 b = g.sprite->border() * UnitsPerPixel(g);
    auto fit = [](float& lo, float& hi, float size) {
        const float sum = lo + hi;
        // The first test protects the division when both borders are zero. Borders of 30 and 10 on
        // a size of 20 are scaled by 0.5 to 15 and 5; a negative size scales them to 0.
        if (sum > 0.0f && sum > size) {
            const float k = std::max(size, 0.0f) / sum;
            lo *= k;
            hi *= k;
        }
    };
    fit(b.x, b.z, g.rect.width);
    fit(b.y, b.w, g.rect.height);
    return b;
}

void BuildSimpleImage(const ImageGeometry& g, std::vector<UiVertex>& out) {
    if (!Finite(g.rect)) return;
    const Rect r = ImageDrawRect(g);
    const glm::vec4 uv = SpriteOuterUv(g.sprite);
    AddRect(g, out, r.xMin(), r.yMin(), r.xMax(), r.yMax(), uv.x, uv.y, uv.z, uv.w);
}

void BuildSlicedImage(const ImageGeometry& g, std::vector<UiVertex>& out) {
    if (!Finite(g.rect)) return;
    // The simple path honours preserveAspect and ignores fillCenter, while the nine cells do the
    // reverse.
    if (!g.sprite || g.sprite->border() == glm::vec4(0.0f)) {
        BuildSimpleImage(g, out);
        return;
    }
    const glm::vec4 b = FittedBorder(g);
    const glm::vec4 o = SpriteOuterUv(g.sprite), in = SpriteInnerUv(g.sprite);
    std::vector<Segment> cols, rows;
    SlicedRuns(g.rect.x, g.rect.width, b.x, b.z, o.x, in.x, in.z, o.z, cols);
    SlicedRuns(g.rect.y, g.rect.height, b.y, b.w, o.y, in.y, in.w, o.w, rows);
    AddGrid(g, out, cols, rows);
}

void BuildTiledImage(const ImageGeometry& g, std::vector<UiVertex>& out) {
    if (!Finite(g.rect)) return;
    if (!g.sprite) {
        AddRect(g, out, g.rect.xMin(), g.rect.yMin(), g.rect.xMax(), g.rect.yMax(), 0, 0, 1, 1);
        return;
    }
    const glm::vec4 b = FittedBorder(g);
    const glm::vec4 o = SpriteOuterUv(g.sprite), in = SpriteInnerUv(g.sprite);
    // The unfitted border in pixels: the tile size comes from the sprite alone, so borders shrunk
    // to fit a small rectangle do not change it.
    const glm::vec4 px = g.sprite->border();
    const Rect& s = g.sprite->rect();
    const float spanX = g.rect.width - b.x - b.z, spanY = g.rect.height - b.y - b.w;
    // A sprite 64 pixels wide with borders of 8 at 2 pixels per unit gives tiles of (64 - 16) / 2
    // = 24 units.
    double tileX = (static_cast<double>(s.width) - px.x - px.z) * UnitsPerPixel(g);
    double tileY = (static_cast<double>(s.height) - px.y - px.w) * UnitsPerPixel(g);
    // A sprite with no inner part along an axis stretches that axis instead of tiling it.
    if (!(tileX > 0.0)) tileX = std::max(static_cast<double>(spanX), 1e-30);
    // Taking the span as the tile makes the count 1. The tiny floor keeps the divisor positive
    // when the span is empty.
    if (!(tileY > 0.0)) tileY = std::max(static_cast<double>(spanY), 1e-30);
    double nx = TileCount(spanX, tileX), ny = TileCount(spanY, tileY);
    // The 2 added on each axis stands for the border runs. Growing both tiles by the square root
    // of the excess would meet the limit exactly but for rounding up, so several passes may be
    // needed: 398 by 398 tiles drop to 126, 125 and then 124 a side, where 126 * 126 = 15876 fits.
    while ((nx + 2.0) * (ny + 2.0) > kMaxTiledQuads) {
        const double grow = std::sqrt((nx + 2.0) * (ny + 2.0) / kMaxTiledQuads) * 1.0001;
        tileX *= grow;
        tileY *= grow;
        nx = TileCount(spanX, tileX);
        ny = TileCount(spanY, tileY);
    }
    std::vector<Segment> cols, rows;
    // The counts are converted to int after the loop has bounded them, since a huge double would
    // not fit.
    TiledRuns(g.rect.x, g.rect.width, b.x, b.z, o.x, in.x, in.z, o.z, tileX, static_cast<int>(nx), cols);
    TiledRuns(g.rect.y, g.rect.height, b.y, b.w, o.y, in.y, in.w, o.w, tileY, static_cast<int>(ny), rows);
    AddGrid(g, out, cols, rows);
}

void BuildFilledImage(const ImageGeometry& g, std::vector<UiVertex>& out) {
    if (!Finite(g.rect)) return;
    const float a = Amount(g.fillAmount);
    if (a <= 0.0f) return;
    const Rect r = ImageDrawRect(g);
    const glm::vec4 uv = SpriteOuterUv(g.sprite);
    // Wraps any integer, negative ones included, into 0..3, because it indexes the four-entry
    // tables below.
    const int origin = ((g.fillOrigin % 4) + 4) % 4;
    auto part = [&](float n0x, float n0y, float n1x, float n1y) {
        AddRect(g, out, r.x + n0x * r.width, r.y + n0y * r.height, r.x + n1x * r.width, r.y + n1y * r.height,
                uv.x + n0x * (uv.z - uv.x), uv.y + n0y * (uv.w - uv.y), uv.x + n1x * (uv.z - uv.x),
                uv.y + n1y * (uv.w - uv.y));
    };
    // A method value outside the enumeration matches no case and appends nothing.
    switch (g.fillMethod) {
        // Linear fills look at the parity alone, so origins 2 and 3 act as 0 and 1. An amount of
        // 0.25 from the right keeps 0.75 to 1.
        case FillMethod::Horizontal:
            if (origin % 2 == 0) part(0, 0, a, 1);
            else part(1 - a, 0, 1, 1);
            return;
        case FillMethod::Vertical:
            if (origin % 2 == 0) part(0, 0, 1, a);
            else part(0, 1 - a, 1, 1);
            return;
        case FillMethod::Radial90: {
            // The corners are ordered so that the two edges leaving corner i point along kDirs i
            // and i + 1, clockwise. Bottom-left sweeps from up to right; a counter-clockwise fill
            // swaps the two.
            static constexpr std::array<glm::vec2, 4> kCorner{{{0, 0}, {0, 1}, {1, 1}, {1, 0}}};
            const int d0 = g.fillClockwise ? origin : origin + 1;
            const int d1 = g.fillClockwise ? origin + 1 : origin;
            AddWedge(g, r, uv, out, kCorner[static_cast<size_t>(origin)], DirVec(d0, 1), DirVec(d1, 1), a);
            return;
        }
        case FillMethod::Radial180: {
            static constexpr std::array<glm::vec2, 4> kMid{{{0.5f, 0}, {0, 0.5f}, {0.5f, 1}, {1, 0.5f}}};
            const int in = origin;  // the inward direction: Bottom up, Left right, Top down, Right left
            // The half turn runs from one side through the inward direction to the other side.
            // From the bottom, clockwise, that is left, up, right.
            const int seq[3] = {g.fillClockwise ? in + 3 : in + 1, in, g.fillClockwise ? in + 1 : in + 3};
            for (int k = 0; k < 2; ++k) {
                // From the middle of an edge the rectangle reaches a full side inwards but half a
                // side to either hand.
                const float lenA = seq[k] == in ? 1.0f : 0.5f, lenB = seq[k + 1] == in ? 1.0f : 0.5f;
                // Each piece covers half of the amount: at 0.75 the first gets 1.5, clamped to 1,
                // and the second 0.5.
                AddWedge(g, r, uv, out, kMid[static_cast<size_t>(origin)], DirVec(seq[k], lenA),
                         DirVec(seq[k + 1], lenB), Amount(a * 2.0f - static_cast<float>(k)));
            }
            return;
        }
        case FillMethod::Radial360: {
            static constexpr int kStart[4] = {2, 1, 0, 3};  // Bottom: down, Right: right, Top: up, Left: left
            const int step = g.fillClockwise ? 1 : -1;
            for (int k = 0; k < 4; ++k) {
                // Successive quadrants share an edge direction. At an amount of 0.6 they get 1, 1,
                // 0.4 and 0, and AddWedge drops the last.
                const int d0 = kStart[origin] + step * k;
                AddWedge(g, r, uv, out, {0.5f, 0.5f}, DirVec(d0, 0.5f), DirVec(d0 + step, 0.5f),
                         Amount(a * 4.0f - static_cast<float>(k)));
            }
            return;
        }
    }
}

void BuildImage(ImageType type, const ImageGeometry& g, std::vector<UiVertex>& out) {
    switch (type) {
        case ImageType::Simple: BuildSimpleImage(g, out); return;
        case ImageType::Sliced: BuildSlicedImage(g, out); return;
        case ImageType::Tiled: BuildTiledImage(g, out); return;
        case ImageType::Filled: BuildFilledImage(g, out); return;
    }
    // Reached when the type holds a value outside the enumeration.
    BuildSimpleImage(g, out);
}

}  // namespace engine
