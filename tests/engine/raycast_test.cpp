// Raycasting: the rectangle raycaster's geometry and drawing order, cameras, filters, and the event
// system's sort across raycasters.
#include "input_fixture.h"

#include "engine/render/camera.h"

#include <stdexcept>

namespace {

using engine::EventCamera;
using engine::Object;
using engine::PointerEventData;
using engine::RaycastResult;
using engine::Rect;
using engine::RectRaycaster;
using engine::SceneObject;
using input_test::InputTest;

// An orthographic camera looking along +z: a screen pixel is one world unit, measured from the
// camera's position and the lower-left corner of its screen rectangle.
class TestCamera : public engine::Behaviour, public EventCamera {
    SELVANE_OBJECT(TestCamera, engine::Behaviour, "Test.InputCamera")

public:
    Rect screenRect{0, 0, 1920, 1080};
    float depth = 0;

    engine::Component* eventCameraComponent() override { return this; }
    bool ScreenPointToEventRay(const glm::vec2& p, glm::vec3& origin, glm::vec3& direction) const override {
        // With the camera at (0, 0, -10) and a screen rectangle starting at 0, pixel (150, 150)
        // gives a ray from (150, 150, -10), which meets the plane z = 0 at distance 10.
        origin = transform()->position() + glm::vec3(p - screenRect.min(), 0.0f);
        direction = {0, 0, 1};
        // Succeeds for any point, even one outside screenRect, so leaving such points out is up to
        // the code that asks for the ray.
        return true;
    }
    Rect eventScreenRect() const override { return screenRect; }
    float eventDepth() const override { return depth; }
};

// A raycast group (a canvas group): blocks or not, ignores the groups above it or not.
class Group : public engine::Behaviour, public engine::RaycastFilter {
    SELVANE_OBJECT(Group, engine::Behaviour, "Test.InputGroup")

public:
    // True makes the group answer "valid", which leaves the objects below it open to hits; false
    // rejects the location and hides them.
    bool blocks = true;
    bool ignoreParents = false;
    bool IsRaycastLocationValid(const glm::vec2&, EventCamera*) override { return blocks; }
    // Marks this filter as a group. The distinction matters because a group that ignores its
    // parents switches off only the groups above it, not plain filters.
    bool IsRaycastGroup() const override { return true; }
    bool IgnoresParentGroups() const override { return ignoreParents; }
};

// A filter that runs an action when asked, then answers.
class Hook : public engine::Behaviour, public engine::RaycastFilter {
    SELVANE_OBJECT(Hook, engine::Behaviour, "Test.InputHook")

public:
    // Must be set before a raycast reaches the hook, since calling an empty std::function throws.
    // It may destroy objects, which is how the tests change the scene in the middle of a raycast.
    std::function<bool()> answer;
    bool IsRaycastLocationValid(const glm::vec2&, EventCamera*) override { return answer(); }
};

class RaycastTest : public InputTest {
protected:
    // The names of what lies under `p`, front first.
    std::string Hits(glm::vec2 p) {
        // Only the position is filled in, so a call does not depend on earlier pointer events.
        PointerEventData data;
        data.position = p;
        std::vector<RaycastResult> hits;
        eventSystem->RaycastAll(data, hits);
        std::string out;
        for (size_t i = 0; i < hits.size(); ++i) {
            EXPECT_EQ(hits[i].index, static_cast<int>(i));
            // Names are joined by single spaces, so "Later C P" means three hits with Later in
            // front. Test objects therefore need names without spaces.
            out += (i ? " " : "") + hits[i].object->name();
        }
        last = hits;
        return out;
    }
    // The full results of the latest Hits call, for checks on more than names. Each call replaces
    // them, so read them before calling Hits again.
    std::vector<RaycastResult> last;
};

TEST_F(RaycastTest, RectanglesAreHitInsideTheirEdgesFrontFirst) {
    MakeWorld();
    Box("R", canvas, 100, 100, 200, 100);
    auto* turned = Box("Turned", canvas, 500, 500, 200, 100);
    turned->rectTransform()->SetPivot({0.5f, 0.5f});
    // Unturned it would cover x 400 to 600 and y 450 to 550. The turn swaps these, so (500, 590)
    // is now in and (590, 500) is now out.
    turned->transform()->SetLocalEulerAngles({0, 0, 90});  // now 100 wide, 200 high about (500, 500)
    // Scaled to twice its width it reaches x = 1200, and the point tested, x = 1150, is hit only
    // because of the scale.
    Box("Wide", canvas, 1000, 0, 100, 100)->transform()->SetLocalScale({2, 1, 1});
    Box("Flat", canvas, 1300, 0, 100, 100)->transform()->SetLocalScale({1, 1, 0});
    Box("Thin", canvas, 1500, 0, 100, 100)->transform()->SetLocalScale({0, 1, 1});
    Box("Off", canvas, 1700, 0, 100, 100)->SetActive(false);
    Box("Unmarked", canvas, 1700, 200, 100, 100)->GetComponent<engine::RectRaycastTarget>()->SetEnabled(false);
    auto* twice = Box("Twice", canvas, 1700, 400, 100, 100);
    twice->AddComponent<engine::RectRaycastTarget>();
    twice->GetComponent<engine::RectRaycastTarget>()->SetEnabled(false);  // the other one still marks it
    // P, its child C and the later sibling Later all cover (60, 660), which makes that point the
    // check of drawing order.
    auto* p = Box("P", canvas, 0, 600, 300, 300);
    Box("C", p, 0, 0, 100, 100);
    Box("Later", canvas, 50, 650, 100, 100);
    auto* hidden = Box("Hidden", canvas, 800, 800, 100, 100, false);
    hidden->SetActive(false);
    Box("UnderHidden", hidden, 0, 0, 50, 50);
    // Spans x from -100 to 100, so it straddles the screen's left edge: (50, 350) hits, while (-1,
    // 350) is inside the rectangle but off the screen.
    Box("Edge", canvas, -100, 300, 200, 100);
    // Stretched anchors inside a parent: the right half of a 400 x 200 box at (1000, 600), 10 pixels in.
    auto* stretch = Box("Stretch", canvas, 1000, 600, 400, 200, false);
    auto* fill = Box("Fill", stretch, 0, 0, 0, 0);
    fill->rectTransform()->SetAnchorMin({0.5f, 0});
    fill->rectTransform()->SetAnchorMax({1, 1});
    fill->rectTransform()->SetPivot({0.5f, 0.5f});
    // The anchors span x 1200 to 1400 and y 600 to 800. Taking 20 off each size about a centred
    // pivot leaves x 1210 to 1390 and y 610 to 790, and the last four points probe those edges.
    fill->rectTransform()->SetSizeDelta({-20, -20});

    struct Case {
        glm::vec2 point;
        const char* hits;
    };
    std::vector<Case> cases = {
        {{100, 100}, "R"},          // lower-left corner: in
        {{299.9f, 199.9f}, "R"},
        {{300, 150}, ""},           // right edge: out
        {{200, 200}, ""},           // top edge: out
        {{99.9f, 150}, ""},
        {{500, 590}, "Turned"},
        {{590, 500}, ""},
        {{1150, 50}, "Wide"},
        {{1350, 50}, "Flat"},       // a zero z scale does not matter to a flat rectangle
        {{1500, 50}, ""},           // a zero width scale hits nothing
        {{1750, 50}, ""},
        {{1750, 250}, ""},
        {{1750, 450}, "Twice"},
        {{60, 660}, "Later C P"},   // later siblings over earlier ones, children over parents
        {{820, 820}, ""},
        {{50, 350}, "Edge"},
        {{-1, 350}, ""},            // off the screen, even where a rectangle is
        {{1210, 610}, "Fill"},
        {{1389, 789}, "Fill"},
        {{1209, 700}, ""},
        {{1390, 700}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Hits(c.point), c.hits) << c.point.x << "," << c.point.y;
    // Repeated because the loop's final case left `last` empty, and asserted because the lines
    // below index it.
    ASSERT_EQ(Hits({60, 660}), "Later C P");
    // R, Turned, Wide, Flat, Thin, Unmarked, Twice, P, C and Later count from 1 to 10. Off is
    // inactive and takes no number; Unmarked takes one although it cannot be hit.
    EXPECT_EQ(last[0].depth, 10);  // the canvas is 0, then every active object in drawing order
    // Without a camera there is no ray to measure: the distance is 0 and the world position is the
    // screen point at z = 0.
    EXPECT_EQ(last[0].distance, 0.0f);
    EXPECT_EQ(last[0].worldPosition, glm::vec3(60, 660, 0));
    EXPECT_EQ(last[0].worldNormal, glm::vec3(0, 0, -1));
    EXPECT_EQ(last[0].screenPosition, glm::vec2(60, 660));
    EXPECT_EQ(last[0].raycaster.get(), raycaster);
}

TEST_F(RaycastTest, ACameraSeesOnlyItsPartOfTheScreenAndWhatIsInFront) {
    MakeWorld();
    auto* camera = SceneObject::Create("Camera")->AddComponent<TestCamera>();
    camera->transform()->SetPosition({0, 0, -10});
    camera->screenRect = {0, 0, 960, 1080};
    raycaster->SetEventCamera(camera);
    Box("Front", canvas, 100, 100, 100, 100);
    auto* behind = Box("Behind", canvas, 300, 100, 100, 100);
    auto* rt = behind->rectTransform();
    // Puts the rectangle at z = -20, behind the camera at -10 that looks along +z, so the ray can
    // never reach it.
    rt->SetLocalPosition({rt->localPosition().x, rt->localPosition().y, -20});
    Box("Right", canvas, 1000, 100, 100, 100);

    EXPECT_EQ(Hits({150, 150}), "Front");
    EXPECT_FLOAT_EQ(last[0].distance, 10.0f);
    EXPECT_EQ(last[0].camera.get(), camera);
    EXPECT_EQ(Hits({350, 150}), "");
    EXPECT_EQ(Hits({1050, 150}), "");  // outside the camera's screen rectangle

    // The press camera is the camera of the press raycast; it reads null once destroyed.
    source->Press(0, {150, 150});
    // The press is only queued on the source; the frame makes the event system raycast and fill in
    // the pointer's data.
    Frame();
    auto data = eventSystem->GetPointerData(0);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->pressEventCamera(), camera);
    EXPECT_EQ(data->enterEventCamera(), camera);
    Object::DestroyImmediate(camera->sceneObject());
    EXPECT_EQ(data->pressEventCamera(), nullptr);
    EXPECT_EQ(raycaster->eventCamera(), nullptr);  // and the raycaster sees as an overlay
    // The same point gave nothing a moment ago. With the camera gone, its 960 pixel wide screen
    // rectangle no longer limits the raycaster.
    EXPECT_EQ(Hits({1050, 150}), "Right");
}

// The engine's camera is an event camera: what it shows at a screen point is what is hit there, and
// nothing is hit outside its pixel rectangle.
TEST_F(RaycastTest, TheEngineCameraCastsTheRays) {
    struct Case {
        const char* name;
        bool orthographic;
        Rect viewport;
        glm::vec2 outside;  // a screen point outside the camera's pixel rectangle
    };
    std::vector<Case> cases = {
        {"orthographic", true, {0, 0, 1, 1}, {-5, 540}},
        {"perspective", false, {0, 0, 1, 1}, {1925, 540}},
        {"perspective, right half", false, {0.5f, 0, 0.5f, 1}, {900, 540}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each camera gets a fresh world, so no camera, box or press carries over from the case
        // before.
        Restart();
        MakeWorld();
        auto* camera = SceneObject::Create("Camera")->AddComponent<engine::Camera>();
        camera->transform()->SetPosition({960, 540, -1000});
        camera->SetOrthographic(c.orthographic);
        camera->SetOrthographicSize(540);
        camera->SetRect(c.viewport);
        raycaster->SetEventCamera(camera);
        // Being under every ray, the floor makes a miss meaningful: an empty result must come from
        // the camera's pixel rectangle, not from a lack of things to hit.
        auto* floor = Box("Floor", canvas, -5000, -5000, 12000, 12000);  // behind B, under every ray
        auto* rt = floor->rectTransform();
        rt->SetLocalPosition({rt->localPosition().x, rt->localPosition().y, 10});
        Box("B", canvas, 900, 500, 120, 80);

        // Turns a position on the canvas plane into the pixel where this camera shows it, so the
        // same checks serve all three cameras.
        auto screen = [&](float x, float y) { return glm::vec2(camera->WorldToScreenPoint({x, y, 0})); };
        EXPECT_EQ(Hits(screen(960, 540)), "B Floor");
        EXPECT_EQ(last[0].camera.get(), camera);
        // The centre ray runs along the camera's axis and starts on the near plane, so the
        // distance to the canvas at z = 0 is 1000 less the near distance.
        EXPECT_NEAR(last[0].distance, 1000 - camera->nearClipPlane(), 1e-2);
        EXPECT_NEAR(last[0].worldPosition.x, 960, 1e-2);
        // B covers x 900 to 1020 and y 500 to 580. This point is 2 units inside its upper right
        // corner; the next two are 2 units outside its right and lower edges.
        EXPECT_EQ(Hits(screen(1018, 578)), "B Floor");
        EXPECT_EQ(Hits(screen(1022, 540)), "Floor");
        EXPECT_EQ(Hits(screen(960, 498)), "Floor");
        EXPECT_EQ(Hits(c.outside), "");

        source->Press(0, screen(960, 540));
        Frame();
        auto data = eventSystem->GetPointerData(0);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->pressEventCamera(), camera);
    }
}

TEST_F(RaycastTest, HitsSortAcrossRaycasters) {
    struct Setup {
        bool camera;
        float cameraDepth;
        float cameraZ;
        int layer;
        int order;
        int nesting;  // parents between the raycaster's object and the target (raises its depth)
    };
    struct Case {
        const char* name;
        Setup a, b;
        const char* front;  // the name of the first hit
    };
    Setup overlay{false, 0, 0, 0, 0, 0};
    Setup cam{true, 0, -10, 0, 0, 0};
    // The rows go down the sort keys in order of weight, and some give the loser a better value on
    // a weaker key: layer 1 with order -5 beats layer 0 with order 0, and order 5 beats order 2
    // despite three levels of nesting. A is created first, so a win for B cannot come from the tie
    // rule.
    std::vector<Case> cases = {
        {"an overlay is in front of any camera", {true, 5, -10, 9, 9, 0}, overlay, "B"},
        {"a camera of higher depth", cam, {true, 1, -10, 0, 0, 0}, "B"},
        {"a higher sorting layer", overlay, {false, 0, 0, 1, -5, 0}, "B"},
        {"a higher sorting order", {false, 0, 0, 0, 5, 0}, {false, 0, 0, 0, 2, 3}, "A"},
        {"a higher depth", overlay, {false, 0, 0, 0, 0, 2}, "B"},
        {"a nearer hit", {true, 0, -30, 0, 0, 0}, cam, "B"},
        {"all equal: the raycaster created first", overlay, overlay, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        // Hits asks the fixture's eventSystem, so it has to be set again after the restart;
        // MakeWorld is not used because each case builds two canvases of its own.
        eventSystem = SceneObject::Create("EventSystem")->AddComponent<engine::EventSystem>();
        for (const char* name : {"A", "B"}) {
            const Setup& s = name[0] == 'A' ? c.a : c.b;
            auto* root = SceneObject::CreateWithRect(std::string(name) + "Canvas");
            // With its lower-left corner as pivot, each canvas covers the same area, so one screen
            // point reaches both targets with or without a camera.
            root->rectTransform()->SetPivot({0, 0});
            root->rectTransform()->SetSizeDelta({1920, 1080});
            auto* r = root->AddComponent<RectRaycaster>();
            r->SetSortingLayer(s.layer);
            r->SetSortingOrder(s.order);
            if (s.camera) {
                auto* camera = SceneObject::Create(std::string(name) + "Camera")->AddComponent<TestCamera>();
                camera->transform()->SetPosition({0, 0, s.cameraZ});
                camera->depth = s.cameraDepth;
                r->SetEventCamera(camera);
            }
            SceneObject* parent = root;
            // The parents are made as non-targets: they raise the depth of the box inside without
            // adding hits of their own.
            for (int i = 0; i < s.nesting; ++i) parent = Box("Nest", parent, 0, 0, 1920, 1080, false);
            Box(name, parent, 0, 0, 100, 100);
        }
        std::string hits = Hits({50, 50});
        // "A B" or "B A" is three characters, so this confirms that both were hit and the case is
        // decided by order alone.
        ASSERT_EQ(hits.size(), 3u);
        EXPECT_EQ(hits.substr(0, 1), c.front);
    }
}

TEST_F(RaycastTest, FiltersAndGroupsOnTheWayUp) {
    struct Case {
        const char* name;
        std::function<void(SceneObject* parent, SceneObject* mid, SceneObject* target)> setup;
        bool hit;
    };
    // Returns the group so that a case can go on to disable it.
    auto group = [](SceneObject* o, bool blocks, bool ignoreParents = false) {
        auto* g = o->AddComponent<Group>();
        g->blocks = blocks;
        g->ignoreParents = ignoreParents;
        return g;
    };
    std::vector<Case> cases = {
        {"no filter", [](auto*, auto*, auto*) {}, true},
        {"a blocking group above", [&](auto* p, auto*, auto*) { group(p, false); }, false},
        {"a disabled blocking group", [&](auto* p, auto*, auto*) { group(p, false)->SetEnabled(false); }, true},
        {"a group that ignores its parents shields from a blocking one",
         [&](auto* p, auto* m, auto*) {
             group(p, false);
             group(m, true, true);
         },
         true},
        {"but not from a plain filter above it",
         [&](auto* p, auto* m, auto*) {
             // The area does not contain the tested point (10, 10), so this filter says no. The
             // group on mid shields the target from other groups only, and the answer stands.
             p->template AddComponent<input_test::AreaFilter>()->area = {500, 500, 10, 10};
             group(m, true, true);
         },
         false},
        {"a filter on the target itself",
         [](auto*, auto*, auto* t) { t->template AddComponent<input_test::AreaFilter>()->area = {0, 0, 20, 20}; }, true},
        {"a filter above the raycaster's object is not asked",
         [](auto*, auto*, auto* t) {
             auto* above = SceneObject::Create("Above");
             above->AddComponent<input_test::AreaFilter>()->area = {500, 500, 1, 1};
             // The root is looked up before the move, while it is still the canvas. The filter on
             // the new parent would reject (10, 10), so a hit shows that the walk up stops at the
             // raycaster's object.
             t->transform()->root()->SetParent(above->transform(), false);
         },
         true},
        {"a filter that throws counts as no",
         [](auto*, auto* m, auto*) { m->template AddComponent<Hook>()->answer = []() -> bool { throw std::runtime_error("bad filter"); }; },
         false},
        {"a filter that destroys the target",
         [](auto*, auto* m, auto* t) {
             // The filter answers yes, but the target is gone by then. It must not be reported, so
             // the raycast has to check that the target still exists after asking the filters.
             m->template AddComponent<Hook>()->answer = [t] {
                 Object::DestroyImmediate(t);
                 return true;
             };
         },
         false},
        {"a filter that destroys the raycaster's canvas",
         [](auto* p, auto*, auto* t) {
             p->template AddComponent<Hook>()->answer = [t] {
                 // Takes away the raycaster itself along with the target while its raycast is
                 // still running; the result must be empty and no exception logged.
                 Object::DestroyImmediate(t->transform()->root()->sceneObject());
                 return true;
             };
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed for each case, as some destroy or reparent the canvas. It also has to clear the
        // log, because the cases after the throwing one expect no exceptions.
        Restart();
        MakeWorld();
        // Parent and Mid only carry filters and are not targets, so the sole name that can come
        // back is "Target".
        auto* parent = Box("Parent", canvas, 0, 0, 500, 500, false);
        auto* mid = Box("Mid", parent, 0, 0, 500, 500, false);
        auto* target = Box("Target", mid, 0, 0, 100, 100);
        c.setup(parent, mid, target);
        EXPECT_EQ(Hits({10, 10}), c.hit ? "Target" : "");
        // The throwing case is recognised by its name, so the text here must match the table's.
        // Its exception is caught and logged once instead of reaching the test.
        EXPECT_EQ(CountOf(engine::LogType::Exception), std::string(c.name) == "a filter that throws counts as no" ? 1 : 0);
    }
}

}  // namespace
