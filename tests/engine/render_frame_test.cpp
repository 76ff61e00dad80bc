// The frame's render pass: what cameras and the overlay draw, in which order, into which target, and
// small whole frames compared with reference images.
#include "engine/render/render_pass.h"

#include "engine/scene_object.h"
#include "engine_fixture.h"
#include "render_test_util.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>

namespace {

using engine::Camera;
using engine::Color;
using engine::Material;
using engine::Mesh;
using engine::RenderItem;
using engine::RenderPass;
using engine::Shader;

constexpr int kScreen = 64;

// A quad in the z = `z` plane: corners lower-left, upper-left, upper-right, lower-right (clockwise
// seen from -z, so front-facing to a camera looking along +z).
std::shared_ptr<Mesh> Quad(float x0, float y0, float x1, float y1, float z = 0, glm::vec4 uv = {0, 0, 1, 1},
                           engine::Color32 color = engine::Color32::white()) {
    auto m = std::make_shared<Mesh>("quad");
    m->SetVertices({{x0, y0, z}, {x0, y1, z}, {x1, y1, z}, {x1, y0, z}});
    m->SetUVs(0, std::vector<glm::vec2>{{uv.x, uv.y}, {uv.x, uv.w}, {uv.z, uv.w}, {uv.z, uv.y}});
    m->SetColors32({color, color, color, color});
    m->SetTriangles({0, 1, 2, 2, 3, 0});
    return m;
}

std::shared_ptr<Material> MaterialOf(const char* shader) { return std::make_shared<Material>(Shader::Find(shader)); }

std::shared_ptr<engine::Texture2D> MakeTexture(int w, int h, const std::function<glm::u8vec4(int, int)>& f,
                                               engine::TextureFormat format = engine::TextureFormat::RGBA32) {
    auto t = std::make_shared<engine::Texture2D>(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t->SetPixel32(x, y, f(x, y));
    t->Apply();
    return t;
}

// A soft disc: orange inside, alpha falling to 0 over the last 1.5 texels.
std::shared_ptr<engine::Texture2D> Disc(int size) {
    return MakeTexture(size, size, [size](int x, int y) {
        const float c = size * 0.5f, d = std::hypot(x + 0.5f - c, y + 0.5f - c);
        const float a = std::clamp((c - 1.0f - d) / 1.5f, 0.0f, 1.0f);
        return glm::u8vec4(255, 170, 40, static_cast<uint8_t>(a * 255 + 0.5f));
    });
}

std::shared_ptr<engine::Texture2D> Checker(int size, int cell, glm::u8vec4 a, glm::u8vec4 b) {
    return MakeTexture(size, size, [=](int x, int y) { return ((x / cell + y / cell) % 2) ? a : b; });
}

class FrameTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        engine::Screen::SetResolution(kScreen, kScreen);
    }
    // An orthographic camera showing world x, y in 0..64 one unit per pixel, looking along +z.
    Camera* PixelCamera(const char* name = "Camera", float depth = 0) {
        auto* cam = engine::SceneObject::Create(name)->AddComponent<Camera>();
        cam->SetOrthographic(true);
        cam->SetOrthographicSize(kScreen / 2.0f);
        cam->transform()->SetPosition({kScreen / 2.0f, kScreen / 2.0f, -10});
        cam->SetDepth(depth);
        return cam;
    }
    glm::u8vec4 Screen(int x, int y) const { return engine::ScreenBuffer::buffer().GetPixel(x, y); }
    void Frame() { engine::Engine::Tick(1.0f / 30); }
};

// A shader that records which draws reach the rasteriser, in order.
std::vector<int>* drawLog = nullptr;
void RecordDraw(const engine::raster::ShaderProgram& p, const engine::raster::Span& s, glm::u8vec4* out) {
    const int id = static_cast<int>(p.params[0].x);
    if (drawLog && (drawLog->empty() || drawLog->back() != id)) drawLog->push_back(id);
    engine::raster::ColorSpan(s, out);
}
void PrepareRecorder(const engine::ShaderInputs& in, engine::raster::ShaderProgram& out) {
    out.params[0].x = in.GetFloat(Shader::PropertyToID("_Id"));
    out.shade = &RecordDraw;
}

