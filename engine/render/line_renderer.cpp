/*
 * Turns a list of points into a camera-facing strip of triangles, rebuilt for each camera that
 * collects it. Collect takes the camera's position and axes, BuildRibbon gets the points through
 * WorldPositions and makes the mesh, and the result goes out as one render item. Since bounds()
 * uses the same WorldPositions, box and ribbon agree on where the points are.
 */
#include "engine/render/line_renderer.h"

#include "engine/math.h"
#include "engine/render/camera.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace engine {

SELVANE_REGISTER(LineRenderer);

namespace {

// A unit vector, or zero for one too short to point anywhere.
glm::vec3 Unit(const glm::vec3& v) {
    // Zero, infinite and NaN lengths all fail this test. Callers compare the result with exact
    // zero to detect a missing direction, so it must not become NaN.
    const float len = glm::length(v);
    return len > 1e-12f && std::isfinite(len) ? v / len : glm::vec3(0.0f);
}

}  // namespace

LineRenderer::LineRenderer() { SetSharedMaterial(DefaultLineMaterial()); }

const std::shared_ptr<Material>& LineRenderer::DefaultLineMaterial() {
    // Built on the first call and shared from then on: a change to this material shows on every
    // line that still uses it.
    static const std::shared_ptr<Material> m = [] {
        auto mat = std::make_shared<Material>(Shader::Find("Selvane/Unlit/Transparent"));
        mat->SetName("Line-Default");
        return mat;
    }();
    return m;
}

// Shrinking drops points from the end and leaves the earlier ones as they were.
void LineRenderer::SetPositionCount(int count) { positions_.resize(static_cast<size_t>(std::max(count, 0))); }

glm::vec3 LineRenderer::GetPosition(int index) const {
    if (index < 0 || index >= positionCount()) throw std::out_of_range("LineRenderer.GetPosition: index out of range");
    return positions_[static_cast<size_t>(index)];
}

void LineRenderer::SetPosition(int index, const glm::vec3& position) {
    if (index < 0 || index >= positionCount()) throw std::out_of_range("LineRenderer.SetPosition: index out of range");
    positions_[static_cast<size_t>(index)] = position;
}

void LineRenderer::SetColors(const Color& start, const Color& end) {
    Gradient g;
    // Colour and alpha have separate key lists, so both get a key at each end. The whole gradient
    // is replaced: SetStartColor on a three-key gradient leaves two keys, the middle one gone.
    g.SetKeys({{start, 0.0f}, {end, 1.0f}}, {{start.a, 0.0f}, {end.a, 1.0f}});
    gradient_ = std::move(g);
}

std::vector<glm::vec3> LineRenderer::WorldPositions() const {
    if (useWorldSpace_) return positions_;
    std::vector<glm::vec3> out;
    out.reserve(positions_.size());
    const Transform* t = transform();
    const glm::mat4 m = t ? t->localToWorldMatrix() : glm::mat4(1.0f);
    // The w of 1 makes the matrix's translation apply to the point.
    for (const glm::vec3& p : positions_) out.push_back(glm::vec3(m * glm::vec4(p, 1.0f)));
    return out;
}

Bounds LineRenderer::bounds() const {
    const std::vector<glm::vec3> points = WorldPositions();
    if (points.empty()) return Renderer::bounds();
    // Starts as a zero-size box on the first point, so the origin is not drawn in when the line
    // lies elsewhere.
    Bounds b{points.front(), glm::vec3(0.0f)};
    for (const glm::vec3& p : points) b.Encapsulate(p);
    // Widths may be negative, hence the absolute values. Widths 0.2 and 0.05 grow the box by 0.1
    // on every side.
    const float half = std::max(std::fabs(startWidth_), std::fabs(endWidth_)) * 0.5f;
    if (std::isfinite(half)) b.extents += glm::vec3(half);
    return b;
}

