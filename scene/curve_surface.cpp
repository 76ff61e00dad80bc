/*
 * Treats the ground as a circle in the y-z plane, so heights, tilts and lifts follow from the
 * radius and the pivot while x is merely passed through. Placement takes the height from
 * CalculateY, lifts it with CalculateHeadPos where asked, and turns the inner NaN for no height
 * into kNoHeight. SetFocus derives its angles from the camera pitch stored at that moment, so that
 * pitch has to be set first. The way point queries share one path object through FindWay, and each
 * call overwrites the result of the one before.
 */
#include "scene/curve_surface.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Framework {

namespace {

// Runs before the coordinates are looked at, so a null transform throws even for a point that
// could not be placed.
engine::Transform& Need(engine::Transform* trs) {
    if (!trs) throw std::invalid_argument("CurveSurface needs a transform to place");
    return *trs;
}

// Fetched anew by each query and not kept, so a newly active mesh is picked up at once.
const std::shared_ptr<engine::NavMesh>& Mesh() { return engine::NavMesh::active(); }

}  // namespace

CurveSurface::CurveSurface() = default;

void CurveSurface::SetCurveInfo(float radius, float pivotY, float pivotZ) {
    _radius = radius;
    _pivotPos.y = pivotY;
    _pivotPos.z = pivotZ;
    _upVec = glm::vec3(0.0f, radius, 0.0f);
    // Kept beside the radius because each height query needs it; the two must change together.
    _radiusSquare = radius * radius;
}

void CurveSurface::ClearCurveInfo() {
    _radius = 0.0f;
    _radiusSquare = 0.0f;
    _pivotPos = glm::vec3(0.0f);
    // Far from ordinary coordinates, so the next SetFocus sees a move and recomputes the angles
    // unset here.
    _focusPos = glm::vec3(kFocusCleared);
    _cameraPitchAngle = kUnsetAngle;
    _focusPitchAngle = kUnsetAngle;
    _lookAtCameraAngle = kUnsetAngle;
}

void CurveSurface::SetFocus(float x, float y, float z) {
    // Must be worked out before the stored focus is overwritten. A change of x alone does not
    // count, as the pitch does not depend on it.
    const bool sameHeight = std::fabs(_focusPos.y - y) < 0.01f && std::fabs(_focusPos.z - z) < 0.01f;
    _focusPos = glm::vec3(x, y, z);
    if (sameHeight) return;
    // With a rotation of 20 and a camera pitch of 45, the look-at angle below becomes 20 - 45 + 90
    // = 65.
    const float rotation = hasCurveInfo() ? CalculateRotation(x, y, z) : 0.0f;
    _focusPitchAngle = rotation;
    // Float on purpose: with the camera pitch unset the sum absorbs to the largest float.
    const float lookAt = rotation - _cameraPitchAngle + 90.0f;
    _lookAtCameraAngle = lookAt;
}

float CurveSurface::CalculateY(float /*x*/, float z) const {
    if (!hasCurveInfo()) return 0.0f;
    const float dz = z - _pivotPos.z;
    // Beyond the radius the root of a negative number gives NaN, which the placement calls test
    // for. With radius 100, pivot y -100 and pivot z 0, z 60 gives 80 - 100 = -20.
    return std::sqrt(_radiusSquare - dz * dz) + _pivotPos.y;
}

float CurveSurface::CalculateRotation(float /*x*/, float y, float z) const {
    const glm::vec3 v(0.0f, y - _pivotPos.y, z - _pivotPos.z);
    const float angle = engine::Angle(_upVec, v);
    // The angle between two vectors has no direction, so the sign of z tells which way to lean.
    return z < 0.0f ? -angle : angle;
}

void CurveSurface::CalculateHeadPos(float yOffset, float y, float z, float& headY, float& headZ) const {
    const float vy = y - _pivotPos.y;
    const float vz = z - _pivotPos.z;
    const float len = std::sqrt(vy * vy + vz * vz);
    // Written as a negated comparison so that a NaN length also takes the straight lift and never
    // reaches the division.
    if (!hasCurveInfo() || !(len > 0.0f)) {
        headY = y + yOffset;
        headZ = z;
        return;
    }
    // A point 100 from the pivot, at (80, 60) from it, with an offset of 10 is scaled by 1.1 to
    // (88, 66).
    const float scale = (len + yOffset) / len;
    headY = _pivotPos.y + vy * scale;
    headZ = _pivotPos.z + vz * scale;
}

float CurveSurface::SetPos(engine::Transform* trs, float x, float z) const {
    engine::Transform& t = Need(trs);
    if (std::isnan(x) || std::isnan(z)) return kNoHeight;
    if (!hasCurveInfo()) {
        t.SetPosition({x, 0.0f, z});
        return 0.0f;
    }
    const float y = CalculateY(x, z);
    if (std::isnan(y)) return kNoHeight;
    t.SetPosition({x, y, z});
    return y;
}

