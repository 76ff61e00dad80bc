// Camera-bound scenery: the mask quad's sizes, its colour tweens, and the backdrops that follow the
// main camera (the tile table of the worked example, the guards on the tile index and width, running
// out of tiles and reading the children again).
#include <gtest/gtest.h>

#include "tests/script_fixture.h"

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/math.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/render_pass.h"
#include "engine/render/shader.h"
#include "engine/scene_object.h"
#include "scene/camera_follow_movement.h"
#include "scene/camera_mask.h"
#include "script/class.h"

namespace {

using Framework::CameraMask;
using Game::FollowCameraMovement;
using Game::TileFollowCameraMovement;

// Runs the camera mask and the two camera followers against a live scene and checks what they
// leave in transforms, meshes and property blocks. The fixture builds a camera object under the
// name the followers look for and records error logs, so a test can move the camera, let a frame
// pass and then read both the scene and the messages. Settings such as ranges and widths are
// changed before the frame that should see them. Objects and errors add up within a test, so later
// steps either match error text or compare against an earlier count.
class SceneryTest : public ScriptEngineTest {
protected:
    void SetUp() override {
        ScriptEngineTest::SetUp();
        // The callback captures this fixture, so TearDown has to disconnect it before the fixture
        // goes away.
        hook = engine::Application::logMessageReceived().Connect(
            [this](const std::string& message, const std::string&, engine::LogType type) {
                if (type == engine::LogType::Error) errors.push_back(message);
            });
        cameraObject = engine::SceneObject::Create("MainCamera");
        camera = cameraObject->AddComponent<engine::Camera>();
    }
    void TearDown() override {
        engine::Application::logMessageReceived().Disconnect(hook);
        ScriptEngineTest::TearDown();
    }
    int ErrorCount(const std::string& text) const {
        int n = 0;
        // Adds one per matching message, however often the text occurs inside it.
        for (const auto& e : errors) n += e.find(text) != std::string::npos;
        return n;
    }
    // Sets the position first and then runs one 0.02 s frame, so the followers have reacted by the
    // time it returns. The default y and z are the values the tests later expect on the followers.
    void MoveCamera(float x, float y = 3.0f, float z = -4.0f) {
        cameraObject->transform()->SetPosition({x, y, z});
        engine::Engine::Tick(0.02f);
    }
    // Tile index -> world x of the shown tiles.
    static std::map<int, float> Shown(const TileFollowCameraMovement& t) {
        // Keyed by tile index, so the order of the list doesn't matter in comparisons. Two tiles
        // with the same index would collapse into one entry and show up as a missing tile.
        std::map<int, float> out;
        for (const auto& m : t.usingMovementList()) out[m.tileIndex] = m.transform->position().x;
        return out;
    }
    TileFollowCameraMovement* MakeTiles(int children) {
        engine::SceneObject* backdrop = engine::SceneObject::Create("Backdrop");
        for (int i = 0; i < children; ++i) engine::SceneObject::Create("tile" + std::to_string(i), backdrop->transform());
        auto* tiles = backdrop->AddComponent<TileFollowCameraMovement>();
        // Wide enough that the camera positions used with it stay inside; a test about leaving the
        // range sets a narrower one.
        tiles->xRange = {-1000.0f, 1000.0f};
        return tiles;
    }