std::shared_ptr<Mesh> LineRenderer::BuildRibbon(const glm::vec3& eye, bool orthographic, const glm::vec3& viewForward,
                                                const glm::vec3& viewUp) const {
    const std::vector<glm::vec3> points = WorldPositions();
    const size_t n = points.size();
    // Two points at least also keeps n - 1 above zero for the divisions below.
    if (n < 2 || !std::isfinite(startWidth_) || !std::isfinite(endWidth_)) return nullptr;
    if (!std::all_of(points.begin(), points.end(), [](const glm::vec3& p) { return Finite(p); })) return nullptr;

    // Each point's share of the length.
    std::vector<float> share(n, 0.0f);
    float total = 0.0f;
    for (size_t i = 1; i < n; ++i) {
        total += glm::length(points[i] - points[i - 1]);
        share[i] = total;
    }
    for (size_t i = 0; i < n; ++i) {
        // Segments of length 2 and 6 give running totals 0, 2, 8 and shares 0, 0.25, 1. Finite
        // points can still be so far apart that the total overflows, and then the shares go by
        // index.
        share[i] = total > 0.0f && std::isfinite(total) ? share[i] / total : static_cast<float>(i) / static_cast<float>(n - 1);
    }
    share[n - 1] = 1.0f;

    std::vector<glm::vec3> vertices(2 * n);
    std::vector<Color32> colors(2 * n);
    std::vector<glm::vec2> uvs(2 * n);
    glm::vec3 lastSide = Unit(glm::cross(viewForward, viewUp));  // the camera's right if all else fails
    for (size_t i = 0; i < n; ++i) {
        const glm::vec3 ahead = i + 1 < n ? points[i + 1] - points[i] : glm::vec3(0.0f);
        const glm::vec3 behind = i > 0 ? points[i] - points[i - 1] : glm::vec3(0.0f);
        // Each direction is normalised before adding, so a long segment does not outweigh a short
        // neighbour. At the line's ends one of the two is zero and the other decides alone.
        glm::vec3 along = Unit(Unit(ahead) + Unit(behind));
        // A line that doubles back cancels to zero: (1, 0, 0) plus (-1, 0, 0). The segment ahead
        // is taken then, or the one behind if the next point coincides with this one.
        if (along == glm::vec3(0.0f)) along = Unit(ahead != glm::vec3(0.0f) ? ahead : behind);
        const glm::vec3 toEye = orthographic ? -viewForward : Unit(eye - points[i]);
        glm::vec3 side = Unit(glm::cross(along, toEye));
        if (side == glm::vec3(0.0f)) side = Unit(glm::cross(along, viewUp));
        // Reached when no direction is usable, such as when all points coincide. Reusing the
        // previous side keeps the ribbon from collapsing to zero width here.
        if (side == glm::vec3(0.0f)) side = lastSide;
        lastSide = side;
        // From width 0.4 to 0.2, a share of 0.25 gives 0.4 - 0.2 * 0.25 = 0.35.
        const float width = startWidth_ + (endWidth_ - startWidth_) * share[i];
        const glm::vec3 half = side * (width * 0.5f);
        // Even indices hold the minus edge and odd ones the plus edge. The colours, texture
        // coordinates and triangle indices rely on this pairing.
        vertices[2 * i] = points[i] - half;
        vertices[2 * i + 1] = points[i] + half;
        const Color32 c = ToColor32(gradient_.Evaluate(share[i]));
        colors[2 * i] = colors[2 * i + 1] = c;
        uvs[2 * i] = {share[i], 0.0f};
        uvs[2 * i + 1] = {share[i], 1.0f};
    }
    // Per segment: the lower-left, upper-left, upper-right and lower-right corners seen from the side
    // the ribbon faces, wound as the front face.
    std::vector<int> triangles;
    triangles.reserve((n - 1) * 6);
    for (size_t i = 0; i + 1 < n; ++i) {
        // Segment 1 has l0 = 2, u0 = 3, l1 = 4, u1 = 5, giving triangles 2, 3, 5 and 5, 4, 2.
        // Neighbouring segments share the two vertices of their common point.
        const int l0 = static_cast<int>(2 * i), u0 = l0 + 1, l1 = l0 + 2, u1 = l0 + 3;
        triangles.insert(triangles.end(), {l0, u0, u1, u1, l1, l0});
    }
    auto mesh = std::make_shared<Mesh>("Line");
    mesh->SetVertices(std::move(vertices));
    mesh->SetColors32(std::move(colors));
    mesh->SetUVs(0, uvs);
    mesh->SetTriangles(std::move(triangles));
    return mesh;
}

void LineRenderer::Collect(const Camera& camera, std::vector<RenderItem>& out) const {
    const std::shared_ptr<Material> material = sharedMaterial();
    if (!material) return;
    const Transform* eye = camera.transform();
    if (!eye) return;
    // A new mesh per draw: an item submitted earlier may still hold the last one.
    std::shared_ptr<Mesh> mesh = BuildRibbon(eye->position(), camera.orthographic(), eye->forward(), eye->up());
    if (!mesh) return;
    // Matrix, mesh and material are set after MakeItem so that they replace whatever it filled in.
    // An object matrix here would move local points a second time, as WorldPositions has already
    // applied it.
    RenderItem item = MakeItem();
    item.localToWorld = glm::mat4(1.0f);  // the ribbon is built in world space
    item.mesh = std::move(mesh);
    item.material = material;
    out.push_back(std::move(item));
}

}  // namespace engine