float CurveSurface::SetOffsetPos(engine::Transform* trs, float x, float z, float yOffset) const {
    engine::Transform& t = Need(trs);
    if (std::isnan(x) || std::isnan(z)) return kNoHeight;
    if (!hasCurveInfo()) {
        t.SetPosition({x, yOffset, z});
        return yOffset;
    }
    float y = CalculateY(x, z);
    if (std::isnan(y)) return kNoHeight;
    // On the curve a zero or negative offset leaves the point on the surface, while the flat case
    // above applies any offset.
    if (yOffset > 0.0f) {
        float headY = 0.0f, headZ = 0.0f;
        CalculateHeadPos(yOffset, y, z, headY, headZ);
        y = headY;
        z = headZ;
    }
    t.SetPosition({x, y, z});
    return y;
}

void CurveSurface::SetPosAndCalcaluteHeadPos(engine::Transform* trs, float yOffset, float x, float z, float& headY,
                                             float& headZ) const {
    // The transform is left at the ground point; the head position goes only to the outputs.
    const float y = SetPos(trs, x, z);
    if (y == kNoHeight) {
        // A failed placement has no head: pass the failure on rather than a position built from it.
        headY = kNoHeight;
        headZ = kNoHeight;
        return;
    }
    CalculateHeadPos(yOffset, y, z, headY, headZ);
}

bool CurveSurface::IsCanFindWay(float x, float z, float tx, float tz) const {
    if (std::isnan(tx) || std::isnan(tz)) return false;
    const auto& mesh = Mesh();
    if (!mesh) return false;
    // A local path, so that this const query leaves tempNavMeshPath as the last FindWay filled it.
    engine::NavMeshPath path;
    return mesh->CalculatePath({x, 0.0f, z}, {tx, 0.0f, tz}, engine::NavMesh::kAllAreas, path);
}

bool CurveSurface::IsWalkable(float x, float z) const {
    if (std::isnan(x) || std::isnan(z)) return false;
    const auto& mesh = Mesh();
    if (!mesh) return false;
    engine::NavMeshHit hit;
    return mesh->SamplePosition({x, 0.0f, z}, hit, 0.1f, engine::NavMesh::kAllAreas);
}

bool CurveSurface::GetNearestWalkable(float x, float z, float& nearestX, float& nearestZ) const {
    nearestX = x;
    nearestZ = z;
    if (IsWalkable(x, z)) return true;
    const auto& mesh = Mesh();
    if (!mesh) return false;
    engine::NavMeshHit hit;
    // Stops at the first radius with a hit: a mesh point 4 away is missed at 1 and 3 and found at
    // 5.
    for (float radius : {1.0f, 3.0f, 5.0f, 10.0f}) {
        if (mesh->SamplePosition({x, 0.0f, z}, hit, radius, engine::NavMesh::kAllAreas)) {
            nearestX = hit.position.x;
            nearestZ = hit.position.z;
            return true;
        }
    }
    return false;
}

bool CurveSurface::FindWay(float bx, float bz, float ex, float ez) {
    // Cleared first, so a query without a mesh does not leave the corners of an earlier route
    // behind.
    tempNavMeshPath.ClearCorners();
    const auto& mesh = Mesh();
    if (!mesh) return false;
    return mesh->CalculatePath({bx, 0.0f, bz}, {ex, 0.0f, ez}, engine::NavMesh::kAllAreas, tempNavMeshPath);
}

std::vector<glm::vec3> CurveSurface::GetFindWayPointList(float bx, float /*by*/, float bz, float ex, float /*ey*/,
                                                         float ez) {
    if (!FindWay(bx, bz, ex, ez)) return {};
    return tempNavMeshPath.corners();
}

int CurveSurface::GetFindWayPointListNonAlloc(std::span<glm::vec3> pointList, float bx, float /*by*/, float bz,
                                              float ex, float /*ey*/, float ez) {
    if (!FindWay(bx, bz, ex, ez)) return 0;
    const auto& corners = tempNavMeshPath.corners();
    // A span too short gets the first corners only: with 7 corners and room for 5, it returns 5.
    // GetFindWayPointLen tells the full number.
    const size_t n = std::min(corners.size(), pointList.size());
    std::copy_n(corners.begin(), n, pointList.begin());
    return static_cast<int>(n);
}

int CurveSurface::GetFindWayPointLen(float bx, float /*by*/, float bz, float ex, float /*ey*/, float ez) {
    if (!FindWay(bx, bz, ex, ez)) return 0;
    return static_cast<int>(tempNavMeshPath.corners().size());
}

}  // namespace Framework
