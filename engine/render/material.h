// Materials and property blocks.
//
//   auto mat = std::make_shared<engine::Material>(engine::Shader::Find("Selvane/UI/Default"));
//   mat->SetColor("_Color", {1, 0, 0, 1});
//   mat->SetTexture("_MainTex", texture);
//   mat->SetTextureOffset("_MainTex", {0.5f, 0});
//   mat->EnableKeyword("USE_CIRCLE_MASK");
//   auto copy = mat->Copy();                        // its own values from now on
//
//   engine::MaterialPropertyBlock block;            // per-renderer overrides, the material untouched
//   block.SetColor(engine::Shader::PropertyToID("_Color"), engine::Color::white());
//
// A material reads back what was set on it, else the shader's declared default, else zero (a colour
// of (0, 0, 0, 0), no texture). Floats (and ints, kept as floats), vectors (and colours: the same
// values) and textures are separate kinds: SetFloat and GetVector of one name do not meet.
// HasProperty tells whether the material's shader declares the property.
#pragma once

#include "engine/render/shader.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Values by property id, of three kinds. Small and flat: a handful of entries each.
class PropertySheet {
public:
    struct TextureEntry {
        std::shared_ptr<Texture> texture;
        bool hasTexture = false;
        glm::vec4 st{1.0f, 1.0f, 0.0f, 0.0f};  // scale xy, offset zw
        bool hasST = false;
    };

    void SetFloat(int id, float v) { Put(floats_, id, v); }
    void SetVector(int id, const glm::vec4& v) { Put(vectors_, id, v); }
    void SetTexture(int id, std::shared_ptr<Texture> t);
    void SetTextureScale(int id, glm::vec2 scale);
    void SetTextureOffset(int id, glm::vec2 offset);

    const float* FindFloat(int id) const { return Find(floats_, id); }
    const glm::vec4* FindVector(int id) const { return Find(vectors_, id); }
    const TextureEntry* FindTexture(int id) const { return Find(textures_, id); }

    bool empty() const { return floats_.empty() && vectors_.empty() && textures_.empty(); }
    void Clear() {
        floats_.clear();
        vectors_.clear();
        textures_.clear();
    }

private:
    template <class T>
    static void Put(std::vector<std::pair<int, T>>& list, int id, T value) {
        for (auto& [k, v] : list) {
            if (k == id) {
                v = std::move(value);
                return;
            }
        }
        list.emplace_back(id, std::move(value));
    }
    template <class T>
    static const T* Find(const std::vector<std::pair<int, T>>& list, int id) {
        for (const auto& [k, v] : list) {
            if (k == id) return &v;
        }
        return nullptr;
    }
    TextureEntry& TextureSlot(int id);

    std::vector<std::pair<int, float>> floats_;
    std::vector<std::pair<int, glm::vec4>> vectors_;
    std::vector<std::pair<int, TextureEntry>> textures_;
};

// Per-renderer (or per-item) values that take precedence over the material's. Copied by value.
class MaterialPropertyBlock {
public:
    void SetFloat(int id, float v) { sheet_.SetFloat(id, v); }
    void SetFloat(std::string_view name, float v) { SetFloat(Shader::PropertyToID(name), v); }
    void SetInt(int id, int v) { sheet_.SetFloat(id, static_cast<float>(v)); }
    void SetColor(int id, const Color& c) { sheet_.SetVector(id, c.vec()); }
    void SetColor(std::string_view name, const Color& c) { SetColor(Shader::PropertyToID(name), c); }
    void SetVector(int id, const glm::vec4& v) { sheet_.SetVector(id, v); }
    void SetVector(std::string_view name, const glm::vec4& v) { SetVector(Shader::PropertyToID(name), v); }
    void SetTexture(int id, std::shared_ptr<Texture> t) { sheet_.SetTexture(id, std::move(t)); }
    void SetTexture(std::string_view name, std::shared_ptr<Texture> t) {
        SetTexture(Shader::PropertyToID(name), std::move(t));
    }

    // What the block holds: zero values (colour (0, 0, 0, 0), no texture) for ids it does not.
    float GetFloat(int id) const;
    int GetInt(int id) const { return RoundToInt(GetFloat(id)); }
    Color GetColor(int id) const { return Color(GetVector(id)); }
    Color GetColor(std::string_view name) const { return GetColor(Shader::PropertyToID(name)); }
    glm::vec4 GetVector(int id) const;
    std::shared_ptr<Texture> GetTexture(int id) const;
    bool HasFloat(int id) const { return sheet_.FindFloat(id) != nullptr; }
    bool HasVector(int id) const { return sheet_.FindVector(id) != nullptr; }

    bool isEmpty() const { return sheet_.empty(); }
    void Clear() { sheet_.Clear(); }
    const PropertySheet& sheet() const { return sheet_; }

private:
    PropertySheet sheet_;
};

class Material : public Asset {
    SELVANE_OBJECT(Material, Asset, "Engine.Material")
public:
    Material() = default;
    // A material of that shader with no values of its own; a null shader throws std::invalid_argument.
    explicit Material(std::shared_ptr<Shader> shader);

