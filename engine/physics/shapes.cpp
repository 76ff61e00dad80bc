/*
 * Implements the overlap and ray tests on world-space shapes, plus the boxes around them that the
 * contact sweep sorts by. Overlap reduces most pairs to a distance compared with a radius: spheres
 * are treated as segments of no length, and a box is measured from a point or a segment. Two boxes
 * have no radius to compare with and use a separating axis test instead. IntersectRay handles each
 * kind on its own and relies on a unit direction, because its results are read as distances. The
 * functions keep no state, and box axes must be of unit length and at right angles.
 */
#include "engine/physics/shapes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine::physics {

namespace {

constexpr float kEpsilon = 1e-6f;

// The box's reach along each world axis is the sum of what its three half extents contribute
// there. Half extents of 1 turned 45 degrees about z reach 0.707 + 0.707 = 1.414 along x and y,
// and 1 along z.
glm::vec3 BoxExtent(const Shape& s) {
    glm::vec3 e{0.0f};
    for (int j = 0; j < 3; ++j) e += glm::abs(s.axes[j]) * s.half[j];
    return e;
}

// Oriented boxes, by the separating axis test over the 15 candidate axes.
bool BoxBox(const Shape& a, const Shape& b) {
    glm::mat3 r, absR;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // The cosine between axis i of a and axis j of b. With it and t, b is described in a's
            // frame, and the tests below need no further world vectors.
            r[i][j] = glm::dot(a.axes[i], b.axes[j]);
            // The epsilon keeps near-parallel edge pairs from giving a false separating axis.
            absR[i][j] = std::fabs(r[i][j]) + kEpsilon;
        }
    }
    glm::vec3 d = b.center - a.center;
    glm::vec3 t{glm::dot(d, a.axes[0]), glm::dot(d, a.axes[1]), glm::dot(d, a.axes[2])};
    for (int i = 0; i < 3; ++i) {
        float ra = a.half[i];
        float rb = b.half[0] * absR[i][0] + b.half[1] * absR[i][1] + b.half[2] * absR[i][2];
        // The boxes are apart on this axis if the centres lie farther from each other than both
        // reaches together. Equality passes, so touching boxes overlap.
        if (std::fabs(t[i]) > ra + rb) return false;
    }
    for (int j = 0; j < 3; ++j) {
        float ra = a.half[0] * absR[0][j] + a.half[1] * absR[1][j] + a.half[2] * absR[2][j];
        float rb = b.half[j];
        if (std::fabs(t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j]) > ra + rb) return false;
    }
    // The last nine axes are the cross products of an edge of a and an edge of b. Each is
    // perpendicular to its two edges, so only the other two half extents of each box count. The
    // products are not normalised: both sides of the comparison carry the same factor.
    for (int i = 0; i < 3; ++i) {
        int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            float ra = a.half[i1] * absR[i2][j] + a.half[i2] * absR[i1][j];
            float rb = b.half[j1] * absR[i][j2] + b.half[j2] * absR[i][j1];
            if (std::fabs(t[i2] * r[i1][j] - t[i1] * r[i2][j]) > ra + rb) return false;
        }
    }
    return true;
}

// The distance from a segment to a box: the distance from a point moving along the segment to a convex
// set is convex in the segment parameter, so a ternary search finds its minimum.
float SegmentBoxDistance(const glm::vec3& p, const glm::vec3& q, const Shape& box) {
    float lo = 0.0f, hi = 1.0f;
    // Each round keeps two thirds of the interval, so about 40 rounds bring it down to 1e-7. The
    // cap of 64 ends the loop if rounding stops the interval from shrinking, as neighbouring
    // floats just below 1 are already 6e-8 apart.
    for (int i = 0; i < 64 && hi - lo > 1e-7f; ++i) {
        float m1 = lo + (hi - lo) / 3.0f, m2 = hi - (hi - lo) / 3.0f;
        // On equal distances a minimum lies between the two points, so dropping the part past m2
        // loses nothing.
        if (PointBoxDistance(p + (q - p) * m1, box) <= PointBoxDistance(p + (q - p) * m2, box)) {
            hi = m2;
        } else {
            lo = m1;
        }
    }
    float best = PointBoxDistance(p + (q - p) * ((lo + hi) * 0.5f), box);
    // The search closes in on an end of the segment without quite reaching it, so both ends are
    // measured exactly.
    return std::min({best, PointBoxDistance(p, box), PointBoxDistance(q, box)});
}

