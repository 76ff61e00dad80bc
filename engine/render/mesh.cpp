/*
 * Holds a mesh's vertex arrays and triangle lists, and keeps them consistent with each other. The
 * setters test incoming data before they change a member, so a rejected call leaves the mesh as it
 * was. Because stored indices have passed that test and an attribute array is either empty or as
 * long as the vertices, the recalculation and UI conversion code indexes the arrays directly.
 * Vertices therefore go in before the attributes and triangles that refer to them. SetTriangles
 * refreshes the bounds unless told not to, while SetVertices leaves the old box in place.
 */
#include "engine/render/mesh.h"

#include "engine/math.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace engine {

SELVANE_REGISTER(Mesh);

// Faces count as inside, so a box of zero size still contains its own centre.
bool Bounds::Contains(const glm::vec3& p) const {
    glm::vec3 lo = min(), hi = max();
    return p.x >= lo.x && p.y >= lo.y && p.z >= lo.z && p.x <= hi.x && p.y <= hi.y && p.z <= hi.z;
}

// Grows from the current box, whatever it is: a default box is the point at the origin, so adding
// (2, 2, 2) gives 0 to 2 on each axis, centre 1 and extents 1.
void Bounds::Encapsulate(const glm::vec3& p) { *this = FromMinMax(glm::min(min(), p), glm::max(max(), p)); }

void Bounds::Encapsulate(const Bounds& b) { *this = FromMinMax(glm::min(min(), b.min()), glm::max(max(), b.max())); }

Bounds Bounds::Transformed(const glm::mat4& m) const {
    // The centre moves; the extents become the sum of the absolute axes they span.
    glm::vec3 c = glm::vec3(m * glm::vec4(center, 1.0f));
    glm::vec3 e{0.0f};
    for (int axis = 0; axis < 3; ++axis) {
        glm::vec3 column = glm::vec3(m[axis]);
        // Taking absolute values keeps the extents positive under mirroring and rotation. A
        // unit-extent box turned 45 degrees about z gets 0.707 + 0.707 = 1.414 in x and y. The
        // matrix's projective row is dropped, so this holds for affine matrices.
        e += glm::abs(column) * extents[axis];
    }
    return {c, e};
}

template <class T>
void Mesh::CheckAttribute(const std::vector<T>& values, const char* what) const {
    // Empty means the attribute is unset, which is allowed at any vertex count.
    if (!values.empty() && values.size() != vertices_.size()) {
        throw std::invalid_argument(std::string("Mesh: ") + what + " count does not match the vertex count");
    }
}

// Rejecting bad indices here lets RecalculateNormals read vertices_ without testing them again.
void Mesh::CheckIndices(const std::vector<int>& indices) const {
    if (indices.size() % 3 != 0) throw std::invalid_argument("Mesh: triangle index count is not a multiple of 3");
    for (int i : indices) {
        if (i < 0 || i >= vertexCount()) throw std::invalid_argument("Mesh: triangle index outside the vertices");
    }
}

void Mesh::SetVertices(std::vector<glm::vec3> vertices) {
    for (const auto& sub : subMeshes_) {
        // Negative indices need no test, since they cannot have entered subMeshes_.
        for (int i : sub) {
            if (i >= static_cast<int>(vertices.size())) {
                throw std::invalid_argument("Mesh: a triangle points past the new vertex count");
            }
        }
    }
    // Taken before the move, after which the parameter's size can no longer be relied on.
    const size_t n = vertices.size();
    vertices_ = std::move(vertices);
    // An unset attribute stays empty instead of being filled with defaults. Going from 4 to 6
    // vertices appends two zero normals to a set array.
    if (!normals_.empty()) normals_.resize(n, glm::vec3(0.0f));
    if (!tangents_.empty()) tangents_.resize(n, glm::vec4(0.0f));
    if (!colors_.empty()) colors_.resize(n, Color32::white());
    for (auto& uv : uvs_) {
        if (!uv.empty()) uv.resize(n, glm::vec4(0.0f));
    }
}

void Mesh::SetNormals(std::vector<glm::vec3> normals) {
    CheckAttribute(normals, "normal");
    normals_ = std::move(normals);
}

void Mesh::SetTangents(std::vector<glm::vec4> tangents) {
    CheckAttribute(tangents, "tangent");
    tangents_ = std::move(tangents);
}

void Mesh::SetColors32(std::vector<Color32> colors) {
    CheckAttribute(colors, "colour");
    colors_ = std::move(colors);
}

std::vector<Color> Mesh::colors() const {
    std::vector<Color> out;
    out.reserve(colors_.size());
    for (const auto& c : colors_) out.push_back(ToColor(c));
    return out;
}

void Mesh::SetColors(const std::vector<Color>& colors) {
    std::vector<Color32> bytes;
    bytes.reserve(colors.size());
    for (const auto& c : colors) bytes.push_back(ToColor32(c));
    // The length check happens in SetColors32, after the conversion.
    SetColors32(std::move(bytes));
}

const std::vector<glm::vec4>& Mesh::GetUVs(int channel) const {
    if (channel < 0 || channel >= kUvChannels) throw std::out_of_range("Mesh: uv channel outside 0..3");
    return uvs_[channel];
}

void Mesh::SetUVs(int channel, std::vector<glm::vec4> uvs) {
    if (channel < 0 || channel >= kUvChannels) throw std::out_of_range("Mesh: uv channel outside 0..3");
    CheckAttribute(uvs, "uv");
    uvs_[channel] = std::move(uvs);
}

void Mesh::SetUVs(int channel, const std::vector<glm::vec3>& uvs) {
    std::vector<glm::vec4> v;
    v.reserve(uvs.size());
    for (const auto& u : uvs) v.emplace_back(u, 0.0f);
    // Both the channel and the count are checked by the four-component overload.
    SetUVs(channel, std::move(v));
}

