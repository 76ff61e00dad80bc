/*
 * Rebuilds the guide line from nothing in each late phase: it asks CurveSurface for the path,
 * thins its corners and has GuidePath build the mesh. Step reports trouble by throwing, and
 * LatePhase is the one place that catches it. The line component is looked up once, in Awake.
 */
#include "scene/task_guide_path.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "core/scene_object_util.h"
#include "engine/application.h"
#include "scene/curve_surface.h"

namespace Framework {

SELVANE_REGISTER(TaskGuidePath);

TaskGuidePath* TaskGuidePath::Add(engine::SceneObject* object) {
    return SceneObjectUtil::AddComponentOnce<TaskGuidePath>(object);
}

void TaskGuidePath::Awake() {
    line_ = engine::Ref<GuidePath>(GetComponent<GuidePath>());
    // A player set before Awake is kept; otherwise the guide's own object serves as the player.
    if (!playerGO) playerGO = engine::Ref<engine::SceneObject>(sceneObject());
}

void TaskGuidePath::SetEnable(bool enable) {
    if (engine::SceneObject* own = sceneObject()) own->SetActive(enable);
}

void TaskGuidePath::AddHroadRect(float xMin, float xMax, float zMin, float zMax) {
    hroadRectList.push_back({xMin, xMax, zMin, zMax});
}

void TaskGuidePath::LatePhase() {
    try {
        Step();
    } catch (const std::exception& e) {
        engine::Debug::LogError(std::string("TaskGuidePath: ") + e.what(), "TaskGuidePath::LatePhase");
        // Switching the object off keeps the same error from being logged again every frame.
        SetEnable(false);
    }
}

void TaskGuidePath::Step() {
    GuidePath* line = line_.get();
    if (!line) throw std::logic_error("no GuidePath on the guide object");
    engine::SceneObject* player = playerGO.get();
    if (!player) throw std::logic_error("the player object is gone");
    const glm::vec3 p = player->transform()->position();
    const int n = CurveSurface::Instance().GetFindWayPointListNonAlloc(pointList, p.x, p.y, p.z, targetPostion.x,
                                                                      targetPostion.y, targetPostion.z);
    // Cleared before either branch and built after both, so a frame without a path also removes
    // the old line.
    line->ClearNodes();
    if (n <= 0) {
        // Compared as a square, 500 x 500 = 250000, which saves the root. A player at (400, 0,
        // 400) gives 320000 and gets no line.
        const float squared = p.x * p.x + p.y * p.y + p.z * p.z;
        if (squared < MAX_LENGTH) {
            line->AddNode(p);
            line->AddNode(targetPostion);
        }
    } else {
        AddCorners(*line, std::span<const glm::vec3>(pointList.data(), static_cast<size_t>(n)));
    }
    line->BuildMesh();
}

// Where rectangles overlap, the one registered first wins; -1 means outside them all.
int TaskGuidePath::RectIndexOf(const glm::vec3& corner) const {
    for (size_t r = 0; r < hroadRectList.size(); ++r)
        if (hroadRectList[r].Contains(corner.x, corner.z)) return static_cast<int>(r);
    return -1;
}

void TaskGuidePath::AddCorners(GuidePath& line, std::span<const glm::vec3> corners) {
    const size_t n = corners.size();
    if (!mergePoint || n <= 2 || hroadRectList.empty()) {
        for (const glm::vec3& c : corners) line.AddNode(c);
        return;
    }
    // Inside one rectangle only a run's first and last corner count; the last corner always does.
    int previous = -2;
    // The -2 used before the first and after the last corner equals no result of RectIndexOf, so
    // both end corners are kept.
    int current = RectIndexOf(corners[0]);
    for (size_t i = 0; i < n; ++i) {
        const int next = i + 1 < n ? RectIndexOf(corners[i + 1]) : -2;
        // Corners with the indices 0, 0, 0, -1 keep the first, third and fourth; the second has
        // the same rectangle on both sides and is dropped.
        if (current < 0 || current != previous || current != next) line.AddNode(corners[i]);
        previous = current;
        current = next;
    }
}

}  // namespace Framework
