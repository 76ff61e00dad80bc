// Renderer visibility notices: a renderer's object hears when the renderer comes into some camera's
// view and when it is in none any more, decided from the cameras' frusta at each render pass.
#include "engine/render/render_pass.h"

#include "engine/scene_object.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using engine::Camera;
using engine::SceneObject;

// Writes what it hears into a shared log as "<name>+" (visible) and "<name>-" (invisible).
class VisibilityLog : public engine::Behaviour {
    SELVANE_OBJECT(VisibilityLog, engine::Behaviour, "Tests.VisibilityLog")
public:
    std::string* log = nullptr;
    std::function<void()> onVisible;

protected:
    // The log entry goes in before the hook runs, so a hook that destroys objects or throws still
    // leaves its own "+" behind.
    void OnBecameVisible() override {
        *log += sceneObject()->name() + "+ ";
        if (onVisible) onVisible();
    }
    void OnBecameInvisible() override { *log += sceneObject()->name() + "- "; }
};

// Builds a flat square centred on its transform, reaching 0.5 to each side in x and y and having
// no depth. The positions in the frustum cases are chosen against that half width.
std::shared_ptr<engine::Mesh> UnitQuad() {
    auto m = std::make_shared<engine::Mesh>("quad");
    m->SetVertices({{-0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}});
    m->SetTriangles({0, 1, 2, 2, 3, 0});
    return m;
}

class VisibilityTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Set after the base set-up. A square screen gives an aspect of 1, so an orthographic size
        // of 5 means 5 to each side in x as well as in y; another shape would move the left and
        // right edges the tests rely on.
        engine::Screen::SetResolution(32, 32);
    }
    // Orthographic, at the origin looking along +z: sees x, y in -5..5, z in 0.3..100.
    Camera* MakeCamera(const char* name) {
        auto* cam = SceneObject::Create(name)->AddComponent<Camera>();
        cam->SetOrthographic(true);
        cam->SetOrthographicSize(5);
        cam->SetFarClipPlane(100);
        return cam;
    }
    // A unit quad drawn by a mesh renderer, with a listener.
    SceneObject* MakeQuad(const char* name, glm::vec3 position) {
        auto* o = SceneObject::Create(name);
        o->transform()->SetPosition(position);
        o->AddComponent<engine::MeshFilter>()->SetSharedMesh(UnitQuad());
        o->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(engine::Material::DefaultMaterial());
        // All listeners write to the fixture's one string, so the text shows the order of notices
        // across objects as well as their number.
        o->AddComponent<VisibilityLog>()->log = &log;
        return o;
    }
    std::string Frame() {
        // Clearing first makes the result the notices of this one frame. Whatever was logged
        // between two calls is wiped here too.
        log.clear();
        engine::Engine::Tick(1.0f / 30);
        return log;
    }
    std::string log;
};

TEST_F(VisibilityTest, FrustumDecidesVisibleAndInvisible) {
    struct Case {
        const char* name;
        glm::vec3 position;
        bool seen;
    };
    // The view box is x, y in -5..5 and z in 0.3..100; the quad reaches 0.5 beyond its centre.
    const Case cases[] = {
        {"centre", {0, 0, 10}, true},
        {"partly over the right edge", {5.4f, 0, 10}, true},
        {"just past the right edge", {5.6f, 0, 10}, false},
        {"above", {0, 6, 10}, false},
        {"behind the camera", {0, 0, -1}, false},
        {"beyond the far plane", {0, 0, 101}, false},
        {"at the far plane", {0, 0, 100}, true},
    };
    // With a half width of 0.5, a centre at x 5.4 covers 4.9..5.9 and overlaps the edge at 5,
    // while 5.6 covers 5.1..6.1 and misses it. The quad has no depth, so at z 100 it just touches
    // the far plane and at 101 it is past it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::ResetForTests();
        // The resolution is set again after the reset, and the camera and quad are made anew, so a
        // case inherits nothing from the one before it.
        engine::Screen::SetResolution(32, 32);
        MakeCamera("Cam");
        auto* quad = MakeQuad("Q", c.position);
        EXPECT_EQ(Frame(), c.seen ? "Q+ " : "");
        EXPECT_EQ(quad->GetComponent<engine::MeshRenderer>()->isVisible(), c.seen);
        EXPECT_EQ(Frame(), "") << "no repeat while nothing changes";
    }
}

