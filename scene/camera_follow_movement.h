#pragma once
// Backdrops that keep up with the main camera in the late phase of every frame, while the camera's x
// lies inside an authored range:
//   - FollowCameraMovement: the object copies the camera's position and rotation;
//   - TileFollowCameraMovement: a stretch of tileWidth x tileCount along x, centred on the object's own
//     x, drawn by a few recycled tiles (the object's children): the camera's tile c and its neighbours
//     c - 1 and c + 1 are shown at x = (index + 0.5) x tileWidth + the stretch's start, at the camera's
//     height and depth and with its rotation; idle tiles wait far away at x = -2147483648.
// Both find the active object "MainCamera" on their first late phase (and retry every frame until it
// exists). Outside the range they freeze; on the first frame back they copy the camera again.
//
// Equality: a position or rotation is copied when it differs from the last one copied by the engine's
// approximate equality (positions within 1e-5, rotations within about 0.16 degrees count as the same),
// so a camera at rest costs no writes. Main thread only.

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <climits>
#include <vector>

#include "engine/render/camera.h"
#include "engine/scene_object.h"

namespace Game {

struct XRange {
    float min = 0.0f;
    float max = 0.0f;
    bool Contains(float x) const { return x >= min && x <= max; }
};

// The x written into the remembered position and rotation to force a full copy, and the index of an
// idle tile.
inline constexpr int kUnsetIndex = INT_MIN;
inline constexpr float kUnsetX = -2147483648.0f;

class FollowCameraMovement : public engine::Behaviour {
    SELVANE_OBJECT(FollowCameraMovement, engine::Behaviour, "Game.FollowCameraMovement")

public:
    XRange xRange;

    bool valid() const { return _valid; }
    const glm::vec3& lastSyncPos() const { return _lastSyncPos; }

protected:
    void LatePhase() override;
    void OnDestroy() override;

private:
    bool Initialise();

    engine::Ref<engine::Camera> _targetCamera;
    bool _valid = false;
    engine::Ref<engine::Transform> _currentTransform;
    engine::Ref<engine::Transform> _targetCameraTransform;
    glm::vec3 _lastSyncPos{kUnsetX, 0.0f, 0.0f};
    glm::quat _lastSyncRotation{0.0f, kUnsetX, 0.0f, 0.0f};
};

class TileFollowCameraMovement : public engine::Behaviour {
    SELVANE_OBJECT(TileFollowCameraMovement, engine::Behaviour, "Game.TileFollowCameraMovement")

public:
    struct Movement {
        int tileIndex = kUnsetIndex;
        engine::Ref<engine::Transform> transform;

        Movement() = default;
        explicit Movement(engine::SceneObject* object);
        // Idle: no index, moved out of sight to x = -2147483648 (y and z kept).
        void Recycle();
    };

    XRange xRange;
    float tileWidth = 30.0f;
    int tileCount = 10;
    int PoolMovementCount = 3;

    bool valid() const { return _valid; }
    int currentTileIndex() const { return _currentTileIndex; }
    const XRange& tileRange() const { return _tileRange; }
    const std::vector<Movement>& usingMovementList() const { return _usingMovementList; }
    const std::vector<Movement>& poolMovementList() const { return _poolMovementList; }

    // The tile under x: (x - the stretch's start) / tileWidth truncated toward zero, kept two away from
    // the int range's ends so that its neighbours exist and none reads as the idle index. False for a
    // tile width that is not a positive finite number.
    static bool TileIndexOf(float x, float rangeMin, float tileWidth, int& index);

protected:
    void LatePhase() override;
    void OnDestroy() override;

private:
    bool Initialise();
    bool AssignTiles(int centre);
    void ForceSync() {
        _lastSyncPos.x = kUnsetX;
        _lastSyncRotation.x = kUnsetX;
    }

    engine::Ref<engine::Camera> _targetCamera;
    bool _valid = false;
    engine::Ref<engine::Transform> _targetCameraTransform;
    glm::vec3 _lastSyncPos{kUnsetX, 0.0f, 0.0f};
    glm::quat _lastSyncRotation{0.0f, kUnsetX, 0.0f, 0.0f};
    std::vector<Movement> _usingMovementList;
    std::vector<Movement> _poolMovementList;
    int _currentTileIndex = kUnsetIndex;
    XRange _tileRange;
    bool _reportedNoChild = false;
    bool _reportedShortage = false;
    bool _reportedWidth = false;
};

}  // namespace Game