// The entry of a ray into a sphere whose inside does not hold the origin.
bool RaySphere(const glm::vec3& o, const glm::vec3& d, const glm::vec3& c, float r, float& t) {
    glm::vec3 m = o - c;
    float b = glm::dot(m, d);
    float cq = glm::dot(m, m) - r * r;
    // The origin is outside and the ray heads away from the centre.
    if (cq > 0.0f && b > 0.0f) return false;
    float disc = b * b - cq;
    if (disc < 0.0f) return false;
    // The nearer root, with a leading coefficient of 1 because d is a unit vector. From 5 units in
    // front of a sphere of radius 1, b = -5, cq = 24 and disc = 1, giving t = 4. The clamp absorbs
    // rounding when the origin lies on the surface.
    t = std::max(0.0f, -b - std::sqrt(disc));
    return true;
}

}  // namespace

glm::vec3 Shape::AabbMin() const {
    switch (kind) {
        case Kind::Box: return center - BoxExtent(*this);
        case Kind::Sphere: return center - glm::vec3(radius);
        case Kind::Capsule: return glm::min(a, b) - glm::vec3(radius);
    }
    return center;
}

glm::vec3 Shape::AabbMax() const {
    switch (kind) {
        case Kind::Box: return center + BoxExtent(*this);
        case Kind::Sphere: return center + glm::vec3(radius);
        case Kind::Capsule: return glm::max(a, b) + glm::vec3(radius);
    }
    return center;
}

glm::vec3 ClosestOnSegment(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b) {
    glm::vec3 ab = b - a;
    float len2 = glm::dot(ab, ab);
    // Both ends coincide, and dividing by the length would give NaN.
    if (len2 <= 0.0f) return a;
    float t = std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f);
    return a + ab * t;
}

// Finds the nearest points p0 + d1 * s and q0 + d2 * t. It solves for s on the unbounded second
// line, derives t from it, and if t has to be clamped, solves s again for that end. Segments
// shorter than about 0.001 are handled as points, to avoid dividing by almost nothing.
float SegmentSegmentDistance(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& q0, const glm::vec3& q1) {
    glm::vec3 d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
    float a = glm::dot(d1, d1), e = glm::dot(d2, d2), f = glm::dot(d2, r);
    float s = 0.0f, t = 0.0f;
    if (a <= kEpsilon && e <= kEpsilon) return glm::length(r);
    if (a <= kEpsilon) {
        t = std::clamp(f / e, 0.0f, 1.0f);
    } else {
        float c = glm::dot(d1, r);
        if (e <= kEpsilon) {
            s = std::clamp(-c / a, 0.0f, 1.0f);
        } else {
            float b = glm::dot(d1, d2);
            float denom = a * e - b * b;
            // Parallel segments have no single nearest pair, so s starts at 0 and the clamping of
            // t corrects it. For x from 0 to 4 against x from 1 to 2 one unit above, t comes out
            // as -1, becomes 0, and s becomes 4 / 16 = 0.25: the distance is 1.
            s = denom > 0.0f ? std::clamp((b * f - c * e) / denom, 0.0f, 1.0f) : 0.0f;
            t = (b * s + f) / e;
            if (t < 0.0f) {
                t = 0.0f;
                s = std::clamp(-c / a, 0.0f, 1.0f);
            } else if (t > 1.0f) {
                t = 1.0f;
                s = std::clamp((b - c) / a, 0.0f, 1.0f);
            }
        }
    }
    return glm::length((p0 + d1 * s) - (q0 + d2 * t));
}

float PointBoxDistance(const glm::vec3& p, const Shape& box) {
    glm::vec3 d = p - box.center;
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        float local = glm::dot(d, box.axes[i]);
        // How far the point lies beyond the faces on this axis; a point inside adds nothing, so
        // its distance is 0.
        float excess = std::fabs(local) - box.half[i];
        if (excess > 0.0f) sum += excess * excess;
    }
    return std::sqrt(sum);
}

bool Overlap(const Shape& s, const Shape& t) {
    using K = Shape::Kind;
    if (s.kind == K::Box && t.kind == K::Box) return BoxBox(s, t);
    // Puts the box first. Two boxes were dealt with above, so the swapped call cannot swap back.
    if (t.kind == K::Box) return Overlap(t, s);
    if (s.kind == K::Box) {
        if (t.kind == K::Sphere) return PointBoxDistance(t.center, s) <= t.radius;
        return SegmentBoxDistance(t.a, t.b, s) <= t.radius;
    }
    // Spheres are capsules whose segment is a point.
    glm::vec3 sa = s.kind == K::Sphere ? s.center : s.a, sb = s.kind == K::Sphere ? s.center : s.b;
    glm::vec3 ta = t.kind == K::Sphere ? t.center : t.a, tb = t.kind == K::Sphere ? t.center : t.b;
    return SegmentSegmentDistance(sa, sb, ta, tb) <= s.radius + t.radius;
}

