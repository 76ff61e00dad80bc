// What a renderer's draws see: its property block over the shared material, the material's and the
// global keywords, checked on the pixels the frame draws.
#include "engine/render/render_pass.h"

#include "engine/render/raster.h"
#include "engine/scene_object.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using engine::Camera;
using engine::Material;
using engine::MaterialPropertyBlock;
using engine::SceneObject;
using engine::Shader;

// Side of the square screen in pixels. With the fixture's camera one world unit covers one pixel,
// so a quad from x 0 to 16 fills exactly the left half.
constexpr int kScreen = 32;

// Corners run clockwise as seen from the camera on the negative z side, and the index list splits
// them into two triangles sharing the diagonal from corner 0 to corner 2.
std::shared_ptr<engine::Mesh> Quad(float x0, float y0, float x1, float y1) {
    auto m = std::make_shared<engine::Mesh>("quad");
    m->SetVertices({{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}});
    m->SetTriangles({0, 1, 2, 2, 3, 0});
    return m;
}

// Paints _Color, or green with the keyword TEST_PROBE_ON.
void PrepareProbe(const engine::ShaderInputs& in, engine::raster::ShaderProgram& out) {
    // Function statics, so the name lookups happen once, on the first draw, and later draws reuse
    // the ids.
    static const int color = Shader::PropertyToID("_Color"), on = Shader::KeywordToID("TEST_PROBE_ON");
    // The keyword wins over the colour, whether that colour comes from a block or a material.
    out.tint = in.Keyword(on) ? glm::vec4(0, 1, 0, 1) : in.GetVector(color);
    out.shade = [](const engine::raster::ShaderProgram&, const engine::raster::Span& s, glm::u8vec4* px) {
        engine::raster::ColorSpan(s, px);
    };
}

// SetUp asks for this shader before each test, so a shader already registered under the name is
// reused and registration happens once.
std::shared_ptr<Shader> Probe() {
    if (auto s = Shader::Find("Test/Probe")) return s;
    engine::ShaderDesc d;
    d.name = "Test/Probe";
    d.properties = {{"_Color", engine::ShaderPropertyType::Color, glm::vec4(1), ""}};
    d.keywords = {"TEST_PROBE_ON"};
    d.state.depthTest = d.state.depthWrite = false;
    d.state.cull = engine::CullMode::Off;
    d.prepare = &PrepareProbe;
    return Shader::Register(d);
}

// Puts two quads side by side under one camera, both drawn with the same material, so a difference
// between the halves can only come from what was set on one renderer.
class RendererValuesTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        engine::Screen::SetResolution(kScreen, kScreen);
        auto* cam = SceneObject::Create("Camera")->AddComponent<Camera>();
        cam->SetOrthographic(true);
        // The size is half the view height: 16 units either side of the centre at 16 shows 0 to 32
        // on both axes.
        cam->SetOrthographicSize(kScreen / 2.0f);
        cam->transform()->SetPosition({kScreen / 2.0f, kScreen / 2.0f, -10});
        shared = std::make_shared<Material>(Probe());
        shared->SetColor("_Color", {1, 0, 0, 1});
        // The shared material must exist by now, because Renderer() hands it to each new renderer.
        left = Renderer("Left", 0, 16);
        right = Renderer("Right", 16, 32);
    }
    engine::MeshRenderer* Renderer(const char* name, float x0, float x1) {
        auto* o = SceneObject::Create(name);
        o->AddComponent<engine::MeshFilter>()->SetSharedMesh(Quad(x0, 0, x1, 32));
        auto* r = o->AddComponent<engine::MeshRenderer>();
        r->SetSharedMaterial(shared);
        return r;
    }
    // The colour of each half after one frame, as "r g b" bytes.
    std::pair<glm::u8vec4, glm::u8vec4> Frame() {
        // The tick draws the frame, so changes made before this call show in the pixels read
        // below.
        engine::Engine::Tick(1.0f / 30);
        const auto& fb = engine::ScreenBuffer::buffer();
        // Columns 8 and 24 are the middles of the two halves, well away from the seam at 16.
        return {fb.GetPixel(8, 16), fb.GetPixel(24, 16)};
    }
    std::shared_ptr<Material> shared;
    engine::MeshRenderer* left = nullptr;
    engine::MeshRenderer* right = nullptr;
};

// The steps build on each other: each starts from the state the previous one left, so reordering
// or removing one changes what the later ones should expect.
TEST_F(RendererValuesTest, BlocksAndKeywordsReachTheDrawnPixels) {
    const glm::u8vec4 red{255, 0, 0, 255}, blue{0, 0, 255, 255}, green{0, 255, 0, 255}, white{255, 255, 255, 255};
    MaterialPropertyBlock blueBlock;
    blueBlock.SetColor("_Color", {0, 0, 1, 1});
    struct Step {
        const char* name;
        std::function<void()> change;
        glm::u8vec4 left, right;
    };
    // After the third step, for example, the left half turns white with the shared material while
    // the right stays blue from its block. In the last two steps left->material() gives the left
    // renderer its own copy, so the keyword leaves the right half alone and resetting the shared
    // colour turns only the right half red.
    const Step steps[] = {
        {"the shared material", [] {}, red, red},
        {"a block on one renderer only", [&] { right->SetPropertyBlock(blueBlock); }, red, blue},
        {"the shared material changes under the block", [&] { shared->SetColor("_Color", engine::Color::white()); }, white, blue},
        {"an empty block removes the override", [&] { right->SetPropertyBlock(MaterialPropertyBlock{}); }, white, white},
        {"a global keyword reaches every material", [] { Shader::EnableKeyword("TEST_PROBE_ON"); }, green, green},
        {"and off again", [] { Shader::DisableKeyword("TEST_PROBE_ON"); }, white, white},
        {"a renderer's own material copy takes a keyword alone",
         [&] { left->material()->EnableKeyword("TEST_PROBE_ON"); }, green, white},
        {"the copy keeps its values when the shared one changes", [&] { shared->SetColor("_Color", {1, 0, 0, 1}); }, green, red},
    };
    for (const Step& s : steps) {
        s.change();
        const auto [l, r] = Frame();
        EXPECT_EQ(l, s.left) << s.name;
        EXPECT_EQ(r, s.right) << s.name;
    }
}

}  // namespace