void Mesh::SetUVs(int channel, const std::vector<glm::vec2>& uvs) {
    std::vector<glm::vec4> v;
    v.reserve(uvs.size());
    for (const auto& u : uvs) v.emplace_back(u, 0.0f, 0.0f);
    SetUVs(channel, std::move(v));
}

std::vector<glm::vec2> Mesh::uv() const {
    std::vector<glm::vec2> out;
    out.reserve(uvs_[0].size());
    for (const auto& u : uvs_[0]) out.emplace_back(u.x, u.y);
    return out;
}

void Mesh::SetSubMeshCount(int count) { subMeshes_.resize(static_cast<size_t>(std::max(count, 1))); }

void Mesh::SetTriangles(std::vector<int> triangles, int subMesh, bool recalculateBounds) {
    if (subMesh < 0 || subMesh > subMeshCount()) throw std::out_of_range("Mesh: no such sub-mesh");
    CheckIndices(triangles);
    // Appended after the checks, so a bad triangle list does not leave an empty sub-mesh behind.
    if (subMesh == subMeshCount()) subMeshes_.emplace_back();
    subMeshes_[static_cast<size_t>(subMesh)] = std::move(triangles);
    if (recalculateBounds) RecalculateBounds();
}

const std::vector<int>& Mesh::GetTriangles(int subMesh) const {
    if (subMesh < 0 || subMesh >= subMeshCount()) throw std::out_of_range("Mesh: no such sub-mesh");
    return subMeshes_[static_cast<size_t>(subMesh)];
}

std::vector<int> Mesh::triangles() const {
    std::vector<int> all;
    for (const auto& sub : subMeshes_) all.insert(all.end(), sub.begin(), sub.end());
    return all;
}

void Mesh::RecalculateNormals() {
    std::vector<glm::vec3> normals(vertices_.size(), glm::vec3(0.0f));
    for (const auto& sub : subMeshes_) {
        for (size_t i = 0; i + 2 < sub.size(); i += 3) {
            const int a = sub[i], b = sub[i + 1], c = sub[i + 2];
            // Front faces wind clockwise seen from the front in this left-handed world, so the plain
            // component cross product of the two edges points out of the front.
            const glm::vec3 n = glm::cross(vertices_[b] - vertices_[a], vertices_[c] - vertices_[a]);
            // The cross product is left unnormalised: its length is twice the triangle's area,
            // which gives large faces more weight. For (0,0,0), (0,1,0), (1,1,0) it is (0,0,-1),
            // towards the viewer at -z.
            normals[a] += n;
            normals[b] += n;
            normals[c] += n;
        }
    }
    for (auto& n : normals) n = Normalized(n);
    normals_ = std::move(normals);
}

void Mesh::RecalculateBounds() {
    if (vertices_.empty()) {
        bounds_ = {};
        return;
    }
    // lowest() is the most negative float; min() is the smallest positive one and would give a
    // wrong upper corner for a mesh lying wholly at negative coordinates.
    glm::vec3 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
    for (const auto& v : vertices_) {
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
    }
    bounds_ = Bounds::FromMinMax(lo, hi);
}

void Mesh::Clear() {
    vertices_.clear();
    normals_.clear();
    tangents_.clear();
    colors_.clear();
    for (auto& uv : uvs_) uv.clear();
    // One empty sub-mesh stays, so GetTriangles(0) remains valid after a clear.
    subMeshes_.assign(1, {});
    bounds_ = {};
}

void Mesh::SetUiVertices(std::span<const UiVertex> vertices, std::span<const int> indices) {
    // Copied before Clear(), so a span over this mesh's own triangles is still readable here.
    std::vector<int> tris(indices.begin(), indices.end());
    // CheckIndices would compare with the old vertices_, so the test is repeated against the
    // incoming vertices, ahead of Clear().
    if (tris.size() % 3 != 0) throw std::invalid_argument("Mesh: triangle index count is not a multiple of 3");
    for (int i : tris) {
        if (i < 0 || static_cast<size_t>(i) >= vertices.size()) {
            throw std::invalid_argument("Mesh: triangle index outside the vertices");
        }
    }
    const size_t n = vertices.size();
    Clear();
    vertices_.resize(n);
    normals_.resize(n);
    tangents_.resize(n);
    colors_.resize(n);
    for (auto& uv : uvs_) uv.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const UiVertex& v = vertices[i];
        vertices_[i] = v.position;
        normals_[i] = v.normal;
        tangents_[i] = v.tangent;
        colors_[i] = v.color;
        uvs_[0][i] = v.uv0;
        uvs_[1][i] = v.uv1;
        uvs_[2][i] = v.uv2;
        uvs_[3][i] = v.uv3;
    }
    subMeshes_[0] = std::move(tris);
    RecalculateBounds();
}

std::vector<UiVertex> Mesh::GetUiVertices() const {
    std::vector<UiVertex> out(vertices_.size());
    for (size_t i = 0; i < out.size(); ++i) {
        UiVertex& v = out[i];
        v.position = vertices_[i];
        // A non-empty attribute has one entry per vertex, so testing for empty is enough before
        // indexing.
        if (!normals_.empty()) v.normal = normals_[i];
        if (!tangents_.empty()) v.tangent = tangents_[i];
        if (!colors_.empty()) v.color = colors_[i];
        if (!uvs_[0].empty()) v.uv0 = uvs_[0][i];
        if (!uvs_[1].empty()) v.uv1 = uvs_[1][i];
        if (!uvs_[2].empty()) v.uv2 = uvs_[2][i];
        if (!uvs_[3].empty()) v.uv3 = uvs_[3][i];
    }
    return out;
}

}  // namespace engine