std::shared_ptr<Material> Recorder(int id, int queue) {
    static const char* kName = "Test/Recorder";
    auto shader = Shader::Find(kName);
    if (!shader) {
        engine::ShaderDesc d;
        d.name = kName;
        d.properties = {{"_Id", engine::ShaderPropertyType::Float, glm::vec4(0), ""}};
        d.state.depthTest = d.state.depthWrite = false;
        d.state.cull = engine::CullMode::Off;
        d.prepare = &PrepareRecorder;
        shader = Shader::Register(d);
    }
    auto m = std::make_shared<Material>(shader);
    m->SetFloat("_Id", static_cast<float>(id));
    m->SetRenderQueue(queue);
    return m;
}

TEST_F(FrameTest, ItemsDrawByQueueThenSortingOrderThenDepthForTransparentOnes) {
    PixelCamera();
    std::vector<int> log;
    drawLog = &log;
    struct Item {
        int id, queue, order;
        float z;
    };
    // Submitted in this order. Opaque (2000) keep submission order whatever their depth;
    // transparent (3000) go back to front within one sorting order; equal depths keep submission.
    const Item items[] = {
        {1, 3000, 0, 5}, {2, 3000, 0, 10}, {3, 2000, 0, 1}, {4, 3000, -1, 1}, {5, 2000, 0, 9}, {6, 3000, 0, 10}, {7, 1000, 5, 0},
    };
    for (const Item& i : items) {
        RenderItem item;
        item.mesh = Quad(10, 10, 20, 20);
        item.material = Recorder(i.id, i.queue);
        item.localToWorld = glm::translate(glm::mat4(1), glm::vec3(0, 0, i.z));
        item.sortingOrder = i.order;
        RenderPass::Submit(item);
    }
    // A renderer in queue 2000 comes after the submitted items of its queue and order.
    auto* obj = engine::SceneObject::Create("Renderer");
    obj->AddComponent<engine::MeshFilter>()->SetSharedMesh(Quad(10, 10, 20, 20));
    obj->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(Recorder(8, 2000));
    // Overlay items: queue, then sorting order, then submission; no depth.
    const Item overlay[] = {{11, 3000, 2, 0}, {12, 3000, 1, 0}, {13, 2000, 9, 0}, {14, 3000, 1, 0}};
    for (const Item& i : overlay) {
        RenderItem item;
        item.mesh = Quad(30, 30, 40, 40);
        item.material = Recorder(i.id, i.queue);
        item.sortingOrder = i.order;
        RenderPass::SubmitOverlay(item);
    }
    Frame();
    drawLog = nullptr;
    EXPECT_EQ(log, (std::vector<int>{7, 3, 5, 8, 4, 2, 6, 1, 13, 12, 14, 11}));
    EXPECT_EQ(RenderPass::pendingCount(), 0u) << "submissions last one frame";
    EXPECT_EQ(RenderPass::pendingOverlayCount(), 0u);
}

// Normals point out of the front face (clockwise seen from the front); a vertex shared by two faces
// takes their area-weighted mean direction; a vertex no triangle uses stays zero.
TEST(MeshNormals, RecalculatedFromTheFrontFaces) {
    auto quad = Quad(0, 0, 1, 1);
    quad->RecalculateNormals();
    for (const glm::vec3& n : quad->normals()) EXPECT_EQ(n, glm::vec3(0, 0, -1));

    Mesh fold;
    // A face toward -z (0, 1, 2) and one toward -x (0, 3, 1) sharing the edge 0-1; vertex 4 unused.
    fold.SetVertices({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 1, 1}, {5, 5, 5}});
    fold.SetTriangles({0, 1, 2, 0, 3, 1});
    fold.RecalculateNormals();
    const float h = std::sqrt(0.5f);
    const glm::vec3 want[] = {{-h, 0, -h}, {-h, 0, -h}, {0, 0, -1}, {-1, 0, 0}, {0, 0, 0}};
    ASSERT_EQ(fold.normals().size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(fold.normals()[i].x, want[i].x, 1e-6f) << i;
        EXPECT_NEAR(fold.normals()[i].y, want[i].y, 1e-6f) << i;
        EXPECT_NEAR(fold.normals()[i].z, want[i].z, 1e-6f) << i;
    }
}

