// Ray casts: which colliders a ray hits, where and with what normal; sorted results and their cap; the
// screen-point form through a camera.
#include "engine/physics/physics.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace {

using engine::Physics;
using engine::Ray;
using engine::RaycastHit;
using engine::SceneObject;

// Gives the tests a one-call way to build a scene. The helpers are static and keep nothing, so the
// pointers returned by Put are the only handles a test has on its colliders.
class PhysicsRaycastTest : public EngineTest {
protected:
    template <class C>
    static C* Put(const char* name, glm::vec3 at, int layer = 0) {
        SceneObject* o = SceneObject::Create(name);
        o->transform()->SetPosition(at);
        o->SetLayer(layer);
        return o->AddComponent<C>();
    }
    // Falls back to "none" for a null collider, which lets a miss and a hit be compared as plain
    // strings.
    static std::string NameOf(const RaycastHit& h) { return h.collider ? h.collider->sceneObject()->name() : "none"; }
};

constexpr float kInf = Physics::kInfinity;

// One small scene, many rays: a box turned 90 degrees about y (so its 2 x 1 x 1 size lies along z), a
// sphere on layer 3 and a capsule lying along x.
TEST_F(PhysicsRaycastTest, NearestHitTable) {
    // The quarter turn swaps the box's x and z extents: it spans x from -0.5 to 0.5 and z from 9
    // to 11. Those faces give the 9.0, 3.5 and 1.5 distances in the table.
    auto* box = Put<engine::BoxCollider>("box", {0, 0, 10});
    box->SetSize({2, 1, 1});
    box->transform()->SetEulerAngles({0, 90, 0});
    Put<engine::SphereCollider>("sphere", {5, 0, 10}, 3)->SetRadius(1);
    auto* capsule = Put<engine::CapsuleCollider>("capsule", {-5, 0, 10});
    capsule->SetDirection(0);
    capsule->SetHeight(4);

    struct Case {
        const char* name;
        glm::vec3 origin, direction;
        float maxDistance;
        int mask;
        const char* hit;  // "none" for a miss
        float distance;
        glm::vec3 normal;
    };
    // A collider that holds the ray's origin is not hit. The capsule spans x from -7 to -3, so a
    // ray from x = -4 starts inside it and goes on to the box face at -0.5, 3.5 away. Its straight
    // part spans -6.5 to -3.5, so the ray down at x = -5.5 meets the side at y = 0.5.
    const Case cases[] = {
        {"box face along z", {0, 0, 0}, {0, 0, 1}, kInf, -1, "box", 9.0f, {0, 0, -1}},
        {"past the capsule holding the origin", {-4, 0, 10}, {1, 0, 0}, kInf, -1, "box", 3.5f, {-1, 0, 0}},
        {"box side seen from +x", {2.0f, 0, 10}, {-1, 0, 0}, kInf, -1, "box", 1.5f, {1, 0, 0}},
        {"direction need not be unit", {0, 0, 0}, {0, 0, 7}, kInf, -1, "box", 9.0f, {0, 0, -1}},
        {"just short", {0, 0, 0}, {0, 0, 1}, 8.99f, -1, "none", 0, {}},
        {"exactly long enough", {0, 0, 0}, {0, 0, 1}, 9.0f, -1, "box", 9.0f, {0, 0, -1}},
        {"sphere", {5, 0, 0}, {0, 0, 1}, kInf, -1, "sphere", 9.0f, {0, 0, -1}},
        {"sphere's layer masked out", {5, 0, 0}, {0, 0, 1}, kInf, ~(1 << 3), "none", 0, {}},
        {"sphere's layer alone", {5, 0, 0}, {0, 0, 1}, kInf, 1 << 3, "sphere", 9.0f, {0, 0, -1}},
        {"empty mask", {0, 0, 0}, {0, 0, 1}, kInf, 0, "none", 0, {}},
        {"capsule's round end", {-10, 0, 10}, {1, 0, 0}, kInf, -1, "capsule", 3.0f, {-1, 0, 0}},
        {"capsule's side from above", {-5.5f, 5, 10}, {0, -1, 0}, kInf, -1, "capsule", 4.5f, {0, 1, 0}},
        {"from inside the box", {0, 0, 10}, {0, 0, 1}, kInf, -1, "none", 0, {}},
        {"behind the origin", {0, 0, 20}, {0, 0, 1}, kInf, -1, "none", 0, {}},
        {"zero direction", {0, 0, 0}, {0, 0, 0}, kInf, -1, "none", 0, {}},
        {"NaN origin", {NAN, 0, 0}, {0, 0, 1}, kInf, -1, "none", 0, {}},
        {"negative distance", {0, 0, 0}, {0, 0, 1}, -1.0f, -1, "none", 0, {}},
    };
    for (const Case& c : cases) {
        RaycastHit hit;
        bool any = Physics::Raycast(Ray{c.origin, c.direction}, hit, c.maxDistance, c.mask);
        std::string got = any ? NameOf(hit) : "none";
        EXPECT_EQ(got, c.hit) << c.name;
        // On a miss the distance and normal columns are only fillers. Skipping also keeps the zero
        // direction away from the normalize below, which would divide by zero.
        if (!any || got != c.hit) continue;
        EXPECT_NEAR(hit.distance, c.distance, 1e-4f) << c.name;
        EXPECT_NEAR(glm::length(hit.normal - c.normal), 0.0f, 1e-4f) << c.name;
        // Distances are in world units along the normalized direction. With direction (0, 0, 7)
        // and distance 9 the point is z = 9, not 63.
        glm::vec3 expectedPoint = c.origin + glm::normalize(c.direction) * c.distance;
        EXPECT_NEAR(glm::length(hit.point - expectedPoint), 0.0f, 1e-4f) << c.name;
    }
}

