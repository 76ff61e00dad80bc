#pragma once
// The curved ground: the upper surface of a horizontal cylinder whose axis runs parallel to the world x
// axis. Walking along z goes over the top of the cylinder, so objects far from the top sit lower and lean
// away. One model for the whole run (Singleton<CurveSurface>): the scripts set the curve, the camera pitch
// and the focus (usually the player); other code asks for heights, tilts and head positions on the curve,
// and for walkability and way points on the active navigation mesh (engine::NavMesh::active()).
//
// Without a curve (radius 0 or less) the ground is flat at height 0. Angles are degrees; a pitch turns
// about the world x axis. Navigation queries run at height 0 whatever y the caller gives: the navigation
// mesh is flat while the ground is drawn curved.
//
// Unset markers: an angle never set is the lowest finite float (kUnsetAngle); they stay float so that
// sums with them absorb back to the marker exactly (no double evaluation, no contraction). A height that
// cannot be had (beyond the radius, a NaN coordinate) is reported as kNoHeight by the placement calls.
// Main thread only.

#include <limits>
#include <span>
#include <vector>

#include "core/singleton.h"
#include "engine/math.h"
#include "engine/nav/nav_mesh.h"
#include "engine/scene_object.h"

namespace Framework {

class CurveSurface {
public:
    static constexpr float kUnsetAngle = std::numeric_limits<float>::lowest();  // -3.4028235e38
    static constexpr float kNoHeight = -99999.0f;
    static constexpr float kFocusCleared = -999.0f;

    // The run's model (created on first use); tests may make their own.
    static CurveSurface& Instance() { return Singleton<CurveSurface>::Instance(); }
    static bool Exists() { return Singleton<CurveSurface>::Exists(); }

    CurveSurface();

    bool hasCurveInfo() const { return _radius > 0.0f; }
    // Radius, pivot y and z (pivot x untouched), up vector (0, radius, 0); focus and angles unchanged.
    void SetCurveInfo(float radius, float pivotY, float pivotZ);
    // No curve: radius 0, pivot zero, focus (-999, -999, -999), every angle unset. The up vector stays.
    void ClearCurveInfo();

    void SetCameraPitchAngle(float pitchAngle) { _cameraPitchAngle = pitchAngle; }
    float GetCameraPitchAngle() const { return _cameraPitchAngle; }
    // Stores the focus; the focus pitch and look-at angle are recomputed only when y or z moved by 0.01
    // or more from the stored focus.
    void SetFocus(float x, float y, float z);
    float GetFocusPitchAngle() const { return _focusPitchAngle; }
    float GetLookAtCameraAngle() const { return _lookAtCameraAngle; }

    // 0 without a curve; else the height of the cylinder's top at z (x is not used; NaN beyond the radius).
    float CalculateY(float x, float z) const;
    // The unsigned angle (0..180) between the up vector and (0, y - pivotY, z - pivotZ), negated when the
    // raw z is below 0; with the stored up vector and pivot whatever the radius (0 while no curve was
    // ever set).
    float CalculateRotation(float x, float y, float z) const;
    // (y, z) moved outward along the radius by yOffset. Without a curve, and for a point on the axis
    // (no outward direction), the point is lifted straight up: (y + yOffset, z).
    void CalculateHeadPos(float yOffset, float y, float z, float& headY, float& headZ) const;
    // Puts trs at (x, height, z) and returns the height: 0 without a curve. kNoHeight, trs untouched,
    // for a NaN coordinate or a z beyond the radius.
    float SetPos(engine::Transform* trs, float x, float z) const;
    // As SetPos, lifted: without a curve at (x, yOffset, z); with one, a yOffset above 0 moves the point
    // outward along the radius. Returns the height it placed at, or kNoHeight (trs untouched).
    float SetOffsetPos(engine::Transform* trs, float x, float z, float yOffset) const;
    // SetPos, then the head position of the placed point. When SetPos failed both outputs are kNoHeight.
    void SetPosAndCalcaluteHeadPos(engine::Transform* trs, float yOffset, float x, float z, float& headY,
                                   float& headZ) const;

    // A complete navigation path from (x, 0, z) to (tx, 0, tz) exists (false for a NaN target and
    // without a navigation mesh).
    bool IsCanFindWay(float x, float z, float tx, float tz) const;
    // A navigation-mesh point lies within 0.1 of (x, 0, z).
    bool IsWalkable(float x, float z) const;
    // The point itself when walkable; else the nearest mesh point found within 1, 3, 5 and then 10.
    // False, with the point itself, when nothing lies within 10.
    bool GetNearestWalkable(float x, float z, float& nearestX, float& nearestZ) const;
    // The corners of the complete navigation path between the two points at height 0 (by and ey are
    // not used): a new list, empty when no path is found.
    std::vector<glm::vec3> GetFindWayPointList(float bx, float by, float bz, float ex, float ey, float ez);
    // The same query on the reused path object, copied into the caller's array (as many as fit); the
    // number copied, 0 when no path is found. Allocates nothing once warm.
    int GetFindWayPointListNonAlloc(std::span<glm::vec3> pointList, float bx, float by, float bz, float ex,
                                    float ey, float ez);
    // The same query; the number of corners, 0 when no path is found.
    int GetFindWayPointLen(float bx, float by, float bz, float ex, float ey, float ez);

    // Script-visible fields.
    glm::vec3 _focusPos{0.0f};
    float _focusPitchAngle = kUnsetAngle;
    float _lookAtCameraAngle = kUnsetAngle;

    float radius() const { return _radius; }
    glm::vec3 pivot() const { return _pivotPos; }

private:
    // Fills tempNavMeshPath; false when no complete path was found.
    bool FindWay(float bx, float bz, float ex, float ez);

    float _radius = 0.0f;
    float _radiusSquare = 0.0f;
    glm::vec3 _pivotPos{0.0f};
    glm::vec3 _upVec{0.0f};
    float _cameraPitchAngle = kUnsetAngle;
    engine::NavMeshPath tempNavMeshPath;
};

}  // namespace Framework
