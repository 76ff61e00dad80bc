// The built-in shaders. Each is a ShaderDesc (properties, keywords, render state) and, where its
// colours differ from "texture x vertex colour x tint", a prepare step and a span function. To add a
// shader, add a function here and call it from RegisterBuiltinShaders (or call Shader::Register from
// anywhere before the shader is first looked up by name).
#include "engine/render/material.h"
#include "engine/render/render_internal.h"
#include "engine/render/shader.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine {

namespace {

using raster::ShaderProgram;
using raster::Span;

int Id(std::string_view name) { return Shader::PropertyToID(name); }

ShaderPropertyDesc TextureProp(std::string name, std::string def = "white") {
    return {std::move(name), ShaderPropertyType::Texture, glm::vec4(0.0f), std::move(def)};
}
ShaderPropertyDesc ColorProp(std::string name, glm::vec4 def = glm::vec4(1.0f)) {
    return {std::move(name), ShaderPropertyType::Color, def, ""};
}
ShaderPropertyDesc FloatProp(std::string name, float def) {
    return {std::move(name), ShaderPropertyType::Float, glm::vec4(def, 0.0f, 0.0f, 0.0f), ""};
}
ShaderPropertyDesc VectorProp(std::string name, glm::vec4 def = glm::vec4(0.0f)) {
    return {std::move(name), ShaderPropertyType::Vector, def, ""};
}

RenderState OpaqueState() {
    RenderState s;
    s.blend = BlendMode::Opaque;
    s.cull = CullMode::Back;
    s.depthTest = true;
    s.depthWrite = true;
    s.renderQueue = RenderQueue::kGeometry;
    return s;
}

RenderState TransparentState(BlendMode blend, CullMode cull) {
    RenderState s;
    s.blend = blend;
    s.cull = cull;
    s.depthTest = true;
    s.depthWrite = false;
    s.renderQueue = RenderQueue::kTransparent;
    return s;
}

// Screen-sized copies of an image: no depth, no culling, drawn as they come.
RenderState ImageEffectState() {
    RenderState s;
    s.blend = BlendMode::Opaque;
    s.cull = CullMode::Off;
    s.depthTest = false;
    s.depthWrite = false;
    s.renderQueue = RenderQueue::kOverlay;
    return s;
}

// --- UI -------------------------------------------------------------------------------------------

// Texture x vertex colour x "_Color"; with ALPHA_CLIP, fully transparent fragments are discarded so
// that a mask writes its stencil only where it shows.
void PrepareUi(const ShaderInputs& in, ShaderProgram& out) {
    static const int mainTex = Id("_MainTex"), color = Id("_Color");
    static const int alphaClip = Shader::KeywordToID("ALPHA_CLIP");
    out.textures[0] = in.Sampler(mainTex);
    out.tint = in.GetVector(color);
    out.alphaClip = in.Keyword(alphaClip) ? 1 : 0;
}

ShaderDesc UiDesc(std::string name) {
    ShaderDesc d;
    d.name = std::move(name);
    d.properties = {TextureProp("_MainTex"), ColorProp("_Color")};
    d.keywords = {"ALPHA_CLIP"};
    d.state = TransparentState(BlendMode::Alpha, CullMode::Off);
    d.prepare = &PrepareUi;
    return d;
}

// Text: the atlas gives coverage only; the colour is the vertex colour x "_Color".
void ShadeText(const ShaderProgram& p, const Span& s, glm::u8vec4* out) {
    raster::SampleSpan(p.textures[0], s, out);
    for (int i = 0; i < s.count; ++i) {
        const glm::u8vec4 c = s.ColorAt(i);
        out[i] = {c.r, c.g, c.b, raster::MulByte(c.a, out[i].a)};
    }
}
void PrepareText(const ShaderInputs& in, ShaderProgram& out) {
    PrepareUi(in, out);
    out.shade = &ShadeText;
}

// Guide mask: the cover leaves a hole at "_UVHollowArea" (x, y, width, height in the mesh's texture
// coordinates, 0..1 over the mask); with USE_CIRCLE_MASK the hole is the ellipse inside that box.
void ShadeGuideMask(const ShaderProgram& p, const Span& s, glm::u8vec4* out) {
    raster::SampleSpan(p.textures[0], s, out);
    raster::ModulateSpan(s, out);
    const glm::vec4 hole = p.params[0];
    if (!(hole.z > 0.0f) || !(hole.w > 0.0f)) return;
    const bool circle = p.flags & 1u;
    const float cx = hole.x + hole.z * 0.5f, cy = hole.y + hole.w * 0.5f;
    const float rx = hole.z * 0.5f, ry = hole.w * 0.5f;
    for (int i = 0; i < s.count; ++i) {
        const float u = s.U(i), v = s.V(i);
        bool inside;
        if (circle) {
            const float dx = (u - cx) / rx, dy = (v - cy) / ry;
            inside = dx * dx + dy * dy <= 1.0f;
        } else {
            inside = u >= hole.x && u < hole.x + hole.z && v >= hole.y && v < hole.y + hole.w;
        }
        if (inside) out[i].a = 0;
    }
}
void PrepareGuideMask(const ShaderInputs& in, ShaderProgram& out) {
    static const int hollow = Id("_UVHollowArea");
    static const int circle = Shader::KeywordToID("USE_CIRCLE_MASK");
    PrepareUi(in, out);
    out.shade = &ShadeGuideMask;
    out.params[0] = in.GetVector(hollow);
    out.flags = in.Keyword(circle) ? 1u : 0u;
}

// Gray: each colour moves toward its luminance; "_grayScale" is the share of the colour kept (0 all
// gray, 1 unchanged).
void ShadeGray(const ShaderProgram& p, const Span& s, glm::u8vec4* out) {
    raster::SampleSpan(p.textures[0], s, out);
    raster::ModulateSpan(s, out);
    const int keep = static_cast<int>(p.params[0].x);  // in 1/256
    for (int i = 0; i < s.count; ++i) {
        glm::u8vec4& c = out[i];
        const int lum = (c.r * 77 + c.g * 150 + c.b * 29 + 128) >> 8;
        for (int k = 0; k < 3; ++k) {
            const int v = lum + (((static_cast<int>(c[k]) - lum) * keep) >> 8);
            c[k] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
    }
}
void PrepareGray(const ShaderInputs& in, ShaderProgram& out) {
    static const int gray = Id("_grayScale");
    PrepareUi(in, out);
    out.shade = &ShadeGray;
    float k = in.GetFloat(gray);
    if (!std::isfinite(k)) k = 0.0f;
    out.params[0].x = std::nearbyint(std::clamp(k, -4.0f, 4.0f) * 256.0f);
}

// Alpha fade: "_Alpha" scales the alpha of texture x vertex colour x "_Color".
void PrepareAlphaFade(const ShaderInputs& in, ShaderProgram& out) {
    static const int alpha = Id("_Alpha");
    PrepareUi(in, out);
    out.tint.a *= in.GetFloat(alpha);
}

// --- Unlit and sprites ----------------------------------------------------------------------------

void PrepareTextureOnly(const ShaderInputs& in, ShaderProgram& out) {
    static const int mainTex = Id("_MainTex");
    out.textures[0] = in.Sampler(mainTex);
}

void ShadeColor(const ShaderProgram&, const Span& s, glm::u8vec4* out) { raster::ColorSpan(s, out); }
void PrepareColorOnly(const ShaderInputs& in, ShaderProgram& out) {
    static const int color = Id("_Color");
    out.shade = &ShadeColor;
    out.tint = in.GetVector(color);
}

void PrepareTextureColor(const ShaderInputs& in, ShaderProgram& out) {
    static const int mainTex = Id("_MainTex"), color = Id("_Color");
    out.textures[0] = in.Sampler(mainTex);
    out.tint = in.GetVector(color);
}

// Sprites blend premultiplied: the colour is multiplied by its alpha here.
void ShadeSprite(const ShaderProgram& p, const Span& s, glm::u8vec4* out) {
    raster::SampleSpan(p.textures[0], s, out);
    raster::ModulateSpan(s, out);
    for (int i = 0; i < s.count; ++i) {
        glm::u8vec4& c = out[i];
        c = {raster::MulByte(c.r, c.a), raster::MulByte(c.g, c.a), raster::MulByte(c.b, c.a), c.a};
    }
}
void PrepareSprite(const ShaderInputs& in, ShaderProgram& out) {
    PrepareTextureColor(in, out);
    out.shade = &ShadeSprite;
}

void PrepareParticle(const ShaderInputs& in, ShaderProgram& out) {
    static const int mainTex = Id("_MainTex"), tint = Id("_TintColor");
    out.textures[0] = in.Sampler(mainTex);
    out.tint = in.GetVector(tint);
}

// --- Scene ----------------------------------------------------------------------------------------

// Sky blend: lerp("_MainTex", "_BlendTex", "_Blend") x vertex colour x "_Color". The weight is clamped
// to 0..1 (a weight that is not a number draws the first sky) and taken in 256 steps.
void ShadeSkyBlend(const ShaderProgram& p, const Span& s, glm::u8vec4* out) {
    raster::SampleSpan(p.textures[0], s, out);
    const uint32_t w = static_cast<uint32_t>(p.params[0].x);
    if (w > 0) {
        // The second sky's texels; kept per thread so that a span allocates nothing once warm.
        thread_local std::vector<glm::u8vec4> second;
        if (second.size() < static_cast<size_t>(s.count)) second.resize(static_cast<size_t>(s.count));
        raster::SampleSpan(p.textures[1], s, second.data());
        for (int i = 0; i < s.count; ++i) {
            for (int c = 0; c < 4; ++c) {
                out[i][c] = static_cast<uint8_t>(raster::Div255(out[i][c] * (255u - w) + second[i][c] * w));
            }
        }
    }
    raster::ModulateSpan(s, out);
}
void PrepareSkyBlend(const ShaderInputs& in, ShaderProgram& out) {
    static const int mainTex = Id("_MainTex"), blendTex = Id("_BlendTex"), color = Id("_Color"), blend = Id("_Blend");
    out.textures[0] = in.Sampler(mainTex);
    out.textures[1] = in.Sampler(blendTex);
    out.tint = in.GetVector(color);
    const float w = in.GetFloat(blend);
    out.params[0].x = w > 0.0f ? std::round(std::min(w, 1.0f) * 255.0f) : 0.0f;
    out.shade = &ShadeSkyBlend;
}

// Characters: texture x vertex colour x "_MainColor" (its alpha fades the character) x the rgb of
// "_AmbientColor". With HIGHLIGHT_ON, "_HighlightColor" (rgb x its alpha) is added, brightest on one
// side: across the texture's u from 0 to 1 (1 to 0 with UFLIP_ON), steepened by "_HighlightContrast"
// about the middle, scaled by "_HighlightBrightness" and by the strength the render pass gives for
// the character's distance from "_HighlightPos" (full up to "_HighlightFalloffStart", none from
// "_HighlightFalloffEnd"). The render pass also draws the planar shadow from "_LightDir" and
// "_xRotation" (RENDER.md).
enum : uint32_t { kHighlightOn = 1u, kUFlipOn = 2u };

// 0..255, rounded; NaN gives 0 (a negative highlight colour darkens down to black, never wraps).
uint8_t SaturateByte(float v) {
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : static_cast<uint8_t>(v + 0.5f);
}

void ShadeCharacter(const ShaderProgram& p, const Span& s, glm::u8vec4* out) {
    raster::SampleSpan(p.textures[0], s, out);
    raster::ModulateSpan(s, out);
    if (!(p.flags & kHighlightOn)) return;
    const glm::vec4 hl = p.params[1];
    const float strength = p.params[2].w * p.params[3].w * hl.a;
    if (!(strength > 0.0f)) return;
    const float contrast = p.params[3].z;
    const bool flip = p.flags & kUFlipOn;
    const float r = hl.r * strength * 255.0f, g = hl.g * strength * 255.0f, b = hl.b * strength * 255.0f;
    for (int i = 0; i < s.count; ++i) {
        float u = s.U(i);
        u = u - std::floor(u);  // one ramp per texture repeat
        if (flip) u = 1.0f - u;
        const float w = std::clamp((u - 0.5f) * contrast + 0.5f, 0.0f, 1.0f);
        glm::u8vec4& c = out[i];
        c.r = SaturateByte(c.r + r * w);
        c.g = SaturateByte(c.g + g * w);
        c.b = SaturateByte(c.b + b * w);
    }
}

float Finite(float f, float fallback) { return std::isfinite(f) ? f : fallback; }

void PrepareCharacter(const ShaderInputs& in, ShaderProgram& out) {
    static const int mainTex = Id("_MainTex"), mainColor = Id("_MainColor"), ambient = Id("_AmbientColor");
    static const int lightDir = Id("_LightDir"), xRotation = Id("_xRotation");
    static const int hlPos = Id("_HighlightPos"), hlColor = Id("_HighlightColor");
    static const int hlStart = Id("_HighlightFalloffStart"), hlEnd = Id("_HighlightFalloffEnd");
    static const int hlContrast = Id("_HighlightContrast"), hlBrightness = Id("_HighlightBrightness");
    static const int highlightOn = Shader::KeywordToID("HIGHLIGHT_ON"), uflipOn = Shader::KeywordToID("UFLIP_ON");
    out.textures[0] = in.Sampler(mainTex);
    const glm::vec4 a = in.GetVector(ambient);
    out.tint = in.GetVector(mainColor) * glm::vec4(a.r, a.g, a.b, 1.0f);
    out.shade = &ShadeCharacter;
    out.params[0] = glm::vec4(glm::vec3(in.GetVector(lightDir)), Finite(in.GetFloat(xRotation), 0.0f));
    const glm::vec4 c = in.GetVector(hlColor);
    out.params[1] = glm::vec4(Finite(c.r, 0.0f), Finite(c.g, 0.0f), Finite(c.b, 0.0f), Finite(c.a, 0.0f));
    out.params[2] = glm::vec4(glm::vec3(in.GetVector(hlPos)), 1.0f);
    out.params[3] = glm::vec4(in.GetFloat(hlStart), in.GetFloat(hlEnd), Finite(in.GetFloat(hlContrast), 1.0f),
                              Finite(in.GetFloat(hlBrightness), 0.0f));
    out.flags = (in.Keyword(highlightOn) ? kHighlightOn : 0u) | (in.Keyword(uflipOn) ? kUFlipOn : 0u);
}

}  // namespace

namespace detail {

void RegisterBuiltinShaders() {
    Shader::Register(UiDesc("Selvane/UI/Default"));
    {
        ShaderDesc d = UiDesc("Selvane/UI/Text");
        d.prepare = &PrepareText;
        Shader::Register(std::move(d));
    }
    {
        ShaderDesc d = UiDesc("Selvane/UI/GuideMask");
        d.properties.push_back(VectorProp("_UVHollowArea", glm::vec4(0.0f)));
        d.keywords.push_back("USE_CIRCLE_MASK");
        d.prepare = &PrepareGuideMask;
        Shader::Register(std::move(d));
    }
    {
        ShaderDesc d = UiDesc("Selvane/UI/Gray");
        d.properties.push_back(FloatProp("_grayScale", 0.2f));
        d.prepare = &PrepareGray;
        Shader::Register(std::move(d));
    }
    {
        // The bust window: "_UVRange" is the sprite's range on its texture; drawn plain for now.
        ShaderDesc d = UiDesc("Selvane/UI/BustRange");
        d.properties.push_back(VectorProp("_UVRange", glm::vec4(0.0f, 0.0f, 1.0f, 1.0f)));
        Shader::Register(std::move(d));
    }
    {
        ShaderDesc d = UiDesc("Selvane/Unlit/AlphaFade");
        d.properties.push_back(FloatProp("_Alpha", 1.0f));
        d.prepare = &PrepareAlphaFade;
        Shader::Register(std::move(d));
    }
    {
        ShaderDesc d;
        d.name = "Selvane/Unlit/Texture";
        d.properties = {TextureProp("_MainTex")};
        d.state = OpaqueState();
        d.prepare = &PrepareTextureOnly;
        d.fog = true;
        Shader::Register(std::move(d));
    }
    {
        ShaderDesc d;
        d.name = "Selvane/Unlit/Color";
        d.properties = {ColorProp("_Color")};
        d.state = OpaqueState();
        d.prepare = &PrepareColorOnly;
        d.fog = true;
        Shader::Register(std::move(d));
    }
    {
        ShaderDesc d;
        d.name = "Selvane/Unlit/Transparent";
        d.properties = {TextureProp("_MainTex"), ColorProp("_Color")};
        d.state = TransparentState(BlendMode::Alpha, CullMode::Back);
        d.prepare = &PrepareTextureColor;
        d.fog = true;
        Shader::Register(std::move(d));
    }
    {
        ShaderDesc d;
        d.name = "Selvane/Sprites/Default";
        d.properties = {TextureProp("_MainTex"), ColorProp("_Color")};
        d.state = TransparentState(BlendMode::Premultiplied, CullMode::Off);
        d.prepare = &PrepareSprite;
        Shader::Register(std::move(d));
    }
    {
        ShaderDesc d;
        d.name = "Selvane/Particles/Additive";
        d.properties = {TextureProp("_MainTex"), ColorProp("_TintColor")};
        d.state = TransparentState(BlendMode::Additive, CullMode::Off);
        d.prepare = &PrepareParticle;
        Shader::Register(std::move(d));
    }
    {
        ShaderDesc d;
        d.name = "Selvane/Character/PlanarShadow";
        d.properties = {TextureProp("_MainTex"),
                        ColorProp("_MainColor"),
                        ColorProp("_AmbientColor"),
                        VectorProp("_LightDir", glm::vec4(0.0f, -1.0f, 0.0f, 0.0f)),
                        FloatProp("_xRotation", 0.0f),
                        VectorProp("_HighlightPos"),
                        ColorProp("_HighlightColor"),
                        FloatProp("_HighlightFalloffStart", 0.0f),
                        FloatProp("_HighlightFalloffEnd", 1.0f),
                        FloatProp("_HighlightContrast", 1.0f),
                        FloatProp("_HighlightBrightness", 1.0f)};
        d.keywords = {"HIGHLIGHT_ON", "UFLIP_ON"};
        d.state = OpaqueState();
        d.state.blend = BlendMode::Alpha;
        // After the opaque scenery, so that the ground is there when the shadow is laid on it.
        d.state.renderQueue = RenderQueue::kAlphaTest;
        d.prepare = &PrepareCharacter;
        d.fog = true;
        d.planarShadow = true;
        Shader::Register(std::move(d));
    }
    // The sky blend materials: a zone's sky goes from "_MainTex" to "_BlendTex" as "_Blend" goes from
    // 0 to 1 (the zone's sky blend moves it with the camera focus).
    for (const char* name : {"kirn/scene/sky_blend", "kirn/scene/sky_blend_nofog", "kirn/scene/sky_blend_transparent"}) {
        ShaderDesc d;
        d.name = name;
        d.properties = {TextureProp("_MainTex"), TextureProp("_BlendTex"), ColorProp("_Color"), FloatProp("_Blend", 0.0f)};
        const bool transparent = std::string_view(name).ends_with("transparent");
        d.state = transparent ? TransparentState(BlendMode::Alpha, CullMode::Back) : OpaqueState();
        // The names say which sky takes the scene's fog: all but the "nofog" one.
        d.fog = !std::string_view(name).ends_with("nofog");
        d.prepare = &PrepareSkyBlend;
        Shader::Register(std::move(d));
    }
    // Camera image effects, found by name: their properties, drawn as a plain copy of "_MainTex" for
    // now.
    struct Effect {
        const char* name;
        std::vector<ShaderPropertyDesc> properties;
    };
    const Effect effects[] = {
        {"Vemol/ImageEffect/Bloom", {ColorProp("_ColorMix"), VectorProp("_Parameter"), TextureProp("_Bloom", "black")}},
        {"kirn/image_effect/image_effect_color_drift", {VectorProp("_ColorDrift")}},
        {"kirn/image_effect/image_effect_focus_blur", {FloatProp("_BlendWeight", 0.5f), FloatProp("_FocusWeight", 1.0f)}},
        {"kirn/image_effect/radial_blur",
         {FloatProp("_BlurFactor", 1.0f), FloatProp("_LerpFactor", 0.5f), VectorProp("_BlurCenter"),
          TextureProp("_BlurTex", "black")}},
    };
    for (const Effect& e : effects) {
        ShaderDesc d;
        d.name = e.name;
        d.properties = {TextureProp("_MainTex")};
        d.properties.insert(d.properties.end(), e.properties.begin(), e.properties.end());
        d.state = ImageEffectState();
        d.prepare = &PrepareTextureOnly;
        Shader::Register(std::move(d));
    }
}

}  // namespace detail

}  // namespace engine
