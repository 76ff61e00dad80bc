// Image vertex generation: simple (preserve aspect), sliced, tiled and filled, as tables of rectangles
// and the quads they give.
#include "engine/asset.h"
#include "engine/ui/image_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

using engine::FillMethod;
using engine::ImageGeometry;
using engine::Rect;
using engine::UiVertex;

namespace {

constexpr float kEps = 1e-4f;

// A sprite over part of a 64x64 texture.
std::shared_ptr<engine::Sprite> MakeSprite(Rect rect, glm::vec4 border = glm::vec4(0.0f), float ppu = 100.0f) {
    auto tex = std::make_shared<engine::Texture2D>(64, 64);
    return engine::Sprite::Create(tex, rect, {0.5f, 0.5f}, ppu, border);
}

struct Quad {
    float x0, y0, x1, y1, u0, v0, u1, v1;
};

// The axis-aligned quads of a vertex list (lower-left and upper-right corners), checking the corner
// order of each on the way.
std::vector<Quad> Quads(const std::vector<UiVertex>& v) {
    EXPECT_EQ(v.size() % 4, 0u);
    std::vector<Quad> q;
    for (size_t i = 0; i + 3 < v.size(); i += 4) {
        const UiVertex &bl = v[i], &tl = v[i + 1], &tr = v[i + 2], &br = v[i + 3];
        EXPECT_EQ(bl.position.x, tl.position.x);
        EXPECT_EQ(tr.position.x, br.position.x);
        EXPECT_EQ(bl.position.y, br.position.y);
        EXPECT_EQ(tl.position.y, tr.position.y);
        EXPECT_LT(bl.position.x, tr.position.x) << "quad " << i / 4;
        EXPECT_LT(bl.position.y, tr.position.y) << "quad " << i / 4;
        q.push_back({bl.position.x, bl.position.y, tr.position.x, tr.position.y, bl.uv0.x, bl.uv0.y, tr.uv0.x,
                     tr.uv0.y});
    }
    return q;
}

float Area(const std::vector<Quad>& qs) {
    double a = 0;
    for (const Quad& q : qs) a += static_cast<double>(q.x1 - q.x0) * (q.y1 - q.y0);
    return static_cast<float>(a);
}

// The index i of the run stops[i]..stops[i + 1] that goes from a to b; -1 when there is none.
int RunOf(const std::vector<float>& stops, float a, float b) {
    for (size_t i = 0; i + 1 < stops.size(); ++i)
        if (std::abs(stops[i] - a) < kEps && std::abs(stops[i + 1] - b) < kEps) return static_cast<int>(i);
    return -1;
}

// Every quad spans two neighbouring stops on each axis, and its texture coordinates are the texture
// stops of the same index: the grid is cut where expected and each cell shows its own part.
void ExpectGrid(const std::vector<Quad>& qs, const std::vector<float>& xs, const std::vector<float>& us,
                const std::vector<float>& ys, const std::vector<float>& vs) {
    for (const Quad& q : qs) {
        const int i = RunOf(xs, q.x0, q.x1), j = RunOf(ys, q.y0, q.y1);
        ASSERT_GE(i, 0) << "x " << q.x0 << ".." << q.x1;
        ASSERT_GE(j, 0) << "y " << q.y0 << ".." << q.y1;
        EXPECT_NEAR(q.u0, us[i], kEps);
        EXPECT_NEAR(q.u1, us[i + 1], kEps);
        EXPECT_NEAR(q.v0, vs[j], kEps);
        EXPECT_NEAR(q.v1, vs[j + 1], kEps);
    }
}

}  // namespace

TEST(ImageGeometryTest, SimpleKeepsAspectWhereThePivotSays) {
    struct Case {
        Rect spriteRect;
        glm::vec2 pivot;
        Rect expected;
    };
    const Case cases[] = {
        {{0, 0, 20, 10}, {0.5f, 0.5f}, {0, 25, 100, 50}},   // wide sprite: slack split above and below
        {{0, 0, 20, 10}, {0.0f, 0.0f}, {0, 0, 100, 50}},    // pivot at the bottom: slack above
        {{0, 0, 10, 20}, {1.0f, 0.5f}, {50, 0, 50, 100}},   // tall sprite, pivot right: slack on the left
        {{0, 0, 30, 30}, {0.5f, 0.5f}, {0, 0, 100, 100}},   // same aspect: the whole rectangle
    };
    for (const Case& c : cases) {
        auto sprite = MakeSprite(c.spriteRect);
        ImageGeometry g;
        g.rect = {0, 0, 100, 100};
        g.pivot = c.pivot;
        g.sprite = sprite.get();
        g.preserveAspect = true;
        std::vector<UiVertex> v;
        engine::BuildSimpleImage(g, v);
        auto q = Quads(v);
        ASSERT_EQ(q.size(), 1u);
        EXPECT_NEAR(q[0].x0, c.expected.xMin(), kEps);
        EXPECT_NEAR(q[0].y0, c.expected.yMin(), kEps);
        EXPECT_NEAR(q[0].x1, c.expected.xMax(), kEps);
        EXPECT_NEAR(q[0].y1, c.expected.yMax(), kEps);
        // The texture coordinates are the sprite's, whatever the shape drawn.
        EXPECT_NEAR(q[0].u1, c.spriteRect.xMax() / 64.0f, kEps);
        EXPECT_NEAR(q[0].v1, c.spriteRect.yMax() / 64.0f, kEps);
    }
}