// The camera's transparency sort mode decides what "back" means for transparent items.
TEST_F(FrameTest, TransparentItemsSortByTheCamerasSortMode) {
    using engine::TransparencySortMode;
    Camera* cam = PixelCamera();  // at (32, 32, -10) looking along +z
    cam->SetTransparencySortAxis({0, 1, 0});
    // Sort points: view depth 30, 15, 20; distance from the camera 43.9, 42.7, 26.9; height 0, 32, 50.
    const glm::vec3 points[] = {{32, 0, 20}, {72, 32, 5}, {32, 50, 10}};
    const struct {
        TransparencySortMode mode;
        std::vector<int> order;
    } cases[] = {
        {TransparencySortMode::Default, {1, 3, 2}},
        {TransparencySortMode::Orthographic, {1, 3, 2}},
        {TransparencySortMode::Perspective, {1, 2, 3}},
        {TransparencySortMode::CustomAxis, {3, 2, 1}},
    };
    for (const auto& c : cases) {
        cam->SetTransparencySortMode(c.mode);
        std::vector<int> log;
        drawLog = &log;
        for (int i = 0; i < 3; ++i) {
            RenderItem item;
            item.mesh = Quad(10, 10, 20, 20);
            item.material = Recorder(i + 1, 3000);
            item.sortPoint = points[i];
            RenderPass::Submit(item);
        }
        Frame();
        drawLog = nullptr;
        EXPECT_EQ(log, c.order) << "mode " << static_cast<int>(c.mode);
    }
}

TEST_F(FrameTest, CamerasDrawWhatTheirMaskAndTargetSay) {
    auto rtA = std::make_shared<engine::RenderTexture>(8, 8, 24);
    auto rtB = std::make_shared<engine::RenderTexture>(8, 8, 24);
    Camera* a = PixelCamera("A");
    Camera* b = PixelCamera("B", 1);
    a->SetTargetTexture(rtA);
    b->SetTargetTexture(rtB);
    a->SetOrthographicSize(4);
    b->SetOrthographicSize(4);
    for (Camera* c : {a, b}) c->transform()->SetPosition({4, 4, -10});
    a->SetBackgroundColor(Color(0, 0, 1, 1));
    b->SetCullingMask(~(1u << 3));
    auto red = MaterialOf("Selvane/Unlit/Color");
    red->SetColor(Color(1, 0, 0, 1));
    auto submit = [&](float x0, int layer, Camera* only) {
        RenderItem item;
        item.mesh = Quad(x0, 0, x0 + 2, 8);
        item.material = red;
        item.layer = layer;
        RenderPass::Submit(item, only);
    };
    submit(0, 0, nullptr);  // both
    submit(2, 3, nullptr);  // layer 3: not B
    submit(4, 0, a);        // A only
    Frame();
    auto px = [](const std::shared_ptr<engine::RenderTexture>& rt, int x) { return rt->buffer().GetPixel(x, 4); };
    const glm::u8vec4 r(255, 0, 0, 255), blue(0, 0, 255, 255), black(0, 0, 0, 255);
    EXPECT_EQ(px(rtA, 1), r);
    EXPECT_EQ(px(rtA, 3), r);
    EXPECT_EQ(px(rtA, 5), r);
    EXPECT_EQ(px(rtA, 7), blue) << "A's background";
    EXPECT_EQ(px(rtB, 1), r);
    EXPECT_EQ(px(rtB, 3), black) << "culled by B's mask";
    EXPECT_EQ(px(rtB, 5), black) << "submitted for A only";
    EXPECT_EQ(engine::ScreenBuffer::buffer().width(), kScreen) << "the screen starts black even when no camera draws it";
    EXPECT_EQ(Screen(10, 10), black);

    // A destroyed target: the camera draws to the screen.
    engine::Object::DestroyImmediate(rtA.get());
    a->SetOrthographicSize(kScreen / 2.0f);
    a->transform()->SetPosition({32, 32, -10});
    Frame();
    EXPECT_EQ(Screen(10, 10), blue);
}

