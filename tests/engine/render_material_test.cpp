// Shaders, materials, property blocks, global properties and keywords, and what the built-in shaders
// draw with the properties the game's materials set.
#include "engine/render/material.h"
#include "engine/render/raster.h"

#include "engine_fixture.h"
#include "render_test_util.h"

#include <gtest/gtest.h>

namespace {

using engine::Color;
using engine::Material;
using engine::MaterialPropertyBlock;
using engine::Shader;
using engine::ShaderPropertyType;

class ShaderTest : public EngineTest {};

// An unknown name is first recorded as a failure that shows the name; the Material constructor
// then throws std::invalid_argument on the null shader, which ends the calling test. ASSERT_TRUE
// is not possible here, because it returns without a value and this function must return one.
std::shared_ptr<Material> MaterialOf(const char* shader) {
    auto s = Shader::Find(shader);
    EXPECT_TRUE(s) << shader;
    return std::make_shared<Material>(s);
}

// The lists in the table are lower bounds. Each listed property must exist with the right type and
// each listed keyword must be understood, but a shader that offers more still passes, so adding a
// property to a shader needs no change here.
TEST_F(ShaderTest, TheShadersTheGameNamesOfferTheirPropertiesAndKeywords) {
    struct Case {
        const char* shader;
        std::vector<std::pair<const char*, ShaderPropertyType>> properties;
        std::vector<const char*> keywords;
    };
    using T = ShaderPropertyType;
    const std::vector<Case> cases = {
        {"Selvane/UI/Default", {{"_MainTex", T::Texture}, {"_Color", T::Color}}, {"ALPHA_CLIP"}},
        {"Selvane/UI/Text", {{"_MainTex", T::Texture}, {"_Color", T::Color}}, {}},
        {"Selvane/UI/GuideMask", {{"_UVHollowArea", T::Vector}, {"_Color", T::Color}}, {"USE_CIRCLE_MASK"}},
        {"Selvane/UI/Gray", {{"_grayScale", T::Float}}, {}},
        {"Selvane/UI/BustRange", {{"_UVRange", T::Vector}}, {}},
        {"Selvane/Unlit/AlphaFade", {{"_Alpha", T::Float}, {"_Color", T::Color}}, {}},
        {"Selvane/Unlit/Texture", {{"_MainTex", T::Texture}}, {}},
        {"Selvane/Unlit/Color", {{"_Color", T::Color}}, {}},
        {"Selvane/Unlit/Transparent", {{"_MainTex", T::Texture}, {"_Color", T::Color}}, {}},
        {"Selvane/Sprites/Default", {{"_MainTex", T::Texture}, {"_Color", T::Color}}, {}},
        {"Selvane/Particles/Additive", {{"_MainTex", T::Texture}, {"_TintColor", T::Color}}, {}},
        {"Selvane/Character/PlanarShadow",
         {{"_MainColor", T::Color}, {"_AmbientColor", T::Color}, {"_LightDir", T::Vector}, {"_xRotation", T::Float},
          {"_HighlightPos", T::Vector}, {"_HighlightColor", T::Color}, {"_HighlightFalloffStart", T::Float},
          {"_HighlightFalloffEnd", T::Float}, {"_HighlightContrast", T::Float}, {"_HighlightBrightness", T::Float}},
         {"HIGHLIGHT_ON", "UFLIP_ON"}},
        {"kirn/scene/sky_blend", {{"_Blend", T::Float}}, {}},
        {"kirn/scene/sky_blend_nofog", {{"_Blend", T::Float}}, {}},
        {"kirn/scene/sky_blend_transparent", {{"_Blend", T::Float}}, {}},
        {"Vemol/ImageEffect/Bloom", {{"_ColorMix", T::Color}, {"_Parameter", T::Vector}, {"_Bloom", T::Texture}}, {}},
        {"kirn/image_effect/image_effect_color_drift", {{"_ColorDrift", T::Vector}}, {}},
        {"kirn/image_effect/image_effect_focus_blur", {{"_BlendWeight", T::Float}, {"_FocusWeight", T::Float}}, {}},
        {"kirn/image_effect/radial_blur",
         {{"_BlurFactor", T::Float}, {"_LerpFactor", T::Float}, {"_BlurCenter", T::Vector}, {"_BlurTex", T::Texture}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shader);
        auto shader = Shader::Find(c.shader);
        // The pointer is used on the next lines, so a missing shader has to stop the test. The
        // rows after it are then not checked, and the trace names the row that failed.
        ASSERT_TRUE(shader);
        EXPECT_EQ(shader->name(), c.shader);
        for (auto [name, type] : c.properties) {
            // Properties are looked up by id, so the name goes through PropertyToID first. The
            // result is a pointer that is null when the shader does not declare the property,
            // hence the assertion before the type is read.
            const auto* p = shader->FindProperty(Shader::PropertyToID(name));
            ASSERT_TRUE(p) << name;
            EXPECT_EQ(p->type, type) << name;
        }
        for (const char* k : c.keywords) EXPECT_TRUE(shader->UnderstandsKeyword(k)) << k;
    }
    // There is no fallback shader: a name nobody registered gives null, and callers have to check
    // for it.
    EXPECT_EQ(Shader::Find("No/Such/Shader"), nullptr);
    // A fade that asks the material first: "_Color" on the UI shaders, "_TintColor" on particles only.
    EXPECT_TRUE(MaterialOf("Selvane/UI/Default")->HasProperty("_Color"));
    EXPECT_FALSE(MaterialOf("Selvane/UI/Default")->HasProperty("_TintColor"));
    EXPECT_TRUE(MaterialOf("Selvane/Particles/Additive")->HasProperty("_TintColor"));
    EXPECT_FALSE(MaterialOf("Selvane/Particles/Additive")->HasProperty("_Color"));
}

TEST_F(ShaderTest, RegistrationRefusesDuplicatesAndTestsLeaveOnlyTheBuiltInOnes) {
    // Counted before anything is registered, so that the same count after the reset shows that the
    // extra shader went and that none of the built-in ones went with it.
    const size_t builtIn = Shader::Names().size();
    engine::ShaderDesc d;
    d.name = "Test/Registered";
    auto s = Shader::Register(d);
    EXPECT_EQ(Shader::Find("Test/Registered"), s);
    // The description is the very one accepted above, so it is the name alone that makes it a
    // duplicate. An empty name is refused with a different exception type, invalid_argument
    // instead of logic_error.
    EXPECT_THROW(Shader::Register(d), std::logic_error);
    d.name = "";
    EXPECT_THROW(Shader::Register(d), std::invalid_argument);
    engine::ResetForTests();
    EXPECT_EQ(Shader::Find("Test/Registered"), nullptr);
    EXPECT_EQ(Shader::Names().size(), builtIn);
    EXPECT_TRUE(Shader::Find("Selvane/UI/Default"));
}

TEST_F(ShaderTest, PropertyIdsAreStableAndNamed) {
    const int a = Shader::PropertyToID("_Color"), b = Shader::PropertyToID("_Color"), c = Shader::PropertyToID("_Other");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(Shader::PropertyName(a), "_Color");
    // A number that is not a property id gives an empty name and does not throw.
    EXPECT_EQ(Shader::PropertyName(-5), "");
    // The calls without a name, such as color() and SetColor(c), depend on this id being the one
    // of "_Color".
    EXPECT_EQ(Material::MainColorId(), a);
}

TEST_F(ShaderTest, MaterialValuesReadBackOverDefaultsAndCopiesAreIndependent) {
    auto m = MaterialOf("Selvane/UI/Gray");
    const int gray = Shader::PropertyToID("_grayScale");
    // Nothing has been set yet, so these reads show the fallbacks: a declared property gives its
    // declared default, and an undeclared colour gives all zeros, alpha included.
    EXPECT_FLOAT_EQ(m->GetFloat(gray), 0.2f) << "declared default";
    EXPECT_EQ(m->color(), Color(1, 1, 1, 1));
    EXPECT_EQ(m->GetColor("_Undeclared"), Color(0, 0, 0, 0));
    EXPECT_EQ(m->mainTexture(), engine::Texture2D::whiteTexture()) << "the declared default texture";
    m->SetFloat(gray, 0.7f);
    m->SetInt("_Count", 3);
    m->SetColor(Color(0.5f, 0.25f, 1, 1));
    // The same name now holds the integer 3 and a vector of nines. Values are kept per kind, so
    // the later SetVector must not overwrite what SetInt stored.
    m->SetVector("_Count", {9, 9, 9, 9});
    EXPECT_FLOAT_EQ(m->GetFloat(gray), 0.7f);
    EXPECT_EQ(m->GetInt("_Count"), 3) << "floats and vectors are separate kinds";
    EXPECT_EQ(m->GetVector("_Count"), glm::vec4(9));
    auto tex = std::make_shared<engine::Texture2D>(2, 2);
    m->SetMainTexture(tex);
    m->SetMainTextureOffset({0.5f, 0.25f});
    m->SetMainTextureScale({2, 3});
    m->EnableKeyword("ALPHA_CLIP");
    // Enabled a second time on purpose: the keyword list read back further down must hold the name
    // once.
    m->EnableKeyword("ALPHA_CLIP");
    m->SetRenderQueue(3100);

    // Taken after every setter has run, so the copy has a value, a texture with offset and scale,
    // a keyword and a queue to carry over. The next three lines change the copy in three separate
    // stores, and the original is then read to show that none of them is shared.
    auto copy = m->Copy();
    EXPECT_EQ(copy->shader(), m->shader());
    copy->SetFloat(gray, 0.1f);
    copy->DisableKeyword("ALPHA_CLIP");
    // -1 removes the material's own queue. The copy held 3100 from the original and now reports
    // the shader's queue again.
    copy->SetRenderQueue(-1);
    EXPECT_FLOAT_EQ(m->GetFloat(gray), 0.7f);
    EXPECT_FLOAT_EQ(copy->GetFloat(gray), 0.1f);
    EXPECT_EQ(copy->mainTexture(), tex);
    EXPECT_EQ(copy->mainTextureOffset(), glm::vec2(0.5f, 0.25f));
    EXPECT_EQ(copy->mainTextureScale(), glm::vec2(2, 3));
    EXPECT_EQ(m->shaderKeywords(), std::vector<std::string>{"ALPHA_CLIP"});
    EXPECT_TRUE(copy->shaderKeywords().empty());
    EXPECT_EQ(m->renderQueue(), 3100);
    EXPECT_EQ(copy->renderQueue(), engine::RenderQueue::kTransparent) << "the shader's queue";
    EXPECT_THROW(Material(nullptr), std::invalid_argument);
    EXPECT_THROW(m->SetShader(nullptr), std::invalid_argument);
}

// The order of lookup is built up one layer at a time, from the weakest to the strongest, without
// removing the earlier layers. Each new expectation therefore shows that the added layer wins over
// everything set before it.
TEST_F(ShaderTest, ADrawSeesTheBlockThenTheMaterialThenDefaultsOrGlobals) {
    auto m = MaterialOf("Selvane/UI/Default");
    const int color = Shader::PropertyToID("_Color"), ambient = Shader::PropertyToID("_AmbientColor");
    const int clip = Shader::KeywordToID("ALPHA_CLIP");
    MaterialPropertyBlock block;
    // Builds new inputs on each call, so every expectation sees the material, block and globals as
    // they are at that moment. A null block means a draw without a block.
    auto in = [&](const MaterialPropertyBlock* b) {
        return engine::ShaderInputs(*m->shader(), &m->sheet(), &m->keywordIds(), b ? &b->sheet() : nullptr);
    };
    EXPECT_EQ(in(nullptr).GetColor(color), Color(1, 1, 1, 1)) << "declared default";
    Shader::SetGlobalColor(color, Color(0, 1, 0, 1));
    EXPECT_EQ(in(nullptr).GetColor(color), Color(1, 1, 1, 1)) << "a declared property does not read the global";
    m->SetColor(color, Color(1, 0, 0, 1));
    EXPECT_EQ(in(nullptr).GetColor(color), Color(1, 0, 0, 1));
    block.SetColor(color, Color(0, 0, 1, 1));
    EXPECT_EQ(in(&block).GetColor(color), Color(0, 0, 1, 1));
    // Neither the block nor the material sets this property, the shader does not declare it, and
    // no global exists yet, so it reads as zeros. Setting the global below is the one change
    // before the next read.
    EXPECT_EQ(in(&block).GetColor(ambient), Color(0, 0, 0, 0));
    Shader::SetGlobalColor("_AmbientColor", Color(0.5f, 0.5f, 0.5f, 1));
    EXPECT_EQ(in(&block).GetColor(ambient), Color(0.5f, 0.5f, 0.5f, 1)) << "undeclared: the global";
    EXPECT_EQ(Shader::GetGlobalColor(ambient), Color(0.5f, 0.5f, 0.5f, 1));

    EXPECT_FALSE(in(nullptr).Keyword(clip));
    Shader::EnableKeyword("ALPHA_CLIP");
    EXPECT_TRUE(Shader::IsKeywordEnabled("ALPHA_CLIP"));
    EXPECT_TRUE(in(nullptr).Keyword(clip)) << "a global keyword reaches every material";
    // The global keyword has to go first; otherwise the material's own keyword could not be told
    // apart from it in the last check.
    Shader::DisableKeyword("ALPHA_CLIP");
    m->EnableKeyword("ALPHA_CLIP");
    EXPECT_TRUE(in(nullptr).Keyword(clip));

    EXPECT_EQ(block.GetColor(color), Color(0, 0, 1, 1));
    // The block holds a colour under this id, not a float, so the float reads as zero: kinds are
    // separate in blocks as they are in materials.
    EXPECT_EQ(block.GetFloat(color), 0.0f);
    block.Clear();
    EXPECT_TRUE(block.isEmpty());

    engine::ResetForTests();
    EXPECT_EQ(Shader::GetGlobalColor(ambient), Color(0, 0, 0, 0)) << "tests start without globals";
    EXPECT_FALSE(Shader::IsKeywordEnabled("ALPHA_CLIP"));
}

// Draws one 8x8 quad with the material over a background, texture coordinates 0..1 across it.
engine::FrameBuffer DrawQuad(const Material& m, const MaterialPropertyBlock* block, glm::u8vec4 background,
                             glm::vec4 vertexColor = glm::vec4(1), bool withStencil = false) {
    engine::FrameBuffer fb;
    fb.Allocate(8, 8, false, withStencil);
    // Colour alone is cleared. The stencil keeps the zero it has after allocation, which the
    // ALPHA_CLIP case reads as "not written".
    fb.Clear(fb.bounds(), background, std::nullopt, std::nullopt);
    engine::raster::DrawState ds;
    // The render state comes from the shader, so the expected pixels depend on its blend mode as
    // well as on its fragment code.
    ds.state = m.shader()->renderState();
    ds.viewport = ds.scissor = fb.bounds();
    // Writes 1 wherever a fragment survives, whatever was stored before. A fragment the shader
    // discards leaves 0, so the stencil tells a discarded fragment from one that was merely drawn
    // fully transparent.
    if (withStencil) ds.state.stencil = {true, 1, 0xFF, 0xFF, engine::CompareFunction::Always, engine::StencilOp::Replace};
    engine::raster::ShaderProgram program;
    m.shader()->Prepare(&m, block, program);
    using render_test::PixelVertex;
    std::vector<engine::raster::Vertex> v = {PixelVertex(0, 0, 8, 8, {0, 0}, vertexColor), PixelVertex(0, 8, 8, 8, {0, 1}, vertexColor),
                                             PixelVertex(8, 8, 8, 8, {1, 1}, vertexColor), PixelVertex(8, 0, 8, 8, {1, 0}, vertexColor)};
    const uint32_t idx[] = {0, 1, 2, 2, 3, 0};
    engine::raster::DrawTriangles(fb, ds, program, v, idx);
    return fb;
}

// All four texels are equal and the filter is Point, so each sample is exactly c and the expected
// values need no allowance for filtering.
std::shared_ptr<engine::Texture2D> Solid(glm::u8vec4 c, engine::TextureFormat f = engine::TextureFormat::RGBA32) {
    auto t = std::make_shared<engine::Texture2D>(2, 2, f);
    t->SetPixels32(std::vector<glm::u8vec4>(4, c));
    t->Apply();
    t->SetFilterMode(engine::FilterMode::Point);
    return t;
}

TEST_F(ShaderTest, BuiltInShadersDrawTheirEffects) {
    const glm::u8vec4 black(0, 0, 0, 255);
    {
        // Gray: 0 gives the luminance, 1 the colour itself.
        auto m = MaterialOf("Selvane/UI/Gray");
        m->SetMainTexture(Solid({255, 0, 0, 255}));
        m->SetFloat("_grayScale", 0.0f);
        // Red weighs about 0.3 in the luminance: 0.3 * 255 = 76.5, stored as 77 in all three
        // channels.
        EXPECT_EQ(DrawQuad(*m, nullptr, black).GetPixel(3, 3), glm::u8vec4(77, 77, 77, 255));
        m->SetFloat("_grayScale", 1.0f);
        EXPECT_EQ(DrawQuad(*m, nullptr, black).GetPixel(3, 3), glm::u8vec4(255, 0, 0, 255));
    }
    {
        // Guide mask: the hole (2..6 of 8 pixels each way) is left uncovered; the circle's corners are not.
        auto m = MaterialOf("Selvane/UI/GuideMask");
        m->SetColor(Color(0, 0, 0, 0.5f));
        // The vector is x, y, width, height: 0.25 to 0.75 each way. The centre of pixel 2 lies at
        // 2.5 / 8 = 0.3125, inside, and that of pixel 1 at 0.1875, outside.
        m->SetVector("_UVHollowArea", {0.25f, 0.25f, 0.5f, 0.5f});
        auto fb = DrawQuad(*m, nullptr, {255, 255, 255, 255});
        EXPECT_EQ(fb.GetPixel(4, 4), glm::u8vec4(255)) << "inside the hole";
        EXPECT_EQ(fb.GetPixel(2, 2), glm::u8vec4(255)) << "the hole's corner";
        // Black at alpha 0.5 becomes 128 in bytes, which leaves 255 * 127 / 255 = 127 of the
        // white.
        EXPECT_EQ(fb.GetPixel(1, 4), glm::u8vec4(127, 127, 127, 255)) << "covered";
        m->EnableKeyword("USE_CIRCLE_MASK");
        fb = DrawQuad(*m, nullptr, {255, 255, 255, 255});
        EXPECT_EQ(fb.GetPixel(4, 4), glm::u8vec4(255));
        // The centre of pixel (2, 2) is 0.1875 from the middle in both directions, a distance of
        // 0.265, and the circle's radius is 0.25.
        EXPECT_EQ(fb.GetPixel(2, 2), glm::u8vec4(127, 127, 127, 255)) << "outside the circle";
        // The circle keyword is still on. An area of no size, placed beyond the quad's 0..1 range,
        // must leave the whole quad covered.
        m->SetVector("_UVHollowArea", {2, 2, 0, 0});
        EXPECT_EQ(DrawQuad(*m, nullptr, {255, 255, 255, 255}).GetPixel(4, 4), glm::u8vec4(127, 127, 127, 255)) << "no hole";
    }
    {
        // Alpha fade through the material and through a block.
        auto m = MaterialOf("Selvane/Unlit/AlphaFade");
        m->SetFloat("_Alpha", 0.5f);
        EXPECT_EQ(DrawQuad(*m, nullptr, black).GetPixel(0, 0), glm::u8vec4(128, 128, 128, 255));
        MaterialPropertyBlock b;
        // Zero is a value like any other: it replaces the material's 0.5, and the background stays
        // as it was.
        b.SetFloat("_Alpha", 0.0f);
        EXPECT_EQ(DrawQuad(*m, &b, black).GetPixel(0, 0), black);
    }
    {
        // Text: colour from the vertices and "_Color", coverage from the alpha atlas.
        auto m = MaterialOf("Selvane/UI/Text");
        // The atlas colour is black, yet the text must come out red. Vertex yellow times "_Color"
        // red gives (1, 0, 0), and the texture supplies alpha alone.
        m->SetMainTexture(Solid({0, 0, 0, 255}, engine::TextureFormat::Alpha8));
        m->SetColor(Color(1, 0, 0, 1));
        EXPECT_EQ(DrawQuad(*m, nullptr, black, {1, 1, 0, 1}).GetPixel(1, 1), glm::u8vec4(255, 0, 0, 255));
        // The reverse: a white texel with alpha 0 must draw nothing.
        m->SetMainTexture(Solid({255, 255, 255, 0}));
        EXPECT_EQ(DrawQuad(*m, nullptr, black, {1, 1, 0, 1}).GetPixel(1, 1), black);
    }
    {
        // Sprites blend premultiplied; particles add "_TintColor"; characters multiply their colours.
        auto sprite = MaterialOf("Selvane/Sprites/Default");
        // The shader has to multiply the colour by alpha once, 255 * 128 / 255 = 128, since the
        // premultiplied blend does not. Without that step the pixel would be 255.
        sprite->SetMainTexture(Solid({255, 255, 255, 128}));
        EXPECT_EQ(DrawQuad(*sprite, nullptr, black).GetPixel(1, 1), glm::u8vec4(128, 128, 128, 255));
        auto particle = MaterialOf("Selvane/Particles/Additive");
        // 0.5 * 255 rounds to 128, and 10 + 128 = 138. The channels with a tint of zero keep the
        // background's 10.
        particle->SetColor("_TintColor", Color(0, 0.5f, 0, 1));
        EXPECT_EQ(DrawQuad(*particle, nullptr, {10, 10, 10, 255}).GetPixel(1, 1), glm::u8vec4(10, 138, 10, 255));
        auto character = MaterialOf("Selvane/Character/PlanarShadow");
        MaterialPropertyBlock b;
        b.SetColor("_MainColor", Color(1, 1, 1, 1));
        // The product is taken per channel, so red is 1 * 0.5 = 128 in bytes. The ambient alpha of
        // 0.2 must not act as coverage; the result is opaque.
        b.SetColor("_AmbientColor", Color(0.5f, 1, 1, 0.2f));
        EXPECT_EQ(DrawQuad(*character, &b, black).GetPixel(1, 1), glm::u8vec4(128, 255, 255, 255));
    }
    {
        // ALPHA_CLIP: transparent fragments leave the stencil alone.
        auto m = MaterialOf("Selvane/UI/Default");
        m->SetMainTexture(Solid({255, 255, 255, 0}));
        // Fully transparent, but not discarded: the fragment still passes and writes the stencil.
        EXPECT_EQ(DrawQuad(*m, nullptr, black, glm::vec4(1), true).GetStencil(1, 1), 1);
        m->EnableKeyword("ALPHA_CLIP");
        EXPECT_EQ(DrawQuad(*m, nullptr, black, glm::vec4(1), true).GetStencil(1, 1), 0);
    }
}

}  // namespace
