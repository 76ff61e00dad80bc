// Shaders: named programs of our own, written in C++ and registered by name.
//
//   auto shader = engine::Shader::Find("Selvane/UI/Default");      // null when none has that name
//   int colorId = engine::Shader::PropertyToID("_Color");          // the same id everywhere, forever
//   engine::Shader::EnableKeyword("HIGHLIGHT_ON");                 // a global keyword
//   engine::Shader::SetGlobalColor("_AmbientColor", engine::Color::white());
//
// A shader declares its properties (name, kind, default), the keywords it understands, its render
// state (blend, depth, cull, stencil, colour mask) and its default render queue, and has a prepare
// step: once per draw it reads the property values and keywords that apply and fills a
// raster::ShaderProgram (textures, tint, parameters, and the span function that computes colours).
// Nothing runs per pixel but the span function's own loops.
//
// The value a draw sees for a property is, first found: the renderer's property block, the
// material's own value, the shader's declared default (for declared properties) or the global value
// (for properties the shader reads without declaring), else zero (textures: white). A keyword is on
// when the material or the global keyword set has it.
//
// Adding a shader: fill a ShaderDesc and call Shader::Register (the built-in ones are listed in
// engine/render/shader_library.cpp, one function each).
#pragma once

#include "engine/asset.h"
#include "engine/color.h"
#include "engine/render/raster.h"
#include "engine/render/render_types.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Material;
class MaterialPropertyBlock;
class PropertySheet;

enum class ShaderPropertyType : uint8_t { Color = 0, Float = 1, Vector = 2, Texture = 3 };

struct ShaderPropertyDesc {
    std::string name;
    ShaderPropertyType type = ShaderPropertyType::Float;
    glm::vec4 defaultValue{0.0f};  // colours and vectors; floats use x
    // Textures: "white", "black" or "" (none: samples as white too).
    std::string defaultTexture = "white";
};

class ShaderInputs;
using ShaderPrepareFn = void (*)(const ShaderInputs& in, raster::ShaderProgram& out);

struct ShaderDesc {
    std::string name;
    std::vector<ShaderPropertyDesc> properties;
    std::vector<std::string> keywords;  // the keywords the prepare step reads
    RenderState state;
    // Null: "_MainTex" x vertex colour x "_Color".
    ShaderPrepareFn prepare = nullptr;
    // Takes the scene fog of RenderSettings (engine/render/render_settings.h) in cameras.
    bool fog = false;
    // Also draws the mesh flattened onto its ground plane as a shadow (the character shader; the
    // prepare step gives the light direction and tilt in params[0], RENDER.md).
    bool planarShadow = false;
};

class Shader : public Asset {
    SELVANE_OBJECT(Shader, Asset, "Engine.Shader")
public:
    Shader() = default;

    // The registered shader of that name (the built-in ones included); null when none.
    static std::shared_ptr<Shader> Find(std::string_view name);
    // Registers a shader; std::invalid_argument for an empty name, std::logic_error when the name is
    // taken.
    static std::shared_ptr<Shader> Register(ShaderDesc desc);
    // Every registered shader's name, sorted.
    static std::vector<std::string> Names();

    // A property name's id; the same name always gives the same id.
    static int PropertyToID(std::string_view name);
    // The name of an id from PropertyToID ("" for any other number).
    static std::string PropertyName(int id);
    // Keyword names have ids of their own, the same way.
    static int KeywordToID(std::string_view name);
    static std::string KeywordName(int id);

    // Global properties: seen by every shader that reads a property it does not declare.
    static void SetGlobalColor(int id, const Color& c);
    static void SetGlobalColor(std::string_view name, const Color& c) { SetGlobalColor(PropertyToID(name), c); }
    static void SetGlobalVector(int id, const glm::vec4& v);
    static void SetGlobalVector(std::string_view name, const glm::vec4& v) { SetGlobalVector(PropertyToID(name), v); }
    static void SetGlobalFloat(int id, float f);
    static void SetGlobalFloat(std::string_view name, float f) { SetGlobalFloat(PropertyToID(name), f); }
    static void SetGlobalTexture(int id, std::shared_ptr<Texture> t);
    static void SetGlobalTexture(std::string_view name, std::shared_ptr<Texture> t) {
        SetGlobalTexture(PropertyToID(name), std::move(t));
    }
    static Color GetGlobalColor(int id);
    static glm::vec4 GetGlobalVector(int id);
    static float GetGlobalFloat(int id);
    static std::shared_ptr<Texture> GetGlobalTexture(int id);

    // Global keywords: on for every material.
    static void EnableKeyword(std::string_view keyword);
    static void DisableKeyword(std::string_view keyword);
    static bool IsKeywordEnabled(std::string_view keyword);

    const ShaderDesc& desc() const { return desc_; }
    int renderQueue() const { return desc_.state.renderQueue; }
    const RenderState& renderState() const { return desc_.state; }
    // The declared property with that id, or null.
    const ShaderPropertyDesc* FindProperty(int id) const;
    bool HasProperty(int id) const { return FindProperty(id) != nullptr; }
    bool UnderstandsKeyword(std::string_view keyword) const;

    // Fills `out` for one draw with this material and block (either may be null).
    void Prepare(const Material* material, const MaterialPropertyBlock* block, raster::ShaderProgram& out) const;

private:
    ShaderDesc desc_;
    std::vector<int> propertyIds_;  // per desc_.properties entry
};

// The property values and keywords one draw sees (see the top of this file).
class ShaderInputs {
public:
    ShaderInputs(const Shader& shader, const PropertySheet* material, const std::vector<int>* materialKeywords,
                 const PropertySheet* block)
        : shader_(shader), material_(material), materialKeywords_(materialKeywords), block_(block) {}

    glm::vec4 GetVector(int id) const;
    Color GetColor(int id) const { return Color(GetVector(id)); }
    float GetFloat(int id) const;
    // Null when no texture applies and the property has no default.
    const Texture* GetTexture(int id) const;
    glm::vec4 GetTextureST(int id) const;  // scale xy, offset zw
    // The texture with its scale and offset, ready to sample.
    raster::TextureSampler Sampler(int id) const {
        return raster::TextureSampler::From(GetTexture(id), GetTextureST(id));
    }
    bool Keyword(int keywordId) const;
    const Shader& shader() const { return shader_; }

private:
    const Shader& shader_;
    const PropertySheet* material_;
    const std::vector<int>* materialKeywords_;
    const PropertySheet* block_;
};

}  // namespace engine