TEST_F(FrameTest, ViewportsClearOnlyTheirRectanglesByTheirClearFlags) {
    Camera* left = PixelCamera("Left");
    left->SetRect({0, 0, 0.5f, 1});
    left->SetBackgroundColor(Color(1, 0, 0, 1));
    Camera* right = PixelCamera("Right", 1);
    right->SetRect({0.5f, 0, 0.5f, 1});
    right->SetBackgroundColor(Color(0, 1, 0, 1));
    Camera* over = PixelCamera("Over", 2);
    over->SetClearFlags(engine::CameraClearFlags::DepthOnly);
    over->SetRect({0.25f, 0.25f, 0.5f, 0.5f});
    Frame();
    EXPECT_EQ(Screen(5, 5), glm::u8vec4(255, 0, 0, 255));
    EXPECT_EQ(Screen(40, 5), glm::u8vec4(0, 255, 0, 255));
    EXPECT_EQ(Screen(20, 20), glm::u8vec4(255, 0, 0, 255)) << "depth only keeps the colour";
    right->SetClearFlags(engine::CameraClearFlags::Nothing);
    Frame();
    EXPECT_EQ(Screen(40, 5), glm::u8vec4(0, 0, 0, 255)) << "nothing cleared: the frame's black";
}

TEST_F(FrameTest, IndexRangesTexturesAfterApplyAndScreenshots) {
    PixelCamera();
    // One mesh of two quads; the item draws the second only.
    auto mesh = std::make_shared<Mesh>();
    mesh->SetVertices({{0, 0, 0}, {0, 8, 0}, {8, 8, 0}, {8, 0, 0}, {10, 0, 0}, {10, 8, 0}, {18, 8, 0}, {18, 0, 0}});
    mesh->SetUVs(0, std::vector<glm::vec2>(8, glm::vec2(0.5f)));
    mesh->SetTriangles({0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4});
    auto tex = MakeTexture(1, 1, [](int, int) { return glm::u8vec4(0, 0, 255, 255); });
    auto mat = MaterialOf("Selvane/Unlit/Texture");
    mat->SetMainTexture(tex);
    auto submit = [&] {
        RenderItem item;
        item.mesh = mesh;
        item.material = mat;
        item.indexStart = 6;
        item.indexCount = 6;
        RenderPass::Submit(item);
    };
    submit();
    Frame();
    EXPECT_EQ(Screen(4, 4), glm::u8vec4(0, 0, 0, 255));
    EXPECT_EQ(Screen(14, 4), glm::u8vec4(0, 0, 255, 255));
    tex->SetPixel32(0, 0, glm::u8vec4(255, 255, 0, 255));
    submit();
    Frame();
    EXPECT_EQ(Screen(14, 4), glm::u8vec4(0, 0, 255, 255)) << "not applied yet";
    tex->Apply();
    submit();
    Frame();
    EXPECT_EQ(Screen(14, 4), glm::u8vec4(255, 255, 0, 255));

    auto shot = engine::ScreenBuffer::ReadTexture();
    EXPECT_EQ(shot->format(), engine::TextureFormat::RGB24);
    EXPECT_EQ(shot->GetPixel32(14, 4), glm::u8vec4(255, 255, 0, 255));
    const auto path = std::filesystem::temp_directory_path() / ("selvane_shot_" + std::to_string(::getpid()) + ".png");
    std::string error;
    ASSERT_TRUE(engine::ScreenBuffer::SavePng(path.string(), &error)) << error;
    auto back = engine::Texture2D::Decode(render_test::ReadFile(path));
    std::filesystem::remove(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetPixels32(), shot->GetPixels32());
    EXPECT_FALSE(engine::ScreenBuffer::SavePng("/nonexistent-dir/x.png", &error));
    EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos);
}

TEST_F(FrameTest, NothingToDrawLeavesTheScreenUnallocated) {
    Frame();
    EXPECT_EQ(engine::ScreenBuffer::buffer().width(), 0);
}