TEST_F(VisibilityTest, NoticesFollowChangesOverFrames) {
    Camera* left = MakeCamera("Left");
    Camera* right = MakeCamera("Right");
    // The left camera covers x -5..5 and this one 15..25. A quad at x 10 covers 9.5..10.5 and so
    // lies in the gap, in neither view.
    right->transform()->SetPosition({20, 0, 0});
    SceneObject* quad = MakeQuad("Q", {0, 0, 10});
    auto* renderer = quad->GetComponent<engine::MeshRenderer>();
    auto* listener = quad->GetComponent<VisibilityLog>();

    // The steps form one sequence: each starts from the state the previous one left, so they
    // cannot be reordered or run alone. The quad, for instance, stays on layer 3 from the mask
    // step onwards.
    struct Step {
        const char* name;
        std::function<void()> change;
        const char* heard;
    };
    const Step steps[] = {
        {"first seen by the left camera", [] {}, "Q+ "},
        {"from one camera's view into the other's: still visible", [&] { quad->transform()->SetPosition({20, 0, 10}); }, ""},
        {"out of every view", [&] { quad->transform()->SetPosition({10, 0, 10}); }, "Q- "},
        {"back in", [&] { quad->transform()->SetPosition({0, 0, 10}); }, "Q+ "},
        {"the seeing camera's mask drops the layer", [&] { quad->SetLayer(3); left->SetCullingMask(~(1u << 3)); }, "Q- "},
        {"the mask takes it again", [&] { left->SetCullingMask(~0u); }, "Q+ "},
        {"the seeing camera disabled", [&] { left->SetEnabled(false); }, "Q- "},
        {"enabled again", [&] { left->SetEnabled(true); }, "Q+ "},
        {"renderer disabled", [&] { renderer->SetEnabled(false); }, "Q- "},
        {"renderer enabled", [&] { renderer->SetEnabled(true); }, "Q+ "},
        {"object inactive: its enabled components still hear it left", [&] { quad->SetActive(false); }, "Q- "},
        {"object active again", [&] { quad->SetActive(true); }, "Q+ "},
        {"a disabled listener hears nothing", [&] { listener->SetEnabled(false); quad->transform()->SetPosition({10, 0, 10}); }, ""},
        {"and nothing is owed when it is enabled again", [&] { listener->SetEnabled(true); }, ""},
    };
    // While the quad is at x 0 the right camera cannot see it, so the left camera's mask and
    // enabled state alone decide the middle steps. In the last two the quad leaves while its
    // listener is off and is still out of view when the listener returns.
    for (const Step& s : steps) {
        s.change();
        EXPECT_EQ(Frame(), s.heard) << s.name;
    }
}

TEST_F(VisibilityTest, RendererDestroyedAloneTellsItsObject) {
    MakeCamera("Cam");
    SceneObject* quad = MakeQuad("Q", {0, 0, 10});
    SceneObject* other = MakeQuad("Other", {10, 0, 10});  // never seen: hears nothing
    EXPECT_EQ(Frame(), "Q+ ");
    // Only the renderer goes; the listener stays on the object and can hear the notice. The quad
    // counts as seen in the pass of the coming frame and is missed in the one after, hence "Q- "
    // one frame late.
    engine::Object::Destroy(quad->GetComponent<engine::MeshRenderer>());
    engine::Object::Destroy(other->GetComponent<engine::MeshRenderer>());
    EXPECT_EQ(Frame(), "") << "destroyed at the end of the frame, after its pass";
    EXPECT_EQ(Frame(), "Q- ");
    EXPECT_EQ(Frame(), "");
    // A whole object destroyed says nothing (no component is left to hear it).
    SceneObject* gone = MakeQuad("Gone", {0, 0, 10});
    EXPECT_EQ(Frame(), "Gone+ ");
    engine::Object::DestroyImmediate(gone);
    EXPECT_EQ(Frame(), "");
}

TEST_F(VisibilityTest, HandlerThatDestroysAndThrowsLeavesOthersNotified) {
    MakeCamera("Cam");
    SceneObject* a = MakeQuad("A", {-2, 0, 10});
    SceneObject* b = MakeQuad("B", {2, 0, 10});
    // A is told first, and its handler destroys B before B's turn, so no "B+" may appear. The
    // throw then has to end as one logged exception without stopping the frame.
    a->GetComponent<VisibilityLog>()->onVisible = [b] {
        engine::Object::DestroyImmediate(b);
        throw std::runtime_error("handler fault");
    };
    EXPECT_EQ(Frame(), "A+ ");
    EXPECT_EQ(CountOf(engine::LogType::Exception), 1);
    // The handler still holds the pointer to the destroyed B, so it is removed before more frames
    // run.
    a->GetComponent<VisibilityLog>()->onVisible = nullptr;
    SceneObject* c = MakeQuad("C", {0, 0, 10});
    (void)c;
    EXPECT_EQ(Frame(), "C+ ");
}

TEST_F(VisibilityTest, CameraRenderedByHandOutsideTheFrameCountsAtTheNextPass) {
    Camera* cam = MakeCamera("Cam");
    // A disabled camera is skipped by the frame's own pass, which leaves the call to Render below
    // as the one time it sees the quad. That sighting is reported by the next frame and has lapsed
    // by the one after.
    cam->SetEnabled(false);
    MakeQuad("Q", {0, 0, 10});
    cam->Render();
    EXPECT_EQ(Frame(), "Q+ ");
    EXPECT_EQ(Frame(), "Q- ") << "no camera rendered it in this frame";
}

}  // namespace
