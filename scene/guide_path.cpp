/*
 * Turns a list of nodes into a ribbon mesh that follows the curved ground. BuildMesh clears the
 * old mesh, checks the settings, has CutSegments fill segments_, then makes four corners, two
 * triangles, four colours and four texture coordinates per segment and hands the mesh to the
 * filter. Editing nodeList changes nothing on screen until BuildMesh runs again.
 */
#include "scene/guide_path.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "scene/curve_surface.h"

namespace Framework {

SELVANE_REGISTER(GuidePath);

// In the order BuildMesh adds corners: start - h, start + h, end + h, end - h. The first
// coordinate runs along the segment, the second across it.
const glm::vec3 GuidePath::SEGMENT_UVS[4] = {{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}};

void GuidePath::Awake() {
    Init();
    BuildMesh();
}

void GuidePath::Init() {
    if (!mesh_) mesh_ = std::make_shared<engine::Mesh>("PathMesh");
    // Looked up again only while there is none (never found, or destroyed since).
    if (!meshFilter_) meshFilter_ = engine::Ref<engine::MeshFilter>(GetComponent<engine::MeshFilter>());
}

void GuidePath::AddNodes(const std::vector<glm::vec3>& positions) {
    nodeList.insert(nodeList.end(), positions.begin(), positions.end());
}

void GuidePath::InsertNode(int index, const glm::vec3& position) {
    // Must come before the cast: a negative index would turn into a huge size_t and append
    // instead.
    if (index < 0) index = 0;
    if (static_cast<size_t>(index) >= nodeList.size()) {
        nodeList.push_back(position);
        return;
    }
    nodeList.insert(nodeList.begin() + index, position);
}

void GuidePath::RemoveNode(int index) {
    if (index < 0 || static_cast<size_t>(index) >= nodeList.size()) return;
    nodeList.erase(nodeList.begin() + index);
}

// For example, two nodes 4.5 apart with segmentWidth 1: the start moves in by 1, 3.5 remain, and
// three segments (BEGIN, NORMAL, END) are cut with 0.5 left over.
void GuidePath::CutSegments() {
    segments_.clear();
    const glm::mat4 toLocal = transform()->worldToLocalMatrix();
    int64_t total = 0;
    for (size_t k = 1; k < nodeList.size(); ++k) {
        // As vectors: rotation and scale undone, position kept.
        glm::vec3 a(toLocal * glm::vec4(nodeList[k - 1], 0.0f));
        const glm::vec3 b(toLocal * glm::vec4(nodeList[k], 0.0f));
        if (k == 1) a += engine::Normalized(b - a);
        const float length = glm::length(b - a);
        // A NaN or infinite node gives nothing to cut rather than a count out of range.
        const int64_t m = std::isfinite(length) ? engine::ToIntGuarded(std::floor(length / segmentWidth)) : 0;
        const glm::vec3 step = engine::Normalized(b - a) * segmentWidth;
        glm::vec3 start = a;
        for (int64_t i = 0; i < m; ++i) {
            // total counts the segments of finished pairs. With maxSegmentCount 20 the values 0 to
            // 20 pass, giving 21 segments, and the return drops all later pairs too.
            if (total + i > maxSegmentCount) return;
            // BEGIN is tested first, so a pair with a single segment gets BEGIN and not END.
            const SegmentType type = i == 0 ? SegmentType::BEGIN : (i == m - 1 ? SegmentType::END : SegmentType::NORMAL);
            const glm::vec3 end = start + step;
            segments_.emplace_back(type, start, end);
            start = end;
        }
        total += m;
    }
}

bool GuidePath::BuildMesh() {
    Init();
    // Cleared before any early return or throw, so a failed build does not leave the old line
    // showing.
    mesh_->Clear();
    if (nodeList.size() < 2) return false;
    // Written as a negation so that NaN is refused as well.
    if (!(segmentWidth > 0.0f)) throw std::invalid_argument("GuidePath segmentWidth must be above 0");
    if (!(colorWidth > 0.0f)) throw std::invalid_argument("GuidePath colorWidth must be above 0");
    engine::MeshFilter* filter = meshFilter_.get();
    if (!filter) throw std::logic_error("GuidePath needs a MeshFilter on its object");

    CutSegments();
    vertices_.clear();
    triangles_.clear();
    colors_.clear();
    uvs_.clear();
    const CurveSurface& curve = CurveSurface::Instance();
    const float halfWidth = lineWidth / 2.0f;
    for (size_t i = 0; i < segments_.size(); ++i) {
        const Segment& s = segments_[i];
        const int base = static_cast<int>(vertices_.size());
        const glm::vec3 d = engine::Normalized(s.end - s.start) * halfWidth;
        // For a segment along +x and lineWidth 0.5, d is (0.25, 0, 0) and h is (0, 0, -0.25), so
        // the corners lie 0.5 apart.
        const glm::vec3 h(d.z, d.y, -d.x);  // a quarter turn about the vertical axis
        for (glm::vec3 v : {s.start - h, s.start + h, s.end + h, s.end - h}) {
            v.y = curve.CalculateY(v.x, v.z);
            vertices_.push_back(v);
        }
        // Two triangles sharing the diagonal from corner 1 to corner 3; the third segment has base
        // 8 and gives 8, 9, 11 and 9, 10, 11. The index order sets the winding, which the
        // recalculated normals depend on.
        for (int t : {base, base + 1, base + 3, base + 1, base + 2, base + 3}) triangles_.push_back(t);

        const float index = static_cast<float>(i);
        // The index runs on across pairs, and one segment's end colour is the next one's begin
        // colour: with colorWidth 10, segment 3 goes from 0.3 to 0.4.
        engine::Color begin = color.Evaluate(index / colorWidth);
        engine::Color end = color.Evaluate((index + 1.0f) / colorWidth);
        if (s.type == SegmentType::BEGIN) begin.a = 0.0f;
        if (s.type == SegmentType::END) end.a = 0.0f;
        for (const engine::Color& c : {begin, begin, end, end}) colors_.push_back(c);
        for (const glm::vec3& uv : SEGMENT_UVS) uvs_.push_back(uv);
    }
    mesh_->SetVertices(vertices_);
    mesh_->SetTriangles(triangles_, 0);
    mesh_->SetColors(colors_);
    mesh_->SetUVs(0, uvs_);
    mesh_->RecalculateNormals();
    filter->SetSharedMesh(mesh_);
    // Also true when the nodes were too close together for a whole segment and the mesh is empty.
    return true;
}

}  // namespace Framework