TEST_F(FrameTest, NoticesThatDestroyOrRenderTheirCameraAreSafe) {
    Camera* first = PixelCamera("First");
    Camera* second = PixelCamera("Second", 1);
    engine::Ref<engine::SceneObject> secondObject(second->sceneObject());
    int secondRendered = 0;
    second->willRender().Connect([&](Camera&) { ++secondRendered; });
    first->willRender().Connect([&](Camera&) { engine::Object::DestroyImmediate(secondObject.get()); });
    Frame();
    EXPECT_EQ(secondRendered, 0);
    EXPECT_FALSE(secondObject);

    // A camera that destroys itself in its notice, and one that asks to render from its notice.
    Camera* self = PixelCamera("Self", 2);
    engine::Ref<engine::SceneObject> selfObject(self->sceneObject());
    self->willRender().Connect([&](Camera&) { engine::Object::DestroyImmediate(selfObject.get()); });
    int anyHeard = 0;
    Camera::anyWillRender().Connect([&](Camera& c) { anyHeard += c.sceneObject()->name() == "Self"; });
    int again = 0;
    first->willRender().Connect([&](Camera& c) {
        if (again++ == 0) c.Render();
    });
    Frame();
    EXPECT_FALSE(selfObject);
    EXPECT_EQ(anyHeard, 0) << "no notice reaches a destroyed camera";
    EXPECT_EQ(again, 1);
    EXPECT_EQ(CountOf(engine::LogType::Warning), 1) << "rendering from its own notice is refused";
}

// A small UI: a panel, a picture, a stencil mask with what it masks, a clipped item, a gray picture, a
// glyph from an alpha atlas, and a guide mask with a round hole over it all.
TEST_F(FrameTest, UiOverlayMatchesItsReference) {
    auto overlay = [](std::shared_ptr<Mesh> mesh, std::shared_ptr<Material> mat, auto&&... extra) {
        RenderItem item;
        item.mesh = std::move(mesh);
        item.material = std::move(mat);
        (extra(item), ...);
        RenderPass::SubmitOverlay(item);
    };
    auto panel = MaterialOf("Selvane/UI/Default");
    panel->SetColor(Color(0.2f, 0.3f, 0.5f, 1));
    overlay(Quad(0, 0, 64, 64), panel);

    auto picture = MaterialOf("Selvane/UI/Default");
    picture->SetMainTexture(Disc(16));
    overlay(Quad(2, 40, 22, 60), picture);

    // Mask: the disc writes 1 where it shows (ALPHA_CLIP), drawing no colour; stripes where it is 1.
    auto mask = MaterialOf("Selvane/UI/Default");
    mask->SetMainTexture(Disc(16));
    mask->EnableKeyword("ALPHA_CLIP");
    overlay(Quad(40, 40, 62, 62), mask, [](RenderItem& i) {
        i.stencil = engine::StencilState{true, 1, 0xFF, 0xFF, engine::CompareFunction::Always, engine::StencilOp::Replace};
        i.colorMask = engine::ColorWriteMask::kNone;
    });
    auto stripes = MaterialOf("Selvane/UI/Default");
    auto stripeTex = MakeTexture(8, 1, [](int x, int) { return x < 4 ? glm::u8vec4(255) : glm::u8vec4(40, 200, 90, 255); });
    stripeTex->SetFilterMode(engine::FilterMode::Point);
    stripes->SetMainTexture(stripeTex);
    stripes->SetMainTextureScale({3, 1});
    overlay(Quad(36, 36, 64, 64), stripes, [](RenderItem& i) {
        i.stencil = engine::StencilState{true, 1, 0xFF, 0, engine::CompareFunction::Equal};
    });

    // Clipped: a disc cut by a clip rectangle to its left half.
    overlay(Quad(24, 40, 38, 54), picture, [](RenderItem& i) { i.clipRect = engine::RectInt{24, 40, 7, 14}; });

    auto gray = MaterialOf("Selvane/UI/Gray");
    gray->SetMainTexture(Checker(8, 2, {255, 40, 40, 255}, {40, 40, 255, 255}));
    gray->SetFloat("_grayScale", 0.0f);
    overlay(Quad(2, 2, 18, 18), gray);
    auto colour = MaterialOf("Selvane/UI/Default");
    colour->SetMainTexture(Checker(8, 2, {255, 40, 40, 255}, {40, 40, 255, 255}));
    overlay(Quad(20, 2, 36, 18), colour);

    // A ring glyph in an alpha atlas, tinted by vertex colour.
    auto glyph = MakeTexture(16, 16, [](int x, int y) {
        const float d = std::hypot(x + 0.5f - 8, y + 0.5f - 8);
        return glm::u8vec4(0, 0, 0, d > 3 && d < 6.5f ? 255 : 0);
    }, engine::TextureFormat::Alpha8);
    auto text = MaterialOf("Selvane/UI/Text");
    text->SetMainTexture(glyph);
    overlay(Quad(40, 4, 60, 24, 0, {0, 0, 1, 1}, engine::Color32(255, 230, 0, 255)), text);

    auto guide = MaterialOf("Selvane/UI/GuideMask");
    guide->SetColor(Color(0, 0, 0, 0.5f));
    guide->SetVector("_UVHollowArea", {0.3f, 0.3f, 0.4f, 0.4f});
    guide->EnableKeyword("USE_CIRCLE_MASK");
    overlay(Quad(0, 0, 64, 64), guide, [](RenderItem& i) { i.sortingOrder = 10; });

    Frame();
    render_test::ExpectMatchesReference(engine::ScreenBuffer::buffer(), "ui_overlay");
}