TEST(ImageGeometryTest, SlicedCellsAndBorders) {
    // Sprite (16, 16, 32, 32) of the 64-pixel texture with an 8-pixel border: texture stops 16, 24,
    // 40, 48 over 64.
    const std::vector<float> ts = {16 / 64.f, 24 / 64.f, 40 / 64.f, 48 / 64.f};
    struct Case {
        const char* name;
        Rect rect;
        float ppu;
        bool fillCenter;
        std::vector<float> xs, ys;
        size_t quads;
    };
    const Case cases[] = {
        {"stretched", {0, 0, 100, 60}, 1, true, {0, 8, 92, 100}, {0, 8, 52, 60}, 9},
        {"hollow", {0, 0, 100, 60}, 1, false, {0, 8, 92, 100}, {0, 8, 52, 60}, 8},
        {"two pixels a unit", {-50, 0, 100, 60}, 2, true, {-50, -46, 46, 50}, {0, 4, 56, 60}, 9},
        // Narrower than its borders: both shrink by 10/16 and the middle column vanishes.
        {"narrow", {0, 0, 10, 60}, 1, true, {0, 5, 5, 10}, {0, 8, 52, 60}, 6},
        {"border exactly", {0, 0, 16, 16}, 1, true, {0, 8, 8, 16}, {0, 8, 8, 16}, 4},
    };
    auto sprite = MakeSprite({16, 16, 32, 32}, glm::vec4(8.0f));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageGeometry g;
        g.rect = c.rect;
        g.sprite = sprite.get();
        g.pixelsPerUnit = c.ppu;
        g.fillCenter = c.fillCenter;
        std::vector<UiVertex> v;
        engine::BuildSlicedImage(g, v);
        auto q = Quads(v);
        EXPECT_EQ(q.size(), c.quads);
        ExpectGrid(q, c.xs, ts, c.ys, ts);
        if (!c.fillCenter) {
            for (const Quad& x : q) EXPECT_FALSE(x.x0 == c.xs[1] && x.y0 == c.ys[1]) << "the middle is drawn";
        }
    }
}

TEST(ImageGeometryTest, SlicedWithoutBorderIsSimple) {
    auto sprite = MakeSprite({0, 0, 20, 10});
    ImageGeometry g;
    g.rect = {0, 0, 100, 100};
    g.sprite = sprite.get();
    g.preserveAspect = true;
    std::vector<UiVertex> sliced, simple;
    engine::BuildSlicedImage(g, sliced);
    engine::BuildSimpleImage(g, simple);
    EXPECT_EQ(sliced, simple);
}