    engine::ConnectionId hook = 0;
    std::vector<std::string> errors;
    engine::SceneObject* cameraObject = nullptr;
    engine::Camera* camera = nullptr;
};

TEST_F(SceneryTest, MaskQuadFillsTheViewAtTheFarPlane) {
    engine::Screen::SetResolution(2000, 1000);  // aspect 2
    struct Case {
        bool ortho;
        float fovOrSize;
        float halfW, halfH;
        engine::TransparencySortMode sort;
    };
    // In perspective the half height is tan(60 / 2 degrees) x 100 = 57.735, and aspect 2 doubles
    // it to 115.470. In orthographic mode the size is already the half height, so 5 gives 10 by 5
    // whatever the far plane is.
    const Case cases[] = {
        {false, 60.0f, 115.470f, 57.735f, engine::TransparencySortMode::CustomAxis},
        {true, 5.0f, 10.0f, 5.0f, engine::TransparencySortMode::Orthographic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ortho ? "orthographic" : "perspective");
        camera->SetOrthographic(c.ortho);
        if (c.ortho) camera->SetOrthographicSize(c.fovOrSize);
        else camera->SetFieldOfView(c.fovOrSize);
        camera->SetFarClipPlane(100.0f);
        // Both passes use the same camera object. The first finds no quad and creates it; the
        // second finds that quad and only rebuilds its mesh, so both paths are held to the same
        // expectations.
        auto* mask = CameraMask::Get(cameraObject);
        if (!mask->mask()) mask->CreateMask(8, nullptr);
        else mask->RefreshMaskMesh();
        engine::SceneObject* quad = mask->mask();
        EXPECT_EQ(quad->name(), "CameraMask");
        EXPECT_EQ(quad->layer(), 8);
        EXPECT_EQ(quad->transform()->localPosition(), glm::vec3(0, 0, -10));
        // The scale enlarges the quad by a tenth in x and y. It sits on the transform, so the
        // vertex sizes in the table are those before scaling.
        EXPECT_EQ(quad->transform()->localScale(), glm::vec3(1.1f, 1.1f, 1.0f));
        const auto& mesh = quad->GetComponent<engine::MeshFilter>()->sharedMesh();
        // Stops the test here on a wrong count, because the loop below indexes four vertices.
        ASSERT_EQ(mesh->vertices().size(), 4u);
        // Corners run top left, top right, bottom right, bottom left; the index list below joins
        // them into two triangles sharing the diagonal from 0 to 2.
        const glm::vec3 want[] = {{-c.halfW, c.halfH, 100}, {c.halfW, c.halfH, 100}, {c.halfW, -c.halfH, 100}, {-c.halfW, -c.halfH, 100}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(mesh->vertices()[i].x, want[i].x, 1e-3f);
            EXPECT_NEAR(mesh->vertices()[i].y, want[i].y, 1e-3f);
            EXPECT_EQ(mesh->vertices()[i].z, want[i].z);
        }
        EXPECT_EQ(mesh->GetTriangles(0), (std::vector<int>{0, 1, 2, 2, 3, 0}));
        EXPECT_EQ(camera->transparencySortMode(), c.sort);
    }
}

TEST_F(SceneryTest, MaskColourTweensFromClearAndBackToTheMaterialsColour) {
    auto* mask = CameraMask::Get(cameraObject);
    mask->SetColor("#FF0000");  // before CreateMask: nothing to colour
    mask->DoSetColor("#FF0000", 1.0f);
    // Gives the tween requested without a mask a frame in which to run; getting past it is the
    // check.
    engine::Engine::Tick(0.1f);
    auto material = std::make_shared<engine::Material>(engine::Shader::Find("Selvane/Unlit/Color"));
    material->SetColor("_Color", engine::Color(0.2f, 0.4f, 0.6f, 1.0f));
    mask->CreateMask(0, material);
    EXPECT_EQ(mask->originColor(), engine::Color(0.2f, 0.4f, 0.6f, 1.0f));
    // With no block set yet, the first tween has to start from clear and not from the material's
    // colour.
    EXPECT_FALSE(mask->meshRenderer()->HasPropertyBlock());

    mask->DoSetColor("#FF0000", 1.0f);
    engine::Engine::Tick(0.02f);  // the tween starts from the block's clear colour
    engine::Engine::Tick(0.5f);
    engine::MaterialPropertyBlock block;
    mask->meshRenderer()->GetPropertyBlock(block);
    const engine::Color mid = block.GetColor(CameraMask::COLOR_ID());
    EXPECT_GT(mid.r, 0.0f);
    EXPECT_LT(mid.r, 1.0f);
    // Clear and red both have zero green, so green stays exactly 0 on the way. A start from the
    // material's 0.4 green would leave some here.
    EXPECT_EQ(mid.g, 0.0f);
    // Brings the time past the 1 s duration, so the end colour must be hit exactly.
    engine::Engine::Tick(0.6f);
    mask->meshRenderer()->GetPropertyBlock(block);
    EXPECT_EQ(block.GetColor(CameraMask::COLOR_ID()), engine::Color(1, 0, 0, 1));

    mask->DoResetColor(0.5f);
    engine::Engine::Tick(0.02f);
    engine::Engine::Tick(0.6f);
    mask->meshRenderer()->GetPropertyBlock(block);
    const engine::Color back = block.GetColor(CameraMask::COLOR_ID());
    EXPECT_NEAR(back.r, 0.2f, 1e-5f);
    EXPECT_NEAR(back.b, 0.6f, 1e-5f);

    // A kill leaves the colour where it was.
    mask->DoSetColor("#FFFFFF", 1.0f);
    engine::Engine::Tick(0.02f);
    engine::Engine::Tick(0.3f);
    mask->DoKill();
    mask->meshRenderer()->GetPropertyBlock(block);
    // Read after the kill, at about a third of the way to white. The green check below also rules
    // out a kill that jumps to the end colour.
    const engine::Color killed = block.GetColor(CameraMask::COLOR_ID());
    engine::Engine::Tick(1.0f);
    mask->meshRenderer()->GetPropertyBlock(block);
    EXPECT_EQ(block.GetColor(CameraMask::COLOR_ID()), killed);
    EXPECT_LT(killed.g, 1.0f);

    // A tween on an earlier mask outlives a second CreateMask and then the component: it writes nothing.
    engine::MeshRenderer* first = mask->meshRenderer();
    mask->DoSetColor("#00FF00", 1.0f);
    engine::Engine::Tick(0.02f);
    // Gives the component a new mask while the tween still belongs to the first renderer, which is
    // why that pointer was saved above.
    mask->CreateMask(0, material);
    engine::Object::DestroyImmediate(mask);
    first->GetPropertyBlock(block);
    // Taken after the component is destroyed. The next tick falls well within the tween's 1 s, so
    // a tween still writing would change this colour.
    const engine::Color left = block.GetColor(CameraMask::COLOR_ID());
    engine::Engine::Tick(0.5f);
    first->GetPropertyBlock(block);
    EXPECT_EQ(block.GetColor(CameraMask::COLOR_ID()), left);
}

TEST_F(SceneryTest, TilesOfTheWorkedExample) {
    auto* tiles = MakeTiles(3);
    MoveCamera(47.0f);
    EXPECT_EQ(tiles->tileRange().min, -150.0f);
    EXPECT_EQ(tiles->tileRange().max, 150.0f);
    // (47 + 150) / 30 = 6.57, which truncates to 6. The centre of tile 6 is -150 + 6 x 30 + 15 =
    // 45, and one neighbour is shown on each side.
    EXPECT_EQ(tiles->currentTileIndex(), 6);
    EXPECT_EQ(Shown(*tiles), (std::map<int, float>{{5, 15.0f}, {6, 45.0f}, {7, 75.0f}}));
    for (const auto& m : tiles->usingMovementList()) {
        EXPECT_EQ(m.transform->position().y, 3.0f);
        EXPECT_EQ(m.transform->position().z, -4.0f);
    }
    // From tile 6 to tile 8: 5 and 6 go back to the idle list far away, 7 stays, 8 and 9 come.
    const engine::Transform* seven = nullptr;
    for (const auto& m : tiles->usingMovementList()) if (m.tileIndex == 7) seven = m.transform.get();
    // (100 + 150) / 30 = 8.33 gives tile 8, so the shown tiles become 7 to 9.
    MoveCamera(100.0f);
    EXPECT_EQ(Shown(*tiles), (std::map<int, float>{{7, 75.0f}, {8, 105.0f}, {9, 135.0f}}));
    // The same transform must still carry index 7: a tile that remains in view is kept, not
    // swapped for another.
    for (const auto& m : tiles->usingMovementList()) if (m.tileIndex == 7) EXPECT_EQ(m.transform.get(), seven);
    // Left of the stretch: -1 / 30 truncates toward zero.
    MoveCamera(-151.0f);
    EXPECT_EQ(tiles->currentTileIndex(), 0);
    for (const auto& m : tiles->poolMovementList()) EXPECT_EQ(m.transform->position().x, -2147483648.0f);
}

TEST_F(SceneryTest, TilesReSynchroniseAfterLeavingTheRange) {
    auto* tiles = MakeTiles(3);
    // Narrower than the tiles' own stretch, so the camera can leave the range at x = 200.
    tiles->xRange = {0.0f, 100.0f};
    MoveCamera(47.0f);
    const glm::quat turned = engine::AngleAxis(-30.0f, engine::kVectorRight);
    // Set after the last frame inside the range, so the tiles can only pick this rotation up when
    // the camera returns.
    cameraObject->transform()->SetRotation(turned);
    MoveCamera(200.0f, 9.0f, 9.0f);  // outside: frozen
    for (const auto& m : tiles->usingMovementList()) EXPECT_EQ(m.transform->position().y, 3.0f);
    // Displaces the frozen tiles by hand; without this, a return that copied nothing would still
    // show the right positions.
    for (const auto& m : tiles->usingMovementList()) m.transform->SetPosition({0, 0, 0});
    MoveCamera(47.0f, 3.0f, -4.0f);  // back where the last copy was made: copied all the same
    EXPECT_EQ(Shown(*tiles), (std::map<int, float>{{5, 15.0f}, {6, 45.0f}, {7, 75.0f}}));
    for (const auto& m : tiles->usingMovementList()) {
        EXPECT_EQ(m.transform->position().y, 3.0f);
        EXPECT_TRUE(engine::ApproxEqual(m.transform->rotation(), turned));
    }
}

TEST_F(SceneryTest, TileIndexIsGuardedAndAZeroWidthIsRefused) {
    struct Case {
        float x;
        int want;
    };
    // -181 is the first case more than a whole tile to the left: -31 / 30 = -1.03 gives -1. Values
    // too large for an int stop just short of its limits, leaving room for index - 1 and index + 1
    // without overflow, and NaN gives 0.
    const Case cases[] = {{47.0f, 6}, {-151.0f, 0}, {-181.0f, -1}, {3e38f, INT_MAX - 1}, {-3e38f, INT_MIN + 2},
                          {NAN, 0}, {INFINITY, INT_MAX - 1}};
    for (const Case& c : cases) {
        // A start value that no case expects, so a call that returned true without writing the
        // index would fail.
        int index = 12345;
        ASSERT_TRUE(TileFollowCameraMovement::TileIndexOf(c.x, -150.0f, 30.0f, index));
        EXPECT_EQ(index, c.want) << c.x;
    }
    int index = 0;
    for (float w : {0.0f, -30.0f, NAN}) EXPECT_FALSE(TileFollowCameraMovement::TileIndexOf(47.0f, -150.0f, w, index));

    auto* tiles = MakeTiles(3);
    tiles->tileWidth = 0.0f;
    MoveCamera(47.0f);
    // A second frame with the bad width: the error must not be repeated each frame.
    MoveCamera(48.0f);
    EXPECT_FALSE(tiles->valid());
    EXPECT_EQ(ErrorCount("tile width"), 1);
    // Correcting the width is enough to recover; the component isn't added again.
    tiles->tileWidth = 30.0f;
    MoveCamera(47.0f);
    EXPECT_EQ(tiles->usingMovementList().size(), 3u);
}

TEST_F(SceneryTest, TilesWithoutChildrenOrTooFewOfThem) {
    auto* none = MakeTiles(0);
    cameraObject->SetName("NotYet");  // waits for "MainCamera" without a word
    MoveCamera(47.0f);
    EXPECT_EQ(ErrorCount("At least need a child."), 0);
    cameraObject->SetName("MainCamera");
    MoveCamera(47.0f);
    // The second frame checks that the missing child is reported once.
    MoveCamera(47.0f);
    EXPECT_FALSE(none->valid());
    EXPECT_EQ(ErrorCount("At least need a child."), 1);

    // One child is copied up to the pool count; the copies share its mesh and material.
    auto* one = MakeTiles(1);
    engine::SceneObject* tile0 = one->transform()->GetChild(0)->sceneObject();
    auto mesh = std::make_shared<engine::Mesh>("TileMesh");
    tile0->AddComponent<engine::MeshFilter>()->SetSharedMesh(mesh);
    auto material = std::make_shared<engine::Material>(engine::Shader::Find("Selvane/Unlit/Texture"));
    tile0->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(material);
    // The log already holds the error from the childless backdrop, which is still in the scene, so
    // copying is judged by whether the count grows.
    const size_t errorsBefore = errors.size();
    MoveCamera(47.0f);
    EXPECT_EQ(one->transform()->childCount(), 3);
    engine::SceneObject* copy = one->transform()->GetChild(1)->sceneObject();
    EXPECT_EQ(copy->name(), "tile0(Clone)");
    EXPECT_EQ(copy->GetComponent<engine::MeshFilter>()->sharedMesh(), mesh);
    EXPECT_EQ(copy->GetComponent<engine::MeshRenderer>()->sharedMaterial(), material);
    EXPECT_EQ(errors.size(), errorsBefore);
    EXPECT_EQ(one->usingMovementList().size(), 3u);

    // Two tiles with no copies allowed run out; the children read again give no tile twice.
    auto* two = MakeTiles(2);
    // Turns copying off, leaving two tiles for the three places around the camera.
    two->PoolMovementCount = 0;
    MoveCamera(47.0f);
    EXPECT_EQ(ErrorCount("poolIndex is less than 0."), 1);
    MoveCamera(47.0f);
    EXPECT_EQ(ErrorCount("poolIndex is less than 0."), 1) << "reported once while short";
    // The new child has to be noticed on the next frame, with no call to the component.
    engine::SceneObject::Create("tile2", two->transform());
    MoveCamera(47.0f);
    EXPECT_TRUE(two->valid());
    EXPECT_EQ(Shown(*two), (std::map<int, float>{{5, 15.0f}, {6, 45.0f}, {7, 75.0f}}));
    std::vector<const engine::Transform*> seen;
    for (const auto& m : two->usingMovementList()) seen.push_back(m.transform.get());
    for (const auto& m : two->poolMovementList()) seen.push_back(m.transform.get());
    // Sorting puts equal pointers side by side for adjacent_find. Together with the count of 3,
    // this shows that the shown and idle lists hold three different tiles between them.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(SceneryTest, FollowerCopiesTheCameraInsideItsRange) {
    engine::SceneObject* backdrop = engine::SceneObject::Create("Sky");
    auto* follow = backdrop->AddComponent<FollowCameraMovement>();
    follow->xRange = {0.0f, 100.0f};
    // A rotation whose x part is negative: the unset marker must not pass for it.
    const glm::quat turned = engine::AngleAxis(-40.0f, engine::kVectorRight);
    // Half of -40 degrees gives x = sin(-20 degrees), about -0.34. The assert keeps the test from
    // running on a rotation that misses the case.
    ASSERT_LT(turned.x, 0.0f);
    cameraObject->transform()->SetRotation(turned);
    cameraObject->SetName("NotYet");
    MoveCamera(10.0f);
    EXPECT_FALSE(follow->valid());
    // Without a camera of the expected name the backdrop stays where it was created.
    EXPECT_EQ(backdrop->transform()->position(), glm::vec3(0, 0, 0));
    cameraObject->SetName("MainCamera");
    MoveCamera(10.0f);
    EXPECT_TRUE(follow->valid());
    EXPECT_EQ(backdrop->transform()->position(), glm::vec3(10, 3, -4));
    EXPECT_TRUE(engine::ApproxEqual(backdrop->transform()->rotation(), turned));
    // Beyond the range's end at 100, so the backdrop keeps the last copied position.
    MoveCamera(150.0f);
    EXPECT_EQ(backdrop->transform()->position(), glm::vec3(10, 3, -4));
    // Moved by someone else while the camera was away: the first frame back copies again.
    backdrop->transform()->SetPosition({0, 0, 0});
    backdrop->transform()->SetRotation(glm::quat(1, 0, 0, 0));
    // Camera position and rotation equal those of the last copy, so comparing them alone would
    // find nothing to do; having left the range must force the copy.
    MoveCamera(10.0f);
    EXPECT_EQ(backdrop->transform()->position(), glm::vec3(10, 3, -4));
    EXPECT_TRUE(engine::ApproxEqual(backdrop->transform()->rotation(), turned));
}

TEST_F(SceneryTest, ScriptsReachTheMask) {
    // Must come before the script, which uses the Framework and Engine tables.
    script::BindAll(*state);
    state->DoString(R"lua(
        mask = Framework.CameraMask.Get(Engine.SceneObject.Find("MainCamera"))
        before = mask.mask
        mask:CreateMask(3, nil)
        mask:SetColor("#00FF00")
    )lua");
    EXPECT_EQ(Eval("before"), "nil");
    EXPECT_EQ(Eval("mask.mask.name"), "CameraMask");
    // rawequal bypasses any __eq metamethod, so a second Get must return the very same Lua value,
    // not another wrapper for the same component.
    EXPECT_EQ(Eval("rawequal(Framework.CameraMask.Get(Engine.SceneObject.Find('MainCamera')), mask)"), "true");
    engine::MaterialPropertyBlock block;
    // Reads the block from the C++ side, showing that script and C++ reach the same component. Six
    // hex digits give an alpha of 1.
    CameraMask::Get(cameraObject)->meshRenderer()->GetPropertyBlock(block);
    EXPECT_EQ(block.GetColor(CameraMask::COLOR_ID()), engine::Color(0, 1, 0, 1));
}

}  // namespace