// A perspective camera over a checker floor (mesh renderer, repeat wrap), a box in front of a pillar
// (depth), and a transparent pane in front of both.
TEST_F(FrameTest, PerspectiveSceneMatchesItsReference) {
    auto* camObj = engine::SceneObject::Create("MainCamera");
    camObj->SetTag("MainCamera");
    auto* cam = camObj->AddComponent<Camera>();
    cam->SetFieldOfView(60);
    cam->SetBackgroundColor(Color(0.55f, 0.7f, 0.9f, 1));
    cam->transform()->SetPosition({0, 3, -7});
    cam->transform()->SetEulerAngles({20, 0, 0});
    ASSERT_EQ(Camera::main(), cam);

    auto floorMesh = std::make_shared<Mesh>("floor");
    floorMesh->SetVertices({{-10, 0, -5}, {-10, 0, 15}, {10, 0, 15}, {10, 0, -5}});
    floorMesh->SetUVs(0, std::vector<glm::vec2>{{0, 0}, {0, 5}, {5, 5}, {5, 0}});
    floorMesh->SetTriangles({0, 1, 2, 2, 3, 0});
    auto floorTex = Checker(8, 4, {230, 230, 230, 255}, {60, 90, 60, 255});
    floorTex->SetFilterMode(engine::FilterMode::Point);
    auto floorMat = MaterialOf("Selvane/Unlit/Texture");
    floorMat->SetMainTexture(floorTex);
    auto* floor = engine::SceneObject::Create("Floor");
    floor->AddComponent<engine::MeshFilter>()->SetSharedMesh(floorMesh);
    floor->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(floorMat);

    // A box from its six faces, each with its own vertex colour.
    auto box = std::make_shared<Mesh>("box");
    {
        std::vector<glm::vec3> v;
        std::vector<engine::Color32> c;
        std::vector<int> t;
        auto face = [&](glm::vec3 o, glm::vec3 u, glm::vec3 w, engine::Color32 col) {
            int b = static_cast<int>(v.size());
            v.insert(v.end(), {o, o + w, o + u + w, o + u});
            c.insert(c.end(), 4, col);
            t.insert(t.end(), {b, b + 1, b + 2, b + 2, b + 3, b});
        };
        // Each face's corners clockwise as seen from outside.
        face({-1, 0, -1}, {2, 0, 0}, {0, 2, 0}, {220, 60, 60, 255});   // front (-z)
        face({1, 0, 1}, {-2, 0, 0}, {0, 2, 0}, {220, 60, 60, 255});    // back
        face({-1, 2, -1}, {2, 0, 0}, {0, 0, 2}, {250, 150, 150, 255});  // top
        face({-1, 0, 1}, {0, 0, -2}, {0, 2, 0}, {160, 40, 40, 255});   // left (-x)
        face({1, 0, -1}, {0, 0, 2}, {0, 2, 0}, {160, 40, 40, 255});    // right
        box->SetVertices(v);
        box->SetColors32(c);
        box->SetTriangles(t);
    }
    auto white = MaterialOf("Selvane/Unlit/Texture");
    auto* boxObj = engine::SceneObject::Create("Box");
    boxObj->transform()->SetPosition({-1.5f, 0, 1});
    boxObj->transform()->SetEulerAngles({0, 30, 0});
    boxObj->AddComponent<engine::MeshFilter>()->SetSharedMesh(box);
    boxObj->AddComponent<engine::MeshRenderer>()->SetSharedMaterial(white);
    // A pillar behind the box, partly hidden by it.
    auto* pillar = engine::SceneObject::Create("Pillar");
    pillar->transform()->SetPosition({0, 0, 4});
    pillar->transform()->SetLocalScale({0.8f, 2.5f, 0.8f});
    pillar->AddComponent<engine::MeshFilter>()->SetSharedMesh(box);
    auto* pillarRenderer = pillar->AddComponent<engine::MeshRenderer>();
    pillarRenderer->SetSharedMaterial(white);
    engine::MaterialPropertyBlock tint;  // unused by the unlit shader: the pillar keeps its colours
    tint.SetColor("_Color", Color(0, 1, 0, 1));
    pillarRenderer->SetPropertyBlock(tint);

    // A transparent pane in front.
    auto pane = MaterialOf("Selvane/Unlit/Transparent");
    pane->SetColor(Color(0.2f, 0.4f, 1, 0.45f));
    RenderItem item;
    item.mesh = Quad(-1, 0.5f, 2.5f, 3, -2.5f);
    item.material = pane;
    RenderPass::Submit(item);

    Frame();
    render_test::ExpectMatchesReference(engine::ScreenBuffer::buffer(), "projected_scene");
}

