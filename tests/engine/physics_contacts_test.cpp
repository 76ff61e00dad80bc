// Trigger and collision contacts: the notices, their order, and contacts that end because a collider
// went away; the shape overlap tests behind them.
#include "engine/engine.h"
#include "engine/physics/physics.h"
#include "engine/physics/shapes.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using engine::Collider;
using engine::Engine;
using engine::SceneObject;

// Shared by all recorders, so it also shows the order of notices across objects. It outlives each
// test and has to be cleared before the next.
std::vector<std::string> journal;

// Writes "<own object> <notice> <other object>" for every notice it receives.
class Recorder : public engine::Behaviour, public engine::ContactReceiver {
    SELVANE_OBJECT(Recorder, engine::Behaviour, "Tests.ContactRecorder")

public:
    // Runs after the notice is written, so a hook that throws still leaves its entry in the
    // journal.
    std::function<void()> onEnter;

    void OnTriggerEnter(Collider* other) override {
        Note("enter", other);
        if (onEnter) onEnter();
    }
    void OnTriggerStay(Collider* other) override { Note("stay", other); }
    void OnTriggerExit(Collider* other) override { Note("exit", other); }
    void OnCollisionEnter(Collider* other) override { Note("collide", other); }

private:
    // The other collider may already be destroyed when an exit arrives, so null is written out as
    // a word instead of being followed.
    void Note(const char* what, Collider* other) {
        journal.push_back(sceneObject()->name() + " " + what + " " + (other ? other->sceneObject()->name() : "null"));
    }
};

class PhysicsContactsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        journal.clear();
    }

    // Makes an object with one collider and a recorder. The collider keeps its default size, which
    // the tests' distances rely on: a sphere of radius 0.5, a box reaching 0.5 from its centre, a
    // capsule reaching 1 up and down.
    template <class C>
    C* Body(const char* name, glm::vec3 at, bool trigger) {
        SceneObject* o = SceneObject::Create(name);
        o->transform()->SetPosition(at);
        auto* c = o->AddComponent<C>();
        c->SetIsTrigger(trigger);
        o->AddComponent<Recorder>();
        return c;
    }
    // One tick of exactly one fixed step, so at normal time scale each call gives one contact
    // pass.
    static void Step() { Engine::Tick(0.02f); }
    // Empties the journal as it returns it, so each check sees only the notices since the last
    // one.
    static std::vector<std::string> Take() { return std::exchange(journal, {}); }
};

TEST_F(PhysicsContactsTest, TriggerEntersStaysAndExitsOnBothSides) {
    auto* zone = Body<engine::SphereCollider>("zone", {0, 0, 0}, true);
    auto* unit = Body<engine::BoxCollider>("unit", {5, 0, 0}, false);
    Step();
    EXPECT_TRUE(Take().empty());

    unit->transform()->SetPosition({0.9f, 0, 0});  // the box's face at 0.4 is inside the 0.5 sphere
    Step();
    // In each pair the object created first hears first. The first touching pass gives only the
    // enter; stays begin with the next one.
    EXPECT_EQ(Take(), (std::vector<std::string>{"zone enter unit", "unit enter zone"}));
    Step();
    EXPECT_EQ(Take(), (std::vector<std::string>{"zone stay unit", "unit stay zone"}));

    // The box's near face is now at 1.1 - 0.5 = 0.6, outside the sphere's 0.5.
    unit->transform()->SetPosition({1.1f, 0, 0});
    Step();
    EXPECT_EQ(Take(), (std::vector<std::string>{"zone exit unit", "unit exit zone"}));
    Step();
    EXPECT_TRUE(Take().empty());
    (void)zone;
}

TEST_F(PhysicsContactsTest, ContactsAreFoundOnlyInFramesWithAFixedStep) {
    Body<engine::SphereCollider>("zone", {0, 0, 0}, true);
    Body<engine::SphereCollider>("unit", {0.5f, 0, 0}, false);
    Engine::Tick(0.01f);  // half a step: no pass yet
    EXPECT_TRUE(Take().empty());
    // The unused half step carries over: 0.01 + 0.01 makes one full step, and the pair gets its
    // two enters.
    Engine::Tick(0.01f);
    EXPECT_EQ(Take().size(), 2u);
    engine::Time::SetTimeScale(0.0f);  // game time stands still: no steps, no passes
    Step();
    EXPECT_TRUE(Take().empty());
}

