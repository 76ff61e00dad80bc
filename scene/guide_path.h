#pragma once
// The guide line: a dashed ribbon on the ground from a list of nodes. Each pair of nodes is cut into
// segments of segmentWidth (the very first pair starts 1 unit in; what is left of a pair after its whole
// segments is not drawn), at most maxSegmentCount + 1 segments in all. Each segment is a quad lineWidth
// wide whose corners are put on the curved ground (CurveSurface::CalculateY; height 0 on flat ground),
// coloured along `color` over colorWidth segments and faded out at the open ends of each pair.
//
// Frames: the nodes are world positions; they are turned into the object's local frame as vectors
// (its rotation and scale undone, its position not subtracted), and each corner's height is the world
// curve's at the corner's local (x, z). So the line lies on the nodes for an object at the world origin
// (any rotation and scale on flat ground; identity rotation and unit scale on a curve); an object moved
// away from the origin draws the line moved with it. The object templates keep it at the origin.
//
// Needs a MeshFilter on its object (the mesh goes there) and a renderer to show it. Main thread only.

#include <vector>

#include "engine/gradient.h"
#include "engine/render/mesh.h"
#include "engine/render/render_pass.h"
#include "engine/scene_object.h"

namespace Framework {

class GuidePath : public engine::Behaviour {
    SELVANE_OBJECT(GuidePath, engine::Behaviour, "Framework.GuidePath")

public:
    enum class SegmentType { BEGIN = 1, NORMAL = 2, END = 3 };

    struct Segment {
        SegmentType type = SegmentType::NORMAL;
        glm::vec3 start{0.0f};
        glm::vec3 end{0.0f};
        Segment() = default;
        Segment(SegmentType t, const glm::vec3& s, const glm::vec3& e) : type(t), start(s), end(e) {}
    };

    // Texture coordinates of one segment's four corners.
    static const glm::vec3 SEGMENT_UVS[4];

    float lineWidth = 0.5f;
    float segmentWidth = 1.0f;
    int maxSegmentCount = 20;
    float colorWidth = 10.0f;
    engine::Gradient color;
    std::vector<glm::vec3> nodeList;

    // Creates the mesh ("PathMesh") once and takes the object's mesh filter.
    void Init();
    // Rebuilds the mesh from the nodes. False, with an empty mesh, for fewer than two nodes. Throws
    // std::invalid_argument for a segmentWidth or colorWidth that is not above 0 (nothing could be cut
    // or coloured), and std::logic_error when the object has no mesh filter to show the mesh.
    bool BuildMesh();

    void AddNode(const glm::vec3& position) { nodeList.push_back(position); }
    void AddNodes(const std::vector<glm::vec3>& positions);
    // An index below 0 counts as 0; one at or after the end appends.
    void InsertNode(int index, const glm::vec3& position);
    // An index out of range is ignored.
    void RemoveNode(int index);
    void ClearNodes() { nodeList.clear(); }

    // The segments of the last build, in order.
    const std::vector<Segment>& segments() const { return segments_; }
    const std::shared_ptr<engine::Mesh>& mesh() const { return mesh_; }

protected:
    void Awake() override;

private:
    void CutSegments();

    std::shared_ptr<engine::Mesh> mesh_;
    engine::Ref<engine::MeshFilter> meshFilter_;
    std::vector<Segment> segments_;
    std::vector<glm::vec3> vertices_;
    std::vector<int> triangles_;
    std::vector<engine::Color> colors_;
    std::vector<glm::vec3> uvs_;
};

}  // namespace Framework
