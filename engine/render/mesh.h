// Meshes: vertices with their attributes and triangles per sub-mesh.
//
//   auto mesh = std::make_shared<engine::Mesh>("quad");
//   mesh->SetVertices({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
//   mesh->SetUVs(0, std::vector<glm::vec2>{{0, 0}, {0, 1}, {1, 1}, {1, 0}});
//   mesh->SetTriangles({0, 1, 2, 2, 3, 0});        // clockwise as seen from -z: the front face
//   mesh->SetUiVertices(vertices, indices);        // or all at once from UI vertices
//
// Attributes (normals, tangents, colours, uv channels 0..3) are either empty or one per vertex;
// setting one of another length throws std::invalid_argument. Changing the vertex count resizes the
// attributes that are set (new entries zero, colours white) and throws when a triangle would point
// past the new end. Triangles are three indices each, every index below vertexCount(). The renderer
// reads uv channel 0 (x, y) and the colours (white when unset).
#pragma once

#include "engine/asset.h"
#include "engine/ui/ui_vertex.h"

#include <span>
#include <string>
#include <vector>

namespace engine {

// An axis-aligned box.
struct Bounds {
    glm::vec3 center{0.0f};
    glm::vec3 extents{0.0f};  // half the size

    static Bounds FromMinMax(const glm::vec3& min, const glm::vec3& max) {
        return {(min + max) * 0.5f, (max - min) * 0.5f};
    }
    glm::vec3 min() const { return center - extents; }
    glm::vec3 max() const { return center + extents; }
    glm::vec3 size() const { return extents * 2.0f; }
    bool Contains(const glm::vec3& p) const;
    void Encapsulate(const glm::vec3& p);
    void Encapsulate(const Bounds& b);
    // The box around this box's corners carried through `m`.
    Bounds Transformed(const glm::mat4& m) const;
    friend bool operator==(const Bounds&, const Bounds&) = default;
};

class Mesh : public Asset {
    SELVANE_OBJECT(Mesh, Asset, "Engine.Mesh")
public:
    static constexpr int kUvChannels = 4;

    Mesh() = default;
    explicit Mesh(std::string name) { SetName(std::move(name)); }

    int vertexCount() const { return static_cast<int>(vertices_.size()); }
    const std::vector<glm::vec3>& vertices() const { return vertices_; }
    void SetVertices(std::vector<glm::vec3> vertices);

    const std::vector<glm::vec3>& normals() const { return normals_; }
    void SetNormals(std::vector<glm::vec3> normals);
    const std::vector<glm::vec4>& tangents() const { return tangents_; }
    void SetTangents(std::vector<glm::vec4> tangents);
    const std::vector<Color32>& colors32() const { return colors_; }
    void SetColors32(std::vector<Color32> colors);
    std::vector<Color> colors() const;
    void SetColors(const std::vector<Color>& colors);

    // Texture coordinates of channel 0..3 (std::out_of_range beyond), kept as four components; the
    // 2D and 3D setters fill the rest with zeros.
    const std::vector<glm::vec4>& GetUVs(int channel) const;
    void SetUVs(int channel, std::vector<glm::vec4> uvs);
    void SetUVs(int channel, const std::vector<glm::vec3>& uvs);
    void SetUVs(int channel, const std::vector<glm::vec2>& uvs);
    // Channel 0 as 2D coordinates.
    std::vector<glm::vec2> uv() const;

    int subMeshCount() const { return static_cast<int>(subMeshes_.size()); }
    // Adds empty sub-meshes or drops the last ones; at least 1.
    void SetSubMeshCount(int count);
    // The triangles of one sub-mesh (std::out_of_range for a sub-mesh that does not exist, except that
    // setting sub-mesh subMeshCount() adds it). Bounds are recalculated unless told otherwise.
    void SetTriangles(std::vector<int> triangles, int subMesh = 0, bool recalculateBounds = true);
    const std::vector<int>& GetTriangles(int subMesh) const;
    // Every sub-mesh's triangles, in sub-mesh order.
    std::vector<int> triangles() const;

    const Bounds& bounds() const { return bounds_; }
    void SetBounds(const Bounds& b) { bounds_ = b; }
    // The box around every vertex (empty at the origin without vertices).
    void RecalculateBounds();
    // One normal per vertex: the sum of the face normals of the triangles that use it (each the
    // front side's direction, weighted by the triangle's area), normalised; zero for a vertex no
    // triangle with an area uses. Vertices at the same place are not merged.
    void RecalculateNormals();

    // Removes every vertex, attribute and triangle; one empty sub-mesh remains.
    void Clear();

    // Replaces the mesh with UI vertices (position, normal, tangent, colour, uv0..uv3) and one
    // sub-mesh of `indices`; bounds recalculated. Indices as for SetTriangles.
    void SetUiVertices(std::span<const UiVertex> vertices, std::span<const int> indices);
    // The vertices as UI vertices (missing attributes as a default UI vertex has them).
    std::vector<UiVertex> GetUiVertices() const;

protected:
    void ReleasePayload() override { Clear(); }

private:
    template <class T>
    void CheckAttribute(const std::vector<T>& values, const char* what) const;
    void CheckIndices(const std::vector<int>& indices) const;

    std::vector<glm::vec3> vertices_;
    std::vector<glm::vec3> normals_;
    std::vector<glm::vec4> tangents_;
    std::vector<Color32> colors_;
    std::vector<glm::vec4> uvs_[kUvChannels];
    std::vector<std::vector<int>> subMeshes_{1};
    Bounds bounds_;
};

}  // namespace engine