TEST_F(PhysicsRaycastTest, NonAllocKeepsTheNearestSortedAndTheCap) {
    // Twelve spheres along z, made out of order; two pairs at the same distance.
    const float at[] = {30, 12, 20, 14, 16, 18, 22, 24, 26, 28, 32, 34};
    for (float z : at) Put<engine::SphereCollider>(("s" + std::to_string(static_cast<int>(z))).c_str(), {0, 0, z});
    Put<engine::SphereCollider>("twin20", {0, 0, 20});

    // Thirteen spheres lie on the ray and the array holds ten, so the three farthest, s30, s32 and
    // s34, must be the ones dropped whatever the order of creation.
    std::array<RaycastHit, 10> hits;
    hits[9].distance = -7;  // a marker the call must overwrite
    int n = Physics::RaycastNonAlloc(Ray{{0, 0, 0}, {0, 0, 1}}, hits);
    ASSERT_EQ(n, 10);
    const char* expected[] = {"s12", "s14", "s16", "s18", "s20", "twin20", "s22", "s24", "s26", "s28"};
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(NameOf(hits[i]), expected[i]) << i;
        if (i > 0) {
            // Also catches the marker: a last entry still at -7 would sort before its neighbour
            // and fail here.
            EXPECT_LE(hits[i - 1].distance, hits[i].distance);
        }
    }

    std::array<RaycastHit, 3> few;
    few[2].distance = -7;
    ASSERT_EQ(Physics::RaycastNonAlloc(Ray{{0, 0, 0}, {0, 0, 1}}, std::span(few).first(2)), 2);
    EXPECT_EQ(NameOf(few[1]), "s14");
    EXPECT_EQ(few[2].distance, -7);  // past the span: untouched
    // The spheres' front faces are half a unit before their centres: s12 at 11.5 and s14 at 13.5
    // are within 15, s16 at 15.5 is not.
    EXPECT_EQ(Physics::RaycastNonAlloc(Ray{{0, 0, 0}, {0, 0, 1}}, hits, 15.0f), 2);
}

TEST_F(PhysicsRaycastTest, CollidersThatDoNotParticipateAreNotHit) {
    auto* near = Put<engine::SphereCollider>("near", {0, 0, 5});
    auto* mid = Put<engine::SphereCollider>("mid", {0, 0, 10});
    auto* far = Put<engine::SphereCollider>("far", {0, 0, 15});
    auto* last = Put<engine::SphereCollider>("last", {0, 0, 20});
    near->SetEnabled(false);
    mid->sceneObject()->SetActive(false);
    // Destroys the collider component alone; its scene object is not what is passed.
    engine::Object::DestroyImmediate(far);
    auto* trigger = last;
    trigger->SetIsTrigger(true);  // triggers are hit like the rest
    RaycastHit hit;
    // The three other spheres were nearer on the same ray, so reaching "last" shows that each was
    // passed over.
    ASSERT_TRUE(Physics::Raycast(Ray{{0, 0, 0}, {0, 0, 1}}, hit));
    EXPECT_EQ(NameOf(hit), "last");
    engine::Object::DestroyImmediate(last->sceneObject());
    EXPECT_FALSE(hit.collider);  // the hit's collider reads null once destroyed
    EXPECT_FALSE(Physics::Raycast(Ray{{0, 0, 0}, {0, 0, 1}}, hit));
}

TEST_F(PhysicsRaycastTest, ScreenPointThroughACamera) {
    // A 200 x 100 screen puts the camera's axis at pixel (100, 50), the point cast through below.
    engine::Screen::SetResolution(200, 100);
    auto* cam = SceneObject::Create("cam")->AddComponent<engine::Camera>();
    cam->transform()->SetPosition({0, 0, -10});
    Put<engine::SphereCollider>("centre", {0, 0, 0});
    Put<engine::SphereCollider>("right", {3, 0, 0});
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(*cam, {100, 50, 0}, hit));
    EXPECT_EQ(NameOf(hit), "centre");
    // From z = -9.7 to the sphere's front at -0.5 is 9.2.
    EXPECT_NEAR(hit.distance, 9.2f, 1e-4f);  // the ray starts on the near plane, 0.3 in front
    // Projecting a world point and casting back through the result checks that the two conversions
    // agree.
    glm::vec3 s = cam->WorldToScreenPoint({3, 0, 0});
    std::array<RaycastHit, 10> hits;
    ASSERT_EQ(Physics::RaycastNonAlloc(*cam, s, hits, 100.0f), 1);
    EXPECT_EQ(NameOf(hits[0]), "right");
    EXPECT_EQ(Physics::RaycastNonAlloc(*cam, {0, 0, 0}, hits), 0);  // the lower-left corner sees nothing
}

}  // namespace