    // A new material with this one's shader, name, values, keywords and render queue.
    std::shared_ptr<Material> Copy() const;

    // The default material of meshes (unlit texture, white) and of UI graphics (the UI default
    // shader). Shared: copy before changing.
    static const std::shared_ptr<Material>& DefaultMaterial();
    static const std::shared_ptr<Material>& DefaultUIMaterial();

    const std::shared_ptr<Shader>& shader() const { return shader_; }
    // Keeps the values; a null shader throws std::invalid_argument.
    void SetShader(std::shared_ptr<Shader> shader);

    bool HasProperty(int id) const { return shader_ && shader_->HasProperty(id); }
    bool HasProperty(std::string_view name) const { return HasProperty(Shader::PropertyToID(name)); }

    void SetFloat(int id, float v) { sheet_.SetFloat(id, v); }
    void SetFloat(std::string_view name, float v) { SetFloat(Shader::PropertyToID(name), v); }
    float GetFloat(int id) const;
    float GetFloat(std::string_view name) const { return GetFloat(Shader::PropertyToID(name)); }
    void SetInt(int id, int v) { SetFloat(id, static_cast<float>(v)); }
    void SetInt(std::string_view name, int v) { SetInt(Shader::PropertyToID(name), v); }
    int GetInt(int id) const { return RoundToInt(GetFloat(id)); }
    int GetInt(std::string_view name) const { return GetInt(Shader::PropertyToID(name)); }

    void SetVector(int id, const glm::vec4& v) { sheet_.SetVector(id, v); }
    void SetVector(std::string_view name, const glm::vec4& v) { SetVector(Shader::PropertyToID(name), v); }
    glm::vec4 GetVector(int id) const;
    glm::vec4 GetVector(std::string_view name) const { return GetVector(Shader::PropertyToID(name)); }
    void SetColor(int id, const Color& c) { SetVector(id, c.vec()); }
    void SetColor(std::string_view name, const Color& c) { SetColor(Shader::PropertyToID(name), c); }
    Color GetColor(int id) const { return Color(GetVector(id)); }
    Color GetColor(std::string_view name) const { return GetColor(Shader::PropertyToID(name)); }

    void SetTexture(int id, std::shared_ptr<Texture> t) { sheet_.SetTexture(id, std::move(t)); }
    void SetTexture(std::string_view name, std::shared_ptr<Texture> t) {
        SetTexture(Shader::PropertyToID(name), std::move(t));
    }
    // The texture set on the material, else the shader's default texture; null when neither.
    std::shared_ptr<Texture> GetTexture(int id) const;
    std::shared_ptr<Texture> GetTexture(std::string_view name) const { return GetTexture(Shader::PropertyToID(name)); }
    void SetTextureOffset(int id, glm::vec2 offset) { sheet_.SetTextureOffset(id, offset); }
    void SetTextureOffset(std::string_view name, glm::vec2 o) { SetTextureOffset(Shader::PropertyToID(name), o); }
    void SetTextureScale(int id, glm::vec2 scale) { sheet_.SetTextureScale(id, scale); }
    void SetTextureScale(std::string_view name, glm::vec2 s) { SetTextureScale(Shader::PropertyToID(name), s); }
    glm::vec2 GetTextureOffset(int id) const;
    glm::vec2 GetTextureScale(int id) const;

    // "_Color" and "_MainTex".
    Color color() const { return GetColor(MainColorId()); }
    void SetColor(const Color& c) { SetColor(MainColorId(), c); }
    std::shared_ptr<Texture> mainTexture() const { return GetTexture(MainTexId()); }
    void SetMainTexture(std::shared_ptr<Texture> t) { SetTexture(MainTexId(), std::move(t)); }
    glm::vec2 mainTextureOffset() const { return GetTextureOffset(MainTexId()); }
    void SetMainTextureOffset(glm::vec2 o) { SetTextureOffset(MainTexId(), o); }
    glm::vec2 mainTextureScale() const { return GetTextureScale(MainTexId()); }
    void SetMainTextureScale(glm::vec2 s) { SetTextureScale(MainTexId(), s); }

    void EnableKeyword(std::string_view keyword);
    void DisableKeyword(std::string_view keyword);
    bool IsKeywordEnabled(std::string_view keyword) const;
    // The enabled keywords, in the order enabled.
    std::vector<std::string> shaderKeywords() const;
    const std::vector<int>& keywordIds() const { return keywords_; }

    // The queue this material draws in: its own, or the shader's while none is set (-1).
    int renderQueue() const;
    void SetRenderQueue(int queue) { renderQueue_ = queue < 0 ? -1 : queue; }
    bool hasOwnRenderQueue() const { return renderQueue_ >= 0; }

    const PropertySheet& sheet() const { return sheet_; }

    static int MainColorId();
    static int MainTexId();

protected:
    void ReleasePayload() override { sheet_.Clear(); }

private:
    std::shared_ptr<Shader> shader_;
    PropertySheet sheet_;
    std::vector<int> keywords_;
    int renderQueue_ = -1;
};

}  // namespace engine
