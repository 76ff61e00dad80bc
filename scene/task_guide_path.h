#pragma once
// Feeds the guide line (GuidePath, on the same object) late in every frame with the corners of the
// navigation path from the player to the target. Corners that fall in one registered horizontal-road
// rectangle in a row are merged to that run's first and last. With no path the line runs straight from
// the player to the target while the player is within 500 units of the world origin, else it is empty.
// Any failure in a frame (no line, a destroyed player, bad line settings) is logged as an error and
// switches the object off until the scripts enable it again. Main thread only.

#include <array>
#include <span>
#include <vector>

#include "engine/scene_object.h"
#include "scene/guide_path.h"

namespace Framework {

class TaskGuidePath : public engine::Behaviour {
    SELVANE_OBJECT(TaskGuidePath, engine::Behaviour, "Framework.TaskGuidePath")

public:
    static constexpr float MAX_LENGTH = 250000.0f;

    // The object's TaskGuidePath, added once when missing.
    static TaskGuidePath* Add(engine::SceneObject* object);

    void SetTargetPosition(float x, float y, float z) { targetPostion = glm::vec3(x, y, z); }
    void SetPlayerGO(engine::SceneObject* go) { playerGO = engine::Ref<engine::SceneObject>(go); }
    // Activates or deactivates this component's own object (and so the line).
    void SetEnable(bool enable);
    // x from xMin (inclusive) to xMax (exclusive), z likewise.
    void AddHroadRect(float xMin, float xMax, float zMin, float zMax);
    void ClearHroadRectList() { hroadRectList.clear(); }

    struct HroadRect {
        float xMin, xMax, zMin, zMax;
        bool Contains(float x, float z) const { return x >= xMin && x < xMax && z >= zMin && z < zMax; }
    };

    engine::Ref<engine::SceneObject> playerGO;
    glm::vec3 targetPostion{0.0f};
    bool mergePoint = true;
    std::vector<HroadRect> hroadRectList;

    GuidePath* line() const { return line_.get(); }
    // Adds the corners to the line as the frame does: with mergePoint on, more than two corners and at
    // least one rectangle, a run of corners in the same rectangle (the first one that holds the corner)
    // keeps only its first and last corner; corners outside every rectangle, and the last corner, stay.
    void AddCorners(GuidePath& line, std::span<const glm::vec3> corners);

protected:
    void Awake() override;
    void LatePhase() override;

private:
    void Step();
    int RectIndexOf(const glm::vec3& corner) const;

    engine::Ref<GuidePath> line_;
    std::array<glm::vec3, 10> pointList{};
};

}  // namespace Framework