// The distance and the normal are written only when the result is true.
bool IntersectRay(const Shape& s, const glm::vec3& origin, const glm::vec3& dir, float maxDistance, float& distance,
                  glm::vec3& normal) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    switch (s.kind) {
        case Shape::Kind::Box: {
            glm::vec3 rel = origin - s.center;
            float tmin = -kInf, tmax = kInf;
            int axis = -1;
            float sign = 0.0f;
            for (int i = 0; i < 3; ++i) {
                float o = glm::dot(rel, s.axes[i]);
                float d = glm::dot(dir, s.axes[i]);
                // The ray runs parallel to this pair of faces: it misses if it lies outside them,
                // and otherwise they set no limit.
                if (std::fabs(d) < 1e-12f) {
                    if (std::fabs(o) > s.half[i]) return false;
                    continue;
                }
                float t1 = (-s.half[i] - o) / d, t2 = (s.half[i] - o) / d;
                // Moving along the positive axis, the ray enters through the negative face, whose
                // outward normal points back at it.
                float entrySign = d > 0.0f ? -1.0f : 1.0f;
                if (t1 > t2) std::swap(t1, t2);
                // The ray is in the box once it has passed between all three pairs of faces, so
                // the latest entry counts, and it must come before the earliest exit. With half
                // extent 1, o = -5 and d = 1, this axis gives 4 and 6.
                if (t1 > tmin) {
                    tmin = t1;
                    axis = i;
                    sign = entrySign;
                }
                tmax = std::min(tmax, t2);
                if (tmin > tmax) return false;
            }
            if (axis < 0 || tmin < 0.0f || tmin > maxDistance) return false;  // inside, behind or too far
            distance = tmin;
            normal = s.axes[axis] * sign;
            return true;
        }
        case Shape::Kind::Sphere: {
            if (glm::dot(origin - s.center, origin - s.center) < s.radius * s.radius) return false;
            float t;
            if (!RaySphere(origin, dir, s.center, s.radius, t) || t > maxDistance) return false;
            distance = t;
            glm::vec3 n = origin + dir * t - s.center;
            // A sphere of radius 0 is hit at its centre, where no outward direction exists, so the
            // normal faces back along the ray.
            normal = glm::length(n) > 0.0f ? glm::normalize(n) : -dir;
            return true;
        }
        case Shape::Kind::Capsule: {
            glm::vec3 toAxis = origin - ClosestOnSegment(origin, s.a, s.b);
            if (glm::dot(toAxis, toAxis) < s.radius * s.radius) return false;
            // Outside the capsule the first entry into it is the first entry into one of its parts.
            float best = kInf, t;
            if (RaySphere(origin, dir, s.a, s.radius, t)) best = std::min(best, t);
            if (RaySphere(origin, dir, s.b, s.radius, t)) best = std::min(best, t);
            glm::vec3 axisVec = s.b - s.a;
            float len = glm::length(axisVec);
            if (len > kEpsilon) {
                glm::vec3 u = axisVec / len;
                glm::vec3 m = origin - s.a;
                // Removing the part along the axis turns the side of the capsule into a circle in
                // a plane. dd is shorter than a unit vector unless the ray is square to the axis,
                // hence the division by qa below.
                glm::vec3 dd = dir - u * glm::dot(dir, u);
                glm::vec3 mm = m - u * glm::dot(m, u);
                float qa = glm::dot(dd, dd), qb = glm::dot(mm, dd), qc = glm::dot(mm, mm) - s.radius * s.radius;
                float disc = qb * qb - qa * qc;
                // A ray almost parallel to the axis can enter only through a cap, and qa would be
                // too small to divide by.
                if (qa > kEpsilon && disc >= 0.0f) {
                    t = (-qb - std::sqrt(disc)) / qa;
                    float along = glm::dot(m + dir * t, u);
                    // The circle stands for an endless cylinder; hits past either end are left to
                    // the spheres.
                    if (t >= 0.0f && along >= 0.0f && along <= len) best = std::min(best, t);
                }
            }
            if (best == kInf || !(best <= maxDistance)) return false;
            distance = best;
            glm::vec3 p = origin + dir * best;
            glm::vec3 n = p - ClosestOnSegment(p, s.a, s.b);
            normal = glm::length(n) > 0.0f ? glm::normalize(n) : -dir;
            return true;
        }
    }
    return false;
}

}  // namespace engine::physics