// A camera draws into a render texture; the overlay shows that texture scaled up (bilinear) and tiled
// (repeat), then in a second frame point-sampled and mirrored; a second camera clears a viewport in
// the corner.
TEST_F(FrameTest, RenderTextureFrameMatchesItsReference) {
    auto rt = std::make_shared<engine::RenderTexture>(16, 16, 24);
    Camera* toTexture = PixelCamera("ToTexture");
    toTexture->SetTargetTexture(rt);
    toTexture->SetOrthographicSize(8);
    toTexture->transform()->SetPosition({8, 8, -10});
    toTexture->SetBackgroundColor(Color(0.1f, 0.1f, 0.1f, 1));
    toTexture->SetCullingMask(1u << 8);
    // Off centre, with a bar along the bottom, so that mirroring shows.
    RenderItem disc;
    disc.mesh = Quad(1, 4, 11, 14);
    disc.material = MaterialOf("Selvane/Sprites/Default");
    std::const_pointer_cast<Material>(disc.material)->SetMainTexture(Disc(12));
    disc.layer = 8;
    RenderItem bar;
    bar.mesh = Quad(0, 0, 16, 2, 0, {0, 0, 1, 1}, engine::Color32(80, 200, 255, 255));
    bar.material = MaterialOf("Selvane/Unlit/Color");
    bar.layer = 8;
    auto submitTextureScene = [&] {
        RenderPass::Submit(disc);
        RenderPass::Submit(bar);
    };
    submitTextureScene();

    Camera* corner = PixelCamera("Corner", 1);
    corner->SetRect({0.75f, 0.75f, 0.25f, 0.25f});
    corner->SetBackgroundColor(Color(0.9f, 0.9f, 0.2f, 1));
    corner->SetCullingMask(0);

    auto shown = MaterialOf("Selvane/UI/Default");
    shown->SetMainTexture(rt);
    RenderItem big;
    big.mesh = Quad(0, 0, 40, 40);
    big.material = shown;
    RenderPass::SubmitOverlay(big);
    auto tiled = shown->Copy();
    tiled->SetMainTextureScale({2, 2});
    RenderItem t;
    t.mesh = Quad(42, 0, 64, 22);
    t.material = tiled;
    RenderPass::SubmitOverlay(t);
    Frame();
    render_test::ExpectMatchesReference(engine::ScreenBuffer::buffer(), "render_texture_bilinear");
    // The texture's wrap modes apply to every material sampling it: change between frames.
    rt->SetWrapMode(engine::TextureWrapMode::Mirror);
    rt->SetFilterMode(engine::FilterMode::Point);
    submitTextureScene();
    RenderItem m;
    m.mesh = Quad(0, 42, 22, 64, 0, {-1, -1, 1, 1});
    m.material = shown;
    RenderPass::SubmitOverlay(big);
    RenderPass::SubmitOverlay(m);
    Frame();
    render_test::ExpectMatchesReference(engine::ScreenBuffer::buffer(), "render_texture_mirror");
}

}  // namespace