TEST(ImageGeometryTest, TiledRepeatsInSpriteSteps) {
    struct Case {
        const char* name;
        Rect spriteRect;
        glm::vec4 border;
        Rect rect;
        bool fillCenter;
        std::vector<float> xs, us, ys, vs;
        size_t quads;
    };
    const Case cases[] = {
        // 20x10 tiles in 50x10: two whole tiles and half of one, its texture cut in half too.
        {"partial last tile", {0, 0, 20, 10}, glm::vec4(0), {0, 0, 50, 10}, true,
         {0, 20, 40, 50}, {0, 20 / 64.f, 20 / 64.f, 10 / 64.f}, {0, 10}, {0, 10 / 64.f}, 3},
        // 32x32 with an 8-pixel border: 16-pixel inner tiles; 56 wide = 8 + 16 + 16 + 8 + 8.
        {"border kept", {0, 0, 32, 32}, glm::vec4(8), {0, 0, 56, 32}, true,
         {0, 8, 24, 40, 48, 56}, {0, 8 / 64.f, 24 / 64.f, 24 / 64.f, 16 / 64.f, 32 / 64.f},
         {0, 8, 24, 32}, {0, 8 / 64.f, 24 / 64.f, 32 / 64.f}, 15},
        {"hollow", {0, 0, 32, 32}, glm::vec4(8), {0, 0, 56, 32}, false,
         {0, 8, 24, 40, 48, 56}, {0, 8 / 64.f, 24 / 64.f, 24 / 64.f, 16 / 64.f, 32 / 64.f},
         {0, 8, 24, 32}, {0, 8 / 64.f, 24 / 64.f, 32 / 64.f}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sprite = MakeSprite(c.spriteRect, c.border);
        ImageGeometry g;
        g.rect = c.rect;
        g.sprite = sprite.get();
        g.fillCenter = c.fillCenter;
        std::vector<UiVertex> v;
        engine::BuildTiledImage(g, v);
        auto q = Quads(v);
        EXPECT_EQ(q.size(), c.quads);
        // Each tile's texture starts at the inner edge again; only the end of a cut tile moves.
        for (const Quad& x : q) {
            const int i = RunOf(c.xs, x.x0, x.x1), j = RunOf(c.ys, x.y0, x.y1);
            ASSERT_GE(i, 0) << "x " << x.x0;
            ASSERT_GE(j, 0) << "y " << x.y0;
            EXPECT_NEAR(x.u1, c.us[i + 1], kEps) << "x " << x.x0;
            EXPECT_NEAR(x.v1, c.vs[j + 1], kEps) << "y " << x.y0;
        }
        if (c.fillCenter) {
            EXPECT_NEAR(Area(q), c.rect.width * c.rect.height, 1e-2f);
        }
    }
}

TEST(ImageGeometryTest, TiledBoundsItsQuadCount) {
    // A one-pixel tile over a huge rectangle must not make billions of quads, yet still cover it.
    auto sprite = MakeSprite({0, 0, 1, 1});
    ImageGeometry g;
    g.rect = {0, 0, 1e6f, 1e5f};
    g.sprite = sprite.get();
    std::vector<UiVertex> v;
    engine::BuildTiledImage(g, v);
    ASSERT_FALSE(v.empty());
    EXPECT_LE(v.size() / 4, static_cast<size_t>(engine::kMaxTiledQuads));
    EXPECT_NEAR(Area(Quads(v)) / (1e6f * 1e5f), 1.0f, 1e-3f);
}

TEST(ImageGeometryTest, BrokenInputDrawsNothingOrSafely) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto sprite = MakeSprite({0, 0, 32, 32}, glm::vec4(8));
    for (engine::ImageType type : {engine::ImageType::Simple, engine::ImageType::Sliced, engine::ImageType::Tiled,
                                   engine::ImageType::Filled}) {
        for (Rect r : {Rect{nan, 0, 10, 10}, Rect{0, 0, inf, 10}, Rect{0, 0, 10, nan}}) {
            ImageGeometry g;
            g.rect = r;
            g.sprite = sprite.get();
            std::vector<UiVertex> v;
            engine::BuildImage(type, g, v);
            EXPECT_TRUE(v.empty()) << static_cast<int>(type);
        }
        // A broken pixels-per-unit reads as one.
        for (float ppu : {0.0f, -3.0f, nan}) {
            ImageGeometry g;
            g.rect = {0, 0, 64, 64};
            g.sprite = sprite.get();
            g.pixelsPerUnit = ppu;
            std::vector<UiVertex> v, one;
            engine::BuildImage(type, g, v);
            g.pixelsPerUnit = 1;
            engine::BuildImage(type, g, one);
            EXPECT_EQ(v, one) << static_cast<int>(type) << " ppu " << ppu;
        }
    }
}

namespace {

using Poly = std::vector<std::pair<float, float>>;

// The distinct corners of a quad, rounded, in a fixed order; and its signed area (negative:
// clockwise on the screen).
Poly Corners(const UiVertex* q) {
    std::set<std::pair<float, float>> s;
    for (int i = 0; i < 4; ++i)
        s.insert({std::round(q[i].position.x * 1e4f) / 1e4f, std::round(q[i].position.y * 1e4f) / 1e4f});
    return Poly(s.begin(), s.end());
}

float SignedArea(const UiVertex* q) {
    float a = 0;
    for (int i = 0; i < 4; ++i) {
        const auto &p0 = q[i].position, &p1 = q[(i + 1) % 4].position;
        a += p0.x * p1.y - p1.x * p0.y;
    }
    return a * 0.5f;
}

Poly Sorted(Poly p) {
    std::sort(p.begin(), p.end());
    return p;
}

}  // namespace

