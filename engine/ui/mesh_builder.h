#pragma once
// The mesh builder: the vertex and index lists a UI graphic fills while it builds its mesh, and that
// mesh modifiers edit before the mesh reaches the canvas renderer.
//
//   engine::MeshBuilder b;
//   b.AddQuad({v0, v1, v2, v3});            // corners in order: triangles (0, 1, 2) and (2, 3, 0)
//   b.AddVertex(v4); b.AddVertex(v5); b.AddVertex(v6);
//   b.AddTriangle(4, 5, 6);
//   std::vector<engine::UiVertex> stream;
//   b.GetTriangleStream(stream);            // one vertex per index: 6 per quad, then 3
//   b.FillMesh(*mesh);                      // the engine mesh gets the vertices and one sub-mesh
//
// Indices are checked when they are added: a triangle whose index is negative or not below
// vertexCount() throws std::out_of_range, so a builder never holds a triangle that points nowhere.
// Reading or writing vertex i outside 0 .. vertexCount() - 1 throws std::out_of_range as well.

#include "engine/ui/ui_vertex.h"

#include <array>
#include <span>
#include <vector>

namespace engine {

class Mesh;

class MeshBuilder {
public:
    MeshBuilder() = default;
    // A builder holding the mesh's vertices and every sub-mesh's triangles (FillFrom).
    explicit MeshBuilder(const Mesh& mesh) { FillFrom(mesh); }

    // Removes every vertex and triangle (the lists keep their capacity).
    void Clear();

    int vertexCount() const { return static_cast<int>(vertices_.size()); }
    // Three per triangle.
    int indexCount() const { return static_cast<int>(indices_.size()); }

    UiVertex GetVertex(int i) const;
    void ReadVertex(UiVertex& out, int i) const { out = GetVertex(i); }
    void SetVertex(int i, const UiVertex& v);

    void AddVertex(const UiVertex& v) { vertices_.push_back(v); }
    // A default vertex (normal (0, 0, -1), tangent (1, 0, 0, -1)) with these values.
    void AddVertex(const glm::vec3& position, Color32 color, const glm::vec4& uv0 = glm::vec4(0.0f));
    void AddTriangle(int a, int b, int c);
    // Four vertices in corner order and the triangles (0, 1, 2) and (2, 3, 0) over them.
    void AddQuad(const std::array<UiVertex, 4>& corners);

    // The triangles as a stream, one vertex per index in index order (`out` is replaced).
    void GetTriangleStream(std::vector<UiVertex>& out) const;
    std::vector<UiVertex> GetTriangleStream() const;
    // Appends a stream: every three vertices make a new triangle over three new vertices. A count
    // that is not a multiple of three throws std::invalid_argument (nothing is added).
    void AddTriangleStream(std::span<const UiVertex> stream);
    // Appends vertices and triangles over them (indices relative to the first vertex appended; each
    // must name one of them, else std::out_of_range and nothing is added).
    void AddVertexStream(std::span<const UiVertex> vertices, std::span<const int> indices);

    const std::vector<UiVertex>& vertices() const { return vertices_; }
    const std::vector<int>& indices() const { return indices_; }

    // Replaces the mesh's content with the builder's: its vertices and one sub-mesh of triangles.
    void FillMesh(Mesh& mesh) const;
    // Replaces the builder's content with the mesh's vertices and all its sub-meshes' triangles.
    void FillFrom(const Mesh& mesh);

private:
    std::vector<UiVertex> vertices_;
    std::vector<int> indices_;
};

}  // namespace engine