TEST_F(PhysicsContactsTest, TwoSolidCollidersReportTheCollisionOnceAndNoTrigger) {
    Body<engine::CapsuleCollider>("a", {0, 0, 0}, false);
    Body<engine::BoxCollider>("b", {0, 1.4f, 0}, false);  // the capsule's top reaches y 1, the box's bottom 0.9
    Step();
    Step();
    // The journal is read only after two steps, so a collision reported again in the second, or
    // any trigger notice, would show up as an extra entry.
    EXPECT_EQ(Take(), (std::vector<std::string>{"a collide b", "b collide a"}));
}

// A contact ends when one side goes away; only the side that stays hears the exit, and a destroyed
// collider reaches it as null.
TEST_F(PhysicsContactsTest, ContactEndsWhenAColliderGoesAway) {
    struct Case {
        const char* name;
        std::function<void(Collider*)> away;
        const char* heard;
    };
    const std::vector<Case> cases = {
        {"collider disabled", [](Collider* c) { c->SetEnabled(false); }, "zone exit unit"},
        {"object deactivated", [](Collider* c) { c->sceneObject()->SetActive(false); }, "zone exit unit"},
        {"destroyed now", [](Collider* c) { engine::Object::DestroyImmediate(c->sceneObject()); }, "zone exit null"},
        {"destroyed at frame end",
         [](Collider* c) {
             // Only marks the collider for removal, unlike DestroyImmediate above, so a frame has
             // to end before it is gone.
             engine::Object::Destroy(c);
             Engine::Tick(0.0f);  // a frame without a fixed step: the collider goes at its end
         },
         "zone exit null"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Every case puts its objects in the same places, so what the last one left behind would
        // touch the new pair and add notices.
        engine::ResetForTests();
        journal.clear();
        Body<engine::SphereCollider>("zone", {0, 0, 0}, true);
        auto* unit = Body<engine::SphereCollider>("unit", {0.5f, 0, 0}, false);
        Step();
        ASSERT_EQ(Take().size(), 2u);
        // The unit may be destroyed from here on, so the pointer must not be used again.
        k.away(unit);
        Step();
        // The single expected line also proves that the side that went away heard nothing.
        EXPECT_EQ(Take(), (std::vector<std::string>{k.heard}));
        Step();
        EXPECT_TRUE(Take().empty());
    }
}

TEST_F(PhysicsContactsTest, DisabledReceiversHearNothingAndAThrowingOneDoesNotStopThePass) {
    auto* zone = Body<engine::SphereCollider>("zone", {0, 0, 0}, true);
    // The zone touches two others, so this throws twice, which gives the two logged exceptions.
    // Its second enter, for mute, shows that the pass went on after the first throw.
    zone->GetComponent<Recorder>()->onEnter = [] { throw std::runtime_error("boom"); };
    auto* unit = Body<engine::SphereCollider>("unit", {0.5f, 0, 0}, false);
    // Touches the zone at distance 0.6 but not the unit, which is 1.1 away with radii adding up to
    // 1.
    auto* mute = Body<engine::SphereCollider>("mute", {-0.6f, 0, 0}, false);
    // Only the recorder is switched off; the collider still takes part, so the zone hears of mute
    // while mute itself writes nothing.
    mute->GetComponent<Recorder>()->SetEnabled(false);
    Step();
    EXPECT_EQ(Take(), (std::vector<std::string>{"zone enter unit", "unit enter zone", "zone enter mute"}));
    EXPECT_EQ(CountOf(engine::LogType::Exception), 2);
    (void)unit;
}

TEST_F(PhysicsContactsTest, CollidersOfOneObjectNeverTouch) {
    auto* a = Body<engine::SphereCollider>("a", {0, 0, 0}, true);
    // Both colliders sit at the same place and one is a trigger, so only their shared object keeps
    // them from reporting a contact.
    a->sceneObject()->AddComponent<engine::BoxCollider>();
    Step();
    EXPECT_TRUE(Take().empty());
}

TEST(PhysicsShapes, OverlapTable) {
    using engine::physics::Shape;
    auto sphere = [](glm::vec3 c, float r) {
        Shape s;
        s.kind = Shape::Kind::Sphere;
        s.center = c;
        s.radius = r;
        return s;
    };
    auto capsule = [](glm::vec3 a, glm::vec3 b, float r) {
        Shape s;
        s.kind = Shape::Kind::Capsule;
        s.a = a;
        s.b = b;
        // The centre is kept at the middle of the segment, so it agrees with the two ends.
        s.center = (a + b) * 0.5f;
        s.radius = r;
        return s;
    };
    auto box = [](glm::vec3 c, glm::vec3 half, float yawDegrees) {
        Shape s;
        s.kind = Shape::Kind::Box;
        s.center = c;
        s.half = half;
        // The columns of the rotation matrix are the box's own axes, along which the half sizes
        // are measured.
        s.axes = glm::mat3_cast(engine::QuatFromEuler({0, yawDegrees, 0}));
        return s;
    };
    struct Case {
        const char* name;
        Shape s, t;
        bool overlap;
    };
    // Pairs sit just inside and just outside the limit, and exact touching counts as overlap. For
    // the sphere at a box corner, offsets of 0.3 on two axes give 0.42, under the radius 0.5,
    // while 0.4 gives 0.57. Boxes both turned 45 degrees meet when their centres are 2 apart: 1.4
    // on x and z is 1.98, and 1.45 is 2.05.
    const Case cases[] = {
        {"spheres touching", sphere({0, 0, 0}, 1), sphere({2, 0, 0}, 1), true},
        {"spheres apart", sphere({0, 0, 0}, 1), sphere({2.01f, 0, 0}, 1), false},
        {"sphere beside a capsule's middle", sphere({0.9f, 0, 0}, 0.5f), capsule({0, -2, 0}, {0, 2, 0}, 0.5f), true},
        {"sphere past a capsule's end", sphere({0, 3.1f, 0}, 0.5f), capsule({0, -2, 0}, {0, 2, 0}, 0.5f), false},
        {"crossed capsules", capsule({-2, 0, 0}, {2, 0, 0}, 0.1f), capsule({0, -2, 0.15f}, {0, 2, 0.15f}, 0.1f), true},
        {"skew capsules apart", capsule({-2, 0, 0}, {2, 0, 0}, 0.1f), capsule({0, -2, 0.3f}, {0, 2, 0.3f}, 0.1f), false},
        {"sphere near a box corner", sphere({1.3f, 0, 1.3f}, 0.5f), box({0, 0, 0}, {1, 1, 1}, 0), true},
        {"sphere off a box corner", sphere({1.4f, 0, 1.4f}, 0.5f), box({0, 0, 0}, {1, 1, 1}, 0), false},
        // Turned 45 degrees, the box's corner reaches 1.414 along x.
        {"turned box's corner", box({0, 0, 0}, {1, 1, 1}, 45), box({2.3f, 0, 0}, {1, 1, 1}, 0), true},
        {"turned box's face", box({0, 0, 0}, {1, 1, 1}, 45), box({2.5f, 0, 0}, {1, 1, 1}, 0), false},
        {"turned boxes face to face", box({0, 0, 0}, {1, 1, 1}, 45), box({1.4f, 0, 1.4f}, {1, 1, 1}, 45), true},
        {"turned boxes apart", box({0, 0, 0}, {1, 1, 1}, 45), box({1.45f, 0, 1.45f}, {1, 1, 1}, 45), false},
        {"capsule lying on a box", capsule({-3, 1.4f, 0}, {3, 1.4f, 0}, 0.5f), box({0, 0, 0}, {1, 1, 1}, 0), true},
        {"capsule above a box", capsule({-3, 1.6f, 0}, {3, 1.6f, 0}, 0.5f), box({0, 0, 0}, {1, 1, 1}, 0), false},
        {"capsule beside a turned box's face", capsule({0.9f, -3, 0.9f}, {0.9f, 3, 0.9f}, 0.5f), box({0, 0, 0}, {1, 1, 1}, 45),
         true},
        {"capsule off a turned box's face", capsule({1.3f, -3, 1.3f}, {1.3f, 3, 1.3f}, 0.5f), box({0, 0, 0}, {1, 1, 1}, 45),
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine::physics::Overlap(c.s, c.t), c.overlap) << c.name;
        // The answer must not depend on the argument order, which matters most where the two
        // shapes are of different kinds.
        EXPECT_EQ(engine::physics::Overlap(c.t, c.s), c.overlap) << c.name << " (swapped)";
    }
}

}  // namespace