TEST(ImageGeometryTest, FilledTable) {
    // On the unit square without a sprite, positions and texture coordinates are the same numbers.
    const float t = std::tan(static_cast<float>(M_PI) / 8.0f);  // a quarter of a right angle's sweep, as a length
    struct Case {
        FillMethod method;
        int origin;
        bool clockwise;
        float amount;
        std::vector<Poly> pieces;
    };
    const Case cases[] = {
        {FillMethod::Horizontal, 0, true, 0.25f, {{{0, 0}, {0, 1}, {0.25f, 0}, {0.25f, 1}}}},
        {FillMethod::Horizontal, 1, true, 0.25f, {{{0.75f, 0}, {0.75f, 1}, {1, 0}, {1, 1}}}},
        {FillMethod::Vertical, 1, false, 0.5f, {{{0, 0.5f}, {0, 1}, {1, 0.5f}, {1, 1}}}},
        // Round the lower-left corner: clockwise starts up the left edge and sweeps to the right.
        {FillMethod::Radial90, 0, true, 0.5f, {{{0, 0}, {0, 1}, {1, 1}}}},
        {FillMethod::Radial90, 0, false, 0.5f, {{{0, 0}, {1, 0}, {1, 1}}}},
        {FillMethod::Radial90, 2, true, 0.25f, {{{1, 0}, {1, 1}, {1 - t, 0}}}},
        {FillMethod::Radial90, 1, true, 0.75f, {{{0, 1}, {1, 1}, {1, 0}, {t, 0}}}},
        // Round the left edge's midpoint: clockwise starts up, then right.
        {FillMethod::Radial180, 1, true, 0.25f, {{{0, 0.5f}, {0, 1}, {1, 1}}}},
        {FillMethod::Radial180, 0, false, 0.5f, {{{0.5f, 0}, {0.5f, 1}, {1, 0}, {1, 1}}}},
        // Round the centre from straight down: clockwise goes through the lower-left quadrant first.
        {FillMethod::Radial360, 0, true, 0.25f, {{{0, 0}, {0, 0.5f}, {0.5f, 0}, {0.5f, 0.5f}}}},
        {FillMethod::Radial360, 2, false, 0.125f, {{{0, 1}, {0.5f, 0.5f}, {0.5f, 1}}}},
        {FillMethod::Radial360, 1, true, 0.375f,
         {{{0.5f, 0}, {0.5f, 0.5f}, {1, 0}, {1, 0.5f}}, {{0, 0}, {0.5f, 0}, {0.5f, 0.5f}}}},
        {FillMethod::Radial360, 0, true, 0.0f, {}},
        {FillMethod::Radial360, 0, true, std::numeric_limits<float>::quiet_NaN(), {}},
        {FillMethod::Radial90, 3, false, 7.0f, {{{0, 0}, {0, 1}, {1, 0}, {1, 1}}}},  // clamped to whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "method " << static_cast<int>(c.method) << " origin " << c.origin
                                          << (c.clockwise ? " cw " : " ccw ") << c.amount);
        ImageGeometry g;
        g.rect = {0, 0, 1, 1};
        g.fillMethod = c.method;
        g.fillOrigin = c.origin;
        g.fillClockwise = c.clockwise;
        g.fillAmount = c.amount;
        std::vector<UiVertex> v;
        engine::BuildFilledImage(g, v);
        ASSERT_EQ(v.size(), c.pieces.size() * 4);
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            const UiVertex* q = &v[i * 4];
            Poly got = Corners(q);
            Poly want = Sorted(c.pieces[i]);
            ASSERT_EQ(got.size(), want.size()) << "piece " << i;
            for (size_t k = 0; k < want.size(); ++k) {
                EXPECT_NEAR(got[k].first, want[k].first, kEps) << "piece " << i;
                EXPECT_NEAR(got[k].second, want[k].second, kEps) << "piece " << i;
            }
            EXPECT_LT(SignedArea(q), 0.0f) << "piece " << i << " is not clockwise";
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(q[k].uv0.x, q[k].position.x, kEps);
                EXPECT_NEAR(q[k].uv0.y, q[k].position.y, kEps);
            }
        }
    }
}

TEST(ImageGeometryTest, FilledMapsOntoTheSpriteAndItsDrawRect) {
    // A wide sprite kept in aspect in a square, filled halfway from the left: the texture is cut at
    // the sprite's middle, the quad at the drawn rectangle's middle.
    auto sprite = MakeSprite({0, 16, 32, 16});
    ImageGeometry g;
    g.rect = {0, 0, 100, 100};
    g.sprite = sprite.get();
    g.preserveAspect = true;
    g.fillMethod = FillMethod::Horizontal;
    g.fillAmount = 0.5f;
    std::vector<UiVertex> v;
    engine::BuildFilledImage(g, v);
    auto q = Quads(v);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_NEAR(q[0].x1, 50, kEps);
    EXPECT_NEAR(q[0].y0, 25, kEps);
    EXPECT_NEAR(q[0].y1, 75, kEps);
    EXPECT_NEAR(q[0].u1, 16 / 64.f, kEps);
    EXPECT_NEAR(q[0].v0, 16 / 64.f, kEps);
    EXPECT_NEAR(q[0].v1, 32 / 64.f, kEps);
}
