/*
 * Checks layout rectangles, the transform hierarchy and the math helpers beneath them. The
 * fixture-based tests build small object trees, change a parent or an anchor and read back derived
 * positions, so the order of the setters matters to the numbers expected. The math tests need no
 * engine: they cover Euler and quaternion conversion, rounding and guarded casts, and damped
 * motion stepped with very different frame times.
 */
#include "engine_fixture.h"

#include "engine/math.h"
#include "engine/scene_object.h"

#include <cmath>
#include <limits>

namespace {

using engine::ApproxEqual;
using engine::SceneObject;

TEST_F(EngineTest, RectTransformResolvesItsRectFromTheParent) {
    auto* canvas = SceneObject::CreateWithRect("Canvas");
    auto* root = canvas->rectTransform();
    root->SetSizeDelta({400, 300});

    auto* panel = SceneObject::CreateWithRect("Panel", root)->rectTransform();
    panel->SetAnchorMin({0, 0});
    panel->SetAnchorMax({1, 1});
    panel->SetOffsetMin({10, 20});
    panel->SetOffsetMax({-30, -40});
    // The anchors span the 400 x 300 parent, so the offsets leave 400 - 10 - 30 = 360 by 300 - 20
    // - 40 = 240. The rect is relative to the pivot, here the centre, hence -180 and -120. The
    // anchored position is the mean of the two offsets: (10 - 30) / 2 = -10.
    EXPECT_EQ(panel->rect(), (engine::Rect{-180, -120, 360, 240}));
    EXPECT_TRUE(ApproxEqual(panel->anchoredPosition(), {-10, -10}));
    EXPECT_TRUE(ApproxEqual(panel->offsetMin(), {10, 20}));
    EXPECT_TRUE(ApproxEqual(panel->offsetMax(), {-30, -40}));

    // Resolved on demand: a bigger parent gives a bigger stretched child.
    root->SetSizeDelta({800, 300});
    EXPECT_EQ(panel->rect().width, 760.0f);

    auto* icon = SceneObject::CreateWithRect("Icon", panel)->rectTransform();
    icon->SetAnchorMin({1, 1});
    icon->SetAnchorMax({1, 1});
    icon->SetPivot({0, 1});
    icon->SetSizeDelta({50, 20});
    icon->SetAnchoredPosition({5, -5});
    EXPECT_EQ(icon->rect(), (engine::Rect{0, -20, 50, 20}));
    // Top-right corner of the panel (380, 120) plus the anchored position.
    EXPECT_TRUE(ApproxEqual(icon->localPosition(), {385, 115, 0}));
    // The anchor stays at (380, 120) in the panel, so a local position of zero has to be stored as
    // the negated anchor.
    icon->SetLocalPosition({0, 0, 0});
    EXPECT_TRUE(ApproxEqual(icon->anchoredPosition(), {-380, -120}));
}

TEST_F(EngineTest, TransformsKeepOrderWorldPositionsAndPaths) {
    auto* a = SceneObject::Create("a");
    a->transform()->SetPosition({10, 0, 0});
    a->transform()->SetLocalEulerAngles({0, 90, 0});
    a->transform()->SetLocalScale({2, 2, 2});
    auto* b = SceneObject::Create("b", a->transform());
    auto* c = SceneObject::Create("c", a->transform());
    // The parent's scale doubles the offset to 2, the yaw turns it to -z, and the parent's
    // position adds 10 on x.
    b->transform()->SetLocalPosition({1, 0, 0});
    // Left-handed, y up: yaw 90 turns +x into -z.
    EXPECT_TRUE(ApproxEqual(b->transform()->position(), {10, 0, -2}));
    EXPECT_TRUE(ApproxEqual(a->transform()->localEulerAngles(), {0, 90, 0}));

    auto* d = SceneObject::Create("d", b->transform());
    EXPECT_EQ(a->transform()->Find("b/d"), d->transform());
    EXPECT_EQ(a->transform()->Find("b/x"), nullptr);
    EXPECT_EQ(a->transform()->Find("b/"), nullptr);

    c->transform()->SetAsFirstSibling();
    EXPECT_EQ(a->transform()->GetChild(0), c->transform());
    EXPECT_EQ(b->transform()->GetSiblingIndex(), 1);

    glm::vec3 world = d->transform()->position();
    // With true the world position is kept and the local one recomputed. With false, below, the
    // local values are kept as they stand, so the old world position becomes the local position
    // under c.
    d->transform()->SetParent(nullptr, true);
    EXPECT_TRUE(ApproxEqual(d->transform()->position(), world));
    d->transform()->SetParent(c->transform(), false);
    EXPECT_TRUE(ApproxEqual(d->transform()->localPosition(), world));
    // d now sits under c, which is a child of a, so this would close a cycle.
    EXPECT_THROW(a->transform()->SetParent(d->transform()), std::invalid_argument);
    EXPECT_THROW(a->transform()->GetChild(5), std::out_of_range);

    // Moving under an inactive parent deactivates in the hierarchy.
    c->SetActive(false);
    EXPECT_FALSE(d->activeInHierarchy());
    EXPECT_TRUE(d->activeSelf());
    EXPECT_THROW(d->SetLayer(32), std::invalid_argument);
}

TEST(EngineMath, EulerAnglesRoundTripInDegrees) {
    const glm::vec3 angles[] = {{0, 90, 0}, {30, 45, 60}, {10, 350, 270}, {300, 0, 5}, {90, 30, 0}};
    for (const auto& a : angles) {
        SCOPED_TRACE(a.x * 1e6 + a.y * 1e3 + a.z);
        glm::quat q = engine::QuatFromEuler(a);
        glm::quat back = engine::QuatFromEuler(engine::EulerFromQuat(q));
        // Different Euler triples can describe one rotation, above all at pitch 90, so the
        // rotations are compared instead of the angles. q and -q are the same rotation too, hence
        // the absolute value of the dot product.
        EXPECT_NEAR(std::fabs(glm::dot(q, back)), 1.0f, 1e-5f);
    }
    // Roll is applied first, then pitch, then yaw: forward pitched down 90 then yawed 90 points down.
    EXPECT_TRUE(ApproxEqual(engine::QuatFromEuler({90, 90, 0}) * engine::kVectorForward, {0, -1, 0}));
    glm::vec3 e = engine::EulerFromQuat(engine::QuatFromEuler({30, 45, 60}));
    EXPECT_NEAR(e.x, 30, 1e-3);
    EXPECT_NEAR(e.y, 45, 1e-3);
    EXPECT_NEAR(e.z, 60, 1e-3);
}

TEST(EngineMath, RoundHalfEvenAndGuardedConversions) {
    struct Case {
        double in;
        double rounded;
    };
    const Case cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, -0.0}, {-1.5, -2}, {-2.5, -2},
                          {2.4999, 2}, {2.5001, 3}, {1e9 + 0.5, 1e9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(engine::RoundHalfEven(c.in), c.rounded);
        EXPECT_EQ(engine::RoundHalfEven(static_cast<float>(c.in)), static_cast<float>(c.rounded));
    }
    EXPECT_EQ(engine::RoundToInt(2.5), 2);
    // A plain cast of NaN or an out-of-range double to int is undefined behaviour. Here NaN
    // becomes 0, values too large saturate at the limits, and the rest is cut toward zero, so -3.9
    // gives -3.
    EXPECT_EQ(engine::ToIntGuarded(std::nan("")), 0);
    EXPECT_EQ(engine::ToIntGuarded(std::numeric_limits<double>::infinity()), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(engine::ToIntGuarded(-1e300), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(engine::ToIntGuarded(-3.9), -3);
}

TEST(EngineMath, SmoothDampApproachesWithoutOvershooting) {
    for (float dt : {0.001f, 0.016f, 0.1f, 1.0f, 10.0f}) {
        SCOPED_TRACE(dt);
        float x = 0.0f, v = 0.0f;
        for (int i = 0; i < 2000; ++i) {
            // v carries the speed from one call to the next and is updated by the call, so it has
            // to be reset whenever a new motion begins.
            x = engine::SmoothDamp(x, 1.0f, v, 0.3f, dt);
            ASSERT_LE(x, 1.0f);
        }
        EXPECT_NEAR(x, 1.0f, 1e-3);
        // From above as well.
        x = 2.0f;
        v = 0.0f;
        for (int i = 0; i < 50; ++i) {
            x = engine::SmoothDamp(x, 1.0f, v, 0.3f, dt);
            ASSERT_GE(x, 1.0f);
        }
    }
    // The speed limit holds.
    float v = 0.0f;
    // The bound is the speed limit 1 times the smoothing time 0.5, although the target is 100
    // away.
    float x = engine::SmoothDamp(0.0f, 100.0f, v, 0.5f, 0.1f, 1.0f);
    EXPECT_LE(x, 0.5f + 1e-4f);
}

}  // namespace
