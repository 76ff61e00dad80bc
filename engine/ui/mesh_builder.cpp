/*
 * Grows a vertex list and an index list, three indices per triangle, and moves whole meshes in and
 * out of them. The adding methods check their input before the first push, so a throw leaves both
 * lists as they were. Appended pieces number their vertices from zero and are shifted by the
 * vertex count read before the insertion.
 */
#include "engine/ui/mesh_builder.h"

#include "engine/render/mesh.h"

#include <stdexcept>
#include <string>

namespace engine {

namespace {
// With a count of 0 every index fails, so an empty builder accepts no triangle and no vertex
// access.
void CheckIndex(int i, int count, const char* what) {
    if (i < 0 || i >= count) {
        throw std::out_of_range(std::string("MeshBuilder: ") + what + " " + std::to_string(i) +
                                " outside 0.." + std::to_string(count - 1));
    }
}
}  // namespace

void MeshBuilder::Clear() {
    vertices_.clear();
    indices_.clear();
}

UiVertex MeshBuilder::GetVertex(int i) const {
    CheckIndex(i, vertexCount(), "vertex");
    return vertices_[static_cast<size_t>(i)];
}

void MeshBuilder::SetVertex(int i, const UiVertex& v) {
    CheckIndex(i, vertexCount(), "vertex");
    vertices_[static_cast<size_t>(i)] = v;
}

void MeshBuilder::AddVertex(const glm::vec3& position, Color32 color, const glm::vec4& uv0) {
    UiVertex v = UiVertex::Default();
    v.position = position;
    v.color = color;
    v.uv0 = uv0;
    vertices_.push_back(v);
}

void MeshBuilder::AddTriangle(int a, int b, int c) {
    const int n = vertexCount();
    CheckIndex(a, n, "triangle index");
    CheckIndex(b, n, "triangle index");
    CheckIndex(c, n, "triangle index");
    indices_.push_back(a);
    indices_.push_back(b);
    indices_.push_back(c);
}

void MeshBuilder::AddQuad(const std::array<UiVertex, 4>& corners) {
    // Read before the pushes. With 4 vertices already held, the new triangles are (4, 5, 6) and
    // (6, 7, 4).
    const int start = vertexCount();
    for (const UiVertex& v : corners) vertices_.push_back(v);
    for (int k : {0, 1, 2, 2, 3, 0}) indices_.push_back(start + k);
}

void MeshBuilder::GetTriangleStream(std::vector<UiVertex>& out) const {
    out.clear();
    out.reserve(indices_.size());
    // Shared vertices are copied once per use, so a quad sent through a stream and back through
    // AddTriangleStream returns with 6 vertices instead of 4.
    for (int i : indices_) out.push_back(vertices_[static_cast<size_t>(i)]);
}

std::vector<UiVertex> MeshBuilder::GetTriangleStream() const {
    std::vector<UiVertex> out;
    GetTriangleStream(out);
    return out;
}

void MeshBuilder::AddTriangleStream(std::span<const UiVertex> stream) {
    if (stream.size() % 3 != 0) {
        throw std::invalid_argument("MeshBuilder: a triangle stream of " + std::to_string(stream.size()) +
                                    " vertices is not whole triangles");
    }
    const int start = vertexCount();
    // The span must not view this builder's own vertices, since growing the list can move them
    // during the insert.
    vertices_.insert(vertices_.end(), stream.begin(), stream.end());
    for (size_t i = 0; i < stream.size(); ++i) indices_.push_back(start + static_cast<int>(i));
}

void MeshBuilder::AddVertexStream(std::span<const UiVertex> vertices, std::span<const int> indices) {
    const int n = static_cast<int>(vertices.size());
    if (indices.size() % 3 != 0) {
        throw std::invalid_argument("MeshBuilder: " + std::to_string(indices.size()) +
                                    " indices are not whole triangles");
    }
    // Checked against the incoming vertices alone: an index that names a vertex already in the
    // builder is rejected unless it is also below n.
    for (int i : indices) CheckIndex(i, n, "stream index");
    const int start = vertexCount();
    vertices_.insert(vertices_.end(), vertices.begin(), vertices.end());
    // With 10 vertices held, a stream index of 2 is stored as 12.
    for (int i : indices) indices_.push_back(start + i);
}

void MeshBuilder::FillMesh(Mesh& mesh) const { mesh.SetUiVertices(vertices_, indices_); }

void MeshBuilder::FillFrom(const Mesh& mesh) {
    vertices_ = mesh.GetUiVertices();
    indices_ = mesh.triangles();
}

}  // namespace engine
